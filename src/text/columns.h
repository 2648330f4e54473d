// Columns and tabs: conversion between the byte form of a position (index from 0 in the line) and
// the visual form (screen column from 1, each tab widened to the next tab stop).
//
// In a line b0..b(n-1), byte i spans the visual columns v(i) .. v(i+1) - 1 with v(0) = 1; past the
// end every position is one column wide, so v(n + k) = v(n) + k. Lines without tabs (the cached
// tab count is 0) are converted by arithmetic without reading their bytes.
#pragma once

#include "kernel/base.h"
#include "text/line_store.h"

// v(byteCol): the visual column of a byte index (>= 0; positions past the end count one each).
int16_t visualColumnOf(LineRef r, int16_t byteCol, const TabSettings *tabs);

// The byte whose span holds a visual column, or the line end.
struct ColumnHit {
    int16_t byteCol;    // j: the byte's index, or the line's length for the line end
    int16_t remainder;  // visualCol - v(j): inside a tab's span, or columns beyond the line end
    uint8_t *address;   // byte j of the line (just after the last byte for the line end)
};
// visualCol should be at least 1; a smaller one is taken as 1 (so no byte before the line is
// ever designated).
ColumnHit byteAtColumn(LineRef r, int16_t visualCol, const TabSettings *tabs);

// v(n): the visual column just after the last byte (1 for an empty line).
int16_t lineEndColumn(LineRef r, const TabSettings *tabs);

// Conversions of positions of `text` with the instance's tab settings. A position whose line is
// not a line of the text (an unset mark, line 0, in particular) keeps its line and gets the first
// column of the target form (visual 1, byte 0); no line is read for it.
void toVisualPos(EditInstance *inst, TextPos bytePos, TextPos *visualPos);
// The remainder is dropped: a column inside a tab gives the tab, one beyond the end the length.
void toBytePos(EditInstance *inst, TextPos visualPos, TextPos *bytePos);
// isColumn tells the form of both ends: 1 visual, 0 bytes. A range already in the target form is
// copied; in and out may be the same record.
void rangeToVisual(EditInstance *inst, const BlockRange *in, BlockRange *out);
void rangeToBytes(EditInstance *inst, const BlockRange *in, BlockRange *out);

// Where the cursor stands for EK_CMD_GET_CURSOR_PLACE.
enum : uint8_t {
    EK_PLACE_ON_BYTE = 0,     // first column of a byte, or the line end of a line with a line end
    EK_PLACE_IN_TAB = 1,      // inside a tab's span
    EK_PLACE_PAST_END = 2,    // beyond the line end, at the end of the last line, or off the text
};

// Commands.
void cmdGoToIndent(EditInstance *inst, uint8_t *rec);
void cmdGetLineText(EditInstance *inst, uint8_t *rec);
void cmdGetCursorPlace(EditInstance *inst, uint8_t *rec);
