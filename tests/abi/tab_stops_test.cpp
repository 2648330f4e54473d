// Tab stops through the binary interface: the next and previous stops (as tab distances),
// indentation built from tabs and spaces, smart tabs, the tab move and replacing the settings.
#include <string>
#include <vector>

#include "editing_fixture.h"

namespace {

using ekhost::CommandList;

constexpr uint8_t kCarriageReturn = 13;

// A host TabSettings record: count, interval, the stops, then 4 bytes per stop that the kernel
// copies but does not read.
std::vector<uint8_t> tabRecord(int16_t interval, std::vector<int16_t> stops, uint8_t tailByte = 0x77) {
    // Filling the whole record first leaves tailByte in the part no stop overwrites. With three
    // stops, bytes 0 to 3 hold count and interval, 4 to 9 the stops, and the last 12 keep the
    // filler.
    std::vector<uint8_t> bytes(static_cast<size_t>(EK_TAB_SETTINGS_SIZE(stops.size())), tailByte);
    const auto count = static_cast<int16_t>(stops.size());
    std::memcpy(bytes.data(), &count, 2);
    std::memcpy(bytes.data() + 2, &interval, 2);
    for (size_t i = 0; i < stops.size(); ++i) std::memcpy(bytes.data() + 4 + 2 * i, &stops[i], 2);
    return bytes;
}

class TabStops : public EditingTest {
protected:
    // Returns the command's own result byte: 0 when the record is accepted, 1 when it is refused.
    // A refusal still has to pass runOk, so it does not count as a failure of the list. The list
    // holds a pointer into record, which must stay alive until runOk returns.
    uint8_t setTabs(std::vector<uint8_t> &record) {
        CommandList l;
        l.setTabs(reinterpret_cast<TabSettings *>(record.data())).end();
        runOk(l);
        return l.result(0);
    }
    int16_t distance(int16_t column, bool smart, bool forward, int32_t lineNumber = 1) {
        v->cursor = TextPos{column, lineNumber};
        // No case expects -999, so a command that never writes its answer fails the comparison.
        int16_t d = -999;
        CommandList l;
        l.tabDistance(smart ? 1 : 0, forward ? 1 : 0, &d).end();
        runOk(l);
        EXPECT_EQ(colLine(v->cursor), std::make_pair(+column, lineNumber)) << "the cursor does not move";
        return d;
    }
};

TEST_F(TabStops, DefaultStopsAreEveryEighthColumnFromOne) {
    // Stops lie at 1, 9, 17 and so on. The search is strict in both directions: from column 9 the
    // next stop is 17 and the previous is 1. Column 1 is the floor, where going back gives
    // distance 0.
    struct Case {
        int16_t column, next, previous;
    } cases[] = {{1, 9, 1}, {2, 9, 1}, {8, 9, 1}, {9, 17, 1}, {10, 17, 9}, {16, 17, 9}, {17, 25, 9}, {1017, 1025, 1009}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column);
        EXPECT_EQ(distance(c.column, false, true), c.next - c.column);
        EXPECT_EQ(distance(c.column, false, false), c.previous - c.column);
    }
}

// Stops 5 and 12, then every 4 columns: 16, 20, ...
TEST_F(TabStops, ExplicitStopsComeFirstThenTheInterval) {
    std::vector<uint8_t> record = tabRecord(4, {5, 12});
    EXPECT_EQ(setTabs(record), 0);
    // Interval steps count from the last explicit stop, so 12 + 4 gives 16. Column 1 is not in the
    // record, yet it still ends the backward search: from 5 the previous stop is 1.
    struct Case {
        int16_t column, next, previous;
    } cases[] = {{1, 5, 1},    {4, 5, 1},    {5, 12, 1},   {6, 12, 5},   {12, 16, 5},
                 {13, 16, 12}, {16, 20, 12}, {17, 20, 16}, {20, 24, 16}, {21, 24, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column);
        EXPECT_EQ(distance(c.column, false, true), c.next - c.column);
        EXPECT_EQ(distance(c.column, false, false), c.previous - c.column);
    }
}

