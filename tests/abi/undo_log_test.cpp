// The undo log through the binary interface: steps, groups, the limit, merging by command class,
// redo history, host records, records across page boundaries, and the modified flags that the
// first change logs.
#include <string>
#include <utility>
#include <vector>

#include "editing_fixture.h"

namespace {

using ekhost::CommandList;

// Every call of the host undo callback (test code: a global is fine).
struct HostUndoCall {
    int32_t op;
    int32_t userData;
    int32_t options;  // the instance's options while the walk ran
    bool operator==(const HostUndoCall &o) const { return op == o.op && userData == o.userData; }
};
std::vector<HostUndoCall> hostUndoCalls;
InstanceHandle watchedInstance = nullptr;

void EK_CALL recordHostUndo(int32_t op, int32_t userData) {
    hostUndoCalls.push_back({op, userData, watchedInstance != nullptr ? +watchedInstance->options : 0});
}

std::vector<HostUndoCall> calls(int32_t op, std::vector<int32_t> userData) {
    std::vector<HostUndoCall> out;
    for (int32_t d : userData) out.push_back({op, d, 0});
    return out;
}

class UndoLog : public EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        hostUndoCalls.clear();
        watchedInstance = h;
    }
    void TearDown() override {
        watchedInstance = nullptr;
        EditingTest::TearDown();
    }
    // One closed step: begin, the commands, end.
    void step(const std::string &typed) {
        CommandList l;
        l.beginUndoStep().typeString(typed.c_str()).end();
        runOk(l);
    }
    void undo(int times = 1) {
        for (int i = 0; i < times; ++i) {
            CommandList l;
            l.undo().end();
            runOk(l);
        }
    }
    void redo(int times = 1) {
        for (int i = 0; i < times; ++i) {
            CommandList l;
            l.redo().end();
            runOk(l);
        }
    }
};

TEST_F(UndoLog, AStepOfTwoCharactersIsUndoneAndRedoneWhole) {
    CommandList l;
    l.beginUndoStep().type('a').type('b').end();
    runOk(l);
    EXPECT_EQ(text(), std::vector<std::string>{"ab"});
    EXPECT_EQ(+h->undoSteps, 1);
    EXPECT_EQ(+h->canUndo, 1);
    EXPECT_EQ(+h->canRedo, 0);
    undo();
    EXPECT_EQ(line(1), "");
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    EXPECT_EQ(+h->undoSteps, 0);
    EXPECT_EQ(+h->canUndo, 0);
    EXPECT_EQ(+h->canRedo, 1);
    redo();
    EXPECT_EQ(line(1), "ab");
    EXPECT_EQ(cursor(), std::make_pair(3, 1));
    EXPECT_EQ(+h->undoSteps, 1);
    // Nothing more to redo: nothing happens and the count stays.
    redo();
    EXPECT_EQ(line(1), "ab");
    EXPECT_EQ(+h->undoSteps, 1);
}

TEST_F(UndoLog, WithoutBeginStepNothingIsClosedAndOneUndoGoesBackToTheStart) {
    for (char c : {'a', 'b', 'c'}) {
        CommandList l;
        l.type(static_cast<uint8_t>(c)).end();
        runOk(l);
    }
    EXPECT_EQ(+h->undoSteps, 0);
    undo();
    EXPECT_EQ(line(1), "");
    EXPECT_EQ(+h->canUndo, 0);
    EXPECT_EQ(+h->undoSteps, 0) << "never below 0";
}

TEST_F(UndoLog, ALimitOfTwoKeepsTheTwoNewestSteps) {
    int32_t limit = -1;
    CommandList set;
    set.setUndoLimit(2).getUndoLimit(&limit).end();
    runOk(set);
    EXPECT_EQ(limit, 2);
    for (const char *s : {"a", "b", "c"}) step(s);
    EXPECT_EQ(+h->undoSteps, 2);
    undo(3);
    EXPECT_EQ(line(1), "a") << "the oldest step was dropped";
    EXPECT_EQ(+h->undoSteps, 0);
    redo(3);
    EXPECT_EQ(line(1), "abc");
    EXPECT_EQ(+h->undoSteps, 2);
}

