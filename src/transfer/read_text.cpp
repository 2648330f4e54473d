// Reading host streams into the text, and loading the whole text (opcode 4).
#include "transfer/read_text.h"

#include "command/handlers.h"
#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_stream.h"
#include "text/line_tags.h"
#include "undo/undo_log.h"
#include "view/line_states.h"
#include "view/view.h"

namespace {

// The rows that show what changed: every row after a whole load; after an insertion the rows
// below it shift first, then the inserted lines repaint (the first from its start column).
void repaintInserted(EditInstance *inst, bool whole, TextPos start, TextPos end) {
    if (whole) {
        markAllRowsDirty(inst);
        return;
    }
    const int32_t added = end.line - start.line;
    if (added != 0) shiftViewRows(inst, start.line + 1, static_cast<int16_t>(added > INT16_MAX ? INT16_MAX : added));
    TextPos visual;
    toVisualPos(inst, start, &visual);
    markPositionDirty(inst, visual);
    // No view shows a line at or past viewsBottomLine: the walk stops there.
    const int32_t bottom = viewsBottomLine(inst);
    for (int32_t n = start.line + 1; n <= end.line && n < bottom; ++n) markPositionDirty(inst, makePos(n, 1));
}

// The insertion point: the cursor in byte form, within the text.
TextPos insertionPoint(EditInstance *inst) {
    TextPos p;
    toBytePos(inst, currentView(inst)->cursor, &p);
    TextStore *text = &inst->text;
    const int32_t lineCount = countLines(text);
    if (p.line < 1) p = makePos(1, 0);
    if (p.line > lineCount) p = makePos(lineCount, getLine(text, lineCount)->length);
    return p;
}

}  // namespace

StreamAdapter *newStreamAdapter(EditInstance *inst, HostReadFn read, int32_t userData) {
    auto *a = static_cast<StreamAdapter *>(
        allocateOrRaise(inst->allocator, inst->errorContext, static_cast<int16_t>(sizeof(StreamAdapter))));
    if (a == nullptr) return nullptr;
    a->read = read;
    a->userData = userData;
    a->failed = 0;
    a->textMode = kernelOf(inst)->singleByteText;
    a->ended = 0;
    a->index = 0;
    a->count = 0;
    return a;
}

void releaseStreamAdapter(EditInstance *inst, StreamAdapter *adapter) {
    release(inst->allocator, adapter, static_cast<int16_t>(sizeof(StreamAdapter)));
}

int16_t adapterRead(int16_t capacity, uint8_t *buffer, void *adapter) {
    auto *a = static_cast<StreamAdapter *>(adapter);
    const HostReadFn read = a->read;
    int16_t n = read(capacity, buffer, a->userData);
    if (n < 0) {
        a->failed = 1;
        n = 0;
    }
    if (n > capacity) n = capacity;  // the host cannot have placed more than there was room for
    if (n == 0) a->ended = 1;
    return n;
}

bool readIntoText(EditInstance *inst, bool whole, HostReadFn read, int32_t userData, TextPos *start, TextPos *end,
                  bool *lineCut) {
    const TextPos p = whole ? makePos(1, 0) : insertionPoint(inst);
    *start = p;
    *end = p;
    *lineCut = false;
    StreamAdapter *adapter = newStreamAdapter(inst, read, userData);
    if (adapter == nullptr) return false;
    bool eofMark = false;
    const int16_t code = protect(inst->errorContext, [&] {
        eofMark = streamIntoStore(&inst->text, whole, p, adapterRead, adapter, start, end, lineCut);
    });
    const bool failed = adapter->failed != 0;
    releaseStreamAdapter(inst, adapter);
    // Whatever entered the text is shown, also when the stream failed half way.
    repaintInserted(inst, whole, *start, *end);
    refreshLineStates(inst, start->line);
    if (code != 0) {
        raiseOn(inst, code);
        return false;
    }
    if (failed) {
        raiseOn(inst, EK_ERR_HOST_READ);
        return false;
    }
    toVisualPos(inst, *end, &currentView(inst)->cursor);
    return eofMark;
}

void cmdLoadText(EditInstance *inst, uint8_t *rec) {
    const auto read = reinterpret_cast<HostReadFn>(argPtr(rec, 2));
    const int32_t userData = argI32(rec, 6);
    InstanceShared &s = inst->shared;
    int16_t code = protect(inst->errorContext, [&] { resetInstance(inst); });
    if (code != 0) {
        // The empty line of the reset may be what was refused: the text must keep a line.
        (void)protect(inst->errorContext, [&] { ensureLine(&inst->text); });
        markAllRowsDirty(inst);
        markModified(inst);
        raiseOn(inst, code);
        return;
    }
    TextPos start, end;
    bool lineCut = false;
    code = protect(inst->errorContext, [&] {
        s.hadEofMark = readIntoText(inst, true, read, userData, &start, &end, &lineCut) ? 1 : 0;
    });
    if (code != 0 && code != EK_ERR_NO_MEMORY && code != EK_ERR_HOST_READ) {
        raiseOn(inst, code);
        return;
    }
    if (code == EK_ERR_HOST_READ) rec[1] = 1;
    clearUndoLog(inst);  // a load cannot be undone
    s.modifiedFlags = static_cast<int16_t>(s.modifiedFlags & ~3);
    s.options |= EK_OPT_BLOCK_HIDDEN;
    if (lineCut) {
        notify(inst, EK_NOTIFY_LINE_TOO_LONG);
        s.modifiedFlags = static_cast<int16_t>(s.modifiedFlags | 1);  // the text differs from its source
    }
    if (code != 0) {  // what was read stays, and differs from the source
        markModified(inst);
        if (code == EK_ERR_NO_MEMORY) raiseOn(inst, EK_ERR_NO_MEMORY);
        return;
    }
    currentView(inst)->cursor = makePos(1, 1);
    startTags(&inst->text);
}