// Enter at the end of an indented line (auto-indent, tabs for indentation, no free cursor) indents
// the new line to the same column with tabFill's tabs and spaces; the line left is normalised too.
TEST_F(TabStops, IndentationIsBuiltFromTabsThenSpaces) {
    // Tabs are used while the next stop does not pass column 11, and blanks cover the rest. Stops
    // 1 and 5 with interval 4 give 1 to 5 to 9 and two blanks; stop 3 with interval 5 gives 3,
    // then 8 and three blanks. A first stop at 12 is already too far, so ten blanks remain.
    struct Case {
        const char *name;
        int16_t interval;
        std::vector<int16_t> stops;
        std::string indent;  // reaching visual column 11
    } cases[] = {
        {"default stops", 8, {}, "\t  "},
        {"stops 1 and 5, interval 4", 4, {1, 5}, "\t\t  "},
        {"stop 3, interval 5", 5, {3}, "\t\t   "},
        {"stops 12 and 20", 8, {12, 20}, std::string(10, ' ')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> record = tabRecord(c.interval, c.stops);
        EXPECT_EQ(setTabs(record), 0);
        load({std::string(10, ' ') + "x"});
        setOptions(EK_OPT_AUTO_INDENT | EK_OPT_TAB_INDENT | EK_OPT_REAL_TABS, EK_OPT_FREE_CURSOR);
        // Column 12 is just after the x, so Enter carries no text down and the second line is
        // indentation alone.
        goTo(12, 1);
        CommandList l;
        l.type(kCarriageReturn).end();
        runOk(l);
        EXPECT_EQ(text(), (std::vector<std::string>{c.indent + "x", c.indent}));
        EXPECT_EQ(cursor(), std::make_pair(11, 2));
    }
}

// Line 1: four blanks, abc, a blank, def (abc in columns 5 to 7, def from 9).
TEST_F(TabStops, SmartTabsLineUpWithTheNextWordOfTheNearestLongerLineAbove) {
    load({"    abc def", "", "ab", "\t"});
    struct Case {
        int32_t line;
        int16_t column;
        bool forward;
        int16_t distance;
    } cases[] = {
        {2, 1, true, 4},   {2, 5, true, 4},  {2, 6, true, 3},  {2, 9, true, 3},   {2, 11, true, 1},
        {2, 12, true, 0},  {2, 20, true, 0}, {1, 1, true, 0},  {1, 5, false, 0},  {2, 10, false, -1},
        {2, 12, false, 0}, {4, 2, true, 1},  {3, 3, true, 2},  {3, 1, true, 4},   {5, 1, true, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line << ", column " << c.column << (c.forward ? " forward" : " back"));
        EXPECT_EQ(distance(c.column, true, c.forward, c.line), c.distance);
    }
}

TEST_F(TabStops, TabMoveStaysWithinTheLineLimit) {
    // A forward move that would land on 1025 leaves the cursor where it was, although the plain
    // distance from 1017 is still reported as 8. Going back from 1025 to 1017 is allowed.
    struct Case {
        int16_t column;
        uint8_t smart, forward;
        int16_t after;
    } cases[] = {{1, 0, 1, 9}, {1015, 0, 1, 1017}, {1017, 0, 1, 1017}, {1020, 0, 1, 1020}, {10, 0, 0, 9},
                 {1, 0, 0, 1}, {1025, 0, 0, 1017}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << (c.forward ? " forward" : " back"));
        v->cursor = TextPos{c.column, 1};
        CommandList l;
        l.tabMove(c.smart, c.forward).op(EK_OPCODE_COUNT);  // no end-of-list cursor rule
        run(l, v);
        EXPECT_EQ(colLine(v->cursor), std::make_pair(+c.after, 1));
        EXPECT_EQ(l.result(0), 0);
    }
    // The move is a cursor movement that undo takes back.
    v->cursor = TextPos{3, 1};
    // Starting at 3, which is not a stop, shows that undo restores the saved position; a backward
    // tab from 9 would end at 1.
    CommandList move;
    move.beginUndoStep().tabMove(0, 1).end();
    runOk(move);
    EXPECT_EQ(cursor(), std::make_pair(9, 1));
    CommandList undo;
    undo.undo().end();
    runOk(undo);
    EXPECT_EQ(cursor(), std::make_pair(3, 1));
}

