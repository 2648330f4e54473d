// The block: where it lives in each mode, validity and activity, repainting, showing and hiding,
// following the cursor, extending from an anchor, the mark and jump commands and the mode switch.
//
// Modes 0, 1 and 3 keep the block as fixed marks 2 and 3 of the text (byte positions that follow
// edits); mode 2 keeps it as columnBlock (visual positions that stay put).
#include "edit/blocks.h"

#include "edit/range_delete.h"
#include "edit/typing.h"
#include "kernel/instance.h"
#include "search/search.h"
#include "text/columns.h"
#include "text/line_store.h"
#include "text/marks.h"
#include "view/view.h"

namespace {

constexpr size_t kBlockStateBlockAt = sizeof(CursorUndo);
constexpr size_t kBlockStateHiddenAt = kBlockStateBlockAt + sizeof(BlockRange);
static_assert(sizeof(BlockStateUndo) == kBlockStateHiddenAt + 1, "BlockStateUndo fields follow the cursor");
constexpr size_t kBlockModeAt = sizeof(UndoRecord);
static_assert(sizeof(BlockModeUndo) == kBlockModeAt + 1, "BlockModeUndo: the old mode after the head");

bool columnMode(const EditInstance *inst) { return inst->shared.blockMode == EK_BLOCK_COLUMNS; }

int32_t lastLine(EditInstance *inst) { return countLines(&inst->text); }
bool inText(EditInstance *inst, int32_t line) { return line >= 1 && line <= lastLine(inst); }

// The cursor as a byte position; {0, 0} when its line is not a line of the text.
TextPos cursorBytePos(EditInstance *inst) {
    const TextPos cursor = currentView(inst)->cursor;
    if (!inText(inst, cursor.line)) return makePos(0, 0);
    TextPos p;
    toBytePos(inst, cursor, &p);
    return p;
}

void setHiddenBit(EditInstance *inst, bool hidden) {
    const int32_t options = inst->shared.options;  // a packed field: no reference to it
    inst->shared.options = hidden ? (options | EK_OPT_BLOCK_HIDDEN) : (options & ~EK_OPT_BLOCK_HIDDEN);
}

void repaintBlockIfValid(EditInstance *inst) {
    BlockRange b;
    getBlock(inst, &b);
    if (blockValid(inst, &b)) repaintBlock(inst);
}

// Logs the visibility change (when recording and not replaying), then flips the bit.
void toggleVisibility(EditInstance *inst) {
    if (undoRecords(inst)) appendUndoRecord(inst, sizeof(BlockVisibilityUndo), applyBlockVisibilityUndo);
    setHiddenBit(inst, !optionSet(inst, EK_OPT_BLOCK_HIDDEN));
    repaintBlockIfValid(inst);
}

void setVisibility(EditInstance *inst, bool hidden) {
    if (optionSet(inst, EK_OPT_BLOCK_HIDDEN) == hidden) return;
    toggleVisibility(inst);
}


// By value: the fields of packed positions cannot be bound to references.
template <class T> T lesser(T a, T b) { return b < a ? b : a; }
template <class T> T greater(T a, T b) { return a < b ? b : a; }

// Extending a stream block repaints only the rows whose highlighting changed.
void repaintChangedEnds(EditInstance *inst, BlockRange before, BlockRange after) {
    blockExtent(inst, &before);
    blockExtent(inst, &after);
    const bool startMoved = before.start != after.start;
    const bool endMoved = before.end != after.end;
    BlockRange r;
    if (startMoved && endMoved) {
        r = byteRange(lesser(before.start, after.start), greater(before.end, after.end));
    } else if (startMoved) {
        r = byteRange(lesser(before.start, after.start), greater(before.start, after.start));
    } else if (endMoved) {
        r = byteRange(lesser(before.end, after.end), greater(before.end, after.end));
    } else {
        return;
    }
    repaintRange(inst, &r);
}

}  // namespace

// ---- the block as a range -------------------------------------------------------------------

TextPos withinText(EditInstance *inst, TextPos p) {
    if (p.line < 1) return p;
    TextStore *text = &inst->text;
    const int32_t last = countLines(text);
    if (p.line > last) return makePos(last, getLine(text, last)->length);
    const int16_t length = getLine(text, p.line)->length;
    if (p.column > length) p.column = length;
    if (p.column < 0) p.column = 0;
    return p;
}

