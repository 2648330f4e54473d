// Line blocks that end on the last line of the text: that line has no line break after it (or
// keeps its own at the very end), so the lines copied or moved must get one where they go, and a
// move must not leave an empty line behind. Undo and redo give the texts back byte for byte.
#include <string>

#include "fault_scenarios.h"
#include "kernel_loader.h"

namespace {

using ekhost::CommandList;
using faults::Session;

TEST(LineBlockEnd, LinesEndingTheTextGoInWholeAndMoveWithoutALeftOverLine) {
    struct Case {
        const char *text;
        int32_t first, last;  // the block's lines
        int32_t cursorLine;
        bool move;
        const char *after;
    } cases[] = {
        {"one\r\ntwo\r\nlast", 3, 3, 1, false, "last\r\none\r\ntwo\r\nlast"},
        {"one\r\ntwo\r\nlast", 3, 3, 1, true, "last\r\none\r\ntwo"},
        {"one\r\ntwo\r\nlast", 3, 3, 2, true, "one\r\nlast\r\ntwo"},
        {"one\r\ntwo\r\nlast", 2, 3, 1, true, "two\r\nlast\r\none"},
        {"one\r\ntwo\r\nlast", 2, 3, 2, false, "one\r\ntwo\r\nlast\r\ntwo\r\nlast"},
        {"one\ntwo\nlast\n", 3, 3, 1, true, "last\none\ntwo\n"},
        {"one\ntwo\nlast\n", 3, 3, 1, false, "last\none\ntwo\nlast\n"},
        {"one\r\ntwo\r\n", 2, 2, 1, true, "two\r\none\r\n"},
        // not the last line: the extent already ends with the line break
        {"one\r\ntwo\r\nlast", 2, 2, 1, true, "two\r\none\r\nlast"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " lines " << c.first << "-" << c.last << " to " << c.cursorLine
                                        << (c.move ? " move" : " copy"));
        ekhost::resetHeap();
        Session s(kernelInit(), faults::ListHook{});
        ASSERT_NE(s.create(0), nullptr);
        ASSERT_EQ(s.load(c.text), 0);
        CommandList l;
        l.beginUndoStep().setBlockMode(EK_BLOCK_LINES).setMark(2, TextPos{0, c.first}).setMark(3, TextPos{0, c.last});
        l.showBlock().goToPosition(1, c.cursorLine);
        if (c.move) {
            l.moveBlock();
        } else {
            l.copyBlock();
        }
        l.end();
        EXPECT_EQ(s.run(l), 0);
        EXPECT_EQ(l.result(l.count() - 2), 0);
        const std::string after = s.text();
        EXPECT_EQ(after, c.after);
        // The block is the lines that went in, the cursor stays on the line it was on.
        TextPos start{}, end{};
        CommandList marks;
        marks.getMark(2, &start).getMark(3, &end).end();
        s.run(marks);
        const int32_t moved = c.last - c.first, startLine = start.line, endLine = end.line;
        const int32_t cursorLine = s.view()->cursor.line;
        EXPECT_EQ(startLine, c.cursorLine);
        EXPECT_EQ(endLine, c.cursorLine + moved);
        EXPECT_EQ(cursorLine, c.cursorLine + moved + 1);
        s.renderAll();
        s.walk(true);
        EXPECT_EQ(s.text(), c.text);
        s.walk(false);
        EXPECT_EQ(s.text(), after);
        s.expectAccountingAgrees();
        EXPECT_TRUE(s.release());
        EXPECT_EQ(ekhost::outstandingBlocks(), 0);
    }
}

// A cursor past the stored end of the block on its last line is no move onto itself, but a line
// block goes in at column 0, inside its own lines: the text may change as the rules say, and undo
// and redo must give both texts back.
TEST(LineBlockEnd, AMoveIntoItsOwnLastLineIsUndoneWhole) {
    struct Case {
        const char *text;
        int32_t first, last;
        int16_t cursorColumn;
    } cases[] = {{"one\r\ntwo\r\nlast", 2, 3, 5}, {"", 1, 1, 5}, {"a\r\n\r\n", 1, 2, 5}, {"a\nb\n\n", 1, 3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ekhost::resetHeap();
        Session s(kernelInit(), faults::ListHook{});
        ASSERT_NE(s.create(0), nullptr);
        ASSERT_EQ(s.load(c.text), 0);
        CommandList l;
        l.beginUndoStep().setBlockMode(EK_BLOCK_LINES).setMark(2, TextPos{0, c.first}).setMark(3, TextPos{0, c.last});
        l.showBlock().goToPosition(c.cursorColumn, c.last).moveBlock().end();
        EXPECT_EQ(s.run(l) & 0xff, 0);
        const std::string after = s.text();
        s.renderAll();
        s.walk(true);
        EXPECT_EQ(s.text(), c.text);
        s.walk(false);
        EXPECT_EQ(s.text(), after);
        s.expectAccountingAgrees();
        EXPECT_TRUE(s.release());
    }
}

// The same from another instance's block: the source is left alone, the copy gets its line break.
TEST(LineBlockEnd, TheLastLinesOfAnotherInstanceGoInWhole) {
    ekhost::resetHeap();
    Session s(kernelInit(), faults::ListHook{});
    ASSERT_NE(s.create(0), nullptr);
    ASSERT_NE(s.create(0), nullptr);
    ASSERT_EQ(s.load("one\r\ntwo"), 0);
    ASSERT_EQ(s.load("x\r\ny", s.other()), 0);
    CommandList mark;
    mark.setBlockMode(EK_BLOCK_LINES).setMark(2, TextPos{0, 2}).setMark(3, TextPos{0, 2}).showBlock().end();
    s.run(mark, s.other());
    CommandList l;
    l.beginUndoStep().setBlockMode(EK_BLOCK_LINES).goToPosition(1, 1).copyFromInstance(s.other()).end();
    EXPECT_EQ(s.run(l), 0);
    EXPECT_EQ(s.text(), "y\r\none\r\ntwo");
    EXPECT_EQ(s.text(s.other()), "x\r\ny");
    s.walk(true);
    EXPECT_EQ(s.text(), "one\r\ntwo");
    s.walk(false);
    EXPECT_EQ(s.text(), "y\r\none\r\ntwo");
    s.expectAccountingAgrees();
    EXPECT_TRUE(s.release());
}

}  // namespace
