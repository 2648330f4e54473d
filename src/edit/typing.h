// Typing and line editing: inserting and overwriting at the cursor, line breaks, indentation.
#pragma once

#include "kernel/base.h"

// The leave-line rule for the cursor line, run by every vertical move before it leaves the line:
// normalises its indentation and trims its trailing blanks where the options ask for it.
void leaveLine(EditInstance *inst);
// Inserts n copies of byte c at byte position p of the text (n = 0 does nothing), logging an
// InsertUndo, moving the marks behind p and repainting from p. Limits are the caller's to check.
void insertChars(EditInstance *inst, TextPos p, uint8_t c, int16_t n);
