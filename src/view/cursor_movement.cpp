// Cursor movement and scrolling: moveCursor and its codes, column steps over tabs, window and page
// moves, positions given by the host, and the scroll commands that leave the cursor alone.
#include "view/cursor_movement.h"

#include "edit/typing.h"
#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_store.h"
#include "text/scanning.h"
#include "view/tab_stops.h"
#include "view/view.h"

namespace {

int32_t lastLineOf(EditInstance *inst) {
    int32_t count = countLines(&inst->text);
    return count < 1 ? 1 : count;
}

bool lineInText(EditInstance *inst, int32_t line) {
    return line >= 1 && line <= countLines(&inst->text);
}

const TabSettings *tabsOf(const EditInstance *inst) { return inst->shared.tabSettings; }

// The byte index reached by one of the six skips from byte p of a line of len bytes.
int16_t skipFrom(const KernelInterface *ki, const uint8_t *bytes, int16_t len, int16_t p, int code) {
    const uint8_t *at = bytes + p;
    const uint8_t *end = bytes + len;
    switch (code) {
    case EK_MOVE_NON_WORD_BACK: at = skipNonWordBack(ki, bytes, at); break;
    case EK_MOVE_BLANKS_BACK: at = skipBlanksBack(ki, bytes, at); break;
    case EK_MOVE_NON_BLANKS_BACK: at = skipNonBlanksBack(ki, bytes, at); break;
    case EK_MOVE_NON_WORD_FORWARD: at = skipNonWord(ki, end, at); break;
    case EK_MOVE_BLANKS_FORWARD: at = skipBlanks(ki, end, at); break;
    case EK_MOVE_NON_BLANKS_FORWARD: at = skipNonBlanks(ki, end, at); break;
    default: break;
    }
    return static_cast<int16_t>(at - bytes);
}

// Step 2 of moveCursor for a cursor below the last line; false when the move ends there.
bool bringCursorToText(EditInstance *inst, int code) {
    EditView *view = currentView(inst);
    if (code <= EK_MOVE_NON_BLANKS_BACK || code == EK_MOVE_CHAR_LEFT) {
        goToLine(inst, lastLineOf(inst), false);
        view->cursor.column = lineEndColumn(getLineRef(&inst->text, view->cursor.line), tabsOf(inst));
        return true;
    }
    if (code == EK_MOVE_LINE_START || code == EK_MOVE_LINE_END) view->cursor.column = 1;
    return false;
}

// Raises a host-given column to the first column; larger ones stay as given.
int16_t atLeastColumnOne(int16_t column) { return column < 1 ? int16_t{1} : column; }

}  // namespace

