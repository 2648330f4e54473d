// Search, replace and bracket matching through the binary interface: finds in both directions over
// the whole text, blocks and column blocks, the search handle's life, finds in host strings,
// replacements with templates, batch replace-all and its undo, and delimiter pairs.
#include <cstring>
#include <string>
#include <vector>

#include "abi_fixture.h"
#include "ek_streams.h"

namespace {

using ekhost::CommandList;
using ekhost::MemoryReader;

// The cast is needed because 0xffff does not fit an int16_t; the value is -1, all sixteen bits
// set. It serves both as the mask given to setObserver and as the value notifyMask must return to
// when a search ends.
constexpr int16_t kAll = static_cast<int16_t>(0xffff);
constexpr int16_t kForwardText = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD | EK_FIND_MATCH_CASE;
// Kept out of kForwardText because it changes what a repeated find does: with it a find goes on
// from the cursor, without it each find starts again at the edge of the range and returns the same
// match.
constexpr int16_t kFromCursor = EK_FIND_FROM_CURSOR;
// Mark numbers as setMark and mark take them: 2 is the block's start, 3 its end.
constexpr int32_t kBlockStart = 2;
constexpr int32_t kBlockEnd = 3;

// Three separate answers of one run: status is for the whole command list, result is the byte of
// its first command, and found is the command's output. The helpers preset found to 0xee, so that
// value means the command never wrote it, while 0 means it searched and found nothing.
struct Found {
    int16_t status;
    uint8_t result;
    uint8_t found;
};

// A visual position as the tests compare it.
struct Pos {
    // Wider than the int16_t column of TextPos, so plain int literals can be used in the tables;
    // textPos narrows it again, so columns must stay within int16_t.
    int column;
    int line;
    bool operator==(const Pos &o) const { return column == o.column && line == o.line; }
};
// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it a
// Pos would be printed as raw bytes.
void PrintTo(const Pos &p, std::ostream *os) { *os << "(col " << p.column << ", line " << p.line << ")"; }
Pos at(int column, int line) { return Pos{column, line}; }
Pos pos(const TextPos &p) { return Pos{p.column, p.line}; }
// Only the type changes, not the unit: whether the column is a visual one (from 1) or a byte
// offset (from 0) depends on the command that receives it.
TextPos textPos(Pos p) { return TextPos{static_cast<int16_t>(p.column), p.line}; }

// Fixture with one instance and one search handle at a time. find stores the handle in cell, next
// and replace work through it, and endFind releases it and leaves cell null. A test that opens
// several searches therefore ends each before the next, or the earlier handle would be
// overwritten.
class Search : public AbiTest {
protected:
    void SetUp() override {
        AbiTest::SetUp();
        v = newInstance();
        // A failing ASSERT returns from SetUp here, before the null pointer is dereferenced on the
        // next line.
        ASSERT_NE(v, nullptr);
        h = v->handle;
    }
    void TearDown() override {
        // A test may finish, or leave early through an ASSERT, with its search still open. It has
        // to be ended before the base class tears down, because endFind still runs a command on v.
        if (cell != nullptr) endFind();
        AbiTest::TearDown();
    }

