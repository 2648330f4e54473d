// The commands that drive the undo log (groups, undo and redo, the limit, steps, host records,
// the command class) and the two record kinds they log.
#include "command/handlers.h"
#include "kernel/instance.h"
#include "undo/undo_log.h"

namespace {

// Group markers carry the ordinary class, which a merging walk never takes along.
constexpr uint8_t kGroupMarkClass = 1;

// Options the walks run with: trailing blanks kept, the block persistent, bit 0x40 off.
constexpr int32_t kWalkOptionsSet = EK_OPT_KEEP_TRAILING_BLANKS | EK_OPT_PERSISTENT_BLOCK;
constexpr int32_t kWalkOptionsCleared = EK_OPT_TAB_INDENT;

// Fields by their 32-bit offsets (argI32 and argPtr place them in this build).
constexpr int kFieldAt = 2;          // the first field after the command head
constexpr int kHostUndoDataAt = 6;   // opcode 99: userData after the callback

// Appends a group marker; the markers bypass setStepFlags and leave stepPending alone.
bool appendGroupMark(EditInstance *inst, uint8_t flags) {
    uint8_t *record = appendUndo(inst, sizeof(GroupMarkUndo));
    if (record == nullptr) return false;
    UndoKind kind = applyGroupMarkUndo;
    storeField(record + offsetof(UndoRecord, kind), kind);
    record[offsetof(UndoRecord, flags)] = flags;
    record[offsetof(UndoRecord, undoClass)] = kGroupMarkClass;
    return true;
}

}  // namespace

void applyGroupMarkUndo(uint8_t *record, EditInstance *inst, int op) { applyUndoRecord(record, inst, op); }

void applyHostUndo(uint8_t *record, EditInstance *inst, int op) {
    auto callback = loadField<HostUndoFn>(record + offsetof(HostUndo, callback));
    auto userData = loadField<int32_t>(record + offsetof(HostUndo, userData));
    if (callback != nullptr) callback(op, userData);
    applyUndoRecord(record, inst, op);
}

void cmdUndoGroupBegin(EditInstance *inst, uint8_t *) {
    if (!appendGroupMark(inst, EK_UNDO_STEP_START | EK_UNDO_GROUP)) return;
    inst->shared.undoGroupOpen = 1;
}

void cmdUndoGroupEnd(EditInstance *inst, uint8_t *) {
    if (!appendGroupMark(inst, EK_UNDO_GROUP)) return;
    inst->shared.undoGroupOpen = 0;
    endStep(inst);
}

// Opcodes 65 and 66: the opcode byte says which way the walk goes.
void cmdUndo(EditInstance *inst, uint8_t *rec) {
    InstanceShared &s = inst->shared;
    if (inst->undoLog.recording == 0) return;
    const int32_t remembered = s.options;
    s.options = (s.options | kWalkOptionsSet) & ~kWalkOptionsCleared;
    // The walk's applied records may show or hide the block; that stays, also after a raise.
    struct Restore {
        InstanceShared &s;
        int32_t remembered;
        ~Restore() { s.options = (remembered & ~EK_OPT_BLOCK_HIDDEN) | (s.options & EK_OPT_BLOCK_HIDDEN); }
    } restore{s, remembered};
    const bool merge = (remembered & EK_OPT_UNDO_MERGE_CLASS) != 0;
    if (rec[0] == EK_CMD_UNDO) {
        if (walkUndo(inst, EK_UNDO_OP_UNDO, merge) != 0 && s.undoGroupOpen == 0 && s.undoSteps > 0)
            s.undoSteps -= 1;
    } else {
        if (walkUndo(inst, EK_UNDO_OP_REDO, merge) != 0 && s.undoGroupOpen == 0) s.undoSteps += 1;
    }
}

void cmdRedo(EditInstance *inst, uint8_t *rec) { cmdUndo(inst, rec); }

void cmdGetUndoLimit(EditInstance *inst, uint8_t *rec) {
    auto *out = argPtr<int32_t>(rec, kFieldAt);
    if (out != nullptr) storeField(out, inst->shared.undoLimit);
}

void cmdSetUndoLimit(EditInstance *inst, uint8_t *rec) {
    UndoLog &log = inst->undoLog;
    InstanceShared &s = inst->shared;
    int32_t limit = argI32(rec, kFieldAt);
    log.recording = 1;
    log.replaying = 0;
    while (limit < s.undoSteps) {
        if (!canUndo(inst) && !canRedo(inst)) {  // nothing left to drop: only the count goes
            s.undoSteps = limit;
            break;
        }
        dropOldest(inst);
        s.undoSteps -= 1;
    }
    s.undoLimit = limit;
    if (limit == 0) {  // undo switched off; the pages stay until reset or release
        log.recording = 0;
        log.replaying = 0;
        s.undoSteps = 0;
        s.canUndo = 0;
        s.canRedo = 0;
    }
}

void cmdBeginUndoStep(EditInstance *inst, uint8_t *) {
    UndoLog &log = inst->undoLog;
    if (log.recording == 0) return;
    log.stepPending = 1;
    log.stepOpen = 0;
}

void cmdHostUndo(EditInstance *inst, uint8_t *rec) {
    uint8_t *record = appendUndoRecord(inst, sizeof(HostUndo), applyHostUndo);
    if (record == nullptr) return;
    storeField(record + offsetof(HostUndo, callback), argPtr<void>(rec, kFieldAt));
    storeField(record + offsetof(HostUndo, userData), argI32(rec, kHostUndoDataAt));
}

void cmdSetClass(EditInstance *inst, uint8_t *rec) {
    if (inst->undoLog.recording == 0) return;
    inst->shared.classFixed = 1;
    inst->shared.commandClass = argU8(rec, kFieldAt);
}
