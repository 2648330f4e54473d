// Block indentation in every mode, case conversion with exact undo and redo, their refusals, and
// reading the text byte by byte from mark 4.
#include "edit/block_indent.h"

#include "block_state.h"

namespace blocktest {
namespace {

using BlockIndent = BlockStateTest;
using BlockCase = BlockStateTest;
using ReadChar = BlockTest;

// Each case runs in the same instance, so everything a case depends on (text, mode, both options,
// marks, cursor) is set again at the top of the loop.
TEST_F(BlockIndent, StreamBlocksReindentTheirLines) {
    struct Case {
        const char *what;
        uint8_t mode;
        bool tabIndent;
        bool persistent;
        std::vector<std::string> text;
        BlockRange block;
        // Columns to shift by: positive moves the text right, negative moves it left and stops at
        // no indentation, so 4 blanks with -8 leave 0.
        int16_t n;
        std::vector<std::string> result;
        TextPos resultCursor;
    };
    const Case cases[] = {
        // Indented by 2 and 6, then to columns 7 and 11; the empty line stays empty.
        {"spaces", EK_BLOCK_LINES, false, true, {"  a", "      b", "", "c"}, range(false, at(0, 1), at(0, 3)), 4,
         {"      a", "          b", "", "c"}, at(1, 1)},
        {"tabs where tabFill puts them", EK_BLOCK_LINES, true, true, {"  a", "      b", "", "c"},
         range(false, at(0, 1), at(0, 3)), 4, {"      a", "\t  b", "", "c"}, at(1, 1)},
        {"unindent below column 2 removes it", EK_BLOCK_LINES, false, true, {"    x", "y"},
         range(false, at(0, 1), at(0, 1)), -8, {"x", "y"}, at(1, 1)},
        // The extent ends at column 0 of line 2: line 2 is not part of it.
        {"extent ending at a line start", EK_BLOCK_SELECTION, false, true, {"a", "b"},
         range(false, at(0, 1), at(0, 2)), 2, {"  a", "b"}, at(1, 1)},
        {"blank-only line left alone", EK_BLOCK_CHARS, false, true, {"   ", "b"}, range(false, at(0, 1), at(0, 2)),
         3, {"   ", "   b"}, at(1, 1)},
        // Without a persistent block the cursor stays on its byte, which the new indentation moved.
        {"cursor follows its byte", EK_BLOCK_LINES, false, false, {"  a", "b"}, range(false, at(0, 1), at(0, 1)), 4,
         {"      a", "b"}, at(7, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setText(c.text);
        inst->shared.blockMode = c.mode;
        // Options persist in the instance between cases, so both are written even when false;
        // otherwise a case would inherit the previous one's setting.
        setOption(EK_OPT_TAB_INDENT, c.tabIndent);
        setOption(EK_OPT_PERSISTENT_BLOCK, c.persistent);
        setStreamBlock(c.block.start, c.block.end);
        place(1, 1);
        const BlockState after = runAndRoundTrip([&](CommandList &l) { l.indentBlock(c.n); });
        EXPECT_EQ(after.text, c.result);
        EXPECT_EQ(after.cursor, c.resultCursor);
    }
}

// A column block inserts or removes blanks at its left edge, not at the line start, so text left
// of the edge keeps its place.
TEST_F(BlockIndent, ColumnBlockShiftsFromItsLeftEdge) {
    struct Case {
        const char *what;
        bool cursorInTabs;
        std::vector<std::string> text;
        BlockRange block;
        int16_t n;
        std::vector<std::string> result;
    };
    // For the shift from inside a tab, the block starts at column 4 and the tab covers columns 2
    // to 8. Two spaces fill columns 2 and 3, two more are the shift, and the tab then spans
    // columns 6 to 8, so b stays at column 9. Shifting left removes only the blanks found at the
    // edge: with -3, four spaces lose three, two spaces lose both, and "abc" has none to lose.
    const Case cases[] = {
        // Lines too short to reach column 3 are untouched.
        {"right", true, {"abcdef", "ab", "abcdefgh"}, range(true, at(3, 1), at(4, 3)), 3,
         {"ab   cdef", "ab", "ab   cdefgh"}},
        {"right from inside a tab", true, {"a\tb"}, range(true, at(4, 1), at(5, 1)), 2, {"a    \tb"}},
        {"left over spaces only", true, {"ab    cd", "ab  x", "abc"}, range(true, at(3, 1), at(6, 3)), -3,
         {"ab cd", "abx", "abc"}},
        // Stepping over the tab as a whole removes it in one step; the further steps would land
        // left of the block and delete text there.
        {"left over a tab stepped over whole", false, {"ab\tx"}, range(true, at(3, 1), at(4, 1)), -4, {"abx"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setText(c.text);
        inst->shared.blockMode = EK_BLOCK_COLUMNS;
        setOption(EK_OPT_CURSOR_IN_TABS, c.cursorInTabs);
        setColumnBlock(c.block.start, c.block.end);
        place(c.block.start.column, c.block.start.line);
        // Taken after the block and cursor are set, because the checks below expect both to stay
        // put while the text moves beneath them.
        const BlockState before = state();
        const BlockState after = runAndRoundTrip([&](CommandList &l) { l.indentBlock(c.n); });
        EXPECT_EQ(after.text, c.result);
        EXPECT_EQ(after.cursor, before.cursor);
        EXPECT_EQ(after.hidden, before.hidden);
        EXPECT_EQ(after.columnStart, before.columnStart);
        EXPECT_EQ(after.columnEnd, before.columnEnd);
    }
}

TEST_F(BlockIndent, RefusalsAndNothingToDo) {
    setText({"a", "b", "c"});
    setStreamBlock(at(0, 1), at(0, 3));
    getLine(&inst->text, 2)->setAttribute(0x400);
    const BlockState before = state();
    CommandList l;
    l.indentBlock(4).indentBlock(0);
    run(l);
    EXPECT_EQ(l.result(0), 255);
    EXPECT_EQ(l.result(1), 0);
    EXPECT_EQ(state(), before);

    // Protection is lifted first, so that the hidden block is the only reason left for the command
    // to do nothing.
    getLine(&inst->text, 2)->setAttribute(0);
    setOption(EK_OPT_BLOCK_HIDDEN, true);  // an inactive block
    CommandList hidden;
    hidden.indentBlock(4);
    run(hidden);
    EXPECT_EQ(hidden.result(0), 0);
    // Only the text is compared, since the hidden flag was changed on purpose after the earlier
    // state was taken.
    EXPECT_EQ(text(), before.text);
}

TEST_F(BlockCase, ConversionsRoundTripInEveryMode) {
    struct Case {
        const char *what;
        uint8_t mode;
        BlockRange block;
        uint8_t opcode;
        std::vector<std::string> result;
    };
    const Case cases[] = {
        {"fold", EK_BLOCK_SELECTION, range(false, at(0, 1), at(2, 2)), EK_CMD_FOLD_CASE_BLOCK, {"AB1 CD", "EF"}},
        {"other", EK_BLOCK_SELECTION, range(false, at(0, 1), at(2, 2)), EK_CMD_OTHER_CASE_BLOCK, {"ab1 cd", "ef"}},
        // a, B, 1 become A, b, 1.
        {"toggle", EK_BLOCK_SELECTION, range(false, at(0, 1), at(2, 2)), EK_CMD_TOGGLE_CASE_BLOCK, {"Ab1 Cd", "Ef"}},
        {"one inclusive character", EK_BLOCK_CHARS, range(false, at(1, 1), at(1, 1)), EK_CMD_TOGGLE_CASE_BLOCK,
         {"ab1 cD", "eF"}},
        {"a whole line", EK_BLOCK_LINES, range(false, at(1, 2), at(1, 2)), EK_CMD_TOGGLE_CASE_BLOCK,
         {"aB1 cD", "Ef"}},
        {"columns past a short line's end", EK_BLOCK_COLUMNS, range(true, at(2, 1), at(3, 2)),
         EK_CMD_TOGGLE_CASE_BLOCK, {"ab1 cD", "ef"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setText({"aB1 cD", "eF"});
        inst->shared.blockMode = c.mode;
        if (c.block.isColumn) {
            setColumnBlock(c.block.start, c.block.end);
        } else {
            setStreamBlock(c.block.start, c.block.end);
        }
        place(2, 1);
        const BlockState before = state();
        const BlockState after = runAndRoundTrip([&](CommandList &l) { l.op(c.opcode); });
        EXPECT_EQ(after.text, c.result);
        BlockState expected = before;  // the block and the cursor stay
        expected.text = c.result;
        EXPECT_EQ(after, expected);
    }
}

// Every allocation of a conversion over many lines fails once in turn: the lines converted
// before the failure stay converted, the structures hold, and undo gives the text back.
TEST_F(BlockCase, OutOfMemoryAnywhereLeavesAnUndoableText) {
    std::vector<std::string> original;
    for (int i = 0; i < 200; ++i) original.push_back("Line " + std::to_string(i) + std::string(i % 23, 'q'));
    int noMemory = 0;
    // Round n makes the nth allocation of the command list fail. The loop ends at the first n that
    // the run never reaches, which is also the one run that must succeed completely.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        // A fresh instance per round keeps an earlier round's chunks and undo log from changing
        // which allocation is the nth. The pointer has to be fetched again, as the later helpers
        // and TearDown use it.
        ASSERT_EQ(ki->releaseInstance(handleOf(inst)), 1);
        ASSERT_EQ(ki->createInstance(EK_MIN_CHUNK_SIZE, view, ki), 1);
        inst = instanceOfView(view);
        setText(original);
        setStreamBlock(at(2, 3), at(4, 190));
        CommandList l;
        // The explicit step lets the single undo below take back every line converted before the
        // failure.
        l.beginUndoStep().toggleCaseBlock();
        const long failuresBefore = ekhost::failedAllocations();
        // Armed only after the text and marks are in place, so their allocations are not counted,
        // and disarmed before the undo, which must be free to allocate.
        ekhost::failAllocation(n);
        const int16_t status = run(l);
        const bool failed = ekhost::failedAllocations() > failuresBefore;
        ekhost::stopFailing();
        if ((status & EK_STATUS_NO_MEMORY) != 0) ++noMemory;
        if (!failed) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(text()[3], "lINE 3QQQ");
            break;
        }
        undo();
        EXPECT_EQ(text(), original);
    }
    // Guards against an empty pass: if the conversion hardly allocated, the loop would end early
    // without having tested any failures.
    EXPECT_GT(noMemory, 3);
}

TEST_F(BlockCase, ProtectedLineOrInactiveBlockConvertsNothing) {
    setText({"ab", "cd"});
    setStreamBlock(at(0, 1), at(2, 2));
    getLine(&inst->text, 2)->setAttribute(0x400);
    CommandList l;
    l.foldCaseBlock();
    run(l);
    EXPECT_EQ(l.result(0), 0);
    EXPECT_EQ(text(), (std::vector<std::string>{"ab", "cd"}));

    getLine(&inst->text, 2)->setAttribute(0);
    setOption(EK_OPT_BLOCK_HIDDEN, true);
    CommandList hidden;
    hidden.foldCaseBlock();
    run(hidden);
    EXPECT_EQ(text(), (std::vector<std::string>{"ab", "cd"}));
    // Covers both lists: neither the refused conversion nor the inactive one may leave a record in
    // the undo log.
    EXPECT_EQ(logBytes(), 0);
}

TEST_F(ReadChar, TextIsReadWithCrLfLineEndsThenZeros) {
    setText({"ab", "c"});
    // The filler differs from every expected byte, so the trailing zeros prove that the reads at
    // the end of the text really store 0.
    std::vector<uint8_t> got(9, 0xee);
    CommandList l;
    l.setMark(4, at(0, 1));
    for (uint8_t &c : got) l.readChar(&c);
    run(l);
    EXPECT_EQ(got, (std::vector<uint8_t>{'a', 'b', 13, 10, 'c', 13, 10, 0, 0}));
    EXPECT_EQ(mark(4), at(3, 2));
}

TEST_F(ReadChar, MarkOffTheTextReadsZero) {
    setText({"ab"});
    // Before the first line, after the last line, and left of the first byte. The mark must keep
    // such a position rather than be moved into the text.
    for (TextPos p : {at(0, 0), at(0, 2), at(-1, 1)}) {
        SCOPED_TRACE(str(p));
        uint8_t c = 0xee;
        CommandList l;
        l.setMark(4, p).readChar(&c);
        run(l);
        EXPECT_EQ(c, 0);
        EXPECT_EQ(mark(4), p);
    }
}

}  // namespace
}  // namespace blocktest