    void load(const std::string &bytes) {
        // The list holds only the callback and a pointer to this reader, and the text is pulled
        // when run executes the list, so the reader must live until run returns.
        MemoryReader source(bytes);
        CommandList l;
        l.loadText(MemoryReader::callback, source.userData()).end();
        // ASSERT in a helper returns from the helper only; the calling test goes on after a failed
        // load.
        ASSERT_EQ(run(l, v), 0);
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        CommandList count;
        int32_t n = 0;
        // n is filled by run, not by building the list, so it may be read only after the next
        // line.
        count.getLineCount(&n).end();
        run(count, v);
        for (int32_t i = 1; i <= n; ++i) {
            // One byte more than the longest line and zeroed, so the text is always followed by a
            // 0 and can be turned into a string. A 0 byte inside a line would cut the result
            // there.
            std::vector<uint8_t> buffer(EK_MAX_LINE_LENGTH + 1, 0);
            CommandList l;
            l.getLineText(TextPos{1, i}, EK_MAX_LINE_LENGTH, buffer.data()).end();
            run(l, v);
            out.emplace_back(reinterpret_cast<const char *>(buffer.data()));
        }
        return out;
    }
    void goTo(int16_t column, int32_t line) {
        CommandList l;
        l.goToPosition(column, line).end();
        run(l, v);
    }
    Found find(int16_t options, const char *text) {
        uint8_t found = 0xee;
        CommandList l;
        l.findFirst(options, text, &cell, &found).end();
        const int16_t status = run(l, v);
        // The command's own result is returned unchecked next to the status, since many tests
        // expect a refusal here.
        return {status, l.result(0), found};
    }
    Found next() {
        uint8_t found = 0xee;
        CommandList l;
        l.findNext(&cell, &found).end();
        const int16_t status = run(l, v);
        return {status, l.result(0), found};
    }
    uint8_t replace(const char *text, int16_t *status = nullptr) {
        CommandList l;
        l.replace(&cell, text).end();
        const int16_t s = run(l, v);
        if (status != nullptr) *status = s;
        // Only the low byte is checked: a refused replacement, such as the 255 for a protected
        // line, is reported through the command's result and must not count as a failed list. A
        // caller that needs the whole status passes a pointer for it.
        EXPECT_EQ(s & 0xff, 0);
        return l.result(0);
    }
    // The address of cell is passed so that the command can clear it. Ending a null handle is
    // allowed, which is why loops over refused and accepted searches call this without checking.
    void endFind() {
        CommandList l;
        l.endFind(&cell).end();
        EXPECT_EQ(run(l, v), 0);
    }
    void undo(int times = 1) {
        // Each undo is a list of its own. Status 0 is expected even when nothing is left to undo.
        for (int i = 0; i < times; ++i) {
            CommandList l;
            l.undo().end();
            EXPECT_EQ(run(l, v), 0);
        }
    }
    void redo() {
        CommandList l;
        l.redo().end();
        EXPECT_EQ(run(l, v), 0);
    }
    // Runs list inside one undo step.
    int16_t step(CommandList &l) {
        CommandList s;
        // l must already be closed with end(), as it is called as a nested list. The new undo step
        // comes first, so a following undo() takes back what l did and nothing recorded before it.
        s.beginUndoStep().callList(l).end();
        return run(s, v);
    }
    Pos matchStart() const { return pos(h->matchRange.start); }
    Pos matchEnd() const { return pos(h->matchRange.end); }
    Pos cursor() const { return pos(v->cursor); }
    RowState row(int r) const {
        RowState state;
        // r counts from 0 at the top row and is not checked against the view's height. Copying the
        // bytes out relies on no particular alignment of the row table.
        std::memcpy(&state, reinterpret_cast<const uint8_t *>(v->rows) + static_cast<size_t>(r) * sizeof(RowState),
                    sizeof state);
        return state;
    }
    // After this a dirtyColumn of 0 means that the row was not marked for repainting since the
    // call.
    void clearRows() { std::memset(static_cast<void *>(v->rows), 0, static_cast<size_t>(v->height) * sizeof(RowState)); }
    // Selection block from byte position a to b, shown.
    void selectBytes(Pos a, Pos b) {
        CommandList l;
        // The columns are byte offsets from 0 and the end is exclusive, unlike the visual columns
        // used elsewhere: at(2, 1) here is the character in visual column 3.
        l.setBlockMode(EK_BLOCK_SELECTION).setMark(kBlockStart, textPos(a)).setMark(kBlockEnd, textPos(b)).showBlock().end();
        ASSERT_EQ(run(l, v), 0);
    }

    EditView *v = nullptr;
    InstanceHandle h = nullptr;
    void *cell = nullptr;
};

// ---- finding ------------------------------------------------------------------------------------

TEST_F(Search, FirstMatchOfEachKindOfSearchText) {
    struct Case {
        const char *text;
        int16_t options;
        const char *search;
        bool found;
        // Both are visual and the end is exclusive, so a one-column match at column 4 runs from 4
        // to 5.
        Pos start, end, cursor;  // cursor: where a find leaves it
    };
    constexpr int16_t kCaseless = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD;
    const Case cases[] = {
        {"axb a.b", kForwardText, "a.b", true, at(5, 1), at(8, 1), at(8, 1)},  // the stop is literal
        {"x(y)*", kForwardText, "(y)*", true, at(2, 1), at(6, 1), at(6, 1)},
        {"going in here", kForwardText | EK_FIND_WHOLE_WORD, "in", true, at(7, 1), at(9, 1), at(9, 1)},
        {"going\nwinning", kForwardText | EK_FIND_WHOLE_WORD, "in", false, {}, {}, at(1, 1)},
        {"xx AbC", kCaseless, "abc", true, at(4, 1), at(7, 1), at(7, 1)},
        {"ABC", kCaseless, "abc", true, at(1, 1), at(4, 1), at(4, 1)},
        {"ABC", kForwardText, "abc", false, {}, {}, at(1, 1)},
        // An escaped backslash is a pair: the letter after it folds like any other.
        {"a\\c", kCaseless, "\\c", true, at(2, 1), at(4, 1), at(4, 1)},
        {"one\n\ntwo", kForwardText | EK_FIND_PATTERN, "^$", false, {}, {}, at(1, 1)},  // empty lines: never
        {"ab\n\tcd", kForwardText | EK_FIND_PATTERN, "b\\n\\tc", true, at(2, 1), at(10, 2), at(10, 2)},
        {"x  y", kForwardText | EK_FIND_PATTERN, "x\\c +y", true, at(1, 1), at(5, 1), at(2, 1)},
        {"cab", EK_FIND_WHOLE_TEXT | EK_FIND_PATTERN, "[a-c]b", true, at(2, 1), at(4, 1), at(2, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.search);
        load(c.text);
        const Found f = find(c.options, c.search);
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.result, 0);
        EXPECT_EQ(f.found, c.found ? 1 : 0);
        // A search that finds nothing still opens a handle, which has to be ended like any other.
        ASSERT_NE(cell, nullptr);
        // The unary plus passes a copy promoted to int, so GoogleTest binds no reference to the
        // field itself and prints a byte as a number, not as a character.
        EXPECT_EQ(+h->matchValid, c.found ? 1 : 0);
        if (c.found) {
            EXPECT_EQ(+h->matchRange.isColumn, 1);
            EXPECT_EQ(matchStart(), c.start);
            EXPECT_EQ(matchEnd(), c.end);
        }
        // In the cases without a match this is (1, 1), where loading left the cursor.
        EXPECT_EQ(cursor(), c.cursor);
        endFind();
        EXPECT_EQ(cell, nullptr);
    }
}

TEST_F(Search, ForwardFindsWalkTheMatchesAndStopAtTheEnd) {
    load("foo foo\nbar\nfoo");
    goTo(3, 1);  // inside the first foo: from the cursor, it is not found again
    Found f = find(kForwardText | kFromCursor, "foo");
    const Pos expected[][2] = {{at(5, 1), at(8, 1)}, {at(1, 3), at(4, 3)}};
    // f is checked before next() replaces it, so after the two expected matches it holds the third
    // find, the one that fails.
    for (const auto &m : expected) {
        EXPECT_EQ(f.found, 1);
        EXPECT_EQ(matchStart(), m[0]);
        EXPECT_EQ(matchEnd(), m[1]);
        EXPECT_EQ(cursor(), m[1]) << "forward finds leave the cursor after the match";
        f = next();
    }
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.found, 0);
    EXPECT_EQ(cursor(), at(4, 3)) << "a failed find moves nothing";
    EXPECT_EQ(matchStart(), at(1, 3));
    // Without EK_FIND_FROM_CURSOR every find starts at the range's start.
    endFind();
    f = find(kForwardText, "foo");
    EXPECT_EQ(matchStart(), at(1, 1));
    f = next();
    // The cursor stands after the first foo by now, yet the same match comes back, because only
    // kFromCursor makes finds advance.
    EXPECT_EQ(matchStart(), at(1, 1));
}

