// Typing and line editing through the binary interface: padding, tabs, overwrite, line breaks
// with and without indentation, delete and backspace with their joins and unindent, protected
// lines, the length limit, typing strings and smart tabs, and the undo of each of them.
#include <string>
#include <vector>

#include "editing_fixture.h"

namespace {

using ekhost::CommandList;
using Lines = std::vector<std::string>;

// A line with this attribute refuses the keyboard commands: they give result 255 and change
// nothing.
constexpr int16_t kProtect = 0x400;

// The tests place the cursor, run a list and compare the text and the cursor. Cursor pairs are
// {visual column, line}, both from 1, so a tab counts for the columns it spans; the marks read in
// some tests are in byte columns from 0.
class Typing : public EditingTest {
protected:
    // One undo step of typing c at (column, line).
    void typeAt(int16_t column, int32_t lineNumber, uint8_t c) {
        // The cursor is placed before the undo step begins, so an undo brings it back to this
        // position and not to where it was earlier.
        goTo(column, lineNumber);
        CommandList l;
        l.beginUndoStep().type(c).end();
        runOk(l);
    }
    void undo() {
        CommandList l;
        l.undo().end();
        runOk(l);
    }
    void redo() {
        CommandList l;
        l.redo().end();
        runOk(l);
    }
};

TEST_F(Typing, TypingBeyondTheEndPadsWithSpacesAndUndoesAsOneStep) {
    load({"abc"});
    // The text ends at column 3, so six spaces fill columns 4 to 9 before the x. They belong to
    // the same undo step, and one undo removes both.
    typeAt(10, 1, 'x');
    EXPECT_EQ(text(), Lines({"abc      x"}));
    EXPECT_EQ(cursor(), std::make_pair(11, 1));
    EXPECT_EQ(notifiedMask() & EK_NOTIFY_TEXT_CHANGED, EK_NOTIFY_TEXT_CHANGED);
    undo();
    EXPECT_EQ(text(), Lines({"abc"}));
    EXPECT_EQ(cursor(), std::make_pair(10, 1));
    redo();
    EXPECT_EQ(text(), Lines({"abc      x"}));
    EXPECT_EQ(cursor(), std::make_pair(11, 1));
}

TEST_F(Typing, TypingInsideATabPutsSpacesBeforeItAndTheTabNarrows) {
    load({"a\tb"});  // the tab spans columns 2 to 8
    typeAt(4, 1, 'x');
    // Spaces fill columns 2 and 3, the x takes 4, and the tab shrinks to columns 5 to 8. The b
    // therefore stays on column 9.
    EXPECT_EQ(text(), Lines({"a  x\tb"}));
    EXPECT_EQ(cursor(), std::make_pair(5, 1));
    // A tab typed on a tab pads nothing: it goes before the tab.
    typeAt(7, 1, '\t');
    EXPECT_EQ(text(), Lines({"a  x\t\tb"}));
    // The new tab starts where the old one did, at column 5, and reaches the stop at 9. The old
    // tab now follows from there.
    EXPECT_EQ(cursor(), std::make_pair(9, 1));
}

TEST_F(Typing, OverwriteReplacesBeforeTheEndAndAppendsAtIt) {
    load({"abc"});
    // The first argument holds the option bits to set, the second those to clear. Clearing the
    // insert option gives overwrite mode.
    setOptions(0, EK_OPT_INSERT);
    typeAt(2, 1, 'X');
    EXPECT_EQ(text(), Lines({"aXc"}));
    EXPECT_EQ(cursor(), std::make_pair(3, 1));
    // Column 4 is just behind the "c", so there is no character to replace and the line grows.
    typeAt(4, 1, 'Y');
    EXPECT_EQ(text(), Lines({"aXcY"}));
    EXPECT_EQ(cursor(), std::make_pair(5, 1));
    undo();
    undo();
    EXPECT_EQ(text(), Lines({"abc"}));
    EXPECT_EQ(cursor(), std::make_pair(2, 1));
    // Redo swaps back the cursor the undo found: (4, 1), where undoing the Y had put it.
    redo();
    EXPECT_EQ(text(), Lines({"aXc"}));
    EXPECT_EQ(cursor(), std::make_pair(4, 1));
}

TEST_F(Typing, TabKeyWithoutRealTabsTypesSpacesToTheNextStop) {
    load({"ab"});
    setOptions(0, EK_OPT_REAL_TABS);
    typeAt(3, 1, '\t');
    // Stops are eight columns apart, so the next one after column 3 is 9, which takes six spaces.
    EXPECT_EQ(text(), Lines({"ab      "}));
    EXPECT_EQ(cursor(), std::make_pair(9, 1));
}

TEST_F(Typing, EnterWithoutIndentTrimsTheUpperLineUnlessBlanksAreKept) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keep trailing blanks" : "trim");
        load({"abc def"});
        // Indentation is off in both rounds, so the blank before "def" is the one thing in which
        // the results differ.
        setOptions(keep ? EK_OPT_KEEP_TRAILING_BLANKS : 0, EK_OPT_AUTO_INDENT | (keep ? 0 : EK_OPT_KEEP_TRAILING_BLANKS));
        typeAt(5, 1, '\r');
        EXPECT_EQ(text(), Lines({keep ? "abc " : "abc", "def"}));
        EXPECT_EQ(cursor(), std::make_pair(1, 2));
        // The undo brings back the trimmed blank too, not just the joined line.
        undo();
        EXPECT_EQ(text(), Lines({"abc def"}));
        EXPECT_EQ(cursor(), std::make_pair(5, 1));
    }
}