void moveCursor(EditInstance *inst, int code, bool crossLines) {
    prepareCursorMove(inst);
    EditView *view = currentView(inst);
    TextStore *text = &inst->text;
    const TabSettings *tabs = tabsOf(inst);
    const KernelInterface *ki = kernelOf(inst);
    if (view->cursor.line < 1 || countLines(text) < 1) return;  // no line to move in
    if (view->cursor.line > countLines(text) && !bringCursorToText(inst, code)) return;

    const int32_t line = view->cursor.line;
    LineRef ref = getLineRef(text, line);
    const uint8_t *bytes = ref.record->bytes();
    const int16_t len = ref.record->length;
    int16_t p = byteAtColumn(ref, view->cursor.column, tabs).byteCol;

    switch (code) {
    case EK_MOVE_WORD_BACK:
        if (crossLines && p == 0) {
            goToLine(inst, line - 1, false);
            if (view->cursor.line != line) p = getLine(text, view->cursor.line)->length;
        } else {
            p = static_cast<int16_t>(skipWordBack(ki, bytes, bytes + p) - bytes);
        }
        break;
    case EK_MOVE_WORD_FORWARD:
        if (crossLines && p == len) {
            goToLine(inst, line + 1, false);
            if (view->cursor.line != line) {  // on the next line: its start, nothing more
                view->cursor.column = 1;
                return;
            }
        } else {
            p = static_cast<int16_t>(skipWord(ki, bytes + len, bytes + p) - bytes);
        }
        break;
    case EK_MOVE_NON_WORD_BACK:
    case EK_MOVE_BLANKS_BACK:
    case EK_MOVE_NON_BLANKS_BACK:
    case EK_MOVE_NON_WORD_FORWARD:
    case EK_MOVE_BLANKS_FORWARD:
    case EK_MOVE_NON_BLANKS_FORWARD:
        p = skipFrom(ki, bytes, len, p, code);
        break;
    case EK_MOVE_LINE_START:
        p = 0;
        break;
    case EK_MOVE_LINE_END:
        if (optionSet(inst, EK_OPT_KEEP_TRAILING_BLANKS)) {
            p = len;
        } else {
            p = static_cast<int16_t>(skipBlanksBack(ki, bytes, bytes + len) - bytes);
        }
        break;
    case EK_MOVE_CHAR_LEFT:
        if (p > 0) {
            p = static_cast<int16_t>(p - 1);
        } else if (line > 1) {  // at the start: to the end of the line above
            leaveLine(inst);
            view->cursor.line = line - 1;
            p = getLine(text, line - 1)->length;
        }
        break;
    case EK_MOVE_CHAR_RIGHT:
        if (p < len) {
            p = static_cast<int16_t>(p + 1);
        } else if (line < countLines(text)) {  // at the end: to the start of the line below
            leaveLine(inst);
            view->cursor.line = line + 1;
            p = 0;
        }
        break;
    default:  // unknown codes only bring the cursor onto the first column of its character
        break;
    }

    // The leave-line rule may have changed the lines: look the cursor line up again.
    view->cursor.column = visualColumnOf(getLineRef(text, view->cursor.line), p, tabs);
    if (code == EK_MOVE_CHAR_LEFT || code == EK_MOVE_CHAR_RIGHT) keepCursorVisible(inst);
}

void goToPosition(EditInstance *inst, int16_t column, int32_t line) {
    prepareCursorMove(inst);
    EditView *view = currentView(inst);
    if (line < 1) line = 1;  // no line lies above the first
    if (line != view->cursor.line) {
        leaveLine(inst);
        view->cursor.line = line;
    }
    view->cursor.column = atLeastColumnOne(column);
    scrollToCursor(inst);  // the line as given: one below the text stays where the host put it
}

void cursorColumnStep(EditInstance *inst, bool right) {
    EditView *view = currentView(inst);
    int16_t col = view->cursor.column;
    if (right ? col >= EK_MAX_CURSOR_COLUMN : col <= 1) return;  // at the edge: nothing at all
    prepareCursorMove(inst);
    col = static_cast<int16_t>(right ? col + 1 : col - 1);
    view->cursor.column = col;
    if (!lineInText(inst, view->cursor.line)) return;  // beyond the text columns are plain
    if (!optionSet(inst, EK_OPT_CURSOR_IN_TABS)) {
        const TabSettings *tabs = tabsOf(inst);
        LineRef ref = getLineRef(&inst->text, view->cursor.line);
        ColumnHit hit = byteAtColumn(ref, col, tabs);
        if (hit.remainder != 0 && hit.byteCol < ref.record->length) {  // inside a tab's span?
            view->cursor.column =
                right ? nextTabStop(tabs, col) : static_cast<int16_t>(col - hit.remainder);
        }
    }
    keepCursorVisible(inst);
}

// ---- commands ------------------------------------------------------------------------------

void cmdColumnRight(EditInstance *inst, uint8_t *) {
    prepareCursorMove(inst);
    EditView *view = currentView(inst);
    if (view->cursor.column < EK_MAX_CURSOR_COLUMN) {
        view->cursor.column = static_cast<int16_t>(view->cursor.column + 1);
        keepCursorVisible(inst);
    }
}

