// Typing and line editing: the keyboard's edits at the cursor, their undo kinds and commands.
// Limits are checked on the line an edit would leave, before anything changes; room is made before
// an edit logs, so a raise never leaves a record of a change that was not made.
#include "edit/typing.h"

#include "command/handlers.h"
#include "edit/blocks.h"
#include "edit/range_delete.h"
#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_edit.h"
#include "text/line_store.h"
#include "text/line_tags.h"
#include "text/marks.h"
#include "text/scanning.h"
#include "view/cursor_movement.h"
#include "view/line_states.h"
#include "view/tab_stops.h"

namespace {

constexpr uint8_t kTab = 9;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kSpace = ' ';
constexpr uint8_t kProtectedResult = 255;

// Field offsets of the records (unaligned in the log).
constexpr size_t kInsertPosAt = sizeof(CursorUndo);
constexpr size_t kInsertByteAt = kInsertPosAt + sizeof(TextPos);
constexpr size_t kInsertCountAt = kInsertByteAt + 1;
constexpr size_t kOverwritePosAt = sizeof(CursorUndo);
constexpr size_t kOverwriteByteAt = kOverwritePosAt + sizeof(TextPos);
constexpr size_t kIsSplitAt = sizeof(CursorUndo);
constexpr size_t kMovedIdentityAt = kIsSplitAt + 1;
constexpr size_t kJoinedTagAt = kMovedIdentityAt + 1;
constexpr size_t kJoinedEndAt = kJoinedTagAt + sizeof(int32_t);
constexpr size_t kJoinedAttributeAt = kJoinedEndAt + 1;
constexpr size_t kBreakPosAt = kJoinedAttributeAt + sizeof(int16_t);
constexpr size_t kAppendCountAt = sizeof(UndoRecord);
static_assert(sizeof(InsertUndo) == kInsertCountAt + sizeof(int16_t) &&
                  sizeof(OverwriteUndo) == kOverwriteByteAt + 1 &&
                  sizeof(LineBreakUndo) == kBreakPosAt + sizeof(TextPos) &&
                  sizeof(AppendLinesUndo) == kAppendCountAt + sizeof(int32_t),
              "typing records: fields follow their base in order");

// The joined-on line's kind sits in the low bits of joinedLineEnd, the first line's kind above it:
// a join onto a last line without line end drops the first line's kind, which undo gives back.
constexpr int kLineEndBits = 3;
constexpr int kLineEndMask = (1 << kLineEndBits) - 1;

// The column just after a full line: past it a line is too wide.
constexpr int kWidestEnd = EK_MAX_LINE_LENGTH + 1;

// The options EK_CMD_TYPE_STRING sets for its duration: all restored afterwards.
constexpr int32_t kStringForced = EK_OPT_INSERT | EK_OPT_REAL_TABS | EK_OPT_KEEP_TRAILING_BLANKS;
constexpr int32_t kStringCleared = EK_OPT_TAB_INDENT;

// Runs f whatever way the scope is left (a raise unwinds through it).
template <class F> struct OnExit {
    F f;
    ~OnExit() { f(); }
};
template <class F> OnExit<F> onExit(F f) { return OnExit<F>{f}; }

int16_t i16(int v) { return static_cast<int16_t>(v); }

const TabSettings *tabsOf(const EditInstance *inst) { return inst->shared.tabSettings; }

bool lineInText(EditInstance *inst, int32_t line) { return line >= 1 && line <= countLines(&inst->text); }

int16_t lineLength(EditInstance *inst, int32_t line) { return getLine(&inst->text, line)->length; }

bool tabIndent(const EditInstance *inst) {
    return optionSet(inst, EK_OPT_TAB_INDENT) && optionSet(inst, EK_OPT_REAL_TABS);
}

void lineTooLong(EditInstance *inst) { notify(inst, EK_NOTIFY_LINE_TOO_LONG); }

// Lines beyond the text count as unprotected.
bool protectedLine(EditInstance *inst, int32_t line) {
    return lineInText(inst, line) && (getLine(&inst->text, line)->attribute() & kProtectBit) != 0;
}

// The column after byte b when b starts at visual column v.
int advanceColumn(const TabSettings *tabs, int v, uint8_t b) { return b == kTab ? nextTabStop(tabs, i16(v)) : v + 1; }

// The column after bytes [from, to) when the first starts at column v. Counting stops once the
// line is known to be too wide, so the result only says so then.
int columnAfter(const TabSettings *tabs, const uint8_t *bytes, int from, int to, int v) {
    // From tab to tab (memchr finds them): the bytes between are one column each.
    for (int i = from; i < to && v <= kWidestEnd;) {
        const void *tab = std::memchr(bytes + i, kTab, static_cast<size_t>(to - i));
        const int t = tab != nullptr ? static_cast<int>(static_cast<const uint8_t *>(tab) - bytes) : to;
        v += t - i;
        if (t == to || v > kWidestEnd) break;
        v = advanceColumn(tabs, v, kTab);
        i = t + 1;
    }
    return v;
}

// A visual column not counted: none of the int16 columns, wrapped or not.
constexpr int kNotCounted = INT32_MIN;

// The visual width of the line after pad spaces and then byte c (c < 0: none) are put at byteCol;
// with replace, c takes the place of the byte at byteCol instead of going before it. With
// byteColumn, the visual column of byteCol as visualColumnOf gives it, where the count reached
// byteCol within the widest line (up to there both count alike); kNotCounted otherwise.
int widthAfterEdit(const TabSettings *tabs, LineRef ref, int byteCol, int pad, int c, bool replace,
                   int *byteColumn = nullptr) {
    const int length = ref.record->length;
    if (ref.tabs == 0 && c != kTab) return length + pad + (c >= 0 && !replace ? 1 : 0);
    const uint8_t *bytes = ref.record->bytes();
    const int before = columnAfter(tabs, bytes, 0, byteCol, 1);
    if (byteColumn != nullptr && before <= kWidestEnd) *byteColumn = before;
    int v = before + pad;
    if (c >= 0 && v <= kWidestEnd) v = advanceColumn(tabs, v, static_cast<uint8_t>(c));
    return columnAfter(tabs, bytes, replace ? byteCol + 1 : byteCol, length, v) - 1;
}

// insertChars, giving the visual column at which the inserted bytes start (byteColumn when the
// caller has counted it, else counted here); false, with nothing inserted, for n <= 0 or when no
// room could be made and there is no frame to raise to.
bool insertCharsAt(EditInstance *inst, int32_t line, int16_t byteCol, uint8_t c, int16_t n, int16_t *visualCol,
                   int byteColumn = kNotCounted);

// Line n with the tags of its chunk made explicit, so that its tag field is the line's tag.
LineRecord *explicitLine(TextStore *text, int32_t n) {
    LineRecord *r = getLine(text, n);
    makeTagsExplicit(text, text->cacheChunk);
    return r;
}

// The line gained or lost a tab: its tab count is counted again at the next lookup.
void forgetTabCount(TextStore *text, int32_t line) {
    getLine(text, line);
    text->cacheChunk->cachedTabs = -1;
}

// What splitLine needs, obtained before a split is logged: the split itself then cannot fail.
void reserveSplit(TextStore *text, TextPos p) { prepareSplit(text, p); }

// Whether line's chunk can take k more bytes (makeRoom may return without room when its raise
// found no frame).
bool chunkHasRoom(TextStore *text, int32_t line, int16_t k) {
    locateChunk(text, line);
    return hasRoom(text, text->cacheChunk, k);
}

// k empty lines after the last line, each by splitting the last line at its end.
void appendEmptyLines(EditInstance *inst, int32_t k) {
    TextStore *text = &inst->text;
    const int32_t before = countLines(text);
    for (int32_t i = 0; i < k; ++i) {
        const int32_t last = countLines(text);
        splitLine(text, makePos(last, lineLength(inst, last)));
    }
    refreshLineStates(inst, before + 1);
}

// Logs a LineBreakUndo when the log records; the join fields are the caller's.
uint8_t *logLineBreak(EditInstance *inst, bool isSplit, bool movedIdentity, TextPos p) {
    if (!undoRecords(inst)) return nullptr;
    uint8_t *rec = appendCursorUndo(inst, sizeof(LineBreakUndo), applyLineBreakUndo);
    if (rec == nullptr) return nullptr;
    storeField<uint8_t>(rec + kIsSplitAt, isSplit ? 1 : 0);
    storeField<uint8_t>(rec + kMovedIdentityAt, movedIdentity ? 1 : 0);
    storeField<int32_t>(rec + kJoinedTagAt, 0);
    storeField<uint8_t>(rec + kJoinedEndAt, 0);
    storeField<int16_t>(rec + kJoinedAttributeAt, 0);
    storeField(rec + kBreakPosAt, p);
    return rec;
}

// Step 5 of typeChar: the line break at p (cursor on p.line).
void typeLineBreak(EditInstance *inst, uint8_t c, TextPos p) {
    TextStore *text = &inst->text;
    EditView *view = currentView(inst);
    const int32_t line = p.line;
    if (!optionSet(inst, EK_OPT_INSERT) && c == kCr) {
        if (line < countLines(text)) {  // overwrite mode only moves down, but on the last line
            goToLine(inst, line + 1, true);
            view->cursor.column = 1;
            return;
        }
        p.column = lineLength(inst, line);  // the break appends a line and keeps this one whole
    }
    const bool hasTag = tagOf(text, line) != 0;
    const bool movedIdentity = hasTag && leadingBlanks(getLine(text, line), kernelOf(inst)) >= p.column;
    reserveSplit(text, p);
    markModified(inst);
    logLineBreak(inst, true, movedIdentity, p);
    splitLineAt(inst, p);
    // A line broken before its text keeps its identity on the line that now carries the text.
    if (movedIdentity) swapLineIdentity(inst, line);
    view->cursor.column = 1;
    goToLine(inst, line + 1, true);
}

// Step 6 of typeChar: byte c replaces the byte at p in place.
void overwriteByte(EditInstance *inst, TextPos p, uint8_t c) {
    TextStore *text = &inst->text;
    EditView *view = currentView(inst);
    markModified(inst);
    const uint8_t old = getLine(text, p.line)->bytes()[p.column];
    if (undoRecords(inst)) {
        uint8_t *rec = appendCursorUndo(inst, sizeof(OverwriteUndo), applyOverwriteUndo);
        if (rec != nullptr) {
            storeField(rec + kOverwritePosAt, p);
            storeField<uint8_t>(rec + kOverwriteByteAt, old);
        }
    }
    getLine(text, p.line)->bytes()[p.column] = c;
    if (old == kTab || c == kTab) forgetTabCount(text, p.line);
    markPositionDirty(inst, view->cursor);
    view->cursor.column = i16(view->cursor.column + 1);
    refreshLineStates(inst, p.line);
}

// Steps 3, 4, 6 and 7 of typeChar for a byte other than a line break; false when refused.
bool typeByte(EditInstance *inst, uint8_t c, const CursorByte &at) {
    TextStore *text = &inst->text;
    const TabSettings *tabs = tabsOf(inst);
    EditView *view = currentView(inst);
    TextPos p = at.pos;
    const LineRef ref = getLineRef(text, p.line);
    const int16_t length = ref.record->length;
    const bool onTab = p.column < length && ref.record->bytes()[p.column] == kTab;

    // A tab typed on a tab pads nothing; replays never pad.
    int16_t pad = at.overhang;
    if (inst->undoLog.replaying || (c == kTab && onTab)) pad = 0;
    // Overwrite replaces a byte only before the line end; at or beyond it the byte is inserted.
    const bool inPlace = !optionSet(inst, EK_OPT_INSERT) && view->cursor.column < lineEndColumn(ref, tabs);
    // The line the edit leaves decides, padding and the byte together.
    const int newLength = length + pad + (inPlace ? 0 : 1);
    int byteColumn = kNotCounted;
    if (newLength > text->maxLineLength ||
        widthAfterEdit(tabs, ref, p.column, pad, c, inPlace, &byteColumn) > EK_MAX_LINE_LENGTH) {
        lineTooLong(inst);
        return false;
    }

    if (pad > 0) {  // beyond the end, or inside a tab's expansion: spaces up to the cursor first
        insertChars(inst, p.line, p.column, kSpace, pad);
        p.column = i16(p.column + pad);
        byteColumn = kNotCounted;
    }
    if (inPlace) {
        overwriteByte(inst, p, c);
    } else {
        int16_t visualCol = 0;
        if (insertCharsAt(inst, p.line, p.column, c, 1, &visualCol, byteColumn)) {
            // The column after c, which now starts at visualCol.
            view->cursor.column = i16(advanceColumn(tabs, visualCol, c));
        } else {
            view->cursor.column = visualColumnOf(getLineRef(text, p.line), i16(p.column + 1), tabs);
        }
    }
    return true;
}

// The first line from `line` upward that is not empty gives the indentation column; 1 for none.
int16_t indentationAbove(EditInstance *inst, int32_t line) {
    TextStore *text = &inst->text;
    const KernelInterface *ki = kernelOf(inst);
    for (; line >= 1; --line) {
        const LineRef ref = getLineRef(text, line);
        if (ref.record->length == 0) continue;
        return visualColumnOf(ref, leadingBlanks(ref.record, ki), tabsOf(inst));
    }
    return 1;
}

// typeKey for CR with auto-indent.
void typeIndentedBreak(EditInstance *inst) {
    TextStore *text = &inst->text;
    const TabSettings *tabs = tabsOf(inst);
    EditView *view = currentView(inst);
    bool atEnd = false;
    if (lineInText(inst, view->cursor.line)) {
        const LineRef ref = getLineRef(text, view->cursor.line);
        const int16_t w = leadingBlanks(ref.record, kernelOf(inst));
        const int16_t v = visualColumnOf(ref, w, tabs);
        if (w > 0 && v >= view->cursor.column) {  // inside or at the end of the indentation?
            const int16_t column = view->cursor.column;
            view->cursor.column = 1;
            typeChar(inst, kCr);  // an empty line above; the line moves down with its indentation
            view->cursor.column = column;
            return;
        }
        atEnd = view->cursor.column >= lineEndColumn(ref, tabs);
    }
    if (!typeChar(inst, kCr)) return;

    const int32_t newLine = view->cursor.line;
    const int16_t v = indentationAbove(inst, newLine - 1);
    if (v <= 1) return;
    if (optionSet(inst, EK_OPT_INSERT)) {
        // With the free cursor, Enter at the end of a line leaves the new line empty.
        if (!(atEnd && optionSet(inst, EK_OPT_FREE_CURSOR))) reindentLine(inst, newLine, 0, v);
        view->cursor.column = v;
    } else {
        const LineRef ref = getLineRef(text, newLine);
        view->cursor.column = visualColumnOf(ref, leadingBlanks(ref.record, kernelOf(inst)), tabs);
    }
}

// deleteAtCursor's join at p, the end of a line that is not the last.
void joinAtCursor(EditInstance *inst, TextPos p) {
    TextStore *text = &inst->text;
    // The join is tested before anything is marked or logged.
    if (lineLength(inst, p.line) + lineLength(inst, p.line + 1) > text->maxLineLength) {
        lineTooLong(inst);
        return;
    }
    const int32_t tag = tagOf(text, p.line + 1);
    const LineRecord *next = getLine(text, p.line + 1);
    const int nextEnd = next->lineEnd();
    const int16_t attribute = i16(next->attribute());
    const int firstEnd = getLine(text, p.line)->lineEnd();
    markModified(inst);
    // Logged once made: a join that fails for memory leaves no record of itself.
    if (!joinLineAt(inst, p)) return;
    uint8_t *rec = logLineBreak(inst, false, false, p);
    if (rec == nullptr) return;
    storeField<int32_t>(rec + kJoinedTagAt, tag);
    storeField<uint8_t>(rec + kJoinedEndAt, static_cast<uint8_t>(nextEnd | (firstEnd << kLineEndBits)));
    storeField<int16_t>(rec + kJoinedAttributeAt, attribute);
}

// Backspace's unindent (step 3); false when its condition does not hold.
bool unindent(EditInstance *inst) {
    TextStore *text = &inst->text;
    const TabSettings *tabs = tabsOf(inst);
    const KernelInterface *ki = kernelOf(inst);
    EditView *view = currentView(inst);
    const int32_t line = view->cursor.line;
    const LineRef ref = getLineRef(text, line);
    const int16_t length = ref.record->length;
    const int16_t w = leadingBlanks(ref.record, ki);
    const int16_t v = visualColumnOf(ref, w, tabs);
    const int16_t column = view->cursor.column;
    const bool blanksOnly = w == length;
    if (!((w > 0 || length == 0) && (v == column || blanksOnly))) return false;

    // The nearest line above with text and an indentation left of the cursor.
    int16_t target = 1;
    for (int32_t above = line - 1; above >= 1; --above) {
        const LineRef aref = getLineRef(text, above);
        const int16_t aw = leadingBlanks(aref.record, ki);
        if (aw == aref.record->length) continue;  // blank-only lines are skipped
        const int16_t av = visualColumnOf(aref, aw, tabs);
        if (av < column) {
            target = av;
            break;
        }
    }
    reindentLine(inst, line, w, target);
    view->cursor.column = target;
    return true;
}

// The leave-line rule's first step: indentation as tabFill builds it.
void normaliseIndentation(EditInstance *inst, int32_t line) {
    const LineRef ref = getLineRef(&inst->text, line);
    const uint8_t *bytes = ref.record->bytes();
    const int16_t w = leadingBlanks(ref.record, kernelOf(inst));
    const int16_t v = visualColumnOf(ref, w, tabsOf(inst));
    int16_t spaces = 0;
    const int16_t tabCount = tabFill(tabsOf(inst), v, &spaces);
    bool exact = w == tabCount + spaces;
    for (int i = 0; exact && i < w; ++i) exact = bytes[i] == (i < tabCount ? kTab : kSpace);
    if (!exact) reindentLine(inst, line, w, v);
}

// The leave-line rule's second step: trailing blanks go as a selection-mode range, the text not
// marked modified again.
void trimTrailingBlanks(EditInstance *inst, int32_t line) {
    const LineRecord *r = getLine(&inst->text, line);
    const uint8_t *bytes = r->bytes();
    const int16_t length = r->length;
    const int16_t from = i16(static_cast<int>(skipBlanksBack(kernelOf(inst), bytes, bytes + length) - bytes));
    if (from == length) return;  // no trailing blanks?
    BlockRange range;
    range.isColumn = 0;
    range.start = makePos(line, from);
    range.end = makePos(line, length);
    const uint8_t mode = inst->shared.blockMode;
    auto restore = onExit([inst, mode] { inst->shared.blockMode = mode; });
    inst->shared.blockMode = EK_BLOCK_SELECTION;
    deleteRange(inst, &range, 0, 0);
}

}  // namespace

