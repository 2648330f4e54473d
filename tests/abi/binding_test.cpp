// EK_INIT through the binary interface: version check, the filled record, the fold table, and
// what happens when the host has no memory.
#include <cstddef>
#include <vector>

#include "abi_fixture.h"

#if EK_ABI32
// Eleven four-byte pointers fill 0x04 to 0x2f, so pinning the first and the last slot is enough to
// notice an entry point added or dropped between them.
static_assert(offsetof(KernelInterface, createInstance) == 0x04 && offsetof(KernelInterface, freeKeywordLists) == 0x2c,
              "entry point slots");
// The eight callbacks follow without a gap, 0x30 to 0x4f in steps of four. Each offset is pinned
// by itself, because several callbacks have the same signature and could trade places without a
// type error.
static_assert(offsetof(KernelInterface, hostAlloc) == 0x30 && offsetof(KernelInterface, hostFree) == 0x34 &&
                  offsetof(KernelInterface, hostMove) == 0x38 && offsetof(KernelInterface, hostFoldCase) == 0x3c &&
                  offsetof(KernelInterface, hostOtherCase) == 0x40 && offsetof(KernelInterface, hostIsFoldCase) == 0x44 &&
                  offsetof(KernelInterface, hostIsWordChar) == 0x48 && offsetof(KernelInterface, hostIsBlank) == 0x4c,
              "host callback slots");
// The list pointer sits at 0xba, which is not a multiple of four, so the record must be packed.
// Natural alignment would put padding before it and shift the fold table as well.
static_assert(offsetof(KernelInterface, singleByteText) == 0x50 && offsetof(KernelInterface, nextKeywordSetId) == 0x51 &&
                  offsetof(KernelInterface, fixedKeywordSets) == 0x52 && offsetof(KernelInterface, keywordSetList) == 0xba &&
                  offsetof(KernelInterface, foldTable) == 0xbe,
              "registry and fold table");
#endif

