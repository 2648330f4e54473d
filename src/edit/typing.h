// Typing and line editing: inserting and overwriting at the cursor, line breaks, indentation.
#pragma once

#include "kernel/base.h"

// The leave-line rule for the cursor line, run by every vertical move before it leaves the line:
// normalises its indentation and trims its trailing blanks where the options ask for it.
void leaveLine(EditInstance *inst);