// ---- positions and limits ---------------------------------------------------------------------

CursorByte cursorBytePosition(EditInstance *inst) {
    TextStore *text = &inst->text;
    const TextPos cursor = currentView(inst)->cursor;
    CursorByte at{makePos(0, 0), 0, false};
    if (lineInText(inst, cursor.line)) {
        const ColumnHit hit = byteAtColumn(getLineRef(text, cursor.line), cursor.column, tabsOf(inst));
        at.pos = makePos(cursor.line, hit.byteCol);
        at.overhang = hit.remainder;
        at.inText = true;
    }
    setMark(text, EK_MARK_CURSOR, at.pos);
    at.pos = getMark(text, EK_MARK_CURSOR);
    return at;
}

bool cursorLineProtected(EditInstance *inst) { return protectedLine(inst, currentView(inst)->cursor.line); }

// ---- primitives --------------------------------------------------------------------------------

void insertChars(EditInstance *inst, int32_t line, int16_t byteCol, uint8_t c, int16_t n) {
    int16_t visualCol = 0;
    insertCharsAt(inst, line, byteCol, c, n, &visualCol);
}

namespace {

bool insertCharsAt(EditInstance *inst, int32_t line, int16_t byteCol, uint8_t c, int16_t n, int16_t *visualCol,
                   int byteColumn) {
    if (n <= 0) return false;
    TextStore *text = &inst->text;
    makeRoom(text, line, n);
    if (!chunkHasRoom(text, line, n)) return false;  // no memory, and no frame to raise to
    markModified(inst);
    if (undoRecords(inst)) {
        uint8_t *rec = appendCursorUndo(inst, sizeof(InsertUndo), applyInsertUndo);
        if (rec != nullptr) {
            storeField(rec + kInsertPosAt, makePos(line, byteCol));
            storeField<uint8_t>(rec + kInsertByteAt, c);
            storeField<int16_t>(rec + kInsertCountAt, n);
        }
    }
    // The room is there: from here on nothing can fail.
    const LineRef ref = resizeLineRecord(text, line, n);
    std::memset(openGap(text, ref, byteCol, n), c, static_cast<size_t>(n));
    if (c == kTab) forgetTabCount(text, line);
    shiftColumns(text, makePos(line, byteCol), n);
    // The bytes before byteCol are those of the line before the edit, and ref's tab count is as
    // good as the new one for them: none before a first tab, some otherwise.
    *visualCol = byteColumn != kNotCounted ? i16(byteColumn) : visualColumnOf(ref, byteCol, tabsOf(inst));
    markPositionDirty(inst, makePos(line, *visualCol));
    refreshLineStates(inst, line);
    return true;
}

}  // namespace