TEST_F(Search, BackwardFindsEndNoLaterThanTheCursorAndStandOnTheStart) {
    load("ab ab\nxab");
    goTo(5, 1);  // on the b of the second ab: that ab does not end before the cursor
    const int16_t backward = EK_FIND_WHOLE_TEXT | EK_FIND_MATCH_CASE | kFromCursor;
    Found f = find(backward, "ab");
    EXPECT_EQ(f.found, 1);
    // The second ab covers columns 4 and 5 and ends at 6, beyond the cursor in 5; the first ends
    // at 3 and qualifies.
    EXPECT_EQ(matchStart(), at(1, 1));
    EXPECT_EQ(matchEnd(), at(3, 1));
    EXPECT_EQ(cursor(), at(1, 1));
    // The cursor now stands on (1, 1), and no match can end at or before that.
    EXPECT_EQ(next().found, 0);
    endFind();
    // From the range's end (no cursor): the last match of the text, then nothing before line 1.
    f = find(EK_FIND_WHOLE_TEXT | EK_FIND_MATCH_CASE, "ab");
    EXPECT_EQ(matchStart(), at(2, 2));
    endFind();
    goTo(1, 5);  // a cursor below the text searches from the end
    f = find(backward, "ab");
    EXPECT_EQ(matchStart(), at(2, 2));
    f = next();
    EXPECT_EQ(matchStart(), at(4, 1));
}

TEST_F(Search, BlockSearchesStayInsideTheBlock) {
    load("foo foo foo\nfoo");
    selectBytes(at(2, 1), at(10, 1));  // "o foo fo"
    // Visual column 3 is byte 2, the very start of the block, which counts as inside.
    goTo(3, 1);
    Found f = find(EK_FIND_FORWARD | EK_FIND_MATCH_CASE | kFromCursor, "foo");
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(matchStart(), at(5, 1));
    f = next();
    EXPECT_EQ(f.found, 0) << "the third foo is cut by the block's end";
    endFind();
    // The cursor must lie in the block to search from it; an invalid block gives 2.
    goTo(1, 2);
    f = find(EK_FIND_FORWARD | kFromCursor, "foo");
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(cell, nullptr);
    CommandList l;
    // Byte 0 lies before the start mark at byte 2, so the marks no longer enclose a block. The
    // next find leaves out kFromCursor, so the cursor, still outside, cannot be the reason for its
    // refusal.
    l.setMark(kBlockEnd, TextPos{0, 1}).end();
    run(l, v);
    f = find(EK_FIND_FORWARD, "foo");
    EXPECT_EQ(f.result, 2);
    EXPECT_EQ(f.found, 0xee) << "no find ran";
    EXPECT_EQ(cell, nullptr);
}

TEST_F(Search, ColumnBlocksSearchOnlyTheirColumns) {
    // Columns 2 to 4 of lines 1 to 4; line 2's two ab each cross an edge of the rectangle.
    load("xab ab\nab ab\n ab\n  ab");
    // The corners are set with the cursor, so they are visual columns, not bytes. The last move
    // puts the cursor back on the first corner, where a search from the cursor has to begin.
    CommandList l;
    l.setBlockMode(EK_BLOCK_COLUMNS).goToPosition(2, 1).mark(kBlockStart, 1).goToPosition(4, 4).mark(kBlockEnd, 1)
        .goToPosition(2, 1).end();
    ASSERT_EQ(run(l, v), 0);
    Found f = find(EK_FIND_FORWARD | EK_FIND_MATCH_CASE | kFromCursor, "ab");
    EXPECT_EQ(f.result, 0);
    std::vector<Pos> starts;
    // The limit of 10 ends the loop if a find fails to advance, so the comparison fails and the
    // test does not hang.
    while (f.found == 1 && starts.size() < 10) {
        starts.push_back(matchStart());
        f = next();
    }
    EXPECT_EQ(starts, (std::vector<Pos>{at(2, 1), at(2, 3), at(3, 4)}));
    endFind();
    f = find(EK_FIND_MATCH_CASE, "ab");  // backward from the block's end corner
    EXPECT_EQ(matchStart(), at(3, 4));
    EXPECT_EQ(next().found, 1);
    EXPECT_EQ(matchStart(), at(3, 4)) << "without EK_FIND_FROM_CURSOR each find starts at the range's end";
}

