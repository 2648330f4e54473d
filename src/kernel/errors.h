// Error frames and memory accounting: how a failure deep inside an operation unwinds to the
// nearest frame of its context, and how every block of an instance is counted.
//
// A frame is pushed by `protect`, which links it into its context's chain and unlinks it on every
// exit. `raise` with no frame returns to its caller, which must go on without what it failed to get.
#pragma once

#include "kernel/base.h"

struct ErrorFrame {
    ErrorFrame *link;  // previous frame of the context
    int16_t code;      // written when the frame catches
};

#pragma pack(push, 1)
// An error chain: the instance has one, every search state has its own.
struct ErrorContext {
    KernelInterface **hostRef;  // the word that holds the KernelInterface pointer
    ErrorFrame *top;            // null: no frame
};

// Counts what an instance has outstanding with the host.
struct Allocator {
    KernelInterface **hostRef;
    int32_t bytes;
    int16_t blocks;
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(ErrorContext) == 8 && sizeof(Allocator) == 10, "error and memory records");
#endif

// What a raise throws: the frame it pops and lands in.
struct RaisedError {
    ErrorFrame *frame;
};

// Raises code to the top frame of ctx; returns (without effect) when ctx has no frame.
void raise(ErrorContext *ctx, int16_t code);

// Runs body under a new frame of ctx. Returns 0 when it ended normally, else the caught code.
template <class Body> [[nodiscard]] int16_t protect(ErrorContext *ctx, Body &&body) {
    ErrorFrame frame{ctx->top, 0};
    ctx->top = &frame;
    try {
        body();
    } catch (const RaisedError &e) {
        if (e.frame == &frame) return frame.code;  // already popped by raise
        // A raise aimed at a frame of another context passes through this one.
        if (ctx->top == &frame) ctx->top = frame.link;
        throw;
    }
    if (ctx->top == &frame) ctx->top = frame.link;
    return 0;
}

void *allocate(Allocator *a, int16_t size);              // null when the host has none; never raises
void release(Allocator *a, void *block, int16_t size);
void *resize(Allocator *a, void *block, int16_t oldSize, int16_t newSize);  // null keeps the old block

// Allocates or raises EK_ERR_NO_MEMORY on ctx (returns null only when ctx has no frame).
void *allocateOrRaise(Allocator *a, ErrorContext *ctx, int16_t size);
