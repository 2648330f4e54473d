// The undo log: framing across page edges, steps, groups, merged walks, the limit, redo history,
// allocation failures, the archive queue and the undo commands.
#include "undo/undo_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command/handlers.h"
#include "ek_host.h"
#include "kernel/errors.h"
#include "kernel/instance.h"
#include "text/line_edit.h"
#include "text/line_store.h"

namespace {

// One application of a record, as a kind or the host callback saw it.
struct Applied {
    int32_t op;
    int32_t id;
    bool operator==(const Applied &o) const { return op == o.op && id == o.id; }
};
// A copy of a packed field, which gtest's assertions must not bind by reference.
template <class T> T v(T field) { return field; }

void PrintTo(const Applied &a, std::ostream *os) { *os << "{op " << a.op << ", id " << a.id << "}"; }

// Callbacks carry no context, so what they observe goes to the running test's fixture.
class UndoLogTest;
UndoLogTest *gTest = nullptr;

class UndoLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        gTest = this;
        ekhost::resetHeap();
        ki.hostAlloc = ekhost::hostAlloc;
        ki.hostFree = ekhost::hostFree;
        ki.hostMove = ekhost::hostMove;
        ki.hostIsBlank = ekhost::isBlank;  // the archive's line edits look for leading blanks
        ki.hostIsWordChar = ekhost::asciiIsWordChar;
        ki.hostFoldCase = ekhost::asciiFoldCase;
        ki.hostOtherCase = ekhost::asciiOtherCase;
        ki.hostIsFoldCase = ekhost::asciiIsFoldCase;
        std::memset(static_cast<void *>(&inst), 0, sizeof inst);
        inst.errorContext = &inst.ownContext;
        inst.allocator = &inst.ownAllocator;
        inst.hostRef = &inst.shared.kernelInterface;
        inst.shared.kernelInterface = &ki;
        inst.ownContext.hostRef = inst.hostRef;
        inst.ownAllocator.hostRef = inst.hostRef;
        initUndoLog(&inst);
        inst.shared.undoLimit = 256;
    }
    void TearDown() override {
        ekhost::stopFailing();
        clearUndoLog(&inst);
        if (storeMade) clearStore(&inst.undoText);
        EXPECT_EQ(v(inst.ownAllocator.blocks), 0);
        EXPECT_EQ(v(inst.ownAllocator.bytes), 0);
        EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
        gTest = nullptr;
    }

    template <class Body> int16_t guarded(Body &&body) { return protect(inst.errorContext, body); }

    // A command record: opcode, result, then the fields packed from offset 2.
    struct Command {
        uint8_t bytes[32] = {};
        int at = 2;
        explicit Command(uint8_t opcode) { bytes[0] = opcode; }
        template <class T> Command &field(T v) {
            std::memcpy(bytes + at, &v, sizeof v);
            at += static_cast<int>(sizeof v);
            return *this;
        }
    };
    int16_t run(void (*handler)(EditInstance *, uint8_t *), Command c) {
        if (inst.shared.classFixed == 0) inst.shared.commandClass = commandClass;  // as the interpreter
        return guarded([&] { handler(&inst, c.bytes); });
    }

    static void EK_CALL hostOp(int32_t op, int32_t id) { gTest->observe(op, id); }
    void observe(int32_t op, int32_t id) {
        applied.push_back({op, id});
        if (onApply) onApply();
    }

    int16_t hostRecord(int32_t id) {
        return run(cmdHostUndo, Command(EK_CMD_HOST_UNDO).field(&hostOp).field(id));
    }
    void beginStep() { ASSERT_EQ(run(cmdBeginUndoStep, Command(EK_CMD_BEGIN_UNDO_STEP)), 0); }
    // What the end of a list does for the log.
    void endList() {
        if (inst.undoLog.stepOpen != 0) {
            ASSERT_EQ(guarded([&] { endStep(&inst); }), 0);
        }
    }
    void step(uint8_t cls, std::vector<int32_t> ids) {
        commandClass = cls;
        beginStep();
        for (int32_t id : ids) ASSERT_EQ(hostRecord(id), 0);
        endList();
        expectConsistent();
    }
    void groupBegin() { ASSERT_EQ(run(cmdUndoGroupBegin, Command(EK_CMD_UNDO_GROUP_BEGIN)), 0); }
    void groupEnd() { ASSERT_EQ(run(cmdUndoGroupEnd, Command(EK_CMD_UNDO_GROUP_END)), 0); }
    // Undo or redo; returns what was applied.
    std::vector<Applied> walk(uint8_t opcode) {
        applied.clear();
        EXPECT_EQ(run(opcode == EK_CMD_UNDO ? cmdUndo : cmdRedo, Command(opcode)), 0);
        expectConsistent();
        return applied;
    }
    std::vector<Applied> undo() { return walk(EK_CMD_UNDO); }
    std::vector<Applied> redo() { return walk(EK_CMD_REDO); }
    void setLimit(int32_t v) { ASSERT_EQ(run(cmdSetUndoLimit, Command(EK_CMD_SET_UNDO_LIMIT).field(v)), 0); }

    // checkUndoLog's predicate, as an expectation rather than an abort.
    void expectConsistent() { EXPECT_TRUE(undoLogIsConsistent(&inst)); }

    // The record bodies from the oldest to the end, read by the framing rules alone.
    std::vector<uint8_t *> records() const {
        std::vector<uint8_t *> out;
        const UndoLog &log = inst.undoLog;
        uint8_t *page = log.firstPage, *pos = log.firstPos;
        auto fit = [&](int n) {
            if (page + kUndoPageSize - pos < n) {
                page = loadField<uint8_t *>(page + offsetof(UndoPage, next));
                pos = page + kUndoPageHeader;
            }
        };
        while (page != nullptr && !(page == log.endPage && pos == log.endPos) && out.size() < 100000) {
            int n = *pos;
            ++pos;
            fit(1);
            fit(n);
            out.push_back(pos);
            pos += n;
            fit(1);
            ++pos;
            fit(1);
        }
        return out;
    }
    static uint8_t flagsOf(const uint8_t *record) { return record[offsetof(UndoRecord, flags)]; }
    static uint8_t classOf(const uint8_t *record) { return record[offsetof(UndoRecord, undoClass)]; }
    static uint8_t *dataEndOf(const uint8_t *page) {
        return loadField<uint8_t *>(page + offsetof(UndoPage, dataEnd));
    }
    static uint8_t *nextOf(const uint8_t *page) { return loadField<uint8_t *>(page + offsetof(UndoPage, next)); }
    long pages() const { return ekhost::outstandingBlocks(); }  // the log is all that allocates
    long bytesLeft() const { return inst.undoLog.curPage + kUndoPageSize - inst.undoLog.curPos; }

    // Appends filler records (logged without a step) until exactly `left` bytes stay on the page.
    void fillPageUntil(long left) {
        if (inst.undoLog.curPage == nullptr) {
            ASSERT_NE(appendUndoRecord(&inst, kUndoRecordMin, applyUndoRecord), nullptr);
        }
        long remaining = bytesLeft() - left;
        ASSERT_GE(remaining, kUndoRecordMin + 2);
        while (remaining > 0) {
            long frame = remaining;
            if (frame > kUndoRecordMax + 2) frame = std::min<long>(202, remaining - (kUndoRecordMin + 2));
            ASSERT_NE(appendUndoRecord(&inst, static_cast<int>(frame - 2), applyUndoRecord), nullptr);
            remaining -= frame;
        }
        ASSERT_EQ(bytesLeft(), left);
    }

    // Counts DISCARD applications per id.
    std::map<int32_t, int> discards() const {
        std::map<int32_t, int> out;
        for (const Applied &a : applied)
            if (a.op == EK_UNDO_OP_DISCARD) ++out[a.id];
        return out;
    }

    KernelInterface ki{};
    // The line primitives (the archive test) read the instance's KernelInterface word through a
    // plain pointer, so the packed instance is placed where that word is aligned.
    static constexpr size_t kWordAt = offsetof(EditInstance, shared) + offsetof(InstanceShared, kernelInterface);
    alignas(void *) unsigned char instBytes[sizeof(EditInstance) + alignof(void *)];
    EditInstance &inst = *reinterpret_cast<EditInstance *>(
        instBytes + (alignof(void *) - kWordAt % alignof(void *)) % alignof(void *));
    uint8_t commandClass = 1;
    std::vector<Applied> applied;
    std::function<void()> onApply;
    bool storeMade = false;
};

