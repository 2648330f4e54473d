// The host's views of an instance: the cursor invariants, the row bookkeeping that tells the host
// what to repaint, the scroll rule that keeps the cursor in sight, and the cursor's undo record.
//
// Views form a ring through nextView; every walk starts at currentView and stops when it comes
// back to it. Columns of the cursor and of the window are visual (from 1); lines count from 1, and
// a cursor line beyond the last line of the text is accepted everywhere.
#pragma once

#include <cstddef>

#include "kernel/base.h"
#include "undo/undo_log.h"

// Cursor, leftColumn and topLine of every view of the ring back to (1, 1); shownTopLine and the
// rows are left alone.
void resetViews(EditInstance *inst);

// Every row of every view repaints from column 1.
void markAllRowsDirty(EditInstance *inst);
// The row showing p.line (visual column p.column) repaints from that column in every view that
// shows the line; from column 1 with EK_OPT_ROW_REDRAW_WHOLE or a keyword set. Only lowers.
void markPositionDirty(EditInstance *inst, TextPos p);
// Accounts for delta lines inserted (positive) or removed (negative) at line in every view: the
// rows at and below the line shift, and a window at or below it keeps showing the same text.
void shiftViewRows(EditInstance *inst, int32_t line, int16_t delta);

// Whether the host last painted line in view: shownTopLine <= line < shownTopLine + height.
bool lineShown(const EditView *view, int32_t line);
// The first line that no view showed: the largest shownTopLine + height of the ring.
int32_t viewsBottomLine(EditInstance *inst);

// Scrolls the current view so that the cursor stands on a cursor row and column (never the last
// row or column of the window); the cursor line is clamped first.
void keepCursorVisible(EditInstance *inst);
// The same scroll without clamping the cursor line, for moves that set the line as given.
void scrollToCursor(EditInstance *inst);
// Lowers the cursor line to the last line of the text, or up to height - 2 lines beyond it with
// EK_OPT_SCROLL_PAST_END. An empty text counts as one line.
void clampCursorLine(EditInstance *inst);
// line, lowered to the last line of the text when it lies beyond it (the clamp of topLine).
int32_t clampedToLastLine(EditInstance *inst, int32_t line);

// Logs the current cursor as a CursorUndo, when the undo log records and is not replaying.
// Raises EK_ERR_NO_MEMORY when the log cannot grow.
void recordCursor(EditInstance *inst);
// recordCursor, then the block-follow rule; every cursor movement runs it before it moves.
void prepareCursorMove(EditInstance *inst);
// The common step of vertical moves: to line max(n, 1), clamped, leaving the old line through the
// leave-line rule; scrolls when scroll is set. The column is kept whatever the new line's length.
void goToLine(EditInstance *inst, int32_t line, bool scroll);

#pragma pack(push, 1)
// The cursor of the current view at logging time; the text-change kinds extend it.
struct CursorUndo : UndoRecord {
    TextPos cursor;  // visual column
};
#pragma pack(pop)

// Where the cursor lies in every record of the family: right after the common head.
constexpr size_t kCursorUndoPos = sizeof(UndoRecord);
static_assert(sizeof(CursorUndo) == kCursorUndoPos + sizeof(TextPos), "cursor follows the head");

#if EK_ABI32
static_assert(sizeof(CursorUndo) == 12, "cursor undo record");
#endif

// The kind of a CursorUndo: undo and redo swap the stored cursor with the current view's cursor,
// discard does nothing. Derived kinds apply their change first and then call this.
void applyCursorUndo(uint8_t *record, EditInstance *inst, int op);
// Appends a record of size bytes (at least a CursorUndo) with its head filled and the current
// cursor stored; returns the record. For the kinds that derive from CursorUndo.
uint8_t *appendCursorUndo(EditInstance *inst, int size, UndoKind kind);
