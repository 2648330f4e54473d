// Edit instances: creation and release, notification of the observers, marking the text modified,
// reset and the read lock.
#include "kernel/instance.h"

#include "command/handlers.h"
#include "view/view.h"

namespace {

#pragma pack(push, 1)
// Logged by the first change of an unmodified text: the two modified bits from before it.
struct ModifiedFlagsUndo {
    UndoRecord head;
    int16_t before;
};
#pragma pack(pop)
#if EK_ABI32
static_assert(sizeof(ModifiedFlagsUndo) == 8, "ModifiedFlagsUndo");
#endif

// Undo and redo both exchange the saved bits with bits 0 and 1 of modifiedFlags.
void applyModifiedFlags(uint8_t *record, EditInstance *inst, int op) {
    if (op == EK_UNDO_OP_DISCARD) return;
    auto saved = loadField<int16_t>(record + offsetof(ModifiedFlagsUndo, before));
    const int16_t flags = inst->shared.modifiedFlags;
    auto current = static_cast<int16_t>(flags & 3);
    inst->shared.modifiedFlags = static_cast<int16_t>((flags & ~3) | (saved & 3));
    storeField<int16_t>(record + offsetof(ModifiedFlagsUndo, before), current);
}

void bindEnvironment(EditInstance *inst, KernelInterface *ki) {
    inst->shared.kernelInterface = ki;
    inst->ownContext.hostRef = &inst->shared.kernelInterface;
    inst->ownContext.top = nullptr;
    inst->ownAllocator.hostRef = &inst->shared.kernelInterface;
    inst->ownAllocator.bytes = 0;
    inst->ownAllocator.blocks = 0;
    inst->errorContext = &inst->ownContext;
    inst->allocator = &inst->ownAllocator;
    inst->hostRef = &inst->shared.kernelInterface;
}

// The defaults of the shared part; currentView and tabSettings are set by the caller.
void setDefaults(InstanceShared &s) {
    s.options = EK_DEFAULT_OPTIONS;
    s.hostValueA = 1;
    s.rightMargin = 80;
    s.blockMode = EK_BLOCK_SELECTION;
    s.undoLimit = 256;
    s.matchRange.isColumn = 1;
    s.notifyMask = static_cast<int16_t>(0xffff);
}

void releaseTabSettings(EditInstance *inst) {
    TabSettings *tabs = inst->shared.tabSettings;
    if (tabs == nullptr) return;
    release(inst->allocator, tabs, static_cast<int16_t>(EK_TAB_SETTINGS_SIZE(tabs->count)));
    inst->shared.tabSettings = nullptr;
}

// Gives every block of a (possibly partly built) instance back and then the record itself.
void destroyInstance(EditInstance *inst) {
    clearStore(&inst->undoText);
    clearStore(&inst->text);
    clearUndoLog(inst);
    releaseTabSettings(inst);
    inst->shared.kernelInterface->hostFree(inst);
}

}  // namespace

uint8_t EK_CALL createInstanceEntry(int16_t chunkSize, EditView *view, KernelInterface *ki) {
    auto *inst = static_cast<EditInstance *>(ki->hostAlloc(sizeof(EditInstance)));
    if (inst == nullptr) return 0;
    std::memset(inst, 0, sizeof(EditInstance));
    bindEnvironment(inst, ki);
    initUndoLog(inst);
    createStore(&inst->text, inst);
    createStore(&inst->undoText, inst);
    if (chunkSize != 0) {
        int16_t size = chunkSize < EK_MIN_CHUNK_SIZE ? int16_t{EK_MIN_CHUNK_SIZE} : chunkSize;
        inst->text.chunkSize = size;
        inst->undoText.chunkSize = size;
    }
    setDefaults(inst->shared);
    inst->shared.currentView = view;
    view->prevView = view;
    view->nextView = view;
    resetViews(inst);

    auto *tabs = static_cast<TabSettings *>(allocate(inst->allocator, kInitialTabSettingsSize));
    if (tabs == nullptr) {  // without tab stops the instance cannot work: creation fails
        destroyInstance(inst);
        return 0;
    }
    tabs->count = 0;
    tabs->interval = 8;
    inst->shared.tabSettings = tabs;

    int16_t code = protect(inst->errorContext, [&] { ensureLine(&inst->text); });
    if (code == EK_ERR_NO_MEMORY) {  // a failed creation gives back what it obtained
        destroyInstance(inst);
        return 0;
    }
    view->handle = handleOf(inst);
    return 1;
}