// A kind that records which record was applied how.
std::vector<std::pair<uint8_t *, int>> *gKindCalls = nullptr;
void recordingKind(uint8_t *record, EditInstance *inst, int op) {
    gKindCalls->push_back({record, op});
    applyUndoRecord(record, inst, op);
}

TEST_F(UndoLogTest, FrameAtPageEdgeIsWrittenWalkedAndFailedAlike) {
    constexpr int n = 10;
    static_assert(n >= kUndoRecordMin);
    struct Case {
        long left;             // bytes free on the page before the record
        bool bodyOnNext;       // the body starts the next page
        bool trailingOnNext;   // the trailing length byte starts the next page
        bool needsPage;        // writing the frame needs a new page
        long dataEndBeforeLimit;  // where the old page's data ends, counted back from its end
    };
    const Case cases[] = {
        {1, true, true, true, 0},        // the leading byte is the page's last
        {2, true, true, true, 1},
        {5, true, true, true, 4},        // only the leading byte stays
        {n, true, true, true, n - 1},
        {n + 1, false, true, true, 0},   // the body fills the page exactly
        {n + 2, false, false, true, 0},  // the whole frame fits; the position moves on
        {n + 3, false, false, false, 0}, // one byte stays free
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("bytes left " + std::to_string(c.left));
        clearUndoLog(&inst);
        fillPageUntil(c.left);
        uint8_t *oldPage = inst.undoLog.curPage, *leading = inst.undoLog.curPos;
        const UndoLog before = inst.undoLog;
        const long pagesBefore = pages();
        std::vector<std::pair<uint8_t *, int>> calls;
        gKindCalls = &calls;

        if (c.needsPage) {  // no memory: the log stays as it was, no half frame
            ekhost::failAllocation(1);
            EXPECT_EQ(guarded([&] { appendUndoRecord(&inst, n, recordingKind); }), EK_ERR_NO_MEMORY);
            ekhost::stopFailing();
            EXPECT_EQ(std::memcmp(&inst.undoLog, &before, sizeof before), 0);
            EXPECT_EQ(dataEndOf(oldPage), oldPage + kUndoPageSize);
            EXPECT_EQ(pages(), pagesBefore);
            expectConsistent();
        }

        beginStep();
        uint8_t *body = appendUndoRecord(&inst, n, recordingKind);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(*leading, n);
        uint8_t *newPage = nextOf(oldPage);
        ASSERT_EQ(newPage != nullptr, c.needsPage);
        EXPECT_EQ(body, c.bodyOnNext ? newPage + kUndoPageHeader : leading + 1);
        EXPECT_EQ(*(c.trailingOnNext && !c.bodyOnNext ? newPage + kUndoPageHeader : body + n), n);
        EXPECT_EQ(dataEndOf(oldPage), oldPage + kUndoPageSize - c.dataEndBeforeLimit);
        EXPECT_EQ(v(inst.undoLog.endPage), +v(inst.undoLog.curPage));
        EXPECT_EQ(v(inst.undoLog.endPos), +v(inst.undoLog.curPos));
        expectConsistent();

        uint8_t *next = appendUndoRecord(&inst, kUndoRecordMin, recordingKind);
        ASSERT_NE(next, nullptr);
        endList();
        const UndoLog atEnd = inst.undoLog;

        // Back over both records: the walk ends on the leading byte on the old page.
        ASSERT_EQ(walkUndo(&inst, EK_UNDO_OP_UNDO, false), 1);
        EXPECT_EQ(calls, (std::vector<std::pair<uint8_t *, int>>{{next, 0}, {body, 0}}));
        EXPECT_EQ(v(inst.undoLog.curPage), oldPage);
        EXPECT_EQ(v(inst.undoLog.curPos), leading);
        EXPECT_EQ(v(inst.undoLog.currentRecord), body);
        expectConsistent();

        calls.clear();
        ASSERT_EQ(walkUndo(&inst, EK_UNDO_OP_REDO, false), 1);
        EXPECT_EQ(calls, (std::vector<std::pair<uint8_t *, int>>{{body, 1}, {next, 1}}));
        EXPECT_EQ(v(inst.undoLog.curPage), +atEnd.endPage);
        EXPECT_EQ(v(inst.undoLog.curPos), +atEnd.endPos);
        expectConsistent();
        gKindCalls = nullptr;
    }
}