void splitLineAt(EditInstance *inst, TextPos p) {
    // The store first: should it fail, the views describe the text as it is.
    splitLine(&inst->text, p);
    markPositionDirty(inst, makePos(p.line, 1));
    markPositionDirty(inst, makePos(p.line + 1, 1));
    shiftViewRows(inst, p.line + 1, 1);
    refreshLineStates(inst, p.line);
}

bool joinLineAt(EditInstance *inst, TextPos p) {
    TextStore *text = &inst->text;
    const int32_t line = p.line;
    if (line < 1 || line >= countLines(text)) return false;  // no line to join on
    if (!joinLinesWithMarks(text, makePos(line, lineLength(inst, line)))) {
        lineTooLong(inst);
        return false;
    }
    markPositionDirty(inst, makePos(line, 1));
    markPositionDirty(inst, makePos(line + 1, 1));
    shiftViewRows(inst, line + 2, -1);
    refreshLineStates(inst, line);
    return true;
}

void swapLineIdentity(EditInstance *inst, int32_t n) {
    TextStore *text = &inst->text;
    LineRecord *upper = explicitLine(text, n);
    LineRecord *lower = explicitLine(text, n + 1);
    const int32_t tag = upper->tag;
    const int attribute = upper->attribute();
    upper->tag = lower->tag;
    upper->setAttribute(lower->attribute());
    lower->tag = tag;
    lower->setAttribute(attribute);
}

