// Commands that belong to no other subsystem: queries of instance state and two cursor placements.
#include "command/handlers.h"
#include "kernel/instance.h"

void cmdGetKeywordSet(EditInstance *inst, uint8_t *rec) { *argPtr<uint8_t>(rec, 2) = inst->shared.keywordSetId; }

// The record stays the instance's; the host only gets its address.
void cmdGetTabs(EditInstance *inst, uint8_t *rec) { storeField<void *>(argPtr(rec, 2), inst->shared.tabSettings); }

void cmdGetBlockMode(EditInstance *inst, uint8_t *rec) { *argPtr<uint8_t>(rec, 2) = inst->shared.blockMode; }

// Numbers above 9 name no bookmark: nothing is reported for them.
void cmdGetBookmark(EditInstance *inst, uint8_t *rec) {
    uint8_t n = rec[2];
    if (n < 10) storeField<int32_t>(argPtr(rec, 3), inst->shared.bookmarks[n]);
}

// Scrolls so that the cursor line is on the last cursor row; the cursor does not move.
void cmdCursorLineToBottom(EditInstance *inst, uint8_t *) {
    EditView *view = currentView(inst);
    int32_t c = view->cursor.line, h = view->height;
    view->topLine = c > h - 2 ? c - (h - 2) : 1;
}

void cmdCursorToMatch(EditInstance *inst, uint8_t *rec) {
    InstanceShared &s = inst->shared;
    if (s.matchValid == 0) return;
    currentView(inst)->cursor = rec[2] != 0 ? s.matchRange.start : s.matchRange.end;
}