uint8_t EK_CALL releaseInstanceEntry(InstanceHandle handle) {
    EditInstance *inst = instanceOfHandle(handle);
    if (inst->shared.lockCount != 0) return 0;
    notify(inst, EK_NOTIFY_RELEASE);
    destroyInstance(inst);
    return 1;
}

void notify(EditInstance *inst, int16_t mask) {
    auto m = static_cast<int16_t>(mask & inst->shared.notifyMask);
    if (m == 0) return;
    for (const Observer &o : inst->shared.observers)
        if ((o.mask & m) != 0) o.callback(o.userData, m, handleOf(inst));
}

void markModified(EditInstance *inst) {
    InstanceShared &s = inst->shared;
    s.changedInList = 1;
    auto before = static_cast<int16_t>(s.modifiedFlags & 3);
    bool first = (before & 1) == 0;
    s.modifiedFlags = static_cast<int16_t>(s.modifiedFlags | 3);
    if ((first || optionSet(inst, EK_OPT_UNDO_EVERY_MODIFY)) && undoRecords(inst)) {
        uint8_t *rec = appendUndoRecord(inst, sizeof(ModifiedFlagsUndo), applyModifiedFlags);
        if (rec != nullptr) storeField<int16_t>(rec + offsetof(ModifiedFlagsUndo, before), before);
    }
}

void resetInstance(EditInstance *inst) {
    // The new empty line is made first, in a store of its own: when there is no memory for it the
    // instance stays as it was instead of being left without a line.
    TextStore fresh;
    createStore(&fresh, inst);
    fresh.chunkSize = inst->text.chunkSize;
    int16_t code = protect(inst->errorContext, [&] { ensureLine(&fresh); });
    if (code != 0 || countLines(&fresh) == 0) {
        clearStore(&fresh);
        raiseOn(inst, code != 0 ? code : int16_t{EK_ERR_NO_MEMORY});
        return;
    }
    clearStore(&inst->undoText);
    clearStore(&inst->text);
    clearUndoLog(inst);
    adoptChunks(&inst->text, &fresh);
    InstanceShared &s = inst->shared;
    std::memset(s.bookmarks, 0, sizeof s.bookmarks);
    s.undoSteps = 0;
    s.blockMode = EK_BLOCK_SELECTION;
    resetViews(inst);
    s.notifyMask = static_cast<int16_t>(0xffff);
    s.hadEofMark = 0;
    s.archivePending = 0;  // the archive is empty: no range of it is left to delete
}

void cmdReset(EditInstance *inst, uint8_t *) { resetInstance(inst); }

void cmdBeginRead(EditInstance *inst, uint8_t *rec) {
    auto *reader = argPtr<TextReader>(rec, 2);
    TextReader fresh{};
    fresh.line = 1;
    storeField(reader, fresh);
    inst->shared.lockCount = static_cast<int16_t>(inst->shared.lockCount + 1);
    notify(inst, EK_NOTIFY_LOCKED);
}

// An unmatched end leaves the count at 0: below it every change and the release would be refused.
void cmdEndRead(EditInstance *inst, uint8_t *) {
    if (inst->shared.lockCount > 0) inst->shared.lockCount = static_cast<int16_t>(inst->shared.lockCount - 1);
    notify(inst, EK_NOTIFY_UNLOCKED);
}

// The instance record itself is obtained directly from the host; the statistics include it.
void cmdMemoryStats(EditInstance *inst, uint8_t *rec) {
    storeField<int32_t>(argPtr(rec, 2), inst->allocator->bytes + static_cast<int32_t>(sizeof(EditInstance)));
    storeField<int16_t>(argPtr(rec, 6), static_cast<int16_t>(inst->allocator->blocks + 1));
}
