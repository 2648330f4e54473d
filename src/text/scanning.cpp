// Byte-level character scanning over the host's class predicates and the fold table.
#include "text/scanning.h"

#include "text/byte_lanes.h"
#include "text/line_store.h"

namespace {

using Predicate = HostCharTestFn KernelInterface::*;

// The KernelInterface is packed: its callback words may be unaligned on 64-bit builds.
HostCharTestFn predicateOf(const KernelInterface *ki, Predicate pred) {
    return loadField<HostCharTestFn>(&(ki->*pred));
}

// Steps back over bytes whose predicate answer equals `skipWhile`, never reading below bound.
const uint8_t *scanBack(const KernelInterface *ki, Predicate pred, bool skipWhile, const uint8_t *bound,
                        const uint8_t *start) {
    const uint8_t *at = start;
    HostCharTestFn test = predicateOf(ki, pred);
    while (at > bound && (test(at[-1]) != 0) == skipWhile) --at;
    return at;
}

// Steps forward over bytes whose predicate answer equals `skipWhile`, never reading at bound.
const uint8_t *scanForward(const KernelInterface *ki, Predicate pred, bool skipWhile, const uint8_t *bound,
                           const uint8_t *start) {
    const uint8_t *at = start;
    HostCharTestFn test = predicateOf(ki, pred);
    while (at < bound && (test(*at) != 0) == skipWhile) ++at;
    return at;
}

}  // namespace

const uint8_t *skipBlanksBack(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start) {
    return scanBack(ki, &KernelInterface::hostIsBlank, true, bound, start);
}
const uint8_t *skipBlanks(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start) {
    return scanForward(ki, &KernelInterface::hostIsBlank, true, bound, start);
}
const uint8_t *skipNonBlanksBack(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start) {
    return scanBack(ki, &KernelInterface::hostIsBlank, false, bound, start);
}
const uint8_t *skipNonBlanks(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start) {
    return scanForward(ki, &KernelInterface::hostIsBlank, false, bound, start);
}
const uint8_t *skipWordBack(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start) {
    return scanBack(ki, &KernelInterface::hostIsWordChar, true, bound, start);
}
const uint8_t *skipWord(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start) {
    return scanForward(ki, &KernelInterface::hostIsWordChar, true, bound, start);
}
const uint8_t *skipNonWordBack(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start) {
    return scanBack(ki, &KernelInterface::hostIsWordChar, false, bound, start);
}
const uint8_t *skipNonWord(const KernelInterface *ki, const uint8_t *bound, const uint8_t *start) {
    return scanForward(ki, &KernelInterface::hostIsWordChar, false, bound, start);
}

int16_t leadingBlanks(const LineRecord *line, const KernelInterface *ki) {
    const uint8_t *first = line->bytes();
    return static_cast<int16_t>(skipBlanks(ki, first + line->length, first) - first);
}

void convertCase(const KernelInterface *ki, uint8_t *end, uint8_t *start, int32_t mode) {
    if (mode != EK_CASE_FOLD && mode != EK_CASE_OTHER && mode != EK_CASE_TOGGLE) return;
    for (uint8_t *at = start; at < end; ++at) {
        const uint8_t b = *at;
        if (mode == EK_CASE_FOLD) {
            *at = ki->foldTable[b];
        } else if (mode == EK_CASE_OTHER) {
            *at = ki->hostOtherCase(b);
        } else {
            *at = ki->hostIsFoldCase(b) != 0 ? ki->hostOtherCase(b) : ki->foldTable[b];
        }
    }
}

const uint8_t *findByte(const KernelInterface *ki, const uint8_t *start, uint32_t count, uint8_t c,
                        bool exact, int32_t step) {
    if (exact && step == 1) {  // the first c, unless a 0 comes before it
        const void *hit = std::memchr(start, c, count);
        const size_t before = hit != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(hit) - start) : count;
        if (c != 0 && std::memchr(start, 0, before) != nullptr) return nullptr;
        return static_cast<const uint8_t *>(hit);
    }
    const uint8_t wanted = exact ? c : ki->foldTable[c];
    for (uint32_t seen = 0; seen < count; ++seen) {
        const uint8_t *at = start + static_cast<ptrdiff_t>(seen) * step;
        const uint8_t b = *at;
        if ((exact ? b : ki->foldTable[b]) == wanted) return at;
        if (b == 0) return nullptr;  // a terminator that is not what we look for
    }
    return nullptr;
}

int32_t compareBytes(const KernelInterface *ki, const uint8_t *literal, const uint8_t *text, uint32_t n,
                     bool exact) {
    for (uint32_t i = 0; i < n; ++i) {
        if (exact) {
            if (literal[i] != text[i]) return static_cast<int32_t>(literal[i]) - static_cast<int32_t>(text[i]);
        } else if (ki->foldTable[text[i]] != literal[i]) {
            return 1;
        }
    }
    return 0;
}

// ---- literals -----------------------------------------------------------------------------------

