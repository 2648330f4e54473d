// Cursor movement, scrolling and the view bookkeeping through the binary interface: column and
// character moves at the edges, tab stepping, word and line-end moves, cursors below the text,
// window and page moves, and the rows, shifts and window lines of several views.
#include <string>
#include <vector>

#include "editing_fixture.h"

namespace {

using ekhost::CommandList;
using Lines = std::vector<std::string>;
using Pos = std::pair<int, int32_t>;

// Places text, cursor and window in a known state, runs a command and compares the cursor, and
// often the window and row records, with exact numbers. Most tests go through after, which ends
// the list, runs it and returns the cursor; tables of cases set their start state again before
// each run, because view fields and options persist from one list to the next. The tests at the
// end make edits and follow how rows are marked dirty or shifted in one or several views. Numbered
// lines differ in width: "line9" ends at column 6, "line10" at column 7.
Lines numbered(int n, const std::string &body = "line") {
    Lines lines;
    for (int i = 1; i <= n; ++i) lines.push_back(body + std::to_string(i));
    return lines;
}

class Movement : public EditingTest {
protected:
    // Runs the one-command list l (ended here) and returns the cursor.
    Pos after(CommandList l) {
        // The parameter is a copy, so the end record goes into it and the caller's list stays
        // open. Since the list is complete before the cursor is read, adjustments made at the end
        // of a list show in the result.
        l.end();
        runOk(l);
        return cursor();
    }
};

// A copy of a list built in place, to hand on by value.
CommandList one(const CommandList &l) { return l; }

TEST_F(Movement, ColumnMovesStopAtTheEdgesAndOnlyTheUnsteppedOneRecords) {
    load({"abc"});
    // Column 1025 is the last one the cursor can reach. The line being only three characters long
    // does not matter.
    goTo(1025, 1);
    EXPECT_EQ(after(one(CommandList().columnRight())), Pos(1025, 1));
    EXPECT_EQ(+h->canUndo, 1) << "opcode 16 records the cursor even at 1025";

    load({"abc"});  // a load empties the undo log
    EXPECT_EQ(+h->canUndo, 0);
    goTo(1025, 1);
    EXPECT_EQ(after(one(CommandList().cursorRight())), Pos(1025, 1));
    EXPECT_EQ(+h->canUndo, 0) << "opcode 58 at 1025 records nothing";

    goTo(1, 1);
    EXPECT_EQ(after(one(CommandList().columnLeft())), Pos(1, 1));
    EXPECT_EQ(after(one(CommandList().cursorLeft())), Pos(1, 1));
    EXPECT_EQ(after(one(CommandList().columnRight())), Pos(2, 1));
}

TEST_F(Movement, CursorMovesStepOverTabsUnlessTheCursorMayStandInThem) {
    load({"a\tb"});  // the tab spans columns 2 to 8
    // The first argument of setOptions names the options to switch on, the second those to switch
    // off.
    setOptions(0, EK_OPT_CURSOR_IN_TABS);
    goTo(2, 1);
    // The moves chain, each starting where the last one ended: from 2 over the whole tab to the b
    // at 9, then back to the tab's first column.
    EXPECT_EQ(after(one(CommandList().cursorRight())), Pos(9, 1));
    EXPECT_EQ(after(one(CommandList().cursorLeft())), Pos(2, 1));
    // Plain column moves never step.
    EXPECT_EQ(after(one(CommandList().columnRight())), Pos(3, 1));
    setOptions(EK_OPT_CURSOR_IN_TABS);
    goTo(2, 1);
    EXPECT_EQ(after(one(CommandList().cursorRight())), Pos(3, 1));
    goTo(9, 1);
    EXPECT_EQ(after(one(CommandList().cursorLeft())), Pos(8, 1));
}

TEST_F(Movement, CharacterMovesCrossLineEndsAndScroll) {
    load(numbered(30));
    goTo(1, 1);
    EXPECT_EQ(after(one(CommandList().charLeft())), Pos(1, 1));

    goTo(1, 5);
    v->topLine = 5;
    EXPECT_EQ(after(one(CommandList().charLeft())), Pos(6, 4));
    EXPECT_EQ(+v->topLine, 4);

    goTo(20, 7);  // beyond the end of "line7"
    EXPECT_EQ(after(one(CommandList().charRight())), Pos(1, 8));
    // Going back lands on the end of the text, column 6, and not on column 20 where the cursor
    // stood before.
    EXPECT_EQ(after(one(CommandList().charLeft())), Pos(6, 7));
    EXPECT_EQ(after(one(CommandList().charLeft())), Pos(5, 7));

    goTo(7, 30);  // the end of the last line: nothing moves
    EXPECT_EQ(after(one(CommandList().charRight())), Pos(7, 30));
    // The cursor lands on the first column of the character it stands in.
    load({"a\tb"});
    // Column 5 is inside the tab, which covers 2 to 8, so the next character is the b at column 9.
    goTo(5, 1);
    EXPECT_EQ(after(one(CommandList().charRight())), Pos(9, 1));
}

TEST_F(Movement, LineEndStopsBeforeTrailingBlanksUnlessTheyAreKept) {
    // The expected column is the one just after the last character that counts. Tabs are blanks
    // too: in "a\tb\t" the b stands at 9, so the end is 10. A line of blanks alone ends at column
    // 1 unless they are kept.
    struct Case {
        std::string line;
        bool keep;
        int column;
    };
    const Case cases[] = {
        {"ab  ", false, 3},
        {"ab  ", true, 5},
        {"   ", false, 1},
        {"   ", true, 4},
        {"a\tb\t", false, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line) + (c.keep ? " keep" : ""));
        load({c.line});
        // The option is named on one side or the other in every case, since it would otherwise
        // carry over from the case before.
        setOptions(c.keep ? EK_OPT_KEEP_TRAILING_BLANKS : 0, c.keep ? 0 : EK_OPT_KEEP_TRAILING_BLANKS);
        goTo(2, 1);
        EXPECT_EQ(after(one(CommandList().lineEnd())), Pos(c.column, 1));
        EXPECT_EQ(after(one(CommandList().lineStart())), Pos(1, 1));
    }
}

