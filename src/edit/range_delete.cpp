// Range deletion at the editing level and the two kinds that keep removed text in undoText.
//
// A stream deletion archives its text as whole new lines at the end of undoText, bounded by two
// undoText marks whose ids the RangeUndo keeps; undo copies the piece back, redo deletes the range
// again, and discard deletes the marks and queues the piece's lines for deletion. A column
// deletion is a stream deletion per line, after tabs straddling its edges are split into spaces.
#include "edit/range_delete.h"

#include "edit/blocks.h"
#include "edit/typing.h"
#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_edit.h"
#include "text/line_store.h"
#include "text/marks.h"
#include "view/line_states.h"
#include "view/view.h"

namespace {

constexpr size_t kStartAt = sizeof(CursorUndo);
constexpr size_t kArchiveId1At = kStartAt + sizeof(TextPos);
constexpr size_t kArchiveId2At = kArchiveId1At + sizeof(int32_t);
constexpr size_t kRestoreBlockAt = kArchiveId2At + sizeof(int32_t);
constexpr size_t kEndAt = kRestoreBlockAt + 1;
constexpr size_t kShowBlockAt = kEndAt + sizeof(TextPos);
constexpr size_t kInvertedAt = kShowBlockAt + 1;
constexpr size_t kDeletedModeAt = kInvertedAt + 1;
static_assert(sizeof(ArchiveUndo) == kEndAt && sizeof(RangeUndo) == kDeletedModeAt + 1,
              "archive fields follow the cursor record in order");

constexpr int32_t kNoMark = -1;  // an id no mark of a store ever has
constexpr uint8_t kSpace = ' ';



// A stream end as a position of the text: lines beyond the last end at the end of the last line,
// columns are kept within their line. Marks set by the host may lie anywhere.
TextPos ontoText(EditInstance *inst, TextPos p) {
    const int32_t last = countLines(&inst->text);
    if (p.line > last) return makePos(last, getLine(&inst->text, last)->length);
    if (p.line < 1) return makePos(1, 0);
    const int16_t length = getLine(&inst->text, p.line)->length;
    if (p.column > length) p.column = length;
    if (p.column < 0) p.column = 0;
    return p;
}

// A discard changes no text, but the archive protocol marks the text modified all the same; it
// runs while appending to the log, where a nested record would break the frame being written.
void markModifiedUnlogged(EditInstance *inst) {
    uint8_t &replaying = inst->undoLog.replaying;
    const uint8_t was = replaying;
    replaying = 1;
    markModified(inst);
    replaying = was;
}

int16_t lineDelta(int32_t lines) {
    if (lines < INT16_MIN) return INT16_MIN;
    if (lines > INT16_MAX) return INT16_MAX;
    return static_cast<int16_t>(lines);
}

void deleteStream(EditInstance *inst, TextPos from, TextPos to, uint8_t showBlockOnUndo, uint8_t markMod) {
    // The head of the first line and the tail of the last become one line: one that would pass the
    // longest line is refused, as the store could not join it and undo could not give it back.
    if (from.line != to.line) {
        const int joined = from.column + getLine(&inst->text, to.line)->length - to.column;
        if (joined > inst->text.maxLineLength) {
            notify(inst, EK_NOTIFY_LINE_TOO_LONG);
            return;
        }
    }
    // Logged first: a failure to archive leaves the text and the views as they were.
    if (markMod != 0) markModified(inst);
    appendRangeUndo(inst, from, to, showBlockOnUndo, 0);
    const BlockRange r = byteRange(from, to);
    repaintRange(inst, &r);
    shiftViewRows(inst, to.line + 1, lineDelta(from.line - to.line));
    deleteRange(&inst->text, from, to);
    refreshLineStates(inst, from.line);
}

// One line of a column deletion: visual columns startCol to endCol inclusive.
void deleteColumnsOfLine(EditInstance *inst, int32_t line, int16_t startCol, int16_t endCol) {
    TextStore *text = &inst->text;
    const TabSettings *tabs = inst->shared.tabSettings;
    const int16_t afterCol = endCol < INT16_MAX ? static_cast<int16_t>(endCol + 1) : endCol;
    LineRef ref = getLineRef(text, line);
    const int16_t length = ref.record->length;
    const ColumnHit first = byteAtColumn(ref, startCol, tabs);
    if (first.byteCol >= length) {  // the line ends before the rectangle
        markPositionDirty(inst, makePos(line, startCol));
        return;
    }
    // The split spaces lengthen the line for a moment; a line that has no room keeps its text.
    const ColumnHit after = byteAtColumn(ref, afterCol, tabs);
    const int16_t afterSplit = after.byteCol < length ? after.remainder : int16_t{0};
    if (length + first.remainder + afterSplit > text->maxLineLength) {
        notify(inst, EK_NOTIFY_LINE_TOO_LONG);
        markPositionDirty(inst, makePos(line, startCol));
        return;
    }

    int16_t startIdx = first.byteCol;
    if (first.remainder > 0) {  // the left edge falls inside a tab
        insertChars(inst, line, startIdx, kSpace, first.remainder);
        startIdx = static_cast<int16_t>(startIdx + first.remainder);
    }
    ref = getLineRef(text, line);
    const ColumnHit last = byteAtColumn(ref, afterCol, tabs);
    int16_t endIdx = last.byteCol;
    if (last.byteCol < ref.record->length && last.remainder > 0) {  // so does the right edge
        insertChars(inst, line, endIdx, kSpace, last.remainder);
        endIdx = static_cast<int16_t>(endIdx + last.remainder);
    }
    if (startIdx < endIdx) {
        deleteBytes(inst, line, startIdx, endIdx);
    } else {
        markPositionDirty(inst, makePos(line, startCol));
    }
}

}  // namespace

