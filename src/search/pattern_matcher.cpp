// The pattern matcher: a backtracking interpreter of the node program.
//
// matchNode follows a chain of next links and recurses only where it must come back: at a choice
// point with an alternative left (the last alternative runs in the same frame), at a capture
// node (its position is stored on the way back from a successful rest, so the last iteration of a
// repeated group is the one kept), at a line break (the line bounds are put back when the rest
// fails) and for each count a repetition tries. Invariant: a failing matchNode leaves the line
// and span bounds as it found them; only `input` needs restoring by the caller.
#include "search/pattern_matcher.h"

#include "text/scanning.h"

namespace {

struct Matcher {
    PatternContext *ctx;
    ErrorContext *errors;
    const KernelInterface *ki;
    PatternProgram *prog;
    const uint8_t *nodesBegin;
    const uint8_t *programEnd;
    bool exact;
    int depth;
    int maxDepth;
    int64_t stepsLeft;

    [[noreturn]] void fail(int16_t code) {
        raise(errors, code);
        EK_UNREACHABLE("runPattern always matches under its own frame");
        throw RaisedError{nullptr};
    }
    void spend(int64_t steps) {
        stepsLeft -= steps;
        if (stepsLeft < 0) fail(EK_ERR_PATTERN_TOO_BIG);
    }
    // A text byte against a pattern byte, which is already in fold case when matching caselessly.
    bool same(uint8_t text, uint8_t pattern) const { return (exact ? text : ki->foldTable[text]) == pattern; }
    bool isWord(uint8_t b) const { return ki->hostIsWordChar(b) != 0; }

