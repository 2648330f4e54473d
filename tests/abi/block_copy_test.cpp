// Block copy and move through the binary interface: stream, line and column blocks copied and
// moved to the cursor with their row shifts, refusals and undo, and the copy of another
// instance's block.
#include <algorithm>
#include <string>
#include <vector>

#include "block_fixture.h"

namespace {

using ekhost::CommandList;

// Cursor columns count from 1 on the screen, with tabs expanded; the stream marks 2 and 3 hold
// byte offsets from 0. So a cursor at column 4 in a line without tabs is the place a mark calls
// byte 3.
class BlockCopy : public BlockTest {
protected:
    // A second instance holding lines, its block shown.
    EditView *otherWith(const Lines &lines) {
        EditView *w = newInstance();
        EXPECT_NE(w, nullptr);
        std::string bytes;
        for (size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + (i + 1 < lines.size() ? "\n" : "");
        ekhost::MemoryReader source(bytes);
        CommandList l;
        l.loadText(ekhost::MemoryReader::callback, source.userData()).end();
        EXPECT_EQ(run(l, w), 0);
        // The load hid the block, and a hidden block counts as inactive, so nothing would be
        // copied from it.
        w->handle->options &= ~EK_OPT_BLOCK_HIDDEN;
        return w;
    }
    Lines textOf(EditView *w) {
        // text() reads through the member v, so v points to the other view for the call and must
        // be put back before returning, or the following steps would work on the wrong instance.
        EditView *self = v;
        v = w;
        Lines lines = text();
        v = self;
        return lines;
    }
};

TEST_F(BlockCopy, ACharacterBlockCopiedToTheEndOfTheTextShiftsTheRowsBelow) {
    const Lines original{"abc", "defg", "hij", "klm", "end", "after"};
    load(original);
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setMode(EK_BLOCK_CHARS);
    setStreamBlock(1, 1, 1, 3);  // bc, defg, hi
    v->cursor = TextPos{4, 5};   // the end of "end"
    clearRows(v);
    EXPECT_EQ(step([](CommandList &l) { l.copyBlock(); }), 0);
    const Lines copied{"abc", "defg", "hij", "klm", "endbc", "defg", "hi", "after"};
    EXPECT_EQ(text(), copied);
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{3, 5}, Pos{1, 7})) << "the copy, inclusive end";
    EXPECT_TRUE(hidden());
    EXPECT_EQ(cursor(), std::make_pair(3, 7)) << "mark 0 stood at the insertion point";
    EXPECT_EQ(dirtyOf(v, 5), 4);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(shiftOf(v, r), r >= 5 ? 2 : 0) << "row " << r;

    undo();
    EXPECT_EQ(text(), original);
    EXPECT_EQ(cursor(), std::make_pair(4, 5));
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{1, 1}, Pos{1, 3}));
    EXPECT_FALSE(hidden());
    redo();
    EXPECT_EQ(text(), copied);
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{3, 5}, Pos{1, 7}));
    EXPECT_TRUE(hidden());
}

TEST_F(BlockCopy, ASelectionCopiedIntoATabOrBeyondTheLineEndPadsWithSpaces) {
    struct Case {
        Pos cursor;
        Lines after;
        Pos blockStart, blockEnd;
    };
    // The tab in the second line fills columns 2 to 8. At cursor column 4 two spaces fill columns
    // 2 and 3, the copied bc follows and the tab stays behind it, so the block starts at byte 3.
    // At column 2 the cursor stands in front of the tab and no padding is needed.
    const Case cases[] = {
        {{5, 3}, {"abcdef", "x\t", "y   bc"}, {4, 3}, {6, 3}},  // beyond the end of "y"
        {{4, 2}, {"abcdef", "x  bc\t", "y"}, {3, 2}, {5, 2}},  // inside the tab (columns 2 to 8)
        {{2, 2}, {"abcdef", "xbc\t", "y"}, {1, 2}, {3, 2}},
    };
    for (const Case &c : cases) {
        load({"abcdef", "x\t", "y"});
        setOptions(EK_OPT_PERSISTENT_BLOCK);
        setStreamBlock(1, 1, 3, 1);
        v->cursor = TextPos{static_cast<int16_t>(c.cursor.first), c.cursor.second};
        SCOPED_TRACE(testing::Message() << "cursor " << c.cursor.first << "," << c.cursor.second);
        step([](CommandList &l) { l.copyBlock(); });
        EXPECT_EQ(text(), c.after);
        EXPECT_EQ(streamBlock(), std::make_pair(c.blockStart, c.blockEnd));
        undo();
        EXPECT_EQ(text(), Lines({"abcdef", "x\t", "y"}));
    }
}

