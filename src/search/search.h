// Search: the search state the host holds as its handle, turning search text into pattern text,
// the search range, walking the range line by line through the matcher, and the current match.
//
// A search lives from EK_CMD_FIND_FIRST to EK_CMD_END_FIND. Every find restarts from the cursor (or
// the range's end it starts from) and leaves matchRange and the cursor on the match it found.
#pragma once

#include <cstddef>

#include "kernel/base.h"
#include "search/pattern_compiler.h"
#include "undo/undo_log.h"

constexpr int kPatternTextSize = EK_MAX_LINE_LENGTH;  // prepared pattern text, the ending 0 included

#pragma pack(push, 1)
// What EK_CMD_REPLACE keeps between the replacements of one search (replace.cpp).
struct ReplaceState {
    uint8_t firstReplace;         // no replacement has been made in this search yet
    uint8_t replacementHasTab;
    uint8_t replacementHasEscape;
    uint8_t matchesIdentical;     // a literal, case-sensitive search: every match has the same bytes
    int16_t replacementLength;
    int32_t replacementMarks[2];  // undoText marks around the stored copy of the replacement; 0 none
    int32_t deletedMarks[2];      // undoText marks around the stored copy of the first deleted match
    BlockRange batchRange;        // batch mode: lowest start and highest end of the replaced matches
    int32_t batchLineDelta;       // batch mode: the sum of (start line - end line) of the deletions
};

struct SearchState {
    PatternContext pattern;  // first: its hostRef is &interfaceCell, its frames catch match errors
    uint8_t stringMode;      // searching a host string (EK_CMD_FIND_IN_STRING)
    const uint8_t *subject;  // the host string in string mode
    EditInstance *instance;
    TextPos rangeStart;      // visual column and line
    TextPos rangeEnd;        // column -1: the end of the line
    uint8_t columnRange;     // every line is searched between the two columns only
    BlockRange savedBlock;   // the block as it was when the search opened, visual columns
    const uint8_t *spanLine;     // first byte of the line being searched
    const uint8_t *spanLineEnd;  // just past its last byte
    const uint8_t *spanTo;       // end of the span handed to the matcher
    const uint8_t *spanFrom;     // start of the span handed to the matcher
    int16_t toColumn;            // visual column of spanTo on the line; 1 the line start, -1 the line end
    uint8_t restart;             // the next span is the first of a find
    uint8_t lastLine;            // the line being searched is the last one of the range
    int16_t options;             // EK_FIND_*
    TextPos position;            // visual column (-1 line end) and line where the line's span starts
    uint8_t patternText[kPatternTextSize];  // 0-ended; replace reuses it for expanded text
    uint8_t found;
    MatchPos *matchStarts;   // the program's group tables, valid until the text changes
    MatchPos *matchEnds;
    MatchPos matchCursor;    // where \c was passed in the last match; at null when not
    ReplaceState replace;
    KernelInterface *interfaceCell;
};

// The search highlight a find set (or, with invert, a clear-match took away).
struct MatchHighlightUndo {
    UndoRecord head;
    uint8_t invert;     // 1: undo and redo exchange roles
    BlockRange range;   // matchRange at logging time
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(ReplaceState) == 39, "replace state");
static_assert(offsetof(SearchState, stringMode) == 95 && offsetof(SearchState, subject) == 96 &&
                  offsetof(SearchState, instance) == 100 && offsetof(SearchState, rangeStart) == 104 &&
                  offsetof(SearchState, rangeEnd) == 110 && offsetof(SearchState, columnRange) == 116 &&
                  offsetof(SearchState, savedBlock) == 117 && offsetof(SearchState, spanLine) == 130 &&
                  offsetof(SearchState, spanLineEnd) == 134 && offsetof(SearchState, spanTo) == 138 &&
                  offsetof(SearchState, spanFrom) == 142 && offsetof(SearchState, toColumn) == 146 &&
                  offsetof(SearchState, restart) == 148 && offsetof(SearchState, lastLine) == 149 &&
                  offsetof(SearchState, options) == 150 && offsetof(SearchState, position) == 152 &&
                  offsetof(SearchState, patternText) == 158 && offsetof(SearchState, found) == 1182 &&
                  offsetof(SearchState, matchStarts) == 1183 && offsetof(SearchState, matchEnds) == 1187 &&
                  offsetof(SearchState, matchCursor) == 1191 && offsetof(SearchState, replace) == 1199 &&
                  offsetof(SearchState, interfaceCell) == 1238 && sizeof(SearchState) == 1242,
              "search state layout");