namespace {

// Counts the calls of every callback handed to EK_INIT (test code: globals are fine).
struct CallbackCalls {
    int alloc = 0, release = 0, move = 0, otherCase = 0, isFoldCase = 0, isWordChar = 0, isBlank = 0;
    // The arguments are kept rather than a count, so that a test can check the order of the calls
    // as well as their number.
    std::vector<int> foldCaseArgs;
    std::vector<int32_t> allocSizes;
    int total() const {
        return alloc + release + move + otherCase + isFoldCase + isWordChar + isBlank +
               static_cast<int>(foldCaseArgs.size());
    }
};
// The callbacks receive no context argument, so what they record has to live outside them. SetUp
// empties it; a test that wants counts for each of several bindings has to reset it in between.
CallbackCalls calls;

// Counts first and then forwards to the real allocator, so a request that fails is counted too and
// the heap's leak check still sees the block.
void *EK_CALL countAlloc(int32_t size) {
    ++calls.alloc;
    calls.allocSizes.push_back(size);
    return ekhost::hostAlloc(size);
}
void EK_CALL countFree(void *block) {
    ++calls.release;
    ekhost::hostFree(block);
}
void EK_CALL countMove(int32_t n, const void *from, void *to) {
    ++calls.move;
    ekhost::hostMove(n, from, to);
}
uint8_t EK_CALL countFold(uint8_t c) {
    calls.foldCaseArgs.push_back(c);
    return ekhost::asciiFoldCase(c);
}
uint8_t EK_CALL countOther(uint8_t c) {
    ++calls.otherCase;
    return ekhost::asciiOtherCase(c);
}
uint8_t EK_CALL countIsFold(uint8_t c) {
    ++calls.isFoldCase;
    return ekhost::asciiIsFoldCase(c);
}
uint8_t EK_CALL countIsWord(uint8_t c) {
    ++calls.isWordChar;
    return ekhost::asciiIsWordChar(c);
}
uint8_t EK_CALL countIsBlank(uint8_t c) {
    ++calls.isBlank;
    return ekhost::isBlank(c);
}

ekhost::HostCallbacks countingCallbacks(uint32_t version = EK_HOST_VERSION) {
    ekhost::HostCallbacks cb;
    cb.isBlank = countIsBlank;
    cb.isWordChar = countIsWord;
    cb.isFoldCase = countIsFold;
    cb.otherCase = countOther;
    cb.foldCase = countFold;
    cb.move = countMove;
    cb.release = countFree;
    cb.alloc = countAlloc;
    cb.hostVersion = version;
    return cb;
}

// Binds kernels itself, since these tests vary the callbacks and the version; each successful
// binding is kept in bound until TearDown releases it.
class Binding : public ::testing::Test {
protected:
    void SetUp() override {
        ekhost::resetHeap();
        calls = CallbackCalls{};
    }
    void TearDown() override {
        ekhost::stopFailing();
        for (KernelInterface *ki : bound) ekhost::releaseKernel(ki);
        EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
    }
    KernelInterface *bind(const ekhost::HostCallbacks &cb) {
        KernelInterface *ki = ekhost::bindKernel(kernelInit(), cb);
        if (ki != nullptr) bound.push_back(ki);
        return ki;
    }
    std::vector<KernelInterface *> bound;
};

// Accepted means that the upper 16 bits equal 0x0040. The cases sit on both edges: 0x0040ffff
// passes and 0x00410000 does not, 0x003fffff is just too low, and 0x40000000 has the right digits
// in the wrong place.
TEST_F(Binding, HostVersionIsJudgedByItsHighHalfOnly) {
    struct Case {
        uint32_t version;
        bool accepted;
    } cases[] = {
        {0x00400000, true}, {0x0040ffff, true}, {0x00401234, true},  {0x00410000, false},
        {0x0041ffff, false}, {0x00000000, false}, {0x003fffff, false}, {0x40000000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "version 0x" << c.version);
        // An accepted case leaves its allocation and fold calls counted; without a reset the next
        // refused case would not start from zero.
        calls = CallbackCalls{};
        KernelInterface *ki = bind(countingCallbacks(c.version));
        EXPECT_EQ(ki != nullptr, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(calls.total(), 0) << "a refused binding calls nothing";
        }
    }
}

TEST_F(Binding, RecordHoldsVersionEntryPointsAndTheCallbacksAsGiven) {
    ekhost::HostCallbacks cb = countingCallbacks();
    KernelInterface *ki = bind(cb);
    ASSERT_NE(ki, nullptr);
    EXPECT_EQ(calls.allocSizes, std::vector<int32_t>{static_cast<int32_t>(sizeof(KernelInterface))});
    // The unary plus copies the field into a temporary. The EXPECT macros take their arguments by
    // reference, which must not be bound to a possibly misaligned field of a packed record; it
    // also makes a byte print as a number.
    EXPECT_EQ(+ki->version, EK_KERNEL_VERSION);
    const void *entries[] = {
        reinterpret_cast<const void *>(ki->createInstance),   reinterpret_cast<const void *>(ki->runCommands),
        reinterpret_cast<const void *>(ki->releaseInstance),  reinterpret_cast<const void *>(ki->prepareDisplay),
        reinterpret_cast<const void *>(ki->getDisplayLine),   reinterpret_cast<const void *>(ki->defineKeywordSet),
        reinterpret_cast<const void *>(ki->keywordSetDefined), reinterpret_cast<const void *>(ki->newKeywordSetId),
        reinterpret_cast<const void *>(ki->enumKeywordSets),  reinterpret_cast<const void *>(ki->loadKeywordLists),
        reinterpret_cast<const void *>(ki->freeKeywordLists),
    };
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i) {
        EXPECT_NE(entries[i], nullptr) << "entry point " << i;
        for (size_t j = 0; j < i; ++j) EXPECT_NE(entries[i], entries[j]) << "entry points " << j << " and " << i;
    }
    EXPECT_EQ(+ki->hostAlloc, cb.alloc);
    EXPECT_EQ(+ki->hostFree, cb.release);
    EXPECT_EQ(+ki->hostMove, cb.move);
    EXPECT_EQ(+ki->hostFoldCase, cb.foldCase);
    EXPECT_EQ(+ki->hostOtherCase, cb.otherCase);
    EXPECT_EQ(+ki->hostIsFoldCase, cb.isFoldCase);
    EXPECT_EQ(+ki->hostIsWordChar, cb.isWordChar);
    EXPECT_EQ(+ki->hostIsBlank, cb.isBlank);
    EXPECT_EQ(+ki->singleByteText, 1);
    // Taking the allocations and the fold calls out of the total leaves the six other counters,
    // and as none can be negative, a zero sum means each is zero.
    EXPECT_EQ(calls.total() - calls.alloc - static_cast<int>(calls.foldCaseArgs.size()), 0)
        << "EK_INIT calls only hostAlloc and hostFoldCase";
}

