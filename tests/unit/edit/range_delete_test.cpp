// Range deletion: stream and column forms, the archive in undoText, block deletion with and
// without the marks' range, protected lines, and undo, redo and discard of the archived text.
#include "edit/range_delete.h"

#include <random>

#include "block_fixture.h"
#include "edit/blocks.h"

namespace blocktest {
namespace {

using RangeDeletion = BlockTest;

// Each line carries its own number, so a line lost, doubled or moved shows in a comparison.
std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) lines.push_back("line" + std::to_string(i));
    return lines;
}

TEST_F(RangeDeletion, DeletingNoBytesChangesAndLogsNothing) {
    setText({"abcdef"});
    const long before = logBytes();
    // The range is empty. The call must leave the log and the modified flags alone as well as the
    // text, or a deletion of nothing would count as a change.
    ASSERT_EQ(protect(inst->errorContext, [&] { deleteBytes(inst, 1, 3, 3); }), 0);
    EXPECT_EQ(text(), std::vector<std::string>{"abcdef"});
    EXPECT_EQ(logBytes(), before);
    EXPECT_EQ(+inst->shared.modifiedFlags, 0);
}

TEST_F(RangeDeletion, StreamDeletionShiftsRowsAndIsUndoneAndRedoneExactly) {
    setText(numbered(8));
    place(2, 6);
    CommandList l;
    l.beginUndoStep().setMark(4, at(3, 2)).setMark(5, at(1, 4)).deleteBlock(1);
    run(l);
    EXPECT_EQ(text(), (std::vector<std::string>{"line1", "linine4", "line5", "line6", "line7", "line8"}));
    EXPECT_EQ(archive(), (std::vector<std::string>{"", "e2", "line3", "l"}));
    for (int r = 0; r < 25; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(+view.row(r).shift, r >= 4 ? -2 : 0);  // the rows below line 4
    }
    EXPECT_EQ(+view.row(1).dirtyColumn, 4);
    EXPECT_EQ(cursor(), at(2, 4));  // line 6 moved up by two
    EXPECT_EQ((inst->shared.modifiedFlags & 3), 3);

    undo();
    EXPECT_EQ(text(), numbered(8));
    EXPECT_EQ(cursor(), at(2, 6));
    // The flags were 0 before the step, and undo gives that back instead of counting as one more
    // change.
    EXPECT_EQ(+inst->shared.modifiedFlags, 0);
    redo();
    EXPECT_EQ(text(), (std::vector<std::string>{"line1", "linine4", "line5", "line6", "line7", "line8"}));
    EXPECT_EQ(cursor(), at(2, 4));
    // Undoing again after the redo shows that the removed text is available a second time.
    undo();
    EXPECT_EQ(text(), numbered(8));
}