TEST_F(Search, PatternErrorsKeepTheHandleAndOverlongTextKeepsNothing) {
    load("abc");
    struct Case {
        int16_t options;
        std::string search;
        uint8_t result;
        bool handleKept;
    };
    // Escaping doubles each stop: 511 stops and an a make 1022 + 1 = 1023 bytes, which still fit,
    // while 512 stops make 1024, one too many. An error in the pattern itself leaves a handle that
    // must be ended; text that does not fit leaves none.
    const Case cases[] = {
        {kForwardText | EK_FIND_PATTERN, "{a", EK_ERR_BRACE_MISMATCH, true},
        {kForwardText | EK_FIND_PATTERN, "a**", EK_ERR_NESTED_REPEAT, true},
        {kForwardText, "", EK_ERR_NO_PATTERN, true},
        {kForwardText, std::string(511, '.') + "a", 0, true},  // 1023 bytes once escaped
        {kForwardText, std::string(512, '.'), 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.search.size() << " bytes, options " << c.options);
        Found f = find(c.options, c.search.c_str());
        EXPECT_EQ(f.status & 0xff, 0);
        EXPECT_EQ(f.result, c.result);
        EXPECT_EQ(cell != nullptr, c.handleKept);
        endFind();
    }
    // The handle's memory goes with the end of the search.
    const MemoryStats before = memoryStats(v);
    find(kForwardText, "b");
    EXPECT_GT(+memoryStats(v).bytes, +before.bytes);
    endFind();
    EXPECT_EQ(+memoryStats(v).bytes, +before.bytes);
    EXPECT_EQ(+memoryStats(v).blocks, +before.blocks);
}

TEST_F(Search, NullHandlesAreHarmlessAndEndingResetsTheNotifyMask) {
    load("abc");
    // Set by hand to a value that ending a search never leaves, so the reset to kAll can be seen.
    h->notifyMask = 3;
    uint8_t found = 0xee;
    CommandList l;
    l.findNext(&cell, &found).replace(&cell, "x").endFind(&cell).end();
    EXPECT_EQ(run(l, v), 0);
    // The null handle is answered with a written 0, not with an untouched 0xee.
    EXPECT_EQ(found, 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(+h->notifyMask, kAll);
    find(kForwardText, "b");
    endFind();
    h->notifyMask = 3;
    endFind();  // the second end finds a null handle
    EXPECT_EQ(+h->notifyMask, kAll);
}

TEST_F(Search, FindsInHostStrings) {
    load("untouched");
    goTo(3, 1);
    struct Case {
        int16_t options;
        const char *subject;
        const char *search;
        uint8_t result;
        // Offsets in a host string are bytes from 0, so a match at the very start and no match
        // both give offset 0; only the length tells them apart.
        int32_t offset, length;
    };
    const Case cases[] = {
        {EK_FIND_FORWARD | EK_FIND_MATCH_CASE, "xxabcxx", "abc", 0, 2, 3},
        {EK_FIND_FORWARD | EK_FIND_MATCH_CASE, "xxabcxx", "abd", 0, 0, 0},
        {EK_FIND_MATCH_CASE, "ab ab", "ab", 0, 3, 2},                          // backward: the last one
        {EK_FIND_FORWARD | EK_FIND_FROM_CURSOR, "xABx", "ab", 0, 1, 2},        // the cursor plays no part
        {EK_FIND_FORWARD | EK_FIND_PATTERN, "aaa-b", "{a+}-", 0, 0, 4},
        {EK_FIND_FORWARD, "", "a", 0, 0, 0},
        {EK_FIND_FORWARD | EK_FIND_PATTERN, "abc", "(a", EK_ERR_PAREN_MISMATCH, -7, -7},
    };
    const MemoryStats before = memoryStats(v);
    const uint8_t couldUndo = h->canUndo;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.subject << " / " << c.search);
        // -7 is no possible answer: a search without a match writes 0 and 0, while a faulty
        // pattern leaves both values as they were.
        int32_t offset = -7, length = -7;
        CommandList l;
        l.findInString(c.options, c.subject, c.search, &offset, &length).end();
        EXPECT_EQ(run(l, v) & 0xff, 0);
        EXPECT_EQ(l.result(0), c.result);
        EXPECT_EQ(offset, +c.offset);
        EXPECT_EQ(length, +c.length);
    }
    EXPECT_EQ(+memoryStats(v).blocks, +before.blocks) << "each search is released";
    EXPECT_EQ(cursor(), at(3, 1));
    EXPECT_EQ(+h->matchValid, 0);
    EXPECT_EQ(+h->canUndo, couldUndo);
    // The one step to take back is the goTo above. Had a string search recorded anything, this
    // undo would have removed that and left the cursor at column 3.
    undo();
    EXPECT_EQ(cursor(), at(1, 1)) << "only the cursor move was logged";
}

