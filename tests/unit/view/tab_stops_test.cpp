// Tab stops: the stop functions on default and explicit stops, setting the stops, smart tabs.
#include "view/tab_stops.h"

#include "view_fixture.h"

namespace viewtest {
namespace {

// A settings record as a host lays it out: count, interval, the stops, then 4 bytes per stop.
std::vector<uint8_t> settings(int16_t interval, std::vector<int16_t> stops) {
    std::vector<uint8_t> rec(static_cast<size_t>(EK_TAB_SETTINGS_SIZE(stops.size())), 0xEE);
    auto count = static_cast<int16_t>(stops.size());
    std::memcpy(rec.data(), &count, 2);
    std::memcpy(rec.data() + 2, &interval, 2);
    if (!stops.empty()) std::memcpy(rec.data() + 4, stops.data(), stops.size() * 2);
    return rec;
}
void *EK_CALL refuseAlloc(int32_t) { return nullptr; }

const TabSettings *asTabs(const std::vector<uint8_t> &rec) {
    return reinterpret_cast<const TabSettings *>(rec.data());
}

TEST(TabStops, NextAndPreviousStops) {
    const auto byDefault = settings(8, {});
    const auto explicitStops = settings(4, {5, 12});
    struct Case {
        const std::vector<uint8_t> *tabs;
        bool next;
        int16_t column, want;
    };
    const Case cases[] = {
        {&byDefault, true, 1, 9},       {&byDefault, true, 8, 9},
        {&byDefault, true, 9, 17},      {&byDefault, true, 1017, 1025},
        {&byDefault, false, 9, 1},      {&byDefault, false, 10, 9},
        {&byDefault, false, 17, 9},     {&byDefault, false, 2, 1},
        {&explicitStops, true, 1, 5},   {&explicitStops, true, 5, 12},
        {&explicitStops, true, 12, 16}, {&explicitStops, true, 13, 16},
        {&explicitStops, false, 5, 1},  {&explicitStops, false, 12, 5},
        {&explicitStops, false, 13, 12}, {&explicitStops, false, 16, 12},
        {&explicitStops, false, 3, 1},  {&explicitStops, false, 21, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.tabs == &byDefault ? "default " : "5,12/4 ")
                                        << (c.next ? "next " : "previous ") << c.column);
        const TabSettings *tabs = asTabs(*c.tabs);
        EXPECT_EQ(c.next ? nextTabStop(tabs, +c.column) : previousTabStop(tabs, c.column), c.want);
    }
}

TEST(TabStops, TabFillLeadsFromColumnOneWithTabsThenSpaces) {
    struct Case {
        int16_t interval;
        std::vector<int16_t> stops;
        int16_t column, wantTabs, wantSpaces;
    };
    const Case cases[] = {
        {8, {}, 21, 2, 4},
        {8, {}, 1, 0, 0},
        {8, {}, 9, 1, 0},
        {4, {1, 5}, 11, 2, 2},  // the stop at 1 needs no tab
        {4, {5, 12}, 3, 0, 2},  // before the first explicit stop: spaces only
        {4, {5, 12}, 9, 1, 4},  // between explicit stops: spaces from the one before
        {4, {5, 12}, 12, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << ", " << c.stops.size() << " stops");
        const auto rec = settings(c.interval, c.stops);
        int16_t spaces = -1;
        EXPECT_EQ(tabFill(asTabs(rec), c.column, &spaces), c.wantTabs);
        EXPECT_EQ(spaces, c.wantSpaces);
    }
}

TEST(TabStops, NonPositiveIntervalIsReadAsOne) {
    const auto rec = settings(0, {});
    int16_t spaces = -1;
    EXPECT_EQ(nextTabStop(asTabs(rec), 5), 6);
    EXPECT_EQ(previousTabStop(asTabs(rec), 5), 4);
    EXPECT_EQ(tabFill(asTabs(rec), 5, &spaces), 4);
    EXPECT_EQ(spaces, 0);
}

// The in-line form must answer as nextTabStop does for every record, including odd intervals, a
// negative count and columns where the 16-bit arithmetic wraps.
TEST(TabStops, RegularStopsInLineAgreeWithNextTabStop) {
    std::vector<std::vector<uint8_t>> records;
    for (int16_t interval : {8, 1, 2, 3, 7, 0, -4, 1000, 1024, 16384, INT16_MAX}) records.push_back(settings(interval, {}));
    records.push_back(settings(4, {5, 12}));
    auto negativeCount = settings(8, {});
    const int16_t minusOne = -1;
    std::memcpy(negativeCount.data(), &minusOne, 2);
    records.push_back(negativeCount);
    for (const auto &rec : records) {
        const TabSettings *tabs = asTabs(rec);
        for (int32_t column = INT16_MIN; column <= INT16_MAX;
             column += (column > -40 && column < 1100) || column > INT16_MAX - 1100 ? 1 : 997) {
            SCOPED_TRACE(testing::Message() << "interval " << tabs->interval << ", count " << tabs->count
                                            << ", column " << column);
            const auto c = static_cast<int16_t>(column);
            ASSERT_EQ(nextRegularTabStop(tabs, c), nextTabStop(tabs, c));
        }
    }
}

using TabCommands = ViewTest;

TEST_F(TabCommands, SetTabsTakesACopyReleasesTheOldAndRepaintsEveryRow) {
    EditView *other = addView(3, 1);
    const int32_t bytesBefore = inst->ownAllocator.bytes;
    auto host = settings(4, {5, 12});
    ASSERT_EQ(run(Command(EK_CMD_SET_TABS).ptr(host.data())), 0);
    const TabSettings *tabs = inst->shared.tabSettings;
    ASSERT_NE(static_cast<const void *>(tabs), host.data());
    EXPECT_EQ(std::memcmp(tabs, host.data(), host.size()), 0);  // the ignored tail is copied too
    EXPECT_EQ(+inst->ownAllocator.bytes, bytesBefore - EK_TAB_SETTINGS_SIZE(0) + EK_TAB_SETTINGS_SIZE(2));
    host[4] = 99;  // the host may change its record afterwards
    EXPECT_EQ(+nextTabStop(inst->shared.tabSettings, 1), 5);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row(view, r).dirtyColumn, 1);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(row(other, r).dirtyColumn, 1);
    EXPECT_EQ(gLive.at(inst->shared.tabSettings), EK_TAB_SETTINGS_SIZE(2));
}

