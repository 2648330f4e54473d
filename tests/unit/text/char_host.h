// A KernelInterface with ASCII character callbacks and a counting, failure-injecting allocator,
// for unit tests of the scanning and pattern code (until the host library provides its own).
#pragma once

#include <cstdlib>
#include <cstring>

#include "kernel/errors.h"

namespace charhost {

inline int gPredicateCalls = 0;  // calls of the class and case callbacks
inline int gFailAllocAfter = -1; // -1: never; n: the allocation after n more succeeds fails
inline bool gWordIncludesUnderscore = true;

inline uint8_t EK_CALL isBlank(uint8_t c) { ++gPredicateCalls; return c == ' ' || c == '\t'; }
inline uint8_t EK_CALL isWordChar(uint8_t c) {
    ++gPredicateCalls;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (gWordIncludesUnderscore && c == '_');
}
inline uint8_t EK_CALL isLower(uint8_t c) { ++gPredicateCalls; return c >= 'a' && c <= 'z'; }
inline uint8_t EK_CALL isUpper(uint8_t c) { ++gPredicateCalls; return c >= 'A' && c <= 'Z'; }
inline uint8_t EK_CALL toUpper(uint8_t c) { ++gPredicateCalls; return (c >= 'a' && c <= 'z') ? c - 32 : c; }
inline uint8_t EK_CALL toLower(uint8_t c) { ++gPredicateCalls; return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

inline void *EK_CALL alloc(int32_t size) {
    if (gFailAllocAfter == 0) return nullptr;
    if (gFailAllocAfter > 0) --gFailAllocAfter;
    return std::malloc(static_cast<size_t>(size));
}
inline void EK_CALL release(void *block) { std::free(block); }

enum class Fold { Lower, Upper };

// The interface, its cell (what hostRef fields point to), an allocator and an error context.
struct Host {
    KernelInterface ki{};
    KernelInterface *cell = &ki;
    Allocator allocator{&cell, 0, 0};
    ErrorContext errors{&cell, nullptr};

    explicit Host(Fold fold = Fold::Lower) {
        ki.hostAlloc = alloc;
        ki.hostFree = release;
        ki.hostIsBlank = isBlank;
        ki.hostIsWordChar = isWordChar;
        if (fold == Fold::Lower) {
            ki.hostIsFoldCase = isLower;
            ki.hostOtherCase = toUpper;
            for (int c = 0; c < 256; ++c) ki.foldTable[c] = toLower(static_cast<uint8_t>(c));
        } else {
            ki.hostIsFoldCase = isUpper;
            ki.hostOtherCase = toLower;
            for (int c = 0; c < 256; ++c) ki.foldTable[c] = toUpper(static_cast<uint8_t>(c));
        }
        gPredicateCalls = 0;
        gFailAllocAfter = -1;
        gWordIncludesUnderscore = true;
    }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;
};

}  // namespace charhost
