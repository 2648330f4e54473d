// Byte-level character scanning over the host's class predicates and the fold table.
#include "text/scanning.h"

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
