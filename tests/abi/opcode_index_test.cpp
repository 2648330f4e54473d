// The index of all 119 opcodes through the binary interface: every record's size (as a conditional
// skips it), whether the interpreter refuses it on a read-locked instance, and the command class it
// stores before its handler runs.
#include <array>
#include <cstring>
#include <vector>

#include "abi_fixture.h"
#include "ek_streams.h"

namespace {

using ekhost::CommandList;

struct IndexEntry {
    uint8_t opcode;
    uint8_t size32;  // record size of the documented 32-bit layout, head included
    bool changesText;
    uint8_t commandClass;
};

// The opcode index as documented, in opcode order.
constexpr IndexEntry kIndex[EK_OPCODE_COUNT] = {
    {0, 2, 0, 0},     {1, 2, 0, 0},    {2, 2, 0, 1},    {3, 2, 0, 1},    {4, 10, 1, 1},   {5, 11, 0, 1},
    {6, 10, 1, 1},    {7, 11, 0, 1},   {8, 2, 0, 1},    {9, 16, 0, 1},   {10, 10, 0, 1},  {11, 2, 0, 1},
    {12, 6, 1, 1},    {13, 2, 1, 1},   {14, 6, 0, 4},   {15, 10, 0, 1},  {16, 2, 0, 4},   {17, 2, 0, 4},
    {18, 2, 0, 4},    {19, 2, 0, 4},   {20, 2, 0, 4},   {21, 2, 0, 4},   {22, 2, 0, 4},   {23, 2, 0, 4},
    {24, 2, 0, 4},    {25, 2, 0, 4},   {26, 2, 0, 4},   {27, 2, 0, 4},   {28, 2, 0, 4},   {29, 2, 0, 4},
    {30, 2, 0, 4},    {31, 2, 0, 4},   {32, 6, 0, 1},   {33, 2, 0, 1},   {34, 2, 1, 3},   {35, 2, 1, 3},
    {36, 2, 0, 1},    {37, 2, 0, 1},   {38, 2, 1, 1},   {39, 2, 1, 1},   {40, 3, 1, 1},   {41, 2, 0, 4},
    {42, 4, 0, 4},    {43, 4, 0, 1},   {44, 3, 1, 2},   {45, 12, 0, 1},  {46, 16, 0, 1},  {47, 6, 0, 1},
    {48, 2, 0, 0},    {49, 2, 0, 0},   {50, 2, 0, 0},   {51, 10, 1, 1},  {52, 6, 0, 1},   {53, 6, 1, 2},
    {54, 4, 1, 1},    {55, 4, 0, 4},   {56, 2, 0, 1},   {57, 2, 1, 2},   {58, 2, 0, 4},   {59, 2, 0, 4},
    {60, 2, 0, 4},    {61, 2, 0, 4},   {62, 6, 0, 1},   {63, 6, 0, 1},   {64, 3, 0, 1},   {65, 2, 1, 1},
    {66, 2, 1, 1},    {67, 6, 0, 1},   {68, 2, 0, 1},   {69, 8, 0, 4},   {70, 2, 0, 1},   {71, 2, 0, 1},
    {72, 14, 0, 1},   {73, 14, 0, 1},  {74, 6, 0, 1},   {75, 6, 0, 1},   {76, 6, 0, 1},   {77, 2, 0, 4},
    {78, 2, 0, 4},    {79, 2, 1, 1},   {80, 2, 1, 1},   {81, 3, 0, 1},   {82, 6, 0, 1},   {83, 6, 0, 1},
    {84, 10, 0, 1},   {85, 2, 0, 1},   {86, 22, 0, 1},  {87, 6, 0, 1},   {88, 8, 0, 4},   {89, 2, 0, 4},
    {90, 2, 0, 4},    {91, 2, 0, 4},   {92, 7, 0, 1},   {93, 3, 0, 4},   {94, 3, 0, 4},   {95, 10, 0, 1},
    {96, 12, 0, 1},   {97, 2, 0, 4},   {98, 2, 1, 1},   {99, 10, 0, 1},  {100, 6, 1, 2},  {101, 14, 0, 1},
    {102, 6, 0, 1},   {103, 10, 0, 1}, {104, 8, 0, 1},  {105, 7, 0, 1},  {106, 6, 0, 1},  {107, 6, 1, 1},
    {108, 2, 0, 1},   {109, 6, 0, 0},  {110, 10, 0, 1}, {111, 20, 0, 1}, {112, 3, 0, 1},  {113, 2, 0, 1},
    {114, 9, 0, 1},   {115, 2, 0, 4},  {116, 3, 0, 0},  {117, 8, 0, 0},  {118, 4, 0, 4},
};

constexpr uint32_t kPointerMasks[EK_OPCODE_COUNT] = {EK_CMD_POINTER_MASKS};
constexpr int32_t kNoSuchTag = 0x01000000;  // bytes 00 00 00 01: harmless wherever a walk lands in it
constexpr uint8_t kAlwaysMinusOne = 200;   // a condition code above 18 yields -1
constexpr uint8_t kClassSentinel = 0xee;

void EK_CALL ignoreHostUndo(int32_t, int32_t) {}

// A record of every opcode whose handler can run on a fresh instance: fields zero, every pointer
// field aimed at zeroed scratch memory, and real arguments where zeros would not do.
class Probe {
public:
    Probe(uint8_t opcode, EditView *otherView) : opcode_(opcode), otherView_(otherView) {
        scratch_.fill(0);
        reader_ = TextReader{};
        reader_.line = 1;
        nested_.endNested();
    }