TEST_F(Typing, EnterAtTheEndOfAnIndentedLineIndentsTheNewLine) {
    struct Case {
        const char *name;
        int32_t set;
        int32_t clear;
        const char *newLine;
    };
    // The old line is indented by four, so the cursor goes to column 5 in all three cases. With a
    // free cursor it stands there without any blanks being written. With tab indentation the first
    // stop, column 9, lies beyond 5, so spaces are used after all.
    const Case cases[] = {
        {"spaces", 0, EK_OPT_FREE_CURSOR | EK_OPT_TAB_INDENT, "    "},
        {"tab indent, column 5 before the first stop", EK_OPT_TAB_INDENT | EK_OPT_REAL_TABS, EK_OPT_FREE_CURSOR, "    "},
        {"free cursor", EK_OPT_FREE_CURSOR, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load({"    x"});
        setOptions(EK_OPT_AUTO_INDENT | EK_OPT_INSERT | EK_OPT_KEEP_TRAILING_BLANKS | c.set, c.clear);
        typeAt(6, 1, '\r');
        EXPECT_EQ(text(), Lines({"    x", c.newLine}));
        EXPECT_EQ(cursor(), std::make_pair(5, 2));
    }
}

TEST_F(Typing, EnterIndentsFromTheNearestNonEmptyLineAbove) {
    load({"        a", "", "b"});
    // With a free cursor the indentation would not be written, and the text could not show which
    // line it was taken from.
    setOptions(EK_OPT_AUTO_INDENT, EK_OPT_FREE_CURSOR);
    // Line 3 is not indented: the new line is not either.
    typeAt(2, 3, '\r');
    EXPECT_EQ(text(), Lines({"        a", "", "b", ""}));
    EXPECT_EQ(cursor(), std::make_pair(1, 4));
    // Breaking the empty line 2 looks past it to line 1; with tab indentation (the default) the
    // indentation to column 9 is one tab.
    typeAt(1, 2, '\r');
    EXPECT_EQ(line(3), "\t");
    EXPECT_EQ(cursor(), std::make_pair(9, 3));
}

TEST_F(Typing, EnterInsideTheIndentationOpensALineAboveAndKeepsTheColumn) {
    load({"    x"});
    setOptions(EK_OPT_AUTO_INDENT);
    typeAt(3, 1, '\r');
    // The cursor is in the blanks before the "x", so the line moves down whole, with all four of
    // them, and an empty one is left above. The cursor keeps column 3 and is not moved to the
    // text.
    EXPECT_EQ(text(), Lines({"", "    x"}));
    EXPECT_EQ(cursor(), std::make_pair(3, 2));
}

TEST_F(Typing, EnterInOverwriteModeMovesDownOrAppendsOnTheLastLine) {
    load({"abc", "def"});
    // Without automatic indentation the cursor goes to column 1 of the next line; with it, it
    // would go to the first character that is not a blank.
    setOptions(0, EK_OPT_INSERT | EK_OPT_AUTO_INDENT);
    typeAt(2, 1, '\r');
    EXPECT_EQ(text(), Lines({"abc", "def"}));
    EXPECT_EQ(cursor(), std::make_pair(1, 2));
    typeAt(2, 2, '\r');  // the last line stays whole and gets an empty line after it
    EXPECT_EQ(text(), Lines({"abc", "def", ""}));
    EXPECT_EQ(cursor(), std::make_pair(1, 3));
}

TEST_F(Typing, ABreakBeforeTheTextMovesTheTagWithTheText) {
    load({"  ab", "cd"});  // a load starts tagging: tags 1 and 2
    setOptions(0, EK_OPT_AUTO_INDENT);
    typeAt(2, 1, '\r');
    int32_t tags[3] = {-1, -1, -1};
    CommandList l;
    l.getTags(1, 3, tags).end();
    runOk(l);
    EXPECT_EQ(text(), Lines({"", " ab", "cd"}));
    EXPECT_EQ(tags[0], 0);
    EXPECT_EQ(tags[1], 1);
    EXPECT_EQ(tags[2], 2);
    undo();
    l = CommandList();
    l.getTags(1, 2, tags).end();
    runOk(l);
    EXPECT_EQ(text(), Lines({"  ab", "cd"}));
    EXPECT_EQ(tags[0], 1);
    EXPECT_EQ(tags[1], 2);
    // A break after the text keeps the tag on the upper line.
    typeAt(4, 1, '\r');
    l = CommandList();
    l.getTags(1, 3, tags).end();
    runOk(l);
    // The upper line still holds the "a", so it counts as the old line, and the "b" below it is
    // the new one with tag 0.
    EXPECT_EQ(tags[0], 1);
    EXPECT_EQ(tags[1], 0);
    EXPECT_EQ(tags[2], 2);
}

TEST_F(Typing, BackspaceAtColumnOneJoinsOntoTheLineAbove) {
    load({"ab", "cd"});
    goTo(1, 2);
    CommandList l;
    l.beginUndoStep().backspace().end();
    runOk(l);
    EXPECT_EQ(text(), Lines({"abcd"}));
    // The cursor stands at the seam, behind the two characters the upper line had.
    EXPECT_EQ(cursor(), std::make_pair(3, 1));
    undo();
    EXPECT_EQ(text(), Lines({"ab", "cd"}));
    EXPECT_EQ(cursor(), std::make_pair(1, 2));
}

TEST_F(Typing, BackspaceAtColumnOneBelowTrailingBlanksDeletesTheFirstBlank) {
    load({"ab  ", "cd"});
    goTo(1, 2);
    CommandList l;
    l.beginUndoStep().backspace().end();
    runOk(l);
    // The lines are not joined: one of the two blanks goes, and the cursor moves up to column 3,
    // where the first of them stood.
    EXPECT_EQ(text(), Lines({"ab ", "cd"}));
    EXPECT_EQ(cursor(), std::make_pair(3, 1));
}

TEST_F(Typing, BackspaceUnindentsToAnEarlierLevel) {
    struct Case {
        Lines before;
        int16_t column;
        Lines after;
        int cursorColumn;
    };
    const Case cases[] = {
        {{"    a", "        x"}, 9, {"    a", "    x"}, 5},
        // Blank-only lines and lines indented at or beyond the cursor are passed over.
        {{"  a", "  ", "          b", "        x"}, 9, {"  a", "  ", "          b", "  x"}, 3},
        {{"  a", "      b", "      x"}, 7, {"  a", "      b", "  x"}, 3},
        // No such line: to column 1.
        {{"    x"}, 5, {"x"}, 1},
    };
    setOptions(EK_OPT_BACKSPACE_UNINDENT | EK_OPT_KEEP_TRAILING_BLANKS);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before.back());
        load(c.before);
        const int32_t last = static_cast<int32_t>(c.before.size());
        // The cursor is on the first character that is not a blank, such as column 9 after eight
        // spaces. One backspace then removes all blanks down to the level found above, four of
        // them in the first case, instead of a single one.
        goTo(c.column, last);
        CommandList l;
        l.beginUndoStep().backspace().end();
        runOk(l);
        EXPECT_EQ(text(), c.after);
        EXPECT_EQ(cursor(), std::make_pair(c.cursorColumn, last));
    }
}

