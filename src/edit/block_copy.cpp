// Block copy and move: the checks, the preparation of the insertion point, the column loop, the
// copy and the move of one piece through undoText, the copy from another instance and the kinds.
//
// Every block operation logs the block state before and after its edits: undoing the edits
// moves the block's marks (a deleted copy collapses them), so the record logged last keeps the
// finished block for the redo, and the one logged first restores the block the undo must end with.
#include "edit/block_copy.h"

#include "edit/blocks.h"
#include "edit/range_delete.h"
#include "edit/typing.h"
#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_edit.h"
#include "text/line_store.h"
#include "text/line_tags.h"
#include "text/marks.h"
#include "text/scanning.h"
#include "view/line_states.h"
#include "view/view.h"

namespace {

constexpr size_t kCopySourceAt = sizeof(CursorUndo);
constexpr size_t kCopyCopyAt = kCopySourceAt + sizeof(BlockRange);
static_assert(sizeof(CopyUndo) == kCopyCopyAt + sizeof(BlockRange), "CopyUndo fields follow the cursor");
constexpr size_t kMoveRemovedAt = sizeof(CursorUndo);
constexpr size_t kMoveMovedToAt = kMoveRemovedAt + sizeof(TextPos);
constexpr size_t kMoveDestinationAt = kMoveMovedToAt + sizeof(BlockRange);
constexpr size_t kMoveSourceAt = kMoveDestinationAt + sizeof(TextPos);
static_assert(sizeof(MoveUndo) == kMoveSourceAt + sizeof(BlockRange), "MoveUndo fields follow the cursor");

constexpr uint8_t kSpace = ' ';
// The tag of a staged last line that takes no identity along: it gets the tail's on insertion.
constexpr int32_t kNoIdentity = -1;


int16_t clampToI16(int32_t v) {
    if (v < INT16_MIN) return INT16_MIN;
    if (v > INT16_MAX) return INT16_MAX;
    return static_cast<int16_t>(v);
}

int16_t lineLength(TextStore *store, int32_t line) { return getLine(store, line)->length; }
// By value: packed fields cannot bind to references.
int32_t lowerLine(int32_t a, int32_t b) { return a < b ? a : b; }
bool lineOf(TextStore *store, int32_t line) { return line >= 1 && line <= countLines(store); }

TextPos visualOf(EditInstance *inst, TextPos bytePos) {
    TextPos v;
    toVisualPos(inst, bytePos, &v);
    return v;
}

// Lines first..last repaint from column 1 in every view; lines no view showed are skipped.
void markLinesDirty(EditInstance *inst, int32_t lineFirst, int32_t lineLast) {
    const int32_t lastShown = viewsBottomLine(inst) - 1;
    if (lineLast > lastShown) lineLast = lastShown;
    if (lineFirst < 1) lineFirst = 1;
    for (int32_t line = lineFirst; line <= lineLast; ++line) markPositionDirty(inst, makePos(line, 1));
}

// Where the ends of range go when h bytes are inserted at p: text from p on moves, and an end
// at p moves only with a start at p (the block then begins there).
void shiftForInsertion(BlockRange *range, TextPos p, int16_t h) {
    const bool startMoves = range->start.line == p.line && range->start.column >= p.column;
    const bool endMoves = range->end.line == p.line &&
                          (range->end.column > p.column || (range->end.column == p.column && startMoves));
    if (startMoves) range->start.column = static_cast<int16_t>(range->start.column + h);
    if (endMoves) range->end.column = static_cast<int16_t>(range->end.column + h);
}

// Whether range of source, inserted at p of the text after h spaces there, leaves every joined
// line within the longest line.
bool pieceFits(EditInstance *inst, TextStore *source, TextPos p, int16_t h, const BlockRange &range) {
    TextStore *text = &inst->text;
    if (!lineOf(text, p.line)) return true;
    const int32_t length = lineLength(text, p.line) + h;
    const int32_t head = p.column + h;
    const int32_t tail = length - head;
    const int32_t longest = text->maxLineLength;
    if (range.start.line == range.end.line) return length + (range.end.column - range.start.column) <= longest;
    const int32_t firstPart = lineLength(source, range.start.line) - range.start.column;
    return head + firstPart <= longest && range.end.column + tail <= longest;
}

// insertCopy into the text that, should it fail, takes out again what it left there (a failed
// copy leaves the line of p split and part of the copy in between), so that the text is as it
// was; the error then goes on. A mark at p follows the start of the text after p throughout.
bool insertWhole(EditInstance *inst, TextPos p, TextStore *source, TextPos from, TextPos to, BlockRange *inserted,
                 bool keepTags) {
    TextStore *text = &inst->text;
    const int32_t linesBefore = countLines(text);
    // A copy carries no line identities. Going in at the blank head of a line, it would leave the
    // line's content (the tail) with the identity of its own last line, none: the line's tag and
    // attribute go back to the tail, as a line keeps them when lines are inserted above it.
    const bool keepTailIdentity = !keepTags && lineOf(text, p.line) && headBlank(text, p);
    const int32_t tailTag = keepTailIdentity ? tagOf(text, p.line) : 0;
    const int tailAttribute = keepTailIdentity ? getLine(text, p.line)->attribute() : 0;
    const int32_t tailMark = addMark(text, p);
    if (tailMark < 0) return false;  // no mark, and no frame to raise to
    bool done = false;
    const int16_t code = protect(inst->errorContext, [&] {
        done = insertCopy(text, p, source, from, to, &inserted->start, &inserted->end, keepTags);
    });
    if (code == 0 && done && keepTailIdentity) {
        const int32_t tailLine = getMark(text, tailMark).line;
        LineRecord *r = getLine(text, tailLine);
        makeTagsExplicit(text, text->cacheChunk);
        r->tag = tailTag;
        r->setAttribute(tailAttribute);
    }
    if (code != 0) {
        // Until the copy is complete and not yet joined, the tail is the line after the lines
        // added. A copy that failed half way moved the marks from the tail on by one line only
        // (its first step): they are brought down to the tail first.
        const int32_t tailLine = p.line + (countLines(text) - linesBefore);
        const int32_t markLine = getMark(text, tailMark).line;
        if (markLine != tailLine && markLine == p.line + 2)
            marksAfterInsert(text, makePos(p.line + 2, 0), makePos(0, 0), makePos(tailLine - markLine, 0));
    }
    const TextPos tail = getMark(text, tailMark);
    deleteMark(text, tailMark);
    if (code == 0) return done;
    if (p < tail) deleteRange(text, p, tail);
    *inserted = byteRange(p, p);
    raise(inst->errorContext, code);
    return false;
}

// The identity rules of a move for the staged copy of range: a first line taken only in part
// leaves its identity behind, and a last line taken only as far as its leading blanks takes none.
void passIdentities(EditInstance *inst, const BlockRange &range, const BlockRange &staged) {
    TextStore *text = &inst->text;
    TextStore *archive = &inst->undoText;
    const KernelInterface *ki = kernelOf(inst);
    auto setTag = [archive](int32_t line, int32_t tag) {
        LineRecord *r = getLine(archive, line);
        makeTagsExplicit(archive, archive->cacheChunk);
        r->tag = tag;
    };
    if (leadingBlanks(getLine(text, range.start.line), ki) < range.start.column) setTag(staged.start.line, 0);
    if (range.start.line != range.end.line && leadingBlanks(getLine(text, range.end.line), ki) >= range.end.column)
        setTag(staged.end.line, kNoIdentity);
}

// With fillToCursorLine's protocol: empty lines appended up to line, one AppendLinesUndo.
void appendLinesUpTo(EditInstance *inst, int32_t line) {
    TextStore *text = &inst->text;
    const int32_t before = countLines(text);
    const int32_t k = line - before;
    if (k <= 0) return;
    if (k >= linesBeyondCapacity(text) - before) {  // further down than any text reaches
        raise(inst->errorContext, EK_ERR_NO_MEMORY);
        return;
    }
    markModified(inst);
    const int16_t code = protect(inst->errorContext, [&] {
        for (int32_t i = 0; i < k; ++i) {
            const int32_t last = countLines(text);
            splitLine(text, makePos(last, lineLength(text, last)));
        }
    });
    // Lines appended before a failure are logged too, so that undo takes them away again.
    const int32_t appended = countLines(text) - before;
    if (appended > 0) refreshLineStates(inst, before + 1);
    if (appended > 0 && undoRecords(inst)) {
        uint8_t *rec = appendUndoRecord(inst, sizeof(AppendLinesUndo), applyAppendLinesUndo);
        if (rec != nullptr) storeField<int32_t>(rec + sizeof(UndoRecord), appended);
    }
    if (code != 0) raise(inst->errorContext, code);
}

// A record logged before the change it describes, whose fields are known only after it: should
// the change fail, the record becomes a plain CursorUndo, whose cursor exchange still fits it.
void abandonRecord(uint8_t *rec) {
    if (rec != nullptr) storeField<UndoKind>(rec, applyCursorUndo);
}

// Range of source inserted at p, logged as an inserted range (undo deletes it, redo copies it
// back from the archive) and redisplayed as copyPiece does; *inserted is where it lies.
bool insertForeign(EditInstance *inst, EditInstance *source, TextPos p, const BlockRange *range,
                   BlockRange *inserted) {
    TextStore *text = &inst->text;
    const BlockRange r = *range;
    *inserted = byteRange(p, p);
    if (!insertionFits(text, p, &source->text, r.start, r.end)) {
        notify(inst, EK_NOTIFY_LINE_TOO_LONG);
        return false;
    }
    BlockRange n = byteRange(p, p);
    if (source == inst) {  // one store: the text goes through undoText like a copy
        stageAndInsert(inst, p, &r, false, &n);
    } else {
        insertWhole(inst, p, &source->text, r.start, r.end, &n, false);
    }
    markModified(inst);
    // The record archives the inserted text, so it comes after it; without it the text goes again.
    const int16_t code = protect(inst->errorContext, [&] { appendRangeUndo(inst, n.start, n.end, 0, 1); });
    if (code != 0) {
        deleteRange(text, n.start, n.end);
        raise(inst->errorContext, code);
        return false;
    }
    markPositionDirty(inst, visualOf(inst, p));
    shiftViewRows(inst, p.line + 1, clampToI16(r.end.line - r.start.line));
    refreshLineStates(inst, n.start.line);
    *inserted = n;
    return true;
}

// Where the lines of a column block come from and what copies one of them.
struct ColumnSource {
    EditInstance *source;  // whose lines and tab settings are read
    PieceFn piece;         // null: a copy from another instance
};

// The bytes of source line i under visual columns s up to e (exclusive), in byte form.
BlockRange columnsOfLine(EditInstance *source, int32_t i, int16_t s, int16_t e) {
    const LineRef ref = getLineRef(&source->text, i);
    const TabSettings *tabs = source->shared.tabSettings;
    return byteRange(makePos(i, byteAtColumn(ref, s, tabs).byteCol), makePos(i, byteAtColumn(ref, e, tabs).byteCol));
}

// Source line i of a column block to visual column c0 of line d.
void columnPiece(EditInstance *inst, const ColumnSource &from, int32_t i, int32_t d, int16_t c0, int16_t s,
                 int16_t e) {
    if (!lineOf(&from.source->text, i)) return;  // a column block may reach below its text
    if (!lineOf(&inst->text, d)) return;
    const ColumnHit at = byteAtColumn(getLineRef(&inst->text, d), c0, inst->shared.tabSettings);
    if (!pieceFits(inst, &from.source->text, makePos(d, at.byteCol), at.remainder, columnsOfLine(from.source, i, s, e))) {
        notify(inst, EK_NOTIFY_LINE_TOO_LONG);
        return;
    }
    insertChars(inst, d, at.byteCol, kSpace, at.remainder);
    const TextPos destination = makePos(d, static_cast<int16_t>(at.byteCol + at.remainder));
    // Measured after the filling: spaces put into the source's own line move its bytes.
    const BlockRange range = columnsOfLine(from.source, i, s, e);
    if (from.piece != nullptr) {
        from.piece(inst, destination, &range);
    } else {
        BlockRange inserted;
        insertForeign(inst, from.source, destination, &range, &inserted);
    }
}

// The column block b to the cursor, line by line; the block becomes the copy's rectangle.
void transferColumns(EditInstance *inst, const BlockRange &b, const ColumnSource &from) {
    const EditView *view = currentView(inst);
    const int16_t c0 = view->cursor.column;
    const int32_t cursorLine = view->cursor.line;
    const int16_t s = b.start.column;
    const int16_t e = clampToI16(b.end.column + 1);
    const int32_t k = b.end.line - b.start.line;
    // Going from the far end when the destination lies below keeps overlapping lines unread
    // until they are copied.
    const bool forward = cursorLine <= b.start.line;
    if (!forward) {
        appendLinesUpTo(inst, cursorLine + k);
    } else {  // only another instance's lines can reach below this text
        const int32_t sourceLast = countLines(&from.source->text);
        const int32_t lineLast = lowerLine(b.end.line, sourceLast);
        appendLinesUpTo(inst, cursorLine + (lineLast - b.start.line));
    }
    for (int32_t j = 0; j <= k; ++j) {
        const int32_t i = forward ? b.start.line + j : b.end.line - j;
        columnPiece(inst, from, i, cursorLine + (i - b.start.line), c0, s, e);
    }
    BlockRange copy;
    copy.isColumn = 1;
    copy.start = makePos(cursorLine, c0);
    copy.end = makePos(cursorLine + k, clampToI16(c0 + e - s - 1));
    setBlock(inst, &copy);
}

// Step 2 of transferBlock: a move whose destination lies in the block. Beyond the text's own
// rule, an insertion point strictly inside the block's extent is refused too, since the move
// would then delete the copy along with the source.
bool movesOntoItself(EditInstance *inst, const BlockRange &b) {
    const TextPos cursor = currentView(inst)->cursor;
    const uint8_t mode = inst->shared.blockMode;
    if (mode == EK_BLOCK_COLUMNS) {
        const int64_t lowest = 2 * static_cast<int64_t>(b.start.line) - b.end.line;
        return lowest <= cursor.line && cursor.line <= b.end.line;
    }
    TextStore *text = &inst->text;
    if (!lineOf(text, cursor.line)) return false;
    const ColumnHit hit = byteAtColumn(getLineRef(text, cursor.line), cursor.column, inst->shared.tabSettings);
    TextPos p = makePos(cursor.line, hit.byteCol);
    if (b.start <= p && (p < b.end || (p == b.end && hit.remainder == 0))) return true;
    BlockRange extent = b;
    blockExtent(inst, &extent);
    if (mode == EK_BLOCK_LINES) {
        p.column = 0;
    } else if (hit.remainder > 0) {
        shiftForInsertion(&extent, p, hit.remainder);
        p.column = static_cast<int16_t>(p.column + hit.remainder);
    }
    return extent.start < p && p < extent.end;
}

}  // namespace

