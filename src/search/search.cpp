// Search: preparing the pattern text, the search range, the line-by-line walk through the matcher
// and the bookkeeping of the current match (matchRange, the cursor, the highlight record).
//
// Spans are kept in visual columns until a line is searched: position holds the lower end and the
// line, toColumn the column of spanTo (the upper end forward, the lower end backward; -1 the end
// of the line).
#include "search/search.h"

#include "edit/blocks.h"
#include "kernel/instance.h"
#include "search/pattern_matcher.h"
#include "search/replace.h"
#include "text/columns.h"
#include "text/line_store.h"
#include "text/scanning.h"
#include "view/view.h"

namespace {

constexpr uint8_t kBackslash = '\\';
constexpr uint8_t kEscapedBytes[] = "#$%()*+.?@[\\]^{|}";  // pattern syntax a literal search escapes
constexpr uint8_t kCaseKeptEscapes[] = "cdntx\\";             // their meaning depends on their case
constexpr int16_t kLineEndColumn = -1;
constexpr uint8_t kTab = '\t';
constexpr int16_t kFullMask = static_cast<int16_t>(0xFFFF);

bool isOneOf(uint8_t c, const uint8_t *set, size_t n) { return c != 0 && std::memchr(set, c, n) != nullptr; }
bool needsEscape(uint8_t c) { return isOneOf(c, kEscapedBytes, sizeof kEscapedBytes - 1); }
bool keepsCase(uint8_t c) { return isOneOf(c, kCaseKeptEscapes, sizeof kCaseKeptEscapes - 1); }

bool optionOn(const SearchState *s, int16_t bit) { return (s->options & bit) != 0; }

// A column for comparisons: the line end lies after every column.
int32_t columnKey(int16_t column) { return column == kLineEndColumn ? INT32_MAX : column; }
bool before(TextPos a, TextPos b) {
    return a.line != b.line ? a.line < b.line : columnKey(a.column) < columnKey(b.column);
}

BlockRange clearedMatch() {
    BlockRange r{};
    r.isColumn = 1;
    return r;
}

void storeCell(void *cell, SearchState *state) {
    if (cell != nullptr) storeField<SearchState *>(cell, state);
}

// The cursor as the text has it before a block search: inside the block in the block's own terms.
bool cursorInBlock(EditInstance *inst, const BlockRange &b) {
    const TextPos c = currentView(inst)->cursor;
    if (b.isColumn != 0) {
        return c.line >= b.start.line && c.line <= b.end.line && c.column >= b.start.column &&
               c.column <= b.end.column;
    }
    TextPos p;
    toBytePos(inst, c, &p);
    if (p < b.start) return false;
    return inst->shared.blockMode == EK_BLOCK_SELECTION ? p <= b.end : p < b.end;
}

// The visual position of a byte the matcher reached on a line of the text.
TextPos visualAt(EditInstance *inst, int32_t line, const uint8_t *at) {
    const LineRef ref = getLineRef(&inst->text, line);
    const auto byteCol = static_cast<int16_t>(at - ref.record->bytes());
    return makePos(line, visualColumnOf(ref, byteCol, inst->shared.tabSettings));
}

void clearSpan(SearchState *s) {
    s->spanLine = s->spanLineEnd = s->spanFrom = s->spanTo = nullptr;
}

void subjectSpan(SearchState *s) {
    const uint8_t *first = s->subject;
    const uint8_t *end = first + std::strlen(reinterpret_cast<const char *>(first));
    s->spanLine = first;
    s->spanLineEnd = end;
    const bool forward = optionOn(s, EK_FIND_FORWARD);
    s->spanFrom = forward ? first : end;
    s->spanTo = forward ? end : first;
    s->position = makePos(1, 0);
    s->lastLine = 1;
}

// A find found a match in the text: it becomes matchRange and the cursor goes to it.
void takeMatch(SearchState *s) {
    EditInstance *inst = s->instance;
    InstanceShared &shared = inst->shared;
    const int32_t line = s->position.line;
    const MatchPos start = s->matchStarts[0];
    const MatchPos end = s->matchEnds[0];
    BlockRange range;
    range.isColumn = 1;
    range.start = visualAt(inst, line + start.lineOffset, start.at);
    if (end.lineOffset == start.lineOffset && end.at >= start.at &&
        std::memchr(start.at, kTab, static_cast<size_t>(end.at - start.at)) == nullptr) {
        // within one line and without a tab, every byte of the match is one column
        range.end = makePos(range.start.line, static_cast<int16_t>(range.start.column + (end.at - start.at)));
    } else {
        range.end = visualAt(inst, line + end.lineOffset, end.at);
    }
    shared.matchValid = 1;
    shared.matchRange = range;

    TextPos cursor;
    if (s->matchCursor.at != nullptr) {  // the pattern placed the cursor with \c
        cursor = visualAt(inst, line + s->matchCursor.lineOffset, s->matchCursor.at);
    } else {
        cursor = optionOn(s, EK_FIND_FORWARD) ? range.end : range.start;
    }
    currentView(inst)->cursor = cursor;

    if (!optionOn(s, EK_FIND_BATCH)) {
        recordMatchHighlight(inst, 0);
        repaintMatchRows(inst, range);
    }
}

}  // namespace

