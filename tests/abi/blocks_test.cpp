// The block through the binary interface: validity and activity in the four modes, the extent
// each mode gives, extending from an anchor, the mark, jump and visibility commands, the undo of
// block state and visibility, the rows that extension repaints, and what typing does to a block.
#include <cstring>
#include <string>
#include <vector>

#include "block_fixture.h"

namespace {

using ekhost::CommandList;

using Blocks = BlockTest;

// With EK_OPT_PERSISTENT_BLOCK the cursor plays no part: activity is visibility and validity.
TEST_F(Blocks, ValidityFollowsTheModeAndVisibility) {
    load({"abcdef", "ghijkl", "mnopqr"});
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    struct Case {
        uint8_t mode;
        Pos start, end;
        bool active;
    };
    const Case cases[] = {
        {EK_BLOCK_SELECTION, {2, 1}, {2, 1}, false},  // an empty selection is no block
        {EK_BLOCK_SELECTION, {2, 1}, {3, 1}, true},
        {EK_BLOCK_SELECTION, {3, 1}, {2, 1}, false},
        {EK_BLOCK_SELECTION, {0, 0}, {2, 1}, false},  // unset start
        {EK_BLOCK_CHARS, {2, 1}, {2, 1}, true},       // one character
        {EK_BLOCK_CHARS, {0, 2}, {5, 1}, false},
        {EK_BLOCK_LINES, {5, 1}, {0, 2}, true},
        {EK_BLOCK_LINES, {5, 2}, {0, 2}, false},
        {EK_BLOCK_LINES, {4, 2}, {4, 2}, true},
        {EK_BLOCK_COLUMNS, {3, 1}, {5, 2}, true},
        {EK_BLOCK_COLUMNS, {3, 1}, {3, 1}, true},
        {EK_BLOCK_COLUMNS, {5, 1}, {3, 2}, false},  // columns reversed
        {EK_BLOCK_COLUMNS, {3, 2}, {5, 1}, false},  // lines reversed
        {EK_BLOCK_COLUMNS, {3, 0}, {5, 1}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << +c.mode << " start " << c.start.first << "," << c.start.second
                                        << " end " << c.end.first << "," << c.end.second);
        setMode(c.mode);
        if (c.mode == EK_BLOCK_COLUMNS) {
            setColumnBlock(static_cast<int16_t>(c.start.first), c.start.second, static_cast<int16_t>(c.end.first),
                           c.end.second);
        } else {
            setStreamBlock(static_cast<int16_t>(c.start.first), c.start.second, static_cast<int16_t>(c.end.first),
                           c.end.second);
        }
        EXPECT_EQ(active(), c.active);
        EXPECT_EQ(condition(EK_COND_BLOCK_MODE, c.mode), true);
        setOptions(EK_OPT_BLOCK_HIDDEN);
        EXPECT_FALSE(active()) << "a hidden block is never active";
        setOptions(0, EK_OPT_BLOCK_HIDDEN);
    }
}

// Without persistence a block is active only while the cursor stands on one of its ends
// (stream modes: by byte position; column mode: on a corner line and a corner column).
TEST_F(Blocks, WithoutPersistenceOnlyTheCursorAtAnEndKeepsTheBlockActive) {
    load({"a\tbcdef", "ghijkl", "mnopqr"});
    setStreamBlock(1, 1, 4, 1);  // from the tab (columns 2 to 8) to the d
    struct Case {
        Pos cursor;
        bool active;
    };
    for (const Case &c : {Case{{2, 1}, true}, Case{{5, 1}, true}, Case{{8, 1}, true}, Case{{11, 1}, true},
                          Case{{9, 1}, false}, Case{{1, 1}, false}, Case{{2, 2}, false}, Case{{2, 9}, false}}) {
        SCOPED_TRACE(testing::Message() << "cursor " << c.cursor.first << "," << c.cursor.second);
        v->cursor = TextPos{static_cast<int16_t>(c.cursor.first), c.cursor.second};
        EXPECT_EQ(active(), c.active);
    }
    h->extendingBlock = 1;
    EXPECT_TRUE(active()) << "a block being extended is active wherever the cursor is";
    h->extendingBlock = 0;

    setMode(EK_BLOCK_COLUMNS);
    setColumnBlock(3, 1, 6, 3);
    for (const Case &c : {Case{{3, 1}, true}, Case{{6, 1}, true}, Case{{3, 3}, true}, Case{{6, 3}, true},
                          Case{{4, 1}, false}, Case{{3, 2}, false}, Case{{7, 3}, false}}) {
        SCOPED_TRACE(testing::Message() << "column cursor " << c.cursor.first << "," << c.cursor.second);
        v->cursor = TextPos{static_cast<int16_t>(c.cursor.first), c.cursor.second};
        EXPECT_EQ(active(), c.active);
    }
}

// What each mode takes, seen through the deletion of the block: mode 0 includes its end
// character (or the line break at a line end), mode 1 whole lines (to the end of the last line).
TEST_F(Blocks, EachModeDeletesItsExtent) {
    struct Case {
        const char *name;
        uint8_t mode;
        Pos start, end;
        Lines after;
    };
    const Case cases[] = {
        {"selection excludes its end", EK_BLOCK_SELECTION, {1, 1}, {3, 1}, {"adef", "ghij", "klmn"}},
        {"chars include their end", EK_BLOCK_CHARS, {1, 1}, {3, 1}, {"aef", "ghij", "klmn"}},
        {"one character", EK_BLOCK_CHARS, {2, 2}, {2, 2}, {"abcdef", "ghj", "klmn"}},
        {"chars ending at a line end take the break", EK_BLOCK_CHARS, {4, 1}, {6, 1}, {"abcdghij", "klmn"}},
        {"chars ending beyond a line end too", EK_BLOCK_CHARS, {4, 1}, {9, 1}, {"abcdghij", "klmn"}},
        {"chars at the end of the last line stay", EK_BLOCK_CHARS, {1, 3}, {4, 3}, {"abcdef", "ghij", "k"}},
        {"lines before the last end at the next line", EK_BLOCK_LINES, {3, 1}, {1, 2}, {"klmn"}},
        {"lines ending on the last line keep an empty one", EK_BLOCK_LINES, {2, 2}, {0, 3}, {"abcdef", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load({"abcdef", "ghij", "klmn"});
        setOptions(EK_OPT_PERSISTENT_BLOCK);
        setMode(c.mode);
        setStreamBlock(static_cast<int16_t>(c.start.first), c.start.second, static_cast<int16_t>(c.end.first),
                       c.end.second);
        EXPECT_EQ(step([](CommandList &l) { l.deleteBlock(0); }), 0);
        EXPECT_EQ(text(), c.after);
        undo();
        EXPECT_EQ(text(), Lines({"abcdef", "ghij", "klmn"}));
        setMode(EK_BLOCK_SELECTION);
    }
}

TEST_F(Blocks, ExtendingByTwoCharactersSelectsThemAndTheNextMoveCollapsesTheBlock) {
    load({"abcdef"});
    CommandList l;
    l.beginExtend().charRight().charRight().extendToCursor().showBlock().end();
    runOk(l);
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{0, 1}, Pos{2, 1}));
    EXPECT_EQ(markAt(1), Pos(0, 1)) << "the anchor";
    EXPECT_EQ(+h->extendingBlock, 0);
    EXPECT_FALSE(hidden());
    EXPECT_TRUE(active());
    EXPECT_NE(notifiedMask() & EK_NOTIFY_BLOCK_STATE, 0) << "the block became active";

    notifications().clear();
    CommandList right;
    right.charRight().end();
    runOk(right);
    EXPECT_NE(notifiedMask() & EK_NOTIFY_BLOCK_STATE, 0) << "the block became inactive";
    EXPECT_TRUE(hidden());
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{2, 1}, Pos{2, 1})) << "collapsed where the cursor was";
    EXPECT_EQ(cursor(), std::make_pair(4, 1));
}