void fillToCursorLine(EditInstance *inst) {
    if (!optionSet(inst, EK_OPT_SCROLL_PAST_END)) return;
    TextStore *text = &inst->text;
    const int32_t before = countLines(text);
    const int32_t k = currentView(inst)->cursor.line - before;
    if (k <= 0) return;
    if (k >= linesBeyondCapacity(text) - before) {  // a cursor further down than any text reaches
        raiseOn(inst, EK_ERR_NO_MEMORY);
        return;
    }
    markModified(inst);
    // The record first, so that every line appended is undone: should the store run out of chunks
    // part way (a cursor far below the text), it counts the lines that were made.
    uint8_t *rec = nullptr;
    if (undoRecords(inst)) {
        rec = appendUndoRecord(inst, sizeof(AppendLinesUndo), applyAppendLinesUndo);
        if (rec == nullptr) return;  // refused without a frame
        storeField<int32_t>(rec + kAppendCountAt, 0);
    }
    const int16_t code = protect(inst->errorContext, [&] { appendEmptyLines(inst, k); });
    if (rec != nullptr) storeField<int32_t>(rec + kAppendCountAt, countLines(text) - before);
    if (code != 0) raiseOn(inst, code);
}

// ---- typing ------------------------------------------------------------------------------------

bool typeChar(EditInstance *inst, uint8_t c) {
    const CursorByte at = cursorBytePosition(inst);
    if (!at.inText) return false;  // a line below the text that fillToCursorLine did not make
    TextStore *text = &inst->text;

    // Text typed at the end of a persistent selection does not become part of it.
    bool keepEnd = false;
    TextPos end = at.pos;
    if (optionSet(inst, EK_OPT_PERSISTENT_BLOCK) && !optionSet(inst, EK_OPT_BLOCK_HIDDEN) &&
        inst->shared.blockMode == EK_BLOCK_SELECTION) {
        BlockRange block;
        getBlock(inst, &block);
        keepEnd = block.end == at.pos && blockActive(inst, &block);
        end = block.end;
    }

    if (c == kCr || c == kLf) {
        typeLineBreak(inst, c, at.pos);
    } else if (!typeByte(inst, c, at)) {
        return false;
    }

    if (keepEnd && lineInText(inst, end.line)) {
        const int16_t length = lineLength(inst, end.line);
        if (end.column > length) end.column = length;
        setMark(text, EK_MARK_BLOCK_END, end);
    }
    return true;
}

