// Tab stops and the tab moves: the three stop functions, the smart tab and their commands.
#include "view/tab_stops.h"

#include <cstddef>

#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_store.h"
#include "text/scanning.h"
#include "view/view.h"

namespace {

// Every intermediate value wraps like the 16-bit arithmetic the stops are defined in.
int16_t i16(int value) { return static_cast<int16_t>(value); }

int16_t stopCount(const TabSettings *tabs) { return tabs->count < 0 ? int16_t{0} : tabs->count; }

// Explicit stop i; the record may lie unaligned in host or instance memory.
int16_t stopAt(const TabSettings *tabs, int i) {
    const auto *stops = reinterpret_cast<const uint8_t *>(tabs) + offsetof(TabSettings, stops);
    return loadField<int16_t>(stops + static_cast<size_t>(i) * sizeof(int16_t));
}

int16_t intervalOf(const TabSettings *tabs) { return tabs->interval < 1 ? int16_t{1} : tabs->interval; }

// The column from which the regular stops run: the last explicit stop, or 1.
int16_t regularBase(const TabSettings *tabs) {
    int16_t count = stopCount(tabs);
    return count == 0 ? int16_t{1} : stopAt(tabs, count - 1);
}

// Stops that do not rise from one to the next would make the stop functions answer nonsense.
bool stopsAscend(const TabSettings *tabs, int16_t count) {
    for (int i = 1; i < count; ++i)
        if (stopAt(tabs, i) <= stopAt(tabs, i - 1)) return false;
    return true;
}

// The result byte of a refused record; the old stops stay in force.
constexpr uint8_t kTabsRefused = 1;

}  // namespace

int16_t tabSettingsSize(const TabSettings *tabs) { return i16(EK_TAB_SETTINGS_SIZE(stopCount(tabs))); }

int16_t nextTabStop(const TabSettings *tabs, int16_t column) {
    int16_t count = stopCount(tabs);
    for (int i = 0; i < count; ++i) {
        int16_t stop = stopAt(tabs, i);
        if (stop > column) return stop;
    }
    int16_t base = regularBase(tabs);
    int16_t interval = intervalOf(tabs);
    int16_t k = i16(column - base + interval);
    return i16(base + k - k % interval);
}

int16_t previousTabStop(const TabSettings *tabs, int16_t column) {
    int16_t count = stopCount(tabs);
    for (int i = 0; i < count; ++i) {
        if (stopAt(tabs, i) >= column) return i == 0 ? int16_t{1} : stopAt(tabs, i - 1);
    }
    int16_t interval = intervalOf(tabs);
    int16_t r = i16((column - regularBase(tabs)) % interval);
    if (r == 0) r = interval;
    int16_t stop = i16(column - r);
    return stop < column ? stop : int16_t{1};
}

int16_t tabFill(const TabSettings *tabs, int16_t column, int16_t *spaces) {
    int16_t count = stopCount(tabs);
    int16_t tabCount = 0;
    for (int i = 0; i < count; ++i) {
        int16_t stop = stopAt(tabs, i);
        if (stop > column) {  // the column lies before this stop: spaces from the previous one
            *spaces = i16(column - (i == 0 ? 1 : stopAt(tabs, i - 1)));
            return tabCount;
        }
        if (stop != 1) tabCount = i16(tabCount + 1);  // a stop at column 1 needs no tab
    }
    int16_t interval = intervalOf(tabs);
    int16_t d = i16(column - regularBase(tabs));
    *spaces = i16(d % interval);
    return i16(tabCount + d / interval);
}

int16_t smartTabDistance(EditInstance *inst, bool smart, bool forward) {
    const TabSettings *tabs = inst->shared.tabSettings;
    EditView *view = currentView(inst);
    const int16_t c = view->cursor.column;
    int16_t target = c;
    if (forward) {
        target = nextTabStop(tabs, c);
    } else if (c > 1) {
        target = previousTabStop(tabs, c);
    }
    const int16_t plain = i16(target - c);
    if (!smart) return plain;

    // The nearest line above that reaches beyond the cursor column.
    TextStore *text = &inst->text;
    int32_t line = view->cursor.line - 1;
    if (line > countLines(text)) line = countLines(text);
    LineRef ref{};
    for (; line >= 1; --line) {
        ref = getLineRef(text, line);
        if (lineEndColumn(ref, tabs) > c) break;
    }
    if (line < 1) return 0;
    if (!forward) return plain;

    // Line up with the start of the next word of that line.
    const KernelInterface *ki = kernelOf(inst);
    const uint8_t *bytes = ref.record->bytes();
    const uint8_t *end = bytes + ref.record->length;
    const uint8_t *at = byteAtColumn(ref, c, tabs).address;
    at = skipNonBlanks(ki, end, at);
    at = skipBlanks(ki, end, at);
    int16_t reached = visualColumnOf(ref, i16(static_cast<int>(at - bytes)), tabs);
    return reached > c ? i16(reached - c) : plain;
}

// ---- commands ------------------------------------------------------------------------------

void cmdSetTabs(EditInstance *inst, uint8_t *rec) {
    const auto *hostTabs = argPtr<const TabSettings>(rec, 2);
    if (hostTabs == nullptr) return;
    // A record the stop functions cannot use, or one too big for a block, leaves the stops alone.
    const int16_t count = loadField<int16_t>(reinterpret_cast<const uint8_t *>(hostTabs) +
                                             offsetof(TabSettings, count));
    const int16_t interval = loadField<int16_t>(reinterpret_cast<const uint8_t *>(hostTabs) +
                                                offsetof(TabSettings, interval));
    if (count < 0 || count > kMaxTabStops || interval < 1 || !stopsAscend(hostTabs, count)) {
        rec[1] = kTabsRefused;
        return;
    }
    const int16_t size = i16(EK_TAB_SETTINGS_SIZE(count));
    // The new copy is obtained first, so without memory the old stops stay in force.
    auto *copy = static_cast<TabSettings *>(allocateOrRaise(inst->allocator, inst->errorContext, size));
    if (copy == nullptr) return;
    std::memcpy(copy, hostTabs, static_cast<size_t>(size));
    TabSettings *old = inst->shared.tabSettings;
    if (old != nullptr) release(inst->allocator, old, tabSettingsSize(old));
    inst->shared.tabSettings = copy;
    markAllRowsDirty(inst);  // every tab of the text may have changed its width
}

void cmdTabDistance(EditInstance *inst, uint8_t *rec) {
    int16_t distance = smartTabDistance(inst, argU8(rec, 2) != 0, argU8(rec, 3) != 0);
    auto *out = argPtr<uint8_t>(rec, 4);
    if (out != nullptr) storeField(out, distance);
}

void cmdTabMove(EditInstance *inst, uint8_t *rec) {
    int16_t distance = smartTabDistance(inst, argU8(rec, 2) != 0, argU8(rec, 3) != 0);
    EditView *view = currentView(inst);
    int column = view->cursor.column + distance;
    if (column < 1 || column > EK_MAX_LINE_LENGTH) column = view->cursor.column;  // target ignored
    recordCursor(inst);
    view->cursor.column = i16(column);
    keepCursorVisible(inst);
}