TEST_F(BlockCopy, ALineBlockGoesInBeforeTheCursorLine) {
    load({"one", "two", "three", "four"});
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setMode(EK_BLOCK_LINES);
    setStreamBlock(1, 1, 1, 2);
    v->cursor = TextPos{3, 4};
    step([](CommandList &l) { l.copyBlock(); });
    EXPECT_EQ(text(), Lines({"one", "two", "three", "one", "two", "four"}));
    // The marks of the copy are set to byte 0 of its first line and byte 1 of its last, although
    // the original marks both stood at byte 1: in this mode the lines count and not the columns.
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{0, 4}, Pos{1, 5}));
    EXPECT_EQ(cursor(), std::make_pair(3, 6));
    undo();
    EXPECT_EQ(text(), Lines({"one", "two", "three", "four"}));
}

// Two outcomes are told apart: an inactive block makes the command do nothing with result 0 and
// leave no undo step, while a protected line gives 255.
TEST_F(BlockCopy, CopyAndMoveRefuseProtectedLinesAndInactiveBlocks) {
    const Lines original{"abcdef", "ghij", "klmn"};
    load(original);
    setStreamBlock(1, 1, 3, 1);
    v->cursor = TextPos{2, 3};  // on neither end, not persistent: inactive
    EXPECT_EQ(step([](CommandList &l) { l.copyBlock(); }), 0);
    EXPECT_EQ(step([](CommandList &l) { l.moveBlock(); }), 0);
    EXPECT_EQ(text(), original);
    EXPECT_EQ(+h->canUndo, 0);

    setOptions(EK_OPT_PERSISTENT_BLOCK);
    protectLine(3);
    EXPECT_EQ(step([](CommandList &l) { l.copyBlock(); }), 255);
    EXPECT_EQ(step([](CommandList &l) { l.moveBlock(); }), 255);
    v->cursor = TextPos{2, 2};
    protectLine(1);
    EXPECT_EQ(step([](CommandList &l) { l.copyBlock(); }), 0) << "a copy reads protected lines";
    EXPECT_EQ(text(), Lines({"abcdef", "gbchij", "klmn"}));
    setStreamBlock(1, 1, 3, 1);
    EXPECT_EQ(step([](CommandList &l) { l.moveBlock(); }), 255) << "a move takes from line 1";
    EXPECT_EQ(text(), Lines({"abcdef", "gbchij", "klmn"}));
}

// A move whose destination lies in the block, or right after its end, is refused; standing
// beyond the end of that line is not the same place.
TEST_F(BlockCopy, AMoveOntoItselfIsRefused) {
    struct Case {
        Pos block;  // start and end columns on line 1
        int16_t cursorColumn;
        const char *after;
    };
    // The block from byte 2 to byte 5 holds cde. Cursor columns 3 to 6 are bytes 2 to 5, within
    // the block or touching it. Column 8 is byte 7, in front of h, which gives abfg, cde, h. In
    // the fifth case column 11 lies two columns past the line end, so ab is followed by two spaces
    // and cdefgh.
    const Case cases[] = {
        {{2, 5}, 4, "abcdefgh"},   // inside
        {{2, 5}, 3, "abcdefgh"},   // on the start
        {{2, 5}, 6, "abcdefgh"},   // right after the end
        {{2, 8}, 9, "abcdefgh"},   // right after an end at the line end
        {{2, 8}, 11, "ab  cdefgh"}, // beyond the line end: spaces, then the moved text
        {{2, 5}, 8, "abfgcdeh"},
        {{2, 5}, 2, "acdebfgh"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.block.first << ".." << c.block.second << " cursor "
                                        << c.cursorColumn);
        load({"abcdefgh", "next"});
        setOptions(EK_OPT_PERSISTENT_BLOCK);
        setStreamBlock(static_cast<int16_t>(c.block.first), 1, static_cast<int16_t>(c.block.second), 1);
        v->cursor = TextPos{c.cursorColumn, 1};
        EXPECT_EQ(step([](CommandList &l) { l.moveBlock(); }), 0);
        EXPECT_EQ(text(), Lines({c.after, "next"}));
    }
}