// ---- pieces ---------------------------------------------------------------------------------

bool stageAndInsert(EditInstance *inst, TextPos destination, const BlockRange *range, bool move,
                    BlockRange *inserted) {
    TextStore *text = &inst->text;
    TextStore *archive = &inst->undoText;
    const BlockRange r = *range;
    *inserted = byteRange(destination, destination);
    if (!insertionFits(text, destination, text, r.start, r.end)) return false;
    ensureLine(archive);  // line 1 of an archive never belongs to a piece
    const int32_t linesBefore = countLines(archive);
    BlockRange n = *inserted;
    bool done = false;
    const int16_t code = protect(inst->errorContext, [&] {
        BlockRange staged = byteRange(destination, destination);
        appendCopy(archive, text, r.start, r.end, &staged.start, &staged.end, move);
        // Text from within one line takes no identity along, as a copy takes none: its line stays
        // in the text with its own, which would otherwise stand twice (and the line the text goes
        // into keeps its own).
        const bool identities = move && r.start.line != r.end.line;
        if (identities) passIdentities(inst, r, staged);
        done = insertWhole(inst, destination, archive, staged.start, staged.end, &n, identities);
    });
    // The staged lines go whatever happened, also what a failing copy left of them.
    const int32_t linesNow = countLines(archive);
    if (linesNow > linesBefore)
        removeArchivedPiece(archive, makePos(linesBefore + 1, 0), makePos(linesNow, lineLength(archive, linesNow)));
    if (code != 0) {
        raise(inst->errorContext, code);
        return false;
    }
    if (done) *inserted = n;
    return done;
}

