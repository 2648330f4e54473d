// Cursor movement and scrolling commands on a text filled through the line store.
#include "view/cursor_movement.h"

#include "view_fixture.h"

namespace viewtest {
namespace {

using Movement = ViewTest;

TEST_F(Movement, ColumnStepsStopAt1025AndOnlyColumnRightRecordsThere) {
    setNumberedText(3);
    place(1, EK_MAX_CURSOR_COLUMN);
    run(EK_CMD_COLUMN_RIGHT);
    EXPECT_EQ(+cursor().column, EK_MAX_CURSOR_COLUMN);
    EXPECT_EQ(undoBytes(), kCursorFrame);
    run(EK_CMD_CURSOR_RIGHT);
    EXPECT_EQ(+cursor().column, EK_MAX_CURSOR_COLUMN);
    EXPECT_EQ(undoBytes(), kCursorFrame);

    place(1, 1);
    run(EK_CMD_COLUMN_LEFT);
    run(EK_CMD_CURSOR_LEFT);
    EXPECT_EQ(+cursor().column, 1);
    EXPECT_EQ(undoBytes(), 2 * kCursorFrame);  // column left records, cursor left does not

    place(2, 80);
    run(EK_CMD_COLUMN_RIGHT);
    EXPECT_EQ(+cursor().column, 81);
    EXPECT_EQ(+view->leftColumn, 3);
}

TEST_F(Movement, CursorStepsOverTabsUnlessTheCursorMayStandInThem) {
    setText({"a\tb"});  // the tab spans columns 2 to 8
    struct Case {
        bool inTabs;
        uint8_t opcode;
        int16_t from, want;
    };
    const Case cases[] = {
        {false, EK_CMD_CURSOR_RIGHT, 2, 9}, {false, EK_CMD_CURSOR_LEFT, 9, 2},
        {false, EK_CMD_CURSOR_RIGHT, 1, 2}, {false, EK_CMD_CURSOR_RIGHT, 9, 10},
        {false, EK_CMD_CURSOR_RIGHT, 10, 11},  // beyond the end no tab is in the way
        {true, EK_CMD_CURSOR_RIGHT, 2, 3},  {true, EK_CMD_CURSOR_LEFT, 9, 8},
        {false, EK_CMD_COLUMN_RIGHT, 2, 3}, {false, EK_CMD_COLUMN_LEFT, 9, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << int(c.opcode) << " from " << c.from
                                        << (c.inTabs ? " in tabs" : ""));
        setOption(EK_OPT_CURSOR_IN_TABS, c.inTabs);
        place(1, c.from);
        run(c.opcode);
        EXPECT_EQ(cursor(), makePos(1, c.want));
    }
    // Below the text the column just moves, without scrolling.
    setOption(EK_OPT_CURSOR_IN_TABS, false);
    place(5, 80);
    run(EK_CMD_CURSOR_RIGHT);
    EXPECT_EQ(cursor(), makePos(5, 81));
    EXPECT_EQ(+view->leftColumn, 1);
    EXPECT_EQ(+view->topLine, 1);
}

TEST_F(Movement, CharMovesCrossLineEndsAndScrollToTheCursor) {
    setText({"one", "two", "three", "four", "five"});
    place(1, 1);
    run(EK_CMD_CHAR_LEFT);
    EXPECT_EQ(cursor(), makePos(1, 1));

    view->topLine = 5;
    place(5, 1);
    run(EK_CMD_CHAR_LEFT);
    EXPECT_EQ(cursor(), makePos(4, 5));
    EXPECT_EQ(+view->topLine, 4);

    place(2, 30);  // beyond the end of "two"
    run(EK_CMD_CHAR_RIGHT);
    EXPECT_EQ(cursor(), makePos(3, 1));
    run(EK_CMD_CHAR_LEFT);
    EXPECT_EQ(cursor(), makePos(2, 4));
    run(EK_CMD_CHAR_LEFT);
    EXPECT_EQ(cursor(), makePos(2, 3));

    place(5, 5);  // the end of the last line: nothing to go to
    run(EK_CMD_CHAR_RIGHT);
    EXPECT_EQ(cursor(), makePos(5, 5));
}

TEST_F(Movement, AMoveLandsOnTheFirstColumnOfACharacter) {
    setText({"a\tb"});
    place(1, 5);  // inside the tab
    run(Command(EK_CMD_MOVE).u8(15));  // an unknown code moves nothing but the column
    EXPECT_EQ(cursor(), makePos(1, 2));
    place(1, 5);
    run(EK_CMD_CHAR_RIGHT);
    EXPECT_EQ(cursor(), makePos(1, 9));
    place(1, 9);
    run(EK_CMD_CHAR_LEFT);
    EXPECT_EQ(cursor(), makePos(1, 2));
}

TEST_F(Movement, LineEndStopsBeforeTrailingBlanksUnlessTheyAreKept) {
    setText({"ab  ", "   ", "a\tb\t"});
    struct Case {
        int32_t line;
        bool keep;
        int16_t want;
    };
    const Case cases[] = {{1, false, 3}, {1, true, 5}, {2, false, 1}, {2, true, 4},
                          {3, false, 10}, {3, true, 17}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line << (c.keep ? " keeping blanks" : ""));
        setOption(EK_OPT_KEEP_TRAILING_BLANKS, c.keep);
        place(c.line, 2);
        run(EK_CMD_LINE_END);
        EXPECT_EQ(cursor(), makePos(c.line, c.want));
        run(EK_CMD_LINE_START);
        EXPECT_EQ(cursor(), makePos(c.line, 1));
    }
}

TEST_F(Movement, WordAndBlankCodesScanInsideTheLine) {
    setText({"foo.bar  baz"});
    struct Case {
        int16_t from;
        uint8_t how;  // the EK_CMD_MOVE byte: class, 0x10 forward, 0x20 cross lines
        int16_t want;
    };
    const Case cases[] = {
        {1, 0x10 | 0, 4},   // forward over word characters: to the dot
        {4, 0x10 | 1, 5},   // forward over non-word characters: to b
        {5, 0x10 | 3, 8},   // forward over non-blanks: to the first blank
        {8, 0x10 | 2, 10},  // forward over blanks: to baz
        {9, 0x10 | 0, 9},   // a blank is no word character: the start stays
        {13, 0x10 | 0, 13}, // at the end
        {12, 0, 10},        // back over word characters: to the start of baz
        {10, 2, 8},         // back over the two blanks
        {5, 2, 5},          // back over blanks needs a blank before the start
        {10, 1, 8},         // back over non-word characters: just after r
        {8, 3, 1},          // back over non-blanks: to the line start
        {30, 0, 10},        // beyond the end: from the line end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " move byte " << int(c.how));
        place(1, c.from);
        run(Command(EK_CMD_MOVE).u8(c.how));
        EXPECT_EQ(cursor(), makePos(1, c.want));
    }
    // A word move as a user knows it: code 5 then code 4 to the end of the next word.
    place(1, 4);
    run(Command(EK_CMD_MOVE).u8(0x10 | 1));
    run(Command(EK_CMD_MOVE).u8(0x10 | 0));
    EXPECT_EQ(cursor(), makePos(1, 8));
}

TEST_F(Movement, WordMovesCrossLinesOnlyWithTheFlag) {
    setText({"alpha", "beta gamma", "x", "", "omega"});
    place(3, 2);  // end of line 3
    run(Command(EK_CMD_MOVE).u8(0x10 | 0x20));
    EXPECT_EQ(cursor(), makePos(4, 1));
    place(3, 2);
    run(Command(EK_CMD_MOVE).u8(0x10));
    EXPECT_EQ(cursor(), makePos(3, 2));
    place(5, 6);  // end of the last line
    run(Command(EK_CMD_MOVE).u8(0x10 | 0x20));
    EXPECT_EQ(cursor(), makePos(5, 6));

    place(2, 1);  // start of line 2: back to the end of line 1
    run(Command(EK_CMD_MOVE).u8(0x20));
    EXPECT_EQ(cursor(), makePos(1, 6));
    place(1, 1);
    run(Command(EK_CMD_MOVE).u8(0x20));
    EXPECT_EQ(cursor(), makePos(1, 1));

    setOption(EK_OPT_SCROLL_PAST_END, true);  // the line after the last may be entered
    place(5, 6);
    run(Command(EK_CMD_MOVE).u8(0x10 | 0x20));
    EXPECT_EQ(cursor(), makePos(6, 1));
}

TEST_F(Movement, MovesFromBelowTheTextStartFromItsLastLineOrSetColumnOne) {
    setNumberedText(10);  // line 10 is "line 10": its end is column 8
    struct Case {
        uint8_t opcode;
        uint8_t how;
        TextPos want;
    };
    const Case cases[] = {
        {EK_CMD_LINE_START, 0, makePos(20, 1)},
        {EK_CMD_LINE_END, 0, makePos(20, 1)},
        {EK_CMD_CHAR_LEFT, 0, makePos(10, 7)},
        {EK_CMD_CHAR_RIGHT, 0, makePos(20, 30)},
        {EK_CMD_MOVE, 0, makePos(10, 6)},           // back over the word 10
        {EK_CMD_MOVE, 0x10 | 0x20, makePos(20, 30)}, // forward codes do nothing there
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << int(c.opcode));
        place(20, 30);
        if (c.opcode == EK_CMD_MOVE) {
            run(Command(EK_CMD_MOVE).u8(c.how));
        } else {
            run(c.opcode);
        }
        EXPECT_EQ(cursor(), c.want);
    }
}