TEST_F(RangeDeletion, EachModeDeletesItsOwnShapeOfTheBlock) {
    const std::vector<std::string> original = {"abcdef", "ghijkl", "mnopqr", "stuvwx"};
    struct Case {
        uint8_t mode;
        BlockRange block;
        std::vector<std::string> result;
    };
    const Case cases[] = {
        {EK_BLOCK_SELECTION, range(false, at(2, 1), at(3, 2)), {"abjkl", "mnopqr", "stuvwx"}},
        {EK_BLOCK_CHARS, range(false, at(2, 1), at(3, 2)), {"abkl", "mnopqr", "stuvwx"}},
        {EK_BLOCK_CHARS, range(false, at(2, 1), at(6, 1)), {"abghijkl", "mnopqr", "stuvwx"}},
        {EK_BLOCK_LINES, range(false, at(4, 2), at(1, 3)), {"abcdef", "stuvwx"}},
        {EK_BLOCK_LINES, range(false, at(4, 3), at(1, 4)), {"abcdef", "ghijkl", ""}},
        {EK_BLOCK_COLUMNS, range(true, at(2, 2), at(4, 3)), {"abcdef", "gkl", "mqr", "stuvwx"}},
        {EK_BLOCK_COLUMNS, range(true, at(5, 3), at(9, 6)), {"abcdef", "ghijkl", "mnop", "stuv"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " " << str(c.block));
        setText(original);
        inst->shared.blockMode = c.mode;
        if (c.block.isColumn) {
            setColumnBlock(c.block.start, c.block.end);
        } else {
            setStreamBlock(c.block.start, c.block.end);
        }
        CommandList l;
        l.beginUndoStep().deleteBlock(0);
        run(l);
        EXPECT_EQ(text(), c.result);
        // Deleting the block hides it within the same undo step, so one undo must bring back both
        // the text and the visible block.
        EXPECT_TRUE(hidden());
        undo();
        EXPECT_EQ(text(), original);
        EXPECT_FALSE(hidden());
    }
}

TEST_F(RangeDeletion, ColumnDeletionSplitsTabsAtItsEdges) {
    // Tabs every 8 columns: in "a\tbcdefghij" the tab spans columns 2 to 8.
    setText({"a\tbcdefghij", "ab\tXY", "ab"});
    inst->shared.blockMode = EK_BLOCK_COLUMNS;
    setColumnBlock(at(5, 1), at(10, 3));
    CommandList l;
    l.beginUndoStep().deleteBlock(0);
    run(l);
    // Left of the block every byte keeps its columns.
    EXPECT_EQ(text(), (std::vector<std::string>{"a   defghij", "ab  ", "ab"}));
    undo();
    EXPECT_EQ(text(), (std::vector<std::string>{"a\tbcdefghij", "ab\tXY", "ab"}));

    // A right edge inside a tab: the tab's part inside the block becomes spaces and goes.
    setText({"ab\tXY"});
    setColumnBlock(at(1, 1), at(4, 1));
    CommandList right;
    right.beginUndoStep().deleteBlock(0);
    run(right);
    // What is left of the tab stays a tab. Now first in its line it spans columns 1 to 8, so X
    // remains in column 9 and does not move left by four.
    EXPECT_EQ(text(), std::vector<std::string>{"\tXY"});
    undo();
    EXPECT_EQ(text(), std::vector<std::string>{"ab\tXY"});
}

TEST_F(RangeDeletion, ColumnRangeOverShortLinesOnlyRepaintsThem) {
    setText({"ab", "abcdefghij", "a"});
    inst->shared.blockMode = EK_BLOCK_COLUMNS;
    view.clearRows();
    const BlockRange r = range(true, at(5, 1), at(7, 3));
    ASSERT_EQ(protect(inst->errorContext, [&] { deleteRange(inst, &r, 0, 1); }), 0);
    EXPECT_EQ(text(), (std::vector<std::string>{"ab", "abcdhij", "a"}));
    EXPECT_EQ(dirtyRows(5), (std::vector<int>{5, 5, 5, 0, 0}));
    for (int i = 0; i < 25; ++i) EXPECT_EQ(+view.row(i).shift, 0) << i;
}

TEST_F(RangeDeletion, ColumnDeletionLeavesAFullLineThatCannotTakeTheSplit) {
    // The line has room for one more byte. Its tab fills columns 1 to 8; cutting out 3 and 4 would
    // leave columns 1, 2 and 5 to 8, which need at least three bytes in place of one.
    std::string full(EK_MAX_LINE_LENGTH - 1, 'x');
    full[0] = '\t';
    setText({full, "abcdefghij"});
    inst->shared.blockMode = EK_BLOCK_COLUMNS;
    setColumnBlock(at(3, 1), at(4, 2));
    CommandList l;
    l.deleteBlock(0);
    run(l);
    EXPECT_EQ(text(), (std::vector<std::string>{full, "abefghij"}));
}

// The callback is a plain function and cannot capture a local, so the count is global and the test
// has to reset it.
int32_t gTooLong = 0;
void EK_CALL countTooLong(int32_t, int32_t mask, InstanceHandle) {
    // The mask is a set of bits, so the one of interest is tested and the whole value is not
    // compared.
    if ((mask & EK_NOTIFY_LINE_TOO_LONG) != 0) ++gTooLong;
}

TEST_F(RangeDeletion, StreamDeletionRefusesAJoinPastTheLongestLine) {
    const std::vector<std::string> original = {std::string(600, 'a'), std::string(600, 'b'), "c"};
    setText(original);
    inst->shared.observers[0].mask = EK_NOTIFY_LINE_TOO_LONG;
    inst->shared.observers[0].callback = countTooLong;
    gTooLong = 0;
    setStreamBlock(at(600, 1), at(0, 2));
    const long before = logBytes();
    CommandList l;
    l.deleteBlock(0);
    run(l);
    EXPECT_EQ(text(), original);
    EXPECT_EQ(gTooLong, 1);

    setStreamBlock(at(300, 1), at(100, 2));  // 800 bytes joined: allowed
    CommandList fits;
    fits.deleteBlock(0);
    run(fits);
    EXPECT_EQ(text(), (std::vector<std::string>{std::string(300, 'a') + std::string(500, 'b'), "c"}));
    EXPECT_EQ(gTooLong, 1);
    EXPECT_GT(logBytes(), before);
}

TEST_F(RangeDeletion, DeleteBlockRefusals) {
    const std::vector<std::string> original = {"abcdef", "ghijkl", "mnopqr"};
    enum class Setup { hiddenBlock, protectedLine, unsetMark5 };
    for (Setup s : {Setup::hiddenBlock, Setup::protectedLine, Setup::unsetMark5}) {
        SCOPED_TRACE(static_cast<int>(s));
        setText(original);
        setStreamBlock(at(1, 1), at(2, 3));
        uint8_t useMarks = 0;
        if (s == Setup::hiddenBlock) setOption(EK_OPT_BLOCK_HIDDEN, true);
        if (s == Setup::protectedLine) getLine(&inst->text, 2)->setAttribute(0x400);
        if (s == Setup::unsetMark5) {
            useMarks = 1;
            // Mark 5 is left unset, so the marks' range has a start and no end.
            setMark(&inst->text, 4, at(1, 1));
        }
        const long before = logBytes();
        CommandList l;
        l.deleteBlock(useMarks);
        run(l);
        EXPECT_EQ(text(), original);
        EXPECT_EQ(logBytes(), before);
        EXPECT_EQ(l.result(0), 0);  // the command writes no result
    }
    setText(original);
    setStreamBlock(at(1, 1), at(2, 3));
    getLine(&inst->text, 3)->setAttribute(0x400);
    uint8_t result = 0;
    ASSERT_EQ(protect(inst->errorContext, [&] { result = deleteBlock(inst, 0); }), 0);
    EXPECT_EQ(result, kBlockProtected);
}

TEST_F(RangeDeletion, MarksRangeDeletionLeavesTheBlockAlone) {
    setText({"abcdef", "ghijkl"});
    setStreamBlock(at(4, 2), at(6, 2));
    CommandList l;
    l.beginUndoStep().setMark(4, at(1, 1)).setMark(5, at(3, 1)).deleteBlock(1);
    run(l);
    EXPECT_EQ(text(), (std::vector<std::string>{"adef", "ghijkl"}));
    EXPECT_FALSE(hidden());
    EXPECT_EQ(mark(2), at(4, 2));
    EXPECT_EQ(mark(3), at(6, 2));
}

TEST_F(RangeDeletion, UndoRestoresTheBlockAndDiscardEmptiesTheArchive) {
    setText({"abcdef", "ghijkl", "mnopqr", "stuvwx"});
    setStreamBlock(at(2, 1), at(3, 3));
    place(1, 4);
    CommandList l;
    l.beginUndoStep().deleteBlock(0);
    run(l);
    EXPECT_EQ(text(), (std::vector<std::string>{"abpqr", "stuvwx"}));
    EXPECT_TRUE(hidden());
    EXPECT_EQ(archive(), (std::vector<std::string>{"", "cdef", "ghijkl", "mno"}));

    undo();
    EXPECT_EQ(text(), (std::vector<std::string>{"abcdef", "ghijkl", "mnopqr", "stuvwx"}));
    EXPECT_FALSE(hidden());
    EXPECT_EQ(mark(2), at(2, 1));
    EXPECT_EQ(mark(3), at(3, 3));
    EXPECT_EQ(cursor(), at(1, 4));
    EXPECT_EQ(archive().size(), 4u);  // undo leaves the archive for a redo

    CommandList move;  // anything logged now discards the redo history
    move.beginUndoStep().charRight();
    run(move);
    EXPECT_EQ(archive(), std::vector<std::string>{""});
    EXPECT_EQ(getMark(&inst->undoText, EK_FIXED_MARKS), at(0, 0));  // its marks are gone
    // With the redo history gone this must do nothing; running the deletion again would have no
    // archive to undo it from.
    redo();
    EXPECT_EQ(text(), (std::vector<std::string>{"abcdef", "ghijkl", "mnopqr", "stuvwx"}));
}

TEST_F(RangeDeletion, DiscardingTheArchiveMarksTheTextModifiedWithoutARecord) {
    setText({"abcdef", "ghijkl"});
    setOption(EK_OPT_UNDO_EVERY_MODIFY, true);
    setStreamBlock(at(1, 1), at(2, 2));
    CommandList l;
    l.beginUndoStep().deleteBlock(0);
    run(l);
    undo();
    inst->shared.modifiedFlags = 0;  // as a host does after saving
    CommandList move;
    move.beginUndoStep().charRight();
    run(move);
    // charRight changes no text, so the flags can only come from emptying the archive.
    EXPECT_EQ(+inst->shared.modifiedFlags, 3);
    EXPECT_EQ(archive(), std::vector<std::string>{""});
    undo();  // the move was the only step left: nothing else was logged with it
    // A record logged by the discard would still lie between the start of the log and curPos after
    // this one undo.
    EXPECT_EQ(+inst->undoLog.curPos, +inst->undoLog.firstPos);
    EXPECT_EQ(text(), (std::vector<std::string>{"abcdef", "ghijkl"}));
}

TEST_F(RangeDeletion, RandomDeletionsInEveryModeUndoToTheOriginal) {
    const unsigned seed = std::random_device{}();
    // The seed differs from run to run. A failure prints it, and using that value in place of
    // random_device repeats the run.
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char alphabet[] = "abc xyz\t";
    std::vector<std::string> original;
    for (int i = 0; i < 14; ++i) {
        std::string line;
        // The alphabet has eight characters: index 7 is the tab, and the terminating zero at index
        // 8 is never drawn.
        for (int n = pick(0, 18); n > 0; --n) line += alphabet[pick(0, 7)];
        original.push_back(line);
    }
    setText(original);

    struct Snapshot {
        std::vector<std::string> text;
        TextPos cursor;
    };
    std::vector<Snapshot> before;
    for (int i = 0; i < 40; ++i) {
        const uint8_t mode = static_cast<uint8_t>(pick(0, 3));
        SCOPED_TRACE(::testing::Message() << "deletion " << i << " mode " << int(mode));
        inst->shared.blockMode = mode;
        const int32_t lines = countLines(&inst->text);
        // l2 is drawn from l1 upwards, so the lines are in order, and it may lie one past the last
        // line. The columns of a stream block are not ordered, so a block within one line can come
        // out reversed.
        const int32_t l1 = pick(1, lines), l2 = pick(l1, lines + 1);
        if (mode == EK_BLOCK_COLUMNS) {
            const int c1 = pick(1, 20);
            setColumnBlock(at(c1, l1), at(pick(c1, 24), l2));
        } else {
            setStreamBlock(at(pick(0, 20), l1), at(pick(0, 20), l2));  // some beyond their lines
        }
        place(pick(1, 30), pick(1, lines));
        const Snapshot was{text(), cursor()};
        const int32_t steps = inst->shared.undoSteps;
        CommandList l;
        l.beginUndoStep().deleteBlock(0);
        run(l);
        // An undo step counts only once something is logged in it, so an unchanged count means
        // that nothing was deleted. Such a round keeps no snapshot, because the undo loop below
        // needs exactly one for each real step.
        if (inst->shared.undoSteps == steps) {  // an invalid block: nothing happened at all
            ASSERT_EQ(text(), was.text);
            continue;
        }
        before.push_back(was);
        // Turning tabs into spaces can lengthen a line, so the limit is checked after each
        // deletion.
        for (const std::string &line : text()) ASSERT_LE(line.size(), size_t{EK_MAX_LINE_LENGTH});
    }
    ASSERT_GT(before.size(), 20u) << "most random blocks must be valid";
    const Snapshot last{text(), cursor()};
    // The comparison comes before the decrement, so i runs from size - 1 down to 0 and the
    // unsigned index is not used after it wraps.
    for (size_t i = before.size(); i-- > 0;) {
        SCOPED_TRACE(::testing::Message() << "undo " << i);
        undo();
        ASSERT_EQ(text(), before[i].text);
        ASSERT_EQ(cursor(), before[i].cursor);
    }
    EXPECT_EQ(text(), original);
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "redo " << i);
        // before[i] is also the state after i redos, so the comparison comes first and the redo
        // second. The state after the last redo is compared with last.
        ASSERT_EQ(text(), before[i].text);
        redo();
    }
    EXPECT_EQ(text(), last.text);
}