TEST_F(BlockCopy, UndoingAMovePutsTheTextBackAndShowsTheBlock) {
    const Lines original{"abcdefgh", "ijkl"};
    load(original);
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setStreamBlock(1, 1, 3, 1);
    v->cursor = TextPos{3, 2};
    step([](CommandList &l) { l.moveBlock(); });
    const Lines moved{"adefgh", "ijbckl"};
    EXPECT_EQ(text(), moved);
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{2, 2}, Pos{4, 2}));
    EXPECT_TRUE(hidden());
    EXPECT_EQ(cursor(), std::make_pair(5, 2));
    undo();
    EXPECT_EQ(text(), original);
    EXPECT_FALSE(hidden());
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{1, 1}, Pos{3, 1}));
    EXPECT_EQ(cursor(), std::make_pair(3, 2));
    redo();
    EXPECT_EQ(text(), moved);
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{2, 2}, Pos{4, 2}));
}

TEST_F(BlockCopy, AMoveAcrossLinesKeepsTheLineCount) {
    const Lines original{"one", "two", "three", "four", "five"};
    load(original);
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setMode(EK_BLOCK_LINES);
    setStreamBlock(0, 1, 0, 2);
    v->cursor = TextPos{2, 4};
    clearRows(v);
    step([](CommandList &l) { l.moveBlock(); });
    EXPECT_EQ(text(), Lines({"three", "one", "two", "four", "five"}));
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{0, 2}, Pos{1, 3}));
    for (int32_t n = 1; n <= 5; ++n) EXPECT_EQ(dirtyOf(v, n), n <= 4 ? 1 : 0) << n;
    // Two lines taken out above and two put in cancel out, so no row keeps a shift.
    for (int r = 0; r < 25; ++r) EXPECT_EQ(shiftOf(v, r), 0) << r;
    undo();
    EXPECT_EQ(text(), original);
    redo();
    EXPECT_EQ(text(), Lines({"three", "one", "two", "four", "five"}));
}

// The column loop: lines appended below the text, short lines filled up to the cursor column.
TEST_F(BlockCopy, AColumnBlockCopiedNearTheEndAppendsLinesAndFillsShortOnes) {
    const Lines original{"abcdef", "ghijkl", "mnopqr", "x", "y"};
    load(original);
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setMode(EK_BLOCK_COLUMNS);
    setColumnBlock(2, 1, 3, 3);
    v->cursor = TextPos{5, 4};
    step([](CommandList &l) { l.copyBlock(); });
    EXPECT_EQ(text(), Lines({"abcdef", "ghijkl", "mnopqr", "x   bc", "y   hi", "    no"}));
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{5, 4}, Pos{6, 6}));
    // Unlike a stream copy, a column copy leaves the cursor at the upper left corner of the new
    // block.
    EXPECT_EQ(cursor(), std::make_pair(5, 4));
    EXPECT_TRUE(hidden());
    undo();
    EXPECT_EQ(text(), original);
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{2, 1}, Pos{3, 3}));
    EXPECT_FALSE(hidden());
    redo();
    EXPECT_EQ(text(), Lines({"abcdef", "ghijkl", "mnopqr", "x   bc", "y   hi", "    no"}));
}

TEST_F(BlockCopy, AColumnBlockTakesWholeTabsAndCopiesUpward) {
    load({"a\tb", "cdefghijk", "x"});
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setMode(EK_BLOCK_COLUMNS);
    setColumnBlock(4, 1, 9, 2);  // from inside the tab to the b; f to k
    v->cursor = TextPos{2, 1};
    step([](CommandList &l) { l.copyBlock(); });
    EXPECT_EQ(text(), Lines({"a\tb\tb", "cfghijkdefghijk", "x"}));
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{2, 1}, Pos{7, 2}));
}