// ---- deletion -------------------------------------------------------------------------------

bool lineProtected(EditInstance *inst, int32_t n) {
    if (n < 1 || n > countLines(&inst->text)) return false;
    return (getLine(&inst->text, n)->attribute() & kProtectBit) != 0;
}


void deleteRange(EditInstance *inst, const BlockRange *range, uint8_t showBlockOnUndo, uint8_t markModified) {
    if (!blockValid(inst, range)) return;
    const BlockRange r = *range;
    if (inst->shared.blockMode == EK_BLOCK_COLUMNS) {
        // Lines below the text have nothing to delete and nothing to show.
        const int32_t last = countLines(&inst->text);
        const int32_t lineEnd = r.end.line;
        const int32_t lineLast = lineEnd < last ? lineEnd : last;
        for (int32_t line = r.start.line; line <= lineLast; ++line)
            deleteColumnsOfLine(inst, line, r.start.column, r.end.column);
        return;
    }
    deleteStream(inst, ontoText(inst, r.start), ontoText(inst, r.end), showBlockOnUndo, markModified);
}

void deleteBytes(EditInstance *inst, int32_t line, int16_t from, int16_t to) {
    BlockModeScope selection(inst, EK_BLOCK_SELECTION);
    const BlockRange r = byteRange(makePos(line, from), makePos(line, to));
    deleteRange(inst, &r, 0, 1);
}