TEST_F(UndoLogTest, BegunStepOfTwoRecordsIsUndoneAndRedoneWhole) {
    commandClass = 2;
    beginStep();
    ASSERT_EQ(hostRecord(1), 0);
    ASSERT_EQ(hostRecord(2), 0);
    EXPECT_EQ(v(inst.undoLog.stepOpen), 1);
    endList();
    std::vector<uint8_t *> r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(flagsOf(r[0]), EK_UNDO_STEP_START);
    EXPECT_EQ(flagsOf(r[1]), EK_UNDO_STEP_END);
    EXPECT_EQ(classOf(r[0]), 2);
    EXPECT_EQ(r[0][-1], static_cast<int>(sizeof(HostUndo)));  // the leading length byte
    EXPECT_EQ(v(inst.undoLog.stepOpen), 0);
    EXPECT_EQ(v(inst.shared.undoSteps), 1);
    expectConsistent();

    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 2}, {0, 1}}));
    EXPECT_EQ(v(inst.shared.undoSteps), 0);
    EXPECT_FALSE(canUndo(&inst));
    EXPECT_TRUE(canRedo(&inst));
    EXPECT_EQ(undo(), std::vector<Applied>{});  // nothing left: the count stays
    EXPECT_EQ(v(inst.shared.undoSteps), 0);

    EXPECT_EQ(redo(), (std::vector<Applied>{{1, 1}, {1, 2}}));
    EXPECT_EQ(v(inst.shared.undoSteps), 1);
    EXPECT_TRUE(canUndo(&inst));
    EXPECT_FALSE(canRedo(&inst));
    EXPECT_EQ(redo(), std::vector<Applied>{});
    EXPECT_EQ(v(inst.shared.undoSteps), 1);
}

