// Marks and watched positions: byte positions of a store that follow its edits.
//
// The registry is a chain of 64-slot blocks in ascending id order; ids 0..5 are the fixed marks
// in slots 0..5 of the first block (embedded in the store). Blocks after the first are released
// as soon as their last mark goes. Host position arrays can be watched and follow the same rules.
#pragma once

#include "kernel/base.h"

#pragma pack(push, 1)
struct MarkEntry {
    TextPos markPos;  // byte position; line 0 = unset
    int32_t markId;
};

struct MarkBlock {
    MarkBlock *nextBlock;  // null for the last block
    int16_t usedSlots;     // the used slots are the first usedSlots; never 0 except while deleting
    MarkEntry slots[EK_MARKS_PER_BLOCK];
};

struct PositionWatch {
    PositionWatch *nextWatch;
    PositionArray *watchedArray;
    int32_t lostLine;
    uint8_t columnsAsStored;
    uint8_t linesFromZero;
    int16_t elementSize;
    WatchChangeFn changeCallback;  // may be null
    int32_t callbackData;
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(MarkEntry) == 10 && sizeof(MarkBlock) == 646 && sizeof(PositionWatch) == 24,
              "mark records");
#endif

// Fixed mark ids.
enum : int32_t {
    EK_MARK_CURSOR = 0,
    EK_MARK_ANCHOR = 1,
    EK_MARK_BLOCK_START = 2,
    EK_MARK_BLOCK_END = 3,
    EK_MARK_RANGE_START = 4,
    EK_MARK_RANGE_END = 5,
};

// ---- registry -------------------------------------------------------------------------------
// Every id is taken as unsigned: 0..5 are the fixed marks, anything else is looked up (so a
// negative id from a command is just an unknown dynamic id).

// Fixed marks unset, one block, nextMarkId 6, no watches. Touches nothing it does not own.
void initMarks(TextStore *store);
// Releases the blocks after the first and every watch registration, then initMarks.
void resetMarks(TextStore *store);

// A new dynamic mark at p; its id. Raises EK_ERR_NO_MEMORY (registry unchanged) when a new
// block is needed and refused; -1 (no mark) when that raise found no frame.
int32_t addMark(TextStore *store, TextPos p);
// Moves the mark; an unknown dynamic id does nothing.
void setMark(TextStore *store, int32_t id, TextPos p);
// The mark's position; {0, 0} for an unknown id.
TextPos getMark(TextStore *store, int32_t id);
// Removes a dynamic mark (unsets a fixed one). Deleting id nextMarkId - 1, found or not, hands
// that id out again.
void deleteMark(TextStore *store, int32_t id);

// Where a dynamic id lives: block null when unknown. Moves lookupMarkBlock to the block searched.
struct MarkSlot {
    MarkBlock *block;
    int16_t index;
};
MarkSlot findMark(TextStore *store, int32_t id);

// ---- walks and rules ------------------------------------------------------------------------

// A rule adjusts one byte position q. Phase 0: q is the markPos of a MarkEntry; phase 1: a
// watched element converted to byte form. Returns true to stop the mark phase of the walk.
enum : int { EK_WALK_MARKS = 0, EK_WALK_WATCHES = 1 };
using MarkRule = bool (*)(void *data, int phase, TextPos *q);

// Applies rule to every mark in id order and, with alsoWatches, to every watched element
// (registrations newest first), calling each watch's change callback once if its array changed.
void walkMarks(TextStore *store, bool alsoWatches, MarkRule rule, void *data);

// A: delta bytes inserted at `at` (byte form); positions at or after it on its line move.
void shiftColumns(TextStore *store, TextPos at, int16_t delta);
// B: line at.line split at at.column.
void marksAfterSplit(TextStore *store, TextPos at);
// C: line at.line + 1 appended to line at.line, which had at.column bytes.
void marksAfterJoin(TextStore *store, TextPos at);
// D: [from, to) deleted and the parts joined; watched positions inside a multi-line deletion
// get their registration's lostLine.
void marksAfterDelete(TextStore *store, TextPos from, TextPos to);
// E: text from start to end inserted at `at`.
void marksAfterInsert(TextStore *store, TextPos at, TextPos start, TextPos end);

// ---- watched position arrays ----------------------------------------------------------------

// Registers array (newest first). Raises EK_ERR_NO_MEMORY when the record cannot be obtained.
void addWatch(TextStore *store, PositionArray *array, int32_t lostLine, uint8_t columnsAsStored,
              uint8_t linesFromZero, int16_t elementSize, WatchChangeFn changeCallback,
              int32_t callbackData);
// Releases the newest registration of array; nothing when there is none.
void removeWatch(TextStore *store, PositionArray *array);

// Debug check: blocks in id order and never empty, fixed marks in place, every id below
// nextMarkId, lastMarkBlock the last block, lookupMarkBlock in the chain. Nothing in release.
void checkMarks(const TextStore *store);

// Commands on the marks of `text`.
void cmdSetBookmark(EditInstance *inst, uint8_t *rec);
void cmdAddWatch(EditInstance *inst, uint8_t *rec);
void cmdRemoveWatch(EditInstance *inst, uint8_t *rec);
void cmdGetMark(EditInstance *inst, uint8_t *rec);
void cmdSetMark(EditInstance *inst, uint8_t *rec);
