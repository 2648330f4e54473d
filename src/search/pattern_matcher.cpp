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
    bool passOver = true;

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
    // Set membership; caseless matching folds both the member and the text byte. The members of
    // the set last asked about are kept as a bitmap, built when another set is asked about.
    bool member(const uint8_t *set, uint8_t b) {
        if (set != bitmapSet) {
            const size_t n = operandLength(set);
            std::memset(bitmap, 0, sizeof bitmap);
            for (size_t i = 0; i < n; ++i) {
                const uint8_t c = exact ? set[i] : ki->foldTable[set[i]];
                bitmap[c >> 3] = static_cast<uint8_t>(bitmap[c >> 3] | (1u << (c & 7)));
            }
            bitmapSet = set;
        }
        const uint8_t wanted = exact ? b : ki->foldTable[b];
        return (bitmap[wanted >> 3] & (1u << (wanted & 7))) != 0;
    }
    const uint8_t *bitmapSet = nullptr;
    uint8_t bitmap[256 / 8] = {};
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

// What the one top-level chain of a program says about every match, read without running it.
struct ChainFacts {
    const uint8_t *literal;  // the longest literal on the chain (null: none): every match holds it
    int32_t length;
    bool wordStart;          // the chain begins with \<
};

// Walks the chain as setPrefilters does for the must text: every node the next links reach from
// the first branch's operand must be passed by a match (alternatives and repeated groups hang
// off them), so each literal there lies inside every match, on its first line when the pattern
// has no line break. Nothing is claimed for a program with more than one top-level choice, a line
// break, or a node or link that would not stand the matcher's own checks.
ChainFacts chainFacts(const Matcher &m) {
    ChainFacts facts{nullptr, 0, false};
    auto valid = [&](const uint8_t *node) {
        return node != nullptr && node >= m.nodesBegin && m.programEnd - node >= kNodeHeader;
    };
    const uint8_t *first = m.nodesBegin;
    if (m.ctx->hasNewline != 0 || !valid(first) || nodeOp(first) != EK_RX_BRANCH) return facts;
    const uint8_t *after = nextNode(first);
    if (!valid(after) || nodeOp(after) != EK_RX_END) return facts;
    const uint8_t *scan = nodeOperand(first);
    if (!valid(scan)) return facts;
    const bool wordStart = nodeOp(scan) == EK_RX_WORD_START;
    const uint8_t *literal = nullptr;
    size_t length = 0;
    // links only lead forward here; the bound stops a damaged chain that would not end
    for (ptrdiff_t left = m.programEnd - m.nodesBegin; nodeOp(scan) != EK_RX_END; --left) {
        if (left <= 0 || nodeOp(scan) == EK_RX_BACK) return facts;
        if (nodeOp(scan) == EK_RX_EXACTLY) {
            const uint8_t *operand = nodeOperand(scan);
            const void *end = std::memchr(operand, 0, static_cast<size_t>(m.programEnd - operand));
            if (end == nullptr) return facts;
            const size_t n = static_cast<size_t>(static_cast<const uint8_t *>(end) - operand);
            if (n > length) {
                literal = operand;
                length = n;
            }
        }
        scan = nextNode(scan);
        if (!valid(scan)) return facts;
    }
    facts.literal = literal;
    facts.length = static_cast<int32_t>(length);
    facts.wordStart = wordStart;
    return facts;
}

bool hasLiteral(Matcher &m, const ChainFacts &facts, const uint8_t *low, const uint8_t *high) {
    LiteralFinder finder;
    // a caseless screen costs a pass over the fold table: more than one line is worth
    prepareLiteral(&finder, m.ki, facts.literal, facts.length, m.exact, m.exact);
    return findLiteral(&finder, low, high) != nullptr;
}