// Neither extension command shows the block; a new block begins hidden at the cursor.
TEST_F(Blocks, BeginExtendStartsAHiddenBlockAtTheCursorAndIgnoresACursorBelowTheText) {
    load({"abcdef", "gh"});
    v->cursor = TextPos{3, 5};
    CommandList below;
    below.beginExtend().end();
    runOk(below);
    EXPECT_EQ(+h->extendingBlock, 0);
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{0, 0}, Pos{0, 0}));

    v->cursor = TextPos{3, 1};
    CommandList l;
    l.beginExtend().end();
    runOk(l);
    EXPECT_EQ(+h->extendingBlock, 1);
    EXPECT_TRUE(hidden());
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{2, 1}, Pos{2, 1}));
    EXPECT_EQ(markAt(1), Pos(2, 1));

    CommandList extend;
    extend.extendToCursor().extendToCursor().end();
    runOk(extend);
    EXPECT_TRUE(hidden());
    EXPECT_EQ(+h->extendingBlock, 0);
}

// On an end of an active block the other end becomes the anchor: the block changes from there.
TEST_F(Blocks, ExtendingFromAnEndOfTheBlockKeepsTheOtherEnd) {
    load({"abcdefgh"});
    setStreamBlock(2, 1, 5, 1);
    v->cursor = TextPos{3, 1};  // on the start
    CommandList grow;
    grow.beginExtend().charLeft().extendToCursor().end();
    runOk(grow);
    EXPECT_EQ(markAt(1), Pos(5, 1));
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{1, 1}, Pos{5, 1}));
    EXPECT_FALSE(hidden()) << "the extension keeps the block shown";

    CommandList shrink;
    shrink.beginExtend().charRight().charRight().charRight().extendToCursor().end();
    runOk(shrink);
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{4, 1}, Pos{5, 1}));

    // Past the anchor the ends change places.
    v->cursor = TextPos{6, 1};  // on the end
    CommandList over;
    over.beginExtend().lineStart().extendToCursor().end();
    runOk(over);
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{0, 1}, Pos{4, 1}));
}