    // A node must lie inside the program; a damaged link is reported, not followed.
    void checkNode(const uint8_t *node) {
        if (node < nodesBegin || programEnd - node < kNodeHeader) fail(EK_ERR_PATTERN_INTERNAL);
    }
    // Length of a 0-ended operand, which must end inside the program.
    size_t operandLength(const uint8_t *operand) {
        const void *end = std::memchr(operand, 0, static_cast<size_t>(programEnd - operand));
        if (end == nullptr) fail(EK_ERR_PATTERN_INTERNAL);
        return static_cast<size_t>(static_cast<const uint8_t *>(end) - operand);
    }
    // Set membership; caseless matching folds both the member and the text byte.
    bool member(const uint8_t *set, uint8_t b) {
        const size_t n = operandLength(set);
        const uint8_t wanted = exact ? b : ki->foldTable[b];
        for (size_t i = 0; i < n; ++i) {
            if ((exact ? set[i] : ki->foldTable[set[i]]) == wanted) return true;
        }
        return false;
    }
};

// Counts the frames of the recursive functions below and refuses to go deeper than the limit.
struct DepthGuard {
    Matcher &m;
    explicit DepthGuard(Matcher &matcher) : m(matcher) {
        if (++m.depth > m.maxDepth) m.fail(EK_ERR_PATTERN_TOO_BIG);
    }
    ~DepthGuard() { --m.depth; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;
};

bool matchNode(Matcher &m, const uint8_t *node);

struct LineBounds {
    MatchPos lineStart, lineEnd, spanLow, spanHigh;
};
LineBounds saveBounds(const PatternContext *ctx) {
    return LineBounds{ctx->lineStart, ctx->lineEnd, ctx->spanLow, ctx->spanHigh};
}
void restoreBounds(PatternContext *ctx, const LineBounds &b) {
    ctx->lineStart = b.lineStart;
    ctx->lineEnd = b.lineEnd;
    ctx->spanLow = b.spanLow;
    ctx->spanHigh = b.spanHigh;
}

// How often the one-byte atom matches from input (not past spanHigh); input moves past them.
int64_t repeatCount(Matcher &m, const uint8_t *atom) {
    PatternContext *ctx = m.ctx;
    m.checkNode(atom);
    const uint8_t *p = ctx->input.at;
    const uint8_t *high = ctx->spanHigh.at;
    const uint8_t op = nodeOp(atom);
    if (op == EK_RX_ANY) {
        if (p < high) p = high;
    } else if (op == EK_RX_EXACTLY) {
        if (m.operandLength(nodeOperand(atom)) > 1) m.fail(EK_ERR_PATTERN_INTERNAL);
        const uint8_t c = nodeOperand(atom)[0];
        while (p < high && m.same(*p, c)) ++p;
    } else if (op == EK_RX_ANYOF || op == EK_RX_ANYBUT) {
        while (p < high && m.member(nodeOperand(atom), *p) == (op == EK_RX_ANYOF)) ++p;
    } else {
        m.fail(EK_ERR_PATTERN_INTERNAL);
    }
    const int64_t n = p - ctx->input.at;
    m.spend(n);
    ctx->input.at = p;
    return n;
}

// Kept out of matchNode (noinline), so the frame that every choice point costs stays small.
// The compact repetition nodes: count the atom, then back off (greedy) or extend (lazy) one byte
// at a time, running the rest only where the byte at input can begin a following literal.
__attribute__((noinline)) bool matchRepeat(Matcher &m, const uint8_t *scan, const uint8_t *next) {
    DepthGuard guard(m);
    PatternContext *ctx = m.ctx;
    const uint8_t op = nodeOp(scan);
    uint8_t nextByte = 0;  // 0: none
    if (next != nullptr) {
        m.checkNode(next);
        if (nodeOp(next) == EK_RX_EXACTLY && m.operandLength(nodeOperand(next)) > 0) nextByte = nodeOperand(next)[0];
    }
    const int64_t minimum = (op == EK_RX_PLUS || op == EK_RX_LAZY_PLUS) ? 1 : 0;
    const MatchPos start = ctx->input;
    const int64_t n = repeatCount(m, nodeOperand(scan));
    const bool greedy = op == EK_RX_STAR || op == EK_RX_PLUS;
    for (int64_t i = minimum; i <= n; ++i) {
        const int64_t k = greedy ? n - (i - minimum) : i;
        m.spend(1);
        ctx->input = start;
        ctx->input.at = start.at + k;
        // A following literal cannot start at or after spanHigh, nor at a byte other than its own.
        if (nextByte != 0 && !(ctx->input.at < ctx->spanHigh.at && m.same(*ctx->input.at, nextByte))) continue;
        if (matchNode(m, next)) return true;
    }
    return false;
}

// The line-break atom: at the line end, continue at the start of the next line of the range.
__attribute__((noinline)) bool matchNewline(Matcher &m, const uint8_t *next) {
    DepthGuard guard(m);
    PatternContext *ctx = m.ctx;
    if (ctx->input.at != ctx->lineEnd.at) return false;
    MatchPos fetched = ctx->input;
    int16_t length = 0;
    if (ctx->fetchLine != nullptr)
        ctx->fetchLine(ctx->fetchArg, &fetched, &length);
    else
        fetched.at = nullptr;
    if (fetched.at == nullptr) {  // no next line: only the end of the program may follow
        if (next == nullptr) return false;
        m.checkNode(next);
        return nodeOp(next) == EK_RX_END;  // the match ends at the end of this line
    }
    const LineBounds saved = saveBounds(ctx);
    ctx->input = fetched;
    ctx->lineStart = fetched;
    ctx->lineEnd = fetched;
    ctx->lineEnd.at += length > 0 ? length : 0;
    ctx->spanLow = ctx->lineStart;
    ctx->spanHigh = ctx->lineEnd;
    if (matchNode(m, next)) return true;
    restoreBounds(ctx, saved);
    return false;
}

// Runs the program from node; true when the end node is reached.
bool matchNode(Matcher &m, const uint8_t *node) {
    DepthGuard guard(m);
    PatternContext *ctx = m.ctx;
    const uint8_t *scan = node;
    while (scan != nullptr) {
        m.checkNode(scan);
        m.spend(1);
        const uint8_t *next = nextNode(scan);
        const uint8_t op = nodeOp(scan);
        switch (op) {
        case EK_RX_END:
            return true;
        case EK_RX_BOL:
            if (ctx->input.at != ctx->lineStart.at) return false;
            break;
        case EK_RX_EOL:
            if (ctx->input.at != ctx->lineEnd.at) return false;
            break;
        case EK_RX_NEWLINE:
            return matchNewline(m, next);
        case EK_RX_ANY:
            if (ctx->input.at >= ctx->lineEnd.at) return false;
            ++ctx->input.at;
            break;
        case EK_RX_EXACTLY: {
            const uint8_t *literal = nodeOperand(scan);
            size_t length = m.operandLength(literal);
            if (length == 0) length = 1;  // "\d0": the byte 0 itself
            if (ctx->spanHigh.at - ctx->input.at < static_cast<ptrdiff_t>(length)) return false;
            if (compareBytes(m.ki, literal, ctx->input.at, static_cast<uint32_t>(length), m.exact) != 0) return false;
            ctx->input.at += length;
            break;
        }
        case EK_RX_ANYOF:
        case EK_RX_ANYBUT:
            if (ctx->input.at >= ctx->spanHigh.at) return false;
            if (m.member(nodeOperand(scan), *ctx->input.at) != (op == EK_RX_ANYOF)) return false;
            ++ctx->input.at;
            break;
        case EK_RX_WORD_START:
            if (ctx->input.at >= ctx->lineEnd.at || !m.isWord(*ctx->input.at)) return false;
            if (ctx->input.at > ctx->lineStart.at && m.isWord(ctx->input.at[-1])) return false;
            break;
        case EK_RX_WORD_END:
            // At the line end the test passes and the rest still runs: ending the whole match
            // here would drop what follows (a line break, a group's end).
            if (ctx->input.at < ctx->lineEnd.at && m.isWord(*ctx->input.at)) return false;
            break;
        case EK_RX_CURSOR:
            m.prog->cursorMark = ctx->input;
            break;
        case EK_RX_GROUP_OPEN:
        case EK_RX_GROUP_CLOSE:
        case EK_RX_BACK:
        case EK_RX_NOTHING:
            break;
        case EK_RX_BRANCH: {
            // Alternatives but the last are tried in a frame of their own; the last (or only) one
            // continues here.
            for (const uint8_t *alt = next; alt != nullptr; alt = nextNode(scan)) {
                m.checkNode(alt);
                if (nodeOp(alt) != EK_RX_BRANCH) break;
                const MatchPos saved = ctx->input;
                if (matchNode(m, nodeOperand(scan))) return true;
                ctx->input = saved;
                scan = alt;
            }
            next = nodeOperand(scan);
            break;
        }
        case EK_RX_STAR:
        case EK_RX_LAZY_STAR:
        case EK_RX_PLUS:
        case EK_RX_LAZY_PLUS:
            return matchRepeat(m, scan, next);
        default: {
            const bool open = op > EK_RX_OPEN && op <= EK_RX_OPEN + kMaxGroupNumber;
            const bool close = op > EK_RX_CLOSE && op <= EK_RX_CLOSE + kMaxGroupNumber;
            if (!open && !close) m.fail(EK_ERR_PATTERN_INTERNAL);
            const MatchPos saved = ctx->input;
            if (!matchNode(m, next)) return false;
            MatchPos *slot = open ? ctx->starts + (op - EK_RX_OPEN) : ctx->ends + (op - EK_RX_CLOSE);
            if (slot->at == nullptr) *slot = saved;
            return true;
        }
        }
        scan = next;
    }
    m.fail(EK_ERR_PATTERN_INTERNAL);  // fell off the chain before the end node
}

// One attempt at one start position.
bool tryAt(Matcher &m, const uint8_t *position) {
    PatternContext *ctx = m.ctx;
    PatternProgram *prog = m.prog;
    ctx->input = MatchPos{0, position};
    ctx->starts = prog->groupStart;
    ctx->ends = prog->groupEnd;
    ctx->current = prog;
    for (int i = 0; i < kGroupSlots; ++i) {
        prog->groupStart[i] = MatchPos{0, nullptr};
        prog->groupEnd[i] = MatchPos{0, nullptr};
    }
    prog->cursorMark = MatchPos{0, nullptr};
    const LineBounds saved = saveBounds(ctx);  // a match that crosses lines moves them
    const bool matched = matchNode(m, prog->nodes());
    if (matched) {
        prog->groupStart[0] = MatchPos{0, position};
        prog->groupEnd[0] = ctx->input;
    }
    if (ctx->hasNewline) restoreBounds(ctx, saved);
    return matched;
}

// Whether the must text occurs starting in [low, high) and ending by high.
bool containsMustText(Matcher &m, const uint8_t *low, const uint8_t *high) {
    const uint8_t *must = m.prog->mustText;
    const ptrdiff_t length = m.prog->mustLength;
    if (length <= 0) return low < high;  // the empty text occurs wherever a match may start
    for (const uint8_t *p = low; high - p >= length;) {
        const uint8_t *hit = findByte(m.ki, p, static_cast<uint32_t>(high - p), must[0], m.exact, 1);
        if (hit == nullptr || high - hit < length) return false;
        if (compareBytes(m.ki, must + 1, hit + 1, static_cast<uint32_t>(length - 1), m.exact) == 0) return true;
        p = hit + 1;
    }
    return false;
}

bool searchSpan(Matcher &m, const uint8_t *low, const uint8_t *high) {
    PatternProgram *prog = m.prog;
    if (prog->mustText != nullptr && !containsMustText(m, low, high)) return false;
    if (prog->anchored) return low < high && tryAt(m, low);  // only a line start can satisfy ^
    const bool forward = m.ctx->direction >= 0;
    if (prog->firstByte != 0) {
        const uint8_t first = prog->firstByte;
        if (forward) {
            for (const uint8_t *p = low; p < high;) {
                const uint8_t *hit = findByte(m.ki, p, static_cast<uint32_t>(high - p), first, m.exact, 1);
                if (hit == nullptr) return false;
                if (tryAt(m, hit)) return true;
                p = hit + 1;
            }
        } else {
            for (const uint8_t *p = high; p > low;) {  // p: just after the next byte to look at
                const uint8_t *hit = findByte(m.ki, p - 1, static_cast<uint32_t>(p - low), first, m.exact, -1);
                if (hit == nullptr) return false;
                if (tryAt(m, hit)) return true;
                p = hit;
            }
        }
        return false;
    }
    if (forward) {
        for (const uint8_t *p = low; p < high; ++p) {
            if (tryAt(m, p)) return true;
        }
    } else {
        for (const uint8_t *p = high; p > low; --p) {
            if (tryAt(m, p - 1)) return true;
        }
    }
    return false;
}

}  // namespace

bool runPattern(PatternContext *ctx, const uint8_t *lineFirst, const uint8_t *lineEnd, const uint8_t *from,
                const uint8_t *to, LineFetchFn fetch, intptr_t fetchArg) {
    return runPatternWithin(ctx, lineFirst, lineEnd, from, to, fetch, fetchArg, kMatchLimits);
}

bool runPatternWithin(PatternContext *ctx, const uint8_t *lineFirst, const uint8_t *lineEnd, const uint8_t *from,
                      const uint8_t *to, LineFetchFn fetch, intptr_t fetchArg, MatchLimits limits) {
    ctx->fetchLine = fetch;
    ctx->fetchArg = fetchArg;
    ErrorContext *errors = patternErrors(ctx);
    PatternProgram *prog = ctx->program;
    if (prog == nullptr || from == nullptr) {
        raise(errors, EK_ERR_NO_PATTERN);
        return false;
    }
    if (prog->magic != kPatternMagic || ctx->programAllocSize < static_cast<int16_t>(sizeof(PatternProgram))) {
        raise(errors, EK_ERR_PATTERN_INTERNAL);
        return false;
    }
    const bool forward = ctx->direction >= 0;
    const uint8_t *low = forward ? from : to;
    const uint8_t *high = forward ? to : from;
    // A span reaching outside the line (columns past its end) is cut to the line; an empty or
    // reversed span has no start position.
    if (low < lineFirst) low = lineFirst;
    if (high > lineEnd) high = lineEnd;
    ctx->lineStart = MatchPos{0, lineFirst};
    ctx->lineEnd = MatchPos{0, lineEnd};
    ctx->spanLow = MatchPos{0, low};
    ctx->spanHigh = MatchPos{0, high};
    const LineBounds entry = saveBounds(ctx);

    const uint8_t *nodes = prog->nodes();
    Matcher m{ctx,   errors, loadField<KernelInterface *>(ctx->hostRef), prog, nodes, reinterpret_cast<const uint8_t *>(prog) + ctx->programAllocSize,
              ctx->caseSensitive != 0, 0, limits.maxDepth, limits.maxSteps};
    bool found = false;
    // Our own frame unwinds the recursion on any error; the code then goes on to the caller's.
    const int16_t code = protect(errors, [&] { found = searchSpan(m, low, high); });
    if (code == 0) return found;
    restoreBounds(ctx, entry);
    raise(errors, code);
    return false;
}