uint8_t deleteBlock(EditInstance *inst, uint8_t useMarks) {
    BlockModeScope mode(inst, useMarks != 0 ? uint8_t{EK_BLOCK_SELECTION} : inst->shared.blockMode);
    BlockRange range;
    bool usable;
    if (useMarks != 0) {
        range = byteRange(withinText(inst, getMark(&inst->text, EK_MARK_RANGE_START)),
                          withinText(inst, getMark(&inst->text, EK_MARK_RANGE_END)));
        usable = blockValid(inst, &range);
    } else {
        getBlock(inst, &range);
        usable = blockActive(inst, &range);
    }
    const int32_t last = countLines(&inst->text);
    const int32_t lineStart = range.start.line, lineEnd = range.end.line;  // packed fields: copies
    const int32_t lineFirst = lineStart < 1 ? 1 : lineStart;
    const int32_t lineLast = lineEnd < last ? lineEnd : last;
    for (int32_t line = lineFirst; line <= lineLast; ++line)
        if (lineProtected(inst, line)) return kBlockProtected;
    if (!usable) return 0;

    if (useMarks == 0) {
        blockExtent(inst, &range);
        recordBlockState(inst);
    }
    setMarkAtCursor(inst, EK_MARK_CURSOR);
    deleteRange(inst, &range, useMarks == 0 ? 1 : 0, 1);
    if (useMarks == 0) hideBlock(inst);
    const TextPos cursorMark = getMark(&inst->text, EK_MARK_CURSOR);
    if (cursorMark.line != 0) toVisualPos(inst, cursorMark, &currentView(inst)->cursor);
    return 0;
}

void cmdDeleteBlock(EditInstance *inst, uint8_t *rec) { (void)deleteBlock(inst, argU8(rec, 2)); }

// ---- the archive ----------------------------------------------------------------------------

void fillArchiveUndo(EditInstance *inst, uint8_t *record, TextPos from, TextPos to) {
    TextStore *archive = &inst->undoText;
    storeField(record + kStartAt, from);
    storeField<int32_t>(record + kArchiveId1At, kNoMark);
    storeField<int32_t>(record + kArchiveId2At, kNoMark);
    record[kRestoreBlockAt] = 0;

    int32_t linesBefore = 0;
    int32_t id1 = kNoMark;
    int32_t id2 = kNoMark;
    const int16_t code = protect(inst->errorContext, [&] {
        ensureLine(archive);  // line 1 of an archive is never part of a piece
        linesBefore = countLines(archive);
        TextPos start, end;
        appendCopy(archive, &inst->text, from, to, &start, &end, true);
        id1 = addMark(archive, start);
        id2 = addMark(archive, end);
    });
    if (code == 0) {
        storeField<int32_t>(record + kArchiveId1At, id1);
        storeField<int32_t>(record + kArchiveId2At, id2);
        return;
    }
    // The record keeps only its cursor; what was copied goes with the next archive deletion.
    storeField<UndoKind>(record, applyCursorUndo);
    if (id1 != kNoMark) deleteMark(archive, id1);
    const int32_t linesNow = countLines(archive);
    if (linesBefore >= 1 && linesNow > linesBefore) {
        queueArchiveDeletion(inst, makePos(linesBefore + 1, 0), makePos(linesNow, getLine(archive, linesNow)->length));
    }
    raise(inst->errorContext, code);
}

uint8_t *appendRangeUndo(EditInstance *inst, TextPos start, TextPos end, uint8_t showBlockOnUndo,
                         uint8_t inverted) {
    if (!undoRecords(inst)) return nullptr;
    uint8_t *record = appendCursorUndo(inst, sizeof(RangeUndo), applyRangeUndo);
    if (record == nullptr) return nullptr;  // no memory and no frame to raise to
    storeField(record + kEndAt, end);
    record[kShowBlockAt] = showBlockOnUndo;
    record[kInvertedAt] = inverted;
    record[kDeletedModeAt] = inst->shared.blockMode;
    fillArchiveUndo(inst, record, start, end);
    return record;
}