void getBlock(EditInstance *inst, BlockRange *range) {
    BlockRange r;
    if (columnMode(inst)) {
        r.isColumn = 1;
        r.start = inst->shared.columnBlock[0];
        r.end = inst->shared.columnBlock[1];
    } else {
        r.isColumn = 0;
        r.start = withinText(inst, getMark(&inst->text, EK_MARK_BLOCK_START));
        r.end = withinText(inst, getMark(&inst->text, EK_MARK_BLOCK_END));
    }
    *range = r;
}

void setBlock(EditInstance *inst, const BlockRange *range) {
    const BlockRange r = *range;
    if (r.isColumn) {
        inst->shared.columnBlock[0] = r.start;
        inst->shared.columnBlock[1] = r.end;
    } else {
        setMark(&inst->text, EK_MARK_BLOCK_START, r.start);
        setMark(&inst->text, EK_MARK_BLOCK_END, r.end);
    }
}

void blockExtent(EditInstance *inst, BlockRange *range) {
    const uint8_t mode = inst->shared.blockMode;
    if (mode != EK_BLOCK_CHARS && mode != EK_BLOCK_LINES) return;
    TextStore *text = &inst->text;
    const int32_t last = lastLine(inst);
    TextPos end = range->end;
    if (mode == EK_BLOCK_LINES) range->start.column = 0;
    if (!inText(inst, end.line)) return;  // nothing to measure on a line outside the text
    const int16_t length = getLine(text, end.line)->length;
    if (mode == EK_BLOCK_CHARS) {
        if (end.column < length) {  // a character of the line: the one after it ends the block
            end.column = static_cast<int16_t>(end.column + 1);
        } else if (end.line < last) {
            end = makePos(end.line + 1, 0);
        }  // at or beyond the end of the last line the end stays
    } else {
        end = end.line < last ? makePos(end.line + 1, 0) : makePos(end.line, length);
    }
    range->end = end;
}

bool blockValid(EditInstance *inst, const BlockRange *range) {
    const BlockRange r = *range;
    if (r.start.line < 1 || r.end.line < 1) return false;
    switch (inst->shared.blockMode) {
    case EK_BLOCK_COLUMNS: return r.start.line <= r.end.line && r.start.column <= r.end.column;
    case EK_BLOCK_CHARS:
    case EK_BLOCK_LINES: return r.start <= r.end;
    default: return r.start < r.end;  // selection: an empty one is no block
    }
}

bool blockActive(EditInstance *inst, const BlockRange *range) {
    if (optionSet(inst, EK_OPT_BLOCK_HIDDEN) || !blockValid(inst, range)) return false;
    if (optionSet(inst, EK_OPT_PERSISTENT_BLOCK) || inst->shared.extendingBlock != 0) return true;
    const BlockRange r = *range;
    if (columnMode(inst)) {
        const TextPos c = currentView(inst)->cursor;
        return (c.line == r.start.line || c.line == r.end.line) &&
               (c.column == r.start.column || c.column == r.end.column);
    }
    const TextPos p = cursorBytePos(inst);
    return p == r.start || p == r.end;
}

bool blockIsActive(EditInstance *inst) {
    // A hidden block is never active: its ends need not be looked up (and clipped to the text).
    if (optionSet(inst, EK_OPT_BLOCK_HIDDEN)) return false;
    BlockRange b;
    getBlock(inst, &b);
    return blockActive(inst, &b);
}

bool blockRemovable(EditInstance *inst) {
    return !optionSet(inst, EK_OPT_PERSISTENT_BLOCK) && inst->shared.extendingBlock == 0 && blockIsActive(inst);
}

// ---- repainting and state -------------------------------------------------------------------

void repaintRange(EditInstance *inst, const BlockRange *range) {
    const BlockRange r = *range;
    TextPos start = r.start;
    if (!r.isColumn) toVisualPos(inst, r.start, &start);
    markPositionDirty(inst, start);
    // Lines no view showed need no mark: the walk stops at the first of them.
    int64_t lastShown = static_cast<int64_t>(viewsBottomLine(inst)) - 1;
    int64_t last = r.end.line < lastShown ? r.end.line : lastShown;
    int64_t first = static_cast<int64_t>(start.line) + 1;
    if (first < 1) first = 1;
    for (int64_t line = first; line <= last; ++line) markPositionDirty(inst, makePos(static_cast<int32_t>(line), 1));
}

void repaintBlock(EditInstance *inst) {
    BlockRange b;
    getBlock(inst, &b);
    blockExtent(inst, &b);
    repaintRange(inst, &b);
}