// Every allocation of a block deletion fails once in turn: the command fails with no memory and
// leaves either the text as it was or the deletion done, the structures intact, and undo exact.
TEST_F(RangeDeletion, OutOfMemoryAnywhereLeavesAConsistentUndoableText) {
    std::vector<std::string> original;
    for (int i = 0; i < 300; ++i) original.push_back("line " + std::to_string(i) + std::string(i % 37, 'x'));
    int noMemory = 0;
    // Round n fails the nth allocation. There is no upper bound: the loop ends at the first n past
    // the last allocation the command makes.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        // Each round gets a new instance, so nothing left over from a failed round affects the
        // next one. inst must be fetched again because the old pointer belongs to the released
        // instance.
        ASSERT_EQ(ki->releaseInstance(handleOf(inst)), 1);
        ASSERT_EQ(ki->createInstance(EK_MIN_CHUNK_SIZE, view, ki), 1);
        inst = instanceOfView(view);
        setText(original);
        setStreamBlock(at(3, 20), at(5, 260));
        place(1, 280);
        CommandList l;
        l.beginUndoStep().deleteBlock(0);
        const long failuresBefore = ekhost::failedAllocations();
        // The failure is armed after the setup and disarmed right after the run, so that it hits
        // the command and not the test's own calls to text() and undo().
        ekhost::failAllocation(n);
        const int16_t status = run(l);
        const bool failed = ekhost::failedAllocations() > failuresBefore;
        ekhost::stopFailing();
        std::vector<std::string> deleted(original.begin(), original.begin() + 19);
        deleted.push_back(original[19].substr(0, 3) + original[259].substr(5));
        deleted.insert(deleted.end(), original.begin() + 260, original.end());
        const std::vector<std::string> now = text();
        if ((status & EK_STATUS_NO_MEMORY) != 0) {
            ++noMemory;
            // A deletion stopped halfway would match neither text.
            EXPECT_TRUE(now == original || now == deleted) << "lines now " << now.size();
        } else {  // a failure the tidying at the end of the list absorbed
            EXPECT_EQ(status, 0);
            EXPECT_EQ(now, deleted);
        }
        if (!failed) break;
        undo();
        // This holds for both outcomes: a finished deletion is taken back, and a text left as it
        // was has to stay so.
        EXPECT_EQ(text(), original);
    }
    EXPECT_GT(noMemory, 3);  // the archive, its chunks and the log page all failed in turn
}

}  // namespace
}  // namespace blocktest
