// The command interpreter through the binary interface: unknown opcodes, the status word, result
// bytes, conditionals, nested lists, failing commands and the end-of-list bookkeeping.
#include <vector>

#include "abi_fixture.h"
#include "ek_streams.h"

namespace {

using ekhost::CommandList;

constexpr uint8_t kPoison = 0xee;      // a result byte the interpreter has not reached keeps this
constexpr uint8_t kAlwaysMinusOne = 200;  // a condition code above 18 yields -1
constexpr int32_t kNoSuchTag = 424242;    // going to it stores result 1

void poisonResults(CommandList &l) {
    for (size_t i = 0; i < l.count(); ++i) l.record(i)[1] = kPoison;
}

class Interpreter : public AbiTest {
protected:
    void SetUp() override {
        AbiTest::SetUp();
        v = newInstance();
        ASSERT_NE(v, nullptr);
    }
    EditView *v = nullptr;
};

TEST_F(Interpreter, UnknownOpcodeReturnsExactlyOneAndSkipsTheEndOfListWork) {
    struct Case {
        const char *name;
        CommandList list;
    };
    std::vector<Case> cases(5);
    cases[0].name = "119 first";
    cases[0].list.op(119);
    cases[1].name = "255 first";
    cases[1].list.op(255);
    cases[2].name = "after a no-op";
    cases[2].list.nop().op(119);
    cases[3].name = "after a command with result 1";
    cases[3].list.goToTag(kNoSuchTag).op(200);
    cases[4].name = "before an end";
    cases[4].list.op(119).end();
    setObserver(v->handle, 0, static_cast<int16_t>(0xffff), 1);
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.list, v), EK_STATUS_END_UNKNOWN);
        EXPECT_EQ(+v->handle->lineCount, 0) << "lineCount is not stored";
    }
    EXPECT_TRUE(notifications().empty());
}

TEST_F(Interpreter, UnknownOpcodeInANestedListEndsOnlyThatList) {
    CommandList nested;
    nested.op(119);
    CommandList l;
    l.callList(nested).goToTag(kNoSuchTag).end();
    EXPECT_EQ(run(l, v), EK_STATUS_END_UNKNOWN | 0x0100);
    EXPECT_EQ(l.result(1), 1) << "the outer list carries on";
    EXPECT_EQ(+v->handle->lineCount, 1);
}

TEST_F(Interpreter, ResultBytesAreClearedFirstAndOredIntoTheHighByte) {
    CommandList quiet;
    int32_t lines = -1;
    quiet.nop().getLineCount(&lines).end();
    poisonResults(quiet);
    EXPECT_EQ(run(quiet, v), 0);
    for (size_t i = 0; i < quiet.count(); ++i) EXPECT_EQ(quiet.result(i), 0) << "record " << i;

    // An unknown tag stores 1; saving when there is no valid block stores 2.
    ekhost::MemoryWriter sink;
    CommandList l;
    l.goToTag(kNoSuchTag).saveBlock(ekhost::WriteStream::callback, sink.userData(), 1).end();
    EXPECT_EQ(run(l, v), 0x0300);
    EXPECT_EQ(l.result(0), 1);
    EXPECT_EQ(l.result(1), 2);
}

TEST_F(Interpreter, ConditionalRunsItsThenPartOrItsElsePart) {
    // [if, then: goToTag (result 1), endNested; else: getLineCount (result 0), end]
    for (bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "condition true" : "condition false");
        int32_t count = -1;
        CommandList l;
        l.ifCondition(kAlwaysMinusOne, taken ? -1 : 0, 2, 1).goToTag(kNoSuchTag).endNested().getLineCount(&count).end();
        poisonResults(l);
        EXPECT_EQ(run(l, v), taken ? 0x0100 : 0);
        EXPECT_EQ(l.result(0), 0);
        EXPECT_EQ(l.result(1), taken ? 1 : kPoison);
        EXPECT_EQ(l.result(2), taken ? 0 : kPoison);
        EXPECT_EQ(l.result(3), taken ? kPoison : 0);
        EXPECT_EQ(count != -1, !taken);
        EXPECT_EQ(l.result(4), 0);
    }
}

