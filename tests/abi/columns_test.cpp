// Columns and tabs through the binary interface: visual columns of byte positions and back (seen
// through marks and the cursor), the cursor's place on its line, copying line text and going to
// the indentation.
#include <string>
#include <vector>

#include "editing_fixture.h"

namespace {

using ekhost::CommandList;

constexpr uint8_t kUnwritten = 0xee;

class Columns : public EditingTest {
protected:
    uint8_t cursorPlace(int16_t column, int32_t lineNumber) {
        v->cursor = TextPos{column, lineNumber};
        uint8_t place = kUnwritten;
        CommandList l;
        l.getCursorPlace(&place).op(EK_OPCODE_COUNT);  // no end-of-list cursor rule
        run(l, v);
        return place;
    }
    // The byte column that the cursor's visual column converts to (through a bookmark's mark).
    int16_t byteColumnAt(int16_t column, int32_t lineNumber) {
        v->cursor = TextPos{column, lineNumber};
        int32_t id = 0;
        TextPos p{-1, -1};
        CommandList l;
        l.setBookmark(0).getBookmark(0, &id).end();
        runOk(l);
        CommandList get;
        get.getMark(id, &p).end();
        runOk(get);
        EXPECT_EQ(+p.line, lineNumber);
        return p.column;
    }
    // The visual column that a byte position converts to (the cursor going to a mark).
    int16_t visualColumnAt(int16_t byteColumn, int32_t lineNumber) {
        CommandList l;
        l.setMark(4, TextPos{byteColumn, lineNumber}).mark(4, 0).end();
        runOk(l);
        EXPECT_EQ(+v->cursor.line, lineNumber);
        return v->cursor.column;
    }
};

// The line a, tab, b with the default stops: a at column 1, the tab over 2 to 8, b at 9, the end
// at 10. The same line without tabs is converted by arithmetic alone.
TEST_F(Columns, ByteAndVisualColumnsConvertBothWays) {
    load({"a\tb", "abc"});
    struct Case {
        int32_t line;
        int16_t byteColumn, visualColumn;
    } toVisual[] = {{1, 0, 1}, {1, 1, 2}, {1, 2, 9}, {1, 3, 10}, {1, 5, 12}, {2, 0, 1}, {2, 3, 4}, {2, 5, 6}};
    for (const Case &c : toVisual) {
        SCOPED_TRACE(testing::Message() << "byte " << c.byteColumn << " of line " << c.line);
        EXPECT_EQ(visualColumnAt(c.byteColumn, c.line), c.visualColumn);
    }
    Case toBytes[] = {{1, 0, 1}, {1, 1, 2}, {1, 1, 5}, {1, 1, 8}, {1, 2, 9}, {1, 3, 10}, {1, 3, 12}, {2, 3, 7}, {2, 2, 3}};
    for (const Case &c : toBytes) {
        SCOPED_TRACE(testing::Message() << "visual " << c.visualColumn << " of line " << c.line);
        EXPECT_EQ(byteColumnAt(c.visualColumn, c.line), c.byteColumn);
    }
}

TEST_F(Columns, ExplicitStopsWidenTabsToTheNextStop) {
    std::vector<uint8_t> record(EK_TAB_SETTINGS_SIZE(2), 0);
    const int16_t fields[] = {2, 4, 5, 12};  // count, interval, stops
    std::memcpy(record.data(), fields, sizeof fields);
    CommandList tabs;
    tabs.setTabs(reinterpret_cast<TabSettings *>(record.data())).end();
    runOk(tabs);
    load({"\t\tx\ty"});
    EXPECT_EQ(visualColumnAt(1, 1), 5);
    EXPECT_EQ(visualColumnAt(2, 1), 12);
    EXPECT_EQ(visualColumnAt(3, 1), 13);
    EXPECT_EQ(visualColumnAt(4, 1), 16) << "past the last stop the interval rules";
    EXPECT_EQ(visualColumnAt(5, 1), 17);
    EXPECT_EQ(byteColumnAt(14, 1), 3);
}

TEST_F(Columns, CursorPlaceTellsByteTabAndBeyond) {
    load({"a\tb", "a\tb"});  // line 1 has a line end, line 2 (the last) none
    struct Case {
        int32_t line;
        int16_t column;
        uint8_t place;
    } cases[] = {{2, 1, 0},  {2, 2, 0},  {2, 5, 1}, {2, 8, 1},  {2, 9, 0}, {2, 10, 2}, {2, 12, 2},
                 {1, 5, 1},  {1, 9, 0},  {1, 10, 0}, {1, 11, 2}, {3, 1, 2},
                 // a cursor line below 1 is brought onto line 1 before any command runs
                 {0, 1, 0}, {-4, 5, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line << ", column " << c.column);
        EXPECT_EQ(cursorPlace(c.column, c.line), c.place);
    }
}

TEST_F(Columns, CursorPlaceOnTheEmptyTextIsBeyondTheEnd) { EXPECT_EQ(cursorPlace(1, 1), 2); }

TEST_F(Columns, GetLineTextCopiesFromTheColumnAndEndsWithZero) {
    load({"a\tb", "abc"});
    struct Case {
        TextPos at;
        int16_t most;
        std::vector<uint8_t> written;  // the buffer's first bytes afterwards
    } cases[] = {
        {{5, 1}, 10, {'\t', 'b', 0, kUnwritten}},
        {{12, 1}, 10, {0, kUnwritten}},
        {{1, 1}, 1, {'a', 0, kUnwritten}},
        {{9, 1}, 10, {'b', 0, kUnwritten}},
        {{2, 2}, 0, {0, kUnwritten}},
        {{2, 2}, 2, {'b', 'c', 0, kUnwritten}},
        {{7, 2}, 5, {0, kUnwritten}},
        {{1, 0}, 5, {kUnwritten}},
        {{1, 3}, 5, {kUnwritten}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << +c.at.column << " of line " << +c.at.line << ", at most " << c.most);
        std::vector<uint8_t> buffer(16, kUnwritten);
        CommandList l;
        l.getLineText(c.at, c.most, buffer.data()).end();
        runOk(l);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(c.written.size())), c.written);
        EXPECT_EQ(l.result(0), 0);
    }
}

TEST_F(Columns, GoToIndentStandsOnTheFirstNonBlank) {
    load({"   x", "\tx", "  \t y", "    ", "", "x", "\t"});
    struct Case {
        int32_t line;
        int16_t column;
    } cases[] = {{1, 4}, {2, 9}, {3, 10}, {4, 5}, {5, 1}, {6, 1}, {7, 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line);
        v->cursor = TextPos{30, c.line};
        CommandList l;
        l.goToIndent().end();
        runOk(l);
        EXPECT_EQ(colLine(v->cursor), std::make_pair(+c.column, c.line));
    }
    EXPECT_EQ(+h->canUndo, 0) << "no undo record";
    EXPECT_EQ(+v->topLine, 1) << "no scrolling";
    v->cursor = TextPos{30, 9};
    CommandList beyond;
    beyond.goToIndent().op(EK_OPCODE_COUNT);
    run(beyond, v);
    EXPECT_EQ(colLine(v->cursor), std::make_pair(30, 9)) << "beyond the text nothing happens";
}

}  // namespace