TEST_F(UndoLogTest, WithoutBeginNothingIsFlaggedClosedOrCounted) {
    ASSERT_EQ(hostRecord(1), 0);
    ASSERT_EQ(hostRecord(2), 0);
    endList();
    for (uint8_t *r : records()) EXPECT_EQ(flagsOf(r), 0);
    EXPECT_EQ(v(inst.shared.undoSteps), 0);
    // With no start flag to stop at, the walk goes to the log's start.
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 2}, {0, 1}}));
}

TEST_F(UndoLogTest, LimitDropsTheOldestStep) {
    inst.shared.undoLimit = 2;
    step(2, {1, 2});
    step(2, {3});
    EXPECT_TRUE(applied.empty());
    step(2, {4});
    EXPECT_EQ(v(inst.shared.undoSteps), 2);
    EXPECT_EQ(applied, (std::vector<Applied>{{2, 1}, {2, 2}}));
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 4}}));
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 3}}));
    EXPECT_EQ(undo(), std::vector<Applied>{});
    EXPECT_FALSE(canUndo(&inst));
}

TEST_F(UndoLogTest, DroppingReleasesPagesAndDiscardsEachRecordOnce) {
    inst.shared.undoLimit = 3;
    const int steps = 3 * kUndoPageSize / static_cast<int>(sizeof(HostUndo) + 2);
    for (int32_t id = 1; id <= steps; ++id) step(2, {id});
    EXPECT_EQ(v(inst.shared.undoSteps), 3);
    std::map<int32_t, int> d = discards();
    ASSERT_EQ(d.size(), static_cast<size_t>(steps - 3));
    for (auto [id, count] : d) EXPECT_EQ(count, 1) << "id " << id;
    EXPECT_LE(pages(), 2);  // three small records span at most two pages
    EXPECT_EQ(loadField<uint8_t *>(v(inst.undoLog.firstPage) + offsetof(UndoPage, prev)), nullptr);
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, steps}}));
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, steps - 1}}));
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, steps - 2}}));
    EXPECT_EQ(undo(), std::vector<Applied>{});
}

