// The command interpreter: walks a command list by the opcode table, runs every handler under an
// error frame, and after the list does the bookkeeping the host relies on (line count, cursor
// column rule, undo and block state, one notification, deletion of archived text).
#include "command/interpreter.h"

#include "command/conditions.h"
#include "command/opcode_table.h"
#include "edit/blocks.h"
#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_edit.h"

namespace {

constexpr uint8_t kEndOpcodes[] = {EK_CMD_END, EK_CMD_END_NESTED};

bool endsList(uint8_t opcode) { return opcode == kEndOpcodes[0] || opcode == kEndOpcodes[1]; }

// Record sizes of the conditional's fields.
constexpr int kIfCondition = 2, kIfExpected = 3, kIfThenCount = 5, kIfElseCount = 6;

// Steps over count records from r, each measured by its own opcode. Stops early at an unknown
// opcode, which the caller then meets and reports.
uint8_t *skipRecords(uint8_t *r, int count) {
    for (int i = 0; i < count && r[0] < EK_OPCODE_COUNT; ++i) r += commandSize(r[0]);
    return r;
}

// The visual column just after the last character of the cursor line; a cursor beyond the last
// line stands on no characters.
int16_t cursorLineEndColumn(EditInstance *inst, const EditView *view) {
    int32_t line = view->cursor.line;
    if (line < 1 || line > countLines(&inst->text)) return 1;
    return lineEndColumn(getLineRef(&inst->text, line), inst->shared.tabSettings);
}

// The cursor stands on a line and a column from 1, whatever the host wrote into its view or a
// command made of the host's numbers (a page move in a window of fewer than two rows, a margin or
// window edge below column 1): every command can rely on that, and so can the host after a list.
void keepCursorOnTheText(EditView *view) {
    if (view->cursor.line < 1) view->cursor.line = 1;
    if (view->cursor.column < 1) view->cursor.column = 1;
}

void applyCursorColumnRule(EditInstance *inst, EditView *view) {
    keepCursorOnTheText(view);
    if (optionSet(inst, EK_OPT_FREE_CURSOR)) {
        if (view->cursor.column > EK_MAX_CURSOR_COLUMN) view->cursor.column = EK_MAX_CURSOR_COLUMN;
        return;
    }
    int16_t end = cursorLineEndColumn(inst, view);
    if (view->cursor.column > end) view->cursor.column = end;
    // A line end beyond 16 bits (tab stops widened a line of tabs) wraps below column 1.
    keepCursorOnTheText(view);
}

// Runs one command under its own frame and folds its outcome into the status.
int16_t runCommand(EditInstance *inst, uint8_t *r) {
    const OpcodeEntry &entry = kOpcodeTable[r[0]];
    keepCursorOnTheText(currentView(inst));
    if (inst->shared.classFixed == 0) inst->shared.commandClass = static_cast<uint8_t>(entry.flags >> 4);
    int16_t code = protect(inst->errorContext, [&] { entry.handler(inst, r); });
    if (code == 0) return static_cast<int16_t>(r[1] << 8);
    return code == EK_ERR_NO_MEMORY ? EK_STATUS_NO_MEMORY : EK_STATUS_FAILED;
}

}  // namespace

// A nested run clears changedInList for itself; a change the enclosing list made before it must
// still be reported when that list ends.
int16_t runNested(EditInstance *inst, uint8_t *commands, EditView *view) {
    uint8_t changedBefore = inst->shared.changedInList;
    int16_t status = runList(inst, commands, view);
    inst->shared.changedInList = static_cast<uint8_t>(inst->shared.changedInList | changedBefore);
    return status;
}

int16_t runList(EditInstance *inst, uint8_t *commands, EditView *view) {
    InstanceShared &s = inst->shared;
    UndoLog &log = inst->undoLog;
    int status = 0;
    s.currentView = view;
    s.archivePending = 0;
    if ((s.notifyMask & EK_NOTIFY_TEXT_CHANGED) != 0) s.changedInList = 0;
    bool undoSwitchedOff = optionSet(inst, EK_OPT_LIST_NO_UNDO);
    uint8_t recordingBefore = log.recording;
    if (undoSwitchedOff) log.recording = 0;
    bool blockBefore = blockIsActive(inst);

    uint8_t *r = commands;
    for (;;) {
        r[1] = 0;
        uint8_t opcode = r[0];
        if (opcode >= EK_OPCODE_COUNT) {
            // The run ends at once; only the undo switch of this list is undone so that recording
            // does not stay off for good.
            if (undoSwitchedOff) log.recording = recordingBefore;
            return EK_STATUS_END_UNKNOWN;
        }
        const OpcodeEntry &entry = kOpcodeTable[opcode];
        if (s.lockCount != 0 && (entry.flags & kFlagChangesText) != 0) {
            status |= EK_STATUS_REFUSED;
        } else if (opcode == EK_CMD_CALL_LIST) {
            status |= runNested(inst, argPtr<uint8_t>(r, 2), view);
        } else if (opcode == EK_CMD_IF) {
            int16_t value = evaluateCondition(inst, argU8(r, kIfCondition));
            int skip = argU8(r, kIfThenCount) + 1;
            if (static_cast<uint16_t>(value) == static_cast<uint16_t>(argI16(r, kIfExpected))) {
                status |= runNested(inst, r + commandSize(opcode), view);
                skip += argU8(r, kIfElseCount);
            }
            r = skipRecords(r, skip);
            continue;
        } else {
            status |= runCommand(inst, r);
        }
        if (endsList(opcode)) break;
        r += commandSize(opcode);
    }

    s.lineCount = countLines(&inst->text);
    applyCursorColumnRule(inst, view);
    int16_t mask = 0;
    if (log.recording != 0) {
        auto undoNow = static_cast<uint8_t>(canUndo(inst)), redoNow = static_cast<uint8_t>(canRedo(inst));
        if (undoNow != s.canUndo || redoNow != s.canRedo) {
            s.canUndo = undoNow;
            s.canRedo = redoNow;
            mask |= EK_NOTIFY_UNDO_STATE;
        }
    }
    if (blockIsActive(inst) != blockBefore) mask |= EK_NOTIFY_BLOCK_STATE;
    if (s.changedInList != 0) mask |= EK_NOTIFY_TEXT_CHANGED;
    if (undoSwitchedOff) log.recording = recordingBefore;
    if (mask != 0) notify(inst, mask);
    if (s.archivePending != 0) {
        // Cleared once deleted: an enclosing run must not delete the same lines again.
        s.archivePending = 0;
        removeArchivedPiece(&inst->undoText, s.archiveFrom, s.archiveTo);
    }
    return static_cast<int16_t>(status);
}

int16_t EK_CALL runCommandsEntry(uint8_t *commands, EditView *view) {
    return runList(instanceOfView(view), commands, view);
}

// Opcodes the interpreter handles itself (32, 92) or whose only effect is to end a list (33).
void cmdNop(EditInstance *, uint8_t *) {}
void cmdCallList(EditInstance *, uint8_t *) {}
void cmdIf(EditInstance *, uint8_t *) {}
void cmdEndNested(EditInstance *, uint8_t *) {}

// Ends a list: tidies both stores unless read-locked, then closes an open undo step.
void cmdEnd(EditInstance *inst, uint8_t *) {
    if (inst->shared.lockCount == 0) {
        mergeChunks(&inst->text);
        mergeChunks(&inst->undoText);
    }
    if (inst->undoLog.stepOpen != 0) endStep(inst);
}
