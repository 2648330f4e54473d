// The search handle and the finds through the binary interface, checked field by field: the
// prepared pattern text, the range a search fixes, the block and cursor checks of opening, the
// visual positions of matchRange, the repainted rows, and what undo makes of a find.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editing_fixture.h"
#include "search_state_view.h"

namespace {

using ekhost::CommandList;

constexpr int16_t kWhole = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD | EK_FIND_MATCH_CASE;
constexpr uint8_t kUnwritten = 0xee;

struct Opened {
    uint8_t result;
    uint8_t found;
};

class SearchState : public EditingTest {
protected:
    void TearDown() override {
        if (cell != nullptr) endFind();
        EditingTest::TearDown();
    }
    Opened open(int16_t options, const std::string &search) {
        Opened o{kUnwritten, kUnwritten};
        CommandList l;
        l.findFirst(options, search.c_str(), &cell, &o.found).end();
        runOk(l);
        o.result = l.result(0);
        return o;
    }
    uint8_t next() {
        uint8_t found = kUnwritten;
        CommandList l;
        l.findNext(&cell, &found).end();
        runOk(l);
        EXPECT_EQ(l.result(0), 0);
        return found;
    }
    void endFind() {
        CommandList l;
        l.endFind(&cell).end();
        runOk(l);
    }
    void block(uint8_t mode, TextPos start, TextPos end) {
        CommandList l;
        l.setBlockMode(mode).setMark(2, start).setMark(3, end).end();
        runOk(l);
    }
    // A column block from visual (column, line) a to b, made with the cursor as a host does.
    void columnBlock(TextPos a, TextPos b) {
        CommandList l;
        l.setBlockMode(EK_BLOCK_COLUMNS).goToPosition(a.column, a.line).mark(2, 1).goToPosition(b.column, b.line)
            .mark(3, 1).end();
        runOk(l);
    }
    std::pair<int, int32_t> matchStart() const { return colLine(h->matchRange.start); }
    std::pair<int, int32_t> matchEnd() const { return colLine(h->matchRange.end); }
    void *cell = nullptr;
};

TEST_F(SearchState, TheHandleHoldsTheDocumentedState) {
    load({"one", "two", "three"});
    const int16_t options = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD;
    ASSERT_EQ(open(options, "t").result, 0);
    ASSERT_NE(cell, nullptr);
    const SearchStateView s = searchStateOf(cell);
    EXPECT_EQ(+s.options, options);
    EXPECT_EQ(+s.interfaceCell, static_cast<void *>(ki));
    EXPECT_EQ(+s.pattern.hostRef, static_cast<void *>(static_cast<uint8_t *>(cell) + offsetof(SearchStateView, interfaceCell)));
    EXPECT_EQ(+s.pattern.frames, nullptr);
    EXPECT_EQ(+s.pattern.caseSensitive, 0);
    EXPECT_EQ(+s.pattern.direction, 1);
    EXPECT_EQ(+s.stringMode, 0);
    EXPECT_NE(+s.instance, nullptr);
    EXPECT_EQ(colLine(s.rangeStart), std::make_pair(1, 1));
    EXPECT_EQ(colLine(s.rangeEnd), std::make_pair(-1, 3));
    EXPECT_EQ(+s.columnRange, 0);
    EXPECT_EQ(colLine(s.savedBlock.start), std::make_pair(1, 1));
    EXPECT_EQ(colLine(s.savedBlock.end), std::make_pair(1, 1));
    EXPECT_EQ(+s.found, 1);
    EXPECT_EQ(+s.firstReplace, 1);
    EXPECT_EQ(+s.batchRange.start.line, INT32_MAX);
    EXPECT_EQ(+s.batchRange.end.line, 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(s.patternText), "T");
    EXPECT_EQ(matchStart(), std::make_pair(1, 2));
    EXPECT_EQ(colLine(s.position), std::make_pair(1, 2)) << "where the span of the match's line starts";
    EXPECT_EQ(+s.toColumn, -1) << "forward, spanTo is the line end";
    endFind();

    ASSERT_EQ(open(EK_FIND_WHOLE_TEXT | EK_FIND_MATCH_CASE, "o").result, 0);
    const SearchStateView b = searchStateOf(cell);
    EXPECT_EQ(+b.pattern.direction, -1);
    EXPECT_EQ(+b.pattern.caseSensitive, 1);
    EXPECT_EQ(+b.toColumn, 1) << "backward, spanTo is the line start";
    EXPECT_EQ(matchStart(), std::make_pair(3, 2)) << "backward from the end of the text";
}

// A search costs one state block and one program block of exactly the documented sizes; a long
// template borrows one overflow block for what patternText cannot hold.
TEST_F(SearchState, SearchesAllocateTheDocumentedBlocks) {
    load({"<X>"});
    setOptions(EK_OPT_LIST_NO_UNDO);  // no undo page in the way of the byte count
    const MemoryStats before = memoryStats(v);
    const size_t asked = ekhost::requestedSizes().size();
    ASSERT_EQ(open(kWhole | EK_FIND_PATTERN, "X").found, 1);
    const int16_t programSize = searchStateOf(cell).pattern.programAllocSize;
    constexpr int32_t stateSize = sizeof(SearchStateView);  // 1242 and 193 on 32-bit builds
    EXPECT_EQ(programSize, 11 + static_cast<int>(sizeof(ProgramHeaderView))) << "a branch, a literal, the end";
    const std::vector<int32_t> sizes = ekhost::requestedSizes();
    EXPECT_EQ(std::vector<int32_t>(sizes.begin() + static_cast<long>(asked), sizes.end()),
              (std::vector<int32_t>{stateSize, programSize}));
    const MemoryStats during = memoryStats(v);
    EXPECT_EQ(during.bytes - before.bytes, stateSize + programSize);
    EXPECT_EQ(during.blocks - before.blocks, 2);

    // 1100 bytes of expansion: 1023 in patternText, 1100 + 1 - 1023 in the overflow block.
    std::string replacement;
    for (int i = 0; i < 11; ++i) replacement += std::string(99, 'a') + "\\n";
    const size_t beforeReplace = ekhost::requestedSizes().size();
    CommandList r;
    r.replace(&cell, replacement.c_str()).end();
    runOk(r);
    const std::vector<int32_t> replaced = ekhost::requestedSizes();
    EXPECT_NE(std::find(replaced.begin() + static_cast<long>(beforeReplace), replaced.end(), 78), replaced.end());
    EXPECT_EQ(lineCount(), 12);
    auto liveOfSize = [](int32_t size) {  // blocks of this size still allocated
        int n = 0;
        for (const ekhost::BlockInfo &b : ekhost::liveBlocks()) n += b.size == size;
        return n;
    };
    EXPECT_EQ(liveOfSize(78), 0) << "the overflow is given back after use";
    EXPECT_EQ(liveOfSize(stateSize), 1);
    endFind();
    EXPECT_EQ(liveOfSize(stateSize), 0);
    EXPECT_EQ(liveOfSize(programSize), 0);
}

// A block search keeps the block as it was (visual) and searches its exclusive extent.
TEST_F(SearchState, ABlockSearchFixesItsRangeFromTheBlockExtent) {
    load({"abab", "abab", "abab"});
    using P = std::pair<int, int32_t>;
    struct Case {
        uint8_t mode;
        TextPos start, end;  // bytes; visual for columns
        P savedStart, savedEnd, rangeStart, rangeEnd;
    };
    const Case cases[] = {
        {EK_BLOCK_SELECTION, {1, 1}, {3, 2}, {2, 1}, {4, 2}, {2, 1}, {4, 2}},
        {EK_BLOCK_CHARS, {1, 1}, {3, 2}, {2, 1}, {4, 2}, {2, 1}, {5, 2}},
        {EK_BLOCK_CHARS, {1, 1}, {4, 1}, {2, 1}, {5, 1}, {2, 1}, {1, 2}},  // an end at the line end
        {EK_BLOCK_CHARS, {1, 3}, {4, 3}, {2, 3}, {5, 3}, {2, 3}, {5, 3}},  // ... of the last line
        {EK_BLOCK_LINES, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 1}, {1, 3}},
        {EK_BLOCK_LINES, {1, 1}, {1, 3}, {2, 1}, {2, 3}, {1, 1}, {5, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " end " << +c.end.column << ", " << +c.end.line);
        block(c.mode, c.start, c.end);
        open(EK_FIND_FORWARD, "zz");
        ASSERT_NE(cell, nullptr);
        const SearchStateView s = searchStateOf(cell);
        EXPECT_EQ(colLine(s.savedBlock.start), c.savedStart);
        EXPECT_EQ(colLine(s.savedBlock.end), c.savedEnd);
        EXPECT_EQ(colLine(s.rangeStart), c.rangeStart);
        EXPECT_EQ(colLine(s.rangeEnd), c.rangeEnd);
        EXPECT_EQ(+s.columnRange, 0);
        endFind();
    }
    columnBlock({2, 1}, {3, 2});
    open(EK_FIND_FORWARD, "zz");
    const SearchStateView s = searchStateOf(cell);
    EXPECT_EQ(+s.columnRange, 1);
    EXPECT_EQ(+s.savedBlock.isColumn, 1);
    EXPECT_EQ(colLine(s.savedBlock.start), P(2, 1));
    EXPECT_EQ(colLine(s.savedBlock.end), P(3, 2));
    EXPECT_EQ(colLine(s.rangeStart), P(2, 1));
    EXPECT_EQ(colLine(s.rangeEnd), P(3, 2));
}

TEST_F(SearchState, SearchTextIsPreparedIntoPatternText) {
    struct Case {
        int16_t options;
        std::string search;
        std::string prepared;
    };
    constexpr int16_t literal = kWhole;
    constexpr int16_t pattern = kWhole | EK_FIND_PATTERN;
    constexpr int16_t caseless = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD;
    const Case cases[] = {
        {literal, "#$%()*+.?@[\\]^{|}", "\\#\\$\\%\\(\\)\\*\\+\\.\\?\\@\\[\\\\\\]\\^\\{\\|\\}"},
        {literal, "a-b&<c>!", "a-b&<c>!"},
        {caseless | EK_FIND_WHOLE_WORD, "a.b+(c)", "\\<A\\.B\\+\\(C\\)\\>"},
        {pattern, "ab\\ncd{x}", "ab\\ncd{x}"},
        // Folding spares the letter of \c \d \n \t \x and an escaped backslash, nothing else.
        {caseless | EK_FIND_PATTERN, "ab\\ncd\\tx\\c[a-z]\\q\\d9\\x4f", "AB\\nCD\\tX\\c[A-Z]\\Q\\d9\\x4F"},
        {caseless | EK_FIND_PATTERN | EK_FIND_WHOLE_WORD, "in", "\\<IN\\>"},
    };
    load({"text"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        open(c.options, c.search);
        ASSERT_NE(cell, nullptr);
        const SearchStateView s = searchStateOf(cell);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.patternText)), c.prepared);
        endFind();
    }

    // The prepared text holds 1023 bytes and its ending 0; one more is result 5 and no handle.
    struct Limit {
        int16_t options;
        size_t length;
        uint8_t result;
    };
    const Limit limits[] = {
        {pattern, 1023, 0},
        {pattern, 1024, EK_ERR_PATTERN_TOO_BIG},
        {pattern | EK_FIND_WHOLE_WORD, 1019, 0},
        {pattern | EK_FIND_WHOLE_WORD, 1020, EK_ERR_PATTERN_TOO_BIG},
        {literal | EK_FIND_WHOLE_WORD, 1019, 0},
        {literal | EK_FIND_WHOLE_WORD, 1020, EK_ERR_PATTERN_TOO_BIG},
        {literal, 1023, 0},
        {literal, 1024, EK_ERR_PATTERN_TOO_BIG},
    };
    const MemoryStats before = memoryStats(v);
    for (const Limit &c : limits) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, options " << c.options);
        const Opened o = open(c.options, std::string(c.length, 'x'));
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(cell != nullptr, c.result == 0);
        if (c.result != 0) {
            EXPECT_EQ(o.found, kUnwritten);
            EXPECT_EQ(+memoryStats(v).blocks, +before.blocks);
        }
        endFind();
    }
}

