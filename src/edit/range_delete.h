// Range deletion at the editing level: every removal larger than one line break, stream ranges in
// one step with the removed text archived in undoText, column ranges line by line.
#pragma once

#include <cstddef>

#include "kernel/base.h"
#include "view/view.h"

#pragma pack(push, 1)
// Removed (or inserted) text kept in undoText between two of its marks; never logged alone.
struct ArchiveUndo : CursorUndo {
    TextPos start;        // byte position in the text where the archived text belongs
    int32_t archiveId1;   // undoText mark at the start of the archived copy
    int32_t archiveId2;   // undoText mark at its end
    uint8_t restoreBlock; // after re-inserting, the re-inserted range becomes the block
};

// A stream range deletion (or, inverted, an insertion of the archived text).
struct RangeUndo : ArchiveUndo {
    TextPos end;              // byte position just after the range
    uint8_t showBlockOnUndo;
    uint8_t inverted;         // 1: the record describes an insertion; undo and redo exchange roles
    uint8_t deletedMode;      // blockMode when the record was made
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(ArchiveUndo) == 27 && sizeof(RangeUndo) == 36, "archive undo records");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // packed single inheritance: offsets are exact
static_assert(offsetof(ArchiveUndo, start) == 12 && offsetof(ArchiveUndo, archiveId1) == 18 &&
                  offsetof(ArchiveUndo, archiveId2) == 22 && offsetof(ArchiveUndo, restoreBlock) == 26,
              "ArchiveUndo fields");
static_assert(offsetof(RangeUndo, end) == 27 && offsetof(RangeUndo, showBlockOnUndo) == 33 &&
                  offsetof(RangeUndo, inverted) == 34 && offsetof(RangeUndo, deletedMode) == 35,
              "RangeUndo fields");
#pragma GCC diagnostic pop
#endif

// Deletes range in the form blockMode gives: stream (modes 0, 1, 3; byte positions, end exclusive)
// or column (mode 2; visual columns, end column inclusive). Nothing when the range is not valid for
// blockMode (blockValid). Stream ends outside the text are first brought onto it. Logs a RangeUndo
// per stream deletion when the undo log records and is not replaying. Raises EK_ERR_NO_MEMORY
// (archiving, or the store growing while a tab is split) with the text consistent.
void deleteRange(EditInstance *inst, const BlockRange *range, uint8_t showBlockOnUndo, uint8_t markModified);

// Deletes byte columns [from, to) of line (a selection-mode deletion); from = to deletes nothing.
void deleteBytes(EditInstance *inst, int32_t line, int16_t from, int16_t to);

// Whether line n of the text carries the protect bit; lines outside the text are not protected.
bool lineProtected(EditInstance *inst, int32_t n);

// The result of deleteBlock when a line of the range is protected.
constexpr uint8_t kBlockProtected = 255;
// Deletes the block (useMarks 0: it must be active) or the range from mark 4 to mark 5 (useMarks 1:
// valid as a selection); the cursor follows to where the deletion leaves it. 0, or kBlockProtected
// with nothing changed.
uint8_t deleteBlock(EditInstance *inst, uint8_t useMarks);

// For other kinds that keep archived text (insertions, case conversion, replace):
// Copies [from, to) of the text to new last lines of undoText and sets the archive fields of the
// record (start := from, two new undoText marks, restoreBlock 0). On EK_ERR_NO_MEMORY the record is
// turned into a plain CursorUndo and what was archived is queued for deletion before the raise goes on.
void fillArchiveUndo(EditInstance *inst, uint8_t *record, TextPos from, TextPos to);
// Appends and fills a RangeUndo for [start, end) of the text (byte positions; the text of the range
// must be in the text when it is called: before a deletion, after an insertion). Null when the log
// does not record or is replaying.
uint8_t *appendRangeUndo(EditInstance *inst, TextPos start, TextPos end, uint8_t showBlockOnUndo,
                         uint8_t inverted);

// The kinds. A deriving kind does its own work first and then calls applyArchiveUndo.
void applyArchiveUndo(uint8_t *record, EditInstance *inst, int op);
void applyRangeUndo(uint8_t *record, EditInstance *inst, int op);

void cmdDeleteBlock(EditInstance *inst, uint8_t *rec);