TEST_F(UndoLog, LoweringTheLimitDropsOldStepsAndZeroSwitchesUndoOff) {
    for (const char *s : {"a", "b", "c", "d"}) step(s);
    undo();  // one step of redo history
    CommandList lower;
    lower.setUndoLimit(1).end();
    runOk(lower);
    EXPECT_EQ(+h->undoSteps, 1);
    undo(2);
    EXPECT_EQ(line(1), "ab");

    CommandList off;
    off.setUndoLimit(0).end();
    runOk(off);
    EXPECT_EQ(+h->canUndo, 0);
    EXPECT_EQ(+h->canRedo, 0);
    EXPECT_EQ(+h->undoSteps, 0);
    redo();
    undo();
    EXPECT_EQ(line(1), "ab") << "opcodes 65 and 66 do nothing";
    step("x");
    EXPECT_EQ(+h->canUndo, 0) << "nothing is recorded";
    EXPECT_EQ(+h->undoSteps, 0);

    CommandList on;
    on.setUndoLimit(256).end();
    runOk(on);
    EXPECT_EQ(+h->undoSteps, 0);
    step("y");
    EXPECT_EQ(+h->undoSteps, 1);
    undo();
    EXPECT_EQ(line(1), "abx");
}

TEST_F(UndoLog, AGroupOfStepsIsCountedOnceAndUndoneAsOne) {
    step("a");
    CommandList begin;
    begin.undoGroupBegin().end();
    runOk(begin);
    EXPECT_EQ(+h->undoGroupOpen, 1);
    for (const char *s : {"b", "c", "d"}) step(s);
    EXPECT_EQ(+h->undoSteps, 1) << "steps inside a group are not counted";
    CommandList end;
    end.undoGroupEnd().end();
    runOk(end);
    EXPECT_EQ(+h->undoGroupOpen, 0);
    EXPECT_EQ(+h->undoSteps, 2);
    undo();
    EXPECT_EQ(line(1), "a");
    EXPECT_EQ(+h->undoSteps, 1);
    redo();
    EXPECT_EQ(line(1), "abcd");
    EXPECT_EQ(+h->undoSteps, 2);
}

TEST_F(UndoLog, NestedGroupsAreWalkedToTheMatchingMarker) {
    CommandList l;
    l.undoGroupBegin().beginUndoStep().type('a').end();
    runOk(l);
    CommandList inner;
    inner.undoGroupBegin().beginUndoStep().type('b').undoGroupEnd().end();
    runOk(inner);
    CommandList outer;
    outer.beginUndoStep().type('c').undoGroupEnd().end();
    runOk(outer);
    step("d");
    undo();
    EXPECT_EQ(line(1), "abc");
    undo();
    EXPECT_EQ(line(1), "") << "the outer group, with the inner one inside it";
    redo();
    EXPECT_EQ(line(1), "abc");
}

