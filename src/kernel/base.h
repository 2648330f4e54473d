// Basic definitions every kernel file uses: the public records, unaligned field access of
// command records and packed structures, and the internal checks.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "ekernel.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the kernel runs on little-endian x86 only");

#ifndef NDEBUG
#include <cassert>
#define EK_ASSERT(pred) assert(pred)
#else
#define EK_ASSERT(pred) ((void)0)
#endif
#define EK_UNREACHABLE(why) EK_ASSERT(!(why))

struct EditInstance;
struct TextStore;
struct ErrorContext;
struct Allocator;

// Command records and packed structures are unaligned: every access goes through these.
template <class T> inline T loadField(const void *at) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}
template <class T> inline void storeField(void *at, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(at, &value, sizeof(T));
}

// Pointer fields of every opcode's record (bit k: a pointer at 32-bit offset k).
constexpr uint32_t kCommandPointerMasks[EK_OPCODE_COUNT] = {EK_CMD_POINTER_MASKS};

// Set bits of v, by halving sums (the builtin is a library call without -mpopcnt).
constexpr int countBits(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return static_cast<int>((((v + (v >> 4)) & 0x0f0f0f0fu) * 0x01010101u) >> 24);
}
static_assert(countBits(0) == 0 && countBits(0x1110) == 3 && countBits(0xffffffffu) == 32, "countBits");

// Where the field at 32-bit offset off32 of the record lies in this build: pointers are 8 bytes on
// 64-bit builds, so later fields move (as EK_CMD_FIELD_OFFSET). The record's own opcode (its first
// byte) says which.
inline int fieldOffset(const uint8_t *rec, int off32) {
#if EK_ABI32
    (void)rec;
    return off32;
#else
    uint32_t mask = rec[0] < EK_OPCODE_COUNT ? kCommandPointerMasks[rec[0]] : 0;
    return off32 + 4 * countBits(mask & ((1u << off32) - 1u));
#endif
}

// Fields of a command record, by their 32-bit offset from the record's first byte.
inline uint8_t argU8(const uint8_t *rec, int off) { return rec[fieldOffset(rec, off)]; }
inline int16_t argI16(const uint8_t *rec, int off) { return loadField<int16_t>(rec + fieldOffset(rec, off)); }
inline int32_t argI32(const uint8_t *rec, int off) { return loadField<int32_t>(rec + fieldOffset(rec, off)); }
template <class T = void> inline T *argPtr(const uint8_t *rec, int off) {
    return static_cast<T *>(loadField<void *>(rec + fieldOffset(rec, off)));
}
inline TextPos argPos(const uint8_t *rec, int off) { return loadField<TextPos>(rec + fieldOffset(rec, off)); }
// The address of a field, for handlers that read several bytes in place.
inline uint8_t *argAt(uint8_t *rec, int off) { return rec + fieldOffset(rec, off); }

inline bool operator==(const TextPos &a, const TextPos &b) {
    return a.column == b.column && a.line == b.line;
}
inline bool operator!=(const TextPos &a, const TextPos &b) { return !(a == b); }
// Positions order by line, then column.
inline bool operator<(const TextPos &a, const TextPos &b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}
inline bool operator<=(const TextPos &a, const TextPos &b) { return !(b < a); }
inline TextPos makePos(int32_t line, int16_t column) {
    TextPos p;
    p.column = column;
    p.line = line;
    return p;
}
// A range of byte positions (not a column block).
inline BlockRange byteRange(TextPos start, TextPos end) {
    BlockRange r;
    r.isColumn = 0;
    r.start = start;
    r.end = end;
    return r;
}
