// Conditions tested by the conditional command and the test command.
#pragma once

#include "kernel/base.h"

// The 16-bit value of condition code (1/0 for most, a character, a mode or -1 for some).
int16_t evaluateCondition(EditInstance *inst, uint8_t code);
