// Error frames and the counting allocator.
#include "kernel/errors.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Checks where a raised error lands and how the allocator counts memory. Each test builds a fresh
// Env, whose KernelInterface sends host memory calls to malloc and free. The frame tests run
// lambdas under protect, raise inside them and then look at the code that comes back and at the
// context's top, which must be null once the frames are gone. The allocator tests compare the byte
// and block counts after success and after refusal, which a test arms through this counter just
// before the call that must fail.
int gRefuseNext = 0;  // refuse this many allocations from now on

void *EK_CALL testAlloc(int32_t size) {
    if (gRefuseNext > 0) {
        --gRefuseNext;
        return nullptr;
    }
    return std::malloc(static_cast<size_t>(size));
}
void EK_CALL testFree(void *block) { std::free(block); }

struct Env {
    KernelInterface ki{};
    KernelInterface *kiWord = &ki;
    // The context and the allocator hold the address of kiWord, a pointer to the pointer to ki. An
    // Env must therefore stay where it was built: a copy would still point into the original.
    ErrorContext ctx{&kiWord, nullptr};
    Allocator alloc{&kiWord, 0, 0};
    Env() {
        ki.hostAlloc = testAlloc;
        ki.hostFree = testFree;
        gRefuseNext = 0;
    }
};

TEST(ErrorFrames, RaiseWithoutFrameReturnsToTheCaller) {
    Env env;
    bool continued = false;
    raise(&env.ctx, EK_ERR_NO_MEMORY);
    continued = true;
    EXPECT_TRUE(continued);
    EXPECT_EQ(env.ctx.top, nullptr);
}

TEST(ErrorFrames, RaiseLandsInInnerFrameAndARaiseFromTheCatcherInTheOuter) {
    Env env;
    int16_t inner = -1;
    bool afterInnerRaise = false, afterOuterRaise = false;
    int16_t outer = protect(&env.ctx, [&] {
        inner = protect(&env.ctx, [&] {
            raise(&env.ctx, 2);
            afterInnerRaise = true;
        });
        EXPECT_NE(env.ctx.top, nullptr);  // the outer frame is on top again
        raise(&env.ctx, 3);
        afterOuterRaise = true;
    });
    EXPECT_EQ(inner, 2);
    EXPECT_EQ(outer, 3);
    EXPECT_FALSE(afterInnerRaise);
    EXPECT_FALSE(afterOuterRaise);
    EXPECT_EQ(env.ctx.top, nullptr);
}

TEST(ErrorFrames, NormalEndPopsTheFrame) {
    Env env;
    EXPECT_EQ(protect(&env.ctx, [] {}), 0);
    EXPECT_EQ(env.ctx.top, nullptr);
}

TEST(ErrorFrames, RaiseOnAnotherContextPassesThroughAndUnlinks) {
    Env env;
    ErrorContext other{&env.kiWord, nullptr};
    int16_t outer = protect(&env.ctx, [&] {
        // The innermost frame belongs to the other context, so the raise skips it and lands in the
        // outer protect with 5. The inner protect never returns, yet its frame must still come off
        // other, or other.top would point into a dead stack area.
        int16_t unused = protect(&other, [&] { raise(&env.ctx, 5); });
        (void)unused;
        ADD_FAILURE() << "the raise aimed at the outer frame";
    });
    EXPECT_EQ(outer, 5);
    EXPECT_EQ(other.top, nullptr);
    EXPECT_EQ(env.ctx.top, nullptr);
}

TEST(Allocator, CountsBytesAndBlocksBackToZero) {
    Env env;
    void *block = allocate(&env.alloc, 4096);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(+env.alloc.bytes, 4096);
    EXPECT_EQ(+env.alloc.blocks, 1);
    release(&env.alloc, block, 4096);
    EXPECT_EQ(+env.alloc.bytes, 0);
    EXPECT_EQ(+env.alloc.blocks, 0);
}

TEST(Allocator, ResizeAddsTheDifferenceAndKeepsTheBlockCount) {
    Env env;
    auto *block = static_cast<uint8_t *>(allocate(&env.alloc, 240));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 240; ++i) block[i] = static_cast<uint8_t>(i);
    auto *grown = static_cast<uint8_t *>(resize(&env.alloc, block, 240, 624));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(+env.alloc.bytes, 624);
    EXPECT_EQ(+env.alloc.blocks, 1);
    for (int i = 0; i < 240; ++i) ASSERT_EQ(grown[i], i);

    gRefuseNext = 1;
    EXPECT_EQ(resize(&env.alloc, grown, 624, 1008), nullptr);
    EXPECT_EQ(+env.alloc.bytes, 624);  // the old block and the counts stay
    EXPECT_EQ(grown[239], 239);
    release(&env.alloc, grown, 624);
    EXPECT_EQ(+env.alloc.blocks, 0);
}

TEST(Allocator, RefusedAllocationCountsNothingAndRaisesOnlyWhenAsked) {
    Env env;
    gRefuseNext = 1;
    EXPECT_EQ(allocate(&env.alloc, 100), nullptr);
    EXPECT_EQ(+env.alloc.blocks, 0);
    // The first refusal has used up the counter, so it is armed again for the raising variant.
    gRefuseNext = 1;
    int16_t code = protect(&env.ctx, [&] { allocateOrRaise(&env.alloc, &env.ctx, 100); });
    EXPECT_EQ(code, EK_ERR_NO_MEMORY);
}

}  // namespace
