// The display entry points: what the host paints for one line, its characters with tabs expanded
// and the runs of colour class, block and match highlight over its visual columns.
//
// Runs live in the host's array: run i covers the columns after run i - 1's lastColumn up to its
// own (run 0 from column 1), so the runs of a line tile its columns without gaps. Nothing here
// allocates; the host's text buffer doubles as the classifier's scratch area.
#include "kernel/display.h"

#include <cstddef>

#include "edit/blocks.h"
#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_store.h"
#include "text/line_tags.h"
#include "view/line_states.h"
#include "view/tab_stops.h"

#if EK_ABI32
static_assert(offsetof(DisplayLine, runs) == 8 && offsetof(DisplayLine, lineTag) == 20 &&
                  offsetof(DisplayLine, keywordSetId) == 28 && offsetof(DisplayLine, blockStart) == 30 &&
                  offsetof(DisplayLine, blockEnd) == 36 && offsetof(DisplayLine, hostByte) == 42,
              "display line layout");
#endif

namespace {

// The runs of every line reach this column; the cursor column after it has no run.
constexpr int32_t kLastRunColumn = EK_MAX_CURSOR_COLUMN - 1;
// Class of the columns after the end of a coloured line.
constexpr uint8_t kClassPastEnd = 0;
// Start state of line 1.
constexpr uint8_t kInitialState = 0;
// Class runs of a line: one for each of at most EK_MAX_LINE_LENGTH bytes classified, and the run
// past its end.
constexpr int32_t kMaxClassRuns = EK_MAX_LINE_LENGTH + 1;

// Lines are 1024 columns at most; the clamp only keeps a freak tab setting from wrapping.
int16_t asColumn(int32_t c) { return static_cast<int16_t>(c < INT16_MAX ? c : INT16_MAX); }

// The visual column after a byte that starts at column c.
int32_t columnAfter(const TabSettings *tabs, int32_t c, uint8_t byte) {
    if (byte != '\t') return c + 1;
    int32_t stop = nextRegularTabStop(tabs, asColumn(c));
    return stop > c ? stop : c + 1;  // a stop must lie ahead, even where 16 bits wrap
}

DisplayRun makeRun(uint8_t highlight, uint8_t runClass, int32_t lastColumn) {
    DisplayRun run;
    run.highlight = highlight;
    run.runClass = runClass;
    run.lastColumn = asColumn(lastColumn);
    return run;
}

// A run {EK_HL_NONE, runClass, lastColumn} as the four bytes of its record, to be stored at once.
static_assert(sizeof(DisplayRun) == 4 && offsetof(DisplayRun, runClass) == 1 && offsetof(DisplayRun, lastColumn) == 2,
              "a run is one 32-bit word");
uint32_t plainRunWord(uint8_t runClass, int32_t lastColumn) {
    static_assert(EK_HL_NONE == 0, "the highlight byte of a plain run is 0");
    return uint32_t{runClass} << 8 | uint32_t{static_cast<uint16_t>(asColumn(lastColumn))} << 16;
}

// The first column of run i.
int32_t firstColumnOf(const DisplayLine *d, int32_t i) { return i == 0 ? 1 : d->runs[i - 1].lastColumn + 1; }

// Whether any of the 8 bytes at p is a tab.
bool holdsTab(const uint8_t *p) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const uint64_t x = word ^ (kOnes * '\t');  // a tab becomes a zero byte
    return ((x - kOnes) & ~x & (kOnes << 7)) != 0;
}

