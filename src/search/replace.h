// Replace: EK_CMD_REPLACE swaps the current match of a search for a replacement, keeping the
// search range valid across the edit and logging undo records that share one archived copy of the
// replacement (and, for literal case-sensitive searches, of the deleted match) between matches.
#pragma once

#include <cstddef>

#include "edit/range_delete.h"
#include "kernel/base.h"
#include "undo/undo_log.h"

struct SearchState;

#pragma pack(push, 1)
// Owns a copy of the replacement in undoText between two of its marks; undo and redo do nothing,
// discarding it hands the copy to the next record referring to it, or deletes the copy and its
// marks when none is left.
struct StoredTextUndo {
    UndoRecord head;
    int32_t copyMarks[2];
};

// A RangeUndo whose archived text belongs to another record: it deletes and re-inserts like a
// RangeUndo (inverted for an inserted replacement) but its discard releases nothing. Its archive
// ids are those of the shared copy. The same layout with applySharedOwnerUndo is the record that
// owns the copy (the first deletion of identical matches, or one that inherited a copy): its
// discard hands the copy to the next record referring to it, or deletes it when none is left.
struct SharedTextUndo : RangeUndo {};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(StoredTextUndo) == 14 && offsetof(StoredTextUndo, copyMarks) == 6, "stored text record");
#endif
static_assert(sizeof(SharedTextUndo) == sizeof(RangeUndo), "a shared record is a range record");

// The result of EK_CMD_REPLACE when a line of the match may not be edited.
constexpr uint8_t kReplaceProtected = 255;
// notifyMask while a search replaces: the undo state and refused edits still reach the host; the
// text-changed notice waits in changedInList until the search ends.
constexpr int16_t kReplacingNotifyMask = EK_NOTIFY_UNDO_STATE | EK_NOTIFY_LINE_TOO_LONG;
// The line break an expanded replacement types for \n, \r, \$ and between the lines of a group.
constexpr uint8_t kExpansionLineBreak = '\n';
// The most bytes an expansion produces: patternText and one allocator block of overflow.
constexpr int32_t kMaxExpansion = (EK_MAX_LINE_LENGTH - 1) + (INT16_MAX - 1);

// No replacement made yet, no stored copies, an empty batch range.
void resetReplaceState(SearchState *s);
// Batch completion: the deferred repaint, row shift and keyword refresh of a batch search.
void finishBatch(SearchState *s);

// Expands a pattern search's replacement template with the groups of the last match: \0..\9 the
// groups 1..10, \n \r \$ a line break, \t a tab, a backslash before any other byte that byte, a
// final backslash nothing. Writes the first firstCapacity bytes to first and the rest to rest
// (either may be null to count only); returns the length, at most kMaxExpansion. Groups whose
// positions no longer lie inside their lines (the text changed since the find) give nothing.
int32_t expandReplacement(const SearchState *s, const uint8_t *replacement, uint8_t *first, int32_t firstCapacity,
                          uint8_t *rest);

// EK_CMD_REPLACE on the current matchRange. 0, or kReplaceProtected with nothing changed. Nothing
// happens without a valid match of the text. Raises EK_ERR_NO_MEMORY after restoring the search
// positions and the block mode; what was done before stays.
uint8_t replaceMatch(EditInstance *inst, SearchState *s, const uint8_t *replacement);

void applyStoredTextUndo(uint8_t *record, EditInstance *inst, int op);
void applySharedTextUndo(uint8_t *record, EditInstance *inst, int op);
void applySharedOwnerUndo(uint8_t *record, EditInstance *inst, int op);

void cmdReplace(EditInstance *inst, uint8_t *rec);