void typeKey(EditInstance *inst, uint8_t c) {
    if (c == kCr && optionSet(inst, EK_OPT_AUTO_INDENT)) {
        typeIndentedBreak(inst);
        return;
    }
    if (c == kTab && !optionSet(inst, EK_OPT_REAL_TABS)) {
        const int16_t column = currentView(inst)->cursor.column;
        const int count = nextTabStop(tabsOf(inst), column) - column;
        for (int i = 0; i < count; ++i) {
            if (!typeChar(inst, kSpace)) break;  // refused (and notified) once
        }
        return;
    }
    typeChar(inst, c);
}

void deleteAtCursor(EditInstance *inst) {
    const CursorByte at = cursorBytePosition(inst);
    if (!at.inText) return;
    TextStore *text = &inst->text;
    TextPos p = at.pos;
    const LineRef ref = getLineRef(text, p.line);
    // Deleting beyond the end of a line (or inside a tab) first pads it to the cursor, when the
    // padded line fits.
    if (at.overhang > 0 && !inst->undoLog.replaying && ref.record->length + at.overhang <= text->maxLineLength &&
        widthAfterEdit(tabsOf(inst), ref, p.column, at.overhang, -1, false) <= EK_MAX_LINE_LENGTH) {
        insertChars(inst, p.line, p.column, kSpace, at.overhang);
        p.column = i16(p.column + at.overhang);
    }
    if (p.column < lineLength(inst, p.line)) {
        deleteBytes(inst, p.line, p.column, i16(p.column + 1));
        return;
    }
    if (p.line >= countLines(text)) return;  // the end of the last line
    joinAtCursor(inst, p);
}

