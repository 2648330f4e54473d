// Inserting a host stream at the cursor (the transfer half of opcode 6): as text at the cursor,
// undone in one step by an inverted RangeUndo, or in column block mode typed line by line below
// each other at the cursor's column.
#include "command/handlers.h"
#include "edit/blocks.h"
#include "edit/range_delete.h"
#include "edit/typing.h"
#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_stream.h"
#include "text/marks.h"
#include "transfer/read_text.h"
#include "undo/undo_log.h"
#include "view/view.h"

namespace {

constexpr uint8_t kReadFailed = 1;
constexpr uint8_t kProtectedLine = 255;
constexpr uint8_t kCR = 13;

// The options of string typing: insert mode, real tabs and kept blanks forced, no tab indent.
constexpr int32_t kTypingForced = EK_OPT_INSERT | EK_OPT_REAL_TABS | EK_OPT_KEEP_TRAILING_BLANKS;
constexpr int32_t kTypingCleared = EK_OPT_TAB_INDENT;

// Gives the four option bits back on every exit; whatever else changed meanwhile stays.
struct TypingOptions {
    InstanceShared *shared;
    int32_t kept;
    explicit TypingOptions(EditInstance *inst) : shared(&inst->shared), kept(inst->shared.options & (kTypingForced | kTypingCleared)) {
        shared->options = (shared->options | kTypingForced) & ~kTypingCleared;
    }
    ~TypingOptions() { shared->options = (shared->options & ~(kTypingForced | kTypingCleared)) | kept; }
    TypingOptions(const TypingOptions &) = delete;
    TypingOptions &operator=(const TypingOptions &) = delete;
};

// The column form: every line is typed at the same visual column, one line below the other.
struct ColumnTyping {
    EditInstance *inst;
    int16_t visualCol;
    TextPos lastEnd;  // the cursor just after the last typed line; line 0 while none was typed
};

void typeLineAtCursor(void *data, const LineRecord *record, const uint8_t *bytes) {
    auto *c = static_cast<ColumnTyping *>(data);
    EditInstance *inst = c->inst;
    EditView *view = currentView(inst);
    TextStore *text = &inst->text;
    const int32_t lineCount = countLines(text);
    if (view->cursor.line > lineCount) {  // below the text: a new line at its end
        view->cursor = makePos(lineCount, lineEndColumn(getLineRef(text, lineCount), inst->shared.tabSettings));
        typeChar(inst, kCR);
        view->cursor.column = c->visualCol;
    }
    // A 0 byte ends what is typed of a line.
    for (int i = 0; i < record->length && bytes[i] != 0; ++i) typeKey(inst, bytes[i]);
    c->lastEnd = view->cursor;
    view->cursor = makePos(view->cursor.line + 1, c->visualCol);
}

// Types the stream's lines from the cursor down; the column block becomes what was typed.
void insertColumns(EditInstance *inst, HostReadFn read, int32_t userData, bool *lineCut) {
    EditView *view = currentView(inst);
    const TextPos start = view->cursor;
    ColumnTyping typing{inst, start.column, makePos(0, 0)};
    StreamAdapter *adapter = newStreamAdapter(inst, read, userData);
    if (adapter == nullptr) return;
    int16_t code;
    {
        TypingOptions forced(inst);
        code = protect(inst->errorContext,
                       [&] { readLines(&inst->text, adapterRead, adapter, typeLineAtCursor, &typing, lineCut); });
    }
    const bool failed = adapter->failed != 0;
    releaseStreamAdapter(inst, adapter);
    if (typing.lastEnd.line != 0) {
        BlockRange typed{};
        typed.isColumn = 1;
        typed.start = start;
        typed.end = makePos(typing.lastEnd.line, static_cast<int16_t>(typing.lastEnd.column - 1));
        setBlock(inst, &typed);
    }
    if (code != 0) {
        raiseOn(inst, code);
        return;
    }
    if (failed) raiseOn(inst, EK_ERR_HOST_READ);
}

// The stream form: *start and *end receive the inserted range (on a failure, the range whose
// deletion gives the text back).
void insertText(EditInstance *inst, HostReadFn read, int32_t userData, TextPos *start, TextPos *end, bool *lineCut) {
    EditView *view = currentView(inst);
    const bool lineBlock = inst->shared.blockMode == EK_BLOCK_LINES;
    const int16_t column = view->cursor.column;
    if (lineBlock) view->cursor.column = 1;  // whole lines go in before the cursor line
    const int16_t code =
        protect(inst->errorContext, [&] { readIntoText(inst, false, read, userData, start, end, lineCut); });
    if (lineBlock) view->cursor.column = column;
    if (code != 0 && code != EK_ERR_HOST_READ) {
        raiseOn(inst, code);
        return;
    }
    // What a failing host delivered stays, and is undone with the rest.
    if (*lineCut) notify(inst, EK_NOTIFY_LINE_TOO_LONG);
    setMark(&inst->text, EK_MARK_BLOCK_START, *start);
    setMark(&inst->text, EK_MARK_BLOCK_END, *end);
    markModified(inst);
    appendRangeUndo(inst, *start, *end, 0, 1);
    if (code != 0) raiseOn(inst, code);
}

// Takes a partial insertion out again. It was never logged, so neither is its removal: the text
// and the undo log are both as before the command.
void removeInsertion(EditInstance *inst, TextPos start, TextPos end) {
    UndoLog &log = inst->undoLog;
    const uint8_t recording = log.recording;
    const uint8_t mode = inst->shared.blockMode;
    log.recording = 0;
    inst->shared.blockMode = EK_BLOCK_SELECTION;
    BlockRange inserted{};
    inserted.start = start;
    inserted.end = end;
    const int16_t code = protect(inst->errorContext, [&] { deleteRange(inst, &inserted, 0, 0); });
    inst->shared.blockMode = mode;
    log.recording = recording;
    if (code != 0) raiseOn(inst, code);
}

// Pads the cursor line with spaces up to a cursor beyond its end, when the line stays within the
// longest line.
void padToCursor(EditInstance *inst) {
    const CursorByte at = cursorBytePosition(inst);
    if (!at.inText || at.overhang <= 0) return;
    const LineRecord *r = getLine(&inst->text, at.pos.line);
    if (at.pos.column != r->length) return;  // inside a tab, not beyond the end
    if (r->length + at.overhang > inst->text.maxLineLength) return;
    insertChars(inst, at.pos.line, at.pos.column, ' ', at.overhang);
}

}  // namespace

