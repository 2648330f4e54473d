// Columns and tabs: byte index <-> visual column of a line against a brute-force expansion,
// position and range conversions of the text, and the three commands built on them.
#include <random>

#include "edit_fixture.h"
#include "text/columns.h"
#include "view/tab_stops.h"

namespace {

struct ColumnsTest : EditTest {
    // Line numbers count from 1. The lookup is made anew on each call, so tests take the reference
    // after load() has filled the text.
    LineRef line(int32_t n) { return getLineRef(&inst.text, n); }
};

// With the default stops the tab of "a\tb" starts in column 2 and runs through column 8, so b
// stands in column 9 and the line ends at column 10.
TEST_F(ColumnsTest, TabLineOfTheDefaultStops) {
    load(&inst.text, {"a\tb", "abc"});
    const LineRef tab = line(1);
    ASSERT_EQ(tab.tabs, 1);
    // Byte 3 is the line end. Bytes past it count one column each, so byte 5 gives 10 + 2 = 12.
    const struct {
        int byteCol, visualCol;
    } toVisual[] = {{0, 1}, {1, 2}, {2, 9}, {3, 10}, {5, 12}};
    for (const auto &c : toVisual) EXPECT_EQ(visualColumnOf(tab, c.byteCol, tabs()), c.visualCol) << c.byteCol;
    EXPECT_EQ(lineEndColumn(tab, tabs()), 10);

    // The remainder is the distance from the first column of the byte hit. Column 5 lies 3 columns
    // into the tab that starts at 2; column 12 lies 2 past the end at 10, and the byte stays at 3.
    const struct {
        int32_t line;
        int visualCol, byteCol, remainder;
    } toByte[] = {{1, 1, 0, 0}, {1, 2, 1, 0}, {1, 5, 1, 3}, {1, 9, 2, 0}, {1, 10, 3, 0},
                  {1, 12, 3, 2}, {2, 7, 3, 3}, {2, 3, 2, 0}};
    for (const auto &c : toByte) {
        SCOPED_TRACE(::testing::Message() << "line " << c.line << " column " << c.visualCol);
        const LineRef r = line(c.line);
        const ColumnHit hit = byteAtColumn(r, static_cast<int16_t>(c.visualCol), tabs());
        EXPECT_EQ(hit.byteCol, c.byteCol);
        EXPECT_EQ(hit.remainder, c.remainder);
        EXPECT_EQ(hit.address, r.record->bytes() + c.byteCol);
    }
    EXPECT_EQ(visualColumnOf(line(2), 5, tabs()), 6);
}

// The reference: expand the line column by column and read the answers off the expansion.
TEST_F(ColumnsTest, ConversionsAgreeWithABruteForceExpansion) {
    // The fixed seed makes each run build the same lines, so a failure can be repeated.
    std::mt19937 rng(20240601);
    // Each pair holds the explicit stops and the interval handed to setTabs.
    const std::vector<std::pair<std::vector<int16_t>, int16_t>> settings = {
        {{}, 8}, {{}, 1}, {{}, 3}, {{5, 12}, 4}, {{1, 2, 3, 20}, 7}};
    for (const auto &[stops, interval] : settings) {
        setTabs(stops, interval);
        for (int round = 0; round < 40; ++round) {
            std::string text;
            // Length 0 is possible: then nothing is expanded and the line end is column 1.
            const int length = static_cast<int>(rng() % 40);
            for (int i = 0; i < length; ++i) text += rng() % 3 == 0 ? '\t' : static_cast<char>('a' + rng() % 26);
            load(&inst.text, {text});
            const LineRef r = line(1);

            // owner[c] = byte whose span holds column c (n for the line end), start[i] = v(i)
            std::vector<int> owner(1, -1), start;
            // Columns start at 1, which is why owner[0] is a filler. For "a\tb" with the default
            // stops, start becomes {1, 2, 9}, owner[2] to owner[8] are 1, and v stops at 10.
            int v = 1;
            for (int i = 0; i < length; ++i) {
                start.push_back(v);
                // Tab widths come from nextTabStop, so the expansion checks the walk along the
                // line against the same stops.
                const int next = text[static_cast<size_t>(i)] == '\t' ? nextTabStop(tabs(), static_cast<int16_t>(v)) : v + 1;
                for (; v < next; ++v) owner.push_back(i);
            }
            const int end = v;
            SCOPED_TRACE(::testing::Message() << "stops " << stops.size() << " interval " << interval << " line "
                                              << ::testing::PrintToString(text));
            ASSERT_EQ(lineEndColumn(r, tabs()), end);
            // Runs three bytes past the line end, where each further byte must add exactly one
            // column.
            for (int i = 0; i <= length + 3; ++i) {
                const int want = i < length ? start[static_cast<size_t>(i)] : end + (i - length);
                ASSERT_EQ(visualColumnOf(r, static_cast<int16_t>(i), tabs()), want) << "byte " << i;
            }
            // From column end onwards the byte stays at length and the remainder grows from 0.
            for (int c = 1; c < end + 4; ++c) {
                const ColumnHit hit = byteAtColumn(r, static_cast<int16_t>(c), tabs());
                const int byte = c < end ? owner[static_cast<size_t>(c)] : length;
                const int first = c < end ? start[static_cast<size_t>(byte)] : end;
                ASSERT_EQ(hit.byteCol, byte) << "column " << c;
                ASSERT_EQ(hit.remainder, c - first) << "column " << c;
            }
        }
    }
}

TEST_F(ColumnsTest, ColumnsBelowOneDesignateTheFirstByte) {
    load(&inst.text, {"\tx", "yz"});
    for (int16_t c : {0, -5}) {
        for (int32_t n : {1, 2}) {
            const ColumnHit hit = byteAtColumn(line(n), c, tabs());
            EXPECT_EQ(hit.byteCol, 0) << n;
            EXPECT_EQ(hit.address, line(n).record->bytes());
        }
    }
}

TEST_F(ColumnsTest, PositionsAndRangesConvertOnTheirLinesAndPassOtherLinesThrough) {
    load(&inst.text, {"\tab", "xyz"});
    TextPos out;
    // Byte 1 follows the leading tab, which fills columns 1 to 8.
    toVisualPos(&inst, pos(1, 1), &out);
    EXPECT_EQ(out, pos(9, 1));
    toBytePos(&inst, pos(4, 1), &out);  // inside the tab
    EXPECT_EQ(out, pos(0, 1));
    toBytePos(&inst, pos(30, 2), &out);  // beyond the end
    EXPECT_EQ(out, pos(3, 2));
    toVisualPos(&inst, pos(3, 2), &out);
    EXPECT_EQ(out, pos(4, 2));

    // No line is read for an unset position or one beyond the text; the line stays.
    for (int32_t n : {0, 3, -1}) {
        // The column falls back to the first of its kind: 1 for visual columns, 0 for bytes.
        toVisualPos(&inst, pos(5, n), &out);
        EXPECT_EQ(out, pos(1, n));
        toBytePos(&inst, pos(5, n), &out);
        EXPECT_EQ(out, pos(0, n));
    }

    const BlockRange bytes{0, pos(1, 1), pos(2, 2)};
    const BlockRange visual{1, pos(9, 1), pos(3, 2)};
    BlockRange r;
    rangeToVisual(&inst, &bytes, &r);
    EXPECT_EQ(r, visual);
    rangeToBytes(&inst, &visual, &r);
    EXPECT_EQ(r, bytes);
    rangeToVisual(&inst, &visual, &r);  // already visual: copied, not converted twice
    EXPECT_EQ(r, visual);
    rangeToBytes(&inst, &bytes, &r);
    EXPECT_EQ(r, bytes);
    // Source and destination are the same object here, so the conversion must not depend on input
    // it has already overwritten.
    r = bytes;
    rangeToVisual(&inst, &r, &r);  // in place
    EXPECT_EQ(r, visual);
}

// ---- commands ---------------------------------------------------------------------------------

struct PlaceCase {
    int visualCol;
    int32_t line;
    uint8_t place;
};

TEST_F(ColumnsTest, CursorPlace) {
    load(&inst.text, {"a\tb", "a\tb"});  // line 2 is the last line, without line end
    const PlaceCase cases[] = {
        {5, 2, EK_PLACE_IN_TAB},   {10, 2, EK_PLACE_PAST_END}, {9, 2, EK_PLACE_ON_BYTE},
        {1, 2, EK_PLACE_ON_BYTE},  {10, 1, EK_PLACE_ON_BYTE},  {11, 1, EK_PLACE_PAST_END},
        {5, 1, EK_PLACE_IN_TAB},   {1, 0, EK_PLACE_PAST_END},  {1, 3, EK_PLACE_PAST_END},
        {1, -4, EK_PLACE_PAST_END},
    };
    uint8_t place = 0xAA;
    uint8_t rec[2 + sizeof(void *)] = {EK_CMD_GET_CURSOR_PLACE};
    // The result pointer sits at offset 2, behind the command byte and the byte that must stay 0.
    storeField<void *>(rec + 2, &place);
    for (const PlaceCase &c : cases) {
        view()->cursor = pos(c.visualCol, c.line);
        // Reset for each case, so that a command that writes nothing cannot pass on the previous
        // answer.
        place = 0xAA;
        cmdGetCursorPlace(&inst, rec);
        EXPECT_EQ(place, c.place) << "column " << c.visualCol << " line " << c.line;
        EXPECT_EQ(rec[1], 0);
    }
}

// A column inside a tab yields the text from the whole tab on. Past the line end, or with a limit
// of 0, only the terminator is written; a line outside the text or a negative limit leaves the
// buffer alone.
TEST_F(ColumnsTest, LineTextFromAColumn) {
    load(&inst.text, {"a\tb", "hello"});
    struct Case {
        int visualCol;
        int32_t line;
        int16_t most;
        const char *want;  // null: nothing written
    };
    const Case cases[] = {
        {5, 1, 10, "\tb"}, {12, 1, 10, ""}, {1, 2, 3, "hel"}, {2, 2, 0, ""},
        {1, 0, 10, nullptr}, {1, 3, 10, nullptr}, {1, 2, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "column " << c.visualCol << " line " << c.line << " most " << c.most);
        char buffer[16];
        // The filler shows which bytes the command touched.
        std::memset(buffer, '#', sizeof buffer);
        uint8_t rec[10 + sizeof(void *)] = {EK_CMD_GET_LINE_TEXT};
        // Record layout: position at offset 2, byte limit at 8, buffer pointer at 10.
        storeField(rec + 2, pos(c.visualCol, c.line));
        storeField<int16_t>(rec + 8, c.most);
        storeField<void *>(rec + 10, buffer);
        cmdGetLineText(&inst, rec);
        if (c.want == nullptr) {
            EXPECT_EQ(buffer[0], '#');
        } else {
            const size_t n = std::strlen(c.want);
            EXPECT_EQ(std::string(buffer, n), c.want);
            EXPECT_EQ(buffer[n], '\0');
            EXPECT_EQ(buffer[n + 1], '#') << "one terminator, nothing after it";
        }
    }
}

TEST_F(ColumnsTest, GoToIndentLandsOnTheFirstNonBlank) {
    load(&inst.text, {" \tx y", "   ", "abc", ""});
    struct Case {
        int32_t line;
        int startCol, wantCol;
    } cases[] = {{1, 30, 9}, {2, 1, 4}, {3, 7, 1}, {4, 5, 1}, {5, 6, 6}, {0, 6, 6}};
    uint8_t rec[2] = {EK_CMD_GO_TO_INDENT};
    for (const auto &c : cases) {
        // The view's cursor is both input and result; the record carries no operands.
        view()->cursor = pos(c.startCol, c.line);
        cmdGoToIndent(&inst, rec);
        EXPECT_EQ(view()->cursor, pos(c.wantCol, +c.line)) << "line " << c.line;
    }
}

}  // namespace