TEST_F(Typing, BackspaceBeyondTheEndOnlyMovesAndInsideTheTextDeletes) {
    load({"abc"});
    setOptions(0, EK_OPT_BACKSPACE_UNINDENT);
    goTo(7, 1);
    CommandList l;
    l.backspace().end();
    runOk(l);
    EXPECT_EQ(text(), Lines({"abc"}));
    // The text ends at column 3, so there is nothing to delete left of column 7, and the cursor
    // moves by one column.
    EXPECT_EQ(cursor(), std::make_pair(6, 1));
    goTo(3, 1);
    CommandList m;
    m.backspace().end();
    runOk(m);
    EXPECT_EQ(text(), Lines({"ac"}));
    EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(Typing, DeleteJoinsExceptAtTheEndOfTheLastLineAndRefusesTooLongJoins) {
    load({"ab", "cd"});
    goTo(3, 2);
    CommandList l;
    l.deleteChar().end();
    runOk(l);
    EXPECT_EQ(text(), Lines({"ab", "cd"}));
    // With no line below there is nothing to join, and the host is not told of any change.
    EXPECT_EQ(notifiedMask() & EK_NOTIFY_TEXT_CHANGED, 0);

    goTo(3, 1);
    CommandList j;
    j.beginUndoStep().deleteChar().end();
    runOk(j);
    EXPECT_EQ(text(), Lines({"abcd"}));
    undo();
    EXPECT_EQ(text(), Lines({"ab", "cd"}));

    // Beyond the end: padded to the cursor, then joined.
    goTo(5, 1);
    CommandList p;
    p.deleteChar().end();
    runOk(p);
    EXPECT_EQ(text(), Lines({"ab  cd"}));

    // Two lines of 600 would make 1200 bytes, more than the 1024 a line can hold, so the join is
    // refused as a whole.
    const std::string half(600, 'a');
    load({half, half});
    goTo(601, 1);
    // The edits above have left notifications of changed text, which would spoil the check at the
    // end.
    notifications().clear();
    CommandList t;
    t.deleteChar().end();
    EXPECT_EQ(runOk(t), 0);
    EXPECT_EQ(text(), Lines({half, half}));
    // Comparing both bits at once shows that the length was reported and also that no change was.
    EXPECT_EQ(notifiedMask() & (EK_NOTIFY_LINE_TOO_LONG | EK_NOTIFY_TEXT_CHANGED), EK_NOTIFY_LINE_TOO_LONG);
}

TEST_F(Typing, ProtectedLinesRefuseKeyboardCommands) {
    load({"abc", "def"});
    CommandList a;
    a.setLineAttribute(1, kProtect).end();
    runOk(a);
    const char *s = "zz";
    struct Case {
        const char *name;
        CommandList list;
    };
    std::vector<Case> cases(6);
    cases[0].name = "type";
    cases[0].list.type('x');
    cases[1].name = "delete";
    cases[1].list.deleteChar();
    cases[2].name = "backspace";
    cases[2].list.backspace();
    cases[3].name = "type string";
    cases[3].list.typeString(s);
    cases[4].name = "type text";
    cases[4].list.typeText(s);
    cases[5].name = "smart tab";
    cases[5].list.smartTab();
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        goTo(2, 1);
        notifications().clear();
        c.list.end();
        const int16_t status = run(c.list, v);
        // A refusal is no error of the run: the status bits stay 0, and 255 appears both as the
        // command's result and in the results part of the status.
        EXPECT_EQ(ekhost::statusBits(status), 0);
        EXPECT_EQ(c.list.result(0), 255);
        EXPECT_EQ(ekhost::statusResults(status), 255);
        EXPECT_EQ(text(), Lines({"abc", "def"}));
        EXPECT_EQ(cursor(), std::make_pair(2, 1));
        EXPECT_EQ(notifiedMask() & EK_NOTIFY_TEXT_CHANGED, 0);
    }
    // The line below is not protected.
    typeAt(1, 2, 'x');
    EXPECT_EQ(line(2), "xdef");
}

