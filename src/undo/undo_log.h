// The undo log: a chain of 4096-byte pages of framed records (length byte, body, length byte).
#pragma once

#include "kernel/base.h"

#pragma pack(push, 1)
struct UndoLog {
    uint8_t *curPage;   // page of the log position; null while the log has no page
    uint8_t *curPos;    // before it: done; from it to the end: redoable
    uint8_t *endPage;
    uint8_t *endPos;    // just after the newest record
    uint8_t *firstPage;
    uint8_t *firstPos;  // start of the oldest record
    uint8_t *currentRecord;
    uint8_t stepPending;
    uint8_t stepOpen;
    uint8_t recording;
    uint8_t replaying;
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(UndoLog) == 32, "undo log control fields");
#endif

// The operation of a record kind: undo (0), redo (1) or discard (2) the record.
using UndoKind = void (*)(uint8_t *record, EditInstance *inst, int op);

#pragma pack(push, 1)
struct UndoRecord {
    UndoKind kind;
    uint8_t flags;      // EK_UNDO_STEP_START, EK_UNDO_STEP_END, EK_UNDO_GROUP
    uint8_t undoClass;  // commandClass of the command that logged it
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(UndoRecord) == 6, "undo record head");
#endif

constexpr int kUndoPageSize = 4096;
constexpr int kUndoPageHeader = 3 * static_cast<int>(sizeof(void *));  // prev, next, dataEnd

void initUndoLog(EditInstance *inst);   // empty, recording enabled
void clearUndoLog(EditInstance *inst);  // releases every page; recording := 1, replaying := 0
bool canUndo(const EditInstance *inst);
bool canRedo(const EditInstance *inst);
// Whether records are to be logged now: recording and not replaying.
bool undoRecords(const EditInstance *inst);
// Room for a record of size bytes at the log position (discarding redo history first); returns
// the record body. Raises EK_ERR_NO_MEMORY.
uint8_t *appendUndo(EditInstance *inst, int size);
void setStepFlags(EditInstance *inst, uint8_t *record);
// Appends a record with its head filled: kind, step flags, class := commandClass.
uint8_t *appendUndoRecord(EditInstance *inst, int size, UndoKind kind);
void endStep(EditInstance *inst);
uint8_t walkUndo(EditInstance *inst, int op, bool merge);
void dropOldest(EditInstance *inst);
void queueArchiveDeletion(EditInstance *inst, TextPos from, TextPos to);
void checkUndoLog(const EditInstance *inst);