    void append(CommandList &l) {
        switch (opcode_) {
        case EK_CMD_LOAD_TEXT: l.loadText(ekhost::ReadStream::callback, source_.userData()); return;
        case EK_CMD_INSERT_STREAM: l.insertStream(ekhost::ReadStream::callback, source_.userData()); return;
        case EK_CMD_SAVE_TEXT: l.saveText(ekhost::WriteStream::callback, sink_.userData(), 1); return;
        case EK_CMD_SAVE_BLOCK: l.saveBlock(ekhost::WriteStream::callback, sink_.userData(), 1); return;
        case EK_CMD_FIND_FIRST: l.findFirst(EK_FIND_FORWARD, "a", &searchHandle_, &found_); return;
        case EK_CMD_CALL_LIST: l.callList(nested_); return;
        case EK_CMD_SEEK_READER: l.seekReader(&reader_, 0, 0); return;
        case EK_CMD_READ_TEXT: l.readText(&reader_, scratch_.data(), 16, &count_); return;
        case EK_CMD_BEGIN_READ: l.beginRead(&reader_); return;
        case EK_CMD_IF: l.ifCondition(kAlwaysMinusOne, 0, 0, 0); return;
        case EK_CMD_HOST_UNDO: l.hostUndo(ignoreHostUndo, 0); return;
        case EK_CMD_COPY_FROM_INSTANCE: l.copyFromInstance(otherView_); return;
        case EK_CMD_FIND_IN_STRING: l.findInString(0, "", "a", &matchOffset_, &matchLength_); return;
        default: break;
        }
        l.op(opcode_);
        uint8_t *rec = l.record(l.count() - 1);
        uint32_t mask = kPointerMasks[opcode_];
        for (int off32 = 0; off32 < 32; ++off32) {
            if ((mask >> off32 & 1u) == 0) continue;
            void *p = scratch_.data();
            std::memcpy(rec + EK_CMD_FIELD_OFFSET(mask, off32), &p, sizeof p);
        }
    }

