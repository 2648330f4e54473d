// Block indentation, case conversion and character reading through the binary interface: line
// blocks reindented (with tabs where the options ask), column blocks shifted at their left edge,
// the three conversions with their undo, and the text read byte by byte from mark 4.
#include <cctype>
#include <string>
#include <vector>

#include "block_fixture.h"

namespace {

using ekhost::CommandList;

using BlockIndent = BlockTest;

// Checks block commands by loading known lines, choosing options, mode and marks, running a
// command list and comparing the resulting text with a literal. Where a command edits, the tests
// go on to undo it and expect the original back, so wrong undo data fails as surely as a wrong
// edit. Stream marks count bytes from 0, while the cursor and column blocks count screen columns
// from 1. The last two tests build command lists by hand: one for a kernel bound with its own case
// callbacks, one for reads that advance mark 4.
TEST_F(BlockIndent, ALineBlockIsReindentedLineByLine) {
    struct Case {
        const char *name;
        uint8_t mode;
        Pos end;
        int16_t n;
        int32_t set, clear;
        Lines after;
    };
    // Both blocks' extents end at column 0 of line 5, which is not indented.
    const Lines original{"  a", "", "      b", "    ", "end"};
    const Case cases[] = {
        {"spaces", EK_BLOCK_LINES, {0, 4}, 4, 0, EK_OPT_TAB_INDENT, {"      a", "", "          b", "    ", "end"}},
        {"tabs where tabFill says", EK_BLOCK_LINES, {0, 4}, 4, EK_OPT_TAB_INDENT | EK_OPT_REAL_TABS, 0, {"      a", "", "\t  b", "    ", "end"}},
        {"left", EK_BLOCK_SELECTION, {0, 5}, -2, 0, 0, {"a", "", "    b", "    ", "end"}},
        {"below column 2 the indentation goes", EK_BLOCK_LINES, {0, 4}, -8, 0, 0, {"a", "", "b", "    ", "end"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(original);
        // With a persistent block the cursor need not stand on one of the block's ends for the
        // command to act.
        setOptions(EK_OPT_PERSISTENT_BLOCK | c.set, c.clear);
        setMode(c.mode);
        setStreamBlock(1, 1, static_cast<int16_t>(c.end.first), c.end.second);
        EXPECT_EQ(step([&](CommandList &l) { l.indentBlock(c.n); }), 0);
        EXPECT_EQ(text(), c.after);
        undo();
        EXPECT_EQ(text(), original);
        setMode(EK_BLOCK_SELECTION);
    }
}

TEST_F(BlockIndent, ALineBlockEndingOnItsLastLineIndentsThatLineAndTheCursorFollows) {
    load({"one", "  two", "three"});
    setOptions(0, EK_OPT_TAB_INDENT);
    setMode(EK_BLOCK_LINES);
    setStreamBlock(2, 1, 2, 2);
    // Column 3 is byte 2 of the line, equal to the end mark. Without a persistent block this match
    // is what makes the block active.
    v->cursor = TextPos{3, 2};  // on the t, the block's end: active
    EXPECT_EQ(step([](CommandList &l) { l.indentBlock(3); }), 0);
    EXPECT_EQ(text(), Lines({"   one", "     two", "three"}));
    EXPECT_EQ(cursor(), std::make_pair(6, 2)) << "still on the t";
    // Three blanks inserted before both marks move each from byte 2 to byte 5, just as the cursor
    // goes from column 3 to 6.
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{5, 1}, Pos{5, 2})) << "the marks moved with the text";
    undo();
    EXPECT_EQ(text(), Lines({"one", "  two", "three"}));
    EXPECT_EQ(cursor(), std::make_pair(3, 2));
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{2, 1}, Pos{2, 2}));
}

TEST_F(BlockIndent, IndentationRefusesProtectedLinesAndIgnoresAnInactiveBlockOrZero) {
    const Lines original{"  a", "  b", "  c"};
    load(original);
    setMode(EK_BLOCK_LINES);
    setStreamBlock(0, 1, 0, 2);
    v->cursor = TextPos{1, 3};  // on neither end
    EXPECT_EQ(step([](CommandList &l) { l.indentBlock(2); }), 0);
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    EXPECT_EQ(step([](CommandList &l) { l.indentBlock(0); }), 0);
    EXPECT_EQ(text(), original);
    // Neither the inactive block nor the zero shift may leave an undo step behind.
    EXPECT_EQ(+h->canUndo, 0);
    protectLine(2);
    EXPECT_EQ(step([](CommandList &l) { l.indentBlock(2); }), 255);
    EXPECT_EQ(text(), original);
}