TEST_F(Movement, VerticalMovesKeepTheColumn) {
    setText({std::string(40, 'a'), "short", std::string(40, 'b')});
    place(1, 30);
    run(EK_CMD_LINE_DOWN);
    EXPECT_EQ(cursor(), makePos(2, 30));
    run(EK_CMD_LINE_DOWN);
    EXPECT_EQ(cursor(), makePos(3, 30));
    run(EK_CMD_LINE_DOWN);  // the last line
    EXPECT_EQ(cursor(), makePos(3, 30));
    run(EK_CMD_LINE_UP);
    EXPECT_EQ(cursor(), makePos(2, 30));
}

TEST_F(Movement, WindowAndTextEndsGoToLinesAndScroll) {
    setNumberedText(100);
    view->topLine = 11;
    place(50, 4);
    run(EK_CMD_WINDOW_TOP);
    EXPECT_EQ(cursor(), makePos(11, 4));
    run(EK_CMD_WINDOW_BOTTOM);
    EXPECT_EQ(cursor(), makePos(34, 4));
    EXPECT_EQ(+view->topLine, 11);

    run(EK_CMD_TEXT_END);
    EXPECT_EQ(cursor(), makePos(100, 9));
    EXPECT_EQ(+view->topLine, 77);

    view->leftColumn = 50;
    place(100, 60);
    run(EK_CMD_TEXT_START);
    EXPECT_EQ(cursor(), makePos(1, 1));
    EXPECT_EQ(+view->topLine, 1);
    EXPECT_EQ(+view->leftColumn, 50);  // the column is set after the scroll
}

