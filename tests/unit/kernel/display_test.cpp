// The display entry points: runs of class, block and match over a line's columns, tab expansion,
// the small-buffer and too-many-runs failures, lines outside the text and states on demand.
#include "kernel/display.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "edit/blocks.h"
#include "text/line_tags.h"
#include "text/marks.h"
#include "view/tab_stops.h"
#include "view/keyword_fixture.h"

namespace {

struct Run {
    int highlight;
    int runClass;
    int lastColumn;
    bool operator==(const Run &o) const {
        return highlight == o.highlight && runClass == o.runClass && lastColumn == o.lastColumn;
    }
};
void PrintTo(const Run &r, std::ostream *os) {
    *os << "{" << r.highlight << "," << r.runClass << "," << r.lastColumn << "}";
}
using Runs = std::vector<Run>;

constexpr uint8_t kGarbage = 0xEE;

class Display : public kwtest::KeywordTest {
protected:
    void SetUp() override {
        KeywordTest::SetUp();
        setBuffers(64, 16);
    }
    // Fresh host buffers full of garbage, and a record whose kernel fields are garbage too.
    void setBuffers(int16_t textSize, int16_t runCapacity) {
        textBuffer.assign(static_cast<size_t>(textSize), kGarbage);
        runs.assign(static_cast<size_t>(runCapacity) + 1, DisplayRun{kGarbage, kGarbage, -1});
        std::memset(&d, kGarbage, sizeof d);
        d.textBuffer = textBuffer.data();
        d.textBufferSize = textSize;
        d.runs = runs.data();
        d.runCapacity = runCapacity;
        d.blockShown = 0;
    }
    uint8_t show(int32_t n) { return getDisplayLineEntry(&d, n, view); }
    Runs shownRuns() const {
        Runs out;
        for (int i = 0; i < d.runCount; ++i) out.push_back({runs[i].highlight, runs[i].runClass, runs[i].lastColumn});
        return out;
    }
    std::string shownText() const { return reinterpret_cast<const char *>(textBuffer.data()); }
    // The run array must never be written past its capacity.
    void expectGuardIntact() const {
        const DisplayRun &guard = runs.back();
        EXPECT_EQ(+guard.highlight, kGarbage);
        EXPECT_EQ(+guard.lastColumn, -1);
    }

