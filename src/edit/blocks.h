// The block: its four modes, its ends as marks 2 and 3, showing, hiding and extending it.
#pragma once

#include "kernel/base.h"

// Whether the instance's block is active: blockActive of the current block range.
bool blockIsActive(EditInstance *inst);
// Part of every cursor move's preparation: collapses a valid block that neither persists, is
// hidden nor is being extended.
void blockFollowRule(EditInstance *inst);
