// Views: ring walks, row bookkeeping, the scroll rule, clamping and the cursor's undo record.
#include "view/view.h"

#include "view_fixture.h"

namespace viewtest {
namespace {

using Views = ViewTest;

TEST_F(Views, ResetTouchesCursorAndWindowOfEveryViewButNotTheirRows) {
    EditView *other = addView(10, 7);
    for (EditView *v : {view, other}) {
        v->cursor = makePos(40, 12);
        v->leftColumn = 5;
        v->topLine = 30;
        // Values that differ from an untouched row, so the checks after the reset can tell that
        // row bookkeeping survives it.
        row(v, 2) = RowState{3, 9};
    }
    resetViews(inst);
    for (EditView *v : {view, other}) {
        EXPECT_EQ(v->cursor, makePos(1, 1));
        // The unary plus passes a promoted copy, so the macro binds its reference to a temporary
        // and not to the field itself.
        EXPECT_EQ(+v->leftColumn, 1);
        EXPECT_EQ(+v->topLine, 1);
        EXPECT_EQ(row(v, 2).shift, 3);
        EXPECT_EQ(row(v, 2).dirtyColumn, 9);
    }
    // The reset moves topLine but leaves shownTopLine, which still holds the 7 given to addView.
    EXPECT_EQ(+other->shownTopLine, 7);
}

TEST_F(Views, ShiftingRowsFollowsWhereEachWindowLies) {
    // Windows of 25 rows: below the insertion at line 40, starting at it, containing it, above it.
    EditView *startingAt = addView(25, 40);
    EditView *containing = addView(25, 30);
    EditView *above = addView(25, 1);
    // The two tops differ on purpose: each must move by the shift itself, 50 to 52 and 52 to 54,
    // and neither may be copied from the other.
    view->shownTopLine = 50;
    view->topLine = 52;
    shiftViewRows(inst, 40, 2);

    EXPECT_EQ(+view->shownTopLine, 52);
    EXPECT_EQ(+view->topLine, 54);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row(view, r).shift, 2) << "row " << r;

    EXPECT_EQ(+startingAt->shownTopLine, 42);
    // This view's topLine was still 1, so adding the shift gives 3 even though its shown window
    // starts at 42.
    EXPECT_EQ(+startingAt->topLine, 3);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row(startingAt, r).shift, 2) << "row " << r;

    EXPECT_EQ(+containing->shownTopLine, 30);
    EXPECT_EQ(+containing->topLine, 1);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row(containing, r).shift, r >= 10 ? 2 : 0) << "row " << r;

    EXPECT_EQ(+above->shownTopLine, 1);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row(above, r).shift, 0) << "row " << r;
    // An insertion leaves the last row unmarked; only the removal case below expects a dirty
    // column there.
    for (EditView *v : {view, startingAt, containing, above}) EXPECT_EQ(row(v, 24).dirtyColumn, 0);
}

TEST_F(Views, RemovingLinesInsideAWindowRepaintsItsLastRowAndAccumulatesShifts) {
    view->shownTopLine = 1;
    shiftViewRows(inst, 5, -1);
    shiftViewRows(inst, 5, -2);
    EXPECT_EQ(row(view, 3).shift, 0);
    EXPECT_EQ(row(view, 4).shift, -3);
    EXPECT_EQ(row(view, 24).shift, -3);
    EXPECT_EQ(row(view, 24).dirtyColumn, 1);
    EXPECT_EQ(row(view, 23).dirtyColumn, 0);
    EXPECT_EQ(+view->shownTopLine, 1);
}

TEST_F(Views, RemovingTheLinesAtTheTopOfTheTextKeepsTheWindowOnLineOne) {
    shiftViewRows(inst, 1, -3);
    // Moving the top by the shift would give 1 - 3 = -2, so it is held at 1, while row 0 still
    // records the full -3.
    EXPECT_EQ(+view->shownTopLine, 1);
    EXPECT_EQ(+view->topLine, 1);
    EXPECT_EQ(row(view, 0).shift, -3);
}

TEST_F(Views, MarkPositionDirtyOnlyLowersAndIgnoresLinesNotShown) {
    EditView *other = addView(5, 20);
    markPositionDirty(inst, makePos(3, 10));
    markPositionDirty(inst, makePos(3, 4));
    markPositionDirty(inst, makePos(3, 7));
    // The lowest of 10, 4 and 7 wins whatever the order of calls. A stored 0 means unmarked and
    // doesn't count as the lowest, or the first call could not have raised it.
    EXPECT_EQ(row(view, 2).dirtyColumn, 4);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(row(other, r).dirtyColumn, 0);

    markPositionDirty(inst, makePos(24, 6));  // row 3 of the other window, row 23 of this one
    EXPECT_EQ(row(other, 4).dirtyColumn, 6);
    EXPECT_EQ(row(view, 23).dirtyColumn, 6);
    markPositionDirty(inst, makePos(26, 6));  // shown by neither
    EXPECT_EQ(row(view, 24).dirtyColumn, 0);
}

TEST_F(Views, MarkPositionDirtyFromColumnOneWhenWholeRowsOrKeywordColours) {
    setOption(EK_OPT_ROW_REDRAW_WHOLE, true);
    markPositionDirty(inst, makePos(2, 30));
    EXPECT_EQ(row(view, 1).dirtyColumn, 1);
    // The option is switched off again so that the keyword set alone must force column 1, on a row
    // not marked before.
    setOption(EK_OPT_ROW_REDRAW_WHOLE, false);
    inst->shared.keywordSetId = 1;
    markPositionDirty(inst, makePos(3, 30));
    EXPECT_EQ(row(view, 2).dirtyColumn, 1);
}