void backspace(EditInstance *inst) {
    if (blockTypingRule(inst, true)) return;
    EditView *view = currentView(inst);
    const int32_t line = view->cursor.line;
    if (!lineInText(inst, line)) return;
    if (view->cursor.column <= 1) {
        if (line <= 1) return;
        goToLine(inst, line - 1, true);
        // Before the trailing blanks unless they are kept: then the first of them goes.
        moveCursor(inst, EK_MOVE_LINE_END, false);
        deleteAtCursor(inst);
        return;
    }
    if (optionSet(inst, EK_OPT_BACKSPACE_UNINDENT) && unindent(inst)) return;
    cursorColumnStep(inst, false);
    // Beyond the end of a line backspace only moves the cursor.
    if (lineInText(inst, view->cursor.line) &&
        view->cursor.column < lineEndColumn(getLineRef(&inst->text, view->cursor.line), tabsOf(inst))) {
        deleteAtCursor(inst);
    }
}

void reindentLine(EditInstance *inst, int32_t line, int16_t w, int16_t visualCol) {
    TextStore *text = &inst->text;
    const TabSettings *tabs = tabsOf(inst);
    if (w > 0) deleteBytes(inst, line, 0, w);
    if (visualCol < 2) return;
    int16_t spaces = i16(visualCol - 1);
    int16_t tabCount = 0;
    if (tabIndent(inst)) tabCount = tabFill(tabs, visualCol, &spaces);
    const LineRecord *r = getLine(text, line);
    // The rest of the line starts at visualCol once indented.
    const int width = columnAfter(tabs, r->bytes(), 0, r->length, visualCol) - 1;
    if (width <= EK_MAX_LINE_LENGTH && r->length + spaces + tabCount <= text->maxLineLength) {
        insertChars(inst, line, 0, kSpace, spaces);
        insertChars(inst, line, 0, kTab, tabCount);  // the tabs go before the spaces
        return;
    }
    lineTooLong(inst);
}

