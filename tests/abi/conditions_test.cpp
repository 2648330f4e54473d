// The conditions of EK_CMD_TEST and EK_CMD_IF through the binary interface: the cursor against its
// line, the text, the window and the margin, the option questions, the character under the
// cursor, and the block questions in stream and column modes.
#include <initializer_list>
#include <string>
#include <vector>

#include "block_fixture.h"

namespace {

using ekhost::CommandList;

struct Expect {
    uint8_t code;
    int16_t value;
};

class ConditionsAt : public BlockTest {
protected:
    // Every condition in the list has its value with the cursor at (column, line).
    void expectAt(int16_t column, int32_t lineNumber, std::initializer_list<Expect> list) {
        v->cursor = TextPos{column, lineNumber};
        for (const Expect &e : list) {
            EXPECT_TRUE(condition(e.code, e.value))
                << "code " << +e.code << " is not " << e.value << " at " << column << "," << lineNumber;
            // A value is one value: one off is never equal.
            EXPECT_FALSE(condition(e.code, static_cast<int16_t>(e.value + 1))) << "code " << +e.code;
        }
    }
};

TEST_F(ConditionsAt, AnEmptyTextIsAtEveryEndOfItsOnlyLine) {
    expectAt(1, 1, {{EK_COND_AT_LINE_START, 1}, {EK_COND_AT_LINE_END, 1}, {EK_COND_EMPTY_LINE, 1},
                    {EK_COND_PAST_LINE_END, 1}, {EK_COND_AT_TEXT_START, 1}, {EK_COND_AT_TEXT_END, 1},
                    {EK_COND_PAST_LAST_LINE, 0}, {EK_COND_CHAR_AT_CURSOR, 0}});
    expectAt(2, 1, {{EK_COND_AT_LINE_START, 0}, {EK_COND_AT_LINE_END, 0}, {EK_COND_PAST_LINE_END, 1},
                    {EK_COND_AT_TEXT_START, 0}, {EK_COND_AT_TEXT_END, 0}});
}

TEST_F(ConditionsAt, BeyondTheLastLineSomeConditionsHaveNoValue) {
    load({"abc", "de", "f"});
    expectAt(1, 5, {{EK_COND_PAST_LAST_LINE, 1}, {EK_COND_CHAR_AT_CURSOR, -1}, {EK_COND_PAST_LINE_END, -1},
                    {EK_COND_EMPTY_LINE, 1}, {EK_COND_AT_LINE_END, 1}, {EK_COND_AT_LINE_START, 1},
                    {EK_COND_AT_TEXT_END, 0}, {EK_COND_IN_BLOCK, 0}});
    expectAt(4, 5, {{EK_COND_AT_LINE_END, 0}, {EK_COND_PAST_LINE_END, -1}});
}

TEST_F(ConditionsAt, TheCursorAgainstItsLineAndTheText) {
    load({"a\tb", "", "  xy"});
    // Line 1: a at 1, the tab 2 to 8, b at 9, end column 10.
    expectAt(1, 1, {{EK_COND_CHAR_AT_CURSOR, 'a'}, {EK_COND_AT_LINE_START, 1}, {EK_COND_AT_TEXT_START, 1},
                    {EK_COND_EMPTY_LINE, 0}, {EK_COND_PAST_LINE_END, 0}});
    expectAt(5, 1, {{EK_COND_CHAR_AT_CURSOR, '\t'}, {EK_COND_AT_LINE_START, 0}, {EK_COND_AT_TEXT_START, 0}});
    expectAt(9, 1, {{EK_COND_CHAR_AT_CURSOR, 'b'}, {EK_COND_AT_LINE_END, 0}, {EK_COND_PAST_LINE_END, 0}});
    expectAt(10, 1, {{EK_COND_AT_LINE_END, 1}, {EK_COND_PAST_LINE_END, 1}, {EK_COND_CHAR_AT_CURSOR, 0}});
    expectAt(12, 1, {{EK_COND_AT_LINE_END, 0}, {EK_COND_PAST_LINE_END, 1}});
    expectAt(1, 2, {{EK_COND_EMPTY_LINE, 1}, {EK_COND_AT_LINE_END, 1}, {EK_COND_AT_TEXT_START, 0}});
    expectAt(5, 3, {{EK_COND_AT_TEXT_END, 1}, {EK_COND_AT_LINE_END, 1}, {EK_COND_EMPTY_LINE, 0}});
    expectAt(4, 3, {{EK_COND_AT_TEXT_END, 0}, {EK_COND_CHAR_AT_CURSOR, 'y'}});
    expectAt(10, 2, {{EK_COND_AT_TEXT_END, 0}, {EK_COND_PAST_LINE_END, 1}});
}

TEST_F(ConditionsAt, TheWindowRowsAndTheMargin) {
    Lines lines(40, "x");
    load(lines);
    v->topLine = 5;  // height 25: the cursor rows show lines 5 to 28
    expectAt(1, 5, {{EK_COND_AT_TOP_ROW, 1}, {EK_COND_AT_LAST_ROW, 0}});
    expectAt(1, 28, {{EK_COND_AT_TOP_ROW, 0}, {EK_COND_AT_LAST_ROW, 1}});
    expectAt(1, 29, {{EK_COND_AT_LAST_ROW, 0}});
    h->rightMargin = 80;
    expectAt(80, 1, {{EK_COND_PAST_MARGIN, 0}});
    expectAt(81, 1, {{EK_COND_PAST_MARGIN, 1}});
}

TEST_F(ConditionsAt, OptionQuestionsAndUnknownCodes) {
    struct Case {
        uint8_t code;
        int32_t option;
        int16_t whenSet;
    };
    for (const Case &c : {Case{EK_COND_AUTO_INDENT, EK_OPT_AUTO_INDENT, 1},
                          Case{EK_COND_BACKSPACE_UNINDENT, EK_OPT_BACKSPACE_UNINDENT, 1},
                          Case{EK_COND_OVERWRITE, EK_OPT_INSERT, 0}}) {
        SCOPED_TRACE(+c.code);
        setOptions(c.option);
        expectAt(1, 1, {{c.code, c.whenSet}});
        setOptions(0, c.option);
        expectAt(1, 1, {{c.code, static_cast<int16_t>(1 - c.whenSet)}});
    }
    for (uint8_t code : {19, 20, 200, 255}) expectAt(1, 1, {{code, -1}});
}

TEST_F(ConditionsAt, AConditionalOnTheBlockModeTakesItsThenPartInColumnMode) {
    load({"abc"});
    for (uint8_t mode : {EK_BLOCK_CHARS, EK_BLOCK_LINES, EK_BLOCK_COLUMNS, EK_BLOCK_SELECTION}) {
        SCOPED_TRACE(+mode);
        setMode(mode);
        int32_t count = -1;
        CommandList l;
        l.ifCondition(EK_COND_BLOCK_MODE, EK_BLOCK_COLUMNS, 2, 0).getLineCount(&count).endNested().end();
        runOk(l);
        EXPECT_EQ(count != -1, mode == EK_BLOCK_COLUMNS);
        expectAt(1, 1, {{EK_COND_BLOCK_MODE, mode}});
    }
}

// Inside a shown column block: lines and columns both inclusive.
TEST_F(ConditionsAt, TheCursorInsideAColumnBlock) {
    Lines lines(14, "0123456789abcdef");
    load(lines);
    setMode(EK_BLOCK_COLUMNS);
    setColumnBlock(5, 10, 9, 12);
    for (int32_t line : {9, 13}) expectAt(7, line, {{EK_COND_IN_BLOCK, 0}});
    for (int32_t line : {10, 11, 12}) {
        for (int16_t column : {5, 7, 9}) expectAt(column, line, {{EK_COND_IN_BLOCK, 1}});
        for (int16_t column : {4, 10}) expectAt(column, line, {{EK_COND_IN_BLOCK, 0}});
    }
    setOptions(EK_OPT_BLOCK_HIDDEN);
    expectAt(7, 11, {{EK_COND_IN_BLOCK, 0}});
    setOptions(0, EK_OPT_BLOCK_HIDDEN);
    setColumnBlock(9, 10, 5, 12);  // not valid
    expectAt(7, 11, {{EK_COND_IN_BLOCK, 0}});
}

// In the stream modes the cursor's byte position is compared with both ends inclusive, and mark 0
// is left at it; the block need not be active, only shown and valid.
TEST_F(ConditionsAt, TheCursorInsideAStreamBlock) {
    load({"a\tbcdef", "ghij"});
    setStreamBlock(1, 1, 3, 1);  // the tab to the c
    for (int16_t column : {2, 5, 9, 10}) {
        expectAt(column, 1, {{EK_COND_IN_BLOCK, 1}});
        EXPECT_EQ(markAt(0).second, 1);
    }
    expectAt(11, 1, {{EK_COND_IN_BLOCK, 0}, {EK_COND_BLOCK_ACTIVE, 0}});
    EXPECT_EQ(markAt(0), Pos(4, 1));
    expectAt(1, 1, {{EK_COND_IN_BLOCK, 0}});
    expectAt(9, 1, {{EK_COND_BLOCK_ACTIVE, 0}});  // inside, but on neither end
    setMode(EK_BLOCK_LINES);
    expectAt(1, 1, {{EK_COND_IN_BLOCK, 0}});  // line mode compares the ends as stored
}

TEST_F(ConditionsAt, BlockOrEmptyMarkAndTheInsertedRange) {
    load({"abcdef", "ghij"});
    // An empty selection that is set and shown counts; hidden, unset or in another mode it does not.
    setStreamBlock(2, 1, 2, 1);
    expectAt(1, 2, {{EK_COND_BLOCK_OR_EMPTY_MARK, 1}, {EK_COND_BLOCK_ACTIVE, 0}});
    setOptions(EK_OPT_BLOCK_HIDDEN);
    expectAt(1, 2, {{EK_COND_BLOCK_OR_EMPTY_MARK, 0}});
    setOptions(0, EK_OPT_BLOCK_HIDDEN);
    setMode(EK_BLOCK_CHARS);
    expectAt(1, 2, {{EK_COND_BLOCK_OR_EMPTY_MARK, 0}});
    expectAt(3, 1, {{EK_COND_BLOCK_OR_EMPTY_MARK, 1}, {EK_COND_BLOCK_ACTIVE, 1}});
    setMode(EK_BLOCK_SELECTION);
    setStreamBlock(1, 1, 3, 1);
    expectAt(1, 2, {{EK_COND_BLOCK_OR_EMPTY_MARK, 0}});
    expectAt(4, 1, {{EK_COND_BLOCK_OR_EMPTY_MARK, 1}});

    // Marks 4 and 5 under the validity test of the current mode.
    expectAt(1, 1, {{EK_COND_INSERTED_RANGE, 0}});
    setMarkAt(4, 2, 1);
    setMarkAt(5, 2, 1);
    expectAt(1, 1, {{EK_COND_INSERTED_RANGE, 0}});
    setMode(EK_BLOCK_CHARS);
    expectAt(1, 1, {{EK_COND_INSERTED_RANGE, 1}});
    setMarkAt(5, 1, 2);
    setMode(EK_BLOCK_COLUMNS);
    expectAt(1, 1, {{EK_COND_INSERTED_RANGE, 0}});  // columns out of order
    setMode(EK_BLOCK_SELECTION);
    expectAt(1, 1, {{EK_COND_INSERTED_RANGE, 1}});
}

}  // namespace