TEST_F(Binding, RegistryStartsEmptyWithNextIdFour) {
    KernelInterface *ki = bind(countingCallbacks());  // hostAlloc fills new blocks with 0xa5
    ASSERT_NE(ki, nullptr);
    // Read as raw bytes so that each field of the sets is covered. Since a new block is not
    // zeroed, zeros here show that EK_INIT clears them.
    const auto *sets = reinterpret_cast<const uint8_t *>(ki->fixedKeywordSets);
    std::vector<uint8_t> zeros(sizeof ki->fixedKeywordSets, 0);
    EXPECT_EQ(std::vector<uint8_t>(sets, sets + sizeof ki->fixedKeywordSets), zeros);
    EXPECT_EQ(+ki->keywordSetList, nullptr);
    EXPECT_EQ(+ki->nextKeywordSetId, 4);
}

TEST_F(Binding, FoldTableIsBuiltWithExactly256CallsInOrder) {
    KernelInterface *ki = bind(countingCallbacks());
    ASSERT_NE(ki, nullptr);
    std::vector<int> expectedArgs(256);
    for (int c = 0; c < 256; ++c) expectedArgs[c] = c;
    EXPECT_EQ(calls.foldCaseArgs, expectedArgs);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(+ki->foldTable[c], ekhost::asciiFoldCase(static_cast<uint8_t>(c))) << c;
    // Fixed numbers, independent of the helper used above: a becomes A, and A stays as it is.
    EXPECT_EQ(+ki->foldTable[97], 65);
    EXPECT_EQ(+ki->foldTable[65], 65);
}

// The callbacks as the host might really write them: full 32-bit words in and out, of which
// only the low byte is meaningful.
uint32_t EK_CALL wideFold(uint32_t c) { return 0xdead0000u | ekhost::asciiFoldCase(static_cast<uint8_t>(c)); }
using WideInit = KernelInterface *(EK_CALL *)(uint32_t, HostCharTestFn, HostCharTestFn, HostCharTestFn, HostCharFn,
                                              HostCharFn, HostMoveFn, HostFreeFn, HostAllocFn, uint32_t);

TEST_F(Binding, ByteArgumentsAndResultsAreReadByTheirLowByte) {
    // Through void (*)() so that the compiler accepts the change of function type.
    auto init = reinterpret_cast<WideInit>(reinterpret_cast<void (*)()>(kernelInit()));
    ekhost::HostCallbacks cb = ekhost::defaultCallbacks();
    auto fold = reinterpret_cast<HostCharFn>(reinterpret_cast<void (*)()>(wideFold));
    // Only bits 0 to 7 of the text-mode word count: 0x100 is nonzero as a whole but stores 0, and
    // 0xffffff01 stores 1.
    struct Case {
        uint32_t textMode;
        uint8_t stored;
    } cases[] = {{0x00000100u, 0}, {0xffffff01u, 1}, {0x00000000u, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "text-mode word 0x" << c.textMode);
        KernelInterface *ki = init(c.textMode, cb.isBlank, cb.isWordChar, cb.isFoldCase, cb.otherCase, fold, cb.move,
                                   cb.release, cb.alloc, EK_HOST_VERSION);
        ASSERT_NE(ki, nullptr);
        // init was called directly and not through bind, so the record has to be registered here
        // for TearDown to release it.
        bound.push_back(ki);
        EXPECT_EQ(+ki->singleByteText, c.stored);
        // wideFold returns 0xdead0051 for q; the stored entry must be the low byte 0x51, which is
        // Q.
        EXPECT_EQ(ki->foldTable['q'], 'Q');
        EXPECT_EQ(+ki->foldTable[0xff], 0xff);
    }
}

TEST_F(Binding, NoMemoryGivesNullWithoutBuildingTheFoldTable) {
    ekhost::failAllocation(1);
    EXPECT_EQ(bind(countingCallbacks()), nullptr);
    EXPECT_EQ(calls.alloc, 1);
    EXPECT_TRUE(calls.foldCaseArgs.empty());
    EXPECT_EQ(calls.total(), 1) << "only hostAlloc was called";
}

TEST_F(Binding, TwoBindingsAreIndependent) {
    KernelInterface *a = bind(ekhost::defaultCallbacks());
    KernelInterface *b = bind(ekhost::defaultCallbacks(ekhost::Charset::latin1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // The id counter belongs to the binding: two ids taken from the first kernel leave the second
    // one still at 4.
    EXPECT_EQ(a->newKeywordSetId(a), 4);
    EXPECT_EQ(a->newKeywordSetId(a), 5);
    EXPECT_EQ(b->newKeywordSetId(b), 4);
    EXPECT_EQ(+a->foldTable[0xe9], 0xe9);  // ASCII leaves e-acute alone
    EXPECT_EQ(+b->foldTable[0xe9], 0xc9);  // Latin-1 folds it
}

}  // namespace