TEST_F(Search, FindsRecordTheHighlightUnlessBatching) {
    load("one two\nthree two");
    uint8_t found = 0;
    CommandList l;
    l.findFirst(kForwardText | kFromCursor, "two", &cell, &found).end();
    // Each find gets its own undo step, so the single undo below reaches the second find only.
    ASSERT_EQ(step(l), 0);
    EXPECT_EQ(+h->canUndo, 1);
    CommandList n;
    n.findNext(&cell, &found).end();
    ASSERT_EQ(step(n), 0);
    EXPECT_EQ(matchStart(), at(7, 2));
    undo();
    EXPECT_EQ(+h->matchValid, 0) << "undoing a find takes its highlight away";
    redo();
    EXPECT_EQ(+h->matchValid, 1);
    EXPECT_EQ(matchStart(), at(7, 2));
    endFind();

    load("one two\nthree two");
    // Rows are cleared after loading, so a mark seen below can only come from the find.
    clearRows();
    find(kForwardText | EK_FIND_BATCH, "two");
    EXPECT_EQ(+h->matchValid, 1);
    EXPECT_EQ(+row(0).dirtyColumn, 0) << "a batch find repaints nothing";
    undo();  // only the block state was recorded
    EXPECT_EQ(+h->matchValid, 1) << "nor logs a highlight";
}

// ---- replacing ----------------------------------------------------------------------------------

TEST_F(Search, ReplacementsExpandTemplatesOnlyForPatternSearches) {
    constexpr int16_t kPattern = kForwardText | EK_FIND_PATTERN;
    struct Case {
        const char *text;
        int16_t options;
        const char *search;
        const char *replacement;
        // The lines of the whole text after the replacement, not just the changed one.
        std::vector<std::string> after;
        Pos cursor;
    };
    // Groups count from 0: for "aa-bbb" \0 is aa and \1 is bbb, so "\1-\0" gives "bbb-aa". An
    // escaped letter without a meaning of its own stands for itself, and a lone backslash at the
    // end is dropped. In "<ba\t\q>" the tab runs from column 4 to 8, then the backslash, q and >
    // fill 9 to 11, so the cursor ends in 12.
    const Case cases[] = {
        {"x abc y", kForwardText, "abc", "", {"x  y"}, at(3, 1)},
        {"aa-bbb", kPattern, "{a+}-{b+}", "\\1-\\0", {"bbb-aa"}, at(7, 1)},
        {"abc", kPattern, "b", "x\\ny", {"ax", "yc"}, at(2, 2)},
        {"ab", kPattern, "{a}{b}", "<\\1\\0\\t\\\\\\q>\\", {"<ba\t\\q>"}, at(12, 1)},
        {"ab", kPattern, "a{x}?b", "[\\0]", {"[]"}, at(3, 1)},      // a group that took no part
        {"ab\ncd", kPattern, "{b\\nc}", "<\\0>", {"a<b", "c>d"}, at(3, 2)},
        {"abc", kForwardText, "b", "\\n", {"a\\nc"}, at(4, 1)},      // literal search: byte for byte
        {"abbc", kPattern, "b+", "XY", {"aXYc"}, at(4, 1)},
        {"abc", kForwardText, "b", "\t", {"a\tc"}, at(9, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.search << " -> " << c.replacement);
        load(c.text);
        ASSERT_EQ(+find(c.options, c.search).found, 1);
        EXPECT_EQ(replace(c.replacement), 0);
        EXPECT_EQ(lines(), c.after);
        EXPECT_EQ(cursor(), c.cursor);
        endFind();
    }
}

TEST_F(Search, AReplacementIsUndoneAndRedoneAsOneStep) {
    // The casts are needed because | yields int, and a braced list in a for loop must have a
    // single type.
    for (int16_t options : {int16_t(kForwardText | EK_FIND_PATTERN), int16_t(kForwardText)}) {
        SCOPED_TRACE(options);
        load("one aa-bbb two");
        const bool pattern = (options & EK_FIND_PATTERN) != 0;
        ASSERT_EQ(find(options, pattern ? "{a+}-{b+}" : "aa-bbb").found, 1);
        CommandList l;
        l.replace(&cell, pattern ? "\\1-\\0" : "bbb-aa").end();
        // The find ran outside this step, so one undo restores the text and leaves the search's
        // own record alone.
        ASSERT_EQ(step(l), 0);
        EXPECT_EQ(lines(), (std::vector<std::string>{"one bbb-aa two"}));
        undo();
        EXPECT_EQ(lines(), (std::vector<std::string>{"one aa-bbb two"}));
        EXPECT_EQ(cursor(), at(11, 1)) << "back where the find left it";
        redo();
        EXPECT_EQ(lines(), (std::vector<std::string>{"one bbb-aa two"}));
        endFind();
    }
}

// Eleven pieces of 99 letters, each with a line break, expand to 1100 bytes. Each piece has its
// own letter, so a lost, doubled or misplaced part shows in the comparison.
TEST_F(Search, AnElevenHundredByteExpansionIsTypedWhole) {
    load("<X>");
    std::string replacement;
    std::vector<std::string> expected;
    for (int i = 0; i < 11; ++i) {
        const std::string piece(99, static_cast<char>('a' + i));
        replacement += piece + "\\n";
        expected.push_back(piece);
    }
    expected.front() = "<" + expected.front();
    expected.push_back(">");
    ASSERT_EQ(find(kForwardText | EK_FIND_PATTERN, "X").found, 1);
    EXPECT_EQ(replace(replacement.c_str()), 0);
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(cursor(), at(1, 12));
    endFind();
}

TEST_F(Search, ProtectedLinesAndOverlongLinesRefuseTheInsertion) {
    load("keep me\nfoo");
    CommandList p;
    p.setLineAttribute(1, 0x400).end();
    ASSERT_EQ(run(p, v), 0);
    ASSERT_EQ(find(kForwardText, "me").found, 1);
    // 255 is the command's refusal; the list itself still succeeds, and not even the matched text
    // is deleted.
    EXPECT_EQ(replace("you"), 255);
    EXPECT_EQ(lines(), (std::vector<std::string>{"keep me", "foo"}));
    endFind();

    load(std::string(1020, 'x') + "ab");
    setObserver(h, 0, kAll, 1);
    // Notices from loading are dropped so that the count below covers only the find and the
    // replacement.
    notifications().clear();
    ASSERT_EQ(find(kForwardText, "a").found, 1);
    // Deleting the a leaves 1021 bytes, and four more would make 1025, too long for a line. The
    // result is still 0: the refusal shows only in the notification, and the match is gone.
    EXPECT_EQ(replace("1234"), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{std::string(1020, 'x') + "b"})) << "the match stays deleted";
    int tooLong = 0;
    for (const Notification &n : notifications()) tooLong += (n.mask & EK_NOTIFY_LINE_TOO_LONG) != 0;
    EXPECT_EQ(tooLong, 1);
}