TEST_F(SearchState, OpeningABlockSearchChecksTheBlockAndTheCursor) {
    load({"abcdef", "abcdef", "abcdef"});
    struct Case {
        uint8_t mode;
        TextPos start, end;  // byte positions, or visual ones for columns
        TextPos cursor;      // visual
        uint8_t result;
    };
    const int16_t fromCursor = EK_FIND_FORWARD | EK_FIND_MATCH_CASE | EK_FIND_FROM_CURSOR;
    const Case cases[] = {
        {EK_BLOCK_SELECTION, {2, 1}, {2, 1}, {3, 1}, 2},   // an empty selection is no block
        {EK_BLOCK_SELECTION, {3, 1}, {2, 1}, {3, 1}, 2},
        {EK_BLOCK_SELECTION, {2, 1}, {4, 1}, {5, 1}, 0},   // at the exclusive end: inside
        {EK_BLOCK_SELECTION, {2, 1}, {4, 1}, {6, 1}, 1},
        {EK_BLOCK_SELECTION, {2, 1}, {4, 1}, {2, 1}, 1},
        {EK_BLOCK_CHARS, {2, 1}, {2, 1}, {3, 1}, 1},       // one character, but its position is the end
        {EK_BLOCK_CHARS, {2, 1}, {4, 1}, {4, 1}, 0},
        {EK_BLOCK_CHARS, {2, 1}, {4, 1}, {5, 1}, 1},
        {EK_BLOCK_LINES, {3, 1}, {3, 2}, {1, 2}, 0},
        {EK_BLOCK_LINES, {3, 1}, {3, 2}, {4, 2}, 1},      // the marks' positions, not whole lines
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " cursor " << +c.cursor.column);
        block(c.mode, c.start, c.end);
        goTo(c.cursor.column, c.cursor.line);
        const Opened o = open(fromCursor, "c");
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(cell != nullptr, c.result == 0);
        if (c.result != 0) EXPECT_EQ(o.found, kUnwritten);
        endFind();
    }
    // Column blocks: both corners are inside, a column beyond is not.
    columnBlock({2, 1}, {4, 2});
    for (const auto &[cursor, result] : std::vector<std::pair<TextPos, uint8_t>>{
             {{2, 1}, 0}, {{4, 2}, 0}, {{4, 1}, 0}, {{5, 2}, 1}, {{1, 1}, 1}, {{3, 3}, 1}}) {
        SCOPED_TRACE(testing::Message() << "column cursor " << +cursor.column << ", " << +cursor.line);
        goTo(cursor.column, cursor.line);
        EXPECT_EQ(open(fromCursor, "c").result, result);
        endFind();
    }
    // Without EK_FIND_FROM_CURSOR the cursor may be anywhere.
    block(EK_BLOCK_SELECTION, {2, 1}, {4, 1});
    goTo(1, 3);
    EXPECT_EQ(open(EK_FIND_FORWARD, "c").result, 0);
    EXPECT_EQ(matchStart(), std::make_pair(3, 1));
}