// Walks the classes of a line's first m bytes into runs at out, which has room for m + 1 records,
// and returns their count. Every byte rewrites the run it belongs to, with the last column it
// reaches so far; a class that differs from the one before only moves on to the next run. So the
// walk takes no branch on the classes, which change every few bytes in coloured source, and never
// writes past the runs it returns. Eight bytes without a tab are taken at once, one column each.
// Columns past INT16_MAX, which only a freak tab setting reaches, are stored clamped when kClamp.
template <bool kClamp>
int32_t walkClassRuns(const TabSettings *tabs, const uint8_t *classes, const uint8_t *bytes, int16_t m,
                      uint8_t *out, int32_t *columnAfterLast) {
    int32_t count = 0;
    uint8_t previous = static_cast<uint8_t>(classes[0] ^ 1);  // the first byte starts a run
    int32_t c = 1;  // the visual column of byte i
    auto step = [&](int32_t i, int32_t after) {
        const uint8_t cls = classes[i];
        count += cls != previous;
        previous = cls;
        const int32_t last = kClamp ? asColumn(after - 1) : after - 1;
        const uint32_t run = uint32_t{cls} << 8 | uint32_t{static_cast<uint16_t>(last)} << 16;
        std::memcpy(out + (count - 1) * static_cast<int32_t>(sizeof run), &run, sizeof run);
    };
    constexpr int32_t kBlock = static_cast<int32_t>(sizeof(uint64_t));
    int32_t i = 0;
    for (; i + kBlock <= m; i += kBlock) {
        if (holdsTab(bytes + i)) {
            for (int32_t k = i; k < i + kBlock; ++k) {
                c = columnAfter(tabs, c, bytes[k]);
                step(k, c);
            }
            continue;
        }
        for (int32_t k = 0; k < kBlock; ++k) step(i + k, c + k + 1);
        c += kBlock;
    }
    for (; i < m; ++i) {
        c = columnAfter(tabs, c, bytes[i]);
        step(i, c);
    }
    if (c - 1 < kLastRunColumn) {  // the line ends before the last column?
        const uint32_t run = plainRunWord(kClassPastEnd, kLastRunColumn);
        std::memcpy(out + count * static_cast<int32_t>(sizeof run), &run, sizeof run);
        ++count;
    }
    *columnAfterLast = c;
    return count;
}

// walkClassRuns for any tab setting: columns are stored clamped only where they need it.
int32_t walkClassRuns(const TabSettings *tabs, const uint8_t *classes, const uint8_t *bytes, int16_t m,
                      uint8_t *out) {
    int32_t after = 0;
    const int32_t count = walkClassRuns<false>(tabs, classes, bytes, m, out, &after);
    if (after - 1 <= INT16_MAX) return count;  // columns only grow: none went past INT16_MAX
    return walkClassRuns<true>(tabs, classes, bytes, m, out, &after);
}

// The class runs of a line's first m bytes, from the classes the set's classifier writes into the
// text buffer. Returns the number of runs, 0 when they do not fit into runCapacity.
//
// An array that may be too small gets the runs from the stack as far as they fit, which leaves it
// as a walk that stopped at the first run past runCapacity would.
int16_t buildClassRuns(EditInstance *inst, DisplayLine *d, const uint8_t *bytes, int16_t m,
                       uint8_t prevState) {
    KeywordSet *set = inst->shared.keywordSet;
    if (m == 0 || set->classifier == nullptr) return d->runCount;  // nothing to classify?
    set->classifier(d->textBuffer, m, bytes, prevState, set);
    const uint8_t *classes = d->textBuffer;
    const TabSettings *tabs = inst->shared.tabSettings;

    if (d->runCapacity > m) {  // room for every run the walk can make
        return static_cast<int16_t>(walkClassRuns(tabs, classes, bytes, m, reinterpret_cast<uint8_t *>(d->runs)));
    }
    DisplayRun built[kMaxClassRuns];
    const int32_t count = walkClassRuns(tabs, classes, bytes, m, reinterpret_cast<uint8_t *>(built));
    const int32_t fit = count < d->runCapacity ? count : d->runCapacity;
    std::memcpy(d->runs, built, static_cast<size_t>(fit) * sizeof(DisplayRun));
    return count <= d->runCapacity ? static_cast<int16_t>(count) : int16_t{0};
}

// Makes column c the first column of a run by splitting the run that holds it; runs above move
// up in place. False when the array is full. Nothing to do when c starts a run or lies past all.
bool splitAt(KernelInterface *ki, DisplayLine *d, int32_t c) {
    int32_t i = 0;
    while (i < d->runCount && d->runs[i].lastColumn < c) ++i;
    if (i == d->runCount || firstColumnOf(d, i) == c) return true;
    if (d->runCount >= d->runCapacity) return false;
    const int32_t moved = (d->runCount - i) * static_cast<int32_t>(sizeof(DisplayRun));
    ki->hostMove(moved, &d->runs[i], &d->runs[i + 1]);
    ++d->runCount;
    d->runs[i].lastColumn = asColumn(c - 1);  // the copy above keeps the rest of the run
    return true;
}