TEST_F(Blocks, AColumnBlockIsExtendedIntoAProperRectangle) {
    load({"0123456789abc", "0123456789abc", "0123456789abc", "0123456789abc", "0123456789abc", "x"});
    setMode(EK_BLOCK_COLUMNS);
    v->cursor = TextPos{10, 5};
    CommandList begin;
    begin.beginExtend().end();
    runOk(begin);
    EXPECT_EQ(colLine(h->columnAnchor), Pos(10, 5));
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{10, 5}, Pos{10, 5}));
    v->cursor = TextPos{4, 2};
    CommandList extend;
    extend.extendToCursor().end();
    runOk(extend);
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{4, 2}, Pos{10, 5}));

    // From the top right corner of the shown block the bottom left one is the anchor.
    setOptions(0, EK_OPT_BLOCK_HIDDEN);
    v->cursor = TextPos{10, 2};
    CommandList corner;
    corner.beginExtend().end();
    runOk(corner);
    EXPECT_EQ(colLine(h->columnAnchor), Pos(4, 5));
    v->cursor = TextPos{12, 1};
    runOk(extend);
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{4, 1}, Pos{12, 5}));
}

TEST_F(Blocks, ExtendingToACursorBelowTheTextReachesTheEndOfTheLastLine) {
    load({"abc", "de", "fghij"});
    v->cursor = TextPos{2, 1};
    CommandList begin;
    begin.beginExtend().end();
    runOk(begin);
    v->cursor = TextPos{3, 8};
    CommandList extend;
    extend.extendToCursor().end();
    runOk(extend);
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{1, 1}, Pos{5, 3}));
    EXPECT_EQ(cursor(), std::make_pair(6, 3)) << "on the end of the last line";

    // A persistent block leaves the cursor where it was.
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    h->extendingBlock = 1;
    v->cursor = TextPos{3, 8};
    runOk(extend);
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{1, 1}, Pos{5, 3}));
    EXPECT_EQ(cursor(), std::make_pair(3, 8));

    // A column block keeps the cursor's column on the last line.
    setOptions(0, EK_OPT_PERSISTENT_BLOCK);
    setMode(EK_BLOCK_COLUMNS);
    h->columnAnchor = TextPos{2, 1};
    h->extendingBlock = 1;
    v->cursor = TextPos{7, 9};
    runOk(extend);
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{2, 1}, Pos{7, 3}));
    EXPECT_EQ(cursor(), std::make_pair(7, 3));
}

