// Range deletion through the binary interface: a stream range across lines with its row shifts,
// cursor and undo, column ranges that split tabs on their edges, the refusals of the block
// deletion command, the range between marks 4 and 5, and the archive that undo and discard use.
#include <string>
#include <vector>

#include "block_fixture.h"

namespace {

using ekhost::CommandList;

using RangeDeletion = BlockTest;

TEST_F(RangeDeletion, AStreamRangeAcrossLinesShiftsTheRowsAndIsUndoneExactly) {
    load({"first", "abcdef", "middle", "wxyz", "last", "end"});
    EditView *w = addView(v, 10);
    w->shownTopLine = 5;
    w->topLine = 5;
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setStreamBlock(0, 1, 2, 1);
    setMarkAt(4, 3, 2);
    setMarkAt(5, 1, 4);
    v->cursor = TextPos{2, 5};
    clearRows(v);
    clearRows(w);
    EXPECT_EQ(step([](CommandList &l) { l.deleteBlock(1); }), 0);

    const Lines deleted{"first", "abcxyz", "last", "end"};
    EXPECT_EQ(text(), deleted);
    EXPECT_EQ(cursor(), std::make_pair(2, 3)) << "the cursor follows its text";
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{0, 1}, Pos{2, 1})) << "the block is left alone";
    EXPECT_FALSE(hidden());
    EXPECT_EQ(markAt(4), Pos(3, 2));
    EXPECT_EQ(markAt(5), Pos(3, 2));
    // Rows: line 2 from the start's visual column, lines 3 and 4 whole; below line 4 up by 2.
    EXPECT_EQ(dirtyOf(v, 1), 0);
    EXPECT_EQ(dirtyOf(v, 2), 4);
    EXPECT_EQ(dirtyOf(v, 3), 1);
    EXPECT_EQ(dirtyOf(v, 4), 1);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(shiftOf(v, r), r >= 4 ? -2 : 0) << "row " << r;
    EXPECT_EQ(rowOf(v, 24).dirtyColumn, 1) << "text moved up into the last row";
    EXPECT_EQ(+w->shownTopLine, 3);
    EXPECT_EQ(+w->topLine, 3);
    for (int r = 0; r < 10; ++r) EXPECT_EQ(shiftOf(w, r), -2) << "second view, row " << r;
    EXPECT_EQ(rowOf(w, 9).dirtyColumn, 1);

    undo();
    EXPECT_EQ(text(), Lines({"first", "abcdef", "middle", "wxyz", "last", "end"}));
    EXPECT_EQ(cursor(), std::make_pair(2, 5));
    redo();
    EXPECT_EQ(text(), deleted);
    EXPECT_EQ(cursor(), std::make_pair(2, 3));
    // The archive stays in place: the same record is undone again, with the rows shifted back.
    clearRows(v);
    undo();
    EXPECT_EQ(text(), Lines({"first", "abcdef", "middle", "wxyz", "last", "end"}));
    EXPECT_EQ(dirtyOf(v, 2), 4);
    EXPECT_EQ(dirtyOf(v, 3), 1);
    EXPECT_EQ(dirtyOf(v, 4), 1);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(shiftOf(v, r), r >= 4 ? 2 : 0) << "row " << r;
    redo();
    EXPECT_EQ(text(), deleted);
}

// The marks' range is a selection whatever the block mode, and must be valid as one.
TEST_F(RangeDeletion, TheMarksRangeIsDeletedOnlyWhenItIsAValidSelection) {
    struct Case {
        const char *name;
        uint8_t mode;
        Pos mark4, mark5;
        Lines after;
    };
    const Case cases[] = {
        {"within a line", EK_BLOCK_SELECTION, {1, 1}, {4, 1}, {"aef", "ghij"}},
        {"in column mode too", EK_BLOCK_COLUMNS, {1, 1}, {2, 2}, {"aij"}},
        {"in char mode the end is excluded", EK_BLOCK_CHARS, {1, 1}, {4, 1}, {"aef", "ghij"}},
        {"mark 5 unset", EK_BLOCK_SELECTION, {1, 1}, {0, 0}, {"abcdef", "ghij"}},
        {"empty", EK_BLOCK_SELECTION, {2, 1}, {2, 1}, {"abcdef", "ghij"}},
        {"reversed", EK_BLOCK_SELECTION, {3, 2}, {2, 1}, {"abcdef", "ghij"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load({"abcdef", "ghij"});
        setMode(c.mode);
        setMarkAt(4, static_cast<int16_t>(c.mark4.first), c.mark4.second);
        if (c.mark5.second != 0) setMarkAt(5, static_cast<int16_t>(c.mark5.first), c.mark5.second);
        EXPECT_EQ(step([](CommandList &l) { l.deleteBlock(1); }), 0);
        EXPECT_EQ(text(), c.after);
        EXPECT_EQ(+h->blockMode, c.mode) << "the mode is restored";
        setMode(EK_BLOCK_SELECTION);
    }
}

TEST_F(RangeDeletion, BlockDeletionRefusesAnInactiveBlockAndProtectedLines) {
    load({"abcdef", "ghij", "klmn"});
    setStreamBlock(1, 1, 2, 3);
    v->cursor = TextPos{1, 2};  // on neither end: not active
    EXPECT_EQ(step([](CommandList &l) { l.deleteBlock(0); }), 0);
    EXPECT_EQ(text(), Lines({"abcdef", "ghij", "klmn"}));
    EXPECT_EQ(+h->canUndo, 0);

    setOptions(EK_OPT_PERSISTENT_BLOCK);
    protectLine(2);
    EXPECT_EQ(step([](CommandList &l) { l.deleteBlock(0); }), 0) << "the result byte is not written";
    EXPECT_EQ(text(), Lines({"abcdef", "ghij", "klmn"}));
    EXPECT_FALSE(hidden());
    setMarkAt(4, 0, 2);
    setMarkAt(5, 2, 2);
    EXPECT_EQ(step([](CommandList &l) { l.deleteBlock(1); }), 0);
    EXPECT_EQ(text(), Lines({"abcdef", "ghij", "klmn"}));
    EXPECT_EQ(+h->canUndo, 0);
}

TEST_F(RangeDeletion, UndoOfABlockDeletionRestoresTextBlockAndVisibility) {
    load({"abcdef", "ghij", "klmn"});
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setMode(EK_BLOCK_CHARS);
    setStreamBlock(2, 1, 1, 2);
    v->cursor = TextPos{4, 3};
    step([](CommandList &l) { l.deleteBlock(0); });
    EXPECT_EQ(text(), Lines({"abij", "klmn"}));
    EXPECT_TRUE(hidden());
    EXPECT_EQ(cursor(), std::make_pair(4, 2));
    undo();
    EXPECT_EQ(text(), Lines({"abcdef", "ghij", "klmn"}));
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{2, 1}, Pos{1, 2})) << "in the block's own (inclusive) form";
    EXPECT_FALSE(hidden());
    EXPECT_EQ(cursor(), std::make_pair(4, 3));
    redo();
    EXPECT_EQ(text(), Lines({"abij", "klmn"}));
    EXPECT_TRUE(hidden());
    undo();
    EXPECT_TRUE(active());
}