void recordBlockState(EditInstance *inst) {
    if (!undoRecords(inst)) return;
    BlockRange b;
    getBlock(inst, &b);
    const uint8_t hidden = optionSet(inst, EK_OPT_BLOCK_HIDDEN) ? 1 : 0;
    uint8_t *record = appendCursorUndo(inst, sizeof(BlockStateUndo), applyBlockStateUndo);
    if (record == nullptr) return;  // no memory and no frame to raise to
    storeField(record + kBlockStateBlockAt, b);
    record[kBlockStateHiddenAt] = hidden;
}

void hideBlock(EditInstance *inst) { setVisibility(inst, true); }
void showBlock(EditInstance *inst) { setVisibility(inst, false); }

void collapseBlock(EditInstance *inst) {
    hideBlock(inst);
    if (columnMode(inst)) {
        const TextPos c = currentView(inst)->cursor;
        inst->shared.columnBlock[0] = c;
        inst->shared.columnBlock[1] = c;
    } else {
        setMarkAtCursor(inst, EK_MARK_BLOCK_START);
        setMarkAtCursor(inst, EK_MARK_BLOCK_END);
    }
}

// ---- the cursor and marks -------------------------------------------------------------------

TextPos setMarkAtCursor(EditInstance *inst, int32_t id) {
    const TextPos p = cursorBytePos(inst);
    setMark(&inst->text, id, p);
    return p;
}

void goToBytePos(EditInstance *inst, TextPos p) {
    // A host may have put the mark anywhere: the position is brought onto the text first.
    const int32_t last = lastLine(inst);
    if (p.line > last) p.line = last;
    if (p.line < 1) p.line = 1;
    if (p.column < 0) p.column = 0;
    EditView *view = currentView(inst);
    if (p.line != view->cursor.line) leaveLine(inst);
    TextPos visual;
    toVisualPos(inst, p, &visual);
    if (visual.column > EK_MAX_CURSOR_COLUMN) visual.column = EK_MAX_CURSOR_COLUMN;
    view->cursor = visual;
}

void goToMark(EditInstance *inst, int32_t id) {
    recordCursor(inst);
    if (columnMode(inst) && (id == EK_MARK_BLOCK_START || id == EK_MARK_BLOCK_END)) {
        currentView(inst)->cursor = inst->shared.columnBlock[id - EK_MARK_BLOCK_START];
        return;
    }
    TextPos p = getMark(&inst->text, id);
    if (p.line == 0) p = makePos(1, 0);  // unset: the start of the text
    goToBytePos(inst, p);
}

// ---- rules other Parts run ------------------------------------------------------------------

void blockFollowRule(EditInstance *inst) {
    if (optionSet(inst, EK_OPT_PERSISTENT_BLOCK) || optionSet(inst, EK_OPT_BLOCK_HIDDEN)) return;
    if (inst->shared.extendingBlock != 0) return;
    BlockRange b;
    getBlock(inst, &b);
    if (blockValid(inst, &b)) collapseBlock(inst);
}

bool blockTypingRule(EditInstance *inst, bool scroll) {
    if (!blockRemovable(inst)) return false;
    if (!optionSet(inst, EK_OPT_TYPING_REPLACES_BLOCK)) {
        collapseBlock(inst);
        return false;
    }
    deleteBlock(inst, 0);
    if (scroll) keepCursorVisible(inst);
    return true;
}

// ---- undo kinds -----------------------------------------------------------------------------

void applyBlockVisibilityUndo(uint8_t *record, EditInstance *inst, int op) {
    if (op != EK_UNDO_OP_DISCARD) {
        setHiddenBit(inst, !optionSet(inst, EK_OPT_BLOCK_HIDDEN));
        repaintBlockIfValid(inst);
    }
    applyUndoRecord(record, inst, op);
}

// Undo and redo are one exchange of the recorded block with the current one; restoring a block
// shows it when it was shown, but never hides it (hiding has its own record).
void applyBlockStateUndo(uint8_t *record, EditInstance *inst, int op) {
    if (op != EK_UNDO_OP_DISCARD) {
        BlockRange current;
        getBlock(inst, &current);
        if (blockActive(inst, &current)) repaintRange(inst, &current);
        const BlockRange saved = loadField<BlockRange>(record + kBlockStateBlockAt);
        setBlock(inst, &saved);
        storeField(record + kBlockStateBlockAt, current);
        const uint8_t hiddenNow = optionSet(inst, EK_OPT_BLOCK_HIDDEN) ? 1 : 0;
        if (record[kBlockStateHiddenAt] == 0) {
            showBlock(inst);
            if (blockIsActive(inst)) repaintBlock(inst);
        }
        record[kBlockStateHiddenAt] = hiddenNow;
    }
    applyCursorUndo(record, inst, op);
}