void cmdColumnLeft(EditInstance *inst, uint8_t *) {
    prepareCursorMove(inst);
    EditView *view = currentView(inst);
    if (view->cursor.column > 1) {
        view->cursor.column = static_cast<int16_t>(view->cursor.column - 1);
        keepCursorVisible(inst);
    }
}

void cmdCharRight(EditInstance *inst, uint8_t *) { moveCursor(inst, EK_MOVE_CHAR_RIGHT, false); }
void cmdCharLeft(EditInstance *inst, uint8_t *) { moveCursor(inst, EK_MOVE_CHAR_LEFT, false); }

void cmdLineUp(EditInstance *inst, uint8_t *) {
    goToLine(inst, currentView(inst)->cursor.line - 1, true);
}

void cmdLineDown(EditInstance *inst, uint8_t *) {
    goToLine(inst, currentView(inst)->cursor.line + 1, true);
}

void cmdScrollLineDown(EditInstance *inst, uint8_t *) {
    EditView *view = currentView(inst);
    view->topLine = clampedToLastLine(inst, view->topLine + 1);
}

void cmdScrollLineUp(EditInstance *inst, uint8_t *) {
    EditView *view = currentView(inst);
    if (view->topLine > 1) view->topLine -= 1;
}

void cmdScrollPageUp(EditInstance *inst, uint8_t *) {
    EditView *view = currentView(inst);
    if (view->topLine <= 1) return;
    if (view->topLine > view->height - 1) {
        view->topLine -= view->height - 1;
    } else {
        view->topLine = 1;
    }
}

void cmdScrollPageDown(EditInstance *inst, uint8_t *) {
    EditView *view = currentView(inst);
    view->topLine = clampedToLastLine(inst, view->topLine + view->height);
}

void cmdLineStart(EditInstance *inst, uint8_t *) { moveCursor(inst, EK_MOVE_LINE_START, false); }
void cmdLineEnd(EditInstance *inst, uint8_t *) { moveCursor(inst, EK_MOVE_LINE_END, false); }

void cmdWindowTop(EditInstance *inst, uint8_t *) { goToLine(inst, currentView(inst)->topLine, true); }

void cmdWindowBottom(EditInstance *inst, uint8_t *) {
    EditView *view = currentView(inst);
    goToLine(inst, view->topLine + view->height - 2, true);
}

void cmdTextStart(EditInstance *inst, uint8_t *) {
    goToLine(inst, 1, true);
    currentView(inst)->cursor.column = 1;  // after the scroll: leftColumn stays where it went
}

void cmdTextEnd(EditInstance *inst, uint8_t *) {
    goToLine(inst, lastLineOf(inst), true);
    moveCursor(inst, EK_MOVE_LINE_END, false);
}

void cmdCursorIntoWindow(EditInstance *inst, uint8_t *) {
    EditView *view = currentView(inst);
    TextPos target = view->cursor;
    int32_t rightCol = view->leftColumn + view->width - 1;
    if (target.column < view->leftColumn) {
        target.column = view->leftColumn;
    } else if (target.column > rightCol) {
        target.column = static_cast<int16_t>(rightCol);
    }
    if (target.line < view->topLine) {
        target.line = view->topLine;
    } else if (target.line >= view->topLine + view->height - 1) {
        target.line = view->topLine + view->height - 2;
    }
    // A window of fewer than two rows or a host-set window beyond the limits has no cursor place
    // inside it; the cursor stays within its invariants all the same.
    if (target.line < 1) target.line = 1;
    if (target.column < 1) target.column = 1;
    if (target.column > EK_MAX_CURSOR_COLUMN) target.column = EK_MAX_CURSOR_COLUMN;
    if (target == view->cursor) return;
    prepareCursorMove(inst);
    if (target.line != view->cursor.line) leaveLine(inst);
    view->cursor = target;
}