TEST_F(Search, TheSearchRangeFollowsTheReplacements) {
    // The block ends after the second foo; growing replacements must not carry it onto the third.
    load("foo foo foo");
    selectBytes(at(0, 1), at(7, 1));
    goTo(1, 1);
    ASSERT_EQ(find(EK_FIND_FORWARD | EK_FIND_MATCH_CASE | kFromCursor, "foo").found, 1);
    int replaced = 0;
    // f starts as a success because the first find has already run. The block's end has to move
    // from byte 7 to 10 and then 13 as each foo grows by three; left at 7 it would cut off the
    // second foo.
    for (Found f{0, 0, 1}; f.found == 1 && replaced < 5; f = next()) {
        EXPECT_EQ(replace("foobar"), 0);
        ++replaced;
    }
    EXPECT_EQ(replaced, 2);
    EXPECT_EQ(lines(), (std::vector<std::string>{"foobar foobar foo"}));
    endFind();
    // Multi-line matches shrink the text; the whole-text range still ends at its last line.
    load("a\nb\na\nb\na\nb");
    ASSERT_EQ(find(kForwardText | EK_FIND_PATTERN | kFromCursor, "a\\nb").found, 1);
    replaced = 0;
    // Each replacement joins two lines, so the text shrinks from 6 lines to 3 while the range's
    // last line has to follow.
    for (Found f{0, 0, 1}; f.found == 1 && replaced < 5; f = next()) {
        EXPECT_EQ(replace("x"), 0);
        ++replaced;
    }
    EXPECT_EQ(replaced, 3);
    EXPECT_EQ(lines(), (std::vector<std::string>{"x", "x", "x"}));
}

// A replace-all as a host makes it: find and replace until nothing is found, each replacement its
// own undo step.
class ReplaceAll : public Search {
protected:
    // Returns the number of replacements and leaves the search open, so a test can look at what a
    // batch has put off; the caller ends it.
    int replaceAll(int16_t options, const char *search, const char *replacement) {
        goTo(1, 1);
        int replaced = 0;
        CommandList first;
        uint8_t found = 0;
        first.findFirst(options, search, &cell, &found).end();
        run(first, v);
        while (found == 1 && replaced < 1000) {
            CommandList l;
            // Replacement and next find share one undo step, so one undo takes back exactly one
            // replacement along with the find that followed it.
            l.replace(&cell, replacement).findNext(&cell, &found).end();
            EXPECT_EQ(step(l), 0);
            // With the limit of 1000 a search that keeps finding its own replacements ends in a
            // wrong count, not in an endless loop.
            ++replaced;
        }
        return replaced;
    }
    static std::string manyLines(int n, const std::string &line) {
        std::string text;
        // Each line ends in a break, the last too, and that adds no empty line: n copies load as n
        // lines.
        for (int i = 0; i < n; ++i) text += line + "\n";
        return text;
    }
    // Moves on by one byte after a hit, so overlapping matches and matches inside longer words
    // count too.
    int count(const std::string &what) {
        int n = 0;
        for (const std::string &l : lines())
            for (size_t p = l.find(what); p != std::string::npos; p = l.find(what, p + 1)) ++n;
        return n;
    }
};

