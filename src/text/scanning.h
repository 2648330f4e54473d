// Byte-level character scanning: runs of blank, non-blank, word and non-word bytes, leading
// blanks, in-place case conversion, and the byte search and comparison behind the pattern prefilters.
//
// The kernel knows no alphabet: every class question goes to the host predicates of the
// KernelInterface, once per byte examined, and caseless comparison goes through its foldTable.
#pragma once

#include "kernel/base.h"

struct LineRecord;

// ---- scans --------------------------------------------------------------------------------------
// A backward scan reads only [bound, start) and a forward scan only [start, bound). Each returns
// where it stopped: at the bound, or at the edge of the first byte of the other kind. A scan that
// starts next to a byte of the other kind returns its start.

const uint8_t *skipBlanksBack(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start);
const uint8_t *skipBlanks(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start);
const uint8_t *skipNonBlanksBack(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start);
const uint8_t *skipNonBlanks(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start);
const uint8_t *skipWordBack(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start);
const uint8_t *skipWord(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start);
const uint8_t *skipNonWordBack(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start);
const uint8_t *skipNonWord(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start);

// ---- other operations ---------------------------------------------------------------------------

// Blank bytes at the start of the line; the line's length for a line of blanks, 0 for an empty one.
int16_t leadingBlanks(const LineRecord *line, const KernelInterface *ki);

// Converts [start, end) in place, in ascending order: EK_CASE_FOLD through foldTable,
// EK_CASE_OTHER through hostOtherCase, EK_CASE_TOGGLE the other case of fold-case letters and the
// fold case of everything else. Any other mode leaves the bytes alone.
void convertCase(const KernelInterface *ki, uint8_t *end, uint8_t *start, int32_t mode);

// Looks at up to count bytes from start, moving by step (+1 or -1), for c (exactly, or equal after
// folding both through foldTable). Returns the first match, or null after count bytes or at a byte
// 0 that does not match (0 ends the search like a terminator; looking for 0 finds it).
const uint8_t *findByte(const KernelInterface *ki, const uint8_t *start, uint32_t count, uint8_t c,
                        bool exact, int32_t step);

// A literal prepared for findLiteral. With screen, the text bytes that can stand for its first two
// bytes are worked out once (caseless: a pass over the fold table), so that sixteen start
// positions are screened at a time; without, every position is compared.
struct LiteralFinder {
    const KernelInterface *ki;
    const uint8_t *literal;  // in fold case when caseless
    int32_t length;          // at least 1
    bool exact;
    bool never;              // no text byte folds onto one of its first two bytes
    bool screened;           // at most two text bytes stand for each of them
    uint8_t lead[2][2];      // those bytes
};
void prepareLiteral(LiteralFinder *f, const KernelInterface *ki, const uint8_t *literal, int32_t length, bool exact,
                    bool screen);
// The first occurrence of the literal that starts in [start, end) and ends by end, bytes compared
// as compareBytes does; null when there is none. Unlike findByte, a byte 0 ends nothing.
const uint8_t *findLiteral(const LiteralFinder *f, const uint8_t *start, const uint8_t *end);
// The first line from first to last whose bytes hold the literal, or last + 1 when none does.
// Reads the chunk buffers in order, with one lookup (line first).
int32_t firstLineContaining(TextStore *store, int32_t first, int32_t last, const LiteralFinder *f);

// 0 when the n bytes match. Exact: the first difference, literal byte minus text byte (unsigned
// bytes). Caseless: the literal must already be in fold case, only the text side is folded, and
// any difference gives 1.
int32_t compareBytes(const KernelInterface *ki, const uint8_t *literal, const uint8_t *text, uint32_t n,
                     bool exact);

// The signature of every scan; scanMutable runs one for a caller that goes on to change the
// bytes it found: uint8_t *p = scanMutable(skipBlanks, ki, bound, start).
using ScanFn = const uint8_t *(*)(const KernelInterface *, const uint8_t *, const uint8_t *);
inline uint8_t *scanMutable(ScanFn scan, const KernelInterface *ki, uint8_t *bound, uint8_t *start) {
    return const_cast<uint8_t *>(scan(ki, bound, start));
}