TEST_F(UndoLogTest, GroupIsUndoneAndRedoneAsOneCountedStep) {
    step(1, {1});
    groupBegin();
    step(2, {2});
    step(3, {3, 4});
    step(4, {5});
    EXPECT_EQ(v(inst.shared.undoSteps), 1);  // steps inside the group are closed, not counted
    groupEnd();
    EXPECT_EQ(v(inst.shared.undoSteps), 2);
    EXPECT_EQ(v(inst.shared.undoGroupOpen), 0);
    std::vector<uint8_t *> r = records();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(flagsOf(r[1]), EK_UNDO_STEP_START | EK_UNDO_GROUP);
    EXPECT_EQ(flagsOf(r[6]), EK_UNDO_STEP_END | EK_UNDO_GROUP);
    EXPECT_EQ(classOf(r[1]), 1);
    EXPECT_EQ(classOf(r[6]), 1);

    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 5}, {0, 4}, {0, 3}, {0, 2}}));
    EXPECT_EQ(v(inst.shared.undoSteps), 1);
    EXPECT_EQ(redo(), (std::vector<Applied>{{1, 2}, {1, 3}, {1, 4}, {1, 5}}));
    EXPECT_EQ(v(inst.shared.undoSteps), 2);
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 5}, {0, 4}, {0, 3}, {0, 2}}));
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 1}}));
}

TEST_F(UndoLogTest, NestedGroupsAreWalkedToTheirMatchingMarker) {
    step(1, {1});
    groupBegin();
    step(2, {2});
    groupBegin();
    step(2, {3});
    groupEnd();
    step(2, {4});
    groupEnd();
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 4}, {0, 3}, {0, 2}}));
    EXPECT_EQ(redo(), (std::vector<Applied>{{1, 2}, {1, 3}, {1, 4}}));
}

TEST_F(UndoLogTest, MergingWalkTakesAlongStepsOfTheSameClass) {
    struct Case {
        std::vector<uint8_t> classes;               // one step each, id = index
        std::vector<std::vector<int32_t>> undos;    // the ids each undo takes, newest first
        std::vector<std::vector<int32_t>> redos;    // then each redo, oldest first
    };
    const Case cases[] = {
        {{2, 2, 2, 4}, {{3}, {2, 1, 0}}, {{0, 1, 2}, {3}}},  // typing, then a cursor move
        {{1, 1}, {{1}, {0}}, {{0}, {1}}},                    // class 1 is never taken along
        {{2, 0, 2}, {{2, 1, 0}}, {{0, 1, 2}}},               // class 0 always is
        {{0, 3, 3}, {{2, 1, 0}}, {{0}, {1, 2}}},             // a first step of class 0 takes no 3
        {{1, 0}, {{1}, {0}}, {{0, 1}}},
        {{2, 3}, {{1}, {0}}, {{0}, {1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.classes));
        clearUndoLog(&inst);
        inst.shared.undoSteps = 0;
        inst.shared.options = EK_OPT_UNDO_MERGE_CLASS;
        for (size_t i = 0; i < c.classes.size(); ++i) step(c.classes[i], {static_cast<int32_t>(i)});
        int32_t count = inst.shared.undoSteps;
        for (const auto &ids : c.undos) {
            std::vector<Applied> expected;
            for (int32_t id : ids) expected.push_back({EK_UNDO_OP_UNDO, id});
            EXPECT_EQ(undo(), expected);
            EXPECT_EQ(v(inst.shared.undoSteps), --count);  // one per walk, however many steps
        }
        EXPECT_FALSE(canUndo(&inst));
        for (const auto &ids : c.redos) {
            std::vector<Applied> expected;
            for (int32_t id : ids) expected.push_back({EK_UNDO_OP_REDO, id});
            EXPECT_EQ(redo(), expected);
            EXPECT_EQ(v(inst.shared.undoSteps), ++count);
        }
        EXPECT_FALSE(canRedo(&inst));
    }
}

TEST_F(UndoLogTest, SetClassHoldsForTheStepOnly) {
    inst.shared.options = EK_OPT_UNDO_MERGE_CLASS;
    commandClass = 2;
    beginStep();
    ASSERT_EQ(run(cmdSetClass, Command(EK_CMD_SET_CLASS).field(uint8_t{4})), 0);
    ASSERT_EQ(hostRecord(1), 0);
    commandClass = 2;
    ASSERT_EQ(hostRecord(2), 0);
    endList();
    EXPECT_EQ(v(inst.shared.classFixed), 0);
    step(2, {3});
    std::vector<uint8_t *> r = records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(classOf(r[0]), 4);
    EXPECT_EQ(classOf(r[1]), 4);
    EXPECT_EQ(classOf(r[2]), 2);
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 3}}));  // class 4 differs: not taken along
}