// The corners are not converted again: the record only brings the mode back.
void applyBlockModeUndo(uint8_t *record, EditInstance *inst, int op) {
    if (op != EK_UNDO_OP_DISCARD) {
        const uint8_t saved = record[kBlockModeAt];
        record[kBlockModeAt] = inst->shared.blockMode;
        inst->shared.blockMode = saved;
        if (blockIsActive(inst)) repaintBlock(inst);
    }
    applyUndoRecord(record, inst, op);
}

// ---- commands -------------------------------------------------------------------------------

void cmdShowBlock(EditInstance *inst, uint8_t *) { showBlock(inst); }
void cmdHideBlock(EditInstance *inst, uint8_t *) { hideBlock(inst); }
void cmdToggleBlock(EditInstance *inst, uint8_t *) { toggleVisibility(inst); }

// Exchanges the cursor with mark 1, the position before the last jump.
void cmdGoToPrevious(EditInstance *inst, uint8_t *) {
    const TextPos previous = getMark(&inst->text, EK_MARK_ANCHOR);
    setMarkAtCursor(inst, EK_MARK_ANCHOR);
    recordCursor(inst);
    if (previous.line != 0) goToBytePos(inst, previous);
}

// A number outside the ten-entry table names no bookmark: it is reported as unset.
void cmdGoToBookmark(EditInstance *inst, uint8_t *rec) {
    constexpr int16_t kBookmarks = sizeof inst->shared.bookmarks / sizeof inst->shared.bookmarks[0];
    const int16_t n = argI16(rec, 2);
    const int32_t id = n >= 0 && n < kBookmarks ? inst->shared.bookmarks[n] : 0;
    if (id == 0) {
        rec[1] = 1;
        return;
    }
    goToMark(inst, id);
}

void cmdMark(EditInstance *inst, uint8_t *rec) {
    const uint8_t arg = argU8(rec, 2);
    const int32_t id = arg & 0x0f;
    const int action = arg >> 4;
    if (action == 0) {
        goToMark(inst, id);
        return;
    }
    if (id != EK_MARK_BLOCK_START && id != EK_MARK_BLOCK_END) {
        setMarkAtCursor(inst, id);
        return;
    }
    recordBlockState(inst);
    if (columnMode(inst)) {
        inst->shared.columnBlock[id - EK_MARK_BLOCK_START] = currentView(inst)->cursor;
    } else {
        setMarkAtCursor(inst, id);
    }
    if (blockIsActive(inst)) repaintBlock(inst);
}

void cmdBeginExtend(EditInstance *inst, uint8_t *) {
    EditView *view = currentView(inst);
    if (!inText(inst, view->cursor.line)) return;
    BlockRange b;
    getBlock(inst, &b);
    if (b.start.line == 0 || b.end.line == 0) {  // an unset block starts at the cursor
        setMarkAtCursor(inst, EK_MARK_BLOCK_START);
        setMarkAtCursor(inst, EK_MARK_BLOCK_END);
        getBlock(inst, &b);
    }
    recordBlockState(inst);

    // On an end (or corner) of an active block, the opposite one becomes the anchor.
    if (blockActive(inst, &b)) {
        const TextPos c = view->cursor;
        if (columnMode(inst)) {
            const TextPos topRight = makePos(b.start.line, b.end.column);
            const TextPos bottomLeft = makePos(b.end.line, b.start.column);
            bool onCorner = true;
            TextPos anchor = c;
            if (c == b.start) {
                anchor = b.end;
            } else if (c == b.end) {
                anchor = b.start;
            } else if (c == topRight) {
                anchor = bottomLeft;
            } else if (c == bottomLeft) {
                anchor = topRight;
            } else {
                onCorner = false;
            }
            inst->shared.columnAnchor = anchor;
            if (onCorner) {
                inst->shared.extendingBlock = 1;
                return;
            }
        } else {
            const TextPos p = setMarkAtCursor(inst, EK_MARK_ANCHOR);
            bool onEnd = true;
            if (p == b.start) {
                setMark(&inst->text, EK_MARK_ANCHOR, b.end);
            } else if (p == b.end) {
                setMark(&inst->text, EK_MARK_ANCHOR, b.start);
            } else {
                onEnd = false;
            }
            if (onEnd) {
                inst->shared.extendingBlock = 1;
                return;
            }
        }
    }

    // A new block grows from the cursor.
    if (columnMode(inst)) {
        inst->shared.columnAnchor = view->cursor;
    } else {
        setMarkAtCursor(inst, EK_MARK_ANCHOR);
    }
    collapseBlock(inst);
    inst->shared.extendingBlock = 1;
}

