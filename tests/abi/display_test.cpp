// The display entry points and the keyword states of lines through the binary interface: the
// record of a line outside the text, block and match overlays, buffer sizes, tab expansion, class
// runs from a host classifier, and how far edits rescan the states of later lines.
#include <cstring>
#include <string>
#include <vector>

#include "editing_fixture.h"
#include "ek_keywords.h"

namespace {

using ekhost::CommandList;

// One run of equal appearance in a displayed line. lastColumn is inclusive and a run starts right
// after the one before it, so {0,1,2}, {0,2,9} means columns 1 to 2, then 3 to 9.
struct Run {
    int highlight;
    int runClass;
    int lastColumn;
    bool operator==(const Run &o) const {
        return highlight == o.highlight && runClass == o.runClass && lastColumn == o.lastColumn;
    }
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Run; a
// failed comparison then prints the three numbers instead of raw bytes.
void PrintTo(const Run &r, std::ostream *os) { *os << "{" << r.highlight << "," << r.runClass << "," << r.lastColumn << "}"; }
using Runs = std::vector<Run>;

// Host callbacks of the test's keyword set (test code: globals are fine).
// Classes: letters a and b are class 1, everything else class 2.
void EK_CALL classifyAb(uint8_t *classes, int16_t length, const uint8_t *text, uint8_t, KeywordSet *) {
    for (int16_t i = 0; i < length; ++i) classes[i] = (text[i] == 'a' || text[i] == 'b') ? 1 : 2;
}
// The state is 1 inside an open brace, 0 outside; every call is logged with the line's text.
std::vector<std::string> &scanned() {
    // The end-state callback receives no context pointer, so its log has to be static. It outlives
    // each test, which is why SetUp empties it.
    static std::vector<std::string> lines;
    return lines;
}
uint8_t EK_CALL braceState(int16_t length, const uint8_t *text, uint8_t state) {
    scanned().emplace_back(reinterpret_cast<const char *>(text), static_cast<size_t>(length));
    // The last brace on the line wins, and a line without braces hands its start state on
    // unchanged. "}{" ends in 1 whatever came in.
    for (int16_t i = 0; i < length; ++i) {
        if (text[i] == '{') state = 1;
        if (text[i] == '}') state = 0;
    }
    return state;
}

class Display : public EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        // Lines logged by an earlier test in the same process would otherwise show up in this
        // test's expectations.
        scanned().clear();
        text_.assign(2048, 0xee);
        // The filler matches no expected run, so an entry that is counted but was not written
        // makes the comparison fail.
        runs_.assign(32, DisplayRun{0xee, 0xee, -1});
        setBuffers(64, 16);
    }
    // Changes only the sizes that the library is told; the vectors keep their 2048 bytes and 32
    // runs, so larger arguments would promise memory that is not there. Clearing the record also
    // drops a prepared block, so prepare() has to be called again afterwards.
    void setBuffers(int16_t textSize, int16_t runCapacity) {
        std::memset(&d, 0, sizeof d);
        d.textBuffer = text_.data();
        d.textBufferSize = textSize;
        d.runs = runs_.data();
        d.runCapacity = runCapacity;
    }
    // The result is 1 when the line was built and 0 when the text buffer or the run array is too
    // small for it. Block overlays come from what prepare() last stored in the same record.
    uint8_t show(int32_t n, EditView *view = nullptr) { return ki->getDisplayLine(&d, n, view ? view : v); }
    void prepare(uint8_t hostByte = 0, EditView *view = nullptr) { ki->prepareDisplay(hostByte, &d, view ? view : v); }
    Runs runs() const {
        Runs out;
        // Only the first runCount entries belong to the line; those after it are filler or left
        // from an earlier call.
        for (int i = 0; i < d.runCount; ++i) out.push_back({runs_[i].highlight, runs_[i].runClass, runs_[i].lastColumn});
        return out;
    }
    std::string shown() const { return std::string(reinterpret_cast<const char *>(text_.data())); }

