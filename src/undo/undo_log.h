// The undo log: a chain of 4096-byte pages of framed records (length byte, body, length byte).
//
// Records are undone, redone and discarded by their kind, the operation their head names. Writing
// and walking make the same page decisions, so a position is a unique (page, address) pair and the
// log's questions (canUndo, canRedo) are comparisons of such pairs.
#pragma once

#include <cstddef>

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

// The head of every page; records follow it. dataEnd is the page's end until the writer leaves the
// page, then the address just after the last byte written on it.
struct UndoPage {
    uint8_t *prev;  // null for the first page
    uint8_t *next;  // null for the last page
    uint8_t *dataEnd;
};

// Brackets a group of steps (opcodes 2 and 3); applying it does nothing.
struct GroupMarkUndo {
    UndoRecord head;
};

// Logged by opcode 99: every op is handed to the host.
struct HostUndo {
    UndoRecord head;
    HostUndoFn callback;
    int32_t userData;
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(UndoRecord) == 6, "undo record head");
static_assert(sizeof(UndoPage) == 12, "undo page head");
static_assert(sizeof(GroupMarkUndo) == 6 && sizeof(HostUndo) == 14, "undo kinds of the log");
static_assert(offsetof(HostUndo, callback) == 6 && offsetof(HostUndo, userData) == 10, "HostUndo fields");
#endif

constexpr int kUndoPageSize = 4096;
constexpr int kUndoPageHeader = 3 * static_cast<int>(sizeof(void *));  // prev, next, dataEnd
static_assert(kUndoPageHeader == sizeof(UndoPage), "page head is three pointers");
constexpr int kUndoRecordMin = sizeof(UndoRecord);  // a record is at least its head
constexpr int kUndoRecordMax = 255;                 // the length bytes are bytes

void initUndoLog(EditInstance *inst);   // empty, recording enabled
void clearUndoLog(EditInstance *inst);  // releases every page; recording := 1, replaying := 0
bool canUndo(const EditInstance *inst);
bool canRedo(const EditInstance *inst);
// Whether records are to be logged now: recording and not replaying.
bool undoRecords(const EditInstance *inst);
// Room for a record of size bytes (kUndoRecordMin..kUndoRecordMax) at the log position, after
// discarding every redoable record; returns the record body for the caller to fill. No memory for a
// page raises EK_ERR_NO_MEMORY with the framing left complete: the record is not in the log, which
// is as before (except for the redo history, which is gone). Returns null when raise returned.
uint8_t *appendUndo(EditInstance *inst, int size);
// Start flag for the first record after EK_CMD_BEGIN_UNDO_STEP, otherwise no flag.
void setStepFlags(EditInstance *inst, uint8_t *record);
// appendUndo with the head filled: kind, step flags, class := commandClass. Null as appendUndo.
uint8_t *appendUndoRecord(EditInstance *inst, int size, UndoKind kind);
// Closes the current step (end flag on the newest record) and counts it, dropping the oldest step
// beyond undoLimit. Inside a group the step is closed but not counted.
void endStep(EditInstance *inst);
// Undoes (op 0), redoes (op 1) or discards (op 2) one step, a whole group, or with merge the run
// of neighbouring steps of one class. 0 when there was nothing to walk over.
uint8_t walkUndo(EditInstance *inst, int op, bool merge);
// The first record from the log position to the end of the log for which match(record, data)
// holds, or null. Only reads: the position stays, whatever a walk or a discard is doing there.
uint8_t *findRecordAhead(const EditInstance *inst, bool (*match)(const uint8_t *record, void *data), void *data);
// Discards the oldest step (or group) and releases the pages before the new start.
void dropOldest(EditInstance *inst);
// Adds the undoText lines from.line..to.line to the pending deletion; a range that does not touch
// the pending one makes the pending one go at once.
void queueArchiveDeletion(EditInstance *inst, TextPos from, TextPos to);

// The base kind: does nothing for any op. Derived kinds call it after their own work.
void applyUndoRecord(uint8_t *record, EditInstance *inst, int op);
void applyGroupMarkUndo(uint8_t *record, EditInstance *inst, int op);
void applyHostUndo(uint8_t *record, EditInstance *inst, int op);

// Walks the whole log: frames have equal leading and trailing lengths, the position lies on a frame
// boundary from the start to the end, pages link both ways and dataEnd marks where each was left.
bool undoLogIsConsistent(const EditInstance *inst);
// Asserts undoLogIsConsistent in debug builds; nothing in release.
void checkUndoLog(const EditInstance *inst);