TEST_F(Views, MarkAllRowsDirtyAndBottomLineCoverEveryViewOfTheRing) {
    EditView *other = addView(5, 100);
    markAllRowsDirty(inst);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row(view, r).dirtyColumn, 1);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(row(other, r).dirtyColumn, 1);
    EXPECT_EQ(viewsBottomLine(inst), 105);
    EXPECT_TRUE(lineShown(other, 104));
    EXPECT_FALSE(lineShown(other, 105));
    EXPECT_FALSE(lineShown(other, 99));
}

TEST_F(Views, KeepCursorVisibleScrollsByTheLeastThatShowsTheCursor) {
    setNumberedText(200);
    struct Case {
        int16_t column;
        int32_t line;
        int16_t left, top;          // window before
        int16_t wantLeft;
        int32_t wantTop;
    };
    // Scrolling right or down gives left = column - 78 and top = line - 23, as in 200 - 78 = 122
    // and 100 - 23 = 77. Scrolling left or up puts the cursor on the window's first column or row.
    const Case cases[] = {
        {79, 24, 1, 1, 1, 1},      // last cursor column and row: visible
        {80, 25, 1, 1, 2, 2},      // one past: one column and one row
        {200, 100, 1, 1, 122, 77}, // far off: cursor ends on column and row before the last
        {3, 5, 10, 20, 3, 5},      // left of and above the window: first column and row
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "cursor " << c.column << "," << c.line);
        // Each case sets its own window, so none depends on where the previous one scrolled to.
        view->leftColumn = c.left;
        view->topLine = c.top;
        place(c.line, c.column);
        keepCursorVisible(inst);
        EXPECT_EQ(+view->leftColumn, c.wantLeft);
        EXPECT_EQ(+view->topLine, c.wantTop);
    }
}

TEST_F(Views, GoToLineClampsToTheTextOrPastItsEndWithTheOption) {
    setNumberedText(10);
    goToLine(inst, 100, true);
    EXPECT_EQ(+cursor().line, 10);
    setOption(EK_OPT_SCROLL_PAST_END, true);
    goToLine(inst, 100, true);
    // The last text line, 10, may become the top of the window, and the cursor may go down to the
    // row before the last: 10 + 23 = 33.
    EXPECT_EQ(+cursor().line, 33);
    EXPECT_EQ(+view->topLine, 10);
    // The option loosens only the lower end; a line below 1 still becomes 1.
    goToLine(inst, -5, true);
    EXPECT_EQ(+cursor().line, 1);
    EXPECT_EQ(+view->topLine, 1);
}

TEST_F(Views, ClampCursorLineCountsAnEmptyTextAsOneLine) {
    clearStore(&inst->text);
    place(7, 3);
    clampCursorLine(inst);
    EXPECT_EQ(cursor(), makePos(1, 3));
}

TEST_F(Views, CursorRecordsOnlyWhileTheLogRecordsAndNotWhileReplaying) {
    recordCursor(inst);
    EXPECT_EQ(undoBytes(), kCursorFrame);
    inst->undoLog.replaying = 1;
    recordCursor(inst);
    // Cleared before the next call, so that recording being off is the only thing that can stop
    // it.
    inst->undoLog.replaying = 0;
    inst->undoLog.recording = 0;
    recordCursor(inst);
    inst->undoLog.recording = 1;
    EXPECT_EQ(undoBytes(), kCursorFrame);
}

TEST_F(Views, CursorUndoSwapsThePositionBothWaysAndDiscardLeavesIt) {
    setNumberedText(50);
    inst->shared.commandClass = 4;
    place(3, 7);
    uint8_t *record = appendCursorUndo(inst, sizeof(CursorUndo), applyCursorUndo);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[offsetof(UndoRecord, undoClass)], 4);
    place(40, 2);
    // The record holds (3, 7) from the append. Applying it exchanges that with the cursor, so the
    // record then holds (40, 2) for the redo.
    applyCursorUndo(record, inst, EK_UNDO_OP_UNDO);
    EXPECT_EQ(cursor(), makePos(3, 7));
    applyCursorUndo(record, inst, EK_UNDO_OP_REDO);
    EXPECT_EQ(cursor(), makePos(40, 2));
    applyCursorUndo(record, inst, EK_UNDO_OP_DISCARD);
    // The record holds (3, 7) again after the redo, so a swap on discard would show up here as a
    // moved cursor.
    EXPECT_EQ(cursor(), makePos(40, 2));
}

TEST_F(Views, UndoingAStepOfMovesReturnsTheCursorAndRedoingReturnsItAgain) {
    setNumberedText(50);
    place(3, 7);
    inst->undoLog.stepPending = 1;
    goToLine(inst, 20, true);
    goToLine(inst, 30, true);
    endStep(inst);
    ASSERT_EQ(cursor(), makePos(30, 7));
    EXPECT_EQ(walkUndo(inst, EK_UNDO_OP_UNDO, false), 1);
    EXPECT_EQ(cursor(), makePos(3, 7));
    EXPECT_EQ(walkUndo(inst, EK_UNDO_OP_REDO, false), 1);
    EXPECT_EQ(cursor(), makePos(30, 7));
}

}  // namespace
}  // namespace viewtest
