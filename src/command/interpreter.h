// The command interpreter: runs byte-coded command lists against an instance.
#pragma once

#include "kernel/base.h"

// EK_RUN_COMMANDS: runs the list at commands for the view's instance; returns the status word.
int16_t EK_CALL runCommandsEntry(uint8_t *commands, EditView *view);

// Runs one list (the top level, a nested list or a conditional branch) and returns its status.
int16_t runList(EditInstance *inst, uint8_t *commands, EditView *view);
// runList for a nested list or an executed conditional branch.
int16_t runNested(EditInstance *inst, uint8_t *commands, EditView *view);