bool copyPiece(EditInstance *inst, TextPos destination, const BlockRange *range) {
    TextStore *text = &inst->text;
    const BlockRange r = byteRange(range->start, range->end);
    if (!insertionFits(text, destination, text, r.start, r.end)) {
        notify(inst, EK_NOTIFY_LINE_TOO_LONG);
        return false;
    }
    // Logged first, with the copy's place filled in once it is known: a failed copy leaves the
    // text as it was, and then neither its record nor the rows claim otherwise.
    markModified(inst);
    uint8_t *rec = nullptr;
    if (undoRecords(inst)) {
        rec = appendCursorUndo(inst, sizeof(CopyUndo), applyCopyUndo);
        if (rec == nullptr) return false;  // no memory, and no frame to raise to
        storeField(rec + kCopySourceAt, r);
        storeField(rec + kCopyCopyAt, byteRange(destination, destination));
    }
    BlockRange n;
    const int16_t code = protect(inst->errorContext, [&] { stageAndInsert(inst, destination, &r, false, &n); });
    if (code != 0) {
        abandonRecord(rec);
        raise(inst->errorContext, code);
        return false;
    }
    if (rec != nullptr) storeField(rec + kCopyCopyAt, n);
    markPositionDirty(inst, visualOf(inst, destination));
    shiftViewRows(inst, destination.line + 1, clampToI16(r.end.line - r.start.line));
    BlockRange form = n;
    blockForm(inst, &form);
    setBlock(inst, &form);
    refreshLineStates(inst, n.start.line);
    return true;
}