    std::vector<uint8_t> textBuffer;
    std::vector<DisplayRun> runs;  // runCapacity entries and one guard
    DisplayLine d;
};

TEST_F(Display, LinesOutsideTheTextAreEmpty) {
    setLines({"abc", "def"});
    startTags(&inst->text);
    for (int32_t n : {3, 0, -1}) {
        SCOPED_TRACE(n);
        setBuffers(64, 16);
        EXPECT_EQ(show(n), 1);
        EXPECT_EQ(+d.displayWidth, 0);
        EXPECT_EQ(shownText(), "");
        EXPECT_EQ(shownRuns(), (Runs{{0, 14, 1024}}));
        EXPECT_EQ(+d.lineTag, 0);
        EXPECT_EQ(+d.lineLength, 0);
        EXPECT_EQ(static_cast<const uint8_t *>(d.lineText), nullptr);
    }
}

TEST_F(Display, LineFieldsDescribeTheLine) {
    setLines({"abc", "hello"});
    startTags(&inst->text);
    getLine(&inst->text, 2)->setAttribute(0x123);
    EditView *other = addView(10, 1);
    EXPECT_EQ(getDisplayLineEntry(&d, 2, other), 1);
    EXPECT_EQ(static_cast<EditView *>(inst->shared.currentView), other);
    EXPECT_EQ(shownText(), "hello");
    EXPECT_EQ(+d.displayWidth, 5);
    EXPECT_EQ(+d.lineLength, 5);
    EXPECT_EQ(+d.lineAttribute, 0x123);
    EXPECT_EQ(+d.lineTag, 2);
    EXPECT_EQ(static_cast<const uint8_t *>(d.lineText), getLine(&inst->text, 2)->bytes());
    EXPECT_EQ(shownRuns(), (Runs{{0, 14, 1024}}));
}

TEST_F(Display, TextBufferMustHoldTheLineAndItsZero) {
    setLines({"hello"});
    setBuffers(6, 16);
    EXPECT_EQ(show(1), 1);
    EXPECT_EQ(shownText(), "hello");
    setBuffers(5, 16);
    EXPECT_EQ(show(1), 0);
    EXPECT_EQ(+d.lineLength, 5);  // the host learns how much room it needs
    EXPECT_EQ(textBuffer[0], kGarbage);
}

TEST_F(Display, TabsExpandToTheNextStop) {
    setLines({"ab\tc"});
    EXPECT_EQ(show(1), 1);
    EXPECT_EQ(shownText(), "ab      c");
    EXPECT_EQ(+d.displayWidth, 9);
    EXPECT_EQ(shownRuns(), (Runs{{0, 14, 1024}}));
    EXPECT_TRUE(kwtest::gScanned.empty() && kwtest::gClassifiedStates.empty()) << "no set, no callback";

    // Enough room for the bytes but not for the expansion: writing stops when the buffer is full.
    setBuffers(5, 16);
    EXPECT_EQ(show(1), 1);
    EXPECT_EQ(shownText(), "ab  ");
    EXPECT_EQ(+d.displayWidth, 4);
}

// Tab expansion against a column-by-column reference, for every buffer size from the one that
// just holds the bytes to one past the full expansion.
TEST_F(Display, ExpansionAgreesWithAColumnByColumnReferenceInEveryBufferSize) {
    const std::vector<std::string> lines = {"\t\tx", "a\tbc\t\tdef\tg", "\t", "abcdefgh\ti", "x\t"};
    setLines(lines);
    for (size_t k = 0; k < lines.size(); ++k) {
        std::string full;
        for (char ch : lines[k]) {
            if (ch != '\t') {
                full += ch;
                continue;
            }
            do full += ' '; while (full.size() % 8 != 0);  // the default stops: every 8 columns
        }
        for (size_t size = lines[k].size() + 1; size <= full.size() + 1; ++size) {
            SCOPED_TRACE(::testing::Message() << "line " << k + 1 << ", buffer " << size);
            setBuffers(static_cast<int16_t>(size), 16);
            ASSERT_EQ(show(static_cast<int32_t>(k + 1)), 1);
            EXPECT_EQ(shownText(), full.substr(0, size - 1));
            EXPECT_EQ(+d.displayWidth, static_cast<int>(size - 1 < full.size() ? size - 1 : full.size()));
        }
    }
}

TEST_F(Display, ClassRunsFollowTheClassifierOverVisualColumns) {
    setLines({"ab\tc", "", "aab"});
    kwtest::gClassOf['a'] = 1;
    kwtest::gClassOf['b'] = 1;
    kwtest::gClassOf['\t'] = 2;
    kwtest::gClassOf['c'] = 2;
    select(kwtest::kBraceSet);
    EXPECT_EQ(show(1), 1);
    EXPECT_EQ(shownRuns(), (Runs{{0, 1, 2}, {0, 2, 9}, {0, 0, 1024}}));
    EXPECT_EQ(shownText(), "ab      c");  // the classes' scratch area is overwritten by the text

    // An empty line is not classified and keeps the plain run.
    kwtest::gClassifiedStates.clear();
    EXPECT_EQ(show(2), 1);
    EXPECT_EQ(shownRuns(), (Runs{{0, 14, 1024}}));
    EXPECT_TRUE(kwtest::gClassifiedStates.empty());

    kwtest::gClassOf['b'] = 4;
    EXPECT_EQ(show(3), 1);
    EXPECT_EQ(shownRuns(), (Runs{{0, 1, 2}, {0, 4, 3}, {0, 0, 1024}}));
}

// Class runs against a walk that follows the rule literally and fills an array of the host's
// capacity until a run does not fit: random lines and classes, tabs included, up to the longest
// line (whose tabs carry it past column 1024, leaving no run past the end), and every capacity
// from none to one more than the line needs. The whole array must agree, past runCount as well.
// Stops every 8 columns, and a stop so far out that the columns after it pass INT16_MAX, where
// the runs' columns are clamped.
TEST_F(Display, ClassRunsAgreeWithAByteByByteWalkInEveryCapacity) {
    for (bool farStop : {false, true}) {
        SCOPED_TRACE(farStop ? "a stop at column 32700" : "stops every 8 columns");
        TabSettings far{1, 8, {32700}};
        struct TabsBack {  // the instance's own record goes back before it is released
            InstanceShared &shared;
            TabSettings *const own = shared.tabSettings;
            ~TabsBack() { shared.tabSettings = own; }
        } tabsBack{inst->shared};
        if (farStop) inst->shared.tabSettings = &far;
        const auto clamped = [](int c) { return static_cast<int16_t>(c < INT16_MAX ? c : INT16_MAX); };
        std::mt19937 random(20261222);
        SCOPED_TRACE(::testing::Message() << "seed 20261222");
        const std::string alphabet = "ab c\t{}";
        std::vector<std::string> lines;
        for (size_t length : {1, 2, 7, 40, 300, 1017, 1024}) {
            std::string line;
            for (size_t k = 0; k < length; ++k) line += alphabet[random() % alphabet.size()];
            lines.push_back(line);
        }
        lines.push_back(std::string(1024, 'a'));  // one run that ends at column 1024
        setLines(lines);
        for (uint8_t byte : alphabet) kwtest::gClassOf[byte] = static_cast<uint8_t>(1 + random() % 3);
        select(kwtest::kBraceSet);

        for (size_t k = 0; k < lines.size(); ++k) {
            // The classes as the classifier gives them, from the state the line starts in.
            const auto *bytes = reinterpret_cast<const uint8_t *>(lines[k].data());
            const int16_t m = static_cast<int16_t>(lines[k].size());
            const uint8_t start = k == 0 ? 0 : getLine(&inst->text, static_cast<int32_t>(k))->state;
            std::vector<uint8_t> classes(static_cast<size_t>(m));
            kwtest::braceClassifier(classes.data(), m, bytes, start, nullptr);
            const size_t needed = lines[k].size() + 2;
            for (size_t capacity = 0; capacity <= needed; capacity = capacity < 24 ? capacity + 1 : capacity + 97) {
                SCOPED_TRACE(::testing::Message() << "line " << k + 1 << ", capacity " << capacity);
                std::vector<DisplayRun> expected(capacity + 1, DisplayRun{kGarbage, kGarbage, -1});
                int count = 0;
                bool fits = capacity > 0;
                if (fits) expected[0] = DisplayRun{0, 14, 1024};
                int c = 1;
                for (int16_t i = 0; i < m && fits; ++i) {
                    if (i == 0 || classes[i] != classes[i - 1]) {
                        if (count > 0) expected[count - 1].lastColumn = clamped(c - 1);
                        fits = count < static_cast<int>(capacity);
                        if (fits) expected[count++] = DisplayRun{0, classes[i], clamped(c)};
                    }
                    if (bytes[i] != '\t') {
                        ++c;
                    } else {
                        const int16_t stop = nextTabStop(inst->shared.tabSettings, clamped(c));
                        c = stop > c ? stop : c + 1;
                    }
                }
                if (fits) expected[count - 1].lastColumn = clamped(c - 1);
                if (fits && c - 1 < 1024) {
                    fits = count < static_cast<int>(capacity);
                    if (fits) expected[count++] = DisplayRun{0, 0, 1024};
                }
                setBuffers(static_cast<int16_t>(2 * m + 2), static_cast<int16_t>(capacity));
                ASSERT_EQ(show(static_cast<int32_t>(k + 1)), fits ? 1 : 0);
                EXPECT_EQ(+d.runCount, fits ? count : 0);
                for (size_t r = 0; r < runs.size(); ++r) {
                    EXPECT_EQ((::Run{runs[r].highlight, runs[r].runClass, runs[r].lastColumn}),
                              (::Run{expected[r].highlight, expected[r].runClass, expected[r].lastColumn}))
                        << "run " << r;
                }
            }
        }
    }
}

TEST_F(Display, TooManyRunsGiveZeroAndNoRuns) {
    setLines({"ab\tc"});
    kwtest::gClassOf['\t'] = 2;
    kwtest::gClassOf['c'] = 2;
    select(kwtest::kBraceSet);
    struct Case {
        const char *name;
        int16_t capacity;
        bool withBlock;  // a block over column 1 splits the first run
        uint8_t result;
    };
    const Case cases[] = {
        {"class runs fit exactly", 3, false, 1},
        {"one class run too many", 2, false, 0},
        {"no room even for the first run", 0, false, 0},
        {"the block split does not fit", 3, true, 0},
        {"the block split fits", 4, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setBuffers(64, c.capacity);
        if (c.withBlock) {
            inst->shared.blockMode = EK_BLOCK_SELECTION;
            d.blockShown = 1;
            d.blockStart = makePos(1, 1);
            d.blockEnd = makePos(1, 2);
        }
        EXPECT_EQ(show(1), c.result);
        if (c.result == 0) {
            EXPECT_EQ(+d.runCount, 0);
        } else {
            EXPECT_EQ(+d.runCount, c.capacity);
        }
        expectGuardIntact();
    }
}

// Overlays on lines of ten characters without a keyword set. Block ends are visual columns as
// EK_PREPARE_DISPLAY leaves them: exclusive for stream blocks, inclusive for column blocks.
TEST_F(Display, BlockAndMatchOverlaysSplitRuns) {
    setLines({"0123456789", "0123456789", "0123456789"});
    struct Case {
        const char *name;
        uint8_t blockMode;
        TextPos blockStart, blockEnd;  // line 0: no block shown
        TextPos matchStart, matchEnd;  // line 0: no match
        int32_t n;
        Runs runs;
    };
    const TextPos none = makePos(0, 0);
    const Case cases[] = {
        {"stream block on one line", 3, makePos(1, 3), makePos(1, 6), none, none, 1,
         {{0, 14, 2}, {1, 14, 5}, {0, 14, 1024}}},
        {"column block, same corners", 2, makePos(1, 3), makePos(1, 6), none, none, 1,
         {{0, 14, 2}, {1, 14, 6}, {0, 14, 1024}}},
        {"stream block ending at column 1 of the line", 3, makePos(1, 3), makePos(2, 1), none, none, 2,
         {{0, 14, 1024}}},
        {"column block ending at column 1 is shown", 2, makePos(1, 1), makePos(2, 1), none, none, 2,
         {{1, 14, 1}, {0, 14, 1024}}},
        {"start line of a stream block", 3, makePos(1, 3), makePos(3, 5), none, none, 1,
         {{0, 14, 2}, {1, 14, 1024}}},
        {"line inside a stream block", 3, makePos(1, 3), makePos(3, 5), none, none, 2, {{1, 14, 1024}}},
        {"end line of a stream block", 3, makePos(1, 3), makePos(3, 5), none, none, 3,
         {{1, 14, 4}, {0, 14, 1024}}},
        {"column block on a middle line", 2, makePos(1, 3), makePos(3, 5), none, none, 2,
         {{0, 14, 2}, {1, 14, 5}, {0, 14, 1024}}},
        {"column block over every column", 2, makePos(1, 1), makePos(1, 1024), none, none, 1,
         {{1, 14, 1024}}},
        {"line outside the block", 3, makePos(2, 3), makePos(3, 5), none, none, 1, {{0, 14, 1024}}},
        {"match on one line", 3, none, none, makePos(1, 2), makePos(1, 5), 1,
         {{0, 14, 1}, {2, 14, 4}, {0, 14, 1024}}},
        {"empty match", 3, none, none, makePos(1, 4), makePos(1, 4), 1, {{0, 14, 1024}}},
        {"start line of a match across lines", 3, none, none, makePos(1, 3), makePos(2, 8), 1,
         {{0, 14, 2}, {2, 14, 1024}}},
        {"end line of a match across lines", 3, none, none, makePos(1, 3), makePos(2, 8), 2,
         {{2, 14, 7}, {0, 14, 1024}}},
        // Columns are compared only on one line: a match across lines shows whatever its columns.
        {"match across lines with a later start column", 3, none, none, makePos(1, 8), makePos(2, 3), 1,
         {{0, 14, 7}, {2, 14, 1024}}},
        {"block painted over the match", 3, makePos(1, 3), makePos(1, 6), makePos(1, 4), makePos(1, 8), 1,
         {{0, 14, 2}, {1, 14, 3}, {1, 14, 5}, {2, 14, 7}, {0, 14, 1024}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setBuffers(64, 16);
        inst->shared.blockMode = c.blockMode;
        d.blockShown = c.blockStart.line != 0;
        d.blockStart = c.blockStart;
        d.blockEnd = c.blockEnd;
        inst->shared.matchValid = c.matchStart.line != 0;
        BlockRange match{1, c.matchStart, c.matchEnd};
        storeField(&inst->shared.matchRange, match);
        EXPECT_EQ(show(c.n), 1);
        EXPECT_EQ(shownRuns(), c.runs);
        EXPECT_EQ(shownText(), "0123456789");
    }
}

TEST_F(Display, HiddenBlockIsNotShownAndMatchNeedsMatchValid) {
    setLines({"0123456789"});
    inst->shared.blockMode = EK_BLOCK_SELECTION;
    d.blockShown = 0;
    d.blockStart = makePos(1, 3);
    d.blockEnd = makePos(1, 6);
    inst->shared.matchValid = 0;
    storeField(&inst->shared.matchRange, BlockRange{1, makePos(1, 2), makePos(1, 5)});
    EXPECT_EQ(show(1), 1);
    EXPECT_EQ(shownRuns(), (Runs{{0, 14, 1024}}));
}

// Lines past statesValidTo get their states when shown; the classifier starts from the state the
// previous line leaves, so a comment opened lines above colours the line.
TEST_F(Display, StatesAreComputedOnDemandAndCarryComments) {
    setLines({"a", "b", "c", "d", "e", "f", "g", "{ x", "y", "z } w", "v"});
    select(kwtest::kBraceSet);
    ASSERT_EQ(+inst->shared.statesValidTo, 6);
    forget();
    EXPECT_EQ(show(10), 1);
    EXPECT_EQ(+inst->shared.statesValidTo, 10);
    EXPECT_EQ(kwtest::gScanned, (std::vector<std::string>{"g", "{ x", "y", "z } w"}));
    EXPECT_EQ(kwtest::gClassifiedStates, (std::vector<int>{1}));
    EXPECT_EQ(shownRuns(), (Runs{{0, 9, 3}, {0, 1, 5}, {0, 0, 1024}}));

    // Within the valid region nothing is scanned again.
    forget();
    EXPECT_EQ(show(9), 1);
    EXPECT_TRUE(kwtest::gScanned.empty());
    EXPECT_EQ(kwtest::gClassifiedStates, (std::vector<int>{1}));
    EXPECT_EQ(shownRuns(), (Runs{{0, 9, 1}, {0, 0, 1024}}));
}

TEST_F(Display, PrepareCopiesTheRecordFieldsAndHidesAHiddenBlock) {
    setLines({"0123456789"});
    select(kwtest::kBraceSet);
    inst->shared.options |= EK_OPT_BLOCK_HIDDEN;
    EditView *other = addView(10, 1);
    d.blockShown = 1;
    prepareDisplayEntry(0x5A, &d, other);
    EXPECT_EQ(+d.blockShown, 0);
    EXPECT_EQ(+d.hostByte, 0x5A);
    EXPECT_EQ(+d.keywordSetId, kwtest::kBraceSet);
    EXPECT_EQ(static_cast<EditView *>(inst->shared.currentView), other);
}

// The block as EK_PREPARE_DISPLAY hands it to the line: ordered and in visual columns, its ends
// as stored, so the overlay ends every stream block before its end position in every mode.
TEST_F(Display, PreparedBlockIsShownInEveryMode) {
    setLines({"0123456789", "0123456789", "a\tb"});
    // Shown, and active wherever the cursor stands.
    inst->shared.options = (inst->shared.options & ~EK_OPT_BLOCK_HIDDEN) | EK_OPT_PERSISTENT_BLOCK;
    struct Case {
        const char *name;
        uint8_t mode;
        TextPos start, end;  // byte columns in marks 2 and 3; visual in columnBlock for mode 2
        TextPos shownStart, shownEnd;
        std::vector<Runs> lines;  // runs of lines 1 to 3
    };
    const Runs plain{{0, 14, 1024}};
    const Case cases[] = {
        {"selection", EK_BLOCK_SELECTION, makePos(1, 2), makePos(1, 5), makePos(1, 3), makePos(1, 6),
         {{{0, 14, 2}, {1, 14, 5}, {0, 14, 1024}}, plain, plain}},
        // Character blocks include the character at the end mark; line blocks are whole lines.
        {"characters take the character at the end mark", EK_BLOCK_CHARS, makePos(1, 2), makePos(1, 5),
         makePos(1, 3), makePos(1, 7), {{{0, 14, 2}, {1, 14, 6}, {0, 14, 1024}}, plain, plain}},
        {"characters ending on a tab take the whole tab", EK_BLOCK_CHARS, makePos(3, 0), makePos(3, 1),
         makePos(3, 1), makePos(3, 9), {plain, plain, {{1, 14, 8}, {0, 14, 1024}}}},
        {"lines are painted whole", EK_BLOCK_LINES, makePos(1, 2), makePos(2, 5), makePos(1, 1), makePos(3, 1),
         {{{1, 14, 1024}}, {{1, 14, 1024}}, plain}},
        {"lines ending on the last line", EK_BLOCK_LINES, makePos(2, 4), makePos(3, 1), makePos(2, 1),
         makePos(3, 10), {plain, {{1, 14, 1024}}, {{1, 14, 9}, {0, 14, 1024}}}},
        {"columns", EK_BLOCK_COLUMNS, makePos(1, 3), makePos(2, 6), makePos(1, 3), makePos(2, 6),
         {{{0, 14, 2}, {1, 14, 6}, {0, 14, 1024}}, {{0, 14, 2}, {1, 14, 6}, {0, 14, 1024}}, plain}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        inst->shared.blockMode = c.mode;
        if (c.mode == EK_BLOCK_COLUMNS) {
            storeField(&inst->shared.columnBlock[0], c.start);
            storeField(&inst->shared.columnBlock[1], c.end);
        } else {
            setMark(&inst->text, 2, c.start);
            setMark(&inst->text, 3, c.end);
        }
        BlockRange stored;
        getBlock(inst, &stored);
        if (stored.start.line == 0) GTEST_SKIP() << "the block operations are not built yet";

        setBuffers(64, 16);
        prepareDisplayEntry(0, &d, view);
        ASSERT_EQ(+d.blockShown, 1);
        EXPECT_EQ(TextPos(d.blockStart), c.shownStart);
        EXPECT_EQ(TextPos(d.blockEnd), c.shownEnd);
        for (int32_t n = 1; n <= 3; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(show(n), 1);
            EXPECT_EQ(shownRuns(), c.lines[static_cast<size_t>(n - 1)]);
        }
    }
}

TEST_F(Display, InactiveOrHiddenBlockIsNotShown) {
    setLines({"0123456789"});
    inst->shared.blockMode = EK_BLOCK_SELECTION;
    setMark(&inst->text, 2, makePos(1, 2));
    setMark(&inst->text, 3, makePos(1, 5));
    BlockRange stored;
    getBlock(inst, &stored);
    if (stored.start.line == 0) GTEST_SKIP() << "the block operations are not built yet";
    struct Case {
        const char *name;
        int32_t options;
        TextPos cursor;
        uint8_t shown;
    };
    const Case cases[] = {
        {"cursor on the end", 0, makePos(1, 6), 1},
        {"cursor elsewhere", 0, makePos(1, 9), 0},
        {"hidden", EK_OPT_BLOCK_HIDDEN | EK_OPT_PERSISTENT_BLOCK, makePos(1, 6), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        inst->shared.options = (EK_DEFAULT_OPTIONS & ~(EK_OPT_BLOCK_HIDDEN | EK_OPT_PERSISTENT_BLOCK)) | c.options;
        view->cursor = c.cursor;
        prepareDisplayEntry(0, &d, view);
        EXPECT_EQ(+d.blockShown, c.shown);
    }
}

}  // namespace