// Only the rows whose highlighting changes are repainted when a block is extended.
TEST_F(Blocks, ExtensionRepaintsOnlyTheRowsBetweenTheOldAndTheNewEnd) {
    Lines lines;
    for (int i = 1; i <= 12; ++i) lines.push_back("line" + std::to_string(i));
    load(lines);
    v->cursor = TextPos{3, 2};
    CommandList begin;
    begin.beginExtend().lineDown().lineDown().lineDown().end();
    runOk(begin);
    clearRows(v);
    CommandList extend;
    extend.extendToCursor().end();
    runOk(extend);
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{2, 2}, Pos{2, 5}));
    for (int32_t n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        // From the old end's column on line 2 (byte 2: column 3), whole lines after it.
        const int expected = n == 2 ? 3 : (n >= 3 && n <= 5 ? 1 : 0);
        EXPECT_EQ(dirtyOf(v, n), expected);
    }

    // The end moves from line 5 to line 7: rows 5 to 7 only.
    setOptions(EK_OPT_PERSISTENT_BLOCK, EK_OPT_BLOCK_HIDDEN);
    v->cursor = TextPos{3, 5};
    CommandList again;
    again.beginExtend().lineDown().lineDown().end();
    runOk(again);
    clearRows(v);
    runOk(extend);
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{2, 2}, Pos{2, 7}));
    for (int32_t n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        const int expected = n == 5 ? 3 : (n == 6 || n == 7 ? 1 : 0);
        EXPECT_EQ(dirtyOf(v, n), expected);
    }
    // Neither end moves: nothing is repainted.
    v->cursor = TextPos{3, 7};
    CommandList same;
    same.beginExtend().end();
    runOk(same);
    clearRows(v);
    runOk(extend);
    for (int32_t n = 1; n <= 12; ++n) EXPECT_EQ(dirtyOf(v, n), 0) << n;
}

TEST_F(Blocks, GoToBookmarkReportsAnUnsetOrUnknownBookmarkAndLeavesTheCursor) {
    load({"abc", "defgh", "ij"});
    goTo(4, 2);
    CommandList set;
    set.setBookmark(3).end();
    runOk(set);
    goTo(2, 3);
    for (int16_t n : {0, 9, 10, -1, 300}) {
        SCOPED_TRACE(n);
        CommandList l;
        l.goToBookmark(n).end();
        runOk(l);
        EXPECT_EQ(l.result(0), 1);
        EXPECT_EQ(cursor(), std::make_pair(2, 3));
    }
    CommandList l;
    l.goToBookmark(3).end();
    runOk(l);
    EXPECT_EQ(l.result(0), 0);
    EXPECT_EQ(cursor(), std::make_pair(4, 2));
}

// A jump to another line leaves the old one as every vertical move does: its trailing blanks go.
TEST_F(Blocks, JumpsToAnotherLineTidyTheLineLeft) {
    load({"abc", "xyz"});
    goTo(2, 2);
    CommandList set;
    set.setBookmark(0).end();
    runOk(set);
    goTo(4, 1);
    step([](CommandList &l) { l.type(' ').type(' '); });
    EXPECT_EQ(line(1), "abc  ");
    CommandList jump;
    jump.goToBookmark(0).end();
    runOk(jump);
    EXPECT_EQ(cursor(), std::make_pair(2, 2));
    EXPECT_EQ(line(1), "abc");

    goTo(4, 1);
    step([](CommandList &l) { l.type(' '); });
    setMarkAt(1, 0, 2);
    CommandList back;
    back.goToPrevious().end();
    runOk(back);
    EXPECT_EQ(cursor(), std::make_pair(1, 2));
    EXPECT_EQ(line(1), "abc");
}

TEST_F(Blocks, GoToPreviousTwiceReturnsToTheStartOnTheByteItStandsOn) {
    load({"a\tbc", "xyz"});
    v->cursor = TextPos{3, 2};
    CommandList first;
    first.goToPrevious().end();
    runOk(first);
    EXPECT_EQ(cursor(), std::make_pair(3, 2)) << "an unset mark 1 is only set";
    EXPECT_EQ(markAt(1), Pos(2, 2));

    v->cursor = TextPos{5, 1};  // inside the tab
    CommandList twice;
    twice.goToPrevious().goToPrevious().end();
    runOk(twice);
    EXPECT_EQ(cursor(), std::make_pair(2, 1)) << "on the tab's first column";
    EXPECT_EQ(markAt(1), Pos(2, 2));
    CommandList once;
    once.goToPrevious().end();
    runOk(once);
    EXPECT_EQ(cursor(), std::make_pair(3, 2));
    EXPECT_EQ(markAt(1), Pos(1, 1));
}

