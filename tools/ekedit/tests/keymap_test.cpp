// Keys to command lists: the records each key produces, and what the lists do on a real kernel.
#include "keymap.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <vector>

#include "kernel_fixture.h"

using ekedit::Action;
using ekedit::KeyContext;
using ekedit::mapKey;
using ekhost::CommandList;

namespace {

// Flattens a list to its opcodes, so that a single EXPECT_EQ checks which records a key produced,
// how many there are and their order. Arguments are checked apart, through argByte and argI16.
std::vector<uint8_t> opcodes(const CommandList &l) {
    std::vector<uint8_t> ops;
    for (size_t i = 0; i < l.count(); ++i) ops.push_back(l.opcode(i));
    return ops;
}

// The byte at offset `at` of record i.
uint8_t argByte(CommandList &l, size_t i, size_t at) { return l.record(i)[at]; }
// Copies the two bytes with memcpy because the argument need not be aligned for an int16_t inside
// the record. The result is signed, which the unindent width of -4 needs.
int16_t argI16(CommandList &l, size_t i, size_t at) {
    int16_t v;
    std::memcpy(&v, l.record(i) + at, sizeof v);
    return v;
}

}  // namespace

// Each expected list starts with the undo step record and finishes with the end record; what lies
// between is the key's own work. The same key can appear twice with different contexts: Tab gives
// 44 under plain but 54 once a block is shown.
TEST(KeyMap, KeysBuildTheirCommandLists) {
    struct Case {
        int key;
        KeyContext context;
        std::vector<uint8_t> ops;
    };
    KeyContext plain;
    KeyContext block;
    block.blockShown = true;
    const Case cases[] = {
        {'a', plain, {85, 44, 49, 1}},
        {'\r', plain, {85, 44, 49, 1}},
        {KEY_LEFT, plain, {85, 19, 49, 1}},
        {KEY_RIGHT, plain, {85, 18, 49, 1}},
        {KEY_UP, plain, {85, 20, 49, 1}},
        {KEY_DOWN, plain, {85, 21, 49, 1}},
        {KEY_HOME, plain, {85, 26, 49, 1}},
        {KEY_END, plain, {85, 27, 49, 1}},
        {KEY_PPAGE, plain, {85, 60, 49, 1}},
        {KEY_NPAGE, plain, {85, 61, 49, 1}},
        {ekedit::kKeyCtrlHome, plain, {85, 30, 49, 1}},
        {ekedit::kKeyCtrlEnd, plain, {85, 31, 49, 1}},
        {ekedit::kKeyCtrlLeft, plain, {85, 94, 94, 49, 1}},
        {ekedit::kKeyCtrlRight, plain, {85, 94, 94, 49, 1}},
        // Shift extends: begin-extend, the movement, extend-to-cursor, show.
        {KEY_SRIGHT, plain, {85, 70, 18, 71, 36, 49, 1}},
        {ekedit::kKeyShiftDown, plain, {85, 70, 21, 71, 36, 49, 1}},
        {KEY_SR, plain, {85, 70, 20, 71, 36, 49, 1}},
        {ekedit::kKeyCtrlShiftEnd, plain, {85, 70, 31, 71, 36, 49, 1}},
        {'\t', plain, {85, 44, 49, 1}},
        {'\t', block, {85, 54, 1}},
        {KEY_BTAB, block, {85, 54, 1}},
        {KEY_BTAB, plain, {85, 118, 1}},
        {ekedit::ctrlKey('t'), plain, {85, 57, 49, 1}},
        {KEY_BACKSPACE, plain, {85, 35, 49, 1}},
        {0x7f, plain, {85, 35, 49, 1}},
        {KEY_DC, plain, {85, 34, 49, 1}},
        {ekedit::ctrlKey('z'), plain, {85, 65, 49, 1}},
        {ekedit::ctrlKey('y'), plain, {85, 66, 49, 1}},
        {ekedit::ctrlKey(']'), plain, {85, 55, 49, 1}},
        {ekedit::ctrlKey('d'), plain, {85, 40, 49, 1}},
        {KEY_F(6), plain, {85, 81, 1}},
        {KEY_F(7), plain, {85, 79, 1}},
        {KEY_F(8), plain, {85, 80, 1}},
        {KEY_F(9), plain, {85, 98, 1}},
        {ekedit::altKey('m'), plain, {85, 39, 36, 49, 1}},
        {ekedit::altKey('d'), plain, {85, 38, 36, 49, 1}},
        {0x1b, plain, {85, 56, 113, 1}},
        {ekedit::ctrlKey('a'), plain, {85, 56, 30, 70, 31, 71, 36, 49, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        CommandList l;
        // ASSERT, because the list means nothing if the key was not mapped to commands; this
        // leaves the whole test, so later cases do not run. The checks below use EXPECT and let
        // the loop go on.
        ASSERT_EQ(mapKey(c.key, c.context, l), Action::commands);
        EXPECT_EQ(opcodes(l), c.ops);
        EXPECT_TRUE(l.ended());
        EXPECT_TRUE(l.recordComplete());
    }
}

// Record 0 is the undo step, so the key's own command is record 1, and its first argument starts
// at byte 2 of the record.
TEST(KeyMap, ArgumentsOfTheRecords) {
    KeyContext context;
    {
        CommandList l;
        mapKey(0xe9, context, l);  // a Latin-1 letter is typed as its byte
        EXPECT_EQ(argByte(l, 1, 2), 0xe9);
    }
    {
        CommandList l;
        mapKey('\n', context, l);  // Enter types CR, which the kernel's auto-indent acts on
        EXPECT_EQ(argByte(l, 1, 2), '\r');
    }
    {
        // Word right: forward over word characters across lines, then forward over the rest.
        CommandList l;
        mapKey(ekedit::kKeyCtrlRight, context, l);
        EXPECT_EQ(argByte(l, 1, 2), 0x30);
        EXPECT_EQ(argByte(l, 2, 2), 0x11);
        // Word left: back over what is not a word, then back over the word, across lines.
        CommandList r;
        mapKey(ekedit::kKeyCtrlLeft, context, r);
        EXPECT_EQ(argByte(r, 1, 2), 0x01);
        EXPECT_EQ(argByte(r, 2, 2), 0x20);
    }
    {
        KeyContext block;
        block.blockShown = true;
        block.indentWidth = 4;
        CommandList in, out;
        mapKey('\t', block, in);
        // Both directions share one opcode, and the sign of the width tells them apart:
        // indentWidth 4 gives 4 for Tab and -4 for Shift-Tab. Without blockShown, Shift-Tab would
        // map to a different command.
        mapKey(KEY_BTAB, block, out);
        EXPECT_EQ(argI16(in, 1, 2), 4);
        EXPECT_EQ(argI16(out, 1, 2), -4);
    }
    {
        // F6 cycles the four block modes.
        for (uint8_t mode = 0; mode < 4; ++mode) {
            KeyContext c;
            c.blockMode = mode;
            CommandList l;
            mapKey(KEY_F(6), c, l);
            // The next mode is worked out from the context passed in, so a caller must supply the
            // current one. Mode 2 gives 3, and mode 3 wraps round to 0.
            EXPECT_EQ(argByte(l, 1, 2), (mode + 1) % 4);
        }
    }
    {
        CommandList l;
        mapKey(ekedit::ctrlKey(']'), context, l);
        EXPECT_EQ(argByte(l, 1, 2), 1);  // forward; the pairs' sides decide the direction
    }
}

TEST(KeyMap, EditorActionsAndUnknownKeysLeaveTheListAlone) {
    const struct {
        int key;
        Action action;
    } cases[] = {
        {ekedit::ctrlKey('s'), Action::save},      {ekedit::ctrlKey('q'), Action::quit},
        {ekedit::ctrlKey('f'), Action::find},      {KEY_F(3), Action::findNext},
        {ekedit::ctrlKey('r'), Action::replace},   {ekedit::ctrlKey('g'), Action::goToLine},
        {KEY_F(2), Action::split},                 {ekedit::ctrlKey('w'), Action::otherView},
        {ekedit::ctrlKey('n'), Action::nextFile},  {ekedit::ctrlKey('p'), Action::previousFile},
        {ekedit::ctrlKey('c'), Action::copy},      {ekedit::ctrlKey('x'), Action::cut},
        {ekedit::ctrlKey('v'), Action::paste},     {ekedit::ctrlKey('k'), Action::setBookmark},
        {ekedit::ctrlKey('b'), Action::goToBookmark}, {KEY_IC, Action::insertToggle},
        {KEY_F(1), Action::help},                  {KEY_F(12), Action::none},
        {0x85, Action::none},                      {ekedit::altKey('z'), Action::none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        CommandList l;
        // The list starts with one record so that both kinds of interference show: an appended
        // record would make the count 2, a cleared list would make it 0.
        l.nop();
        EXPECT_EQ(mapKey(c.key, KeyContext{}, l), c.action);
        EXPECT_EQ(l.count(), 1u);
    }
}

// Every list a key builds is one undo step: it opens with EK_CMD_BEGIN_UNDO_STEP and ends.
TEST(KeyMap, EveryCommandListIsOneUndoStep) {
    KeyContext contexts[2];
    contexts[1].blockShown = true;
    contexts[1].blockMode = EK_BLOCK_COLUMNS;
    // Runs through every key code below the end of the Alt range under both contexts, so a newly
    // mapped key in that range is covered without being added here.
    for (const KeyContext &context : contexts)
        for (int key = 0; key < ekedit::kKeyAltBase + 0x100; ++key) {
            CommandList l;
            if (mapKey(key, context, l) != Action::commands) continue;
            SCOPED_TRACE(testing::Message() << "key " << key);
            // Three records are the least a useful list can have: the undo step, one command and
            // the end. It has to be an ASSERT, since on an empty list count() - 1 below would wrap
            // round.
            ASSERT_GE(l.count(), 3u);
            EXPECT_EQ(l.opcode(0), EK_CMD_BEGIN_UNDO_STEP);
            EXPECT_EQ(l.opcode(l.count() - 1), EK_CMD_END);
            // Looks at the records strictly between the first and the last; for {85, 54, 1} that
            // is just record 1.
            for (size_t i = 1; i + 1 < l.count(); ++i) EXPECT_NE(l.opcode(i), EK_CMD_END);
        }
}

// ---- on a kernel ---------------------------------------------------------------------------------

class KeyMapOnKernel : public KernelTest {
protected:
    // Presses the key on the document; the status of its list.
    int16_t press(ekedit::Document &d, int key) {
        // mapKey sees the document only through this context, so it is filled afresh from the
        // kernel's state before each key. indentWidth keeps its default, which the Tab test relies
        // on for its four spaces.
        KeyContext context;
        context.blockMode = d.handle()->blockMode;
        DisplayLine probe{};
        ki->prepareDisplay(0, &probe, d.focusedView());
        context.blockShown = probe.blockShown != 0;
        CommandList l;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns a status.
        EXPECT_EQ(mapKey(key, context, l), Action::commands) << "key " << key;
        return d.run(l);
    }
    int cursorColumn(ekedit::Document &d) { return d.focusedView()->cursor.column; }
    int cursorLine(ekedit::Document &d) { return d.focusedView()->cursor.line; }
};

TEST_F(KeyMapOnKernel, WordMovesStopAtWordStarts) {
    int16_t status;
    ekedit::Document &d = newDocument("foo bar(baz)\n  qux\n", &status);
    EKEDIT_REQUIRE_KERNEL(status, "load text");
    // Columns count from 1: b of bar is at 5, b of baz at 9, and 13 is the end of the line, just
    // after the closing bracket.
    const int16_t rightStops[] = {5, 9, 13};
    for (int16_t column : rightStops) {
        press(d, ekedit::kKeyCtrlRight);
        EXPECT_EQ(cursorLine(d), 1);
        EXPECT_EQ(cursorColumn(d), column);
    }
    press(d, ekedit::kKeyCtrlRight);  // from the end of the line to the first word of the next
    EXPECT_EQ(cursorLine(d), 2);
    EXPECT_EQ(cursorColumn(d), 3);
    press(d, KEY_END);
    // End leaves the cursor at column 6, after qux, so one word left lands on the q at column 3.
    press(d, ekedit::kKeyCtrlLeft);
    EXPECT_EQ(cursorColumn(d), 3);
}

TEST_F(KeyMapOnKernel, TypingIsUndoneAsOneStepAndCursorMovesApart) {
    int16_t status;
    ekedit::Document &d = newDocument("x\n", &status);
    EKEDIT_REQUIRE_KERNEL(status, "load text");
    // The keys go in before the x. The status is checked after each key, so a kernel that cannot
    // type skips the test instead of failing the comparisons below.
    for (int key : {'a', 'b', '\r', 'c'}) EKEDIT_REQUIRE_KERNEL(press(d, key), "type");
    EXPECT_EQ(savedForm(d), "ab\ncx\n");
    press(d, KEY_RIGHT);
    press(d, KEY_RIGHT);
    press(d, ekedit::ctrlKey('z'));  // the two cursor moves
    EXPECT_EQ(savedForm(d), "ab\ncx\n");
    // This undo reaches the typing only if the one before took back both cursor moves; had each
    // move been its own step, the text would still be unchanged here.
    press(d, ekedit::ctrlKey('z'));  // all the typing, merged by its class
    EXPECT_EQ(savedForm(d), "x\n");
    // Undoing back to the loaded text also clears the modified state, and the redo below sets it
    // again.
    EXPECT_FALSE(d.modified());
    press(d, ekedit::ctrlKey('y'));
    EXPECT_EQ(savedForm(d), "ab\ncx\n");
    EXPECT_TRUE(d.modified());
}

TEST_F(KeyMapOnKernel, ShiftMovesMarkAndShowTheBlock) {
    int16_t status;
    ekedit::Document &d = newDocument("hello world\nsecond\n", &status);
    EKEDIT_REQUIRE_KERNEL(status, "load text");
    press(d, KEY_SRIGHT);
    press(d, KEY_SRIGHT);
    DisplayLine probe{};
    ki->prepareDisplay(0, &probe, d.focusedView());
    ASSERT_EQ(int(probe.blockShown), 1);
    EXPECT_EQ(int(probe.blockStart.line), 1);
    EXPECT_EQ(int(probe.blockStart.column), 1);
    EXPECT_EQ(int(probe.blockEnd.line), 1);
    // The end column is exclusive: two steps right from column 1 mark "he", columns 1 and 2, and
    // the block ends at 3.
    EXPECT_EQ(int(probe.blockEnd.column), 3);
    // A plain movement keeps the persistent block; extending again from its end grows it.
    press(d, ekedit::kKeyShiftDown);
    // The probe is a snapshot, so it has to be filled again after each key before its block fields
    // are read.
    ki->prepareDisplay(0, &probe, d.focusedView());
    EXPECT_EQ(int(probe.blockEnd.line), 2);
    EXPECT_EQ(int(probe.blockStart.column), 1);
    // Escape hides it.
    press(d, 0x1b);
    ki->prepareDisplay(0, &probe, d.focusedView());
    EXPECT_EQ(int(probe.blockShown), 0);
}

TEST_F(KeyMapOnKernel, BracketMatchUsesThePairTable) {
    int16_t status;
    ekedit::Document &d = newDocument("f(a(b)c) /* x\n*/\n", &status);
    EKEDIT_REQUIRE_KERNEL(status, "load text");
    press(d, KEY_RIGHT);  // on the first (
    EKEDIT_REQUIRE_KERNEL(press(d, ekedit::ctrlKey(']')), "match brackets");
    // The bracket at column 2 pairs with the one at 8, not with the nearer one at 6, which closes
    // the inner pair opened at 4. The second press goes back from 8 to 2.
    EXPECT_EQ(cursorColumn(d), 8);
    press(d, ekedit::ctrlKey(']'));
    EXPECT_EQ(cursorColumn(d), 2);
    // From the / of /* to the * of the */ on the next line.
    CommandList to;
    to.goToPosition(10, 1).end();
    d.run(to);
    press(d, ekedit::ctrlKey(']'));
    EXPECT_EQ(cursorLine(d), 2);
    EXPECT_EQ(cursorColumn(d), 1);
}

TEST_F(KeyMapOnKernel, TabIndentsAMarkedBlockAndShiftTabUnindentsIt) {
    int16_t status;
    ekedit::Document &d = newDocument("one\ntwo\nthree\n", &status);
    EKEDIT_REQUIRE_KERNEL(status, "load text");
    // Marking must come before Tab: press finds the block through the probe, and without one Tab
    // would type into the text instead of indenting.
    press(d, ekedit::kKeyShiftDown);
    press(d, ekedit::kKeyShiftDown);  // lines 1 and 2 (the block ends at column 1 of line 3)
    EKEDIT_REQUIRE_KERNEL(press(d, '\t'), "indent blocks");
    EXPECT_EQ(savedForm(d), "    one\n    two\nthree\n");
    // Works because the block is still shown after the indent, so the key maps to the same command
    // with a negative width and the original text comes back.
    press(d, KEY_BTAB);
    EXPECT_EQ(savedForm(d), "one\ntwo\nthree\n");
}