bool movePiece(EditInstance *inst, TextPos destination, const BlockRange *range) {
    TextStore *text = &inst->text;
    const BlockRange r = byteRange(range->start, range->end);
    if (!insertionFits(text, destination, text, r.start, r.end)) {
        notify(inst, EK_NOTIFY_LINE_TOO_LONG);
        return false;
    }
    if (r.start.line == r.end.line) {
        markPositionDirty(inst, visualOf(inst, destination));
        markPositionDirty(inst, visualOf(inst, r.start));
    } else if (destination < r.start) {
        markLinesDirty(inst, destination.line, r.end.line);
    } else {
        markLinesDirty(inst, r.start.line, destination.line);
    }

    // Logged first, as a copy is; its places are filled in once the move is done.
    markModified(inst);
    uint8_t *rec = nullptr;
    if (undoRecords(inst)) {
        rec = appendCursorUndo(inst, sizeof(MoveUndo), applyMoveUndo);
        if (rec == nullptr) return false;  // no memory, and no frame to raise to
        storeField(rec + kMoveRemovedAt, destination);
        storeField(rec + kMoveMovedToAt, byteRange(destination, destination));
        storeField(rec + kMoveDestinationAt, destination);
        storeField(rec + kMoveSourceAt, r);
    }

    // Marks 4 and 5 follow the source through the insertion.
    setMark(text, EK_MARK_RANGE_START, r.start);
    setMark(text, EK_MARK_RANGE_END, r.end);
    BlockRange n;
    int16_t code = protect(inst->errorContext, [&] { stageAndInsert(inst, destination, &r, true, &n); });
    if (code != 0) {
        abandonRecord(rec);
        raise(inst->errorContext, code);
        return false;
    }
    // An insertion right at the source's end pushed that end behind the copy.
    if (destination == r.end) {
        setMark(text, EK_MARK_RANGE_END, n.start);
        if (r.start == r.end) setMark(text, EK_MARK_RANGE_START, n.start);
    }
    setMark(text, EK_MARK_BLOCK_START, n.start);
    setMark(text, EK_MARK_BLOCK_END, n.end);

    const TextPos removedAt = getMark(text, EK_MARK_RANGE_START);
    bool removed = false;
    code = protect(inst->errorContext, [&] { removed = deleteRange(text, removedAt, getMark(text, EK_MARK_RANGE_END)); });
    if (code != 0) {
        abandonRecord(rec);
        raise(inst->errorContext, code);
        return false;
    }
    if (!removed) {
        // The line left by the removal would be too long: the copy goes again, the text is as it
        // was and the block is the source.
        abandonRecord(rec);
        deleteRange(text, getMark(text, EK_MARK_BLOCK_START), getMark(text, EK_MARK_BLOCK_END));
        BlockRange source = byteRange(getMark(text, EK_MARK_RANGE_START), getMark(text, EK_MARK_RANGE_END));
        if (inst->shared.blockMode != EK_BLOCK_COLUMNS) blockForm(inst, &source);
        setBlock(inst, &source);
        deleteMark(text, EK_MARK_RANGE_END);
        notify(inst, EK_NOTIFY_LINE_TOO_LONG);
        return false;
    }
    deleteMark(text, EK_MARK_RANGE_END);

    BlockRange movedTo = byteRange(getMark(text, EK_MARK_BLOCK_START), getMark(text, EK_MARK_BLOCK_END));
    if (rec != nullptr) {
        storeField(rec + kMoveRemovedAt, removedAt);
        storeField(rec + kMoveMovedToAt, movedTo);
    }
    if (inst->shared.blockMode != EK_BLOCK_COLUMNS) {
        blockForm(inst, &movedTo);
        setBlock(inst, &movedTo);
    }
    const int32_t first = destination < r.start ? int32_t{destination.line} : int32_t{r.start.line};
    if (inst->shared.statesValidTo > first) inst->shared.statesValidTo = first;
    refreshLineStates(inst, first);
    return true;
}