TEST_F(ReplaceAll, BatchDefersRowsAndTheTextNoticeToTheEnd) {
    load(manyLines(30, "foo foo"));
    setObserver(h, 0, kAll, 1);
    clearRows();
    notifications().clear();
    const int16_t batch = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD | EK_FIND_MATCH_CASE | kFromCursor | EK_FIND_BATCH;
    // Two matches on each of 30 lines.
    EXPECT_EQ(replaceAll(batch, "foo", "bar"), 60);
    EXPECT_EQ(count("bar"), 60);
    // While the batch is open only these two kinds of notice pass; the full mask comes back with
    // endFind.
    EXPECT_EQ(+h->notifyMask, EK_NOTIFY_UNDO_STATE | EK_NOTIFY_LINE_TOO_LONG);
    for (const Notification &n : notifications()) EXPECT_EQ(n.mask & EK_NOTIFY_TEXT_CHANGED, 0);
    for (int r = 0; r < v->height; ++r) EXPECT_EQ(+row(r).dirtyColumn, 0) << "row " << r;
    endFind();
    EXPECT_EQ(+h->notifyMask, kAll);
    ASSERT_FALSE(notifications().empty());
    // The text notice held back during the batch arrives once, with the list that ends the search,
    // and the rows are marked from column 1 at the same time.
    EXPECT_NE(notifications().back().mask & EK_NOTIFY_TEXT_CHANGED, 0) << "the list that ended the search";
    EXPECT_EQ(+row(0).dirtyColumn, 1);
    EXPECT_EQ(row(v->height - 2).dirtyColumn, 1);
}

TEST_F(ReplaceAll, LiteralReplacementsUndoAndRedoOneByOne) {
    load(manyLines(40, "foo"));
    const int16_t literal = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD | EK_FIND_MATCH_CASE | kFromCursor | EK_FIND_BATCH;
    EXPECT_EQ(replaceAll(literal, "foo", "bar"), 40);
    endFind();
    for (int restored = 1; restored <= 40; ++restored) {
        undo();
        // The steps are taken back newest first, so each undo adds exactly one foo.
        ASSERT_EQ(count("foo"), restored);
    }
    EXPECT_EQ(lines().front(), "foo");
    for (int i = 0; i < 40; ++i) redo();
    EXPECT_EQ(count("bar"), 40);
}

TEST_F(ReplaceAll, ASmallUndoLimitNeverLeavesARecordWithoutItsText) {
    // The first replacement's records are dropped early; later ones must still undo exactly.
    load(manyLines(8, "foo"));
    CommandList limit;
    limit.setUndoLimit(3).end();
    run(limit, v);
    EXPECT_EQ(replaceAll(kForwardText | kFromCursor, "foo", "bar"), 8);
    endFind();
    // The limit of 3 keeps only the last three steps, so 3 of the 8 lines become foo again and 5
    // stay bar.
    undo(3);
    EXPECT_EQ(count("foo"), 3);
    EXPECT_EQ(count("bar"), 5);
    undo();
    EXPECT_EQ(count("foo"), 3) << "nothing older is left to undo";
}

// ---- out of memory ----------------------------------------------------------------------------

TEST_F(Search, OutOfMemoryFailsTheCommandAndLeavesNothingBehind) {
    // Fails the first allocation of the find, then the second, and so on, reloading the text each
    // round. When n passes the last allocation nothing fails, the find succeeds and the loop ends,
    // so every allocation is covered without knowing how many there are.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        load("one two\nthree two");
        // Armed only after loading, so the count starts with the allocations of the find.
        ekhost::failAllocation(n);
        Found f = find(kForwardText | EK_FIND_PATTERN | kFromCursor, "t{w}o");
        ekhost::stopFailing();
        if (f.status == 0) {
            EXPECT_EQ(f.found, 1);
            endFind();
            break;
        }
        EXPECT_EQ(f.status & 0xff, EK_STATUS_NO_MEMORY);
        EXPECT_EQ(cell, nullptr);
    }
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        load("one two\nthree two");
        // The search is opened before failures are armed, so here only the undo step and the
        // replacement can run out of memory.
        ASSERT_EQ(find(kForwardText | EK_FIND_PATTERN | kFromCursor, "t{w}o").found, 1);
        ekhost::failAllocation(n);
        CommandList l;
        l.replace(&cell, "<\\0>").end();
        const int16_t status = step(l);
        ekhost::stopFailing();
        // Runs after failed rounds as well: the handle outlives a failed replacement and must
        // still end cleanly, which endFind checks.
        endFind();
        if (status == 0) {
            EXPECT_EQ(lines(), (std::vector<std::string>{"one <w>", "three two"}));
            break;
        }
        EXPECT_EQ(status & 0xff, EK_STATUS_NO_MEMORY);
    }
}

// ---- bracket matching -------------------------------------------------------------------------