// ---- preparing --------------------------------------------------------------------------------

uint8_t prepareSearchText(const uint8_t *searchText, int16_t options, const uint8_t *foldTable, uint8_t *out) {
    constexpr int kMaxBytes = kPatternTextSize - 1;  // room for the ending 0
    int n = 0;
    auto put = [&](uint8_t c) {
        if (n >= kMaxBytes) return false;
        out[n++] = c;
        return true;
    };
    const bool wholeWord = (options & EK_FIND_WHOLE_WORD) != 0;
    if (wholeWord) {
        put(kBackslash);
        put('<');
    }
    if ((options & EK_FIND_PATTERN) != 0) {
        const size_t length = std::strlen(reinterpret_cast<const char *>(searchText));
        if (length > static_cast<size_t>(kMaxBytes - n)) return kSearchTextTooLong;
        std::memcpy(out + n, searchText, length);
        n += static_cast<int>(length);
    } else {
        for (const uint8_t *p = searchText; *p != 0; ++p) {
            if (needsEscape(*p) && !put(kBackslash)) return kSearchTextTooLong;
            if (!put(*p)) return kSearchTextTooLong;
        }
    }
    if (wholeWord && !(put(kBackslash) && put('>'))) return kSearchTextTooLong;
    out[n] = 0;

    if ((options & EK_FIND_MATCH_CASE) == 0) {
        // The matcher folds only the text side. An escape is taken as a pair, so the byte after
        // an escaped backslash is folded like any other.
        for (int i = 0; i < n; ++i) {
            const uint8_t c = out[i];
            out[i] = foldTable[c];
            if (c == kBackslash && i + 1 < n) {
                ++i;
                if (!keepsCase(out[i])) out[i] = foldTable[out[i]];
            }
        }
    }
    return 0;
}

// ---- the state --------------------------------------------------------------------------------

SearchState *newSearchState(EditInstance *inst, int16_t options) {
    void *block = allocateOrRaise(inst->allocator, inst->errorContext, static_cast<int16_t>(sizeof(SearchState)));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, sizeof(SearchState));
    auto *s = static_cast<SearchState *>(block);
    storeField<KernelInterface *>(&s->interfaceCell, kernelOf(inst));
    initPatternContext(&s->pattern, &s->interfaceCell);
    s->options = options;
    s->instance = inst;
    return s;
}

void releaseSearchState(EditInstance *inst, SearchState *state) {
    releasePattern(&state->pattern, inst->allocator);
    release(inst->allocator, state, static_cast<int16_t>(sizeof(SearchState)));
}

SearchState *searchOfCell(const void *handleCell) {
    return handleCell == nullptr ? nullptr : loadField<SearchState *>(handleCell);
}