void cmdExtendToCursor(EditInstance *inst, uint8_t *) {
    InstanceShared &s = inst->shared;
    if (s.extendingBlock == 0) return;
    EditView *view = currentView(inst);
    BlockRange old;
    getBlock(inst, &old);
    s.extendingBlock = 0;
    const TextPos remembered = view->cursor;

    // A cursor below the text extends to the last line (to its end, except for a column block).
    const bool pulledIn = view->cursor.line > lastLine(inst);
    if (pulledIn) {
        view->cursor.line = lastLine(inst);
        if (!columnMode(inst)) view->cursor.column = EK_MAX_LINE_LENGTH;
    }

    if (columnMode(inst)) {
        const TextPos a = s.columnAnchor;
        const TextPos c = view->cursor;
        BlockRange next;
        next.isColumn = 1;
        next.start = makePos(lesser(a.line, c.line), lesser(a.column, c.column));
        next.end = makePos(greater(a.line, c.line), greater(a.column, c.column));
        setBlock(inst, &next);
        repaintRange(inst, &old);
        repaintRange(inst, &next);
    } else {
        const TextPos anchor = getMark(&inst->text, EK_MARK_ANCHOR);
        TextPos p;
        toBytePos(inst, view->cursor, &p);
        const BlockRange next = byteRange(lesser(anchor, p), greater(anchor, p));
        setBlock(inst, &next);
        repaintChangedEnds(inst, old, next);
    }

    if (pulledIn) {
        if (optionSet(inst, EK_OPT_PERSISTENT_BLOCK)) {
            view->cursor = remembered;
        } else if (!columnMode(inst)) {  // onto the byte under it: the end of the last line
            TextPos p;
            toBytePos(inst, view->cursor, &p);
            toVisualPos(inst, p, &view->cursor);
        }
    }
}

// Takes the search highlight away; the record lets undo bring it back.
void cmdClearMatch(EditInstance *inst, uint8_t *rec) {
    (void)rec;
    InstanceShared &s = inst->shared;
    if (s.matchValid == 0) return;
    recordMatchHighlight(inst, 1);
    const BlockRange match = s.matchRange;
    if (blockValid(inst, &match)) repaintRange(inst, &match);
    s.matchValid = 0;
    BlockRange cleared{};
    cleared.isColumn = 1;
    s.matchRange = cleared;
}

void cmdSetBlockMode(EditInstance *inst, uint8_t *rec) {
    InstanceShared &s = inst->shared;
    const uint8_t mode = argU8(rec, 2);
    const uint8_t old = s.blockMode;
    if (mode == old) return;
    if (inst->undoLog.recording != 0) {
        uint8_t *record = appendUndoRecord(inst, sizeof(BlockModeUndo), applyBlockModeUndo);
        if (record != nullptr) record[kBlockModeAt] = old;
    }
    if (blockIsActive(inst)) {
        repaintBlock(inst);
        if (mode == EK_BLOCK_COLUMNS) {  // the corners become visual; only the columns are ordered
            TextPos start, end;
            toVisualPos(inst, getMark(&inst->text, EK_MARK_BLOCK_START), &start);
            toVisualPos(inst, getMark(&inst->text, EK_MARK_BLOCK_END), &end);
            if (start.column > end.column) {
                const int16_t column = start.column;
                start.column = end.column;
                end.column = column;
            }
            s.columnBlock[0] = start;
            s.columnBlock[1] = end;
        } else if (old == EK_BLOCK_COLUMNS) {
            TextPos start, end;
            toBytePos(inst, s.columnBlock[0], &start);
            toBytePos(inst, s.columnBlock[1], &end);
            setMark(&inst->text, EK_MARK_BLOCK_START, start);
            setMark(&inst->text, EK_MARK_BLOCK_END, end);
        }
    }
    s.blockMode = mode;
    if (blockIsActive(inst)) repaintBlock(inst);
}
