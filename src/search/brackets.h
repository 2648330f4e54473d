// Bracket matching: EK_CMD_MATCH_BRACKET moves the cursor from a delimiter under it to its
// counterpart, using the host's table of one- and two-byte delimiter pairs.
#pragma once

#include "kernel/base.h"

// The values of BracketPair.nesting.
enum : uint8_t {
    EK_NEST_NONE = 0,     // stop at the first counterpart
    EK_NEST_COUNT = 1,    // count nested pairs
    EK_NEST_COMMAND = 2,  // start counting from the command's nesting count
};

// Moves the cursor to the counterpart of the delimiter under it (recording the cursor for undo);
// nothing without a table, with the cursor at or beyond the end of its line, on no delimiter of the
// table, or when no counterpart lies in the text. forward and nesting are the command's bytes.
void matchBracket(EditInstance *inst, bool forward, uint8_t nesting);

void cmdMatchBracket(EditInstance *inst, uint8_t *rec);