namespace {

bool literalAt(const LiteralFinder *f, const uint8_t *at);

// Screens whole blocks of start positions from p while the block's last start is at most last:
// a lane is set where the first two bytes can begin the literal (Either: two text bytes stand for
// one of them; Pair: the literal has a second byte, screened from the block one further on, which
// still ends by end). Returns where the screening stopped; *hit is the first occurrence found.
template <bool Either, bool Pair>
const uint8_t *screenBlocks(const LiteralFinder *f, const uint8_t *p, const uint8_t *last, const uint8_t **hit) {
    Lanes first0, first1, second0, second1;
    for (int i = 0; i < kLanes; ++i) {
        first0[i] = f->lead[0][0];
        first1[i] = f->lead[0][1];
        second0[i] = f->lead[1][0];
        second1[i] = f->lead[1][1];
    }
    for (; last - p >= kLanes - 1; p += kLanes) {
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        auto hits = v == first0;
        if (Either) hits |= v == first1;
        if (Pair) {
            std::memcpy(&v, p + 1, sizeof v);
            auto seconds = v == second0;
            if (Either) seconds |= v == second1;
            hits &= seconds;
        }
        for (uint32_t mask = laneMask(hits); mask != 0; mask &= mask - 1) {
            const uint8_t *at = p + __builtin_ctz(mask);
            if (literalAt(f, at)) {
                *hit = at;
                return p;
            }
        }
    }
    return p;
}

// The text bytes that match literal byte b, into pair (the second repeats the first when only
// one does); their number, which may be 0 (nothing folds onto b) or more than two.
int textBytesFor(const LiteralFinder *f, uint8_t b, uint8_t (&pair)[2]) {
    pair[0] = pair[1] = b;
    if (f->exact) return 1;
    int n = 0;
    for (int t = 0; t < 256; ++t) {
        if (f->ki->foldTable[t] != b) continue;
        if (n < 2) pair[n] = static_cast<uint8_t>(t);
        ++n;
    }
    if (n == 1) pair[1] = pair[0];
    return n;
}

bool literalAt(const LiteralFinder *f, const uint8_t *at) {
    return compareBytes(f->ki, f->literal, at, static_cast<uint32_t>(f->length), f->exact) == 0;
}

}  // namespace

void prepareLiteral(LiteralFinder *f, const KernelInterface *ki, const uint8_t *literal, int32_t length, bool exact,
                    bool screen) {
    EK_ASSERT(length >= 1);
    f->ki = ki;
    f->literal = literal;
    f->length = length;
    f->exact = exact;
    f->never = false;
    f->screened = false;
    if (!screen) return;
    const int first = textBytesFor(f, literal[0], f->lead[0]);
    f->lead[1][0] = f->lead[1][1] = 0;  // a one-byte literal has no second byte: the pair is equal
    const int second = length >= 2 ? textBytesFor(f, literal[1], f->lead[1]) : 1;
    f->never = first == 0 || second == 0;
    f->screened = first <= 2 && second <= 2;
}

const uint8_t *findLiteral(const LiteralFinder *f, const uint8_t *start, const uint8_t *end) {
    if (f->never || end - start < f->length) return nullptr;
    const uint8_t *last = end - f->length;  // the last place an occurrence may start
    const uint8_t *p = start;
    if (f->screened) {
        const bool either = f->lead[0][0] != f->lead[0][1] || f->lead[1][0] != f->lead[1][1];
        const uint8_t *hit = nullptr;
        if (f->length >= 2)
            p = either ? screenBlocks<true, true>(f, p, last, &hit) : screenBlocks<false, true>(f, p, last, &hit);
        else
            p = either ? screenBlocks<true, false>(f, p, last, &hit) : screenBlocks<false, false>(f, p, last, &hit);
        if (hit != nullptr) return hit;
    }
    for (; p <= last; ++p) {
        const uint8_t b = f->exact ? *p : f->ki->foldTable[*p];
        if (b == f->literal[0] && literalAt(f, p)) return p;
    }
    return nullptr;
}

int32_t firstLineContaining(TextStore *store, int32_t first, int32_t last, const LiteralFinder *f) {
    if (first > last) return first;
    const LineRecord *r = getLine(store, first);
    const Chunk *c = store->cacheChunk;
    int32_t n = first;
    int32_t index = first - store->cacheFirstLine;  // r's index in c
    const uint8_t *from = r->bytes();
    for (;;) {
        // The buffer is searched whole, headers included: a hit counts only inside a line's bytes.
        const uint8_t *hit = findLiteral(f, from, c->usedEnd);
        if (hit == nullptr) {  // on to the next chunk with lines
            n += c->lines - index;
            do {
                ++c;
            } while (c < store->chunkTableEnd && c->lines == 0);
            if (n > last || c >= store->chunkTableEnd) return last + 1;
            r = reinterpret_cast<const LineRecord *>(c->buffer);
            index = 0;
            from = r->bytes();
            continue;
        }
        for (;;) {  // the record that holds the hit
            const uint8_t *end = reinterpret_cast<const uint8_t *>(r) + recordSize(r->length);
            if (hit < end) break;
            r = reinterpret_cast<const LineRecord *>(end);
            ++index;
            ++n;
        }
        if (n > last) return last + 1;
        if (hit >= r->bytes() && hit + f->length <= r->bytes() + r->length) return n;
        from = hit + 1;
    }
}