void blockForm(EditInstance *inst, BlockRange *range) {
    const TextPos start = range->start;
    TextPos end = range->end;
    switch (inst->shared.blockMode) {
    case EK_BLOCK_CHARS:
        if (end.column > 0) {
            end.column = static_cast<int16_t>(end.column - 1);
        } else if (end.line > start.line) {  // the line break of the line before ends the block
            end = makePos(end.line - 1, lineLength(&inst->text, end.line - 1));
        }
        break;
    case EK_BLOCK_LINES:
        if (end.column == 0) end = end.line > start.line ? makePos(end.line - 1, 1) : makePos(end.line, start.column);
        break;
    default:
        return;
    }
    range->end = end;
}

// ---- the block to the cursor ----------------------------------------------------------------

namespace {

// Whether a line block of inst ends on the last line of its text: its extent then ends at that
// line's end, with no line break after it.
bool linesWithoutBreak(EditInstance *inst, const BlockRange &block) {
    return inst->shared.blockMode == EK_BLOCK_LINES && block.end.line >= countLines(&inst->text);
}

// A copy of such lines would run into the line it goes in before: the line break is added after
// the copy (end: the position after the inserted text), logged as a typed one, and the block is
// the copied lines from firstLine. A move also takes away the empty line that its source leaves at
// the end of the text, joining it onto the line before as the delete key would.
void closeLinePiece(EditInstance *inst, int32_t firstLine, TextPos end, bool move) {
    TextStore *text = &inst->text;
    breakLineLogged(inst, end);
    BlockRange lines = byteRange(makePos(firstLine, 0), makePos(end.line + 1, 0));
    blockForm(inst, &lines);
    setBlock(inst, &lines);
    const int32_t last = countLines(text);
    if (move && last > 1 && lineLength(text, last) == 0) joinLineLogged(inst, makePos(last - 1, lineLength(text, last - 1)));
}

}  // namespace