// Overlapping line ranges are refused whatever the columns; below the block the lines move.
TEST_F(BlockCopy, AColumnBlockIsNotMovedOntoItsOwnLines) {
    const Lines original{"aaaaaaaa", "bbbbbbbb", "cccccccc", "dddddddd", "eeeeeeee", "ffffffff"};
    for (int32_t line : {1, 3, 5}) {
        SCOPED_TRACE(line);
        load(original);
        setOptions(EK_OPT_PERSISTENT_BLOCK);
        setMode(EK_BLOCK_COLUMNS);
        setColumnBlock(2, 3, 3, 5);
        v->cursor = TextPos{7, line};
        EXPECT_EQ(step([](CommandList &l) { l.moveBlock(); }), 0);
        EXPECT_EQ(text(), original);
        setMode(EK_BLOCK_SELECTION);
    }
    load(original);
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setMode(EK_BLOCK_COLUMNS);
    setColumnBlock(2, 3, 3, 5);
    v->cursor = TextPos{5, 6};
    step([](CommandList &l) { l.moveBlock(); });
    EXPECT_EQ(text(), Lines({"aaaaaaaa", "bbbbbbbb", "cccccc", "dddddd", "eeeeee", "ffffccffff", "    dd",
                             "    ee"}));
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{5, 6}, Pos{6, 8}));
    undo();
    EXPECT_EQ(text(), original);
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{2, 3}, Pos{3, 5}));
    redo();
    EXPECT_EQ(text(), Lines({"aaaaaaaa", "bbbbbbbb", "cccccc", "dddddd", "eeeeee", "ffffccffff", "    dd",
                             "    ee"}));
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{5, 6}, Pos{6, 8}));
}

TEST_F(BlockCopy, TheBlockOfAnotherInstanceIsCopiedAndTheCopyIsUndone) {
    load({"12345", "67890"});
    EditView *w = otherWith({"abcdef", "ghij"});
    InstanceHandle other = w->handle;
    other->options |= EK_OPT_PERSISTENT_BLOCK;
    CommandList mark;
    mark.setMark(2, TextPos{2, 1}).setMark(3, TextPos{1, 2}).end();
    EXPECT_EQ(run(mark, w), 0);
    v->cursor = TextPos{3, 2};
    EXPECT_EQ(step([&](CommandList &l) { l.copyFromInstance(w); }), 0);
    // The block is cdef, a line break and g. The 67 in front of the cursor joins cdef, and the
    // rest of the line, 890, follows g.
    EXPECT_EQ(text(), Lines({"12345", "67cdef", "g890"}));
    EXPECT_EQ(textOf(w), Lines({"abcdef", "ghij"}));
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{2, 2}, Pos{1, 3}));
    EXPECT_NE(h->modifiedFlags & 1, 0);
    undo();
    EXPECT_EQ(text(), Lines({"12345", "67890"}));
    redo();
    EXPECT_EQ(text(), Lines({"12345", "67cdef", "g890"}));

    // An inactive block there copies nothing; a protected cursor line here refuses.
    other->options |= EK_OPT_BLOCK_HIDDEN;
    EXPECT_EQ(step([&](CommandList &l) { l.copyFromInstance(w); }), 0);
    EXPECT_EQ(lineCount(), 3);
    other->options &= ~EK_OPT_BLOCK_HIDDEN;
    v->cursor = TextPos{1, 2};
    protectLine(2);
    EXPECT_EQ(step([&](CommandList &l) { l.copyFromInstance(w); }), 255);
    EXPECT_EQ(text(), Lines({"12345", "67cdef", "g890"}));
}

