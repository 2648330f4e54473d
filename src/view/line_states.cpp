// Keyword states of lines: rescans after a change that stop as soon as an old state turns out
// right again, and never reach more than a few lines past the change.
//
// statesValidTo is the trust mark: every line up to it has a correct state; lines past it may hold
// anything and are computed on demand by the display. Whatever changes a state marks its row.
#include "view/line_states.h"

#include "command/handlers.h"
#include "kernel/instance.h"
#include "kernel/keyword_sets.h"
#include "text/line_store.h"
#include "view/view.h"

namespace {

// A change rescans its own line and at most this many after it.
constexpr int32_t kRescanReach = 5;
// The state before line 1, and the state of a line when the set has no end-state callback.
constexpr uint8_t kInitialState = 0;

uint8_t endStateOf(EditInstance *inst, const LineRecord *line, uint8_t startState) {
    const KeywordSet *set = inst->shared.keywordSet;
    if (set == nullptr || set->endState == nullptr) return kInitialState;  // nothing to ask?
    return set->endState(line->length, line->bytes(), startState);
}

// Every line first..last that a view shows repaints from column 1. Each view is walked over its
// own rows only, so a far-away window never makes this loop over the lines in between.
void markLinesDirty(EditInstance *inst, int32_t first, int32_t last) {
    EditView *start = currentView(inst);
    EditView *view = start;
    while (view != nullptr) {
        const int32_t lo = first > view->shownTopLine ? first : view->shownTopLine;
        const int64_t shownLast = static_cast<int64_t>(view->shownTopLine) + view->height - 1;
        const int32_t hi = shownLast < last ? static_cast<int32_t>(shownLast) : last;
        for (int32_t line = lo; line <= hi; ++line) markPositionDirty(inst, makePos(line, 1));
        view = view->nextView;
        if (view == start) break;
    }
}

}  // namespace

int32_t scanLineStates(EditInstance *inst, int32_t from, int32_t stopAfter, int32_t to) {
    TextStore *text = &inst->text;
    const int32_t lastLine = countLines(text);
    if (from < 0) from = 0;
    // Only lines of the text are read: a range reaching past its end is scanned up to the end.
    const int32_t scanTo = to < lastLine ? to : lastLine;
    if (from + 1 > scanTo) return to + 1;
    uint8_t state = from == 0 ? kInitialState : getLine(text, from)->state;
    for (int32_t i = from + 1; i <= scanTo; ++i) {
        LineRecord *line = getLine(text, i);
        const uint8_t next = endStateOf(inst, line, state);
        markPositionDirty(inst, makePos(i, 1));
        if (next == line->state && i <= stopAfter) return i;  // the old states are right from here?
        line->state = next;
        state = next;
    }
    return to + 1;
}

void scanLineState(EditInstance *inst, int32_t n, LineRecord *line, uint8_t startState) {
    line->state = endStateOf(inst, line, startState);
    markPositionDirty(inst, makePos(n, 1));
}

void refreshLineStates(EditInstance *inst, int32_t n) {
    InstanceShared &shared = inst->shared;
    if (shared.keywordSetId == 0) return;
    TextStore *text = &inst->text;
    const int32_t lastLine = countLines(text);
    if (n < 1) n = 1;
    int32_t valid = shared.statesValidTo;

    if (n <= lastLine) getLine(text, n)->state = EK_STATE_UNKNOWN;
    if (n > valid) {
        if (n > viewsBottomLine(inst)) return;  // not shown: computed when the display asks
        scanLineStates(inst, valid, 0, n);
        valid = n;
    } else if (n == valid) {
        valid = n - 1;
    }

    const int32_t limit = n + kRescanReach < lastLine ? n + kRescanReach : lastLine;
    const int32_t stoppedAt = n < valid ? scanLineStates(inst, n - 1, valid, limit)
                                        : scanLineStates(inst, valid, 0, limit);
    // A change that ran to the limit, or that added or removed lines, may alter every state below:
    // the shown lines repaint and the states past the scan are left to the display.
    if (stoppedAt - 1 == limit || shared.lineCount != lastLine) {
        const int32_t bottom = viewsBottomLine(inst);
        markLinesDirty(inst, n, bottom < lastLine ? bottom : lastLine);
        valid = stoppedAt - 1;
    } else if (stoppedAt > valid) {
        valid = stoppedAt;
    }
    shared.statesValidTo = valid;
}

void cmdSelectKeywordSet(EditInstance *inst, uint8_t *rec) {
    const uint8_t id = argU8(rec, 2);
    InstanceShared &shared = inst->shared;
    if (id == shared.keywordSetId) return;
    KeywordSet *set = findKeywordSet(kernelOf(inst), id);
    // Id 0 (no colouring) is always known; any other id must have been defined.
    if (id != 0 && (set == nullptr || set->id == 0)) return;

    shared.keywordSetId = id;
    shared.keywordSet = set;
    TextStore *text = &inst->text;
    const int32_t lastLine = countLines(text);
    for (int32_t i = 1; i <= lastLine; ++i) getLine(text, i)->state = EK_STATE_UNKNOWN;
    markAllRowsDirty(inst);
    shared.statesValidTo = 0;
    refreshLineStates(inst, 1);
}
