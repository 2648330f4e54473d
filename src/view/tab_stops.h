// Tab stops: explicit stop columns followed by regular stops every `interval` columns, and the
// tab moves built on them.
//
// All columns are visual (from 1) and all arithmetic is on signed 16-bit values. A record whose
// interval is not positive is read as if its interval were 1, so no function divides by zero.
#pragma once

#include "kernel/base.h"

// The first tab stop after visual column c.
int16_t nextTabStop(const TabSettings *tabs, int16_t column);
// nextTabStop, worked out in line for a record without explicit stops (stops every interval
// columns from column 1), the common one, for loops that meet a tab at every few bytes.
inline int16_t nextRegularTabStop(const TabSettings *tabs, int16_t column) {
    if (tabs->count > 0) return nextTabStop(tabs, column);
    const int16_t interval = tabs->interval < 1 ? int16_t{1} : tabs->interval;
    const auto k = static_cast<int16_t>(column - 1 + interval);
    // A power of two (8, most often) needs no division for a k that did not wrap.
    const int16_t rest = k >= 0 && (interval & (interval - 1)) == 0 ? k & (interval - 1) : k % interval;
    return static_cast<int16_t>(1 + k - rest);
}
// The last tab stop before visual column c (c > 1); 1 when there is none.
int16_t previousTabStop(const TabSettings *tabs, int16_t column);
// The tabs (result) and spaces (*spaces) that together lead from column 1 to column c.
int16_t tabFill(const TabSettings *tabs, int16_t column, int16_t *spaces);
// Signed visual distance from the cursor to the target of a plain or smart tab move.
int16_t smartTabDistance(EditInstance *inst, bool smart, bool forward);

// The most explicit stops a settings record may have: its copy must fit one int16-sized block.
constexpr int16_t kMaxTabStops =
    (INT16_MAX - EK_TAB_SETTINGS_SIZE(0)) / (EK_TAB_SETTINGS_SIZE(1) - EK_TAB_SETTINGS_SIZE(0));

// Bytes a settings record of count explicit stops occupies (count * 6 + 4).
int16_t tabSettingsSize(const TabSettings *tabs);

void cmdSetTabs(EditInstance *inst, uint8_t *rec);
void cmdTabDistance(EditInstance *inst, uint8_t *rec);
void cmdTabMove(EditInstance *inst, uint8_t *rec);