TEST_F(Movement, WordMovesByClassAndAcrossLines) {
    // In visual columns, foo covers 1 to 3, the blanks 4 and 5, bar 6 to 8, the dot 9 and baz 10
    // to 12, so the line ends at 13.
    load({"foo  bar.baz", "x", "", "end", "last"});
    // moveClass names the characters passed over: 0 word characters, 1 other non-blanks, 2 blanks,
    // 3 anything but blanks. A move passes one run of its class and stays put if the neighbouring
    // character is of another. With cross set, a move at a line's edge goes just to the adjoining
    // line's near edge and passes no characters there.
    struct Case {
        Pos from;
        uint8_t moveClass;
        bool forward;
        bool cross;
        Pos to;
    };
    const Case cases[] = {
        {{1, 1}, 0, true, false, {4, 1}},    // over the word
        {{4, 1}, 2, true, false, {6, 1}},    // over the blanks
        {{6, 1}, 1, true, false, {6, 1}},    // no non-word character here
        {{9, 1}, 1, true, false, {10, 1}},   // over the dot
        {{6, 1}, 3, true, false, {13, 1}},   // over everything but blanks
        {{13, 1}, 0, false, false, {10, 1}}, // back over "baz"
        {{10, 1}, 1, false, false, {9, 1}},  // back over the dot
        {{6, 1}, 2, false, false, {4, 1}},   // back over the blanks
        {{6, 1}, 3, false, false, {6, 1}},   // a blank before: no non-blanks to pass
        {{13, 1}, 0, true, true, {1, 2}},    // at the end: to the next line, column 1
        {{1, 2}, 0, false, true, {13, 1}},   // at the start: to the end of the line above
        {{1, 1}, 0, false, true, {1, 1}},    // on line 1 nothing happens
        {{5, 5}, 0, true, true, {5, 5}},     // at the end of the last line nothing moves
        {{3, 4}, 0, true, false, {4, 4}},    // within a word: to its end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from.first << "," << c.from.second << " class "
                                        << +c.moveClass << (c.forward ? " forward" : " back")
                                        << (c.cross ? " cross" : ""));
        goTo(static_cast<int16_t>(c.from.first), c.from.second);
        EXPECT_EQ(after(one(CommandList().move(c.moveClass, c.forward, c.cross))), c.to);
    }
}