// Highlights the columns of line n that the range from start to end covers (a rectangle of
// inclusive columns when isColumn, else a stream ending before end). False on overflow.
bool overlayRange(KernelInterface *ki, DisplayLine *d, TextPos start, TextPos end, bool isColumn,
                  int32_t n, uint8_t highlight) {
    const int32_t pastRuns = d->runs[d->runCount - 1].lastColumn + 1;
    int32_t from;
    int32_t to;
    if (isColumn) {
        from = start.column;
        to = end.column + 1;
    } else if (start.line < n && n < end.line) {  // a line inside the range: all of it
        from = 1;
        to = pastRuns;
    } else if (start.line == n && end.line == n) {
        from = start.column;
        to = end.column;
    } else if (start.line == n) {
        from = start.column;
        to = EK_MAX_CURSOR_COLUMN;
    } else {
        from = 0;
        to = end.column;
    }
    // Columns before the first run or past the last are no part of any run.
    if (from < 1) from = 1;
    if (to > pastRuns) to = pastRuns;
    if (from >= to) return true;
    if (!splitAt(ki, d, from) || !splitAt(ki, d, to)) return false;
    for (int32_t i = 0; i < d->runCount; ++i) {
        if (firstColumnOf(d, i) >= from && d->runs[i].lastColumn < to) d->runs[i].highlight = highlight;
    }
    return true;
}

// Writes the line into the text buffer, tabs widened to spaces, at most textBufferSize - 1 bytes
// and a 0; the columns written. The bytes are copied from tab to tab, and the tabs that follow one
// another (the indentation of a line) are widened together.
int16_t renderText(EditInstance *inst, DisplayLine *d, const LineRecord *line) {
    const int32_t room = d->textBufferSize - 1;
    const uint8_t *bytes = line->bytes();
    const int32_t length = line->length;
    const TabSettings *tabs = inst->shared.tabSettings;
    int32_t written = 0;
    for (int32_t i = 0; i < length && written < room;) {
        if (bytes[i] != '\t') {  // bytes up to the next tab, copied as they are
            const void *tab = std::memchr(bytes + i, '\t', static_cast<size_t>(length - i));
            const int32_t t = tab != nullptr ? static_cast<int32_t>(static_cast<const uint8_t *>(tab) - bytes) : length;
            const int32_t plain = t - i < room - written ? t - i : room - written;
            std::memcpy(d->textBuffer + written, bytes + i, static_cast<size_t>(plain));
            written += plain;
            i += plain;
            continue;
        }
        // Every byte written is one column: the first tab starts at column written + 1, and each
        // one ends where the next starts, until the buffer is full.
        int32_t end = written;
        do {
            end = columnAfter(tabs, end + 1, '\t') - 1;
            ++i;
        } while (i < length && bytes[i] == '\t' && end < room);
        if (end > room) end = room;
        std::memset(d->textBuffer + written, ' ', static_cast<size_t>(end - written));
        written = end;
    }
    d->textBuffer[written] = 0;
    return static_cast<int16_t>(written);
}