TEST_F(SearchState, BlockRangesOfEachModeBoundTheFinds) {
    load({"abab", "abab", "abab"});
    struct Case {
        uint8_t mode;
        TextPos start, end;
        int16_t options;
        std::vector<std::pair<int, int32_t>> starts;  // every match of the range, in find order
    };
    const int16_t fwd = EK_FIND_FORWARD | EK_FIND_MATCH_CASE | EK_FIND_FROM_CURSOR;
    const int16_t bwd = EK_FIND_MATCH_CASE | EK_FIND_FROM_CURSOR;
    const Case cases[] = {
        // end exclusive at byte 3 of line 2: the ab at byte 2 is cut
        {EK_BLOCK_SELECTION, {1, 1}, {3, 2}, fwd, {{3, 1}, {1, 2}}},
        // end inclusive: the character at byte 3 belongs to the block
        {EK_BLOCK_CHARS, {1, 1}, {3, 2}, fwd, {{3, 1}, {1, 2}, {3, 2}}},
        // whole lines: the end mark's column does not cut line 2, and line 3 is outside
        {EK_BLOCK_LINES, {0, 1}, {1, 2}, fwd, {{1, 1}, {3, 1}, {1, 2}, {3, 2}}},
        {EK_BLOCK_SELECTION, {1, 1}, {3, 2}, bwd, {{1, 2}, {3, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " options " << c.options);
        block(c.mode, c.start, c.end);
        // The cursor on the block's start (forward) or end (backward), inside for every mode.
        const bool forward = (c.options & EK_FIND_FORWARD) != 0;
        CommandList l;
        l.goToBytePosition(forward ? c.start.column : c.end.column, forward ? c.start.line : c.end.line).end();
        runOk(l);
        Opened o = open(c.options, "ab");
        ASSERT_EQ(o.result, 0);
        std::vector<std::pair<int, int32_t>> starts;
        for (uint8_t found = o.found; found == 1 && starts.size() < 10; found = next()) starts.push_back(matchStart());
        EXPECT_EQ(starts, c.starts);
        endFind();
    }
}

// A match that runs onto the range's last line through \n sees that line only up to the range's end.
TEST_F(SearchState, ALineBreakFetchesTheLastLineCutAtTheRangeEnd) {
    load({"xa", "bcd"});
    block(EK_BLOCK_SELECTION, {0, 1}, {1, 2});
    const int16_t options = EK_FIND_FORWARD | EK_FIND_MATCH_CASE | EK_FIND_PATTERN;
    EXPECT_EQ(open(options, "a\\nbc").found, 0);
    endFind();
    EXPECT_EQ(open(options, "a\\nb").found, 1);
    EXPECT_EQ(matchStart(), std::make_pair(2, 1));
    EXPECT_EQ(matchEnd(), std::make_pair(2, 2));
    endFind();
    EXPECT_EQ(open(options | EK_FIND_WHOLE_TEXT, "a\\nbc").found, 1);
}

TEST_F(SearchState, MatchRangeAndCursorAreVisualPositions) {
    load({"\tab\tcd", "x"});
    ASSERT_EQ(open(kWhole, "cd").found, 1);
    EXPECT_EQ(+h->matchRange.isColumn, 1);
    EXPECT_EQ(matchStart(), std::make_pair(17, 1));
    EXPECT_EQ(matchEnd(), std::make_pair(19, 1));
    EXPECT_EQ(cursor(), std::make_pair(19, 1));
    endFind();
    // A cursor inside the first tab searches from that tab on; backward finds end at the cursor.
    goTo(5, 1);
    ASSERT_EQ(open(kWhole | EK_FIND_FROM_CURSOR | EK_FIND_PATTERN, "\\t").found, 1);
    EXPECT_EQ(matchStart(), std::make_pair(1, 1));
    EXPECT_EQ(matchEnd(), std::make_pair(9, 1));
    endFind();
    goTo(12, 1);  // inside the second tab
    ASSERT_EQ(open(EK_FIND_WHOLE_TEXT | EK_FIND_MATCH_CASE | EK_FIND_FROM_CURSOR, "b").found, 1);
    EXPECT_EQ(matchStart(), std::make_pair(10, 1));
    EXPECT_EQ(cursor(), std::make_pair(10, 1)) << "a backward find stands on the match's start";
}

TEST_F(SearchState, AFindRepaintsTheMatchInEveryViewUnlessBatching) {
    load({"one", "two three", "four"});
    EditView *w = addView(v);
    for (int16_t options : {kWhole, int16_t(kWhole | EK_FIND_BATCH)}) {
        SCOPED_TRACE(options);
        clearRows(v);
        clearRows(w);
        ASSERT_EQ(open(options, "three").found, 1);
        const int expected = (options & EK_FIND_BATCH) != 0 ? 0 : 5;
        for (EditView *view : {v, w}) {
            EXPECT_EQ(+rowOf(view, 1).dirtyColumn, expected);
            EXPECT_EQ(+rowOf(view, 0).dirtyColumn, 0);
            EXPECT_EQ(+rowOf(view, 2).dirtyColumn, 0);
        }
        endFind();
    }
}

// Opening a search records the block state, whose record carries the cursor: undoing the step of
// an opening find puts the cursor back; a later find records only the highlight.
TEST_F(SearchState, UndoOfAFindTakesTheHighlightAndOnlyTheOpeningMovesTheCursorBack) {
    load({"one two", "two"});
    goTo(2, 1);
    uint8_t found = 0;
    CommandList first;
    first.beginUndoStep().findFirst(kWhole | EK_FIND_FROM_CURSOR, "two", &cell, &found).end();
    runOk(first);
    ASSERT_EQ(found, 1);
    CommandList step;
    step.beginUndoStep().findNext(&cell, &found).end();
    runOk(step);
    ASSERT_EQ(matchStart(), std::make_pair(1, 2));
    ASSERT_EQ(cursor(), std::make_pair(4, 2));

    CommandList undo;
    undo.undo().end();
    runOk(undo);
    EXPECT_EQ(+h->matchValid, 0);
    EXPECT_EQ(cursor(), std::make_pair(4, 2)) << "a find-next logs no cursor";
    runOk(undo);
    EXPECT_EQ(+h->matchValid, 0);
    EXPECT_EQ(cursor(), std::make_pair(2, 1)) << "the block-state record of the opening restores it";
    CommandList redo;
    redo.redo().end();
    runOk(redo);
    EXPECT_EQ(+h->matchValid, 1);
    EXPECT_EQ(matchStart(), std::make_pair(5, 1));
    EXPECT_EQ(cursor(), std::make_pair(4, 2)) << "the exchange brings back the cursor the undo found";
}

// What a search leaves of matchRange: opening clears it (even when the pattern then fails), a
// refused opening and a string search leave it alone.
TEST_F(SearchState, OpeningClearsTheMatchButRefusalsAndStringSearchesDoNot) {
    load({"abc"});
    ASSERT_EQ(open(kWhole, "b").found, 1);
    endFind();
    const auto seen = matchStart();
    int32_t offset = 0, length = 0;
    CommandList s;
    s.findInString(EK_FIND_FORWARD, "xxb", "b", &offset, &length).end();
    runOk(s);
    EXPECT_EQ(offset, 2);
    EXPECT_EQ(+h->matchValid, 1);
    EXPECT_EQ(matchStart(), seen);

    block(EK_BLOCK_SELECTION, {1, 1}, {1, 1});
    EXPECT_EQ(open(EK_FIND_FORWARD, "b").result, 2);
    EXPECT_EQ(+h->matchValid, 1);

    EXPECT_EQ(open(kWhole | EK_FIND_PATTERN, "(b").result, EK_ERR_PAREN_MISMATCH);
    EXPECT_EQ(+h->matchValid, 0);
    EXPECT_EQ(+h->matchRange.isColumn, 1);
    EXPECT_EQ(matchStart(), std::make_pair(0, 0));
    EXPECT_EQ(matchEnd(), std::make_pair(0, 0));
}

}  // namespace