void cmdInsertStream(EditInstance *inst, uint8_t *rec) {
    if (cursorLineProtected(inst)) {
        rec[1] = kProtectedLine;
        return;
    }
    fillToCursorLine(inst);
    const auto read = reinterpret_cast<HostReadFn>(argPtr(rec, 2));
    const int32_t userData = argI32(rec, 6);
    markModified(inst);
    recordCursor(inst);
    recordBlockState(inst);
    padToCursor(inst);
    hideBlock(inst);

    const bool columns = inst->shared.blockMode == EK_BLOCK_COLUMNS;
    TextPos start = makePos(0, 0), end = makePos(0, 0);
    bool lineCut = false;
    const int16_t code = protect(inst->errorContext, [&] {
        if (columns) {
            insertColumns(inst, read, userData, &lineCut);
        } else {
            insertText(inst, read, userData, &start, &end, &lineCut);
        }
    });
    if (code == EK_ERR_NO_MEMORY) {  // swallowed: the result stays 0
        if (!columns && start.line != 0) removeInsertion(inst, start, end);
        return;
    }
    if (code != 0 && code != EK_ERR_HOST_READ) {
        raiseOn(inst, code);
        return;
    }
    if (columns && lineCut) notify(inst, EK_NOTIFY_LINE_TOO_LONG);
    if (code == EK_ERR_HOST_READ) rec[1] = kReadFailed;
    keepCursorVisible(inst);
    showBlock(inst);
}
