// Cursor movement and scrolling of the current view: moves by column, character, word, line,
// window and page, to line ends, the text's ends and given positions, and the scroll commands.
//
// No movement changes text or fails; the only fallible step is the cursor's undo record. Scans stay
// inside the cursor line; a cursor line beyond the text is handled as each move states.
#pragma once

#include "kernel/base.h"

// The movement codes of moveCursor.
enum MoveCode : int {
    EK_MOVE_WORD_BACK = 0,
    EK_MOVE_NON_WORD_BACK = 1,
    EK_MOVE_BLANKS_BACK = 2,
    EK_MOVE_NON_BLANKS_BACK = 3,
    EK_MOVE_WORD_FORWARD = 4,
    EK_MOVE_NON_WORD_FORWARD = 5,
    EK_MOVE_BLANKS_FORWARD = 6,
    EK_MOVE_NON_BLANKS_FORWARD = 7,
    EK_MOVE_LINE_START = 8,
    EK_MOVE_LINE_END = 9,
    EK_MOVE_CHAR_LEFT = 10,
    EK_MOVE_CHAR_RIGHT = 11,
};

// Moves the cursor by a MoveCode; crossLines lets codes 0 and 4 pass to the neighbouring line.
// The cursor ends on the first column of a character (or the line end). Only codes 10 and 11 scroll.
void moveCursor(EditInstance *inst, int code, bool crossLines);
// To visual column c of line n, both as given (a column below 1 is raised to 1, a line below 1 to
// 1), leaving the old line through the leave-line rule; scrolls without clamping the line.
void goToPosition(EditInstance *inst, int16_t column, int32_t line);
// One column right or left, stepping over the expansion of tabs unless EK_OPT_CURSOR_IN_TABS.
void cursorColumnStep(EditInstance *inst, bool right);

void cmdColumnRight(EditInstance *inst, uint8_t *rec);
void cmdColumnLeft(EditInstance *inst, uint8_t *rec);
void cmdCharRight(EditInstance *inst, uint8_t *rec);
void cmdCharLeft(EditInstance *inst, uint8_t *rec);
void cmdLineUp(EditInstance *inst, uint8_t *rec);
void cmdLineDown(EditInstance *inst, uint8_t *rec);
void cmdScrollLineDown(EditInstance *inst, uint8_t *rec);
void cmdScrollLineUp(EditInstance *inst, uint8_t *rec);
void cmdScrollPageUp(EditInstance *inst, uint8_t *rec);
void cmdScrollPageDown(EditInstance *inst, uint8_t *rec);
void cmdLineStart(EditInstance *inst, uint8_t *rec);
void cmdLineEnd(EditInstance *inst, uint8_t *rec);
void cmdWindowTop(EditInstance *inst, uint8_t *rec);
void cmdWindowBottom(EditInstance *inst, uint8_t *rec);
void cmdTextStart(EditInstance *inst, uint8_t *rec);
void cmdTextEnd(EditInstance *inst, uint8_t *rec);
void cmdCursorIntoWindow(EditInstance *inst, uint8_t *rec);
void cmdShowCursor(EditInstance *inst, uint8_t *rec);
void cmdCenterCursor(EditInstance *inst, uint8_t *rec);
void cmdCursorRight(EditInstance *inst, uint8_t *rec);
void cmdCursorLeft(EditInstance *inst, uint8_t *rec);
void cmdPageUp(EditInstance *inst, uint8_t *rec);
void cmdPageDown(EditInstance *inst, uint8_t *rec);
void cmdGoToPosition(EditInstance *inst, uint8_t *rec);
void cmdGoToBytePosition(EditInstance *inst, uint8_t *rec);
void cmdWindowLeftEdge(EditInstance *inst, uint8_t *rec);
void cmdWindowRightEdge(EditInstance *inst, uint8_t *rec);
void cmdCenterLine(EditInstance *inst, uint8_t *rec);
void cmdMove(EditInstance *inst, uint8_t *rec);
void cmdGoToMargin(EditInstance *inst, uint8_t *rec);