TEST_F(Interpreter, NestedConditionalsAreSkippedRecordByRecord) {
    // The outer then-part holds an inner conditional with its own then-part; the outer skip must
    // measure every record (sizes 7, 6, 2, 2) to land after the outer else-part.
    int32_t count = -1;
    CommandList l;
    l.ifCondition(kAlwaysMinusOne, -1, 4, 1)
        .ifCondition(kAlwaysMinusOne, -1, 2, 0).goToTag(kNoSuchTag).endNested()
        .endNested()
        .getLineCount(&count)  // outer else-part: skipped
        .goToTag(kNoSuchTag)   // runs
        .end();
    poisonResults(l);
    EXPECT_EQ(run(l, v), 0x0100);
    EXPECT_EQ(l.result(2), 1);
    EXPECT_EQ(l.result(5), kPoison);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(l.result(6), 1);
}

TEST_F(Interpreter, NestedListsOrTheirStatusAndMayEndWithEitherEndRecord) {
    CommandList endsNested, endsTop;
    endsNested.goToTag(kNoSuchTag).endNested();
    endsTop.goToTag(kNoSuchTag).end();
    CommandList l;
    l.callList(endsNested).callList(endsTop).nop().end();
    poisonResults(l);
    EXPECT_EQ(run(l, v), 0x0100);
    EXPECT_EQ(l.result(2), 0) << "the outer list went on after both";
}

TEST_F(Interpreter, TextChangedInANestedListIsNotifiedAgainByTheOuterList) {
    setObserver(v->handle, 0, EK_NOTIFY_TEXT_CHANGED, 3);
    CommandList nested;
    nested.type('a').endNested();
    CommandList l;
    l.callList(nested).nop().end();
    run(l, v);
    // The nested list's notice also carries the undo state its typing changed; the outer list has
    // only the text change left to report.
    EXPECT_EQ(notifications(),
              (std::vector<Notification>{{3, EK_NOTIFY_TEXT_CHANGED | EK_NOTIFY_UNDO_STATE, v->handle},
                                         {3, EK_NOTIFY_TEXT_CHANGED, v->handle}}));
}

// The first allocation of the list is the undo page for the cursor record: the first movement
// fails before it moves, the second runs.
TEST_F(Interpreter, OutOfMemoryFailsOneCommandAndTheListGoesOn) {
    ekhost::failAllocation(1);
    CommandList l;
    l.columnRight().columnRight().end();
    int16_t status = run(l, v);
    ekhost::stopFailing();
    EXPECT_EQ(status, EK_STATUS_NO_MEMORY);
    EXPECT_EQ(ekhost::failedAllocations(), 1);
    EXPECT_EQ(+v->cursor.column, 2);
}

TEST_F(Interpreter, CursorColumnRuleAtTheEndOfTheList) {
    struct Case {
        const char *text;
        bool freeCursor;
        int16_t goTo;
        int16_t expected;
    } cases[] = {
        {"", true, 50, 50},          {"", false, 50, 1},
        {"0123456789", false, 50, 11}, {"0123456789", false, 5, 5}, {"0123456789", true, 50, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" free " << c.freeCursor << " to " << c.goTo);
        CommandList clear;
        clear.reset().typeString(c.text).end();
        run(clear, v);
        v->handle->options = c.freeCursor ? EK_DEFAULT_OPTIONS : EK_DEFAULT_OPTIONS & ~EK_OPT_FREE_CURSOR;
        CommandList l;
        l.goToPosition(c.goTo, 1).end();
        run(l, v);
        EXPECT_EQ(+v->cursor.column, c.expected);
        EXPECT_EQ(+v->cursor.line, 1);
    }
}

TEST_F(Interpreter, ListWithoutUndoLeavesNothingToUndo) {
    setObserver(v->handle, 0, EK_NOTIFY_UNDO_STATE, 8);
    v->handle->options = EK_DEFAULT_OPTIONS | EK_OPT_LIST_NO_UNDO;
    CommandList move;
    move.columnRight().end();
    run(move, v);
    EXPECT_EQ(+v->cursor.column, 2);
    EXPECT_EQ(+v->handle->canUndo, 0);
    EXPECT_TRUE(notifications().empty());

    v->handle->options = EK_DEFAULT_OPTIONS;
    CommandList undo;
    undo.undo().end();
    run(undo, v);
    EXPECT_EQ(+v->cursor.column, 2) << "the movement was not recorded";
    // Recording is back on for the next list.
    run(move, v);
    EXPECT_EQ(+v->handle->canUndo, 1);
    EXPECT_EQ(notifications(), (std::vector<Notification>{{8, EK_NOTIFY_UNDO_STATE, v->handle}}));
}

}  // namespace
