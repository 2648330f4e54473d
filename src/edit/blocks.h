// The block: its four modes, its ends as marks 2 and 3 (or columnBlock in column mode), showing,
// hiding, following the cursor and extending it from an anchor, and the undo kinds of its state.
#pragma once

#include <cstddef>

#include "kernel/base.h"
#include "kernel/instance.h"
#include "view/view.h"

// Whether the instance's block is active: blockActive of the current block range.
bool blockIsActive(EditInstance *inst);
// Part of every cursor move's preparation: collapses a valid block that neither persists, is
// hidden nor is being extended.
void blockFollowRule(EditInstance *inst);
// Typing's first step: with EK_OPT_TYPING_REPLACES_BLOCK a removable block is deleted (scroll:
// keepCursorVisible afterwards) and the result is true; without the option a removable block is
// collapsed. False whenever nothing was deleted.
bool blockTypingRule(EditInstance *inst, bool scroll);

// The block as a range: in mode 2 isColumn 1 with columnBlock (visual columns), otherwise
// isColumn 0 with marks 2 and 3 of the text (byte columns).
void getBlock(EditInstance *inst, BlockRange *range);
// A byte position of a mark brought within the text: the host may set a mark anywhere (opcode
// 96), but a range taken from marks must lie on lines and columns that exist. A line beyond the
// last becomes the end of the text, a column beyond its line the line's end, a negative column 0;
// an unset position (line 0 or below) stays as it is.
TextPos withinText(EditInstance *inst, TextPos p);
// Stores range back the same way, choosing by its isColumn.
void setBlock(EditInstance *inst, const BlockRange *range);
// Brings range, a block of the instance's blockMode, into exclusive byte form in place: mode 0
// moves the end one character on, mode 1 widens to whole lines; modes 2 and 3 are left alone.
// Ends on lines outside the text are left as they are.
void blockExtent(EditInstance *inst, BlockRange *range);
// Both lines at least 1 and the ends in order for the instance's blockMode.
bool blockValid(EditInstance *inst, const BlockRange *range);
// Shown, valid, and persistent, being extended or with the cursor at one of its ends.
bool blockActive(EditInstance *inst, const BlockRange *range);
// Neither persistent nor being extended, and active: typing may replace or collapse it.
bool blockRemovable(EditInstance *inst);

// Marks dirty in every view the start position (visual; a byte start, isColumn 0, is converted)
// and every following line up to end.line from column 1.
void repaintRange(EditInstance *inst, const BlockRange *range);
// repaintRange of the block in its extent form.
void repaintBlock(EditInstance *inst);
// Logs a BlockStateUndo with the block and its hidden bit when the log records and is not
// replaying. Raises EK_ERR_NO_MEMORY when the log cannot grow.
void recordBlockState(EditInstance *inst);
// Change EK_OPT_BLOCK_HIDDEN when it is not yet as wanted, logging a BlockVisibilityUndo, and
// repaint a valid block.
void hideBlock(EditInstance *inst);
void showBlock(EditInstance *inst);
// hideBlock, then both ends of the block := the cursor.
void collapseBlock(EditInstance *inst);

// Mark id of the text := the cursor's byte position, or {0, 0} when the cursor line lies outside
// the text; returns that position.
TextPos setMarkAtCursor(EditInstance *inst, int32_t id);
// The cursor := byte position p (line clamped into the text) as a visual position, leaving the
// cursor line through the leave-line rule when the line changes. No scrolling, no undo record.
void goToBytePos(EditInstance *inst, TextPos p);
// recordCursor, then the cursor to mark id (to a columnBlock corner for ids 2 and 3 in column
// mode; to line 1 when the mark is unset).
void goToMark(EditInstance *inst, int32_t id);

#pragma pack(push, 1)
// Showing or hiding the block; undo and redo both toggle EK_OPT_BLOCK_HIDDEN.
struct BlockVisibilityUndo : UndoRecord {};

// A block as it was; undo and redo exchange it (and the shown state) with the current block.
struct BlockStateUndo : CursorUndo {
    BlockRange block;
    uint8_t hidden;  // EK_OPT_BLOCK_HIDDEN at logging time, 1 or 0
};

// Opcode 81: the block mode before the switch.
struct BlockModeUndo : UndoRecord {
    uint8_t mode;
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(BlockVisibilityUndo) == 6 && sizeof(BlockStateUndo) == 26 && sizeof(BlockModeUndo) == 7,
              "block undo records");
#endif

void applyBlockVisibilityUndo(uint8_t *record, EditInstance *inst, int op);
void applyBlockStateUndo(uint8_t *record, EditInstance *inst, int op);
void applyBlockModeUndo(uint8_t *record, EditInstance *inst, int op);

void cmdShowBlock(EditInstance *inst, uint8_t *rec);
void cmdToggleBlock(EditInstance *inst, uint8_t *rec);
void cmdHideBlock(EditInstance *inst, uint8_t *rec);
void cmdGoToPrevious(EditInstance *inst, uint8_t *rec);
void cmdGoToBookmark(EditInstance *inst, uint8_t *rec);
void cmdMark(EditInstance *inst, uint8_t *rec);
void cmdBeginExtend(EditInstance *inst, uint8_t *rec);
void cmdExtendToCursor(EditInstance *inst, uint8_t *rec);
void cmdClearMatch(EditInstance *inst, uint8_t *rec);
void cmdSetBlockMode(EditInstance *inst, uint8_t *rec);

// Sets blockMode for a scope and puts the old mode back however the scope is left.
struct BlockModeScope {
    EditInstance *inst;
    uint8_t saved;
    BlockModeScope(EditInstance *i, uint8_t mode) : inst(i), saved(i->shared.blockMode) { i->shared.blockMode = mode; }
    ~BlockModeScope() { inst->shared.blockMode = saved; }
    BlockModeScope(const BlockModeScope &) = delete;
    BlockModeScope &operator=(const BlockModeScope &) = delete;
};