void transferBlock(EditInstance *inst, bool move, PieceFn piece) {
    BlockRange b;
    getBlock(inst, &b);
    if (!blockActive(inst, &b)) return;
    if (move && movesOntoItself(inst, b)) return;
    fillToCursorLine(inst);
    const CursorByte at = cursorBytePosition(inst);

    if (inst->shared.blockMode == EK_BLOCK_COLUMNS) {
        recordBlockState(inst);
        hideBlock(inst);
        transferColumns(inst, b, ColumnSource{inst, piece});
        recordBlockState(inst);
        return;
    }

    if (!at.inText) return;  // a cursor below the text has no byte to go to
    const bool openEnd = linesWithoutBreak(inst, b);
    blockExtent(inst, &b);
    TextPos p = at.pos;
    int16_t h = at.overhang;
    if (inst->shared.blockMode == EK_BLOCK_LINES) {  // whole lines go in before the cursor line
        p.column = 0;
        h = 0;
    }
    if (!pieceFits(inst, &inst->text, p, h, b)) {
        notify(inst, EK_NOTIFY_LINE_TOO_LONG);
        return;
    }
    recordBlockState(inst);
    hideBlock(inst);
    if (h > 0) {
        insertChars(inst, p.line, p.column, kSpace, h);
        shiftForInsertion(&b, p, h);  // a block after the cursor on its line moved with the spaces
        p.column = static_cast<int16_t>(p.column + h);
    }
    // The copy's end is known from p while nothing before it moved: always for a copy, and for a
    // move whose lines go in before the block (a move into the block's own lines is left as it is).
    const bool closes = openEnd && (!move || p.line < b.start.line);
    if (piece(inst, p, &b) && closes)
        closeLinePiece(inst, p.line, makePos(p.line + (b.end.line - b.start.line), b.end.column), move);
    const TextPos cursorMark = getMark(&inst->text, EK_MARK_CURSOR);
    if (cursorMark.line != 0) toVisualPos(inst, cursorMark, &currentView(inst)->cursor);
    recordBlockState(inst);
}

