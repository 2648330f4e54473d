// The block: extent and validity per mode, following the cursor, extending from an anchor, the
// jump and mark commands, showing and hiding with undo, the mode switch and the typing rule.
#include "edit/blocks.h"

#include "block_fixture.h"
#include "edit/range_delete.h"

namespace blocktest {
namespace {

using Blocks = BlockTest;

// The rows pair a stored block with two answers: whether it counts as a block, and which range it
// really covers once the mode is applied.
TEST_F(Blocks, ExtentAndValidityFollowTheMode) {
    setText({"abcdef", "gh", "ijkl"});
    struct Case {
        uint8_t mode;
        BlockRange block;
        bool valid;
        BlockRange extent;
    };
    const Case cases[] = {
        // An empty selection is no block; a one-character block of mode 0 is.
        {EK_BLOCK_SELECTION, range(false, at(1, 1), at(1, 1)), false, range(false, at(1, 1), at(1, 1))},
        {EK_BLOCK_SELECTION, range(false, at(1, 1), at(3, 1)), true, range(false, at(1, 1), at(3, 1))},
        {EK_BLOCK_CHARS, range(false, at(2, 1), at(2, 1)), true, range(false, at(2, 1), at(3, 1))},
        {EK_BLOCK_CHARS, range(false, at(0, 1), at(6, 1)), true, range(false, at(0, 1), at(0, 2))},
        {EK_BLOCK_CHARS, range(false, at(0, 2), at(5, 2)), true, range(false, at(0, 2), at(0, 3))},
        {EK_BLOCK_CHARS, range(false, at(0, 2), at(4, 3)), true, range(false, at(0, 2), at(4, 3))},
        {EK_BLOCK_CHARS, range(false, at(3, 2), at(2, 2)), false, range(false, at(3, 2), at(3, 2))},
        // Whole lines: to the start of the next line, or the end of the last one.
        {EK_BLOCK_LINES, range(false, at(3, 1), at(1, 2)), true, range(false, at(0, 1), at(0, 3))},
        {EK_BLOCK_LINES, range(false, at(1, 2), at(2, 3)), true, range(false, at(0, 2), at(4, 3))},
        {EK_BLOCK_LINES, range(false, at(0, 3), at(0, 2)), false, range(false, at(0, 3), at(0, 3))},
        {EK_BLOCK_COLUMNS, range(true, at(4, 2), at(10, 5)), true, range(true, at(4, 2), at(10, 5))},
        {EK_BLOCK_COLUMNS, range(true, at(10, 2), at(4, 5)), false, range(true, at(10, 2), at(4, 5))},
        {EK_BLOCK_COLUMNS, range(true, at(4, 5), at(10, 2)), false, range(true, at(4, 5), at(10, 2))},
        {EK_BLOCK_SELECTION, range(false, at(0, 0), at(3, 1)), false, range(false, at(0, 0), at(3, 1))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " " << str(c.block));
        inst->shared.blockMode = c.mode;
        EXPECT_EQ(blockValid(inst, &c.block), c.valid);
        // An invalid block has no extent to compare; in those rows the last value only fills the
        // field.
        if (!c.valid) continue;
        // blockExtent rewrites the range it is given, so it gets a copy and the case keeps its
        // block.
        BlockRange r = c.block;
        blockExtent(inst, &r);
        EXPECT_EQ(str(r), str(c.extent));
    }
}

TEST_F(Blocks, NonPersistentBlockSelectsTwoCharactersAndCollapsesOnTheNextMove) {
    setText({"hello world"});
    setOption(EK_OPT_PERSISTENT_BLOCK, false);
    place(3, 1);
    // 9 is neither of the answers expected below, so a test command that wrote nothing would show.
    uint8_t active = 9;
    CommandList l;
    // Cursor columns count from 1 and mark columns from 0: column 3 anchors the block at byte 2,
    // and two steps right reach column 5, byte 4.
    l.beginExtend().charRight().charRight().extendToCursor().showBlock().test(EK_COND_BLOCK_ACTIVE, 1, &active);
    run(l);
    EXPECT_EQ(mark(2), at(2, 1));
    EXPECT_EQ(mark(3), at(4, 1));
    EXPECT_FALSE(hidden());
    EXPECT_EQ(+inst->shared.extendingBlock, 0);
    EXPECT_EQ(active, 1);

    // This list has no beginExtend, so the plain move drops the block: from column 5 both marks go
    // to byte 4, then the cursor reaches column 6.
    CommandList move;
    move.charRight().test(EK_COND_BLOCK_ACTIVE, 1, &active);
    run(move);
    EXPECT_TRUE(hidden());
    EXPECT_EQ(mark(2), at(4, 1));  // collapsed to the cursor before it moved
    EXPECT_EQ(mark(3), at(4, 1));
    EXPECT_EQ(cursor(), at(6, 1));
    EXPECT_EQ(active, 0);
}

TEST_F(Blocks, ExtendingFromTheStartAnchorsAtTheOldEnd) {
    setText({"0123456789"});
    setStreamBlock(at(2, 1), at(6, 1));
    place(3, 1);  // on the start
    CommandList grow;
    // Column 3 is byte 2, the block's start, so beginExtend puts mark 1 on the opposite end, byte
    // 6, and not under the cursor. One step left then gives 1..6.
    grow.beginExtend().charLeft().extendToCursor();
    run(grow);
    EXPECT_EQ(mark(1), at(6, 1));
    EXPECT_EQ(mark(2), at(1, 1));
    EXPECT_EQ(mark(3), at(6, 1));

    CommandList shrink;  // from the start again, past the old end
    // From byte 1 with the anchor at 6, six steps right reach byte 7. The cursor has passed the
    // anchor, so the ends change roles and the block is stored in order as 6..7.
    shrink.beginExtend().charRight().charRight().charRight().charRight().charRight().charRight().extendToCursor();
    run(shrink);
    EXPECT_EQ(mark(2), at(6, 1));
    EXPECT_EQ(mark(3), at(7, 1));
}

TEST_F(Blocks, ColumnBlockIsStoredAsARectangle) {
    setText(std::vector<std::string>(6, "abcdefghijkl"));
    struct Case {
        TextPos anchor, target;
    };
    // The smaller column and the smaller line are taken separately: dragging from (10,2) to (4,5)
    // stores (4,2) and (10,5), neither of which is an end of the drag.
    const Case cases[] = {{at(10, 5), at(4, 2)}, {at(10, 2), at(4, 5)}, {at(4, 5), at(10, 2)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << str(c.anchor) << " to " << str(c.target));
        // The cases share one expected rectangle, so the last one is cleared; left in place it
        // would let a case pass that stored nothing.
        inst->shared.columnBlock[0] = at(0, 0);
        inst->shared.columnBlock[1] = at(0, 0);
        place(c.anchor.column, c.anchor.line);
        CommandList l;
        l.setBlockMode(EK_BLOCK_COLUMNS).beginExtend().goToPosition(c.target.column, c.target.line).extendToCursor();
        run(l);
        EXPECT_EQ(got(inst->shared.columnBlock[0]), at(4, 2));
        EXPECT_EQ(got(inst->shared.columnBlock[1]), at(10, 5));
        // The sorted rectangle no longer tells where the extension began, so columnAnchor has to
        // keep that corner as it was.
        EXPECT_EQ(got(inst->shared.columnAnchor), c.anchor);
    }
}

TEST_F(Blocks, ExtendingBelowTheTextStopsAtTheEndOfTheLastLine) {
    setText({"abc", "defg"});
    setOption(EK_OPT_PERSISTENT_BLOCK, false);
    place(2, 1);
    CommandList l;
    l.beginExtend().goToPosition(3, 9).extendToCursor();
    run(l);
    EXPECT_EQ(mark(2), at(1, 1));
    EXPECT_EQ(mark(3), at(4, 2));
    EXPECT_EQ(cursor(), at(5, 2));  // put on the end of the last line

    setOption(EK_OPT_PERSISTENT_BLOCK, true);
    CommandList again;
    again.beginExtend().goToPosition(3, 9).extendToCursor();
    run(again);
    EXPECT_EQ(cursor(), at(3, 9));  // a persistent block leaves the cursor where it was
}

TEST_F(Blocks, GoToPreviousTwiceReturnsToTheStart) {
    setText({"abc", "defgh", "ij"});
    place(8, 1);  // beyond the end of "abc"
    CommandList first;
    // goToPrevious exchanges the cursor and mark 1. The mark holds a byte position, so column 8 on
    // the three bytes of "abc" is stored as byte 3, and a later return lands on column 4.
    first.goToPrevious();
    run(first);
    EXPECT_EQ(cursor(), at(8, 1));  // mark 1 was unset: only set
    EXPECT_EQ(mark(1), at(3, 1));

    CommandList jump;
    jump.goToPosition(2, 3).goToPrevious();
    run(jump);
    EXPECT_EQ(cursor(), at(4, 1));  // normalised to the byte it stood on
    CommandList back;
    back.goToPrevious();
    run(back);
    EXPECT_EQ(cursor(), at(2, 3));
    EXPECT_EQ(mark(1), at(3, 1));
}

TEST_F(Blocks, GoToBookmarkReportsUnsetAndOutOfRangeNumbers) {
    setText({"abc", "defgh"});
    place(3, 2);
    CommandList set;
    set.setBookmark(4).goToPosition(1, 1);
    run(set);
    struct Case {
        int16_t n;
        uint8_t result;
        TextPos cursor;
    };
    // Bookmark 4 is the one set above. 3 is a usable number without a position, while 10, -1 and
    // 0x7fff are out of range; these four give 1 and must not move the cursor.
    const Case cases[] = {{4, 0, at(3, 2)}, {3, 1, at(1, 1)}, {10, 1, at(1, 1)}, {-1, 1, at(1, 1)},
                          {0x7fff, 1, at(1, 1)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        // Each case starts away from the bookmark at (3,2), so a jump shows in the cursor.
        place(1, 1);
        CommandList l;
        l.goToBookmark(c.n);
        run(l);
        EXPECT_EQ(l.result(0), c.result);
        EXPECT_EQ(cursor(), c.cursor);
    }
}

TEST_F(Blocks, MarkCommandGoesToAndSetsBlockEnds) {
    setText({"abcdef", "ghijkl"});
    inst->shared.blockMode = EK_BLOCK_COLUMNS;
    setColumnBlock(at(2, 1), at(5, 2));
    CommandList go;
    // A second argument of 0 goes to the mark and 1 sets it. In column mode 3 means the second
    // corner of columnBlock, whose columns are visual already, so the cursor gets (5,2) unchanged.
    go.mark(3, 0);
    run(go);
    EXPECT_EQ(cursor(), at(5, 2));

    inst->shared.blockMode = EK_BLOCK_SELECTION;
    setStreamBlock(at(1, 1), at(4, 1));
    place(3, 2);
    CommandList set;
    set.beginUndoStep().mark(2, 1);
    run(set);
    EXPECT_EQ(mark(2), at(2, 2));
    EXPECT_EQ(mark(3), at(4, 1));
    undo();
    EXPECT_EQ(mark(2), at(1, 1));
    EXPECT_EQ(mark(3), at(4, 1));
    EXPECT_EQ(cursor(), at(3, 2));
    redo();
    EXPECT_EQ(mark(2), at(2, 2));

    CommandList other;  // any other mark is just set to the cursor
    other.mark(5, 1);
    run(other);
    EXPECT_EQ(mark(5), at(2, 2));
}

TEST_F(Blocks, VisibilityChangesAreUndoneAndRepaintTheBlock) {
    setText({"abc", "def", "ghi"});
    setStreamBlock(at(1, 2), at(2, 3));
    // Rows marked during the setup are cleared, so that dirtyRows shows what hiding alone
    // repaints.
    view.clearRows();
    CommandList hide;
    hide.beginUndoStep().hideBlock();
    run(hide);
    EXPECT_TRUE(hidden());
    EXPECT_EQ(dirtyRows(4), (std::vector<int>{0, 2, 1, 0}));
    undo();
    EXPECT_FALSE(hidden());
    redo();
    EXPECT_TRUE(hidden());

    const long before = logBytes();
    CommandList again;  // hiding a hidden block logs nothing
    again.hideBlock();
    run(again);
    EXPECT_EQ(logBytes(), before);

    // The redo left the block hidden, so toggling shows it and undo must hide it again. showBlock
    // then starts from the same state.
    CommandList toggle;
    toggle.beginUndoStep().toggleBlock();
    run(toggle);
    EXPECT_FALSE(hidden());
    undo();
    EXPECT_TRUE(hidden());
    CommandList show;
    show.beginUndoStep().showBlock();
    run(show);
    EXPECT_FALSE(hidden());
    undo();
    EXPECT_TRUE(hidden());
}

TEST_F(Blocks, SwitchingToColumnsConvertsTheCornersOnce) {
    setText({"l1", "l2", "a\tbcdefgh", "l4", "xyzuvw"});
    setStreamBlock(at(2, 3), at(1, 5));  // visual column 9 of line 3 to visual column 2 of line 5
    CommandList toColumns;
    toColumns.beginUndoStep().setBlockMode(EK_BLOCK_COLUMNS);
    run(toColumns);
    EXPECT_EQ(got(inst->shared.columnBlock[0]), at(2, 3));  // the columns exchanged, not the lines
    EXPECT_EQ(got(inst->shared.columnBlock[1]), at(9, 5));

    CommandList back;
    // The way back starts from the sorted rectangle and not from the old marks, so it does not
    // return (2,3) and (1,5).
    back.beginUndoStep().setBlockMode(EK_BLOCK_SELECTION);
    run(back);
    EXPECT_EQ(mark(2), at(1, 3));  // visual 2 lies on the tab
    EXPECT_EQ(mark(3), at(6, 5));  // visual 9 lies beyond the end of "xyzuvw"

    undo();
    EXPECT_EQ(+inst->shared.blockMode, EK_BLOCK_COLUMNS);
    undo();
    EXPECT_EQ(+inst->shared.blockMode, EK_BLOCK_SELECTION);
    EXPECT_EQ(mark(2), at(1, 3));  // undo brings the mode back without converting again
    EXPECT_EQ(mark(3), at(6, 5));

    // Choosing the mode already in force must neither log nor repaint.
    view.clearRows();
    const long before = logBytes();
    CommandList same;
    same.setBlockMode(EK_BLOCK_SELECTION);
    run(same);
    EXPECT_EQ(logBytes(), before);
    EXPECT_EQ(dirtyRows(6), std::vector<int>(6, 0));
}

TEST_F(Blocks, TypingRuleReplacesOrCollapsesOnlyARemovableBlock) {
    struct Case {
        bool persistent, replaces;
        bool result;
        std::vector<std::string> text;
        bool hiddenAfter;
    };
    // In the first case bytes 1 and 2 go and "abcd" becomes "ad". Without replacement the text
    // stays and the block is just hidden. A persistent block is left alone even with replacement
    // on. The result tells whether the block's text was removed.
    const Case cases[] = {
        {false, true, true, {"ad"}, true},
        {false, false, false, {"abcd"}, true},
        {true, true, false, {"abcd"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "persistent " << c.persistent << " replaces " << c.replaces);
        setText({"abcd"});
        setOption(EK_OPT_PERSISTENT_BLOCK, c.persistent);
        setOption(EK_OPT_TYPING_REPLACES_BLOCK, c.replaces);
        setStreamBlock(at(1, 1), at(3, 1));
        place(4, 1);  // on the end
        // Starting from the opposite of the expected answer, the check cannot pass unless the call
        // assigned it.
        bool result = !c.result;
        // The rule is called directly and not through a command list, so the test sets up the
        // error context itself; 0 means that no error was raised.
        ASSERT_EQ(protect(inst->errorContext, [&] { result = blockTypingRule(inst, true); }), 0);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(hidden(), c.hiddenAfter);
        checkAll();
    }
}

TEST_F(Blocks, ClearMatchTakesTheHighlightAwayUndoably) {
    setText({"abcdef", "ghijkl"});
    CommandList none;  // no match: nothing logged
    const long before = logBytes();
    none.clearMatch();
    run(none);
    EXPECT_EQ(logBytes(), before);

    inst->shared.matchValid = 1;
    // Columns of a column range are visual, so the repaint starts at column 2 itself, with no step
    // from byte to column.
    const BlockRange match = range(true, at(2, 2), at(5, 2));
    inst->shared.matchRange = match;
    view.clearRows();
    CommandList l;
    l.beginUndoStep().clearMatch();
    run(l);
    EXPECT_EQ(+inst->shared.matchValid, 0);
    // The range is emptied together with the flag but stays a column range; undo has to bring both
    // back.
    EXPECT_EQ(str(got(inst->shared.matchRange)), str(range(true, at(0, 0), at(0, 0))));
    EXPECT_EQ(dirtyRows(3), (std::vector<int>{0, 2, 0}));
    undo();
    EXPECT_EQ(+inst->shared.matchValid, 1);
    EXPECT_EQ(str(got(inst->shared.matchRange)), str(match));
}

}  // namespace
}  // namespace blocktest