TEST_F(UndoLogTest, LoggingAfterUndoDiscardsTheRedoHistory) {
    inst.shared.undoLimit = INT32_MAX;
    // Enough steps for three pages; undo back onto the first page, then log anything.
    const int steps = 3 * kUndoPageSize / static_cast<int>(sizeof(HostUndo) + 2);
    for (int32_t id = 1; id <= steps; ++id) step(2, {id});
    ASSERT_GE(pages(), 3);
    while (v(inst.shared.undoSteps) > 5) ASSERT_EQ(undo().size(), 1u);
    applied.clear();
    ASSERT_EQ(hostRecord(1000), 0);
    std::vector<Applied> expected;
    for (int32_t id = 6; id <= steps; ++id) expected.push_back({EK_UNDO_OP_DISCARD, id});
    EXPECT_EQ(applied, expected);  // every thrown-away record, in log order
    EXPECT_EQ(pages(), 1);
    EXPECT_EQ(nextOf(v(inst.undoLog.curPage)), nullptr);
    EXPECT_FALSE(canRedo(&inst));
    EXPECT_EQ(records().size(), 6u);
    expectConsistent();
    EXPECT_EQ(redo(), std::vector<Applied>{});
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 1000}, {0, 5}}));
}

TEST_F(UndoLogTest, LimitZeroSwitchesUndoOffUntilAnotherLimit) {
    step(2, {1});
    step(2, {2});
    inst.shared.canUndo = 1;
    inst.shared.canRedo = 1;
    setLimit(0);
    EXPECT_EQ(applied, (std::vector<Applied>{{2, 1}, {2, 2}}));
    EXPECT_EQ(v(inst.shared.canUndo), 0);
    EXPECT_EQ(v(inst.shared.canRedo), 0);
    EXPECT_EQ(v(inst.undoLog.recording), 0);
    EXPECT_EQ(v(inst.shared.undoSteps), 0);
    EXPECT_EQ(pages(), 1);  // kept until reset or release
    int32_t limit = -1;
    ASSERT_EQ(run(cmdGetUndoLimit, Command(EK_CMD_GET_UNDO_LIMIT).field(&limit)), 0);
    EXPECT_EQ(limit, 0);

    // Host records are logged all the same, but nothing walks and no step begins.
    ASSERT_EQ(hostRecord(3), 0);
    EXPECT_TRUE(canUndo(&inst));
    EXPECT_EQ(undo(), std::vector<Applied>{});
    EXPECT_EQ(redo(), std::vector<Applied>{});
    beginStep();
    EXPECT_EQ(v(inst.undoLog.stepPending), 0);
    ASSERT_EQ(run(cmdSetClass, Command(EK_CMD_SET_CLASS).field(uint8_t{3})), 0);
    EXPECT_EQ(v(inst.shared.classFixed), 0);

    setLimit(256);
    EXPECT_EQ(v(inst.undoLog.recording), 1);
    EXPECT_EQ(v(inst.shared.undoSteps), 0);
    step(2, {4});
    EXPECT_EQ(v(inst.shared.undoSteps), 1);
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 4}}));
}