// The text from the left edge moves right; a tab the edge falls in is padded before it.
TEST_F(BlockIndent, AColumnBlockShiftsRightFromItsLeftEdge) {
    const Lines original{"abcdefgh", "ab", "abcd", "a\tb", "abc"};
    load(original);
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setMode(EK_BLOCK_COLUMNS);
    setColumnBlock(4, 1, 6, 4);
    v->cursor = TextPos{2, 5};
    clearRows(v);
    EXPECT_EQ(step([](CommandList &l) { l.indentBlock(3); }), 0);
    EXPECT_EQ(text(), Lines({"abc   defgh", "ab", "abc   d", "a     \tb", "abc"}));
    // Unlike stream marks, the rectangle's corners keep their columns when the text under them
    // moves.
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{4, 1}, Pos{6, 4}));
    EXPECT_EQ(cursor(), std::make_pair(2, 5));
    EXPECT_FALSE(hidden());
    EXPECT_EQ(dirtyOf(v, 1), 4);
    EXPECT_EQ(dirtyOf(v, 2), 0);
    EXPECT_EQ(dirtyOf(v, 4), 2) << "from the padded tab's byte";
    EXPECT_EQ(dirtyOf(v, 5), 0);
    undo();
    EXPECT_EQ(text(), original);
}

// Leftward, only the blank columns from the left edge go, at most -n of them.
TEST_F(BlockIndent, AColumnBlockShiftsLeftOverBlanksOnly) {
    const Lines original{"ab  cd", "ab cd", "abxcd", "ab", "ab    x"};
    load(original);
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setMode(EK_BLOCK_COLUMNS);
    setColumnBlock(3, 1, 4, 5);
    v->cursor = TextPos{1, 1};
    EXPECT_EQ(step([](CommandList &l) { l.indentBlock(-2); }), 0);
    EXPECT_EQ(text(), Lines({"abcd", "abcd", "abxcd", "ab", "ab  x"}));
    EXPECT_EQ(cursor(), std::make_pair(1, 1)) << "restored";
    EXPECT_FALSE(hidden()) << "restored";
    undo();
    EXPECT_EQ(text(), original);
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    redo();
    EXPECT_EQ(text(), Lines({"abcd", "abcd", "abxcd", "ab", "ab  x"}));
}