    // What the probe leaves behind: a search handle.
    void cleanUp(EditView *v, KernelInterface *ki) {
        if (searchHandle_ == nullptr) return;
        CommandList l;
        l.endFind(&searchHandle_).end();
        l.run(ki, v);
    }

private:
    uint8_t opcode_;
    EditView *otherView_;
    alignas(8) std::array<uint8_t, 4096> scratch_;
    TextReader reader_;
    CommandList nested_;
    ekhost::MemoryReader source_{"x\n"};
    ekhost::MemoryWriter sink_;
    void *searchHandle_ = nullptr;
    uint8_t found_ = 0;
    int16_t count_ = 0;
    int32_t matchOffset_ = 0, matchLength_ = 0;
};

class OpcodeIndex : public AbiTest {
protected:
    // Gives back every read lock the probe took.
    void unlock(EditView *v) {
        while (v->handle->lockCount > 0) {
            CommandList l;
            l.endRead().end();
            run(l, v);
        }
    }
};

TEST_F(OpcodeIndex, HostRecordSizesAreTheDocumentedOnes) {
    for (const IndexEntry &e : kIndex) {
        SCOPED_TRACE(testing::Message() << "opcode " << +e.opcode);
        EXPECT_EQ(ekhost::recordSize(e.opcode),
                  static_cast<size_t>(EK_CMD_RECORD_SIZE(kPointerMasks[e.opcode], e.size32)));
    }
}

// A false conditional with a then-part of one record skips the conditional and that record, each
// measured by its opcode's size, and continues with the record after it: a marker that stores
// result 1. A wrong size lands elsewhere (inside zero bytes, which run as no-ops, or past the marker).
TEST_F(OpcodeIndex, AConditionalSkipsEveryRecordByItsSize) {
    EditView *v = newInstance();
    ASSERT_NE(v, nullptr);
    for (const IndexEntry &e : kIndex) {
        SCOPED_TRACE(testing::Message() << "opcode " << +e.opcode);
        CommandList l;
        l.ifCondition(kAlwaysMinusOne, 0, 1, 0);
        size_t at = l.size();
        auto expected = static_cast<size_t>(EK_CMD_RECORD_SIZE(kPointerMasks[e.opcode], e.size32));
        l.raw(std::initializer_list<uint8_t>{e.opcode});
        for (size_t i = 1; i < expected; ++i) l.raw({0});
        ASSERT_EQ(l.size() - at, expected);
        size_t marker = l.size();
        l.goToTag(kNoSuchTag);
        for (int i = 0; i < 40; ++i) l.raw({0});
        l.raw({EK_CMD_END, EK_CMD_END});
        EXPECT_EQ(ki->runCommands(l.data(), v), 0x0100) << "the marker ran, and only it";
        EXPECT_EQ(l.data()[marker + 1], 1);
    }
}

TEST_F(OpcodeIndex, ReadLockRefusesExactlyTheTextChangingOpcodes) {
    EditView *other = newInstance();
    ASSERT_NE(other, nullptr);
    for (const IndexEntry &e : kIndex) {
        SCOPED_TRACE(testing::Message() << "opcode " << +e.opcode);
        EditView *v = newInstance();
        ASSERT_NE(v, nullptr);
        TextReader lockReader;
        CommandList lock;
        lock.beginRead(&lockReader).end();
        ASSERT_EQ(run(lock, v), 0);

        Probe probe(e.opcode, other);
        CommandList l;
        probe.append(l);
        if (e.opcode != EK_CMD_END && e.opcode != EK_CMD_END_NESTED) l.end();
        int16_t status = run(l, v);
        EXPECT_EQ((status & EK_STATUS_REFUSED) != 0, e.changesText) << "status " << std::hex << status;
        EXPECT_EQ(status & (EK_STATUS_END_UNKNOWN | EK_STATUS_NO_MEMORY), 0);
        if (e.changesText) {
            EXPECT_EQ(l.result(0), 0);
            EXPECT_EQ(+v->handle->lineCount, 1) << "the text was not touched";
        }
        unlock(v);
        probe.cleanUp(v, ki);
        EXPECT_EQ(releaseInstance(v), 1);
    }
}

// The class is stored before the handler runs and stays when an unknown opcode ends the list at
// once. Opcodes 32 and 92 run no handler and set no class; opcode 116 stores its own byte, unless
// recording is off, when only the interpreter's class remains.
TEST_F(OpcodeIndex, EveryHandlerRunsUnderItsOpcodesClass) {
    EditView *other = newInstance();
    ASSERT_NE(other, nullptr);
    for (const IndexEntry &e : kIndex) {
        if (e.opcode == EK_CMD_CALL_LIST || e.opcode == EK_CMD_IF) continue;
        SCOPED_TRACE(testing::Message() << "opcode " << +e.opcode);
        EditView *v = newInstance();
        ASSERT_NE(v, nullptr);
        if (e.opcode == EK_CMD_SET_CLASS) {
            CommandList off;
            off.setUndoLimit(0).end();
            run(off, v);
        }
        Probe probe(e.opcode, other);
        CommandList l;
        probe.append(l);
        if (e.opcode == EK_CMD_SET_CLASS) l.record(0)[2] = 3;
        bool ends = e.opcode == EK_CMD_END || e.opcode == EK_CMD_END_NESTED;
        if (!ends) l.op(EK_OPCODE_COUNT);
        v->handle->commandClass = kClassSentinel;
        int16_t status = run(l, v);
        EXPECT_EQ(status, ends ? 0 : EK_STATUS_END_UNKNOWN);
        EXPECT_EQ(+v->handle->commandClass, e.commandClass);
        unlock(v);
        probe.cleanUp(v, ki);
        EXPECT_EQ(releaseInstance(v), 1);
    }
}

// A class fixed by opcode 116 holds for every later command of the step, until the step ends.
TEST_F(OpcodeIndex, AFixedClassHoldsUntilTheStepEnds) {
    EditView *v = newInstance();
    ASSERT_NE(v, nullptr);
    CommandList l;
    l.beginUndoStep().setClass(2).columnRight().op(EK_OPCODE_COUNT);
    run(l, v);
    EXPECT_EQ(+v->handle->classFixed, 1);
    EXPECT_EQ(+v->handle->commandClass, 2) << "a cursor movement keeps the fixed class";
    CommandList close;
    close.end();
    run(close, v);
    EXPECT_EQ(+v->handle->classFixed, 0);
    CommandList after;
    after.columnRight().op(EK_OPCODE_COUNT);
    run(after, v);
    EXPECT_EQ(+v->handle->commandClass, 4);
}

}  // namespace