// Step by step as the host sees it: 1 when the record describes line n, 0 when a buffer was too
// small (runCount 0 when it was the runs).
uint8_t describeLine(EditInstance *inst, DisplayLine *d, int32_t n) {
    // Without room for one run nothing can be described; the host enlarges the array and asks again.
    if (d->runs == nullptr || d->runCapacity < 1) {
        d->runCount = 0;
        return 0;
    }
    d->runs[0] = makeRun(EK_HL_NONE, EK_CLASS_PLAIN, kLastRunColumn);
    d->runCount = 1;

    InstanceShared &shared = inst->shared;
    TextStore *text = &inst->text;
    // countLines is called only to recount, after a change that left the count unknown.
    const int32_t lastLine = text->totalLines >= 0 ? text->totalLines : countLines(text);
    // lineCount is the count the host was told; a line past the store is never read all the same.
    if (n < 1 || n > shared.lineCount || n > lastLine) {
        if (d->textBuffer != nullptr && d->textBufferSize > 0) d->textBuffer[0] = 0;
        d->displayWidth = 0;
        d->lineLength = 0;
        d->lineText = nullptr;
        d->lineTag = 0;
        return 1;
    }

    const bool coloured = shared.keywordSetId != 0 && shared.keywordSet != nullptr;
    uint8_t prevState = kInitialState;
    LineRecord *line;
    if (coloured) {
        // States not yet computed this far are scanned up to line n - 1 first. Line n - 1 is then
        // read where the scan stands (going back within a chunk would walk its records from the
        // first again), and line n, once read, is both scanned and rendered.
        if (n - 1 > shared.statesValidTo) scanLineStates(inst, shared.statesValidTo, 0, n - 1);
        if (n > 1) prevState = getLine(text, n - 1)->state;
        line = getLine(text, n);
        if (n > shared.statesValidTo) {
            scanLineState(inst, n, line, prevState);
            shared.statesValidTo = n;
        }
    } else {
        line = getLine(text, n);
    }

    d->lineLength = line->length;
    d->lineAttribute = static_cast<int16_t>(line->attribute());
    d->lineText = line->bytes();
    const int16_t m = line->length < EK_MAX_LINE_LENGTH ? line->length : static_cast<int16_t>(EK_MAX_LINE_LENGTH);
    if (d->textBuffer == nullptr || d->textBufferSize < m + 1) return 0;

    if (coloured) {
        const int16_t runs = buildClassRuns(inst, d, line->bytes(), m, prevState);
        d->runCount = runs;
        if (runs == 0) return 0;
    }

    KernelInterface *ki = kernelOf(inst);
    // The fields are read one by one: a copy of the whole packed range would be read back across
    // the stores that made it, which the processor cannot forward.
    const TextPos matchStart = shared.matchRange.start;
    const TextPos matchEnd = shared.matchRange.end;
    // A match over several lines is shown whatever its columns; on one line it must not be empty.
    const bool matchOnLine = matchStart.line <= n && n <= matchEnd.line &&
                             (matchStart.line != matchEnd.line || matchStart.column < matchEnd.column);
    if (shared.matchValid != 0 && matchOnLine &&
        !overlayRange(ki, d, matchStart, matchEnd, false, n, EK_HL_MATCH)) {
        d->runCount = 0;
        return 0;
    }

    const TextPos blockStart = d->blockStart;
    const TextPos blockEnd = d->blockEnd;
    const bool columnBlock = shared.blockMode == EK_BLOCK_COLUMNS;
    // A stream block ending at column 1 of a line takes nothing of that line.
    const bool blockOnLine = blockStart.line <= n && n <= blockEnd.line &&
                             (columnBlock || n != blockEnd.line || blockEnd.column > 1);
    if (d->blockShown != 0 && blockOnLine &&
        !overlayRange(ki, d, blockStart, blockEnd, columnBlock, n, EK_HL_BLOCK)) {
        d->runCount = 0;
        return 0;
    }

    d->displayWidth = renderText(inst, d, line);
    d->lineTag = tagOfFetched(text, n, line);
    return 1;
}

// The block in the visual form the display paints: ordered, in exclusive form, converted.
void prepareBlock(EditInstance *inst, DisplayLine *d) {
    BlockRange block;
    getBlock(inst, &block);
    if (!blockActive(inst, &block)) {
        d->blockShown = 0;
        return;
    }
    if (block.end < block.start) {
        const TextPos t = block.start;
        block.start = block.end;
        block.end = t;
    }
    // Exclusive form first: a character block keeps its last character, a line block spans whole lines.
    blockExtent(inst, &block);
    BlockRange visual;
    rangeToVisual(inst, &block, &visual);
    d->blockStart = visual.start;
    d->blockEnd = visual.end;
}

}  // namespace

void EK_CALL prepareDisplayEntry(uint8_t hostByte, DisplayLine *line, EditView *view) {
    if (line == nullptr || view == nullptr || view->handle == nullptr) return;
    EditInstance *inst = instanceOfView(view);
    inst->shared.currentView = view;
    line->blockShown = optionSet(inst, EK_OPT_BLOCK_HIDDEN) ? 0 : 1;
    line->hostByte = hostByte;
    line->keywordSetId = inst->shared.keywordSetId;
    if (line->blockShown == 0) return;
    // Entry points run without a frame of their own caller: whatever is raised ends here.
    if (protect(inst->errorContext, [&] { prepareBlock(inst, line); }) != 0) line->blockShown = 0;
}

uint8_t EK_CALL getDisplayLineEntry(DisplayLine *line, int32_t lineNumber, EditView *view) {
    if (line == nullptr || view == nullptr || view->handle == nullptr) return 0;
    EditInstance *inst = instanceOfView(view);
    inst->shared.currentView = view;
    uint8_t result = 0;
    if (protect(inst->errorContext, [&] { result = describeLine(inst, line, lineNumber); }) != 0) return 0;
    return result;
}