void initRange(SearchState *s) {
    EditInstance *inst = s->instance;
    InstanceShared &shared = inst->shared;
    if (s->stringMode == 0) {  // a string search leaves the text's match alone
        shared.matchValid = 0;
        shared.matchRange = clearedMatch();
    }
    s->columnRange = 0;
    resetReplaceState(s);
    if (s->stringMode != 0) {
        const size_t length = std::strlen(reinterpret_cast<const char *>(s->subject));
        s->rangeStart = makePos(1, 0);
        s->rangeEnd = makePos(1, static_cast<int16_t>(length < INT16_MAX ? length : INT16_MAX));
    } else if (optionOn(s, EK_FIND_WHOLE_TEXT)) {
        s->rangeStart = makePos(1, 1);
        s->rangeEnd = makePos(countLines(&inst->text), kLineEndColumn);
        s->savedBlock.isColumn = 1;
        s->savedBlock.start = s->savedBlock.end = makePos(1, 1);
    } else {
        BlockRange b;
        getBlock(inst, &b);
        rangeToVisual(inst, &b, &s->savedBlock);
        blockExtent(inst, &b);
        BlockRange visual;
        rangeToVisual(inst, &b, &visual);
        s->rangeStart = visual.start;
        s->rangeEnd = visual.end;
        if (shared.blockMode == EK_BLOCK_COLUMNS) s->columnRange = 1;
    }
    s->restart = 1;
}

uint8_t compileSearch(SearchState *s) {
    EditInstance *inst = s->instance;
    const int16_t code = protect(patternErrors(&s->pattern), [&] {
        compilePattern(&s->pattern, s->patternText, optionOn(s, EK_FIND_MATCH_CASE) ? 1 : 0,
                       optionOn(s, EK_FIND_FORWARD), allocatePatternBlock, inst->allocator);
    });
    if (code == EK_ERR_NO_MEMORY) raiseOn(inst, code);
    return static_cast<uint8_t>(code);
}

// ---- walking the range ----------------------------------------------------------------------

void nextSpan(SearchState *s) {
    if (s->stringMode != 0) {
        subjectSpan(s);
        return;
    }
    EditInstance *inst = s->instance;
    TextStore *text = &inst->text;
    const int32_t lastTextLine = countLines(text);
    const bool forward = optionOn(s, EK_FIND_FORWARD);
    const bool columns = s->columnRange != 0;
    // The span of a whole line of the range.
    const int16_t lineLow = columns ? s->rangeStart.column : int16_t{1};
    const int16_t lineHigh = columns ? static_cast<int16_t>(s->rangeEnd.column + 1) : kLineEndColumn;
    int16_t low = lineLow;
    int16_t high = lineHigh;
    int32_t line;

    if (s->restart != 0) {
        s->restart = 0;
        const bool fromCursor = optionOn(s, EK_FIND_FROM_CURSOR);
        const TextPos cursor = currentView(inst)->cursor;
        if (forward) {
            TextPos from = s->rangeStart;
            if (fromCursor && !before(cursor, s->rangeStart)) from = cursor;  // before the range: its start
            line = from.line;
            low = columns && from.column < lineLow ? lineLow : from.column;
        } else {
            TextPos to = makePos(s->rangeEnd.line, columns ? lineHigh : s->rangeEnd.column);
            if (fromCursor && !before(to, cursor)) to = cursor;  // after the range: its end
            line = to.line;
            high = columns && columnKey(to.column) > columnKey(lineHigh) ? lineHigh : to.column;
            if (line > lastTextLine) {  // a cursor below the text searches from the end of the text
                line = lastTextLine;
                high = columns ? lineHigh : kLineEndColumn;
            }
        }
    } else {
        line = s->position.line + (forward ? 1 : -1);
    }

    s->lastLine = 0;
    bool inRange = line >= 1 && line <= lastTextLine;
    if (forward) {
        if (line >= s->rangeEnd.line) {
            s->lastLine = 1;
            if (line > s->rangeEnd.line) inRange = false;
            high = columns ? lineHigh : s->rangeEnd.column;
        }
        if (line >= lastTextLine) s->lastLine = 1;
    } else {
        if (line <= s->rangeStart.line) {
            s->lastLine = 1;
            if (line < s->rangeStart.line) inRange = false;
            low = s->rangeStart.column;
        }
        if (line <= 1) s->lastLine = 1;
    }
    s->position = makePos(line, low);
    s->toColumn = forward ? high : low;
    if (!inRange) {
        clearSpan(s);
        return;
    }

    const TabSettings *tabs = inst->shared.tabSettings;
    const LineRef ref = getLineRef(text, line);
    const uint8_t *first = ref.record->bytes();
    const uint8_t *end = first + ref.record->length;
    const uint8_t *lowAt = low <= 1 ? first : byteAtColumn(ref, low, tabs).address;
    const uint8_t *highAt = high == kLineEndColumn ? end : byteAtColumn(ref, high, tabs).address;
    if (highAt < lowAt) lowAt = highAt;  // the span is empty
    s->spanLine = first;
    s->spanLineEnd = end;
    s->spanFrom = forward ? lowAt : highAt;
    s->spanTo = forward ? highAt : lowAt;
}