// Three typing steps (class 2) and a cursor step (class 4), with merging by class.
TEST_F(UndoLog, MergingTakesAlongNeighbouringStepsOfTheSameClass) {
    setOptions(EK_OPT_UNDO_MERGE_CLASS);
    for (const char *s : {"a", "b", "c"}) step(s);
    CommandList move;
    move.beginUndoStep().columnLeft().columnLeft().end();
    runOk(move);
    EXPECT_EQ(+h->undoSteps, 4);
    undo();
    EXPECT_EQ(line(1), "abc");
    EXPECT_EQ(cursor(), std::make_pair(4, 1)) << "only the cursor step";
    undo();
    EXPECT_EQ(line(1), "") << "the three typing steps together";
    EXPECT_EQ(+h->undoSteps, 2) << "one walk counts one step";
    redo();
    EXPECT_EQ(line(1), "abc");
    EXPECT_EQ(cursor(), std::make_pair(4, 1)) << "redo takes the typing steps, not the cursor step";
    redo();
    EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(UndoLog, MergingTakesClassZeroAlongAndNeverClassOne) {
    setOptions(EK_OPT_UNDO_MERGE_CLASS);
    struct Case {
        const char *name;
        uint8_t middleClass;  // 0xff: the movement keeps its own class (4)
        std::string afterOneUndo;
    } cases[] = {{"class 0 in between", 0, ""}, {"class 4 in between", 0xff, "a"}, {"class 1 in between", 1, "a"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CommandList reset;
        reset.reset().end();
        runOk(reset);
        step("a");
        CommandList middle;
        middle.beginUndoStep();
        if (c.middleClass != 0xff) middle.setClass(c.middleClass);
        middle.columnLeft().columnRight().end();
        runOk(middle);
        step("b");
        undo();
        EXPECT_EQ(line(1), c.afterOneUndo);
    }
    // Two class-1 steps: one undo takes one of them.
    CommandList reset;
    reset.reset().end();
    runOk(reset);
    for (uint8_t mode : {EK_BLOCK_LINES, EK_BLOCK_CHARS}) {
        CommandList l;
        l.beginUndoStep().setBlockMode(mode).end();
        runOk(l);
    }
    undo();
    EXPECT_EQ(+h->blockMode, EK_BLOCK_LINES);
}

TEST_F(UndoLog, HostRecordsSeeEveryOperationAndTheWalkOptions) {
    setOptions(EK_OPT_TAB_INDENT, EK_OPT_KEEP_TRAILING_BLANKS | EK_OPT_PERSISTENT_BLOCK);
    const int32_t options = h->options;
    CommandList l;
    l.beginUndoStep().hostUndo(recordHostUndo, 7).hostUndo(recordHostUndo, 8).end();
    runOk(l);
    EXPECT_TRUE(hostUndoCalls.empty());
    EXPECT_EQ(+h->undoSteps, 1);
    undo();
    EXPECT_EQ(hostUndoCalls, calls(EK_UNDO_OP_UNDO, {8, 7}));
    for (const HostUndoCall &c : hostUndoCalls) {
        EXPECT_EQ(c.options, (options | EK_OPT_KEEP_TRAILING_BLANKS | EK_OPT_PERSISTENT_BLOCK) & ~EK_OPT_TAB_INDENT);
    }
    EXPECT_EQ(+h->options, options) << "restored after the walk";
    hostUndoCalls.clear();
    redo();
    EXPECT_EQ(hostUndoCalls, calls(EK_UNDO_OP_REDO, {7, 8}));
    hostUndoCalls.clear();

    // Undo, then any logged change: the redoable records are discarded, and redo does nothing.
    undo();
    hostUndoCalls.clear();
    step("x");
    EXPECT_EQ(hostUndoCalls, calls(EK_UNDO_OP_DISCARD, {7, 8}));
    EXPECT_EQ(+h->canRedo, 0);
    hostUndoCalls.clear();
    redo();
    EXPECT_TRUE(hostUndoCalls.empty());
    EXPECT_EQ(line(1), "x");
}

// Opcodes 2, 3 and 99 append whenever they run, even in a list that runs without recording.
TEST_F(UndoLog, HostRecordsAreLoggedInAListWithoutRecording) {
    setOptions(EK_OPT_LIST_NO_UNDO);
    CommandList l;
    l.hostUndo(recordHostUndo, 5).type('z').end();
    runOk(l);
    setOptions(0, EK_OPT_LIST_NO_UNDO);
    EXPECT_EQ(line(1), "z");
    undo();
    EXPECT_EQ(hostUndoCalls, calls(EK_UNDO_OP_UNDO, {5}));
    EXPECT_EQ(line(1), "z") << "the typing was not recorded";
}

TEST_F(UndoLog, DroppingTheOldestStepDiscardsItsRecords) {
    CommandList limit;
    limit.setUndoLimit(2).end();
    runOk(limit);
    for (int32_t i = 1; i <= 4; ++i) {
        CommandList l;
        l.beginUndoStep().hostUndo(recordHostUndo, i).end();
        runOk(l);
    }
    EXPECT_EQ(hostUndoCalls, calls(EK_UNDO_OP_DISCARD, {1, 2}));
}

// Steps of records of three sizes (23, 16 and 9 bytes framed) fill several pages, so frames start
// at every kind of offset near a page end; the host records tell the order of the walks. Lowering
// the limit then drops the oldest steps and gives their pages back.
TEST_F(UndoLog, RecordsAcrossPageBoundariesWalkBothWays) {
    constexpr int32_t kSteps = 700;
    CommandList limit;
    limit.setUndoLimit(1000).end();
    runOk(limit);
    const long blocksBefore = ekhost::outstandingBlocks();
    std::string expected;
    for (int32_t i = 0; i < kSteps; ++i) {
        CommandList l;
        l.beginUndoStep().hostUndo(recordHostUndo, i);
        if (i % 3 == 0) {
            l.type(static_cast<uint8_t>('a' + i % 26));
            expected += static_cast<char>('a' + i % 26);
        }
        if (i % 2 == 0) l.setBlockMode(i % 4 == 0 ? EK_BLOCK_LINES : EK_BLOCK_SELECTION);
        l.end();
        runOk(l);
    }
    EXPECT_GE(ekhost::outstandingBlocks() - blocksBefore, 4) << "the log spans several pages";
    EXPECT_EQ(line(1), expected);
    EXPECT_EQ(+h->undoSteps, kSteps);
    EXPECT_TRUE(hostUndoCalls.empty());

    std::vector<int32_t> undone, redone;
    for (int32_t i = kSteps - 1; i >= 0; --i) undone.push_back(i);
    undo(kSteps + 2);
    EXPECT_EQ(hostUndoCalls, calls(EK_UNDO_OP_UNDO, undone));
    EXPECT_EQ(+h->canUndo, 0);
    EXPECT_EQ(line(1), "");
    EXPECT_EQ(+h->blockMode, EK_BLOCK_SELECTION);
    hostUndoCalls.clear();
    for (int32_t i = 0; i < kSteps; ++i) redone.push_back(i);
    redo(kSteps + 2);
    EXPECT_EQ(hostUndoCalls, calls(EK_UNDO_OP_REDO, redone));
    EXPECT_EQ(line(1), expected);
    EXPECT_EQ(+h->canRedo, 0);

    hostUndoCalls.clear();
    CommandList lower;
    lower.setUndoLimit(10).end();
    runOk(lower);
    std::vector<int32_t> dropped;
    for (int32_t i = 0; i < kSteps - 10; ++i) dropped.push_back(i);
    EXPECT_EQ(hostUndoCalls, calls(EK_UNDO_OP_DISCARD, dropped));
    EXPECT_LE(ekhost::outstandingBlocks() - blocksBefore, 2) << "the pages before the new start are released";
    hostUndoCalls.clear();
    undo(12);
    EXPECT_EQ(hostUndoCalls, calls(EK_UNDO_OP_UNDO, {699, 698, 697, 696, 695, 694, 693, 692, 691, 690}));
}

// Each deletion moves a 1012-byte line into the archive, seven of which fill a chunk. Records
// thrown away as redo history or dropped beyond the limit give their archived lines back at the
// end of the list, so the memory in use stays level however often it happens.
TEST_F(UndoLog, DiscardedRecordsGiveTheirArchivedTextBack) {
    const std::string big(1012, 'q');
    load({"first", big, "third"});
    auto deleteLine2 = [&] {
        CommandList l;
        l.beginUndoStep().setMark(4, TextPos{0, 2}).setMark(5, TextPos{0, 3}).deleteBlock(1).end();
        runOk(l);
    };
    std::vector<int32_t> blocks;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        deleteLine2();
        ASSERT_EQ(line(2), "third");
        undo();
        ASSERT_EQ(line(2), big);
        step("");  // logs nothing: the redo history stays
        CommandList type;
        type.beginUndoStep().goToPosition(1, 1).type('x').end();
        runOk(type);
        EXPECT_EQ(+h->canRedo, 0);
        blocks.push_back(memoryStats(v).blocks);
    }
    for (size_t i = 2; i < blocks.size(); ++i) EXPECT_EQ(blocks[i], blocks[1]) << "round " << i;

    CommandList limit;
    limit.setUndoLimit(1).end();
    runOk(limit);
    std::vector<int32_t> dropped;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(testing::Message() << "dropping, round " << round);
        setOptions(EK_OPT_LIST_NO_UNDO);  // only the deletions are logged
        CommandList put;
        put.goToPosition(1, 2).typeString(big.c_str()).typeString("\r").end();
        runOk(put);
        setOptions(0, EK_OPT_LIST_NO_UNDO);
        deleteLine2();
        ASSERT_EQ(line(2), big);
        ASSERT_EQ(line(3), "third");
        dropped.push_back(memoryStats(v).blocks);
    }
    for (size_t i = 2; i < dropped.size(); ++i) EXPECT_EQ(dropped[i], dropped[1]) << "round " << i;
}

