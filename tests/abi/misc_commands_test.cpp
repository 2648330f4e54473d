// The commands that belong to no other subsystem, through the binary interface: the no-op and end
// commands, the block-mode switch, the state queries and the two cursor placements.
#include <cstring>
#include <string>
#include <vector>

#include "editing_fixture.h"

namespace {

using ekhost::CommandList;

using MiscCommands = EditingTest;

// Runs short command lists against a view and checks both what they change and what they leave
// alone. Each test fills a CommandList, hands it to run, expects status 0, and then reads the
// instance record (h, or w->handle for an instance of its own) or the variables that query
// commands write through pointers. Commands take effect in list order, so a query behind a setter
// or an undo sees the new state. Tests that need a special chunk size or height create their own
// instance instead of using v.
TEST_F(MiscCommands, NopAndEndChangeNothingButTheLineCount) {
    std::vector<uint8_t> before(sizeof(InstanceShared));
    std::memcpy(before.data(), h, before.size());
    long blocks = ekhost::outstandingBlocks();
    long long bytes = ekhost::outstandingBytes();
    // The size depends on the height, so the comparison takes in the row records and not just the
    // fixed part of the view.
    std::vector<uint8_t> viewBefore(EK_VIEW_SIZE(v->height));
    std::memcpy(viewBefore.data(), v, viewBefore.size());

    CommandList l;
    l.nop().nop().end();
    EXPECT_EQ(run(l, v), 0);

    std::vector<uint8_t> after(sizeof(InstanceShared));
    std::memcpy(after.data(), h, after.size());
    const int32_t one = 1;
    // Patching the old image, rather than skipping the field, keeps the comparison byte for byte:
    // one line counted, and no other byte of the shared record may differ.
    std::memcpy(before.data() + offsetof(InstanceShared, lineCount), &one, sizeof one);
    EXPECT_EQ(after, before);
    std::vector<uint8_t> viewAfter(EK_VIEW_SIZE(v->height));
    std::memcpy(viewAfter.data(), v, viewAfter.size());
    EXPECT_EQ(viewAfter, viewBefore);
    EXPECT_EQ(ekhost::outstandingBlocks(), blocks);
    EXPECT_EQ(ekhost::outstandingBytes(), bytes);
    EXPECT_TRUE(notifications().empty());
}

// Lines of 100 bytes take a chunk each when loaded at the smallest chunk size (ten records would
// not fit), so the end of a load list has chunks to merge.
TEST_F(MiscCommands, EndWhileReadLockedClosesTheStepAndSkipsOnlyTheMerge) {
    EditView *w = newInstance(EK_MIN_CHUNK_SIZE);
    ASSERT_NE(w, nullptr);
    std::string bytes;
    // Six lines of 101 bytes make 606 bytes; the final newline opens a seventh, empty line.
    for (int i = 0; i < 6; ++i) bytes += std::string(100, static_cast<char>('a' + i)) + "\n";
    ekhost::MemoryReader source(bytes);
    TextReader reader;
    CommandList l;
    // beginRead stands before end, so the end record of the loading list already runs under the
    // read lock and has to leave the chunks unmerged.
    l.loadText(ekhost::ReadStream::callback, source.userData()).beginRead(&reader).end();
    EXPECT_EQ(run(l, w), 0);

    CommandList step;
    // A cursor move changes no text, so it is allowed under the lock and gives the step something
    // to record.
    step.beginUndoStep().columnRight().end();
    EXPECT_EQ(run(step, w), 0);
    EXPECT_EQ(+w->handle->undoSteps, 1) << "the end record closed the step under the lock";
    MemoryStats locked = memoryStats(w);

    CommandList unlock;
    unlock.endRead().end();
    EXPECT_EQ(run(unlock, w), 0);
    MemoryStats merged = memoryStats(w);
    EXPECT_LT(+merged.blocks, +locked.blocks) << "the next unlocked end merges";
    // 7 lines of 112-byte records (and the empty last line) fit into one chunk of 1044 bytes.
    MemoryStats fresh = [&] {
        // The baseline is an instance that has run no list. Only its counts are kept, so it can be
        // released before the comparison.
        EditView *x = newInstance(EK_MIN_CHUNK_SIZE);
        MemoryStats m = memoryStats(x);
        EXPECT_EQ(releaseInstance(x), 1);
        return m;
    }();
    EXPECT_EQ(+merged.blocks, +fresh.blocks + 1) << "one chunk of text and one undo page";
}

TEST_F(MiscCommands, CursorLineToBottomPutsTheCursorLineOnTheLastCursorRow) {
    struct Case {
        int32_t height, cursorLine, topLine;
    } cases[] = {{20, 50, 32}, {20, 10, 1}, {20, 18, 1}, {20, 19, 1}, {20, 20, 2}, {2, 7, 7}, {25, 24, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << ", cursor line " << c.cursorLine);
        EditView *w = newInstance(0, c.height);
        ASSERT_NE(w, nullptr);
        // The position is written straight into the view, with no text loaded, so the result
        // depends on the cursor line and not on the line count.
        w->cursor = TextPos{7, c.cursorLine};
        CommandList l;
        l.cursorLineToBottom().end();
        EXPECT_EQ(run(l, w), 0);
        EXPECT_EQ(+w->topLine, c.topLine);
        EXPECT_EQ(colLine(w->cursor), std::make_pair(7, c.cursorLine)) << "the cursor does not move";
        // Moving the window marks no row for repainting; only topLine tells of the scroll.
        for (int r = 0; r < c.height; ++r) EXPECT_EQ(rowOf(w, r).dirtyColumn, 0) << "row " << r;
        EXPECT_EQ(releaseInstance(w), 1);
    }
}

TEST_F(MiscCommands, SetBlockModeLogsAChangeOnlyAndUndoRestoresTheMode) {
    CommandList same;
    same.beginUndoStep().setBlockMode(EK_BLOCK_SELECTION).end();
    EXPECT_EQ(run(same, v), 0);
    EXPECT_EQ(+h->canUndo, 0) << "switching to the current mode logs nothing";
    EXPECT_TRUE(notifications().empty());

    CommandList lines;
    lines.beginUndoStep().setBlockMode(EK_BLOCK_LINES).end();
    EXPECT_EQ(run(lines, v), 0);
    EXPECT_EQ(+h->blockMode, EK_BLOCK_LINES);
    EXPECT_EQ(+h->canUndo, 1);
    EXPECT_EQ(+h->undoSteps, 1);
    // The odd start value makes the check fail if the query writes nothing.
    uint8_t mode = 0xee;
    CommandList undo;
    undo.undo().getBlockMode(&mode).end();
    EXPECT_EQ(run(undo, v), 0);
    EXPECT_EQ(mode, EK_BLOCK_SELECTION);
    CommandList redo;
    redo.redo().getBlockMode(&mode).end();
    EXPECT_EQ(run(redo, v), 0);
    EXPECT_EQ(mode, EK_BLOCK_LINES);
}

// The block runs from visual column 9 of line 3 (the a after a tab) to visual column 2 of line 5.
TEST_F(MiscCommands, SwitchingAnActiveBlockConvertsItsCorners) {
    load({"one", "two", "\tabc", "four", "xy"});
    CommandList l;
    l.setMark(2, TextPos{1, 3}).setMark(3, TextPos{1, 5}).showBlock().setBlockMode(EK_BLOCK_COLUMNS).end();
    EXPECT_EQ(run(l, v), 0);
    EXPECT_EQ(colLine(h->columnBlock[0]), std::make_pair(2, 3)) << "the columns are exchanged, the lines not";
    EXPECT_EQ(colLine(h->columnBlock[1]), std::make_pair(9, 5));
    // Repainted from the start corner of the block in each form: visual column 9, then 2.
    EXPECT_EQ(rowOf(v, 2).dirtyColumn, 2);
    EXPECT_EQ(rowOf(v, 3).dirtyColumn, 1);
    EXPECT_EQ(rowOf(v, 4).dirtyColumn, 1);
    EXPECT_EQ(rowOf(v, 1).dirtyColumn, 0);

    TextPos start{-1, -1}, end{-1, -1};
    CommandList back;
    // The way back is not lossless: the offsets began as 1 and 1 and return as 0 and 2, since the
    // exchanged columns 2 and 9 are now looked up in the other line's text.
    back.setBlockMode(EK_BLOCK_SELECTION).getMark(2, &start).getMark(3, &end).end();
    EXPECT_EQ(run(back, v), 0);
    EXPECT_EQ(colLine(start), std::make_pair(0, 3)) << "visual column 2 lies inside the tab";
    EXPECT_EQ(colLine(end), std::make_pair(2, 5)) << "visual column 9 lies beyond the end of xy";
}

TEST_F(MiscCommands, SwitchingAnInactiveBlockKeepsItsCorners) {
    load({"abcdef", "ghijkl"});
    CommandList l;
    // Without showBlock the switch leaves columnBlock at its zeros, although both marks are set.
    l.setMark(2, TextPos{4, 1}).setMark(3, TextPos{1, 2}).setBlockMode(EK_BLOCK_COLUMNS).end();
    EXPECT_EQ(run(l, v), 0);  // the block is hidden
    EXPECT_EQ(colLine(h->columnBlock[0]), std::make_pair(0, 0));
    EXPECT_EQ(colLine(h->columnBlock[1]), std::make_pair(0, 0));
}

TEST_F(MiscCommands, QueriesReportTheInstanceState) {
    uint8_t keywordSet = 0xee, mode = 0xee;
    TabSettings *tabs = nullptr;
    // Both start at -1 because 0 is a real answer here: it is what a bookmark that was never set
    // reports.
    int32_t bookmark = -1, unset = -1;
    CommandList l;
    l.setBlockMode(EK_BLOCK_CHARS)
        .setBookmark(4)
        .getKeywordSet(&keywordSet)
        .getTabs(&tabs)
        .getBlockMode(&mode)
        .getBookmark(4, &bookmark)
        .getBookmark(9, &unset)
        .end();
    EXPECT_EQ(run(l, v), 0);
    EXPECT_EQ(keywordSet, 0);
    EXPECT_EQ(tabs, +h->tabSettings) << "the instance's own record";
    EXPECT_EQ(mode, EK_BLOCK_CHARS);
    EXPECT_EQ(bookmark, EK_FIXED_MARKS) << "the first dynamic mark";
    EXPECT_EQ(unset, 0);
}

TEST_F(MiscCommands, CursorToMatchUsesTheLastMatch) {
    load({"one two three", "four"});
    goTo(5, 2);
    CommandList before;
    // Both forms are accepted without a search; they succeed and leave the cursor where it was.
    before.cursorToMatch(1).cursorToMatch(0).end();
    EXPECT_EQ(run(before, v), 0);
    EXPECT_EQ(cursor(), std::make_pair(5, 2)) << "no search yet";

    goTo(1, 1);
    void *search = nullptr;
    uint8_t found = 0;
    CommandList find;
    find.findFirst(EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD | EK_FIND_FROM_CURSOR, "two", &search, &found).end();
    EXPECT_EQ(run(find, v), 0);
    ASSERT_EQ(found, 1);
    // Moving to another line first shows that the target comes from the remembered match and not
    // from the cursor.
    goTo(3, 2);
    CommandList toStart;
    // A nonzero argument, here 7, goes to the first column of the match, 5; zero goes just past
    // its last character, column 8.
    toStart.cursorToMatch(7).end();
    EXPECT_EQ(run(toStart, v), 0);
    EXPECT_EQ(cursor(), std::make_pair(5, 1));
    CommandList toEnd;
    // The handle is still open while the cursor moves to the match; endFind closes it afterwards
    // in the same list.
    toEnd.cursorToMatch(0).endFind(&search).end();
    EXPECT_EQ(run(toEnd, v), 0);
    EXPECT_EQ(cursor(), std::make_pair(8, 1));
}

}  // namespace
