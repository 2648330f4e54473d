// Block indentation and case conversion, and the text read byte by byte from mark 4.
#pragma once

#include <cstddef>

#include "edit/range_delete.h"
#include "kernel/base.h"

#pragma pack(push, 1)
// Bytes of one line converted in place; the archive holds them as they were.
struct CaseUndo : ArchiveUndo {
    int32_t conversion;  // EK_CASE_FOLD, EK_CASE_OTHER or EK_CASE_TOGGLE
    int16_t endColumn;   // exclusive end byte column on start's line
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(CaseUndo) == 33, "case undo record");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // packed single inheritance: offsets are exact
static_assert(offsetof(CaseUndo, conversion) == 27 && offsetof(CaseUndo, endColumn) == 31, "CaseUndo fields");
#pragma GCC diagnostic pop
#endif

// Converts byte columns [c0, c1) of line in place (EK_CASE_*); nothing when c0 >= c1. Logs a
// CaseUndo archiving the bytes as they were when the log records and is not replaying; marks the
// text modified, repaints the row from c0 and refreshes the keyword states from the line.
void convertCase(EditInstance *inst, int32_t conversion, int32_t line, int16_t c0, int16_t c1);
// Converts the active block's bytes; nothing when a line of the block is protected. The block
// and the cursor stay.
void convertBlockCase(EditInstance *inst, int32_t conversion);
// Shifts the block's text n columns right (n < 0: left; column blocks from their left edge,
// other blocks by reindenting their lines). 0, or kBlockProtected with nothing changed when a
// line of the block is protected.
uint8_t indentBlock(EditInstance *inst, int16_t n);
// The next byte of the text read as a stream from mark 4, lines ending in CR LF; mark 4 moves on.
// After the last line's LF, and for a mark off the text, the result is 0 and the mark stays.
uint8_t readCharAtMark(EditInstance *inst);

void applyCaseUndo(uint8_t *record, EditInstance *inst, int op);

void cmdReadChar(EditInstance *inst, uint8_t *rec);
void cmdIndentBlock(EditInstance *inst, uint8_t *rec);
void cmdFoldCaseBlock(EditInstance *inst, uint8_t *rec);
void cmdOtherCaseBlock(EditInstance *inst, uint8_t *rec);
void cmdToggleCaseBlock(EditInstance *inst, uint8_t *rec);