using ModifiedFlags = UndoLog;

TEST_F(ModifiedFlags, TheFirstChangeSetsBothBitsAndUndoingItClearsThem) {
    step("a");
    EXPECT_EQ(+h->modifiedFlags, 3);
    step("b");
    undo();
    EXPECT_EQ(+h->modifiedFlags, 3);
    undo();
    EXPECT_EQ(+h->modifiedFlags, 0);
    redo();
    EXPECT_EQ(+h->modifiedFlags, 3);
}

// The host clears bit 1 after the first step. A later change logs the flags only when every
// modification is logged; undoing that change then gives back the host's value.
TEST_F(ModifiedFlags, EveryModifyLogsTheFlagsOfEachChange) {
    for (bool every : {false, true}) {
        SCOPED_TRACE(every ? "every modify" : "first change only");
        CommandList reset;
        reset.reset().end();
        runOk(reset);
        h->modifiedFlags = 0;
        setOptions(every ? EK_OPT_UNDO_EVERY_MODIFY : 0, every ? 0 : EK_OPT_UNDO_EVERY_MODIFY);
        step("a");
        h->modifiedFlags = 1 | 0x10;  // a host bit beside the two kernel bits
        step("b");
        EXPECT_EQ(+h->modifiedFlags, 3 | 0x10);
        undo();
        EXPECT_EQ(+h->modifiedFlags, every ? 1 | 0x10 : 3 | 0x10);
        redo();
        EXPECT_EQ(+h->modifiedFlags, 3 | 0x10);
    }
}

}  // namespace