namespace {

bool spanHasLine(const SearchState *s) { return s->spanLine != nullptr && s->spanLineEnd > s->spanLine; }

// One step of findMatch: the next line's span and, unless the line is empty, the matcher over it.
bool searchNextLine(SearchState *s, bool passOver = true) {
    nextSpan(s);
    MatchLimits limits = kMatchLimits;
    limits.passOver = passOver;
    if (spanHasLine(s) && runPatternWithin(&s->pattern, s->spanLine, s->spanLineEnd, s->spanFrom, s->spanTo,
                                           fetchNextLine, reinterpret_cast<intptr_t>(s), limits)) {
        PatternProgram *program = s->pattern.program;
        s->matchStarts = program->groupStart;
        s->matchEnds = program->groupEnd;
        s->matchCursor = program->cursorMark;
        return true;
    }
    return false;
}

// Searches line n as the step after line n - 1 would; for lines known to hold no match.
void searchLineAgain(SearchState *s, int32_t n) {
    s->position.line = n - 1;
    const bool found = searchNextLine(s);
    EK_ASSERT(!found);
    (void)found;
}

// Lines a forward search of whole lines may pass over: those without the literal every match
// holds. Prepared on the first line after the one a find starts on; inactive otherwise.
struct LineSkip {
    bool ready = false;
    bool active = false;
    LiteralFinder finder;
};

bool prepareSkip(SearchState *s, LineSkip *skip) {
    skip->ready = true;
    const uint8_t *literal = nullptr;
    int32_t length = 0;
    skip->active = s->stringMode == 0 && s->columnRange == 0 && optionOn(s, EK_FIND_FORWARD) &&
                   patternLiteral(&s->pattern, &literal, &length);
    if (skip->active)
        prepareLiteral(&skip->finder, kernelOf(s->instance), literal, length, s->pattern.caseSensitive != 0, true);
    return skip->active;
}

// The last line of [from, to] that is not empty (*lastFull) and the last one on which the matcher
// would make an attempt (*lastTried); 0 where there is none. Every line there is searched whole.
void lastLinesOf(SearchState *s, int32_t from, int32_t to, int32_t *lastFull, int32_t *lastTried) {
    *lastFull = *lastTried = 0;
    TextStore *text = &s->instance->text;
    for (int32_t n = from; n <= to; ++n) {
        const LineRecord *r = getLine(text, n);
        if (r->length == 0) continue;
        *lastFull = n;
        const uint8_t *first = r->bytes();
        if (spanHasAttempt(&s->pattern, first, first + r->length, first, first + r->length)) *lastTried = n;
    }
}

// Passes over lines from..m-1, which cannot hold a match, and searches line m. A search leaves
// behind the state of the lines it searched last (the matcher's bounds from the last line that is
// not empty, the program's groups and input from its last attempt), so lines passed over that m
// would not have replaced are searched after all, in order, and m again after them.
bool searchAfterSkip(SearchState *s, int32_t from, int32_t m) {
    s->position.line = m - 1;
    if (searchNextLine(s)) return true;
    const bool full = spanHasLine(s);
    if (full && spanHasAttempt(&s->pattern, s->spanLine, s->spanLineEnd, s->spanFrom, s->spanTo)) return false;
    int32_t lastFull = 0, lastTried = 0;
    lastLinesOf(s, from, m - 1, &lastFull, &lastTried);
    const bool boundsLeft = !full && lastFull != 0 && lastFull != lastTried;
    if (lastTried == 0 && !boundsLeft) return false;
    if (lastTried != 0) searchLineAgain(s, lastTried);
    if (boundsLeft) searchLineAgain(s, lastFull);
    searchLineAgain(s, m);
    return false;
}

}  // namespace

