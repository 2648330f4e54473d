// The edit instance: one edited text with its stores, undo log, options and views.
//
// The record never moves. Its shared part (InstanceShared, from lineCount to kernelInterface) is
// read and written by the host through the InstanceHandle; the rest is the kernel's.
#pragma once

#include <cstddef>

#include "kernel/base.h"
#include "kernel/errors.h"
#include "text/line_store.h"
#include "undo/undo_log.h"

#pragma pack(push, 1)
struct EditInstance {
    ErrorContext *errorContext;  // -> ownContext
    Allocator *allocator;        // -> ownAllocator
    KernelInterface **hostRef;   // -> shared.kernelInterface
    UndoLog undoLog;
    TextStore text;
    TextStore undoText;  // archive of removed text kept for undo
    InstanceShared shared;
    ErrorContext ownContext;
    Allocator ownAllocator;
};
#pragma pack(pop)

#if EK_ABI32
static_assert(offsetof(EditInstance, undoLog) == 12 && offsetof(EditInstance, text) == 44 &&
                  offsetof(EditInstance, undoText) == 754 && offsetof(EditInstance, shared) == 1464 &&
                  offsetof(EditInstance, ownContext) == 1647 &&
                  offsetof(EditInstance, ownAllocator) == 1655 && sizeof(EditInstance) == 1665,
              "edit instance layout");
#endif

constexpr int16_t kInitialTabSettingsSize = EK_TAB_SETTINGS_SIZE(0);

inline EditInstance *instanceOfHandle(InstanceHandle handle) {
    return reinterpret_cast<EditInstance *>(reinterpret_cast<uint8_t *>(handle) -
                                            offsetof(EditInstance, shared));
}
inline EditInstance *instanceOfView(EditView *view) { return instanceOfHandle(view->handle); }
inline InstanceHandle handleOf(EditInstance *inst) { return &inst->shared; }
inline KernelInterface *kernelOf(const EditInstance *inst) { return inst->shared.kernelInterface; }
inline EditView *currentView(EditInstance *inst) { return inst->shared.currentView; }
inline bool optionSet(const EditInstance *inst, int32_t bit) { return (inst->shared.options & bit) != 0; }

// Raises code on the instance's error context.
inline void raiseOn(EditInstance *inst, int16_t code) { raise(inst->errorContext, code); }

// Tells the observers about the change kinds in mask (restricted to notifyMask).
void notify(EditInstance *inst, int16_t mask);
// Called by every operation that changes the text, before or while it changes it.
void markModified(EditInstance *inst);
// Empties the instance: text, archive, undo log, bookmarks; resets the views.
void resetInstance(EditInstance *inst);

// Entry points of this file.
uint8_t EK_CALL createInstanceEntry(int16_t chunkSize, EditView *view, KernelInterface *ki);
uint8_t EK_CALL releaseInstanceEntry(InstanceHandle handle);