// Every position of [low, high) is a start, in the search direction. Starts where no match can
// begin are passed over: all of them when the span lacks the chain's literal, and those that are
// no word start when the chain begins with \<. The last start is tried in any case, for the
// state a failed search leaves is that of its last attempt.
bool tryEveryStart(Matcher &m, const uint8_t *low, const uint8_t *high, bool forward) {
    if (low >= high) return false;
    const uint8_t *lastStart = forward ? high - 1 : low;
    const ChainFacts facts = m.passOver ? chainFacts(m) : ChainFacts{nullptr, 0, false};
    if (facts.literal != nullptr && !hasLiteral(m, facts, low, high)) return tryAt(m, lastStart);
    if (facts.wordStart) {
        const uint8_t *lineStart = m.ctx->lineStart.at;
        if (forward) {
            bool wordBefore = low > lineStart && m.isWord(low[-1]);
            for (const uint8_t *p = low; p < high; ++p) {
                const bool word = m.isWord(*p);
                if (word && !wordBefore && tryAt(m, p)) return true;
                if (word && !wordBefore && p == lastStart) return false;
                wordBefore = word;
            }
        } else {
            bool word = m.isWord(high[-1]);
            for (ptrdiff_t i = high - low; i-- > 0;) {
                const uint8_t *p = low + i;
                const bool wordBefore = p > lineStart && m.isWord(p[-1]);
                if (word && !wordBefore && tryAt(m, p)) return true;
                if (word && !wordBefore && p == lastStart) return false;
                word = wordBefore;
            }
        }
        return tryAt(m, lastStart);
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
    return tryEveryStart(m, low, high, forward);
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
              ctx->caseSensitive != 0, 0, limits.maxDepth, limits.maxSteps, limits.passOver};
    bool found = false;
    // Our own frame unwinds the recursion on any error; the code then goes on to the caller's.
    const int16_t code = protect(errors, [&] { found = searchSpan(m, low, high); });
    if (code == 0) return found;
    restoreBounds(ctx, entry);
    raise(errors, code);
    return false;
}

namespace {
// A matcher for questions about the program that run no attempt; null without a sound program.
bool inspector(PatternContext *ctx, Matcher *m) {
    PatternProgram *prog = ctx->program;
    if (prog == nullptr || prog->magic != kPatternMagic ||
        ctx->programAllocSize < static_cast<int16_t>(sizeof(PatternProgram)))
        return false;
    *m = Matcher{ctx,  patternErrors(ctx), loadField<KernelInterface *>(ctx->hostRef), prog, prog->nodes(),
                 reinterpret_cast<const uint8_t *>(prog) + ctx->programAllocSize, ctx->caseSensitive != 0, 0,
                 kMatchLimits.maxDepth, kMatchLimits.maxSteps};
    return true;
}
}  // namespace

bool patternLiteral(PatternContext *ctx, const uint8_t **literal, int32_t *length) {
    Matcher m;
    if (!inspector(ctx, &m)) return false;
    if (m.prog->mustText != nullptr && m.prog->mustLength > 0) {
        *literal = m.prog->mustText;
        *length = m.prog->mustLength;
        return true;
    }
    const ChainFacts facts = chainFacts(m);
    if (facts.literal == nullptr) return false;
    *literal = facts.literal;
    *length = facts.length;
    return true;
}

bool spanHasAttempt(PatternContext *ctx, const uint8_t *lineFirst, const uint8_t *lineEnd, const uint8_t *from,
                    const uint8_t *to) {
    Matcher m;
    if (!inspector(ctx, &m) || from == nullptr) return false;
    const bool forward = ctx->direction >= 0;
    const uint8_t *low = forward ? from : to;
    const uint8_t *high = forward ? to : from;
    if (low < lineFirst) low = lineFirst;
    if (high > lineEnd) high = lineEnd;
    const PatternProgram *prog = m.prog;
    if (prog->mustText != nullptr && !containsMustText(m, low, high)) return false;
    if (prog->anchored || prog->firstByte == 0) return low < high;
    if (low >= high) return false;
    const uint32_t count = static_cast<uint32_t>(high - low);
    return forward ? findByte(m.ki, low, count, prog->firstByte, m.exact, 1) != nullptr
                   : findByte(m.ki, high - 1, count, prog->firstByte, m.exact, -1) != nullptr;
}