// The conversions with the test host's case (fold case upper): 0 folds, 1 takes the other case,
// 2 toggles. Stream blocks convert their extent, column blocks the bytes under their columns.
TEST_F(BlockIndent, CaseConversionOfStreamAndColumnBlocks) {
    struct Case {
        const char *name;
        uint8_t mode;
        Pos start, end;
        uint8_t conversion;
        Lines after;
        int dirty[3];  // the rows' dirty columns
    };
    const Lines original{"aB1cD", "eF\tgH", "iJ"};
    const Case cases[] = {
        {"fold", EK_BLOCK_SELECTION, {1, 1}, {3, 2}, EK_CASE_FOLD, {"aB1CD", "EF\tgH", "iJ"}, {2, 1, 0}},
        {"other", EK_BLOCK_SELECTION, {1, 1}, {3, 2}, EK_CASE_OTHER, {"ab1cd", "ef\tgH", "iJ"}, {2, 1, 0}},
        {"toggle", EK_BLOCK_SELECTION, {0, 1}, {2, 3}, EK_CASE_TOGGLE, {"Ab1Cd", "Ef\tGh", "Ij"}, {1, 1, 1}},
        {"chars include the end", EK_BLOCK_CHARS, {3, 1}, {0, 2}, EK_CASE_TOGGLE, {"aB1Cd", "EF\tgH", "iJ"}, {4, 1, 0}},
        {"lines", EK_BLOCK_LINES, {1, 2}, {4, 2}, EK_CASE_OTHER, {"aB1cD", "ef\tgh", "iJ"}, {0, 1, 0}},
        // Columns 2 to 9: on line 2 the tab and the g.
        {"columns", EK_BLOCK_COLUMNS, {2, 1}, {9, 3}, EK_CASE_TOGGLE, {"ab1Cd", "ef\tGH", "ij"}, {2, 2, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(original);
        setOptions(EK_OPT_PERSISTENT_BLOCK);
        setMode(c.mode);
        if (c.mode == EK_BLOCK_COLUMNS) {
            setColumnBlock(static_cast<int16_t>(c.start.first), c.start.second, static_cast<int16_t>(c.end.first),
                           c.end.second);
        } else {
            setStreamBlock(static_cast<int16_t>(c.start.first), c.start.second, static_cast<int16_t>(c.end.first),
                           c.end.second);
        }
        v->cursor = TextPos{2, 3};
        // Cleared after the setup, so that the dirty columns checked below come from the
        // conversion alone.
        clearRows(v);
        const uint8_t result = step([&](CommandList &l) {
            if (c.conversion == EK_CASE_FOLD) l.foldCaseBlock();
            if (c.conversion == EK_CASE_OTHER) l.otherCaseBlock();
            if (c.conversion == EK_CASE_TOGGLE) l.toggleCaseBlock();
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(text(), c.after);
        for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(dirtyOf(v, n), c.dirty[n - 1]) << "line " << n;
        EXPECT_EQ(cursor(), std::make_pair(2, 3));
        EXPECT_FALSE(hidden());
        EXPECT_NE(h->modifiedFlags & 1, 0);
        undo();
        EXPECT_EQ(text(), original);
        redo();
        EXPECT_EQ(text(), c.after);
        setMode(EK_BLOCK_SELECTION);
    }
}

// A protected line blocks the conversion of the whole block, as it does for indentation, but here
// the result is 0 instead of 255, so a caller can't tell the refusal from success.
TEST_F(BlockIndent, CaseConversionLeavesProtectedAndInactiveBlocksAlone) {
    const Lines original{"abc", "def"};
    load(original);
    setStreamBlock(0, 1, 2, 2);
    v->cursor = TextPos{2, 1};  // on neither end
    EXPECT_EQ(step([](CommandList &l) { l.foldCaseBlock(); }), 0);
    EXPECT_EQ(text(), original);
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    protectLine(2);
    EXPECT_EQ(step([](CommandList &l) { l.foldCaseBlock(); }), 0) << "the result byte stays 0";
    EXPECT_EQ(text(), original);
}

uint8_t EK_CALL lowerOf(uint8_t c) { return static_cast<uint8_t>(std::tolower(c)); }
uint8_t EK_CALL upperOf(uint8_t c) { return static_cast<uint8_t>(std::toupper(c)); }
// islower may return any nonzero value, so it is reduced to 1 or 0.
uint8_t EK_CALL isLower(uint8_t c) { return std::islower(c) ? 1 : 0; }

// A host whose fold case is lower case.
TEST_F(BlockIndent, ToggleCaseWithAFoldCaseOfLowerCase) {
    // The three replacements have to agree: foldCase produces what isFoldCase accepts, and
    // otherCase produces the opposite.
    ekhost::HostCallbacks callbacks = ekhost::defaultCallbacks();
    callbacks.foldCase = lowerOf;
    callbacks.otherCase = upperOf;
    callbacks.isFoldCase = isLower;
    KernelInterface *lower = ekhost::bindKernel(kernelInit(), callbacks);
    ASSERT_NE(lower, nullptr);
    ekhost::ViewBuffer view;
    ASSERT_EQ(lower->createInstance(0, view, lower), 1);
    InstanceHandle s = view->handle;
    std::string bytes = "aB1";
    ekhost::MemoryReader source(bytes);
    TextReader reader;
    uint8_t out[8] = {};
    int16_t count = 0;
    CommandList l;
    // Marks 2 and 3 are the block's start and end, here bytes 0 to 3, which takes in the whole
    // line.
    l.loadText(ekhost::MemoryReader::callback, source.userData())
        .setMark(2, TextPos{0, 1})
        .setMark(3, TextPos{3, 1})
        .end();
    EXPECT_EQ(l.run(lower, view), 0);
    // Makes the block shown and independent of the cursor; otherwise the toggle could find it
    // inactive and do nothing.
    s->options = (s->options | EK_OPT_PERSISTENT_BLOCK) & ~EK_OPT_BLOCK_HIDDEN;
    CommandList toggle;
    toggle.beginUndoStep().toggleCaseBlock().end();
    EXPECT_EQ(toggle.run(lower, view), 0);
    CommandList read;
    read.beginRead(&reader).readText(&reader, out, 3, &count).endRead().end();
    EXPECT_EQ(read.run(lower, view), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), "Ab1");
    CommandList back;
    // The commands run in list order, so the read sees the text after the undo and overwrites the
    // earlier bytes in out.
    back.undo().beginRead(&reader).readText(&reader, out, 3, &count).endRead().end();
    EXPECT_EQ(back.run(lower, view), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), "aB1");
    // The instance goes before the kernel that created it.
    EXPECT_EQ(lower->releaseInstance(s), 1);
    ekhost::releaseKernel(lower);
}

TEST_F(BlockIndent, ReadingFromMark4DeliversTheTextWithCrLfLineEnds) {
    load({"ab", "c"});
    // The filler 0xee shows that reads past the end really store a 0 and don't just leave the byte
    // alone.
    std::vector<uint8_t> got(10, 0xee);
    CommandList l;
    l.setMark(4, TextPos{0, 1});
    // The list keeps the elements' addresses until it runs, so the vector must not be resized in
    // between.
    for (uint8_t &c : got) l.readChar(&c);
    l.end();
    runOk(l);
    EXPECT_EQ(got, std::vector<uint8_t>({'a', 'b', 13, 10, 'c', 13, 10, 0, 0, 0}));
    EXPECT_EQ(markAt(4), Pos(3, 2)) << "past the delivered LF of the last line";

    // Mark 4 follows edits between reads; an unset mark 4 reads 0.
    setMarkAt(4, 1, 1);
    // The x goes in before the mark and moves it from byte 1 to 2, still on the b; a mark left at
    // 1 would read the a.
    goTo(1, 1);
    step([](CommandList &s) { s.type('x'); });
    uint8_t c = 0xee;
    CommandList one;
    one.readChar(&c).end();
    runOk(one);
    EXPECT_EQ(c, 'b');
    CommandList unset;
    unset.setMark(4, TextPos{0, 0}).readChar(&c).end();
    runOk(unset);
    EXPECT_EQ(c, 0);
}

}  // namespace