TEST_F(BlockCopy, AColumnBlockOfAnotherInstanceGoesInLineByLine) {
    load({"12345", "67890"});
    EditView *w = otherWith({"abcdef", "ghijkl", "mnopqr"});
    InstanceHandle other = w->handle;
    other->options |= EK_OPT_PERSISTENT_BLOCK;
    // setMode and setColumnBlock act on the fixture's own instance, so the mode and the corners of
    // the other one are set directly here.
    CommandList mode;
    mode.setBlockMode(EK_BLOCK_COLUMNS).end();
    EXPECT_EQ(run(mode, w), 0);
    other->columnBlock[0] = TextPos{2, 1};
    other->columnBlock[1] = TextPos{4, 3};
    v->cursor = TextPos{4, 2};
    step([&](CommandList &l) { l.copyFromInstance(w); });
    EXPECT_EQ(text(), Lines({"12345", "678bcd90", "   hij", "   nop"}));
    undo();
    EXPECT_EQ(text(), Lines({"12345", "67890"}));
}

// A line keeps its tag and attribute when text is copied in at its blank head, as a line does when
// lines are inserted above it; copied lines are new lines (tag 0).
TEST_F(BlockCopy, ALineKeepsItsIdentityWhenACopyGoesInAtItsHead) {
    struct Case {
        const char *name;
        uint8_t mode;
        Pos start, end;
        int16_t cursorColumn;
        Lines after;
        std::vector<int32_t> tags;
        bool move = false;
    };
    // The tag follows the original text. With the cursor at column 1 nothing stands before it, so
    // in the case across lines wo becomes a new line with tag 0 and thfive keeps 5. At column 2
    // the f stays in front, so fwo keeps 5 and thive is the new line.
    const Case cases[] = {
        {"lines", EK_BLOCK_LINES, {0, 2}, {0, 3}, 3, {"one", "two", "three", "four", "two", "three", "five"},
         {1, 2, 3, 4, 0, 0, 5}},
        {"a word", EK_BLOCK_SELECTION, {0, 1}, {2, 1}, 1, {"one", "two", "three", "four", "onfive"}, {1, 2, 3, 4, 5}},
        {"across lines", EK_BLOCK_SELECTION, {1, 2}, {2, 3}, 1, {"one", "two", "three", "four", "wo", "thfive"},
         {1, 2, 3, 4, 0, 5}},
        {"after a non-blank head", EK_BLOCK_SELECTION, {1, 2}, {2, 3}, 2, {"one", "two", "three", "four", "fwo", "thive"},
         {1, 2, 3, 4, 5, 0}},
        {"a word, moved", EK_BLOCK_SELECTION, {0, 1}, {2, 1}, 1, {"e", "two", "three", "four", "onfive"}, {1, 2, 3, 4, 5}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load({"one", "two", "three", "four", "five"});  // a load numbers the lines
        setOptions(EK_OPT_PERSISTENT_BLOCK);
        CommandList attribute;
        attribute.setLineAttribute(5, 3).end();
        runOk(attribute);
        setMode(c.mode);
        setStreamBlock(static_cast<int16_t>(c.start.first), c.start.second, static_cast<int16_t>(c.end.first),
                       c.end.second);
        v->cursor = TextPos{c.cursorColumn, 5};
        step([&](CommandList &l) { c.move ? l.moveBlock() : l.copyBlock(); });
        EXPECT_EQ(text(), c.after);
        std::vector<int32_t> tags(c.after.size(), -9);
        CommandList get;
        get.getTags(1, static_cast<int32_t>(tags.size()), tags.data()).end();
        runOk(get);
        EXPECT_EQ(tags, c.tags);
        const int32_t five = static_cast<int32_t>(std::find(c.tags.begin(), c.tags.end(), 5) - c.tags.begin()) + 1;
        int16_t attr = -1;
        CommandList getAttribute;
        getAttribute.getLineAttribute(five, &attr).end();
        runOk(getAttribute);
        EXPECT_EQ(attr, 3);
        undo();
        EXPECT_EQ(text(), Lines({"one", "two", "three", "four", "five"}));
        tags.assign(5, -9);
        CommandList again;
        again.getTags(1, 5, tags.data()).getLineAttribute(5, &attr).end();
        runOk(again);
        EXPECT_EQ(tags, std::vector<int32_t>({1, 2, 3, 4, 5}));
        EXPECT_EQ(attr, 3);
        setMode(EK_BLOCK_SELECTION);
    }
}

}  // namespace
