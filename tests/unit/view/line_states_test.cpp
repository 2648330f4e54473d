// Keyword states of lines: the rescan after a change, its six-line reach, the repaint it asks
// for, and selecting a keyword set.
#include "view/line_states.h"

#include <gtest/gtest.h>

#include "view/keyword_fixture.h"

namespace {

using kwtest::KeywordTest;
using kwtest::gScanned;

class LineStates : public KeywordTest {
protected:
    std::string textOf(int32_t n) {
        LineRecord *r = getLine(&inst->text, n);
        return std::string(reinterpret_cast<const char *>(r->bytes()), static_cast<size_t>(r->length));
    }
    // Every line up to validTo holds the state the brace language gives it from line 1 on.
    void expectStatesCorrectUpTo(int32_t validTo) {
        uint8_t state = 0;
        for (int32_t n = 1; n <= validTo; ++n) {
            for (char c : textOf(n)) state = kwtest::braceStep(state, static_cast<uint8_t>(c));
            ASSERT_EQ(+stateOf(n), +state) << "line " << n << " within the valid region";
        }
    }
};

TEST_F(LineStates, WithoutKeywordSetNothingIsScanned) {
    setNumberedLines(10);
    refreshLineStates(inst, 3);
    EXPECT_TRUE(gScanned.empty());
    EXPECT_EQ(+inst->shared.statesValidTo, 0);
    EXPECT_EQ(+stateOf(3), EK_STATE_UNKNOWN);  // as the text was made: not touched
    EXPECT_TRUE(dirtyLines().empty());
}

// The view shows lines 1 to 25, so viewsBottomLine is 26.
TEST_F(LineStates, RefreshRescansAtMostSixLinesAndRepaintsWhatChanged) {
    struct Case {
        const char *name;
        int32_t lines;
        int32_t validTo;
        int32_t lineCountSeen;  // lineCount from the last list; 0: the current count
        int32_t n;
        bool opensComment;
        std::vector<int32_t> scanned;
        std::vector<int32_t> dirty;
        int32_t validAfter;
    };
    const Case cases[] = {
        {"state unchanged: stops at the next line", 100, 100, 0, 3, false, {3, 4}, {3, 4}, 100},
        {"comment opened: runs to the limit", 100, 100, 0, 3, true, range(3, 8), range(3, 25), 8},
        {"line not shown beyond the valid region", 600, 40, 0, 500, false, {}, {}, 40},
        {"shown line beyond the valid region", 100, 6, 0, 10, false, range(7, 15), range(7, 25), 15},
        {"change on the last valid line", 100, 6, 0, 6, false, range(6, 11), range(6, 25), 11},
        {"line count changed", 100, 100, 99, 3, false, {3, 4}, range(3, 25), 3},
        {"limit cut by the end of the text", 20, 20, 0, 18, true, range(18, 20), range(18, 20), 20},
        {"unchanged near the end", 20, 20, 0, 18, false, {18, 19}, {18, 19}, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setNumberedLines(c.lines);
        selectValidTo(c.validTo);
        if (c.lineCountSeen != 0) inst->shared.lineCount = c.lineCountSeen;
        if (c.opensComment) overwrite(c.n, "{");

        refreshLineStates(inst, c.n);

        std::vector<std::string> scanned;
        for (int32_t n : c.scanned) scanned.push_back(textOf(n));
        EXPECT_EQ(gScanned, scanned);
        EXPECT_EQ(dirtyLines(), c.dirty);
        EXPECT_EQ(+inst->shared.statesValidTo, c.validAfter);
        expectStatesCorrectUpTo(+inst->shared.statesValidTo);
        if (c.scanned.empty()) {
            EXPECT_EQ(+stateOf(c.n), EK_STATE_UNKNOWN);
        }
    }
}

// Closing the comment again puts the later states back: the scan stops at the first line whose
// old state is right again (line 4, which closed the comment before), well before the limit.
TEST_F(LineStates, ClosingACommentStopsWhereTheOldStatesHold) {
    setLines({"a", "{ open", "b", "c }", "d", "e", "f", "g", "h", "i", "j"});
    selectValidTo(11);
    overwrite(2, "x");  // "x open": no comment any more
    refreshLineStates(inst, 2);
    EXPECT_EQ(gScanned, (std::vector<std::string>{"x open", "b", "c }"}));
    EXPECT_EQ(dirtyLines(), range(2, 4));
    EXPECT_EQ(+inst->shared.statesValidTo, 11);
    expectStatesCorrectUpTo(11);
}

TEST_F(LineStates, SelectingASetResetsEveryStateAndScansTheFirstLines) {
    setNumberedLines(30);
    for (int32_t n = 1; n <= 30; ++n) getLine(&inst->text, n)->state = 7;  // states of another set
    select(kwtest::kBraceSet);
    EXPECT_EQ(+inst->shared.keywordSetId, kwtest::kBraceSet);
    EXPECT_EQ(static_cast<KeywordSet *>(inst->shared.keywordSet), &ki.fixedKeywordSets[kwtest::kBraceSet]);
    EXPECT_EQ(gScanned, numbered(1, 6));
    EXPECT_EQ(+inst->shared.statesValidTo, 6);
    EXPECT_EQ(+stateOf(6), 0);
    EXPECT_EQ(+stateOf(7), EK_STATE_UNKNOWN);
    EXPECT_EQ(+stateOf(30), EK_STATE_UNKNOWN);
    EXPECT_EQ(dirtyLines(), range(1, 25));
    EXPECT_EQ(lastResult, 0);

    // Back to no set: states discarded, nothing asked of the host.
    forget();
    select(0);
    EXPECT_EQ(+inst->shared.keywordSetId, 0);
    EXPECT_TRUE(gScanned.empty());
    EXPECT_EQ(+inst->shared.statesValidTo, 0);
    EXPECT_EQ(+stateOf(1), EK_STATE_UNKNOWN);
    EXPECT_EQ(dirtyLines(), range(1, 25));
}

TEST_F(LineStates, SelectingTheSameOrAnUnknownIdChangesNothing) {
    setNumberedLines(30);
    selectValidTo(30);
    for (uint8_t id : {uint8_t{kwtest::kBraceSet}, uint8_t{2}, uint8_t{9}}) {
        SCOPED_TRACE(int{id});
        select(id);
        EXPECT_EQ(+inst->shared.keywordSetId, kwtest::kBraceSet);
        EXPECT_EQ(+inst->shared.statesValidTo, 30);
        EXPECT_EQ(+stateOf(10), 0);
        EXPECT_TRUE(gScanned.empty());
        EXPECT_TRUE(dirtyLines().empty());
    }
}

}  // namespace