TEST_F(Search, BracketPairsOfBothLengthsAndTheThreeNestingModes) {
    struct Case {
        BracketPair pair;
        const char *text;
        Pos from;
        uint8_t forward, nesting;  // the command's bytes
        Pos to;
    };
    // The first number selects the nesting. On "(a(b)c)" from column 1, 1 counts inner pairs and
    // reaches column 7, 0 stops at the first closer in column 5, and 2 leaves the choice to the
    // command's second byte.
    const BracketPair counted{1, 1, 0, '(', 0, 0, ')'};
    const BracketPair first{0, 1, 0, '(', 0, 0, ')'};
    const BracketPair byCommand{2, 1, 0, '(', 0, 0, ')'};
    // Two-character delimiters: a jump to the closer lands on its first character, column 16 here,
    // while a jump back may start from its second, column 17.
    const BracketPair comment{1, 1, 1, '/', '*', '*', '/'};
    // Opener and closer are the same character, so the side cannot decide the direction; here the
    // command's first byte does.
    const BracketPair quotes{0, 0, 0, '"', 0, 0, '"'};
    const Case cases[] = {
        {counted, "(a(b)c)", at(1, 1), 1, 0, at(7, 1)},
        {counted, "(a(b)c)", at(7, 1), 1, 0, at(1, 1)},       // the side decides, not the command
        {first, "(a(b)c)", at(1, 1), 0, 0, at(5, 1)},
        {byCommand, "(a(b)c)", at(1, 1), 1, 1, at(7, 1)},
        {byCommand, "(a)b)", at(1, 1), 1, 2, at(5, 1)},       // starts as if nested once already
        {byCommand, "(a(b)c)", at(1, 1), 1, 0, at(5, 1)},     // a count of 0 does not count
        {comment, "/* a /* b */ c */", at(1, 1), 1, 0, at(16, 1)},
        {comment, "/* a /* b */ c */", at(17, 1), 1, 0, at(1, 1)},
        {comment, "/* x\ny\n/\nz */", at(1, 1), 1, 0, at(3, 4)},  // across lines, a short line skipped
        {counted, "(\n\n)", at(1, 1), 1, 0, at(1, 3)},
        {counted, "(a(b)", at(1, 1), 1, 0, at(1, 1)},          // no counterpart: the cursor stays
        {counted, "x(a)", at(1, 1), 1, 0, at(1, 1)},           // not on a delimiter
        {counted, "(a)", at(4, 1), 1, 0, at(4, 1)},            // at the end of the line
        {quotes, "say \"hi\" \"yo\"", at(5, 1), 1, 0, at(8, 1)},
        {quotes, "say \"hi\" \"yo\"", at(8, 1), 0, 0, at(5, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " from column " << c.from.column);
        load(c.text);
        // The handle is given a pointer to the pair, not a copy, so the array must outlive the
        // command that reads it.
        h->bracketPairs = &c.pair;
        h->bracketPairCount = 1;
        goTo(static_cast<int16_t>(c.from.column), c.from.line);
        CommandList l;
        l.matchBracket(c.forward, c.nesting).end();
        EXPECT_EQ(run(l, v), 0);
        EXPECT_EQ(cursor(), c.to);
    }
    // The table is scanned in order and the opening test of a pair comes first.
    const BracketPair table[] = {quotes, comment, counted};
    h->bracketPairs = table;
    h->bracketPairCount = 3;
    load("(/* ( */)");
    goTo(2, 1);
    CommandList l;
    l.matchBracket(1, 0).end();
    step(l);
    // The comment pair matches at column 2 and leads to the * in column 7; the bracket inside the
    // comment plays no part.
    EXPECT_EQ(cursor(), at(7, 1));
    undo();
    EXPECT_EQ(cursor(), at(2, 1)) << "the move is recorded for undo";
    // table is a local array, so the handle must let go of it before the test returns and the
    // fixture uses the handle again.
    h->bracketPairs = nullptr;
    h->bracketPairCount = 0;
}

}  // namespace

// One undo of a grouped replace-all puts every match back in a single walk; each piece comes back
// in a chunk of its own until the stores are tidied, which must happen before the table is full.
TEST_F(ReplaceAll, OneUndoOfAGroupOfManyReplacementsRestoresTheText) {
    const std::string original = manyLines(1500, "node_count x");
    load(original);
    const int16_t batch = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD | EK_FIND_MATCH_CASE | kFromCursor | EK_FIND_BATCH;
    CommandList limit;
    // The limit is far above the 1500 replacements, so no record is dropped, and the group opened
    // here makes all of them one undo.
    limit.setUndoLimit(100000).undoGroupBegin().end();
    run(limit, v);
    goTo(1, 1);
    uint8_t found = 0;
    CommandList first;
    first.findFirst(batch, "node_count", &cell, &found).end();
    run(first, v);
    int replaced = 0;
    while (found == 1) {
        CommandList l;
        // The replacement contains the search text, so kFromCursor is essential: the find goes on
        // behind the inserted text and does not meet it again. The loop has no limit of its own.
        l.replace(&cell, "node_count_total").findNext(&cell, &found).end();
        ASSERT_EQ(run(l, v), 0);
        ++replaced;
    }
    endFind();
    CommandList close;
    // The group has to be closed before the undo below, which is to take it back as a whole.
    close.undoGroupEnd().end();
    run(close, v);
    ASSERT_EQ(replaced, 1500);
    CommandList u;
    u.undo().end();
    EXPECT_EQ(run(u, v), 0);
    // Both counts are needed: node_count is also part of node_count_total, so 1500 hits alone
    // would be reached even if nothing had been undone.
    EXPECT_EQ(count("node_count_total"), 0);
    EXPECT_EQ(count("node_count"), 1500);
    EXPECT_EQ(lines().size(), 1500u);
}