TEST_F(Movement, PageUpMovesWindowAndCursorByTheSameLines) {
    setNumberedText(100);
    struct Case {
        int32_t top, line, wantTop, wantLine;
    };
    const Case cases[] = {
        {3, 10, 1, 8},    // the window can only go up 2 lines
        {1, 10, 1, 1},    // at the top of the text: line 1
        {50, 60, 27, 37}, // a whole page: height - 2 lines
        {30, 2, 7, 1},    // cursor above the window would go below line 1
        {5, 1, 5, 1},     // on line 1 nothing happens
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "top " << c.top << " line " << c.line);
        view->topLine = c.top;
        place(c.line, 7);
        run(EK_CMD_PAGE_UP);
        EXPECT_EQ(+view->topLine, c.wantTop);
        EXPECT_EQ(cursor(), makePos(c.wantLine, 7));
    }
}

TEST_F(Movement, PageDownClampsTheWindowToTheLastLineAndTheCursorByTheOption) {
    setNumberedText(30);
    view->topLine = 1;
    place(5, 7);
    run(EK_CMD_PAGE_DOWN);
    EXPECT_EQ(+view->topLine, 24);
    EXPECT_EQ(cursor(), makePos(28, 7));
    run(EK_CMD_PAGE_DOWN);
    EXPECT_EQ(+view->topLine, 30);
    EXPECT_EQ(cursor(), makePos(30, 7));

    setOption(EK_OPT_SCROLL_PAST_END, true);
    run(EK_CMD_PAGE_DOWN);
    EXPECT_EQ(+view->topLine, 30);
    EXPECT_EQ(cursor(), makePos(53, 7));
    EXPECT_EQ(undoBytes(), 3 * kCursorFrame);
}

TEST_F(Movement, GoToPositionKeepsTheLineAsGivenAndScrollsToIt) {
    setNumberedText(10);
    run(Command(EK_CMD_GO_TO_POSITION).i16(90).i32(500));
    EXPECT_EQ(cursor(), makePos(500, 90));
    EXPECT_EQ(+view->topLine, 477);
    EXPECT_EQ(+view->leftColumn, 12);

    run(Command(EK_CMD_GO_TO_POSITION).i16(0).i32(0));  // raised to the first column and line
    EXPECT_EQ(cursor(), makePos(1, 1));
    EXPECT_EQ(+view->topLine, 1);
}

TEST_F(Movement, GoToBytePositionConvertsOnTheLineItNames) {
    setText({"\tx", "abc"});
    struct Case {
        int16_t byteCol;
        int32_t line;
        TextPos want;
    };
    const Case cases[] = {
        {1, 1, makePos(1, 9)},   // after the tab
        {2, 1, makePos(1, 10)},  // the line end
        {5, 2, makePos(2, 6)},   // past the end, one column a byte
        {3, 40, makePos(40, 1)}, // a line below the text has no bytes to convert
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << c.byteCol << " line " << c.line);
        run(Command(EK_CMD_GO_TO_BYTE_POSITION).i16(c.byteCol).i32(c.line));
        EXPECT_EQ(cursor(), c.want);
    }
}

