// The end-of-list bookkeeping of the interpreter through the binary interface: which view a list
// works on, the change flag that outlives lists when its notification is masked, the block-state
// notice of nested lists and lists without undo recording.
#include <string>
#include <vector>

#include "editing_fixture.h"

namespace {

using ekhost::CommandList;

using CommandLists = EditingTest;

TEST_F(CommandLists, AListWorksOnItsViewAndCorrectsOnlyThatCursor) {
    load({"0123456789", "abc"});
    setOptions(0, EK_OPT_FREE_CURSOR);
    EditView *w = addView(v);
    v->cursor = TextPos{40, 1};
    w->cursor = TextPos{1, 2};
    CommandList l;
    l.goToPosition(30, 2).end();
    runOk(l);
    EXPECT_EQ(+h->currentView, v);
    EXPECT_EQ(colLine(v->cursor), std::make_pair(4, 2)) << "put after the last character of abc";
    v->cursor = TextPos{40, 1};
    CommandList other;
    other.goToPosition(20, 1).end();
    EXPECT_EQ(run(other, w), 0);
    EXPECT_EQ(+h->currentView, w);
    EXPECT_EQ(colLine(w->cursor), std::make_pair(11, 1));
    EXPECT_EQ(colLine(v->cursor), std::make_pair(40, 1)) << "another view's cursor is not the list's";
}

TEST_F(CommandLists, ANestedListAppliesTheCursorRuleAtItsOwnEnd) {
    load({"abc"});
    setOptions(0, EK_OPT_FREE_CURSOR);
    CommandList nested;
    nested.goToPosition(9, 1).endNested();
    // After the nested list the cursor has been corrected; a conditional on "at line end" sees it.
    uint8_t atEnd = 0xee;
    CommandList l;
    l.callList(nested).test(EK_COND_AT_LINE_END, 1, &atEnd).end();
    runOk(l);
    EXPECT_EQ(atEnd, 1);
    EXPECT_EQ(cursor(), std::make_pair(4, 1));
}

// With bit 0 of notifyMask clear the change flag is not cleared at the start of a list: it stays
// set, unreported, until a list starts with the bit set again.
TEST_F(CommandLists, AMaskedChangeFlagOutlivesItsList) {
    h->notifyMask = static_cast<int16_t>(0xffff & ~EK_NOTIFY_TEXT_CHANGED);
    CommandList type;
    type.type('a').end();
    runOk(type);
    EXPECT_EQ(+h->changedInList, 1);
    EXPECT_EQ(notifiedMask() & EK_NOTIFY_TEXT_CHANGED, 0);
    notifications().clear();
    CommandList empty;
    empty.end();
    runOk(empty);
    EXPECT_EQ(+h->changedInList, 1) << "kept from the earlier list";
    EXPECT_TRUE(notifications().empty());

    h->notifyMask = static_cast<int16_t>(0xffff);
    runOk(empty);
    EXPECT_EQ(+h->changedInList, 0);
    EXPECT_TRUE(notifications().empty()) << "cleared at the start, nothing changed since";
}

// Each run compares the block state with its own start: a nested list that shows the block
// reports it, and so does the list around it.
TEST_F(CommandLists, BlockStateIsReportedByTheNestedListAndTheOuterOne) {
    load({"abcdef"});
    CommandList nested;
    nested.setMark(2, TextPos{1, 1}).setMark(3, TextPos{4, 1}).showBlock().endNested();
    CommandList l;
    l.callList(nested).nop().end();
    runOk(l);
    std::vector<int32_t> masks;
    for (const Notification &n : notifications()) masks.push_back(n.mask & EK_NOTIFY_BLOCK_STATE);
    EXPECT_EQ(masks, (std::vector<int32_t>{EK_NOTIFY_BLOCK_STATE, EK_NOTIFY_BLOCK_STATE}));

    notifications().clear();
    CommandList hide;
    hide.hideBlock().showBlock().end();
    runOk(hide);
    EXPECT_EQ(notifiedMask() & EK_NOTIFY_BLOCK_STATE, 0) << "active before and after";
}

void EK_CALL ignoreHostUndo(int32_t, int32_t) {}

// A list run without recording does not refresh canUndo and canRedo, though a host record that it
// logs anyway makes something undoable; the next list refreshes them.
TEST_F(CommandLists, AListWithoutUndoLeavesTheUndoStateAsItWas) {
    setOptions(EK_OPT_LIST_NO_UNDO);
    CommandList host;
    host.hostUndo(ignoreHostUndo, 0).end();
    runOk(host);
    EXPECT_EQ(+h->canUndo, 0) << "not refreshed after a list without recording";
    EXPECT_TRUE(notifications().empty());
    setOptions(0, EK_OPT_LIST_NO_UNDO);
    CommandList empty;
    empty.end();
    runOk(empty);
    EXPECT_EQ(+h->canUndo, 1);
    EXPECT_EQ(notifiedMask(), EK_NOTIFY_UNDO_STATE);
}

}  // namespace
