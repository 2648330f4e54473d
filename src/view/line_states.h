// Keyword states of lines: the state each line leaves behind (an open comment, say), kept up to
// date from the first changed line and computed on demand for the display.
#pragma once

#include "kernel/base.h"

// Recomputes the states of lines from + 1 to to; returns the line at which it stopped, or to + 1.
int32_t scanLineStates(EditInstance *inst, int32_t from, int32_t stopAfter, int32_t to);
// Called after every change to line n (typing, deleting, splitting, joining, block operations,
// undo and redo of them, loads and insertions).
void refreshLineStates(EditInstance *inst, int32_t n);
