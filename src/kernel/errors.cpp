// Error frames and memory accounting.
#include "kernel/errors.h"

void raise(ErrorContext *ctx, int16_t code) {
    ErrorFrame *f = ctx->top;
    if (f == nullptr) return;  // no frame: the raiser carries on
    // Unlinked before the throw, so a raise made while this one is being handled goes to the next
    // outer frame.
    ctx->top = f->link;
    f->code = code;
    throw RaisedError{f};
}

void *allocate(Allocator *a, int16_t size) {
    void *block = loadField<KernelInterface *>(a->hostRef)->hostAlloc(size);
    if (block != nullptr) {
        a->bytes += size;
        a->blocks += 1;
    }
    return block;
}

void release(Allocator *a, void *block, int16_t size) {
    // The size is not looked up, so callers must pass the one last allocated or resized to, or the
    // totals drift.
    a->bytes -= size;
    a->blocks -= 1;
    loadField<KernelInterface *>(a->hostRef)->hostFree(block);
}

void *resize(Allocator *a, void *block, int16_t oldSize, int16_t newSize) {
    KernelInterface *ki = loadField<KernelInterface *>(a->hostRef);
    void *fresh = ki->hostAlloc(newSize);
    if (fresh == nullptr) return nullptr;  // the old block stays
    // One block replaces another, so only bytes change: 100 to 160 adds 60, 160 to 100 subtracts
    // 60.
    a->bytes += newSize - oldSize;
    // Growth leaves the bytes past oldSize unset.
    std::memcpy(fresh, block, static_cast<size_t>(oldSize < newSize ? oldSize : newSize));
    ki->hostFree(block);
    return fresh;
}

void *allocateOrRaise(Allocator *a, ErrorContext *ctx, int16_t size) {
    void *block = allocate(a, size);
    if (block == nullptr) raise(ctx, EK_ERR_NO_MEMORY);
    return block;
}