TEST_F(Blocks, MarkCommandGoesToAndSetsMarks) {
    load({"abcdef", "ghijkl", "mnopqr", "st"});
    // Action 0 goes: to a stream mark, to line 1 for an unset one, to a column corner in mode 2.
    setMarkAt(4, 3, 2);
    CommandList go4;
    go4.mark(4, 0).end();
    runOk(go4);
    EXPECT_EQ(cursor(), std::make_pair(4, 2));
    CommandList go5;
    go5.mark(5, 0).end();
    runOk(go5);
    EXPECT_EQ(cursor(), std::make_pair(1, 1));

    setMode(EK_BLOCK_COLUMNS);
    setColumnBlock(3, 2, 9, 4);
    CommandList go3;
    go3.mark(3, 0).end();
    runOk(go3);
    EXPECT_EQ(cursor(), std::make_pair(9, 4));
    CommandList go2;
    go2.mark(2, 0).end();
    runOk(go2);
    EXPECT_EQ(cursor(), std::make_pair(3, 2));

    // Setting a column block end takes the cursor's visual position; undo brings the old one back.
    v->cursor = TextPos{12, 3};
    step([](CommandList &l) { l.mark(3, 1); });
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{3, 2}, Pos{12, 3}));
    undo();
    EXPECT_EQ(columnBlock(), std::make_pair(Pos{3, 2}, Pos{9, 4}));

    // In a stream mode the end is the cursor's byte position; other marks are set likewise.
    setMode(EK_BLOCK_SELECTION);
    setStreamBlock(1, 1, 2, 1);
    v->cursor = TextPos{5, 3};
    step([](CommandList &l) { l.mark(3, 1).mark(4, 2); });
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{1, 1}, Pos{4, 3}));
    EXPECT_EQ(markAt(4), Pos(4, 3));
    v->cursor = TextPos{6, 9};  // below the text: line 0
    step([](CommandList &l) { l.mark(2, 1); });
    EXPECT_EQ(markAt(2), Pos(0, 0));
    undo();
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{1, 1}, Pos{4, 3}));
    undo();
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{1, 1}, Pos{2, 1}));
}

TEST_F(Blocks, VisibilityCommandsAreUndoneAndRedone) {
    load({"abcdef", "ghij"});
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setStreamBlock(1, 1, 2, 2);
    // Showing a shown block changes nothing and logs nothing.
    step([](CommandList &l) { l.showBlock(); });
    EXPECT_EQ(+h->canUndo, 0);
    EXPECT_FALSE(hidden());

    clearRows(v);
    step([](CommandList &l) { l.hideBlock(); });
    EXPECT_TRUE(hidden());
    EXPECT_EQ(dirtyOf(v, 1), 2) << "the block is repainted from its start";
    EXPECT_EQ(dirtyOf(v, 2), 1);
    step([](CommandList &l) { l.hideBlock(); });  // already hidden: no step
    step([](CommandList &l) { l.toggleBlock(); });
    EXPECT_FALSE(hidden());
    step([](CommandList &l) { l.toggleBlock(); });
    EXPECT_TRUE(hidden());

    undo();
    EXPECT_FALSE(hidden());
    undo();
    EXPECT_TRUE(hidden());
    undo();
    EXPECT_FALSE(hidden());
    EXPECT_EQ(+h->canUndo, 0) << "three steps were logged";
    redo();
    EXPECT_TRUE(hidden());
}

