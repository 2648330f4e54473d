// The display entry points: a line rendered with its tabs expanded and its colour, block and
// match runs, for the host to paint.
#pragma once

#include "kernel/base.h"

void EK_CALL prepareDisplayEntry(uint8_t hostByte, DisplayLine *line, EditView *view);
uint8_t EK_CALL getDisplayLineEntry(DisplayLine *line, int32_t lineNumber, EditView *view);
