// Default host callbacks for binding the kernel: a counting allocator with fault injection, the
// byte move, character classes and case for ASCII and Latin-1, and bindKernel to call EK_INIT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ekernel.h"

namespace ekhost {

// ---- the allocator ---------------------------------------------------------------------------
//
// The callbacks are plain functions, so their state is one process-wide heap object. That is host
// code, not kernel code: a global is fine here, and tests are single-threaded. Every block carries a
// header with its size and the generation it was made in; resetHeap() starts a new generation, so
// blocks that an earlier test leaked are neither counted nor reported again (freeing them later is
// still safe). Freeing a pointer that did not come from hostAlloc, or freeing twice, aborts.

void *EK_CALL hostAlloc(int32_t size);  // null for a negative size or an injected failure
void EK_CALL hostFree(void *block);     // null is ignored
void EK_CALL hostMove(int32_t length, const void *source, void *destination);  // memmove

// Forgets all counts and any injected failure; starts a new generation of blocks.
void resetHeap();

// Injected failures count the calls of hostAlloc from the moment they are set: n = 1 is the next
// call. Once fails that call only; fromThen fails it and every call after it. A failed call
// counts as a call but allocates nothing.
enum class FailMode { once, fromThen };
void failAllocation(long n, FailMode mode = FailMode::once);
void stopFailing();

long allocationCalls();    // calls of hostAlloc since resetHeap, failed ones included
long failedAllocations();  // calls that returned null
long freeCalls();          // calls of hostFree with a block of this generation
long outstandingBlocks();  // blocks of this generation not given back
long long outstandingBytes();
long long peakBytes();

struct BlockInfo {
    long serial;   // 1 for the first successful allocation since resetHeap
    int32_t size;  // as requested
};
std::vector<BlockInfo> liveBlocks();        // this generation's outstanding blocks, oldest first
std::vector<int32_t> requestedSizes();      // every size asked for since resetHeap, in call order
std::string leakReport();                   // "" when nothing is outstanding, else one line per block

// ---- character classes and case ----------------------------------------------------------------
//
// Fold case is upper case; the other case is lower case; a word character is a letter, a digit or
// '_'; a blank is a space or a tab. Latin-1 adds the letters of 0xAA, 0xB5, 0xBA and 0xC0 to 0xFF
// (without 0xD7 and 0xF7); 0xDF and 0xFF have no upper case and 0xB5 none in Latin-1.

enum class Charset { ascii, latin1 };

uint8_t EK_CALL asciiFoldCase(uint8_t c);
uint8_t EK_CALL asciiOtherCase(uint8_t c);
uint8_t EK_CALL asciiIsFoldCase(uint8_t c);
uint8_t EK_CALL asciiIsWordChar(uint8_t c);
uint8_t EK_CALL latin1FoldCase(uint8_t c);
uint8_t EK_CALL latin1OtherCase(uint8_t c);
uint8_t EK_CALL latin1IsFoldCase(uint8_t c);
uint8_t EK_CALL latin1IsWordChar(uint8_t c);
uint8_t EK_CALL isBlank(uint8_t c);  // both charsets

// ---- binding -------------------------------------------------------------------------------------

// The ten arguments of EK_INIT; any of them may be replaced before binding.
struct HostCallbacks {
    uint8_t singleByteText = 1;
    HostCharTestFn isBlank = nullptr;
    HostCharTestFn isWordChar = nullptr;
    HostCharTestFn isFoldCase = nullptr;
    HostCharFn otherCase = nullptr;
    HostCharFn foldCase = nullptr;
    HostMoveFn move = nullptr;
    HostFreeFn release = nullptr;
    HostAllocFn alloc = nullptr;
    uint32_t hostVersion = EK_HOST_VERSION;
};

// This library's allocator, move and the class and case functions of the charset.
HostCallbacks defaultCallbacks(Charset charset = Charset::ascii);

// Calls init (EK_INIT, possibly from a loaded library) with the callbacks; null when it refuses.
KernelInterface *bindKernel(EkInitFn init, const HostCallbacks &callbacks = defaultCallbacks());

// The kernel never releases its KernelInterface nor the keyword-set nodes hanging from it; the
// host does, through the hostFree of the record, once every instance of it is released.
void releaseKernel(KernelInterface *ki);

}  // namespace ekhost