bool findMatch(SearchState *s) { return findMatchWith(s, true); }

bool findMatchWith(SearchState *s, bool passOver) {
    LineSkip skip;
    skip.ready = !passOver;  // and inactive
    for (;;) {
        if (s->restart == 0 && (skip.ready ? skip.active : prepareSkip(s, &skip))) {
            // The lines before the range's last line are searched whole: one without the literal
            // cannot match.
            TextStore *text = &s->instance->text;
            const int32_t from = s->position.line + 1;
            const int32_t last = s->rangeEnd.line < countLines(text) ? s->rangeEnd.line : countLines(text);
            const int32_t m = from < last ? firstLineContaining(text, from, last - 1, &skip.finder) : from;
            if (m > from) {
                if (searchAfterSkip(s, from, m)) return true;
                if (s->lastLine != 0) return false;
                continue;
            }
        }
        if (searchNextLine(s, passOver)) return true;
        if (s->lastLine != 0) return false;
    }
}

void fetchNextLine(intptr_t fetchArg, MatchPos *pos, int16_t *length) {
    auto *s = reinterpret_cast<SearchState *>(fetchArg);
    pos->at = nullptr;
    *length = 0;
    if (s->stringMode != 0) return;
    TextStore *text = &s->instance->text;
    const int32_t next = s->position.line + pos->lineOffset + 1;
    if (next > s->rangeEnd.line || next > countLines(text)) return;  // no next line
    const LineRef ref = getLineRef(text, next);
    pos->at = ref.record->bytes();
    pos->lineOffset += 1;
    *length = ref.record->length;
    if (next == s->rangeEnd.line && s->rangeEnd.column != kLineEndColumn)
        *length = byteAtColumn(ref, s->rangeEnd.column, s->instance->shared.tabSettings).byteCol;
}

uint8_t findNext(SearchState *s, uint8_t *found) {
    EditInstance *inst = s->instance;
    bool hit = false;
    const int16_t code = protect(patternErrors(&s->pattern), [&] {
        s->restart = 1;
        hit = findMatch(s);
    });
    s->found = hit && code == 0 ? 1 : 0;
    if (found != nullptr) *found = s->found;
    if (code != 0) {
        if (code == EK_ERR_NO_MEMORY) raiseOn(inst, code);
        return static_cast<uint8_t>(code);
    }
    if (s->found != 0 && s->stringMode == 0) takeMatch(s);
    return 0;
}

// ---- the commands -----------------------------------------------------------------------------

uint8_t openSearch(EditInstance *inst, int16_t options, const uint8_t *searchText, void *handleCell,
                   uint8_t *found) {
    static constexpr uint8_t kNoText[] = "";
    storeCell(handleCell, nullptr);
    if ((options & EK_FIND_WHOLE_TEXT) == 0) {
        BlockRange b;
        getBlock(inst, &b);
        if (!blockValid(inst, &b)) return kNoValidBlock;
        if ((options & EK_FIND_FROM_CURSOR) != 0 && !cursorInBlock(inst, b)) return kCursorOutsideBlock;
    }
    SearchState *s = newSearchState(inst, options);
    if (s == nullptr) return 0;  // refused without a frame to raise to
    if (prepareSearchText(searchText != nullptr ? searchText : kNoText, options, kernelOf(inst)->foldTable,
                          s->patternText) != 0) {
        releaseSearchState(inst, s);
        return kSearchTextTooLong;
    }
    storeCell(handleCell, s);
    s->stringMode = 0;
    initRange(s);

    uint8_t result = 0;
    const int16_t code = protect(inst->errorContext, [&] {
        result = compileSearch(s);
        if (result != 0) return;  // a pattern error: the host still ends the search
        recordBlockState(inst);
        result = findNext(s, found);
    });
    if (code != 0) {
        // Out of memory: the command fails and takes its search with it, so nothing is left for
        // a host that does not end a search it was never told it had.
        storeCell(handleCell, nullptr);
        releaseSearchState(inst, s);
        raiseOn(inst, code);
    }
    return result;
}

