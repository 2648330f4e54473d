// Bracket matching: finds the pair of the delimiter under the cursor in the host's table, then
// scans byte by byte towards its counterpart across lines, counting nested pairs when asked.
#include "search/brackets.h"

#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_store.h"
#include "view/view.h"

namespace {

// The L bytes of a delimiter (L = 1: only the first is used).
struct Delimiter {
    uint8_t bytes[2];
};

bool holds(const uint8_t *at, const Delimiter &d, int length) {
    return at[0] == d.bytes[0] && (length == 1 || at[1] == d.bytes[1]);
}

// Walks candidate positions from (line, pos) in the direction until the counterpart: true with
// *found set, false past the first or the last line.
bool scanFor(TextStore *text, bool forward, int length, const Delimiter &target, const Delimiter &same, int depth,
             int32_t line, int32_t pos, TextPos *found) {
    const bool counting = depth != 0;
    const int32_t lastLine = countLines(text);
    for (;;) {
        LineRecord *r = getLine(text, line);
        const uint8_t *bytes = r->bytes();
        const int32_t lastStart = r->length - length;  // the last position where the delimiter fits
        const int32_t step = forward ? 1 : -1;
        if (!forward && pos > lastStart) pos = lastStart;
        for (; forward ? pos <= lastStart : pos >= 0; pos += step) {
            const uint8_t *at = bytes + pos;
            if (holds(at, target, length)) {
                if (!counting || --depth == 0) {
                    *found = makePos(line, static_cast<int16_t>(pos));
                    return true;
                }
            } else if (counting && holds(at, same, length)) {
                ++depth;
            }
        }
        line += step;
        if (line < 1 || line > lastLine) return false;
        pos = forward ? 0 : INT32_MAX;
    }
}

}  // namespace

void matchBracket(EditInstance *inst, bool commandForward, uint8_t nesting) {
    const InstanceShared &shared = inst->shared;
    const BracketPair *table = shared.bracketPairs;
    if (table == nullptr || shared.bracketPairCount <= 0) return;
    EditView *view = currentView(inst);
    TextStore *text = &inst->text;
    if (view->cursor.line < 1 || view->cursor.line > countLines(text)) return;
    TextPos p;
    toBytePos(inst, view->cursor, &p);
    LineRecord *r = getLine(text, p.line);
    if (p.column >= r->length) return;  // at or beyond the end of its line
    const uint8_t *bytes = r->bytes();
    const uint8_t c = bytes[p.column];
    const uint8_t next = p.column + 1 < r->length ? bytes[p.column + 1] : uint8_t{0};
    const uint8_t previous = p.column > 0 ? bytes[p.column - 1] : uint8_t{0};

    BracketPair pair{};
    bool opening = false;
    bool known = false;
    for (int16_t i = 0; i < shared.bracketPairCount && !known; ++i) {
        pair = loadField<BracketPair>(table + i);
        if (pair.open1 == c && (pair.open2 == 0 || pair.open2 == next)) {
            opening = known = true;
        } else if (pair.close2 == c && (pair.close1 == 0 || pair.close1 == previous)) {
            known = true;
        }
    }
    if (!known) return;

    const bool forward = pair.directionBySide != 0 ? opening : commandForward;
    const int length = pair.twoByte != 0 ? 2 : 1;
    const Delimiter open = length == 2 ? Delimiter{{pair.open1, pair.open2}} : Delimiter{{pair.open1, 0}};
    const Delimiter close = length == 2 ? Delimiter{{pair.close1, pair.close2}} : Delimiter{{pair.close2, 0}};
    int depth = 0;
    if (pair.nesting == EK_NEST_COUNT) depth = 1;
    if (pair.nesting == EK_NEST_COMMAND) depth = nesting;
    // Backward from the last byte of a two-byte closing delimiter, the scan starts before its first.
    int32_t first = p.column + 1;
    if (!forward) first = !opening && length == 2 ? p.column - 2 : p.column - 1;

    TextPos found;
    if (!scanFor(text, forward, length, forward ? close : open, forward ? open : close, depth, p.line, first, &found))
        return;
    recordCursor(inst);
    toVisualPos(inst, found, &view->cursor);
}

void cmdMatchBracket(EditInstance *inst, uint8_t *rec) { matchBracket(inst, argU8(rec, 2) != 0, argU8(rec, 3)); }