TEST_F(Movement, CodeFourAcrossTheLastLineNeedsScrollPastEnd) {
    load(numbered(5));
    setOptions(EK_OPT_SCROLL_PAST_END);
    // This is the end of the last line, "line5". In the table above, the same move at the end of
    // the last line stays put; with the option on, it goes to column 1 of the line below the text.
    goTo(6, 5);
    EXPECT_EQ(after(one(CommandList().move(0, true, true))), Pos(1, 6));
}

TEST_F(Movement, MovesFromBelowTheText) {
    load(numbered(10));  // "line10" ends at column 7
    struct Case {
        const char *name;
        CommandList list;
        Pos to;
    };
    std::vector<Case> cases;
    cases.push_back({"line start", one(CommandList().lineStart()), {1, 20}});
    cases.push_back({"line end", one(CommandList().lineEnd()), {1, 20}});
    cases.push_back({"char left", one(CommandList().charLeft()), {6, 10}});
    cases.push_back({"word back", one(CommandList().move(0, false, false)), {1, 10}});
    cases.push_back({"char right", one(CommandList().charRight()), {5, 20}});
    cases.push_back({"word forward", one(CommandList().move(0, true, false)), {5, 20}});
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        goTo(5, 20);
        EXPECT_EQ(after(c.list), c.to);
    }
}

TEST_F(Movement, VerticalMovesKeepTheColumnAndClampAtTheText) {
    const std::string longLine(40, 'x');
    load({longLine, "short", longLine});
    goTo(30, 1);
    // Column 30 is kept on "short", which has five characters, so the next move down arrives at 30
    // again.
    EXPECT_EQ(after(one(CommandList().lineDown())), Pos(30, 2));
    EXPECT_EQ(after(one(CommandList().lineDown())), Pos(30, 3));
    EXPECT_EQ(after(one(CommandList().lineDown())), Pos(30, 3));
    goTo(30, 1);
    EXPECT_EQ(after(one(CommandList().lineUp())), Pos(30, 1));
    // Without the free cursor the list ends with the column on the short line's end.
    setOptions(0, EK_OPT_FREE_CURSOR);
    EXPECT_EQ(after(one(CommandList().lineDown())), Pos(6, 2));
}

TEST_F(Movement, GoingToALineScrollsAndClamps) {
    load(numbered(10));
    goTo(1, 1);
    EXPECT_EQ(after(one(CommandList().goToPosition(1, 24))), Pos(1, 24));
    EXPECT_EQ(+v->topLine, 1);
    EXPECT_EQ(after(one(CommandList().goToPosition(1, 25))), Pos(1, 25));
    EXPECT_EQ(+v->topLine, 2);
    EXPECT_EQ(after(one(CommandList().goToPosition(1, 500))), Pos(1, 500)) << "not clamped";

    // goToLine clamps: to the last line, or height - 2 below it past the end.
    goTo(1, 1);
    v->topLine = 1;
    CommandList twentyDowns;
    for (int i = 0; i < 20; ++i) twentyDowns.lineDown();
    EXPECT_EQ(after(twentyDowns), Pos(1, 10));
    setOptions(EK_OPT_SCROLL_PAST_END);
    CommandList more;
    for (int i = 0; i < 90; ++i) more.lineDown();
    EXPECT_EQ(after(more), Pos(1, 33));
}

