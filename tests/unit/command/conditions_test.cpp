// Conditions: every code against the cursor, the options, the block and the lines, and the two
// commands that read them (the conditional and the test command).
#include "command/conditions.h"

#include "edit/block_fixture.h"

namespace blocktest {
namespace {

using Conditions = BlockTest;

struct Expect {
    uint8_t code;
    int16_t value;
};

// EXPECT rather than ASSERT lets the remaining codes run after a mismatch, and the trace names the
// code that failed.
void expectAll(EditInstance *inst, std::initializer_list<Expect> cases) {
    for (const Expect &e : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << int(e.code));
        EXPECT_EQ(evaluateCondition(inst, e.code), e.value);
    }
}

TEST_F(Conditions, EmptyTextAtItsStart) {
    place(1, 1);
    expectAll(inst, {{EK_COND_AT_LINE_START, 1}, {EK_COND_AT_LINE_END, 1}, {EK_COND_EMPTY_LINE, 1},
                     {EK_COND_PAST_LINE_END, 1}, {EK_COND_AT_TEXT_START, 1}, {EK_COND_AT_TEXT_END, 1},
                     {EK_COND_PAST_LAST_LINE, 0}, {EK_COND_CHAR_AT_CURSOR, 0}, {EK_COND_AT_TOP_ROW, 1},
                     {EK_COND_BLOCK_MODE, EK_BLOCK_SELECTION}, {EK_COND_BLOCK_ACTIVE, 0}});
}

// Below the last line the codes differ: the character and past-end codes give -1, while the
// empty-line and line-end codes treat the row as an empty line.
TEST_F(Conditions, CursorBelowTheText) {
    setText({"abc", "de", "f"});
    place(1, 5);
    expectAll(inst, {{EK_COND_PAST_LAST_LINE, 1}, {EK_COND_CHAR_AT_CURSOR, -1}, {EK_COND_PAST_LINE_END, -1},
                     {EK_COND_EMPTY_LINE, 1}, {EK_COND_AT_LINE_END, 1}, {EK_COND_IN_BLOCK, 0},
                     {EK_COND_AT_TEXT_END, 0}});
    // The end of that empty line is column 1 alone, so column 3 is neither its start nor its end.
    place(3, 5);
    expectAll(inst, {{EK_COND_AT_LINE_END, 0}, {EK_COND_AT_LINE_START, 0}});
}

TEST_F(Conditions, CharactersAndLineEndsOnATextLine) {
    setText({"a\tb", "xyz"});
    struct Case {
        TextPos cursor;
        int16_t charAt, atEnd, pastEnd, textEnd;
    };
    // Columns are screen columns: the tab after 'a' covers 2 to 8, so column 5 reads as a tab and
    // 'b' stands at 9. Column 10 is the line end; past-end already holds there and stays true at
    // 14, while at-end is true only on the exact column.
    const Case cases[] = {
        {at(1, 1), 'a', 0, 0, 0},  {at(5, 1), '\t', 0, 0, 0}, {at(9, 1), 'b', 0, 0, 0},
        {at(10, 1), 0, 1, 1, 0},   {at(14, 1), 0, 0, 1, 0},   {at(4, 2), 0, 1, 1, 1},
        {at(3, 2), 'z', 0, 0, 0},  {at(7, 2), 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << str(c.cursor));
        view->cursor = c.cursor;
        expectAll(inst, {{EK_COND_CHAR_AT_CURSOR, c.charAt}, {EK_COND_AT_LINE_END, c.atEnd},
                         {EK_COND_PAST_LINE_END, c.pastEnd}, {EK_COND_AT_TEXT_END, c.textEnd},
                         {EK_COND_EMPTY_LINE, 0}});
    }
}

TEST_F(Conditions, OptionsWindowAndMargin) {
    setText(std::vector<std::string>(40, "x"));
    view->topLine = 10;
    inst->shared.rightMargin = 80;
    struct Case {
        TextPos cursor;
        int16_t topRow, lastRow, pastMargin;
    };
    const Case cases[] = {{at(80, 10), 1, 0, 0}, {at(81, 33), 0, 1, 1}, {at(1, 34), 0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << str(c.cursor));
        view->cursor = c.cursor;
        expectAll(inst, {{EK_COND_AT_TOP_ROW, c.topRow}, {EK_COND_AT_LAST_ROW, c.lastRow},
                         {EK_COND_PAST_MARGIN, c.pastMargin}});
    }
    // The assignment replaces the whole option set, so insert is off here and the overwrite
    // condition becomes 1.
    inst->shared.options = EK_OPT_AUTO_INDENT;
    expectAll(inst, {{EK_COND_AUTO_INDENT, 1}, {EK_COND_BACKSPACE_UNINDENT, 0}, {EK_COND_OVERWRITE, 1}});
    inst->shared.options = EK_OPT_INSERT | EK_OPT_BACKSPACE_UNINDENT;
    expectAll(inst, {{EK_COND_AUTO_INDENT, 0}, {EK_COND_BACKSPACE_UNINDENT, 1}, {EK_COND_OVERWRITE, 0}});
}

TEST_F(Conditions, InsideAShownColumnBlock) {
    setText(std::vector<std::string>(14, "abcdefghijkl"));
    inst->shared.blockMode = EK_BLOCK_COLUMNS;
    setColumnBlock(at(5, 10), at(9, 12));
    struct Case {
        TextPos cursor;
        int16_t inside;
    };
    const Case cases[] = {{at(5, 9), 0},  {at(5, 13), 0}, {at(5, 10), 1}, {at(9, 11), 1},
                          {at(7, 12), 1}, {at(4, 11), 0}, {at(10, 11), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << str(c.cursor));
        view->cursor = c.cursor;
        EXPECT_EQ(evaluateCondition(inst, EK_COND_IN_BLOCK), c.inside);
    }
    setOption(EK_OPT_BLOCK_HIDDEN, true);
    place(7, 11);
    EXPECT_EQ(evaluateCondition(inst, EK_COND_IN_BLOCK), 0);
}

TEST_F(Conditions, InsideAStreamBlockIncludesBothEndsAndSetsTheCursorMark) {
    setText({"abcdef", "ghij"});
    setStreamBlock(at(2, 1), at(1, 2));
    struct Case {
        TextPos cursor;
        int16_t inside;
        TextPos cursorMark;
    };
    // Asking the question also moves mark 0 to the cursor's place in the text, one less than its
    // column and no more than the line length. Column 3 gives 2, which equals the block start and
    // so is inside; column 9 on the six-character line gives 6.
    const Case cases[] = {{at(2, 1), 0, at(1, 1)}, {at(3, 1), 1, at(2, 1)}, {at(9, 1), 1, at(6, 1)},
                          {at(2, 2), 1, at(1, 2)}, {at(3, 2), 0, at(2, 2)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << str(c.cursor));
        view->cursor = c.cursor;
        EXPECT_EQ(evaluateCondition(inst, EK_COND_IN_BLOCK), c.inside);
        EXPECT_EQ(mark(0), c.cursorMark);
    }
}

TEST_F(Conditions, BlockStatesAndTheInsertedRange) {
    setText({"abcdef", "ghij"});
    setOption(EK_OPT_PERSISTENT_BLOCK, false);
    // Equal ends make the block inactive, yet the wider condition still accepts it as long as it
    // is shown.
    setStreamBlock(at(2, 1), at(2, 1));  // an empty selection, shown
    place(6, 2);
    expectAll(inst, {{EK_COND_BLOCK_ACTIVE, 0}, {EK_COND_BLOCK_OR_EMPTY_MARK, 1}});
    setOption(EK_OPT_BLOCK_HIDDEN, true);
    EXPECT_EQ(evaluateCondition(inst, EK_COND_BLOCK_OR_EMPTY_MARK), 0);
    setStreamBlock(at(2, 1), at(4, 1));
    // Column 5 corresponds to mark column 4, the end of the block.
    place(5, 1);  // on the end of a non-persistent block
    expectAll(inst, {{EK_COND_BLOCK_ACTIVE, 1}, {EK_COND_BLOCK_OR_EMPTY_MARK, 1}});

    EXPECT_EQ(evaluateCondition(inst, EK_COND_INSERTED_RANGE), 0);  // marks 4 and 5 unset
    setMark(&inst->text, 4, at(1, 1));
    setMark(&inst->text, 5, at(1, 1));
    EXPECT_EQ(evaluateCondition(inst, EK_COND_INSERTED_RANGE), 0);  // empty in selection mode
    // The same equal marks now count as a range, where selection mode saw an empty one.
    inst->shared.blockMode = EK_BLOCK_CHARS;
    EXPECT_EQ(evaluateCondition(inst, EK_COND_INSERTED_RANGE), 1);
}

TEST_F(Conditions, UnknownCodesYieldMinusOneAndDriveTheCommands) {
    for (uint8_t code : {uint8_t{19}, uint8_t{200}, uint8_t{255}}) EXPECT_EQ(evaluateCondition(inst, code), -1);

    setText({"abc"});
    // The 9s differ from both possible outcomes, so a value the command failed to write would
    // show.
    uint8_t outcome[3] = {9, 9, 9};
    CommandList l;
    // The outcome is 1 when the condition's value equals the second argument. Code 19 is unknown
    // and yields -1, so comparing it with -1 succeeds; at column 1 the line-start value is 1, so
    // asking for 0 gives 0.
    l.test(19, -1, &outcome[0]).test(EK_COND_AT_LINE_START, 0, &outcome[1]).test(EK_COND_AT_LINE_START, 1, &outcome[2]);
    run(l);
    EXPECT_EQ(outcome[0], 1);
    EXPECT_EQ(outcome[1], 0);
    EXPECT_EQ(outcome[2], 1);
    EXPECT_EQ(l.result(0), 0);

    // A conditional on the block mode tests for column mode.
    for (uint8_t mode : {uint8_t{EK_BLOCK_COLUMNS}, uint8_t{EK_BLOCK_LINES}}) {
        SCOPED_TRACE(int(mode));
        inst->shared.blockMode = mode;
        place(1, 1);
        CommandList c;
        // In column mode the first nested command moves the cursor from column 1 to 2. In line
        // mode lineEnd runs instead and puts it at 4, just after the three characters of the line.
        c.ifCondition(EK_COND_BLOCK_MODE, EK_BLOCK_COLUMNS, 2, 1).charRight().endNested().lineEnd();
        run(c);
        EXPECT_EQ(cursor(), mode == EK_BLOCK_COLUMNS ? at(2, 1) : at(4, 1));
    }
}

}  // namespace
}  // namespace blocktest
