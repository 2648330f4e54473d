// The host library's allocator and character functions: the accounting and fault injection that
// every out-of-memory loop relies on, and the ASCII and Latin-1 classes.
#include <gtest/gtest.h>

#include <cstring>

#include "ek_host.h"

namespace {

// The allocator's counters and live list sit behind free functions and are shared by all tests in
// the process, so each test begins with a reset and can then check exact totals.
class HostHeap : public ::testing::Test {
protected:
    void SetUp() override { ekhost::resetHeap(); }
    // Runs even when an ASSERT leaves the test body early, so an armed failure cannot reach the
    // allocations of a later test.
    void TearDown() override { ekhost::stopFailing(); }
};

TEST_F(HostHeap, CountsBlocksAndBytesUntilFreed) {
    void *a = ekhost::hostAlloc(100);
    void *b = ekhost::hostAlloc(28);
    // A request for zero bytes still gives a distinct live block: it raises the block count to 3
    // but adds nothing to the 100 + 28 = 128 bytes.
    void *empty = ekhost::hostAlloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(ekhost::outstandingBlocks(), 3);
    EXPECT_EQ(ekhost::outstandingBytes(), 128);
    EXPECT_EQ(ekhost::liveBlocks().size(), 3u);
    // Live blocks keep the order of allocation. Index 1 is b, which the report calls #2 because it
    // numbers from one.
    EXPECT_EQ(ekhost::liveBlocks()[1].size, 28);
    EXPECT_NE(ekhost::leakReport().find("block #2 of 28 bytes"), std::string::npos) << ekhost::leakReport();
    ekhost::hostFree(a);
    ekhost::hostFree(empty);
    // Freeing null is accepted and not counted, so freeCalls is 2 after these three calls.
    ekhost::hostFree(nullptr);
    EXPECT_EQ(ekhost::outstandingBlocks(), 1);
    EXPECT_EQ(ekhost::outstandingBytes(), 28);
    EXPECT_EQ(ekhost::peakBytes(), 128);
    EXPECT_EQ(ekhost::freeCalls(), 2);
    ekhost::hostFree(b);
    EXPECT_EQ(ekhost::leakReport(), "");
    // The list of requested sizes is a history in call order, so frees do not shorten it.
    EXPECT_EQ(ekhost::requestedSizes(), (std::vector<int32_t>{100, 28, 0}));
}

// New blocks are not zero, so that a kernel relying on zeroed memory shows it.
TEST_F(HostHeap, NewBlocksAreNotZeroed) {
    auto *p = static_cast<uint8_t *>(ekhost::hostAlloc(16));
    for (int i = 0; i < 16; ++i) EXPECT_NE(p[i], 0) << i;
    ekhost::hostFree(p);
}

TEST_F(HostHeap, InjectedFailuresCountCallsFromNow) {
    struct Case {
        ekhost::FailMode mode;
        std::vector<bool> succeeds;  // calls 1 to 5 with the failure set at n = 3
    } cases[] = {
        {ekhost::FailMode::once, {true, true, false, true, true}},
        {ekhost::FailMode::fromThen, {true, true, false, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode == ekhost::FailMode::once ? "once" : "from then on");
        ekhost::resetHeap();
        ekhost::hostFree(ekhost::hostAlloc(1));  // calls before setting do not count toward n
        ekhost::failAllocation(3, c.mode);
        std::vector<void *> got;
        for (size_t i = 0; i < c.succeeds.size(); ++i) {
            got.push_back(ekhost::hostAlloc(8));
            EXPECT_EQ(got.back() != nullptr, c.succeeds[i]) << "call " << i + 1;
        }
        long failures = static_cast<long>(std::count(c.succeeds.begin(), c.succeeds.end(), false));
        EXPECT_EQ(ekhost::failedAllocations(), failures);
        // One call before the failure was set plus five in the loop; calls that fail are counted
        // too.
        EXPECT_EQ(ekhost::allocationCalls(), 6);
        EXPECT_EQ(ekhost::outstandingBlocks(), 5 - failures) << "a failed call allocates nothing";
        // Failed calls left nulls in the list, and hostFree ignores them.
        for (void *p : got) ekhost::hostFree(p);
    }
    // The last case leaves a failure that repeats without end, so it must be switched off before
    // an allocation can succeed again.
    ekhost::stopFailing();
    void *p = ekhost::hostAlloc(8);
    EXPECT_NE(p, nullptr);
    ekhost::hostFree(p);
    // A negative size gives null on its own, with no failure set.
    EXPECT_EQ(ekhost::hostAlloc(-1), nullptr);
}

TEST_F(HostHeap, ResetForgetsEarlierBlocksButTheyCanStillBeFreed) {
    void *old = ekhost::hostAlloc(50);
    ekhost::resetHeap();
    EXPECT_EQ(ekhost::outstandingBlocks(), 0);
    void *fresh = ekhost::hostAlloc(10);
    // A block from before the reset must be recognised as such when freed: it may change neither
    // the totals, which still show only the 10 bytes of fresh, nor freeCalls.
    ekhost::hostFree(old);
    EXPECT_EQ(ekhost::outstandingBlocks(), 1);
    EXPECT_EQ(ekhost::outstandingBytes(), 10);
    EXPECT_EQ(ekhost::freeCalls(), 0);
    ekhost::hostFree(fresh);
    EXPECT_EQ(ekhost::outstandingBlocks(), 0);
}

TEST_F(HostHeap, MoveHandlesOverlapBothWays) {
    char up[] = "abcdef";
    // Arguments are count, source, destination. Here the destination lies above the source, and a
    // plain ascending copy would read bytes it had already overwritten and give "ababab".
    ekhost::hostMove(4, up, up + 2);
    EXPECT_STREQ(up, "ababcd");
    char down[] = "abcdef";
    // The opposite overlap: a descending copy would give "efefef".
    ekhost::hostMove(4, down + 2, down);
    EXPECT_STREQ(down, "cdefef");
    ekhost::hostMove(0, down, nullptr);
}

TEST(HostCharset, ClassesAndCaseOfKeyCharacters) {
    struct Case {
        int c;
        // Fold gives the upper case, while other changes only upper-case characters: 'a' folds to
        // 'A' but its other case is 'a' itself, and 'Z' gives 'z'.
        int asciiFold, asciiOther, latinFold, latinOther;
        // The Latin-1 rows cover the exceptions: 0xdf, 0xff and 0xb5 are word characters without a
        // partner in the set, while 0xd7 and 0xf7 sit among the letters but are signs.
        bool asciiWord, latinWord, latinIsFold;
    } cases[] = {
        {'a', 'A', 'a', 'A', 'a', true, true, false},   {'Z', 'Z', 'z', 'Z', 'z', true, true, true},
        {'_', '_', '_', '_', '_', true, true, false},   {'7', '7', '7', '7', '7', true, true, false},
        {'-', '-', '-', '-', '-', false, false, false}, {0xe9, 0xe9, 0xe9, 0xc9, 0xe9, false, true, false},
        {0xc9, 0xc9, 0xc9, 0xc9, 0xe9, false, true, true}, {0xdf, 0xdf, 0xdf, 0xdf, 0xdf, false, true, false},
        {0xff, 0xff, 0xff, 0xff, 0xff, false, true, false}, {0xd7, 0xd7, 0xd7, 0xd7, 0xd7, false, false, false},
        {0xf7, 0xf7, 0xf7, 0xf7, 0xf7, false, false, false}, {0xb5, 0xb5, 0xb5, 0xb5, 0xb5, false, true, false},
        {0xa0, 0xa0, 0xa0, 0xa0, 0xa0, false, false, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "character " << k.c);
        auto c = static_cast<uint8_t>(k.c);
        EXPECT_EQ(ekhost::asciiFoldCase(c), k.asciiFold);
        EXPECT_EQ(ekhost::asciiOtherCase(c), k.asciiOther);
        EXPECT_EQ(ekhost::latin1FoldCase(c), k.latinFold);
        EXPECT_EQ(ekhost::latin1OtherCase(c), k.latinOther);
        EXPECT_EQ(ekhost::asciiIsWordChar(c) != 0, k.asciiWord);
        EXPECT_EQ(ekhost::latin1IsWordChar(c) != 0, k.latinWord);
        EXPECT_EQ(ekhost::latin1IsFoldCase(c) != 0, k.latinIsFold);
    }
    for (int c = 0; c < 256; ++c) EXPECT_EQ(ekhost::isBlank(static_cast<uint8_t>(c)) != 0, c == ' ' || c == '\t') << c;
}

// Fold case is the upper case of each pair: folding the other case gives the character back, and
// only characters in the fold case report so.
TEST(HostCharset, FoldAndOtherCaseArePartners) {
    struct Set {
        const char *name;
        HostCharFn fold, other;
        HostCharTestFn isFold;
    } sets[] = {
        {"ascii", ekhost::asciiFoldCase, ekhost::asciiOtherCase, ekhost::asciiIsFoldCase},
        {"latin1", ekhost::latin1FoldCase, ekhost::latin1OtherCase, ekhost::latin1IsFoldCase},
    };
    for (const Set &s : sets) {
        SCOPED_TRACE(s.name);
        int pairs = 0;
        for (int i = 0; i < 256; ++i) {
            auto c = static_cast<uint8_t>(i);
            EXPECT_EQ(s.fold(s.fold(c)), s.fold(c)) << i;
            if (s.isFold(c) != 0) {
                ++pairs;
                EXPECT_EQ(s.fold(c), c) << i;
                EXPECT_NE(s.other(c), c) << i;
                EXPECT_EQ(s.fold(s.other(c)), c) << i;
            } else {
                EXPECT_EQ(s.other(c), c) << "only fold-case characters change to the other case: " << i;
            }
        }
        // Latin-1 adds the capitals 0xc0 to 0xde, 31 codes less the sign 0xd7, which makes 30 more
        // pairs.
        EXPECT_EQ(pairs, s.fold == ekhost::asciiFoldCase ? 26 : 26 + 30);
    }
}

}  // namespace