    // The block of the given mode, shown: marks 2 and 3 at byte positions, or the column corners.
    void setBlock(uint8_t mode, TextPos start, TextPos end) {
        h->blockMode = mode;
        // With the persistent option the block counts as active wherever the cursor stands, so
        // tests need not place the cursor on one of its ends.
        setOptions(EK_OPT_PERSISTENT_BLOCK, EK_OPT_BLOCK_HIDDEN);
        if (mode == EK_BLOCK_COLUMNS) {
            h->columnBlock[0] = start;
            // Column corners are visual columns counted from 1 and go straight into the header,
            // while marks hold byte offsets counted from 0. That is why the same columns have
            // different numbers in the two kinds of block.
            h->columnBlock[1] = end;
            return;
        }
        CommandList l;
        l.setMark(2, start).setMark(3, end).end();
        runOk(l);
    }
    // Defines id 1 with the test callbacks and selects it.
    void selectSet(KeywordClassifierFn classifier, KeywordEndStateFn endState) {
        // Defining has to come before selecting, since selecting an unknown id changes nothing.
        // Selecting already scans the first lines of the text, so a test that counts later scans
        // clears the log after this call.
        ki->defineKeywordSet(nullptr, endState, classifier, nullptr, 0, 1, ki);
        CommandList l;
        l.selectKeywordSet(1).end();
        runOk(l);
    }

    DisplayLine d{};
    // The record points into these two vectors, so they must not be reallocated after
    // setBuffers(); SetUp gives them their size before calling it.
    std::vector<uint8_t> text_;
    std::vector<DisplayRun> runs_;
};

TEST_F(Display, ALineOutsideTheTextIsAnEmptyLine) {
    load({"abc", "de"});
    for (int32_t n : {3, 0, -1}) {
        SCOPED_TRACE(n);
        // Stale values go in first, to prove that the call resets the fields itself instead of
        // leaving them alone for a line that does not exist.
        d.lineTag = 77;
        d.lineText = reinterpret_cast<const uint8_t *>("x");
        d.displayWidth = 5;
        EXPECT_EQ(show(n), 1);
        EXPECT_EQ(shown(), "");
        EXPECT_EQ(+d.displayWidth, 0);
        EXPECT_EQ(+d.lineLength, 0);
        EXPECT_EQ(+d.lineTag, 0);
        EXPECT_EQ(d.lineText, nullptr);
        EXPECT_EQ(runs(), (Runs{{0, 14, 1024}}));
    }
}

TEST_F(Display, ALineReportsItsBytesAttributeAndTag) {
    load({"abc", "hello"});
    CommandList l;
    l.setLineAttribute(2, 0x123).end();
    runOk(l);
    EXPECT_EQ(show(2), 1);
    EXPECT_EQ(shown(), "hello");
    EXPECT_EQ(+d.displayWidth, 5);
    EXPECT_EQ(+d.lineLength, 5);
    EXPECT_EQ(+d.lineAttribute, 0x123);
    EXPECT_EQ(+d.lineTag, 2);
    ASSERT_NE(d.lineText, nullptr);
    // The length is given explicitly, so the check does not depend on a zero following the line's
    // bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d.lineText), 5), "hello");
    EXPECT_EQ(runs(), (Runs{{0, 14, 1024}}));
}

TEST_F(Display, TheTextBufferMustHoldTheLineAndItsZero) {
    load({"abcde"});
    // Five bytes and the closing zero just fit into 6; with a size of 5 the text alone would fit
    // but the zero would not.
    setBuffers(6, 4);
    EXPECT_EQ(show(1), 1);
    EXPECT_EQ(shown(), "abcde");
    setBuffers(5, 4);
    EXPECT_EQ(show(1), 0);
}