static_assert(offsetof(SearchState, replace) + offsetof(ReplaceState, batchRange) == 1221 &&
                  offsetof(SearchState, replace) + offsetof(ReplaceState, batchLineDelta) == 1234,
              "replace state layout");
static_assert(sizeof(MatchHighlightUndo) == 20 && offsetof(MatchHighlightUndo, invert) == 6 &&
                  offsetof(MatchHighlightUndo, range) == 7,
              "match highlight record");
#endif
static_assert(offsetof(SearchState, pattern) == 0, "the pattern context comes first");
static_assert(sizeof(SearchState) <= INT16_MAX, "one allocator block");

// The result byte for search text that does not fit into patternText.
constexpr uint8_t kSearchTextTooLong = EK_ERR_PATTERN_TOO_BIG;
// Results of EK_CMD_FIND_FIRST that come before any pattern work.
constexpr uint8_t kCursorOutsideBlock = 1;
constexpr uint8_t kNoValidBlock = 2;

// Turns the host's search text into pattern text in out (kPatternTextSize bytes): whole-word
// wrapping, escaping of the pattern syntax bytes of a literal search, and, unless
// EK_FIND_MATCH_CASE, folding through foldTable outside escapes. 0, or kSearchTextTooLong when
// the result would not fit (out then holds nothing usable).
uint8_t prepareSearchText(const uint8_t *searchText, int16_t options, const uint8_t *foldTable, uint8_t *out);

// A zeroed state for inst (frames empty, no program, interfaceCell set), options stored. Raises
// EK_ERR_NO_MEMORY on the instance.
SearchState *newSearchState(EditInstance *inst, int16_t options);
// Gives back the program (if any) and the state.
void releaseSearchState(EditInstance *inst, SearchState *state);

// Clears the match, resets the replace state and fixes the range: the subject (string mode), the
// whole text (EK_FIND_WHOLE_TEXT) or the block, which must be valid.
void initRange(SearchState *state);
// Compiles patternText under a frame of the state. 0, or the pattern error (4..15); a failed
// allocation is raised again on the instance as EK_ERR_NO_MEMORY.
uint8_t compileSearch(SearchState *state);

// Sets up the span of the next line of a find: the first one after restart, then line by line in
// the search direction. lastLine tells whether the range ends with this line.
void nextSpan(SearchState *state);
// Runs the matcher over the spans of the range until a match (true) or the last line (false).
// Empty lines are never searched. Match errors are raised on the state's pattern context.
// Lines that cannot hold a match are passed over where the state they would have left behind
// stays the same; findMatchWith(state, false) searches every line and every start (tests compare).
bool findMatch(SearchState *state);
bool findMatchWith(SearchState *state, bool passOver);
// The line-fetch callback of the matcher: the next line of the range below pos's line.
void fetchNextLine(intptr_t fetchArg, MatchPos *pos, int16_t *length);
// One find (EK_CMD_FIND_NEXT): on a match in text mode sets matchRange, moves the cursor and,
// unless batching, logs a MatchHighlightUndo and repaints the match. *found (when not null) gets
// the outcome. 0, or the code of a match error.
uint8_t findNext(SearchState *state, uint8_t *found);

// EK_CMD_FIND_FIRST up to and including the first find. The handle cell is null unless the state
// was made; after a pattern error it stays set so that the host still ends the search.
uint8_t openSearch(EditInstance *inst, int16_t options, const uint8_t *searchText, void *handleCell,
                   uint8_t *found);
// EK_CMD_END_FIND: finishes a batch, releases the state, nulls the cell; always notifyMask := all.
void endSearch(EditInstance *inst, void *handleCell);

// The search state a host cell holds (cells may be unaligned); null for a null cell.
SearchState *searchOfCell(const void *handleCell);

// The rows showing range (visual columns) repaint in every view: its start from its column, the
// lines after it up to its end line from column 1. Nothing for a range without lines.
void repaintMatchRows(EditInstance *inst, const BlockRange &range);

// The kind of MatchHighlightUndo: swaps the recorded highlight in or out, repainting both.
void applyMatchHighlightUndo(uint8_t *record, EditInstance *inst, int op);
// Appends a MatchHighlightUndo of the current matchRange (when the undo log records).
void recordMatchHighlight(EditInstance *inst, uint8_t invert);

void cmdFindFirst(EditInstance *inst, uint8_t *rec);
void cmdFindNext(EditInstance *inst, uint8_t *rec);
void cmdEndFind(EditInstance *inst, uint8_t *rec);
void cmdFindInString(EditInstance *inst, uint8_t *rec);