TEST_F(Movement, ScrollingFollowsTheCursorByColumnAndLine) {
    load({std::string(200, 'a')});
    // With leftColumn at 1 the cursor can stand in columns 1 to 79 without a scroll. Further
    // right, the window moves just far enough: leftColumn becomes column - 78, so 80 gives 2 and
    // 300 gives 222.
    EXPECT_EQ(after(one(CommandList().goToPosition(79, 1))), Pos(79, 1));
    EXPECT_EQ(+v->leftColumn, 1);
    EXPECT_EQ(after(one(CommandList().goToPosition(80, 1))), Pos(80, 1));
    EXPECT_EQ(+v->leftColumn, 2);
    EXPECT_EQ(after(one(CommandList().goToPosition(300, 1))), Pos(300, 1));
    EXPECT_EQ(+v->leftColumn, 222);
    // A column left of the window becomes its new left column.
    EXPECT_EQ(after(one(CommandList().goToPosition(10, 1))), Pos(10, 1));
    EXPECT_EQ(+v->leftColumn, 10);
    // Text start sets the column after the scroll: the window stays where it went.
    EXPECT_EQ(after(one(CommandList().textStart())), Pos(1, 1));
    EXPECT_EQ(+v->leftColumn, 10);
}

TEST_F(Movement, PageUpAndDown) {
    load(numbered(100));
    struct Case {
        const char *name;
        int32_t top;
        int32_t line;
        bool down;
        int32_t newTop;
        int32_t newLine;
    };
    const Case cases[] = {
        {"up near the top", 3, 10, false, 1, 8},
        {"up at the top", 1, 10, false, 1, 1},
        {"up a full page", 50, 60, false, 27, 37},
        {"down", 1, 10, true, 24, 33},
        {"down at the end", 90, 95, true, 100, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        goTo(4, c.line);
        v->topLine = c.top;
        CommandList l;
        if (c.down) l.pageDown();
        else l.pageUp();
        EXPECT_EQ(after(l), Pos(4, c.newLine));
        EXPECT_EQ(+v->topLine, c.newTop);
    }
    // Loading again empties the undo log, so what canUndo reports comes from the page-up alone.
    load(numbered(100));
    goTo(4, 1);
    EXPECT_EQ(after(one(CommandList().pageUp())), Pos(4, 1));
    EXPECT_EQ(+h->canUndo, 0) << "nothing recorded on line 1";
}

TEST_F(Movement, ScrollCommandsMoveOnlyTheWindow) {
    load(numbered(30));
    goTo(3, 5);
    struct Case {
        const char *name;
        int32_t top;
        uint8_t opcode;
        int32_t newTop;
    };
    const Case cases[] = {
        {"line down", 4, EK_CMD_SCROLL_LINE_DOWN, 5},
        {"line down at the last line", 30, EK_CMD_SCROLL_LINE_DOWN, 30},
        {"line up", 4, EK_CMD_SCROLL_LINE_UP, 3},
        {"line up at the top", 1, EK_CMD_SCROLL_LINE_UP, 1},
        {"page up", 30, EK_CMD_SCROLL_PAGE_UP, 6},
        {"page up near the top", 20, EK_CMD_SCROLL_PAGE_UP, 1},
        {"page down", 1, EK_CMD_SCROLL_PAGE_DOWN, 26},
        {"page down past the end", 10, EK_CMD_SCROLL_PAGE_DOWN, 30},
        {"center line", 1, EK_CMD_CENTER_LINE, 1},
        {"cursor line to top", 1, EK_CMD_CURSOR_LINE_TO_TOP, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        v->topLine = c.top;
        CommandList l;
        l.op(c.opcode);
        EXPECT_EQ(after(l), Pos(3, 5));
        EXPECT_EQ(+v->topLine, c.newTop);
    }
    goTo(3, 29);
    CommandList centre;
    centre.centerLine();
    EXPECT_EQ(after(centre), Pos(3, 29));
    EXPECT_EQ(+v->topLine, 17);
}

TEST_F(Movement, WindowEdgesAndMargin) {
    load(numbered(100));
    struct Case {
        const char *name;
        CommandList list;
        Pos to;
    };
    std::vector<Case> cases;
    cases.push_back({"window top", one(CommandList().windowTop()), {15, 40}});
    cases.push_back({"window bottom", one(CommandList().windowBottom()), {15, 63}});
    cases.push_back({"left edge", one(CommandList().windowLeftEdge()), {11, 50}});
    cases.push_back({"right edge", one(CommandList().windowRightEdge()), {90, 50}});
    cases.push_back({"margin", one(CommandList().goToMargin()), {80, 50}});
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        goTo(15, 50);
        v->topLine = 40;
        v->leftColumn = 11;
        EXPECT_EQ(after(c.list), c.to);
        EXPECT_EQ(+v->topLine, 40);
        EXPECT_EQ(+v->leftColumn, 11);
    }
    v->leftColumn = 1000;
    // 1000 + 79 would be 1079, so the last cursor column limits it.
    EXPECT_EQ(after(one(CommandList().windowRightEdge())), Pos(1025, 50));
}

TEST_F(Movement, CursorIntoWindowAndCentering) {
    load(numbered(100));
    goTo(5, 10);
    v->topLine = 30;
    v->leftColumn = 20;
    // Line and column are each brought to the nearest edge: a cursor above and left of the window
    // goes to its top left corner, and one below and right goes to 20 + 79 = 99 and 30 + 23 = 53.
    EXPECT_EQ(after(one(CommandList().cursorIntoWindow())), Pos(20, 30));
    goTo(200, 80);
    v->topLine = 30;
    v->leftColumn = 20;
    EXPECT_EQ(after(one(CommandList().cursorIntoWindow())), Pos(99, 53));

    // Centering moves the window, not the cursor.
    goTo(200, 80);
    v->shownTopLine = 1;
    v->leftColumn = 1;
    EXPECT_EQ(after(one(CommandList().centerCursor())), Pos(200, 80));
    EXPECT_EQ(+v->topLine, 68);
    // Sideways the cursor ends up three quarters across, not in the middle. The division is in
    // integers: 237 / 4 is 59, so leftColumn is 141. The top line is 80 - 12 = 68.
    EXPECT_EQ(+v->leftColumn, 200 - (3 * 79) / 4);
}

TEST_F(Movement, GoToBytePositionConvertsTabs) {
    load({"a\tb\tc"});
    // Byte offsets count from 0 and columns from 1. Offset 2 is the b after the first tab, at
    // column 9; the second tab covers 10 to 16, so offset 4, the c, is at 17.
    EXPECT_EQ(after(one(CommandList().goToBytePosition(2, 1))), Pos(9, 1));
    EXPECT_EQ(after(one(CommandList().goToBytePosition(4, 1))), Pos(17, 1));
    EXPECT_EQ(after(one(CommandList().goToBytePosition(0, 1))), Pos(1, 1));
}

TEST_F(Movement, UndoReturnsTheCursorAndRedoGivesItBack) {
    load({"abc", "def"});
    goTo(2, 1);
    CommandList l;
    l.beginUndoStep().goToPosition(3, 2).end();
    runOk(l);
    CommandList u;
    u.undo().end();
    runOk(u);
    // The step gives back the position from before its first command, which is where goTo had put
    // the cursor.
    EXPECT_EQ(cursor(), Pos(2, 1));
    CommandList r;
    r.redo().end();
    runOk(r);
    EXPECT_EQ(cursor(), Pos(3, 2));
}

// ---- rows and views ------------------------------------------------------------------------------

TEST_F(Movement, InsertedLinesShiftEveryViewAsItsWindowLies) {
    load(numbered(100));
    EditView *above = addView(v, 10);   // shows lines 1 to 10: above the insertion
    EditView *around = addView(v, 10);  // shows 45 to 54: contains it
    EditView *below = addView(v, 10);   // shows 60 to 69
    // v takes the place of a second window below the insertion, at a greater distance.
    v->shownTopLine = 70;
    above->shownTopLine = 1;
    around->shownTopLine = 45;
    around->topLine = 45;
    below->shownTopLine = 60;
    below->topLine = 60;
    // Clearing comes after the windows are placed and before the edit, so the marks checked below
    // come from the two returns alone.
    for (EditView *w : {v, above, around, below}) clearRows(w);
    setOptions(0, EK_OPT_AUTO_INDENT);
    goTo(1, 50);
    CommandList l;
    l.type('\r').type('\r').end();
    runOk(l);
    EXPECT_EQ(+v->shownTopLine, 72);
    EXPECT_EQ(+below->shownTopLine, 62);
    EXPECT_EQ(+below->topLine, 62);
    for (int r = 0; r < 10; ++r) {
        SCOPED_TRACE(r);
        // A window wholly below the insertion moves its line numbers by 2, and every row records
        // the same shift.
        EXPECT_EQ(+rowOf(below, r).shift, 2);
        EXPECT_EQ(+rowOf(above, r).shift, 0);
        EXPECT_EQ(+rowOf(above, r).dirtyColumn, 0);
        // Rows of lines 45 to 50 stay; from line 51 they shift by one or two.
        EXPECT_EQ(+rowOf(around, r).shift, r < 6 ? 0 : (r == 6 ? 1 : 2));
    }
    EXPECT_EQ(+around->shownTopLine, 45);
    EXPECT_EQ(+rowOf(around, 5).dirtyColumn, 1);
    EXPECT_EQ(+rowOf(around, 6).dirtyColumn, 1);
    EXPECT_EQ(+rowOf(around, 7).dirtyColumn, 1);
}

TEST_F(Movement, ARemovedLineRepaintsTheLastRowAndShiftsUp) {
    load(numbered(40));
    clearRows(v);
    goTo(1, 5);
    CommandList l;
    l.backspace().end();
    runOk(l);
    EXPECT_EQ(line(4), "line4line5");
    EXPECT_EQ(+rowOf(v, 3).dirtyColumn, 1);
    EXPECT_EQ(+rowOf(v, 24).dirtyColumn, 1);
    EXPECT_EQ(+rowOf(v, 3).shift, 0);
    EXPECT_EQ(+rowOf(v, 4).shift, 0);
    // Rows 5 and below move up by one with their contents unchanged; row 10 therefore stays clean.
    EXPECT_EQ(+rowOf(v, 5).shift, -1);
    EXPECT_EQ(+rowOf(v, 24).shift, -1);
    EXPECT_EQ(+rowOf(v, 10).dirtyColumn, 0);
}

TEST_F(Movement, DirtyColumnsOnlyDrop) {
    load({std::string(30, 'a')});
    setOptions(0, EK_OPT_ROW_REDRAW_WHOLE);
    clearRows(v);
    // A dirty column of 0 means a clean row, otherwise the lowest changed column is kept: 10, then
    // 4, and the later edit at 7 leaves it at 4.
    for (int column : {10, 4, 7}) {
        goTo(static_cast<int16_t>(column), 1);
        CommandList l;
        l.type('x').end();
        runOk(l);
    }
    EXPECT_EQ(+rowOf(v, 0).dirtyColumn, 4);
    setOptions(EK_OPT_ROW_REDRAW_WHOLE);
    goTo(20, 1);
    CommandList l;
    l.type('y').end();
    runOk(l);
    // With whole-row redraw on, even an edit at column 20 marks the row from column 1.
    EXPECT_EQ(+rowOf(v, 0).dirtyColumn, 1);
}

TEST_F(Movement, GoToIndentStandsAfterTheLeadingBlanks) {
    load({"\t x", "", "   ", "ab"});
    // Pairs of line and expected column. In "\t x" the tab covers 1 to 8 and the space 9, so the x
    // is at 10. A line of three blanks gives the column after them, 4; an empty line and one
    // without indent give 1.
    const std::pair<int32_t, int> cases[] = {{1, 10}, {2, 1}, {3, 4}, {4, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        goTo(5, c.first);
        EXPECT_EQ(after(one(CommandList().goToIndent())), Pos(c.second, c.first));
    }
}

}  // namespace
