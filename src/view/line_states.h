// Keyword states of lines: the state each line leaves behind (an open comment, say), kept up to
// date from the first changed line and computed on demand for the display.
#pragma once

#include "kernel/base.h"

struct LineRecord;

// Recomputes the states of lines from + 1 to to; returns the line at which it stopped, or to + 1.
int32_t scanLineStates(EditInstance *inst, int32_t from, int32_t stopAfter, int32_t to);
// scanLineStates(n - 1, 0, n) for a caller that holds line n's record and the state of line n - 1
// (0 for line 1): one end-state call, the line's row marked dirty.
void scanLineState(EditInstance *inst, int32_t n, LineRecord *line, uint8_t startState);
// Called after every change to line n (typing, deleting, splitting, joining, block operations,
// undo and redo of them, loads and insertions).
void refreshLineStates(EditInstance *inst, int32_t n);