void cmdShowCursor(EditInstance *inst, uint8_t *) { keepCursorVisible(inst); }

void cmdCenterCursor(EditInstance *inst, uint8_t *) {
    clampCursorLine(inst);
    EditView *view = currentView(inst);
    const int32_t line = view->cursor.line;
    if (line < view->shownTopLine || line >= view->shownTopLine + view->height - 1) {
        int32_t top = line - (view->height - 1) / 2;
        view->topLine = top < 1 ? 1 : top;
    }
    const int32_t col = view->cursor.column;
    if (col < view->leftColumn || col >= view->leftColumn + view->width - 1) {
        view->leftColumn = 1;
        // Far right: three quarters of the way across the window.
        if (col >= view->width - 1) view->leftColumn = static_cast<int16_t>(col - (3 * (view->width - 1)) / 4);
    }
}

void cmdCursorRight(EditInstance *inst, uint8_t *) { cursorColumnStep(inst, true); }
void cmdCursorLeft(EditInstance *inst, uint8_t *) { cursorColumnStep(inst, false); }

void cmdPageUp(EditInstance *inst, uint8_t *) {
    EditView *view = currentView(inst);
    if (view->cursor.line == 1) return;
    prepareCursorMove(inst);
    leaveLine(inst);
    int32_t top = view->topLine - (view->height - 2);
    if (top < 1) top = 1;
    int32_t d = top - view->topLine;
    view->topLine = top;
    int32_t line = view->cursor.line + d;
    // Below the first line, or a page up that could not scroll at the top: line 1.
    if (line < 1 || (d == 0 && top == 1)) line = 1;
    view->cursor.line = line;
}

void cmdPageDown(EditInstance *inst, uint8_t *) {
    prepareCursorMove(inst);
    leaveLine(inst);
    EditView *view = currentView(inst);
    view->topLine = clampedToLastLine(inst, view->topLine + view->height - 2);
    view->cursor.line += view->height - 2;
    clampCursorLine(inst);
}

void cmdGoToPosition(EditInstance *inst, uint8_t *rec) {
    goToPosition(inst, argI16(rec, 2), argI32(rec, 4));
}

void cmdGoToBytePosition(EditInstance *inst, uint8_t *rec) {
    int16_t byteCol = argI16(rec, 2);
    TextPos visual;
    toVisualPos(inst, makePos(argI32(rec, 4), byteCol < 0 ? int16_t{0} : byteCol), &visual);
    goToPosition(inst, visual.column, visual.line);
}

void cmdWindowLeftEdge(EditInstance *inst, uint8_t *) {
    recordCursor(inst);
    EditView *view = currentView(inst);
    view->cursor.column = atLeastColumnOne(view->leftColumn);
}

void cmdWindowRightEdge(EditInstance *inst, uint8_t *) {
    recordCursor(inst);
    EditView *view = currentView(inst);
    int32_t col = view->leftColumn + view->width - 1;
    if (col > EK_MAX_CURSOR_COLUMN) col = EK_MAX_CURSOR_COLUMN;
    view->cursor.column = atLeastColumnOne(static_cast<int16_t>(col));
}

void cmdCenterLine(EditInstance *inst, uint8_t *) {
    recordCursor(inst);
    EditView *view = currentView(inst);
    int32_t top = view->cursor.line - view->height / 2;
    view->topLine = top < 1 ? 1 : clampedToLastLine(inst, top);
}

void cmdMove(EditInstance *inst, uint8_t *rec) {
    uint8_t how = argU8(rec, 2);  // bits 0-3 the class, bit 4 forward, bit 5 cross lines
    int code = how & 0x0f;
    if (how & 0x10) code += 4;
    moveCursor(inst, code, (how & 0x20) != 0);
}

void cmdGoToMargin(EditInstance *inst, uint8_t *) {
    recordCursor(inst);
    currentView(inst)->cursor.column = atLeastColumnOne(inst->shared.rightMargin);
}