TEST_F(Display, TabsExpandToTheNextStopAndClassesFollowColumns) {
    load({"ab\tc"});
    EXPECT_EQ(show(1), 1);
    EXPECT_EQ(shown(), "ab      c");
    EXPECT_EQ(+d.displayWidth, 9);
    selectSet(classifyAb, braceState);
    EXPECT_EQ(show(1), 1);
    EXPECT_EQ(shown(), "ab      c");
    // The letters a and b fill columns 1 and 2. The tab covers 3 to 8 and c stands at 9, both
    // class 2, so they share one run. The rest of the row is class 0. That makes three runs, one
    // more than the capacity of 2 tried next.
    EXPECT_EQ(runs(), (Runs{{0, 1, 2}, {0, 2, 9}, {0, 0, 1024}}));
    // Too few runs for the line: no runs and result 0.
    setBuffers(64, 2);
    EXPECT_EQ(show(1), 0);
    EXPECT_EQ(+d.runCount, 0);
}

TEST_F(Display, BlocksOverlayTheirColumns) {
    load({"0123456789", "0123456789", "0123456789"});
    struct Case {
        const char *name;
        uint8_t mode;
        TextPos start, end;  // bytes in marks, visual corners for a column block
        int32_t n;
        Runs runs;
    };
    // Bytes 2 to 5 are columns 3 to 6. A selection leaves its end out and colours 3 to 5;
    // character mode includes it and colours 3 to 6, as does a column block with corners 3 and 6.
    // Hence an end at column 1 colours nothing on its line in a selection, but one column in a
    // column block.
    const Case cases[] = {
        {"selection", EK_BLOCK_SELECTION, {2, 1}, {5, 1}, 1, {{0, 14, 2}, {1, 14, 5}, {0, 14, 1024}}},
        {"characters, the end included", EK_BLOCK_CHARS, {2, 1}, {5, 1}, 1, {{0, 14, 2}, {1, 14, 6}, {0, 14, 1024}}},
        {"columns", EK_BLOCK_COLUMNS, {3, 1}, {6, 1}, 1, {{0, 14, 2}, {1, 14, 6}, {0, 14, 1024}}},
        {"ending at column 1", EK_BLOCK_SELECTION, {2, 1}, {0, 2}, 2, {{0, 14, 1024}}},
        {"start line", EK_BLOCK_SELECTION, {2, 1}, {4, 3}, 1, {{0, 14, 2}, {1, 14, 1024}}},
        {"inner line", EK_BLOCK_SELECTION, {2, 1}, {4, 3}, 2, {{1, 14, 1024}}},
        {"end line", EK_BLOCK_SELECTION, {2, 1}, {4, 3}, 3, {{1, 14, 4}, {0, 14, 1024}}},
        {"column block ending at column 1", EK_BLOCK_COLUMNS, {1, 1}, {1, 2}, 2, {{1, 14, 1}, {0, 14, 1024}}},
        {"line outside", EK_BLOCK_SELECTION, {2, 2}, {4, 3}, 1, {{0, 14, 1024}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setBlock(c.mode, c.start, c.end);
        // The block is copied into the record here, so this has to follow setBlock() and precede
        // show(); otherwise the line would be drawn with the previous case's block.
        prepare();
        EXPECT_EQ(+d.blockShown, 1);
        EXPECT_EQ(show(c.n), 1);
        EXPECT_EQ(runs(), c.runs);
    }
    // The prepared corners are visual; a block whose end lies before its start is not valid.
    setBlock(EK_BLOCK_SELECTION, TextPos{2, 1}, TextPos{5, 2});
    prepare();
    EXPECT_EQ(colLine(d.blockStart), std::make_pair(3, 1));
    EXPECT_EQ(colLine(d.blockEnd), std::make_pair(6, 2));
    setBlock(EK_BLOCK_SELECTION, TextPos{5, 2}, TextPos{2, 1});
    prepare();
    EXPECT_EQ(+d.blockShown, 0);
}

TEST_F(Display, PreparingStoresTheHostByteTheSetAndTheView) {
    load({"a\tb"});
    EditView *other = addView(v, 10);
    setBlock(EK_BLOCK_SELECTION, TextPos{0, 1}, TextPos{2, 1});
    prepare(0x5a, other);
    EXPECT_EQ(+d.hostByte, 0x5a);
    EXPECT_EQ(+d.keywordSetId, 0);
    EXPECT_EQ(+d.blockShown, 1);
    // Byte 2 is the b after the tab. With a at column 1 and the tab over 2 to 8, it converts to
    // column 9.
    EXPECT_EQ(colLine(d.blockEnd), std::make_pair(9, 1));
    EXPECT_EQ(static_cast<EditView *>(h->currentView), other);
    // Hidden, or not active: not shown.
    setOptions(EK_OPT_BLOCK_HIDDEN);
    prepare();
    EXPECT_EQ(+d.blockShown, 0);
    setOptions(0, EK_OPT_BLOCK_HIDDEN | EK_OPT_PERSISTENT_BLOCK);
    v->cursor = TextPos{5, 1};  // inside the tab, on neither end: a non-persistent block is inactive
    prepare();
    EXPECT_EQ(+d.blockShown, 0);
}

TEST_F(Display, TheMatchIsOverlaidUnderTheBlock) {
    load({"0123456789"});
    h->matchValid = 1;
    // The match is given in visual columns with its end left out: 2 to 5 colours columns 2 to 4.
    BlockRange match{0, {2, 1}, {5, 1}};
    std::memcpy(&h->matchRange, &match, sizeof match);
    prepare();  // the block is hidden after a load
    EXPECT_EQ(show(1), 1);
    EXPECT_EQ(runs(), (Runs{{0, 14, 1}, {2, 14, 4}, {0, 14, 1024}}));
    setBlock(EK_BLOCK_SELECTION, TextPos{2, 1}, TextPos{5, 1});
    prepare();
    EXPECT_EQ(show(1), 1);
    // The block covers columns 3 to 5 and wins where it meets the match, leaving the match only
    // column 2. The match's end at column 4 still splits the block into two runs of equal
    // highlight, which are not merged.
    EXPECT_EQ(runs(), (Runs{{0, 14, 1}, {2, 14, 2}, {1, 14, 4}, {1, 14, 5}, {0, 14, 1024}}));
    h->matchValid = 0;
    // No new prepare() is needed: the match is looked up when the line is built, while the block
    // stays as prepared.
    EXPECT_EQ(show(1), 1);
    EXPECT_EQ(runs(), (Runs{{0, 14, 2}, {1, 14, 5}, {0, 14, 1024}}));
}

// ---- keyword states ---------------------------------------------------------------------------------

class LineStates : public Display {
protected:
    void SetUp() override {
        Display::SetUp();
        std::vector<std::string> lines;
        // No line holds a brace, so every state is 0 until a test types one, and the number in
        // each text tells from the log which line was scanned.
        for (int i = 1; i <= 100; ++i) lines.push_back("line " + std::to_string(i));
        load(lines);
    }
    void typeAt(int16_t column, int32_t line, uint8_t c) {
        goTo(column, line);
        CommandList l;
        l.type(c).end();
        runOk(l);
    }
    std::vector<int> dirtyRows() const {
        std::vector<int> rows;
        for (int r = 0; r < v->height; ++r)
            if (rowOf(v, r).dirtyColumn != 0) rows.push_back(r);
        return rows;
    }
};

TEST_F(LineStates, SelectingScansTheFirstLinesAndDisplayScansOnDemand) {
    selectSet(classifyAb, braceState);
    EXPECT_EQ(+h->keywordSetId, 1);
    EXPECT_EQ(+h->statesValidTo, 6);
    ASSERT_FALSE(scanned().empty());
    EXPECT_EQ(scanned().front(), "line 1");
    EXPECT_EQ(scanned().back(), "line 6");
    scanned().clear();
    EXPECT_EQ(show(10), 1);
    EXPECT_EQ(scanned(), (std::vector<std::string>{"line 7", "line 8", "line 9", "line 10"}));
    EXPECT_EQ(+h->statesValidTo, 10);
    scanned().clear();
    EXPECT_EQ(show(8), 1);
    EXPECT_TRUE(scanned().empty());

    // The same id again, or an unknown one, changes nothing.
    clearRows(v);
    CommandList l;
    l.selectKeywordSet(1).selectKeywordSet(200).end();
    runOk(l);
    EXPECT_EQ(+h->keywordSetId, 1);
    EXPECT_EQ(+h->statesValidTo, 10);
    EXPECT_TRUE(scanned().empty());
    EXPECT_TRUE(dirtyRows().empty());
}

TEST_F(LineStates, AnEditThatKeepsTheStateRescansTwoLines) {
    selectSet(classifyAb, braceState);
    // Showing the last line brings the states of all 100 lines up to date, so whatever is logged
    // after the clear comes from the edit.
    EXPECT_EQ(show(100), 1);
    ASSERT_EQ(+h->statesValidTo, 100);
    scanned().clear();
    clearRows(v);
    typeAt(1, 3, 'x');
    EXPECT_EQ(scanned(), (std::vector<std::string>{"xline 3", "line 4"}));
    EXPECT_EQ(dirtyRows(), (std::vector<int>{2, 3}));
    EXPECT_EQ(+rowOf(v, 2).dirtyColumn, 1) << "a keyword set repaints whole rows";
    EXPECT_EQ(+h->statesValidTo, 100);
}

TEST_F(LineStates, OpeningACommentRescansSixLinesAndRepaintsTheRest) {
    selectSet(classifyAb, braceState);
    EXPECT_EQ(show(100), 1);
    scanned().clear();
    clearRows(v);
    typeAt(1, 3, '{');
    EXPECT_EQ(scanned(), (std::vector<std::string>{"{line 3", "line 4", "line 5", "line 6", "line 7", "line 8"}));
    std::vector<int> fromRow2;
    for (int r = 2; r < v->height; ++r) fromRow2.push_back(r);
    EXPECT_EQ(dirtyRows(), fromRow2);
    EXPECT_EQ(+h->statesValidTo, 8);
    // The display computes the rest, and the comment colours line 9 from its start state.
    scanned().clear();
    EXPECT_EQ(show(9), 1);
    EXPECT_EQ(scanned(), (std::vector<std::string>{"line 9"}));
}

TEST_F(LineStates, AnEditBelowEveryWindowOnlyForgetsItsLine) {
    selectSet(classifyAb, braceState);
    EXPECT_EQ(show(10), 1);
    ASSERT_EQ(+h->statesValidTo, 10);
    scanned().clear();
    typeAt(1, 90, 'x');
    EXPECT_TRUE(scanned().empty());
    EXPECT_EQ(+h->statesValidTo, 10);
    // Shown later, the line is scanned with all lines before it.
    EXPECT_EQ(show(90), 1);
    EXPECT_EQ(scanned().size(), 80u);
    EXPECT_EQ(scanned().back(), "xline 90");
}

TEST_F(LineStates, WithoutASelectedSetEditsNeverCallTheHost) {
    // The set is defined but not selected, so the header's id stays 0 and neither typing,
    // splitting and joining lines nor display reaches the callbacks.
    ki->defineKeywordSet(nullptr, braceState, classifyAb, nullptr, 0, 1, ki);
    typeAt(1, 3, '{');
    CommandList l;
    l.type('\r').backspace().end();
    runOk(l);
    EXPECT_EQ(show(3), 1);
    EXPECT_TRUE(scanned().empty());
    EXPECT_EQ(+h->statesValidTo, 0);
}

}  // namespace
