// Block copy and move: the block to the cursor in all four modes, or the block of another
// instance into this one, with the two undo kinds that make a copy or a move reversible.
//
// A piece of text is never copied within one store: it is staged as new last lines of undoText
// and inserted into the text from there. Column blocks go line by line, one piece per line.
#pragma once

#include <cstddef>

#include "kernel/base.h"
#include "view/view.h"

#pragma pack(push, 1)
// A copy of source now occupies copy; undo deletes the copy, redo copies source again.
struct CopyUndo : CursorUndo {
    BlockRange source;  // byte positions, end exclusive
    BlockRange copy;    // where the copy lies, as inserted (exclusive form)
};

// A move; undo moves the text back from movedTo to removedAt and shows the block, redo moves
// source to destination again.
struct MoveUndo : CursorUndo {
    TextPos removedAt;     // where the moved text was taken out (after the move)
    BlockRange movedTo;    // where the moved text lies after the move (isColumn 0)
    TextPos destination;   // the insertion point given to the move
    BlockRange source;     // the range moved, as it was before the move
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(CopyUndo) == 38 && sizeof(MoveUndo) == 50, "copy and move undo records");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // packed single inheritance: offsets are exact
static_assert(offsetof(CopyUndo, source) == 12 && offsetof(CopyUndo, copy) == 25, "CopyUndo fields");
static_assert(offsetof(MoveUndo, removedAt) == 12 && offsetof(MoveUndo, movedTo) == 18 &&
                  offsetof(MoveUndo, destination) == 31 && offsetof(MoveUndo, source) == 37,
              "MoveUndo fields");
#pragma GCC diagnostic pop
#endif

// A piece operation: the stream range (byte positions, end exclusive) to the byte position
// destination. False when refused because a line would pass the longest line (notified; the
// text is as it was).
using PieceFn = bool (*)(EditInstance *inst, TextPos destination, const BlockRange *range);

// Copies range to destination through undoText; logs a CopyUndo when recording and not
// replaying; the block becomes the copy in its mode's form.
bool copyPiece(EditInstance *inst, TextPos destination, const BlockRange *range);
// Moves range to destination (which must not lie strictly inside it); logs a MoveUndo when
// recording and not replaying; the block becomes the moved text (in its mode's form except in
// column mode). Marks 4 and 5 are used on the way; mark 5 is left unset.
bool movePiece(EditInstance *inst, TextPos destination, const BlockRange *range);

// Stages range in undoText and inserts it at destination; *inserted is where it lies. move
// carries line identities along with the lines it takes whole. undoText is as before afterwards;
// a refused insertion (false) changes nothing, and one that fails (EK_ERR_NO_MEMORY, raised on)
// leaves the text as it was.
bool stageAndInsert(EditInstance *inst, TextPos destination, const BlockRange *range, bool move,
                    BlockRange *inserted);

// The inverse of blockExtent for the instance's blockMode, in place: the exclusive byte range
// of a copy becomes the block's own form (mode 0: inclusive end; mode 1: the end on the last line).
void blockForm(EditInstance *inst, BlockRange *range);

// The block to the cursor (move: refusing a destination inside the block, or a column block's
// own lines). Nothing when the block is not active.
void transferBlock(EditInstance *inst, bool move, PieceFn piece);
// The block of other (active there, with its current view) copied to this cursor; the copy is
// logged so that undo removes it. other may be this instance.
void copyForeignBlock(EditInstance *inst, EditInstance *other);

// Whether a line of the text from lineFirst to lineLast carries the protect bit (lines outside
// the text do not).
bool linesProtected(EditInstance *inst, int32_t lineFirst, int32_t lineLast);

void applyCopyUndo(uint8_t *record, EditInstance *inst, int op);
void applyMoveUndo(uint8_t *record, EditInstance *inst, int op);

void cmdCopyBlock(EditInstance *inst, uint8_t *rec);
void cmdMoveBlock(EditInstance *inst, uint8_t *rec);
void cmdCopyFromInstance(EditInstance *inst, uint8_t *rec);