TEST_F(UndoLogTest, LoweringTheLimitKeepsTheUndoPosition) {
    for (int32_t id = 1; id <= 4; ++id) step(2, {id});
    ASSERT_EQ(undo().size(), 1u);
    applied.clear();
    setLimit(1);
    EXPECT_EQ(applied, (std::vector<Applied>{{2, 1}, {2, 2}}));
    EXPECT_EQ(v(inst.shared.undoSteps), 1);
    EXPECT_EQ(v(inst.shared.undoLimit), 1);
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 3}}));
    EXPECT_EQ(redo(), (std::vector<Applied>{{1, 3}}));
    EXPECT_EQ(redo(), (std::vector<Applied>{{1, 4}}));
}

// Once the log is empty, lowering the count one drop at a time would take 2^31 rounds.
TEST_F(UndoLogTest, HugeNegativeLimitEndsAtOnce) {
    step(2, {1});
    auto started = std::chrono::steady_clock::now();
    setLimit(INT32_MIN);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(v(inst.shared.undoSteps), INT32_MIN);
    EXPECT_EQ(v(inst.shared.undoLimit), INT32_MIN);
    EXPECT_EQ(discards(), (std::map<int32_t, int>{{1, 1}}));
    EXPECT_EQ(v(inst.undoLog.recording), 1);
}

// An unclosed oldest step can reach past the undo position; dropping it must not leave the
// position before the log's start, where its records would be applied or discarded again.
TEST_F(UndoLogTest, DroppingPastThePositionLeavesItAtTheNewStart) {
    commandClass = 2;
    ASSERT_EQ(hostRecord(1), 0);  // no step begun: no flags
    step(2, {2});
    step(2, {3});
    inst.shared.options = EK_OPT_UNDO_MERGE_CLASS;
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 3}, {0, 2}, {0, 1}}));
    inst.shared.options = 0;
    EXPECT_EQ(redo(), (std::vector<Applied>{{1, 1}, {1, 2}}));
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 2}}));  // the position now lies after record 1
    ASSERT_EQ(v(inst.shared.undoSteps), 1);
    applied.clear();
    setLimit(0);  // drops records 1 and 2, passing the position
    expectConsistent();
    EXPECT_FALSE(canUndo(&inst));
    setLimit(256);
    ASSERT_EQ(hostRecord(4), 0);
    EXPECT_EQ(discards(), (std::map<int32_t, int>{{1, 1}, {2, 1}, {3, 1}}));
    expectConsistent();
}

TEST_F(UndoLogTest, WalkRunsWithItsOptionsAndKeepsTheBlockHiddenChange) {
    step(2, {1});
    const int32_t options = EK_OPT_INSERT | EK_OPT_TAB_INDENT | EK_OPT_UNDO_MERGE_CLASS;
    inst.shared.options = options;
    int32_t seen = 0;
    uint8_t replaying = 0;
    bool logs = true;
    onApply = [&] {
        seen = inst.shared.options;
        replaying = inst.undoLog.replaying;
        logs = undoRecords(&inst);
        inst.shared.options ^= EK_OPT_BLOCK_HIDDEN;  // as a block record would
    };
    ASSERT_EQ(undo().size(), 1u);
    EXPECT_EQ(seen, (options | EK_OPT_KEEP_TRAILING_BLANKS | EK_OPT_PERSISTENT_BLOCK) & ~EK_OPT_TAB_INDENT);
    EXPECT_EQ(replaying, 1);
    EXPECT_FALSE(logs);
    EXPECT_EQ(v(inst.shared.options), options | EK_OPT_BLOCK_HIDDEN);
    EXPECT_EQ(v(inst.undoLog.replaying), 0);
    EXPECT_TRUE(undoRecords(&inst));
    ASSERT_EQ(redo().size(), 1u);
    EXPECT_EQ(v(inst.shared.options), options);
}