TEST_F(Movement, ScrollCommandsMoveOnlyTheWindowAndRecordNothing) {
    setNumberedText(100);
    struct Case {
        uint8_t opcode;
        int32_t top, wantTop;
    };
    const Case cases[] = {
        {EK_CMD_SCROLL_LINE_DOWN, 5, 6},   {EK_CMD_SCROLL_LINE_DOWN, 100, 100},
        {EK_CMD_SCROLL_LINE_UP, 5, 4},     {EK_CMD_SCROLL_LINE_UP, 1, 1},
        {EK_CMD_SCROLL_PAGE_UP, 50, 26},   {EK_CMD_SCROLL_PAGE_UP, 24, 1},
        {EK_CMD_SCROLL_PAGE_UP, 25, 1},    {EK_CMD_SCROLL_PAGE_DOWN, 50, 75},
        {EK_CMD_SCROLL_PAGE_DOWN, 80, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << int(c.opcode) << " top " << c.top);
        view->topLine = c.top;
        place(60, 3);
        run(c.opcode);
        EXPECT_EQ(+view->topLine, c.wantTop);
        EXPECT_EQ(cursor(), makePos(60, 3));
    }
    EXPECT_EQ(undoBytes(), 0);
}

TEST_F(Movement, WindowEdgesMarginAndCenterLineRecordTheCursor) {
    setNumberedText(100);
    view->leftColumn = 1000;
    place(50, 1010);
    run(EK_CMD_WINDOW_RIGHT_EDGE);
    EXPECT_EQ(+cursor().column, EK_MAX_CURSOR_COLUMN);
    run(EK_CMD_WINDOW_LEFT_EDGE);
    EXPECT_EQ(+cursor().column, 1000);
    inst->shared.rightMargin = 72;
    run(EK_CMD_GO_TO_MARGIN);
    EXPECT_EQ(+cursor().column, 72);
    EXPECT_EQ(+view->leftColumn, 1000);  // none of them scrolls

    run(EK_CMD_CENTER_LINE);
    EXPECT_EQ(+view->topLine, 38);
    place(5, 1);
    run(EK_CMD_CENTER_LINE);
    EXPECT_EQ(+view->topLine, 1);
    place(300, 1);
    run(EK_CMD_CENTER_LINE);
    EXPECT_EQ(+view->topLine, 100);
    EXPECT_EQ(cursor(), makePos(300, 1));
    EXPECT_EQ(undoBytes(), 6 * kCursorFrame);
}

TEST_F(Movement, CursorIntoWindowBringsTheCursorToTheNearestCursorPlace) {
    setNumberedText(100);
    struct Case {
        TextPos from, want;
        bool records;
    };
    view->leftColumn = 11;
    view->topLine = 21;
    const Case cases[] = {
        {makePos(5, 3), makePos(21, 11), true},
        {makePos(60, 200), makePos(44, 90), true},  // rows to height - 2, columns to width - 1
        {makePos(44, 90), makePos(44, 90), false},
        {makePos(45, 50), makePos(44, 50), true},
    };
    long frames = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from);
        view->cursor = c.from;
        run(EK_CMD_CURSOR_INTO_WINDOW);
        EXPECT_EQ(cursor(), c.want);
        frames += c.records;
        EXPECT_EQ(undoBytes(), frames * kCursorFrame);
        EXPECT_EQ(+view->leftColumn, 11);
        EXPECT_EQ(+view->topLine, 21);
    }
}

TEST_F(Movement, CenterCursorPlacesTheWindowAroundTheCursorWithoutMovingIt) {
    setNumberedText(100);
    struct Case {
        TextPos cursor;
        int32_t shownTop;
        int16_t left;
        int32_t wantTop;
        int16_t wantLeft;
    };
    const Case cases[] = {
        {makePos(60, 10), 1, 1, 48, 1},    // below the shown rows: half a window above it
        {makePos(10, 10), 1, 1, 99, 1},    // shown: topLine untouched
        {makePos(3, 10), 20, 1, 1, 1},     // above: never before line 1
        {makePos(10, 200), 1, 1, 99, 141}, // right of the window: three quarters across
        {makePos(10, 50), 1, 60, 99, 1},   // left of it, but within the first window width
        {makePos(400, 5), 1, 1, 88, 1},    // below the text: clamped first
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "cursor " << c.cursor);
        view->cursor = c.cursor;
        view->shownTopLine = c.shownTop;
        view->topLine = 99;
        view->leftColumn = c.left;
        run(EK_CMD_CENTER_CURSOR);
        EXPECT_EQ(+view->topLine, c.wantTop);
        EXPECT_EQ(+view->leftColumn, c.wantLeft);
        EXPECT_EQ(+cursor().column, +c.cursor.column);
    }
    EXPECT_EQ(+cursor().line, 100);
    EXPECT_EQ(undoBytes(), 0);
}

}  // namespace
}  // namespace viewtest