TEST_F(Typing, ACharacterThatWouldPassTheLimitIsRefusedWithNotification) {
    struct Case {
        const char *name;
        std::string line;
        int16_t column;
        uint8_t c;
    };
    // The limit holds for bytes and for visual columns. In the second case 24 spaces already fill
    // the 1024 bytes, so the x has no room. The third line has just 1017 bytes, but its tab makes
    // it 1024 columns wide. In the fourth, a tab at the start would push 1020 characters to column
    // 1028.
    const Case cases[] = {
        {"full line", std::string(1024, 'a'), 1, 'x'},
        {"padding past 1024 bytes", std::string(1000, 'a'), 1025, 'x'},
        {"a character past 1024 columns", "\t" + std::string(1016, 'a'), 9, 'x'},
        {"a tab past 1024 columns", std::string(1020, 'a'), 1, '\t'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load({c.line});
        goTo(c.column, 1);
        notifications().clear();
        CommandList l;
        l.type(c.c).end();
        EXPECT_EQ(runOk(l), 0);
        // Unlike on a protected line the result is 0, so the notification is how the host learns
        // that the character was dropped.
        EXPECT_EQ(l.result(0), 0);
        EXPECT_EQ(line(1), c.line);
        EXPECT_EQ(notifiedMask() & (EK_NOTIFY_LINE_TOO_LONG | EK_NOTIFY_TEXT_CHANGED), EK_NOTIFY_LINE_TOO_LONG);
    }
    // One byte short of the limit still takes the character.
    load({std::string(1023, 'a')});
    typeAt(1024, 1, 'x');
    EXPECT_EQ(line(1), std::string(1023, 'a') + "x");
    // The cursor may stand one column behind a full line.
    EXPECT_EQ(cursor(), std::make_pair(1025, 1));
}

TEST_F(Typing, ScrollPastEndAppendsLinesBeforeTypingAndUndoRemovesThem) {
    load({"a", "b"});
    setOptions(EK_OPT_SCROLL_PAST_END);
    goTo(1, 5);
    CommandList l;
    l.beginUndoStep().type('x').end();
    runOk(l);
    EXPECT_EQ(text(), Lines({"a", "b", "", "", "x"}));
    EXPECT_EQ(+h->lineCount, 5);
    EXPECT_EQ(cursor(), std::make_pair(2, 5));
    undo();
    EXPECT_EQ(text(), Lines({"a", "b"}));
    EXPECT_EQ(+h->lineCount, 2);
    redo();
    EXPECT_EQ(text(), Lines({"a", "b", "", "", "x"}));
}

TEST_F(Typing, TypeStringForcesInsertAndRealTabsAndRestoresTheOptions) {
    load({"abcdef"});
    // Starts from overwrite mode without real tabs. Typed key by key, the string would replace
    // characters and its tab would become spaces.
    const int32_t options = (h->options & ~(EK_OPT_INSERT | EK_OPT_REAL_TABS | EK_OPT_AUTO_INDENT)) | EK_OPT_TAB_INDENT;
    h->options = options;
    goTo(3, 1);
    const char *s = "X\tY";
    CommandList l;
    l.beginUndoStep().typeString(s).end();
    runOk(l);
    EXPECT_EQ(text(), Lines({"abX\tYcdef"}));
    // The X is on column 3, the tab spans 4 to 8 and the Y is on 9. The "cdef" is still there, so
    // nothing was overwritten.
    EXPECT_EQ(cursor(), std::make_pair(10, 1));
    // The two options are switched on just for the string, and the host's setting has to come back
    // bit for bit.
    EXPECT_EQ(+h->options, options);
    undo();
    EXPECT_EQ(text(), Lines({"abcdef"}));

    // A line break inside the string splits the line; opcode 100 is the same command.
    const char *t = "1\r2";
    goTo(3, 1);
    CommandList m;
    m.typeText(t).end();
    runOk(m);
    // The 1 goes in at column 3, the break follows it, and the 2 starts the new line before the
    // old rest.
    EXPECT_EQ(text(), Lines({"ab1", "2cdef"}));
    EXPECT_EQ(cursor(), std::make_pair(2, 2));
}

TEST_F(Typing, SmartTabLinesUpWithTheNextWordAbove) {
    load({"    abc def", "", "x"});
    goTo(1, 2);
    CommandList l;
    l.smartTab().end();
    runOk(l);
    // "abc" starts at column 5 of the line above, so four spaces lead there. The second smart tab
    // finds "def" at column 9 in the same way.
    EXPECT_EQ(line(2), "    ");
    EXPECT_EQ(cursor(), std::make_pair(5, 2));
    CommandList m;
    m.smartTab().end();
    runOk(m);
    EXPECT_EQ(line(2), "        ");
    EXPECT_EQ(cursor(), std::make_pair(9, 2));
    // On line 1 the distance is 0: nothing happens.
    goTo(1, 1);
    notifications().clear();
    CommandList n;
    n.smartTab().end();
    runOk(n);
    EXPECT_EQ(line(1), "    abc def");
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    EXPECT_EQ(notifiedMask() & EK_NOTIFY_TEXT_CHANGED, 0);
}

TEST_F(Typing, RedrawCommandsMarkRowsDirty) {
    load({"a", "b", "c"});
    CommandList l;
    l.redrawLine(2).redrawLine(0).redrawLine(4).end();
    runOk(l);
    EXPECT_EQ(+rowOf(v, 0).dirtyColumn, 0);
    EXPECT_EQ(+rowOf(v, 1).dirtyColumn, 1);
    EXPECT_EQ(+rowOf(v, 2).dirtyColumn, 0);
    EXPECT_EQ(+rowOf(v, 3).dirtyColumn, 0);
    CommandList r;
    r.redraw().end();
    runOk(r);
    for (int i = 0; i < v->height; ++i) EXPECT_EQ(+rowOf(v, i).dirtyColumn, 1) << "row " << i;
}

TEST_F(Typing, TypingMarksTheRowDirtyFromTheChangedColumn) {
    load({"abcdef", "g"});
    // With this option off, the row is repainted from the changed column on and not as a whole,
    // which makes the 4 below visible.
    setOptions(0, EK_OPT_ROW_REDRAW_WHOLE);
    typeAt(4, 1, 'x');
    EXPECT_EQ(+rowOf(v, 0).dirtyColumn, 4);
    EXPECT_EQ(+rowOf(v, 1).dirtyColumn, 0);
    // Removes the mark of the first typing, so that the values below come from the line break
    // alone.
    clearRows(v);
    // A line break repaints both rows from column 1 and shifts the rows below.
    typeAt(3, 1, '\r');
    EXPECT_EQ(+rowOf(v, 0).dirtyColumn, 1);
    EXPECT_EQ(+rowOf(v, 1).dirtyColumn, 1);
    EXPECT_EQ(+rowOf(v, 0).shift, 0);
    EXPECT_EQ(+rowOf(v, 1).shift, 1);
    EXPECT_EQ(+rowOf(v, 2).shift, 1);
}

TEST_F(Typing, EnterWithIndentInOverwriteModeGoesToTheFirstNonBlank) {
    load({"  ab", "    cd"});
    setOptions(EK_OPT_AUTO_INDENT, EK_OPT_INSERT);
    typeAt(4, 1, '\r');
    EXPECT_EQ(text(), Lines({"  ab", "    cd"}));
    EXPECT_EQ(cursor(), std::make_pair(5, 2));
}

TEST_F(Typing, UndoingAJoinRestoresTheIdentityOfTheJoinedLine) {
    load({"ab", "cd", "ef"});
    CommandList a;
    a.setLineAttribute(2, 5).end();
    runOk(a);
    goTo(3, 1);
    CommandList j;
    j.beginUndoStep().deleteChar().end();
    runOk(j);
    EXPECT_EQ(text(), Lines({"abcd", "ef"}));
    undo();
    EXPECT_EQ(text(), Lines({"ab", "cd", "ef"}));
    int16_t attribute = -1;
    int32_t tags[3] = {-1, -1, -1};
    CommandList q;
    q.getLineAttribute(2, &attribute).getTags(1, 3, tags).end();
    runOk(q);
    EXPECT_EQ(attribute, 5);
    EXPECT_EQ(tags[0], 1);
    EXPECT_EQ(tags[1], 2);
    EXPECT_EQ(tags[2], 3);
    // The queries run since the undo have not discarded the redo.
    redo();
    EXPECT_EQ(text(), Lines({"abcd", "ef"}));
}

TEST_F(Typing, TextTypedAtTheEndOfAPersistentSelectionStaysOutsideIt) {
    load({"abc def"});
    setOptions(EK_OPT_PERSISTENT_BLOCK, EK_OPT_BLOCK_HIDDEN);
    goTo(1, 1);
    CommandList m;
    // mark puts the given mark at the cursor, 2 for the start of the block and 3 for its end, so
    // the block covers "abc".
    m.mark(2, 1).goToPosition(4, 1).mark(3, 1).end();
    runOk(m);
    typeAt(4, 1, 'x');
    EXPECT_EQ(line(1), "abcx def");
    TextPos start{-1, -1}, end{-1, -1};
    CommandList g;
    g.getMark(2, &start).getMark(3, &end).end();
    runOk(g);
    EXPECT_EQ(colLine(start), std::make_pair(0, 1));
    // The x went in exactly at the end, byte 3, and the end mark did not move with it.
    EXPECT_EQ(colLine(end), std::make_pair(3, 1));
    // Typed at the start, the text goes before the block: marks at or after it move.
    typeAt(1, 1, 'y');
    CommandList g2;
    g2.getMark(2, &start).getMark(3, &end).end();
    runOk(g2);
    EXPECT_EQ(colLine(start), std::make_pair(1, 1));
    EXPECT_EQ(colLine(end), std::make_pair(4, 1));
}

TEST_F(Typing, TypingReplacesOrCollapsesARemovableBlock) {
    struct Case {
        const char *name;
        bool replaces;
        uint8_t opcode;
        const char *line;
        int cursorColumn;
    };
    // The block is "bc" and the cursor stands on the "d" behind it. When typing replaces the
    // block, delete and backspace remove just "bc" and leave the "d" and the "a". Otherwise the
    // block is hidden and the key acts at the cursor, so delete takes the "d".
    const Case cases[] = {
        {"type replaces", true, EK_CMD_TYPE, "aXdef", 3},
        {"delete removes only the block", true, EK_CMD_DELETE_CHAR, "adef", 2},
        {"backspace removes only the block", true, EK_CMD_BACKSPACE, "adef", 2},
        {"type collapses", false, EK_CMD_TYPE, "abcXdef", 5},
        {"delete collapses, then deletes", false, EK_CMD_DELETE_CHAR, "abcef", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load({"abcdef"});
        h->blockMode = EK_BLOCK_SELECTION;
        setOptions(c.replaces ? EK_OPT_TYPING_REPLACES_BLOCK : 0,
                   EK_OPT_PERSISTENT_BLOCK | EK_OPT_BLOCK_HIDDEN | (c.replaces ? 0 : EK_OPT_TYPING_REPLACES_BLOCK));
        goTo(4, 1);  // on the block's end
        CommandList l;
        l.setMark(2, TextPos{1, 1}).setMark(3, TextPos{3, 1}).op(c.opcode);
        // Of the three opcodes just this one is followed by an operand, the character; the others
        // must not get the extra byte.
        if (c.opcode == EK_CMD_TYPE) l.u8('X');
        l.end();
        runOk(l);
        EXPECT_EQ(line(1), c.line);
        EXPECT_EQ(cursor(), std::make_pair(c.cursorColumn, 1));
        if (!c.replaces) EXPECT_NE(h->options & EK_OPT_BLOCK_HIDDEN, 0) << "collapsed: hidden";
    }
}

TEST_F(Typing, LeavingAChangedLineNormalisesItsIndentationAndTrimsIt) {
    struct Case {
        const char *name;
        int32_t set, clear;
        const char *line;
    };
    // Nine blanks end before column 10. A tab reaches column 9 and one space does the rest, hence
    // "\t abc" where tab indentation is on.
    const Case cases[] = {
        {"tab indentation, trimmed", EK_OPT_TAB_INDENT | EK_OPT_REAL_TABS, EK_OPT_KEEP_TRAILING_BLANKS, "\t abc"},
        {"spaces kept without tab indentation", 0, EK_OPT_TAB_INDENT | EK_OPT_KEEP_TRAILING_BLANKS, "         abc"},
        {"trailing blanks kept", EK_OPT_KEEP_TRAILING_BLANKS | EK_OPT_TAB_INDENT | EK_OPT_REAL_TABS, 0, "\t abc  "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load({"         ab  ", "next"});
        setOptions(c.set, c.clear);
        // Column 12 is right behind the "b", so the trailing blanks move on and are still there to
        // be trimmed.
        typeAt(12, 1, 'c');
        EXPECT_EQ(line(1), "         abc  ") << "not yet left";
        CommandList l;
        l.lineDown().end();
        runOk(l);
        EXPECT_EQ(line(1), c.line);
    }
    // An unchanged text, or a protected line, is left as it is.
    load({"         ab  ", "next"});
    CommandList down;
    down.lineDown().end();
    runOk(down);
    EXPECT_EQ(line(1), "         ab  ");
    typeAt(1, 2, 'x');  // the text is changed now
    CommandList p;
    p.setLineAttribute(1, kProtect).end();
    runOk(p);
    goTo(3, 1);
    // The list is already ended and is simply run a second time. The protected line keeps its
    // blanks, and the cursor still moves down.
    runOk(down);
    EXPECT_EQ(line(1), "         ab  ");
    EXPECT_EQ(cursor(), std::make_pair(3, 2));
}

}  // namespace
