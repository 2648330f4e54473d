// Columns and tabs: byte index <-> visual column conversions of a line, of positions and ranges of
// `text`, and the three commands that rest on them.
#include "text/columns.h"

#include "kernel/instance.h"
#include "text/line_store.h"
#include "text/scanning.h"
#include "view/tab_stops.h"

namespace {

constexpr uint8_t kTab = 9;

const TabSettings *tabsOf(const EditInstance *inst) { return inst->shared.tabSettings; }

bool isTextLine(EditInstance *inst, int32_t line) { return line >= 1 && line <= countLines(&inst->text); }

}  // namespace

// Both conversions step from tab to tab (found with memchr): between two tabs every byte is one
// column, so a run of them is counted at once.

int16_t visualColumnOf(LineRef r, int16_t byteCol, const TabSettings *tabs) {
    if (r.tabs == 0) return static_cast<int16_t>(byteCol + 1);
    const int16_t length = r.record->length;
    const uint8_t *bytes = r.record->bytes();
    // Only the line's own bytes are read; positions past the end are one column each.
    const int end = byteCol < length ? byteCol : length;
    int16_t v = 1;
    int i = 0;
    while (i < end) {
        const void *tab = std::memchr(bytes + i, kTab, static_cast<size_t>(end - i));
        const int t = tab != nullptr ? static_cast<int>(static_cast<const uint8_t *>(tab) - bytes) : end;
        v = static_cast<int16_t>(v + (t - i));
        if (t == end) break;
        v = nextTabStop(tabs, v);
        i = t + 1;
    }
    if (byteCol > end) v = static_cast<int16_t>(v + (byteCol - end));
    return v;
}

ColumnHit byteAtColumn(LineRef r, int16_t visualCol, const TabSettings *tabs) {
    const int16_t length = r.record->length;
    uint8_t *bytes = r.record->bytes();
    const int16_t c = visualCol < 1 ? 1 : visualCol;
    ColumnHit hit;
    if (r.tabs == 0) {
        hit.byteCol = c - 1 < length ? static_cast<int16_t>(c - 1) : length;
        hit.remainder = c - 1 > length ? static_cast<int16_t>(c - 1 - length) : 0;
    } else {
        int16_t v = 1;
        int16_t j = 0;
        int16_t tabStart = 1;
        while (j < length && v < c) {
            // the bytes before the next tab, as far as column c
            const void *tab = std::memchr(bytes + j, kTab, static_cast<size_t>(length - j));
            const int t = tab != nullptr ? static_cast<int>(static_cast<const uint8_t *>(tab) - bytes) : length;
            const int run = t - j < c - v ? t - j : c - v;
            v = static_cast<int16_t>(v + run);
            j = static_cast<int16_t>(j + run);
            if (v >= c || j == length) break;
            tabStart = v;  // at the tab
            v = nextTabStop(tabs, v);
            j += 1;
        }
        if (v <= c) {
            hit.byteCol = j;
            hit.remainder = static_cast<int16_t>(c - v);
        } else {  // c lies inside the span of the tab just passed
            hit.byteCol = static_cast<int16_t>(j - 1);
            hit.remainder = static_cast<int16_t>(c - tabStart);
        }
    }
    hit.address = bytes + hit.byteCol;
    return hit;
}

int16_t lineEndColumn(LineRef r, const TabSettings *tabs) { return visualColumnOf(r, r.record->length, tabs); }

void toVisualPos(EditInstance *inst, TextPos bytePos, TextPos *visualPos) {
    TextPos out = bytePos;
    if (!isTextLine(inst, bytePos.line)) {
        out.column = 1;
    } else {
        out.column = visualColumnOf(getLineRef(&inst->text, bytePos.line), bytePos.column, tabsOf(inst));
    }
    *visualPos = out;
}

void toBytePos(EditInstance *inst, TextPos visualPos, TextPos *bytePos) {
    TextPos out = visualPos;
    if (!isTextLine(inst, visualPos.line)) {
        out.column = 0;
    } else {
        out.column = byteAtColumn(getLineRef(&inst->text, visualPos.line), visualPos.column, tabsOf(inst)).byteCol;
    }
    *bytePos = out;
}

void rangeToVisual(EditInstance *inst, const BlockRange *in, BlockRange *out) {
    BlockRange r = *in;
    if (!r.isColumn) {
        r.isColumn = 1;
        toVisualPos(inst, in->start, &r.start);
        toVisualPos(inst, in->end, &r.end);
    }
    *out = r;
}

void rangeToBytes(EditInstance *inst, const BlockRange *in, BlockRange *out) {
    BlockRange r = *in;
    if (r.isColumn) {
        r.isColumn = 0;
        toBytePos(inst, in->start, &r.start);
        toBytePos(inst, in->end, &r.end);
    }
    *out = r;
}

// ---- commands -------------------------------------------------------------------------------

void cmdGoToIndent(EditInstance *inst, uint8_t *rec) {
    (void)rec;
    EditView *view = currentView(inst);
    const int32_t line = view->cursor.line;
    if (!isTextLine(inst, line)) return;
    const LineRef r = getLineRef(&inst->text, line);
    // For a line of blanks the count is its length, which gives the line end column.
    view->cursor.column = visualColumnOf(r, leadingBlanks(r.record, kernelOf(inst)), tabsOf(inst));
}

void cmdGetLineText(EditInstance *inst, uint8_t *rec) {
    const TextPos at = argPos(rec, 2);
    const int16_t most = argI16(rec, 8);
    uint8_t *buffer = argPtr<uint8_t>(rec, 10);
    if (!isTextLine(inst, at.line)) return;
    if (most < 0) return;  // a buffer of most + 1 bytes has no room even for the terminator
    const LineRef r = getLineRef(&inst->text, at.line);
    const ColumnHit hit = byteAtColumn(r, at.column, tabsOf(inst));
    const int16_t available = static_cast<int16_t>(r.record->length - hit.byteCol);
    const int16_t count = available < most ? available : most;
    std::memcpy(buffer, hit.address, static_cast<size_t>(count));
    buffer[count] = 0;
}

void cmdGetCursorPlace(EditInstance *inst, uint8_t *rec) {
    uint8_t *place = argPtr<uint8_t>(rec, 2);
    const TextPos cursor = currentView(inst)->cursor;
    if (!isTextLine(inst, cursor.line)) {
        *place = EK_PLACE_PAST_END;
        return;
    }
    const LineRef r = getLineRef(&inst->text, cursor.line);
    const ColumnHit hit = byteAtColumn(r, cursor.column, tabsOf(inst));
    const bool atLineEnd = hit.byteCol == r.record->length;
    if (hit.remainder != 0) {
        *place = atLineEnd ? EK_PLACE_PAST_END : EK_PLACE_IN_TAB;
    } else {
        *place = atLineEnd && r.record->lineEnd() == EK_EOL_NONE ? EK_PLACE_PAST_END : EK_PLACE_ON_BYTE;
    }
}
