// Block indentation (column blocks from their left edge, other blocks by reindenting whole
// lines), case conversion of the block through archived bytes, and reading the text from mark 4.
//
// Like copy and move, every stream-mode operation logs the block state before and after its
// edits, so that undo and redo both end with the block they found (undoing a conversion takes the
// bytes out and puts the old ones back, which moves the block's marks).
#include "edit/block_indent.h"

#include "edit/block_copy.h"
#include "edit/blocks.h"
#include "edit/typing.h"
#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_store.h"
#include "text/marks.h"
#include "text/scanning.h"
#include "view/cursor_movement.h"
#include "view/line_states.h"
#include "view/tab_stops.h"
#include "view/view.h"

namespace {

constexpr size_t kCaseStartAt = sizeof(CursorUndo);  // ArchiveUndo's start
constexpr size_t kCaseConversionAt = sizeof(ArchiveUndo);
constexpr size_t kCaseEndColumnAt = kCaseConversionAt + sizeof(int32_t);
static_assert(sizeof(CaseUndo) == kCaseEndColumnAt + sizeof(int16_t), "CaseUndo fields follow the archive");

constexpr uint8_t kSpace = ' ';
constexpr uint8_t kTab = '\t';
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

bool isSpaceOrTab(uint8_t c) { return c == kSpace || c == kTab; }

int16_t clampToI16(int32_t v) {
    if (v < INT16_MIN) return INT16_MIN;
    if (v > INT16_MAX) return INT16_MAX;
    return static_cast<int16_t>(v);
}

// By value: packed fields cannot bind to references.
int32_t lowerLine(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t lastLineOf(EditInstance *inst) { return countLines(&inst->text); }

// The visual width of line ref after n spaces go in at byteCol, which starts at visual column
// fromCol once they are in: the bytes after them are laid out again from there.
int32_t widthAfterSpaces(const TabSettings *tabs, LineRef ref, int16_t byteCol, int32_t fromCol) {
    const uint8_t *bytes = ref.record->bytes();
    int32_t col = fromCol;
    for (int16_t j = byteCol; j < ref.record->length && col <= EK_MAX_CURSOR_COLUMN; ++j)
        col = bytes[j] == kTab ? nextTabStop(tabs, clampToI16(col)) : col + 1;
    return col - 1;
}

// n > 0 on a column block's line i: the text from visual column s moves n columns right. The
// spaces go in before the byte under s, h more for a tab that s falls inside.
void shiftColumnsRight(EditInstance *inst, int32_t i, int16_t s, int16_t n) {
    TextStore *text = &inst->text;
    const TabSettings *tabs = inst->shared.tabSettings;
    const LineRef ref = getLineRef(text, i);
    const ColumnHit at = byteAtColumn(ref, s, tabs);
    const int32_t count = n + at.remainder;
    if (ref.record->length + count > text->maxLineLength ||
        widthAfterSpaces(tabs, ref, at.byteCol, static_cast<int32_t>(s) + n) > EK_MAX_LINE_LENGTH) {
        notify(inst, EK_NOTIFY_LINE_TOO_LONG);
        return;
    }
    insertChars(inst, i, at.byteCol, kSpace, static_cast<int16_t>(count));
    markPositionDirty(inst, makePos(i, s));
}

// n < 0 on a column block's line i: up to m blank columns from s are deleted at the cursor. Only
// blanks of the block's own columns go: a tab stepped over as a whole or a line shorter than the
// count must not make the loop delete what lies left of the block or is not blank.
void shiftColumnsLeft(EditInstance *inst, int32_t i, int16_t s, int32_t m) {
    TextStore *text = &inst->text;
    const TabSettings *tabs = inst->shared.tabSettings;
    EditView *view = currentView(inst);
    LineRef ref = getLineRef(text, i);
    int32_t k = 0;
    while (k < m) {
        const ColumnHit hit = byteAtColumn(ref, clampToI16(s + k), tabs);
        if (hit.byteCol >= ref.record->length || !isSpaceOrTab(ref.record->bytes()[hit.byteCol])) break;
        ++k;
    }
    view->cursor = makePos(i, clampToI16(s + k));
    for (int32_t step = 0; step < k; ++step) {
        cursorColumnStep(inst, false);
        const int16_t col = view->cursor.column;
        if (col < s) break;
        ref = getLineRef(text, i);
        if (col >= lineEndColumn(ref, tabs)) continue;
        const ColumnHit hit = byteAtColumn(ref, col, tabs);
        if (!isSpaceOrTab(ref.record->bytes()[hit.byteCol])) break;
        deleteAtCursor(inst);
    }
}

// Column mode: the block's hidden bit is inverted meanwhile, so that the cursor steps do not
// collapse the block; both it and the cursor are back afterwards, however the loop ends.
void indentColumns(EditInstance *inst, const BlockRange &b, int16_t n) {
    EditView *view = currentView(inst);
    struct Restore {
        EditInstance *inst;
        EditView *view;
        TextPos cursor;
        ~Restore() {
            view->cursor = cursor;
            inst->shared.options ^= EK_OPT_BLOCK_HIDDEN;
        }
    } restore{inst, view, view->cursor};
    inst->shared.options ^= EK_OPT_BLOCK_HIDDEN;
    // The cursor moves below without a record of where it stood: undo must come back here.
    if (n < 0) recordCursor(inst);

    const int16_t s = b.start.column;
    const int32_t last = lastLineOf(inst);
    const int32_t lineLast = lowerLine(b.end.line, last);
    for (int32_t i = b.start.line < 1 ? 1 : b.start.line; i <= lineLast; ++i) {
        const LineRef ref = getLineRef(&inst->text, i);
        if (byteAtColumn(ref, s, inst->shared.tabSettings).byteCol >= ref.record->length) continue;
        if (n > 0) {
            shiftColumnsRight(inst, i, s, n);
        } else {
            shiftColumnsLeft(inst, i, s, -static_cast<int32_t>(n));
        }
    }
}

// Other modes: every line of the block's extent that is not blank-only gets its indentation
// n columns further (a line the extent reaches only at column 0 is not part of it).
void indentLines(EditInstance *inst, BlockRange b, int16_t n) {
    TextStore *text = &inst->text;
    const bool persistent = optionSet(inst, EK_OPT_PERSISTENT_BLOCK);
    if (!persistent) setMarkAtCursor(inst, EK_MARK_CURSOR);
    blockExtent(inst, &b);
    recordBlockState(inst);

    const KernelInterface *ki = kernelOf(inst);
    const TabSettings *tabs = inst->shared.tabSettings;
    const int32_t last = lastLineOf(inst);
    int32_t lineLast = b.end.column == 0 ? b.end.line - 1 : b.end.line;
    if (lineLast > last) lineLast = last;
    for (int32_t i = b.start.line < 1 ? 1 : b.start.line; i <= lineLast; ++i) {
        const LineRef ref = getLineRef(text, i);
        const int16_t w = leadingBlanks(ref.record, ki);
        if (w >= ref.record->length) continue;  // blank-only and empty lines stay as they are
        const int16_t v = visualColumnOf(ref, w, tabs);
        reindentLine(inst, i, w, clampToI16(static_cast<int32_t>(v) + n));
    }

    if (!persistent) {
        const TextPos cursorMark = getMark(text, EK_MARK_CURSOR);
        if (cursorMark.line != 0) toVisualPos(inst, cursorMark, &currentView(inst)->cursor);
    }
    recordBlockState(inst);
}

}  // namespace

// ---- case conversion ------------------------------------------------------------------------

void convertCase(EditInstance *inst, int32_t conversion, int32_t line, int16_t c0, int16_t c1) {
    if (c0 >= c1) return;
    TextStore *text = &inst->text;
    markModified(inst);
    if (undoRecords(inst)) {
        uint8_t *rec = appendCursorUndo(inst, sizeof(CaseUndo), applyCaseUndo);
        if (rec != nullptr) {
            storeField<int32_t>(rec + kCaseConversionAt, conversion);
            storeField<int16_t>(rec + kCaseEndColumnAt, c1);
            fillArchiveUndo(inst, rec, makePos(line, c0), makePos(line, c1));
        }
    }
    uint8_t *bytes = getLine(text, line)->bytes();
    convertCase(kernelOf(inst), bytes + c1, bytes + c0, conversion);
    text->cacheChunk->cachedTabs = -1;  // a host's case table may turn bytes into tabs or back
    markPositionDirty(inst, makePos(line, visualColumnOf(getLineRef(text, line), c0, inst->shared.tabSettings)));
    refreshLineStates(inst, line);
}

void convertBlockCase(EditInstance *inst, int32_t conversion) {
    BlockRange b;
    getBlock(inst, &b);
    if (linesProtected(inst, b.start.line, b.end.line)) return;
    if (!blockActive(inst, &b)) return;
    blockExtent(inst, &b);
    recordBlockState(inst);

    TextStore *text = &inst->text;
    const TabSettings *tabs = inst->shared.tabSettings;
    const int32_t last = lastLineOf(inst);
    const int32_t lineLast = lowerLine(b.end.line, last);
    for (int32_t i = b.start.line < 1 ? 1 : b.start.line; i <= lineLast; ++i) {
        const LineRef ref = getLineRef(text, i);
        const int16_t length = ref.record->length;
        int16_t c0;
        int16_t c1;
        if (b.isColumn) {
            c0 = byteAtColumn(ref, b.start.column, tabs).byteCol;
            c1 = byteAtColumn(ref, clampToI16(b.end.column + 1), tabs).byteCol;
        } else {
            c0 = i == b.start.line ? b.start.column : int16_t{0};
            c1 = i == b.end.line ? int16_t{b.end.column} : length;
        }
        // Marks may have been put anywhere by the host: only the line's own bytes are converted.
        if (c0 < 0) c0 = 0;
        if (c1 > length) c1 = length;
        convertCase(inst, conversion, i, c0, c1);
    }
    recordBlockState(inst);
}

void applyCaseUndo(uint8_t *record, EditInstance *inst, int op) {
    const TextPos start = loadField<TextPos>(record + kCaseStartAt);
    const int16_t endColumn = loadField<int16_t>(record + kCaseEndColumnAt);
    if (op == EK_UNDO_OP_UNDO) {
        deleteBytes(inst, start.line, start.column, endColumn);
    } else if (op == EK_UNDO_OP_REDO) {
        convertCase(inst, loadField<int32_t>(record + kCaseConversionAt), start.line, start.column, endColumn);
    }
    applyArchiveUndo(record, inst, op);
}

// ---- indentation ----------------------------------------------------------------------------

uint8_t indentBlock(EditInstance *inst, int16_t n) {
    BlockRange b;
    getBlock(inst, &b);
    if (!blockActive(inst, &b) || n == 0) return 0;
    if (linesProtected(inst, b.start.line, b.end.line)) return kBlockProtected;
    if (inst->shared.blockMode == EK_BLOCK_COLUMNS) {
        indentColumns(inst, b, n);
    } else {
        indentLines(inst, b, n);
    }
    keepCursorVisible(inst);
    return 0;
}

// ---- reading --------------------------------------------------------------------------------

uint8_t readCharAtMark(EditInstance *inst) {
    TextStore *text = &inst->text;
    TextPos p = getMark(text, EK_MARK_RANGE_START);
    if (p.line < 1 || p.line > countLines(text) || p.column < 0) return 0;  // unset or off the text
    const LineRecord *r = getLine(text, p.line);
    const int16_t length = r->length;
    uint8_t c;
    if (p.column == length) {
        c = kCr;
        p.column = static_cast<int16_t>(length + 1);
    } else if (p.column < length) {
        c = r->bytes()[p.column];
        p.column = static_cast<int16_t>(p.column + 1);
    } else if (!isLastLine(text, p.line)) {  // the CR has been delivered
        c = kLf;
        p = makePos(p.line + 1, 0);
    } else if (p.column <= length + 1) {
        c = kLf;
        p.column = static_cast<int16_t>(p.column + 1);
    } else {
        return 0;  // past the end of the text
    }
    setMark(text, EK_MARK_RANGE_START, p);
    return c;
}

// ---- commands -------------------------------------------------------------------------------

void cmdReadChar(EditInstance *inst, uint8_t *rec) {
    uint8_t *out = argPtr<uint8_t>(rec, 2);
    const uint8_t c = readCharAtMark(inst);
    if (out != nullptr) *out = c;
}

void cmdIndentBlock(EditInstance *inst, uint8_t *rec) { rec[1] = indentBlock(inst, argI16(rec, 2)); }
void cmdFoldCaseBlock(EditInstance *inst, uint8_t *) { convertBlockCase(inst, EK_CASE_FOLD); }
void cmdOtherCaseBlock(EditInstance *inst, uint8_t *) { convertBlockCase(inst, EK_CASE_OTHER); }
void cmdToggleCaseBlock(EditInstance *inst, uint8_t *) { convertBlockCase(inst, EK_CASE_TOGGLE); }
