// Views, rows and the cursor: ring walks, repaint bookkeeping, the scroll rule and CursorUndo.
#include "view/view.h"

#include <cstddef>

#include "edit/blocks.h"
#include "edit/typing.h"
#include "kernel/instance.h"
#include "text/line_store.h"

namespace {

// Row r of a view: the rows follow the head, one per window row, past the declared array.
RowState *rowOf(EditView *view, int32_t r) {
    auto *base = reinterpret_cast<uint8_t *>(view) + offsetof(EditView, rows);
    return reinterpret_cast<RowState *>(base + static_cast<size_t>(r) * sizeof(RowState));
}

// Calls visit(view) once for every view of the ring of the current view.
template <class Visit> void forEachView(EditInstance *inst, Visit &&visit) {
    EditView *first = currentView(inst);
    EditView *view = first;
    while (view != nullptr) {
        visit(view);
        view = view->nextView;
        if (view == first) break;
    }
}

int32_t lastLineOf(EditInstance *inst) {
    int32_t count = countLines(&inst->text);
    return count < 1 ? 1 : count;  // an empty text counts as one line
}

// How far d lies outside [0, m): negative before it, past m - 1 by how much after it.
int32_t over(int32_t d, int32_t m) {
    if (d < 0) return d;
    if (d < m) return 0;
    return d - m + 1;
}

// A shifted window line never drops below the first line of the text.
int32_t atLeastFirstLine(int32_t line) { return line < 1 ? 1 : line; }

}  // namespace

void resetViews(EditInstance *inst) {
    forEachView(inst, [](EditView *view) {
        view->cursor = makePos(1, 1);
        view->leftColumn = 1;
        view->topLine = 1;
    });
}

void markAllRowsDirty(EditInstance *inst) {
    forEachView(inst, [](EditView *view) {
        for (int32_t r = 0; r < view->height; ++r) rowOf(view, r)->dirtyColumn = 1;
    });
}

void markPositionDirty(EditInstance *inst, TextPos p) {
    int16_t visualCol = p.column < 1 ? int16_t{1} : p.column;
    // Colours of a keyword set may change from the start of the row.
    if (optionSet(inst, EK_OPT_ROW_REDRAW_WHOLE) || inst->shared.keywordSetId != 0) visualCol = 1;
    forEachView(inst, [&](EditView *view) {
        if (!lineShown(view, p.line)) return;
        RowState *row = rowOf(view, p.line - view->shownTopLine);
        if (row->dirtyColumn == 0 || row->dirtyColumn > visualCol) row->dirtyColumn = visualCol;
    });
}

void shiftViewRows(EditInstance *inst, int32_t line, int16_t delta) {
    forEachView(inst, [&](EditView *view) {
        const int32_t shownTop = view->shownTopLine;
        if (shownTop >= line) {  // the window keeps showing the same text
            view->shownTopLine = atLeastFirstLine(shownTop + delta);
            view->topLine = atLeastFirstLine(view->topLine + delta);
        }
        if (line < shownTop + view->height) {
            int32_t firstRow = (line > shownTop ? line : shownTop) - shownTop;
            for (int32_t r = firstRow; r < view->height; ++r) {
                RowState *row = rowOf(view, r);
                row->shift = static_cast<int16_t>(row->shift + delta);
            }
            // Text moved up into the last row, which must be painted.
            if (delta < 0 && view->height > 0) rowOf(view, view->height - 1)->dirtyColumn = 1;
        }
    });
}

bool lineShown(const EditView *view, int32_t line) {
    return view->shownTopLine <= line && line < view->shownTopLine + view->height;
}

int32_t viewsBottomLine(EditInstance *inst) {
    bool any = false;
    int32_t bottom = 0;
    forEachView(inst, [&](EditView *view) {
        int32_t end = view->shownTopLine + view->height;
        if (!any || end > bottom) bottom = end;
        any = true;
    });
    return bottom;
}

void scrollToCursor(EditInstance *inst) {
    EditView *view = currentView(inst);
    int32_t shiftCols = over(view->cursor.column - view->leftColumn, view->width - 1);
    view->leftColumn = static_cast<int16_t>(view->leftColumn + shiftCols);
    view->topLine += over(view->cursor.line - view->topLine, view->height - 1);
}

// Clamping first changes nothing in the column step, so the order of the rule is kept.
void keepCursorVisible(EditInstance *inst) {
    clampCursorLine(inst);
    scrollToCursor(inst);
}

void clampCursorLine(EditInstance *inst) {
    EditView *view = currentView(inst);
    int32_t extra = 0;
    if (optionSet(inst, EK_OPT_SCROLL_PAST_END) && view->height > 2) extra = view->height - 2;
    int32_t limit = lastLineOf(inst) + extra;
    if (view->cursor.line > limit) view->cursor.line = limit;
}

int32_t clampedToLastLine(EditInstance *inst, int32_t line) {
    int32_t last = lastLineOf(inst);
    return line > last ? last : line;
}

void applyCursorUndo(uint8_t *record, EditInstance *inst, int op) {
    if (op == EK_UNDO_OP_DISCARD) return;
    EditView *view = currentView(inst);
    uint8_t *stored = record + kCursorUndoPos;
    TextPos was = loadField<TextPos>(stored);
    storeField(stored, view->cursor);
    view->cursor = was;
}

uint8_t *appendCursorUndo(EditInstance *inst, int size, UndoKind kind) {
    EK_ASSERT(size >= static_cast<int>(sizeof(CursorUndo)));
    uint8_t *record = appendUndoRecord(inst, size, kind);
    if (record == nullptr) return nullptr;  // no memory and no frame to raise to
    storeField(record + kCursorUndoPos, currentView(inst)->cursor);
    return record;
}

void recordCursor(EditInstance *inst) {
    if (!undoRecords(inst)) return;
    appendCursorUndo(inst, sizeof(CursorUndo), applyCursorUndo);
}

void prepareCursorMove(EditInstance *inst) {
    recordCursor(inst);
    blockFollowRule(inst);
}

void goToLine(EditInstance *inst, int32_t line, bool scroll) {
    prepareCursorMove(inst);
    if (line < 1) line = 1;
    EditView *view = currentView(inst);
    if (line == view->cursor.line) return;
    leaveLine(inst);
    view->cursor.line = line;
    clampCursorLine(inst);
    if (scroll) keepCursorVisible(inst);
}