namespace {

// A piece within one line goes back into the line at p as an insertion of its bytes, marks
// shifting as for any insertion within a line; the line keeps its identity and no chunk is made.
// False, with nothing changed, where the general copy must do it: p off its line, or a piece the
// line cannot take (which the general copy refuses in turn).
bool insertPieceInLine(TextStore *text, TextPos p, TextStore *archive, TextPos a, TextPos b, TextPos *start,
                       TextPos *end) {
    if (a.line != b.line || b.column < a.column || p.line < 1 || p.line > countLines(text)) return false;
    const int16_t n = static_cast<int16_t>(b.column - a.column);
    const int16_t length = getLine(text, p.line)->length;
    if (p.column < 0 || p.column > length || length + n > text->maxLineLength) return false;
    const LineRecord *piece = getLine(archive, a.line);
    if (a.column < 0 || b.column > piece->length) return false;
    *start = p;
    *end = makePos(p.line, static_cast<int16_t>(p.column + n));
    if (n == 0) return true;
    makeRoom(text, p.line, n);  // may raise: nothing has changed yet
    const int growth = recordSize(length + n) - recordSize(length);
    getLine(text, p.line);
    const Chunk *c = text->cacheChunk;
    if (growth > text->chunkSize - static_cast<int>(c->usedEnd - c->buffer)) return true;  // refused without a frame
    // Records of the archive do not move while the text grows.
    const uint8_t *bytes = piece->bytes() + a.column;
    const LineRef ref = resizeLineRecord(text, p.line, n);
    uint8_t *gap = openGap(text, ref, p.column, n);
    std::memcpy(gap, bytes, static_cast<size_t>(n));
    text->cacheChunk->cachedTabs = -1;
    shiftColumns(text, p, n);
    return true;
}

}  // namespace

void applyArchiveUndo(uint8_t *record, EditInstance *inst, int op) {
    TextStore *archive = &inst->undoText;
    const int32_t id1 = loadField<int32_t>(record + kArchiveId1At);
    const int32_t id2 = loadField<int32_t>(record + kArchiveId2At);
    const TextPos a = getMark(archive, id1);
    const TextPos b = getMark(archive, id2);
    const bool archived = a.line >= 2 && b.line >= a.line;  // pieces lie below line 1
    if (op == EK_UNDO_OP_DISCARD) {
        markModifiedUnlogged(inst);
        deleteMark(archive, id2);
        deleteMark(archive, id1);
        if (archived) queueArchiveDeletion(inst, a, b);
    } else {
        markModified(inst);
        if (op == EK_UNDO_OP_UNDO && archived) {
            TextPos start, end;
            const TextPos at = loadField<TextPos>(record + kStartAt);
            if (!insertPieceInLine(&inst->text, at, archive, a, b, &start, &end))
                insertCopy(&inst->text, at, archive, a, b, &start, &end, true);
            const BlockRange inserted = byteRange(start, end);
            repaintRange(inst, &inserted);
            shiftViewRows(inst, end.line + 1, lineDelta(end.line - start.line));
            refreshLineStates(inst, start.line);
            if (record[kRestoreBlockAt] != 0) setBlock(inst, &inserted);
        }
    }
    applyCursorUndo(record, inst, op);
}

void applyRangeUndo(uint8_t *record, EditInstance *inst, int op) {
    if (record[kInvertedAt] != 0) {  // an insertion: undoing it deletes, redoing it re-inserts
        if (op == EK_UNDO_OP_UNDO) {
            op = EK_UNDO_OP_REDO;
        } else if (op == EK_UNDO_OP_REDO) {
            op = EK_UNDO_OP_UNDO;
        }
    }
    if (op == EK_UNDO_OP_REDO) {
        // The record holds a stream range whatever the mode was: column mode replays as a selection.
        const uint8_t mode = record[kDeletedModeAt];
        BlockModeScope scope(inst, mode == EK_BLOCK_COLUMNS ? uint8_t{EK_BLOCK_SELECTION} : mode);
        const BlockRange r = byteRange(loadField<TextPos>(record + kStartAt), loadField<TextPos>(record + kEndAt));
        deleteRange(inst, &r, 0, 1);
    } else if (op == EK_UNDO_OP_UNDO) {
        markModified(inst);
    } else {
        markModifiedUnlogged(inst);
    }
    applyArchiveUndo(record, inst, op);
    if (op == EK_UNDO_OP_UNDO && record[kShowBlockAt] != 0) showBlock(inst);
}