void copyForeignBlock(EditInstance *inst, EditInstance *other) {
    BlockRange b;
    getBlock(other, &b);
    const CursorByte at = cursorBytePosition(inst);
    if (!blockActive(other, &b)) return;

    if (other->shared.blockMode == EK_BLOCK_COLUMNS) {
        recordBlockState(inst);
        transferColumns(inst, b, ColumnSource{other, nullptr});
        recordBlockState(inst);
        return;
    }

    if (!at.inText) return;  // a cursor below the text has no byte to go to
    TextPos p = at.pos;
    if (inst->shared.blockMode == EK_BLOCK_LINES) p.column = 0;
    const bool openEnd = linesWithoutBreak(other, b);
    blockExtent(other, &b);
    recordBlockState(inst);
    BlockRange inserted;
    if (!insertForeign(inst, other, p, &b, &inserted)) return;
    if (openEnd) {
        closeLinePiece(inst, inserted.start.line, inserted.end, false);
    } else {
        // The inserted range is exclusive; the block keeps the form of this instance's mode, as a
        // copy within the text does (a line block would otherwise take in the line after it).
        blockForm(inst, &inserted);
        setBlock(inst, &inserted);
    }
    recordBlockState(inst);
}

// ---- undo kinds -----------------------------------------------------------------------------

void applyCopyUndo(uint8_t *record, EditInstance *inst, int op) {
    const BlockRange copy = loadField<BlockRange>(record + kCopyCopyAt);
    if (op == EK_UNDO_OP_UNDO) {
        struct ModeScope {
            EditInstance *inst;
            uint8_t saved;
            ~ModeScope() { inst->shared.blockMode = saved; }
        } scope{inst, inst->shared.blockMode};
        inst->shared.blockMode = EK_BLOCK_SELECTION;
        const BlockRange r = byteRange(copy.start, copy.end);
        deleteRange(inst, &r, 0, 1);
    } else if (op == EK_UNDO_OP_REDO) {
        const BlockRange source = loadField<BlockRange>(record + kCopySourceAt);
        copyPiece(inst, copy.start, &source);
    }
    applyCursorUndo(record, inst, op);
}

void applyMoveUndo(uint8_t *record, EditInstance *inst, int op) {
    if (op == EK_UNDO_OP_UNDO) {
        const BlockRange movedTo = loadField<BlockRange>(record + kMoveMovedToAt);
        movePiece(inst, loadField<TextPos>(record + kMoveRemovedAt), &movedTo);
        showBlock(inst);
    } else if (op == EK_UNDO_OP_REDO) {
        const BlockRange source = loadField<BlockRange>(record + kMoveSourceAt);
        movePiece(inst, loadField<TextPos>(record + kMoveDestinationAt), &source);
    }
    applyCursorUndo(record, inst, op);
}

// ---- commands -------------------------------------------------------------------------------

bool linesProtected(EditInstance *inst, int32_t lineFirst, int32_t lineLast) {
    const int32_t last = countLines(&inst->text);
    if (lineFirst < 1) lineFirst = 1;
    if (lineLast > last) lineLast = last;
    for (int32_t line = lineFirst; line <= lineLast; ++line)
        if (lineProtected(inst, line)) return true;
    return false;
}

void cmdCopyBlock(EditInstance *inst, uint8_t *rec) {
    if (cursorLineProtected(inst)) {
        rec[1] = kBlockProtected;
        return;
    }
    fillToCursorLine(inst);
    transferBlock(inst, false, copyPiece);
    rec[1] = 0;
}

void cmdMoveBlock(EditInstance *inst, uint8_t *rec) {
    BlockRange b;
    getBlock(inst, &b);
    if (cursorLineProtected(inst) || linesProtected(inst, b.start.line, b.end.line)) {
        rec[1] = kBlockProtected;
        return;
    }
    transferBlock(inst, true, movePiece);
    rec[1] = 0;
}

void cmdCopyFromInstance(EditInstance *inst, uint8_t *rec) {
    EditView *view = argPtr<EditView>(rec, 2);
    if (cursorLineProtected(inst)) {
        rec[1] = kBlockProtected;
        return;
    }
    if (view == nullptr || view->handle == nullptr) return;  // no instance to copy from
    EditInstance *other = instanceOfView(view);
    // A view of this very instance only names it: the list's view stays the one edited.
    if (other != inst) other->shared.currentView = view;
    fillToCursorLine(inst);
    copyForeignBlock(inst, other);
}