TEST_F(TabCommands, SetTabsKeepsTheStopsForAnUnusableRecordOrWithoutMemory) {
    TabSettings *before = inst->shared.tabSettings;
    auto header = [](int16_t count, int16_t interval) {
        std::vector<uint8_t> rec(4);
        std::memcpy(rec.data(), &count, 2);
        std::memcpy(rec.data() + 2, &interval, 2);
        return rec;
    };
    // Zero and negative intervals, a negative count, and a count whose copy could not be one
    // block (only the header is read before the record is refused).
    for (auto rec : {settings(0, {4}), settings(-3, {}), header(-1, 8), header(6000, 8)}) {
        ASSERT_EQ(run(Command(EK_CMD_SET_TABS).ptr(rec.data())), 0);
        EXPECT_EQ(+inst->shared.tabSettings, before);
    }
    EXPECT_EQ(row(view, 0).dirtyColumn, 0);

    const int32_t bytes = inst->ownAllocator.bytes;
    ki.hostAlloc = refuseAlloc;
    auto rec = settings(4, {5});
    EXPECT_EQ(run(Command(EK_CMD_SET_TABS).ptr(rec.data())), EK_ERR_NO_MEMORY);
    ki.hostAlloc = hostAlloc;
    EXPECT_EQ(+inst->shared.tabSettings, before);
    EXPECT_EQ(+inst->ownAllocator.bytes, bytes);
    EXPECT_EQ(+nextTabStop(inst->shared.tabSettings, 1), 9);
}

class SmartTab : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // abc in columns 5 to 7, def from column 9; then a short line and an empty one.
        setText({"    abc def", "ab", "", "x"});
    }
    int16_t distance(bool smart, bool forward) {
        int16_t out[2] = {0x5555, 0x5555};
        auto *at = reinterpret_cast<uint8_t *>(out) + 1;  // an unaligned host int16
        EXPECT_EQ(run(Command(EK_CMD_TAB_DISTANCE).u8(smart).u8(forward).ptr(at)), 0);
        int16_t d;
        std::memcpy(&d, at, 2);
        return d;
    }
};

TEST_F(SmartTab, DistancesLineUpWithTheNextWordOfTheNearestLongerLineAbove) {
    struct Case {
        int32_t line;
        int16_t column;
        bool smart, forward;
        int16_t want;
    };
    const Case cases[] = {
        {2, 1, true, true, 4},    // start of abc
        {2, 5, true, true, 4},    // from abc to def
        {3, 3, true, true, 2},    // skips the short line 2; inside the leading blanks of line 1
        {2, 10, true, true, 2},   // inside def, the last word: to the end of that line
        {2, 11, true, false, -2}, // backward: the previous stop, a longer line above exists
        {1, 5, true, true, 0},    // nothing above line 1
        {4, 12, true, true, 0},   // every line above is shorter
        {4, 12, true, false, 0},
        {4, 12, false, true, 5},  // plain moves need no line above
        {4, 12, false, false, -3},
        {4, 1, false, false, 0},  // backward from column 1
        {40, 3, true, true, 2},   // a cursor below the text looks at the lines of the text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line << " column " << c.column
                                        << (c.smart ? " smart" : " plain") << (c.forward ? " forward" : " back"));
        place(c.line, c.column);
        EXPECT_EQ(distance(c.smart, c.forward), c.want);
        EXPECT_EQ(cursor(), makePos(c.line, +c.column));
    }
}

TEST_F(SmartTab, TabMoveSetsTheColumnRecordsAndScrollsButIgnoresATargetPast1024) {
    place(2, 1);
    ASSERT_EQ(run(Command(EK_CMD_TAB_MOVE).u8(1).u8(1)), 0);
    EXPECT_EQ(cursor(), makePos(2, 5));
    EXPECT_EQ(undoBytes(), kCursorFrame);

    place(4, 1020);
    ASSERT_EQ(run(Command(EK_CMD_TAB_MOVE).u8(0).u8(1)), 0);
    EXPECT_EQ(cursor(), makePos(4, 1020));
    EXPECT_EQ(undoBytes(), 2 * kCursorFrame);
    EXPECT_EQ(+view->leftColumn, 1020 - 78);  // kept visible all the same

    place(4, 1017);
    ASSERT_EQ(run(Command(EK_CMD_TAB_MOVE).u8(0).u8(1)), 0);
    EXPECT_EQ(cursor(), makePos(4, 1017));  // target 1025 as well
    place(4, 1016);
    ASSERT_EQ(run(Command(EK_CMD_TAB_MOVE).u8(0).u8(1)), 0);
    EXPECT_EQ(cursor(), makePos(4, 1017));
}

}  // namespace
}  // namespace viewtest