TEST_F(TabStops, SetTabsTakesACopyAndRepaintsEveryRowOfEveryView) {
    EditView *w = addView(v, 4);
    // Taken after the second view exists, so its allocations do not enter the difference.
    const MemoryStats before = memoryStats(v);
    std::vector<uint8_t> record = tabRecord(4, {5, 12, 30});
    // With the rows of both views cleared first, a dirtyColumn of 1 below must come from setTabs.
    clearRows(v);
    clearRows(w);
    EXPECT_EQ(setTabs(record), 0);
    const TabSettings *tabs = h->tabSettings;
    ASSERT_NE(static_cast<const void *>(tabs), static_cast<const void *>(record.data()));
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(tabs),
                                   reinterpret_cast<const uint8_t *>(tabs) + record.size()),
              record)
        << "the stops and the 12 bytes after them";
    const MemoryStats after = memoryStats(v);
    // The record being replaced has no stops, so the growth is exactly the space for three stops
    // and their trailing bytes.
    EXPECT_EQ(after.bytes - before.bytes, EK_TAB_SETTINGS_SIZE(3) - EK_TAB_SETTINGS_SIZE(0));
    EXPECT_EQ(after.blocks, before.blocks) << "the old record was released";
    for (int r = 0; r < v->height; ++r) EXPECT_EQ(rowOf(v, r).dirtyColumn, 1) << "row " << r;
    for (int r = 0; r < w->height; ++r) EXPECT_EQ(rowOf(w, r).dirtyColumn, 1) << "row " << r << " of the other view";

    // Byte 4 belongs to the first stop. The distance from column 1 stays 5 - 1 = 4 because the
    // kernel reads its copy.
    record[4] = 9;  // the host changes its own record afterwards
    EXPECT_EQ(distance(1, false, true), 4);
    // Going back to a record without stops must return the byte total to its starting value, which
    // would expose a leaked record.
    std::vector<uint8_t> none = tabRecord(8, {});
    EXPECT_EQ(setTabs(none), 0);
    EXPECT_EQ(memoryStats(v).bytes, before.bytes);
}

// Records the stop functions cannot use are refused with result 1 and change nothing.
TEST_F(TabStops, UnusableRecordsAreRefusedAndKeepTheStops) {
    // Stop 5 gives distance 4 from column 1, where the default stops would give 8, so falling back
    // to the defaults would be noticed too.
    std::vector<uint8_t> good = tabRecord(4, {5});
    EXPECT_EQ(setTabs(good), 0);
    const TabSettings *tabs = h->tabSettings;
    struct Case {
        const char *name;
        std::vector<uint8_t> record;
    } cases[] = {
        {"interval 0", tabRecord(0, {})},         {"negative interval", tabRecord(-4, {3})},
        {"descending stops", tabRecord(4, {9, 5})}, {"equal stops", tabRecord(4, {5, 5})},
        {"negative count", tabRecord(4, {})},
    };
    // tabRecord takes the count from the number of stops and cannot produce a negative one, so it
    // is written over the last case afterwards. The index 4 depends on the order of the table.
    const int16_t negative = -1;
    std::memcpy(cases[4].record.data(), &negative, 2);
    clearRows(v);
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setTabs(c.record), 1);
        // Comparing the pointer shows that the old record itself stays in place, not merely an
        // equal one.
        EXPECT_EQ(+h->tabSettings, tabs);
        EXPECT_EQ(distance(1, false, true), 4);
        EXPECT_EQ(rowOf(v, 0).dirtyColumn, 0);
    }
}

}  // namespace