// Undoing a block change restores the range and shows a block that was shown, but never hides one.
TEST_F(Blocks, UndoOfBlockStateShowsAShownBlockAndNeverHidesOne) {
    load({"abcdef", "ghij"});
    setOptions(EK_OPT_PERSISTENT_BLOCK);
    setStreamBlock(1, 1, 3, 1);
    v->cursor = TextPos{3, 2};
    step([](CommandList &l) { l.mark(3, 1); });
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{1, 1}, Pos{2, 2}));
    setOptions(EK_OPT_BLOCK_HIDDEN);
    undo();
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{1, 1}, Pos{3, 1}));
    EXPECT_FALSE(hidden()) << "the block was shown when the change was logged";
    redo();
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{1, 1}, Pos{2, 2}));
    EXPECT_FALSE(hidden());

    // Logged while hidden: the undo restores the range and leaves the block shown.
    setOptions(EK_OPT_BLOCK_HIDDEN);
    v->cursor = TextPos{5, 1};
    step([](CommandList &l) { l.mark(3, 1); });
    setOptions(0, EK_OPT_BLOCK_HIDDEN);
    undo();
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{1, 1}, Pos{2, 2}));
    EXPECT_FALSE(hidden());
}

TEST_F(Blocks, ClearMatchRepaintsTheMatchAndResetsTheRange) {
    load({"one two three", "four"});
    BlockRange match{};
    match.isColumn = 0;
    match.start = TextPos{4, 1};
    match.end = TextPos{7, 1};
    h->matchValid = 1;
    std::memcpy(&h->matchRange, &match, sizeof match);
    CommandList l;
    l.clearMatch().end();
    runOk(l);
    EXPECT_EQ(+h->matchValid, 0);
    uint8_t cleared[sizeof(BlockRange)];
    std::memcpy(cleared, &h->matchRange, sizeof cleared);
    std::vector<uint8_t> expected(sizeof(BlockRange), 0);
    expected[0] = 1;
    EXPECT_EQ(std::vector<uint8_t>(cleared, cleared + sizeof cleared), expected);
    EXPECT_EQ(dirtyOf(v, 1), 5) << "the match's rows from its visual start column";

    // Without a match nothing is repainted.
    clearRows(v);
    runOk(l);
    EXPECT_EQ(dirtyOf(v, 1), 0);
}

TEST_F(Blocks, TypingReplacesOrCollapsesARemovableBlock) {
    load({"abcdef"});
    setStreamBlock(1, 1, 3, 1);
    v->cursor = TextPos{4, 1};  // on the end: removable
    setOptions(EK_OPT_TYPING_REPLACES_BLOCK);
    step([](CommandList &l) { l.type('X'); });
    EXPECT_EQ(text(), Lines({"aXdef"}));
    EXPECT_EQ(cursor(), std::make_pair(3, 1));
    EXPECT_TRUE(hidden());
    undo();
    EXPECT_EQ(text(), Lines({"abcdef"}));
    EXPECT_EQ(streamBlock(), std::make_pair(Pos{1, 1}, Pos{3, 1}));
    EXPECT_FALSE(hidden()) << "the deleted block is shown again";

    // Without the option the block collapses to the cursor and the character goes in there.
    setOptions(0, EK_OPT_TYPING_REPLACES_BLOCK);
    v->cursor = TextPos{4, 1};
    step([](CommandList &l) { l.type('Y'); });
    EXPECT_EQ(text(), Lines({"abcYdef"}));
    EXPECT_TRUE(hidden());
    const auto block = streamBlock();
    EXPECT_EQ(block.first, block.second);

    // Delete removes a removable block instead of the character at the cursor.
    setOptions(EK_OPT_TYPING_REPLACES_BLOCK);
    setStreamBlock(4, 1, 6, 1);
    v->cursor = TextPos{5, 1};  // on the start
    step([](CommandList &l) { l.deleteChar(); });
    EXPECT_EQ(text(), Lines({"abcYef"}));
    EXPECT_EQ(cursor(), std::make_pair(5, 1));
    undo();
    EXPECT_EQ(text(), Lines({"abcYdef"}));
    setOptions(0, EK_OPT_TYPING_REPLACES_BLOCK);

    // A persistent block is not touched by typing.
    setOptions(EK_OPT_PERSISTENT_BLOCK | EK_OPT_TYPING_REPLACES_BLOCK, EK_OPT_BLOCK_HIDDEN);
    setStreamBlock(0, 1, 2, 1);
    v->cursor = TextPos{3, 1};
    step([](CommandList &l) { l.type('Z'); });
    EXPECT_EQ(text(), Lines({"abZcYdef"}));
    EXPECT_FALSE(hidden());
}

}  // namespace