void leaveLine(EditInstance *inst) {
    const InstanceShared &shared = inst->shared;
    if ((shared.modifiedFlags & 1) == 0 || shared.lockCount != 0) return;
    const int32_t line = currentView(inst)->cursor.line;
    if (!lineInText(inst, line) || protectedLine(inst, line)) return;
    if (tabIndent(inst)) normaliseIndentation(inst, line);
    if (!optionSet(inst, EK_OPT_KEEP_TRAILING_BLANKS)) trimTrailingBlanks(inst, line);
}

// ---- undo kinds --------------------------------------------------------------------------------

void applyInsertUndo(uint8_t *record, EditInstance *inst, int op) {
    if (op != EK_UNDO_OP_DISCARD) {
        const TextPos p = loadField<TextPos>(record + kInsertPosAt);
        const int16_t n = loadField<int16_t>(record + kInsertCountAt);
        if (op == EK_UNDO_OP_UNDO) {
            deleteBytes(inst, p.line, p.column, i16(p.column + n));
        } else {
            insertChars(inst, p.line, p.column, loadField<uint8_t>(record + kInsertByteAt), n);
        }
    }
    applyCursorUndo(record, inst, op);
}

void applyOverwriteUndo(uint8_t *record, EditInstance *inst, int op) {
    if (op == EK_UNDO_OP_DISCARD) {
        applyCursorUndo(record, inst, op);
        return;
    }
    TextStore *text = &inst->text;
    const TextPos p = loadField<TextPos>(record + kOverwritePosAt);
    uint8_t *at = getLine(text, p.line)->bytes() + p.column;
    const uint8_t inText = *at;
    *at = loadField<uint8_t>(record + kOverwriteByteAt);
    storeField<uint8_t>(record + kOverwriteByteAt, inText);
    if (inText == kTab || *at == kTab) forgetTabCount(text, p.line);
    // Either way the row is marked at the cursor that stood on the byte before it was typed.
    if (op == EK_UNDO_OP_UNDO) {
        applyCursorUndo(record, inst, op);
        markPositionDirty(inst, currentView(inst)->cursor);
    } else {
        markPositionDirty(inst, currentView(inst)->cursor);
        applyCursorUndo(record, inst, op);
    }
    refreshLineStates(inst, p.line);
    markModified(inst);
}

void applyLineBreakUndo(uint8_t *record, EditInstance *inst, int op) {
    if (op == EK_UNDO_OP_DISCARD) {
        applyCursorUndo(record, inst, op);
        return;
    }
    markModified(inst);
    TextStore *text = &inst->text;
    const bool isSplit = loadField<uint8_t>(record + kIsSplitAt) != 0;
    const bool movedIdentity = loadField<uint8_t>(record + kMovedIdentityAt) != 0;
    const TextPos p = loadField<TextPos>(record + kBreakPosAt);
    const bool undo = op == EK_UNDO_OP_UNDO;
    if (undo == isSplit) {  // undoing a split or redoing a join
        if (undo && movedIdentity) swapLineIdentity(inst, p.line);
        joinLineAt(inst, p);
    } else {
        splitLineAt(inst, p);
        if (movedIdentity) swapLineIdentity(inst, p.line);
        if (undo) {  // the line that was joined on comes back as it was
            const uint8_t ends = loadField<uint8_t>(record + kJoinedEndAt);
            LineRecord *lower = explicitLine(text, p.line + 1);
            lower->tag = loadField<int32_t>(record + kJoinedTagAt);
            lower->setLineEnd(ends & kLineEndMask);
            lower->setAttribute(loadField<int16_t>(record + kJoinedAttributeAt));
            getLine(text, p.line)->setLineEnd((ends >> kLineEndBits) & kLineEndMask);
        }
    }
    applyCursorUndo(record, inst, op);
}

