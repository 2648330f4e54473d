// The block: its four modes, its ends as marks 2 and 3, showing, hiding and extending it.
#pragma once

#include "kernel/base.h"

// Whether the instance's block is active: blockActive of the current block range.
bool blockIsActive(EditInstance *inst);
// Part of every cursor move's preparation: collapses a valid block that neither persists, is
// hidden nor is being extended.
void blockFollowRule(EditInstance *inst);

// The block as a range: in mode 2 isColumn 1 with columnBlock (visual columns), otherwise
// isColumn 0 with marks 2 and 3 of the text (byte columns).
void getBlock(EditInstance *inst, BlockRange *range);
// Brings range, a block of the instance's blockMode, into exclusive byte form in place: mode 0
// moves the end one character on, mode 1 widens to whole lines; modes 2 and 3 are left alone.
void blockExtent(EditInstance *inst, BlockRange *range);
// Both lines at least 1 and the ends in order for the instance's blockMode.
bool blockValid(EditInstance *inst, const BlockRange *range);
// Shown, valid, and persistent, being extended or with the cursor at one of its ends.
bool blockActive(EditInstance *inst, const BlockRange *range);
