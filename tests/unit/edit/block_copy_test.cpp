// Block copy and move in the four modes with exact undo and redo, the refusals of a move onto
// itself, the column loop's appended lines and filling, line limits, protected lines, and the
// copy from another instance.
#include "edit/block_copy.h"

#include "block_state.h"

namespace blocktest {
namespace {

using BlockCopy = BlockStateTest;

std::vector<int> gNotified;
void EK_CALL observe(int32_t, int32_t mask, InstanceHandle) { gNotified.push_back(mask); }

bool notifiedTooLong() {
    for (int m : gNotified)
        if (m & EK_NOTIFY_LINE_TOO_LONG) return true;
    return false;
}

const std::vector<std::string> kText = {"alpha beta", "gamma", "delta epsilon", "zeta"};

TEST_F(BlockCopy, EveryModeCopiesAndMovesWithExactUndoAndRedo) {
    struct Case {
        const char *what;
        uint8_t mode;
        bool move;
        std::vector<std::string> text;
        BlockRange block;  // bytes in modes 0, 1, 3; visual in mode 2
        TextPos cursor;
        std::vector<std::string> result;
        BlockRange resultBlock;
        TextPos resultCursor;
    };
    const Case cases[] = {
        {"selection copied into a line", EK_BLOCK_SELECTION, false, kText, range(false, at(6, 1), at(4, 3)), at(3, 4),
         {"alpha beta", "gamma", "delta epsilon", "zebeta", "gamma", "deltta"}, range(false, at(2, 4), at(4, 6)),
         at(5, 6)},
        {"inclusive block copied to the text start", EK_BLOCK_CHARS, false, kText, range(false, at(0, 2), at(4, 2)),
         at(1, 1), {"gammaalpha beta", "gamma", "delta epsilon", "zeta"}, range(false, at(0, 1), at(4, 1)), at(6, 1)},
        // A line block goes in before the cursor line, wherever the cursor stands on it.
        {"line block copied with the cursor mid-line", EK_BLOCK_LINES, false, kText, range(false, at(2, 2), at(1, 3)),
         at(4, 1), {"gamma", "delta epsilon", "alpha beta", "gamma", "delta epsilon", "zeta"},
         range(false, at(0, 1), at(1, 2)), at(4, 3)},
        {"column block copied below itself", EK_BLOCK_COLUMNS, false, kText, range(true, at(2, 1), at(4, 2)),
         at(1, 3), {"alpha beta", "gamma", "lphdelta epsilon", "ammzeta"}, range(true, at(1, 3), at(3, 4)),
         at(1, 3)},
        {"selection moved to the next line", EK_BLOCK_SELECTION, true, kText, range(false, at(6, 1), at(10, 1)),
         at(1, 2), {"alpha ", "betagamma", "delta epsilon", "zeta"}, range(false, at(0, 2), at(4, 2)), at(5, 2)},
        {"inclusive block moved up", EK_BLOCK_CHARS, true, kText, range(false, at(0, 3), at(4, 3)), at(1, 1),
         {"deltaalpha beta", "gamma", " epsilon", "zeta"}, range(false, at(0, 1), at(4, 1)), at(6, 1)},
        {"line block moved down", EK_BLOCK_LINES, true, kText, range(false, at(0, 1), at(0, 2)), at(1, 4),
         {"delta epsilon", "alpha beta", "gamma", "zeta"}, range(false, at(0, 2), at(1, 3)), at(1, 4)},
        {"column block moved up", EK_BLOCK_COLUMNS, true, kText, range(true, at(1, 3), at(2, 4)), at(3, 1),
         {"aldepha beta", "gazemma", "lta epsilon", "ta"}, range(true, at(3, 1), at(4, 2)), at(3, 1)},
        // The spaces that fill the tab before the block move the block along with them.
        {"copy from inside a tab before the block", EK_BLOCK_SELECTION, false, {"\tab"},
         range(false, at(1, 1), at(3, 1)), at(4, 1), {"   ab\tab"}, range(false, at(3, 1), at(5, 1)), at(6, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setText(c.text);
        inst->shared.blockMode = c.mode;
        if (c.block.isColumn) {
            setColumnBlock(c.block.start, c.block.end);
        } else {
            setStreamBlock(c.block.start, c.block.end);
        }
        place(c.cursor.column, c.cursor.line);
        const BlockState after = runAndRoundTrip([&](CommandList &l) { c.move ? l.moveBlock() : l.copyBlock(); });
        EXPECT_EQ(after.text, c.result);
        EXPECT_EQ(after.cursor, c.resultCursor);
        EXPECT_TRUE(after.hidden);  // the copy is the block, hidden until the host shows it
        if (c.block.isColumn) {
            EXPECT_EQ(str(range(true, after.columnStart, after.columnEnd)), str(c.resultBlock));
        } else {
            EXPECT_EQ(str(range(false, after.markStart, after.markEnd)), str(c.resultBlock));
        }
    }
}

TEST_F(BlockCopy, CopyToTheEndOfTheTextShiftsTheRowsBelow) {
    setText(kText);
    inst->shared.blockMode = EK_BLOCK_CHARS;
    setStreamBlock(at(0, 1), at(2, 3));  // three lines
    place(5, 4);                         // the end of "zeta"
    view.clearRows();
    CommandList l;
    l.copyBlock();
    run(l);
    EXPECT_EQ(text(), (std::vector<std::string>{"alpha beta", "gamma", "delta epsilon", "zetaalpha beta", "gamma",
                                                "del"}));
    EXPECT_EQ(+view.row(3).dirtyColumn, 5);  // the cursor line from the insertion point
    EXPECT_EQ(+view.row(3).shift, 0);
    EXPECT_EQ(+view.row(4).shift, 2);
    EXPECT_EQ(+view.row(24).shift, 2);
}

TEST_F(BlockCopy, MoveOntoItselfIsRefused) {
    struct Case {
        const char *what;
        uint8_t mode;
        std::vector<std::string> text;
        BlockRange block;
        TextPos cursor;
    };
    const Case cases[] = {
        {"inside a selection", EK_BLOCK_SELECTION, kText, range(false, at(2, 1), at(6, 1)), at(5, 1)},
        {"right after a selection", EK_BLOCK_SELECTION, kText, range(false, at(2, 1), at(6, 1)), at(7, 1)},
        {"on the inclusive end", EK_BLOCK_CHARS, kText, range(false, at(2, 1), at(4, 1)), at(5, 1)},
        // The text's rule lets this one pass: the cursor is inside the block's last byte, a tab.
        {"inside the tab that ends the block", EK_BLOCK_CHARS, {"ab\tc"}, range(false, at(0, 1), at(2, 1)), at(5, 1)},
        {"on a line of a line block", EK_BLOCK_LINES, kText, range(false, at(0, 1), at(0, 3)), at(3, 2)},
        // Past the stored end, but the line goes in at its start: inside the block's lines.
        {"after the end mark of a line block", EK_BLOCK_LINES, kText, range(false, at(0, 1), at(1, 3)), at(5, 3)},
        {"column block onto its own lines", EK_BLOCK_COLUMNS, kText, range(true, at(1, 3), at(2, 4)), at(20, 2)},
        {"column block onto its last line", EK_BLOCK_COLUMNS, kText, range(true, at(1, 2), at(2, 3)), at(9, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setText(c.text);
        inst->shared.blockMode = c.mode;
        if (c.block.isColumn) {
            setColumnBlock(c.block.start, c.block.end);
        } else {
            setStreamBlock(c.block.start, c.block.end);
        }
        place(c.cursor.column, c.cursor.line);
        const BlockState before = state();
        const long logged = logBytes();
        CommandList l;
        l.moveBlock();
        run(l);
        EXPECT_EQ(state(), before);
        EXPECT_EQ(logBytes(), logged);
        EXPECT_EQ(l.result(0), 0);
    }
}

TEST_F(BlockCopy, MoveRightAfterTheBlockFillsWhenTheCursorIsPastTheLineEnd) {
    setText({"alpha beta", "gamma"});
    setStreamBlock(at(2, 1), at(10, 1));
    place(13, 1);  // two columns beyond the end of the line
    const BlockState after = runAndRoundTrip([](CommandList &l) { l.moveBlock(); });
    EXPECT_EQ(after.text, (std::vector<std::string>{"al  pha beta", "gamma"}));
}

TEST_F(BlockCopy, ColumnCopyAppendsLinesAndFillsShortLines) {
    setText({"abcdef", "abcdef", "abcdef", "x", "y"});
    inst->shared.blockMode = EK_BLOCK_COLUMNS;
    setColumnBlock(at(2, 1), at(3, 3));
    place(8, 4);  // three lines from line 4 need one more line than the text has
    const BlockState after = runAndRoundTrip([](CommandList &l) { l.copyBlock(); });
    EXPECT_EQ(after.text, (std::vector<std::string>{"abcdef", "abcdef", "abcdef", "x      bc", "y      bc",
                                                    "       bc"}));
    EXPECT_EQ(after.columnStart, at(8, 4));
    EXPECT_EQ(after.columnEnd, at(9, 6));
    EXPECT_EQ(after.cursor, at(8, 4));
}

TEST_F(BlockCopy, ColumnCopyOverlappingItsOwnLinesReadsEachLineBeforeWritingIt) {
    setText({"abc", "def", "ghi"});
    inst->shared.blockMode = EK_BLOCK_COLUMNS;
    setColumnBlock(at(1, 1), at(1, 2));  // "a", "d"
    place(1, 2);  // one line down: the copy of line 1 lands on line 2 before line 2 is read
    const BlockState after = runAndRoundTrip([](CommandList &l) { l.copyBlock(); });
    EXPECT_EQ(after.text, (std::vector<std::string>{"abc", "adef", "dghi"}));
}

TEST_F(BlockCopy, LinesThatWouldPassTheLongestLineAreRefused) {
    gNotified.clear();
    inst->shared.observers[0] = Observer{EK_NOTIFY_LINE_TOO_LONG, observe, 0};
    setText({std::string(1020, 'x'), "abcdef"});
    setStreamBlock(at(0, 2), at(6, 2));
    place(1021, 1);
    const BlockState before = state();
    CommandList l;
    l.copyBlock();
    run(l);
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(notifiedTooLong());
}

TEST_F(BlockCopy, MoveWhoseRemovalWouldJoinTooLongALineLeavesTheTextAsItWas) {
    gNotified.clear();
    inst->shared.observers[0] = Observer{EK_NOTIFY_LINE_TOO_LONG, observe, 0};
    // The copy fits at the end of line 2, but taking the source out would join 500 bytes of line
    // 1 with line 2 grown to 1024.
    setText({std::string(600, 'a'), std::string(1000, 'b')});
    setStreamBlock(at(500, 1), at(0, 2));
    place(925, 2);
    CommandList l;
    l.moveBlock();
    run(l);
    EXPECT_EQ(text(), (std::vector<std::string>{std::string(600, 'a'), std::string(1000, 'b')}));
    EXPECT_EQ(mark(2), at(500, 1));
    EXPECT_EQ(mark(3), at(0, 2));
    EXPECT_TRUE(notifiedTooLong());
    undo();
    EXPECT_EQ(text(), (std::vector<std::string>{std::string(600, 'a'), std::string(1000, 'b')}));
}

TEST_F(BlockCopy, ProtectedLinesRefuseWithResult255) {
    struct Case {
        const char *what;
        bool move;
        int32_t protectedLine;
    };
    const Case cases[] = {
        {"copy to a protected cursor line", false, 4},
        {"move to a protected cursor line", true, 4},
        {"move of a block with a protected line", true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setText(kText);
        setStreamBlock(at(0, 1), at(3, 2));
        getLine(&inst->text, c.protectedLine)->setAttribute(0x400);
        place(1, 4);
        const BlockState before = state();
        CommandList l;
        c.move ? l.moveBlock() : l.copyBlock();
        run(l);
        EXPECT_EQ(l.result(0), 255);
        EXPECT_EQ(state(), before);
    }
}

// Every allocation of a copy or move across many chunks fails once in turn: the command fails
// with no memory, the text is as it was or the operation done, nothing is left staged in the
// archive, the structures hold, and undo gives the text back.
TEST_F(BlockCopy, OutOfMemoryAnywhereLeavesTheTextWholeAndUndoable) {
    std::vector<std::string> original;
    for (int i = 0; i < 300; ++i) original.push_back("line " + std::to_string(i) + std::string(i % 37, 'x'));
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        std::vector<std::string> done;
        int noMemory = 0;
        for (long n = 0;; ++n) {
            SCOPED_TRACE(n);
            ASSERT_EQ(ki->releaseInstance(handleOf(inst)), 1);
            ASSERT_EQ(ki->createInstance(EK_MIN_CHUNK_SIZE, view, ki), 1);
            inst = instanceOfView(view);
            setText(original);
            setStreamBlock(at(3, 20), at(5, 260));
            place(1, 280);
            CommandList l;
            l.beginUndoStep();
            move ? l.moveBlock() : l.copyBlock();
            const long failuresBefore = ekhost::failedAllocations();
            if (n > 0) ekhost::failAllocation(n);
            const int16_t status = run(l);
            const bool failed = ekhost::failedAllocations() > failuresBefore;
            ekhost::stopFailing();
            if (n == 0) {  // the reference run
                ASSERT_EQ(status, 0);
                done = text();
                ASSERT_NE(done, original);
                continue;
            }
            if ((status & EK_STATUS_NO_MEMORY) != 0) {
                ++noMemory;
                EXPECT_TRUE(text() == original || text() == done) << "lines now " << text().size();
                EXPECT_LE(archive().size(), 1u) << "a staged piece was left behind";
            } else {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(text(), done);
            }
            if (!failed) break;
            undo();
            EXPECT_EQ(text(), original);
        }
        EXPECT_GT(noMemory, 3);
    }
}

// A second instance of the same kernel, with its own view.
class CopyFromInstance : public BlockCopy {
protected:
    void SetUp() override {
        BlockCopy::SetUp();
        ASSERT_EQ(ki->createInstance(0, otherView, ki), 1);
        other = instanceOfView(otherView);
    }
    void TearDown() override {
        ASSERT_EQ(ki->releaseInstance(handleOf(other)), 1);
        BlockCopy::TearDown();
    }
    void setOtherText(const std::vector<std::string> &lines) {
        clearStore(&other->text);
        for (const std::string &t : lines) {
            LineRecord *r = bulkAppendRecord(&other->text, static_cast<int16_t>(t.size()));
            ASSERT_NE(r, nullptr);
            std::memcpy(r->bytes(), t.data(), t.size());
            r->state = EK_STATE_UNKNOWN;
        }
        resetLookupCache(&other->text);
        other->shared.options &= ~EK_OPT_BLOCK_HIDDEN;
    }

    ekhost::ViewBuffer otherView{25, 80};
    EditInstance *other = nullptr;
};

TEST_F(CopyFromInstance, StreamBlockIsCopiedMarkedModifiedAndUndone) {
    setOtherText({"one two", "three"});
    other->shared.blockMode = EK_BLOCK_SELECTION;
    setMark(&other->text, 2, at(4, 1));
    setMark(&other->text, 3, at(2, 2));
    setText({"abc", "def"});
    place(2, 2);
    inst->shared.modifiedFlags = 0;
    view.clearRows();
    const BlockState after = runAndRoundTrip([&](CommandList &l) { l.copyFromInstance(otherView); });
    EXPECT_EQ(after.text, (std::vector<std::string>{"abc", "dtwo", "thef"}));
    EXPECT_EQ(after.markStart, at(1, 2));  // the block is the inserted range
    EXPECT_EQ(after.markEnd, at(2, 3));
    EXPECT_EQ(after.cursor, at(2, 2));
    EXPECT_NE(inst->shared.modifiedFlags & 1, 0);
    EXPECT_EQ(got(other->shared.currentView), otherView.get());
    EXPECT_EQ(linesOf(&other->text), (std::vector<std::string>{"one two", "three"}));
}

TEST_F(CopyFromInstance, ColumnBlockIsMeasuredWithTheOtherInstancesTabs) {
    setOtherText({"a\tb", "xyz"});
    other->shared.blockMode = EK_BLOCK_COLUMNS;
    other->shared.columnBlock[0] = at(9, 1);  // the b after the tab
    other->shared.columnBlock[1] = at(9, 2);  // beyond the end of xyz: nothing
    setText({"1", "2"});
    place(1, 2);
    const BlockState after = runAndRoundTrip([&](CommandList &l) { l.copyFromInstance(otherView); });
    EXPECT_EQ(after.text, (std::vector<std::string>{"1", "b2", ""}));
    // This instance is in selection mode: the copy's rectangle is kept as its column block.
    EXPECT_EQ(got(inst->shared.columnBlock[0]), at(1, 2));
    EXPECT_EQ(got(inst->shared.columnBlock[1]), at(1, 3));
}

TEST_F(CopyFromInstance, InactiveBlockOrProtectedLineChangesNothing) {
    setOtherText({"one"});
    setMark(&other->text, 2, at(0, 1));
    setMark(&other->text, 3, at(3, 1));
    setText({"abc"});
    getLine(&inst->text, 1)->setAttribute(0x400);
    const BlockState before = state();
    CommandList refused;
    refused.copyFromInstance(otherView);
    run(refused);
    EXPECT_EQ(refused.result(0), 255);
    EXPECT_EQ(state(), before);

    getLine(&inst->text, 1)->setAttribute(0);
    other->shared.options |= EK_OPT_BLOCK_HIDDEN;
    CommandList hidden;
    hidden.copyFromInstance(otherView);
    run(hidden);
    EXPECT_EQ(hidden.result(0), 0);
    EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace blocktest