// Fails the n-th allocation (once, then from then on) for every n of a scenario that crosses
// pages, walks and logs again: failed commands report no memory, the log stays walkable over every
// record that was logged, and nothing leaks.
TEST_F(UndoLogTest, OutOfMemoryLeavesCompleteFrames) {
    for (ekhost::FailMode mode : {ekhost::FailMode::once, ekhost::FailMode::fromThen}) {
        for (long failAt = 1;; ++failAt) {
            SCOPED_TRACE("allocation " + std::to_string(failAt));
            clearUndoLog(&inst);
            inst.shared.undoSteps = 0;
            ekhost::resetHeap();
            ekhost::failAllocation(failAt, mode);
            int logged = 0;
            auto attempt = [&](int32_t id) {
                int16_t code = hostRecord(id);
                EXPECT_TRUE(code == 0 || code == EK_ERR_NO_MEMORY) << code;
                logged += code == 0;
                expectConsistent();
            };
            const int steps = 2 * kUndoPageSize / static_cast<int>(2 * (sizeof(HostUndo) + 2));
            for (int32_t id = 0; id < steps; ++id) {
                commandClass = 2;
                beginStep();
                attempt(2 * id);
                attempt(2 * id + 1);
                endList();
            }
            for (int i = 0; i < steps / 2; ++i) undo();
            // Exactly the records that were logged are in the log, and each can be walked over.
            EXPECT_EQ(static_cast<int>(records().size()), logged);
            while (canUndo(&inst)) ASSERT_FALSE(undo().empty());
            size_t redone = 0;
            while (canRedo(&inst)) {
                std::vector<Applied> a = redo();
                ASSERT_FALSE(a.empty());
                redone += a.size();
            }
            EXPECT_EQ(redone, records().size());
            bool failed = ekhost::failedAllocations() > 0;
            ekhost::stopFailing();
            clearUndoLog(&inst);
            EXPECT_EQ(ekhost::outstandingBlocks(), 0);
            if (!failed) break;
        }
    }
}

TEST_F(UndoLogTest, FailingFirstPageLeavesTheLogEmpty) {
    ekhost::failAllocation(1);
    EXPECT_EQ(hostRecord(1), EK_ERR_NO_MEMORY);
    EXPECT_EQ(v(inst.undoLog.curPage), nullptr);
    EXPECT_FALSE(canUndo(&inst));
    expectConsistent();
    ekhost::stopFailing();
    EXPECT_EQ(hostRecord(1), 0);
    EXPECT_EQ(undo(), (std::vector<Applied>{{0, 1}}));
}

TEST_F(UndoLogTest, ArchiveRangesCoalesceInBothDirections) {
    struct Case {
        int32_t from, to;                  // lines queued
        int32_t pendingFrom, pendingTo;    // the pending range afterwards
    };
    const Case steps[] = {
        {10, 12, 10, 12},  // the first range is taken as it is
        {13, 14, 10, 14},  // just below: grows downward
        {7, 9, 7, 14},     // just above: grows upward
        {15, 15, 7, 15},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Case &c = steps[i];
        SCOPED_TRACE(i);
        queueArchiveDeletion(&inst, makePos(c.from, 0), makePos(c.to, 3));
        EXPECT_EQ(v(inst.shared.archivePending), 1);
        EXPECT_EQ(v(inst.shared.archiveFrom), makePos(c.pendingFrom, 0));
        EXPECT_EQ(v(inst.shared.archiveTo), makePos(c.pendingTo, 3));
    }
}

TEST_F(UndoLogTest, ArchiveRangeApartDeletesThePendingOneAtOnce) {
    createStore(&inst.undoText, &inst);
    storeMade = true;
    ASSERT_EQ(guarded([&] {
                  ensureLine(&inst.undoText);
                  for (const char *text : {"a", "b", "c", "d", "e"}) {
                      TextPos start, end;
                      appendLine(&inst.undoText, reinterpret_cast<const uint8_t *>(text), 1, &start, &end);
                  }
              }),
              0);
    ASSERT_EQ(countLines(&inst.undoText), 6);
    queueArchiveDeletion(&inst, makePos(2, 0), makePos(3, 1));  // "a" and "b"
    queueArchiveDeletion(&inst, makePos(5, 0), makePos(5, 1));  // "d": not next to them
    EXPECT_EQ(countLines(&inst.undoText), 4);
    LineRecord *line = getLine(&inst.undoText, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(line->bytes()), +line->length), "c");
    EXPECT_EQ(v(inst.shared.archivePending), 1);
    EXPECT_EQ(v(inst.shared.archiveFrom), makePos(5, 0));
    EXPECT_EQ(v(inst.shared.archiveTo), makePos(5, 1));
}

}  // namespace