void endSearch(EditInstance *inst, void *handleCell) {
    SearchState *s = searchOfCell(handleCell);
    if (s != nullptr) {
        EditInstance *owner = s->instance;
        if ((s->options & EK_FIND_BATCH) != 0 && s->replace.firstReplace == 0) finishBatch(s);
        releaseSearchState(owner, s);
        storeCell(handleCell, nullptr);
    }
    inst->shared.notifyMask = kFullMask;
}

void cmdFindFirst(EditInstance *inst, uint8_t *rec) {
    rec[1] = openSearch(inst, argI16(rec, 2), argPtr<const uint8_t>(rec, 4), argPtr(rec, 8), argPtr<uint8_t>(rec, 12));
}

void cmdFindNext(EditInstance *, uint8_t *rec) {
    auto *found = argPtr<uint8_t>(rec, 6);
    SearchState *s = searchOfCell(argPtr(rec, 2));
    if (s == nullptr) {  // the search was never opened or is already ended
        if (found != nullptr) *found = 0;
        return;
    }
    rec[1] = findNext(s, found);
}

void cmdEndFind(EditInstance *inst, uint8_t *rec) { endSearch(inst, argPtr(rec, 2)); }

void cmdFindInString(EditInstance *inst, uint8_t *rec) {
    static constexpr uint8_t kNoText[] = "";
    const int16_t options = argI16(rec, 2);
    const auto *subject = argPtr<const uint8_t>(rec, 4);
    const auto *searchText = argPtr<const uint8_t>(rec, 8);
    void *offsetCell = argPtr(rec, 12);
    void *lengthCell = argPtr(rec, 16);

    SearchState *s = newSearchState(inst, options);
    if (s == nullptr) return;
    if (prepareSearchText(searchText != nullptr ? searchText : kNoText, options, kernelOf(inst)->foldTable,
                          s->patternText) != 0) {
        releaseSearchState(inst, s);
        rec[1] = kSearchTextTooLong;
        return;
    }
    s->stringMode = 1;
    s->subject = subject != nullptr ? subject : kNoText;
    initRange(s);

    uint8_t result = 0;
    const int16_t code = protect(inst->errorContext, [&] {
        result = compileSearch(s);
        if (result != 0) return;
        result = findNext(s, nullptr);
        int32_t offset = 0, length = 0;
        if (s->found != 0) {
            offset = static_cast<int32_t>(s->matchStarts[0].at - s->subject);
            length = static_cast<int32_t>(s->matchEnds[0].at - s->matchStarts[0].at);
        }
        if (offsetCell != nullptr) storeField<int32_t>(offsetCell, offset);
        if (lengthCell != nullptr) storeField<int32_t>(lengthCell, length);
    });
    releaseSearchState(inst, s);
    if (code != 0) raiseOn(inst, code);
    rec[1] = result;
}

// ---- the match highlight --------------------------------------------------------------------

void repaintMatchRows(EditInstance *inst, const BlockRange &range) {
    if (range.start.line < 1) return;
    BlockRange r = range;
    r.isColumn = 1;
    repaintRange(inst, &r);
}

void recordMatchHighlight(EditInstance *inst, uint8_t invert) {
    if (!undoRecords(inst)) return;
    uint8_t *record = appendUndoRecord(inst, sizeof(MatchHighlightUndo), applyMatchHighlightUndo);
    if (record == nullptr) return;
    auto *r = reinterpret_cast<MatchHighlightUndo *>(record);
    r->invert = invert;
    r->range = inst->shared.matchRange;
}

void applyMatchHighlightUndo(uint8_t *record, EditInstance *inst, int op) {
    if (op != EK_UNDO_OP_DISCARD) {
        auto *r = reinterpret_cast<MatchHighlightUndo *>(record);
        const int effective = r->invert != 0 ? (op == EK_UNDO_OP_UNDO ? EK_UNDO_OP_REDO : EK_UNDO_OP_UNDO) : op;
        InstanceShared &shared = inst->shared;
        repaintMatchRows(inst, shared.matchRange);
        if (effective == EK_UNDO_OP_REDO) {
            shared.matchValid = 1;
            shared.matchRange = r->range;
        } else {
            shared.matchValid = 0;
            shared.matchRange = clearedMatch();
        }
        repaintMatchRows(inst, shared.matchRange);
    }
    applyUndoRecord(record, inst, op);
}