// Discarding the record (a new edit after its undo) gives the archived lines back.
TEST_F(RangeDeletion, DiscardingADeletionReleasesItsArchivedLines) {
    Lines lines;
    for (int i = 0; i < 400; ++i) lines.push_back(std::string(60, static_cast<char>('a' + i % 26)));
    load(lines);
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setMode(EK_BLOCK_LINES);
    setStreamBlock(0, 2, 0, 399);
    const MemoryStats before = memoryStats(v);
    step([](CommandList &l) { l.deleteBlock(0); });
    ASSERT_EQ(lineCount(), 2);
    undo();
    ASSERT_EQ(lineCount(), 400);
    const MemoryStats archived = memoryStats(v);
    EXPECT_GT(archived.bytes, before.bytes + 398 * 60) << "the text and the archive both hold the lines";
    goTo(1, 1);
    step([](CommandList &l) { l.type('x'); });
    const MemoryStats discarded = memoryStats(v);
    EXPECT_LT(discarded.bytes, archived.bytes - 398 * 60);
}

// A column range splits a tab on either edge into spaces first, so that what lies outside the
// rectangle keeps its visual columns; lines ending before its left column are only repainted.
TEST_F(RangeDeletion, AColumnRangeSplitsTabsOnItsEdges) {
    struct Case {
        const char *line;
        int16_t left, right;
        const char *after;
        int dirty;  // the row's dirty column
    };
    const Case cases[] = {
        {"0123456789abc", 5, 10, "0123abc", 5},
        {"a\tbcdefgh", 5, 10, "a   defgh", 2},  // the tab spans 2 to 8: three spaces stay left
        {"a\tb", 3, 4, "a \tb", 2},            // both edges inside one tab
        {"a\tb", 2, 5, "a\tb", 2},             // the rest of the tab moves left and widens again
        {"abc\tX", 5, 10, "abc ", 4},
        {"ab", 5, 10, "ab", 5},                // ends before the rectangle
        {"abcd", 5, 10, "abcd", 5},            // ends at its left column
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        load({c.line, "next"});
        setOptions(EK_OPT_PERSISTENT_BLOCK);
        setMode(EK_BLOCK_COLUMNS);
        setColumnBlock(c.left, 1, c.right, 1);
        clearRows(v);
        step([](CommandList &l) { l.deleteBlock(0); });
        EXPECT_EQ(text(), Lines({c.after, "next"}));
        EXPECT_EQ(dirtyOf(v, 1), c.dirty);
        EXPECT_EQ(dirtyOf(v, 2), 0);
        undo();
        EXPECT_EQ(text(), Lines({c.line, "next"})) << "one step for the splits and the deletion";
        setMode(EK_BLOCK_SELECTION);
    }
}

TEST_F(RangeDeletion, AColumnBlockIsDeletedLineByLineAndTheCursorFollows) {
    load({"a\tbcdefgh", "ab", "0123456789abc"});
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setMode(EK_BLOCK_COLUMNS);
    setColumnBlock(5, 1, 10, 4);  // reaches below the text
    v->cursor = TextPos{12, 3};
    step([](CommandList &l) { l.deleteBlock(0); });
    EXPECT_EQ(text(), Lines({"a   defgh", "ab", "0123abc"}));
    EXPECT_EQ(cursor(), std::make_pair(6, 3)) << "the b that stood at column 12";
    EXPECT_TRUE(hidden());
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{5, 1}, Pos{10, 4})) << "a column block does not move";
    undo();
    EXPECT_EQ(text(), Lines({"a\tbcdefgh", "ab", "0123456789abc"}));
    EXPECT_FALSE(hidden());
    EXPECT_EQ(cursor(), std::make_pair(12, 3));
}

}  // namespace