void applyAppendLinesUndo(uint8_t *record, EditInstance *inst, int op) {
    if (op != EK_UNDO_OP_DISCARD) {
        markModified(inst);
        TextStore *text = &inst->text;
        const int32_t k = loadField<int32_t>(record + kAppendCountAt);
        if (op == EK_UNDO_OP_UNDO) {
            for (int32_t i = 0; i < k; ++i) {
                const int32_t last = countLines(text);
                if (last <= 1) break;
                joinLineAt(inst, makePos(last - 1, lineLength(inst, last - 1)));
            }
        } else {
            appendEmptyLines(inst, k);
        }
    }
    applyUndoRecord(record, inst, op);
}

// ---- commands ----------------------------------------------------------------------------------

void cmdRedraw(EditInstance *inst, uint8_t *) { markAllRowsDirty(inst); }

void cmdRedrawLine(EditInstance *inst, uint8_t *rec) {
    const int32_t line = argI32(rec, 2);
    if (lineInText(inst, line)) markPositionDirty(inst, makePos(line, 1));
}

void cmdDeleteChar(EditInstance *inst, uint8_t *rec) {
    if (cursorLineProtected(inst)) {
        rec[1] = kProtectedResult;
        return;
    }
    if (!lineInText(inst, currentView(inst)->cursor.line)) return;
    if (blockTypingRule(inst, true)) return;  // the block was the thing deleted
    deleteAtCursor(inst);
}

void cmdBackspace(EditInstance *inst, uint8_t *rec) {
    if (cursorLineProtected(inst)) {
        rec[1] = kProtectedResult;
        return;
    }
    if (lineInText(inst, currentView(inst)->cursor.line)) backspace(inst);
}

void cmdType(EditInstance *inst, uint8_t *rec) {
    if (cursorLineProtected(inst)) {
        rec[1] = kProtectedResult;
        return;
    }
    fillToCursorLine(inst);
    blockTypingRule(inst, false);
    typeKey(inst, argU8(rec, 2));
}

void cmdTypeString(EditInstance *inst, uint8_t *rec) {
    if (cursorLineProtected(inst)) {
        rec[1] = kProtectedResult;
        return;
    }
    fillToCursorLine(inst);
    InstanceShared &shared = inst->shared;
    constexpr int32_t kTouched = kStringForced | kStringCleared;
    const int32_t kept = shared.options & kTouched;
    // Only these bits go back: whatever else the typing changed (the block's hidden bit) stays.
    auto restore = onExit([&shared, kept] { shared.options = (shared.options & ~kTouched) | kept; });
    shared.options = (shared.options | kStringForced) & ~kStringCleared;
    blockTypingRule(inst, false);
    const auto *text = argPtr<const uint8_t>(rec, 2);
    for (const uint8_t *c = text; c != nullptr && *c != 0; ++c) typeKey(inst, *c);
}

void cmdTypeText(EditInstance *inst, uint8_t *rec) { cmdTypeString(inst, rec); }

void breakLineLogged(EditInstance *inst, TextPos p) {
    reserveSplit(&inst->text, p);
    markModified(inst);
    logLineBreak(inst, true, false, p);
    splitLineAt(inst, p);
}

void joinLineLogged(EditInstance *inst, TextPos p) { joinAtCursor(inst, p); }

void cmdSmartTab(EditInstance *inst, uint8_t *rec) {
    if (cursorLineProtected(inst)) {
        rec[1] = kProtectedResult;
        return;
    }
    fillToCursorLine(inst);
    const int16_t d = smartTabDistance(inst, true, true);
    if (d == 0) return;
    const CursorByte at = cursorBytePosition(inst);
    if (!at.inText) return;
    TextStore *text = &inst->text;
    EditView *view = currentView(inst);
    const LineRef ref = getLineRef(text, at.pos.line);
    if (d < 0 || ref.record->length + d > text->maxLineLength ||
        widthAfterEdit(tabsOf(inst), ref, at.pos.column, d, -1, false) > EK_MAX_LINE_LENGTH ||
        view->cursor.column + d > EK_MAX_CURSOR_COLUMN) {
        lineTooLong(inst);
    } else {
        insertChars(inst, at.pos.line, at.pos.column, kSpace, d);
        markPositionDirty(inst, view->cursor);
        view->cursor.column = i16(view->cursor.column + d);
    }
    cmdCenterCursor(inst, rec);
}
