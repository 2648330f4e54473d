// The pattern compiler: recursive descent run twice over the text, first to size the program,
// then to emit it into one block of exactly that size.
//
// Grammar: pattern = branch { ('|' | LF) branch }; branch = { piece }; piece = atom [repeat];
// atom = literal run | escape | . | ^ | $ | [set] | {pattern} | (pattern). The sizing pass shares
// every parsing decision with the emit pass, so all syntax errors surface while sizing.
#include "search/pattern_compiler.h"

namespace {

// Piece flags.
constexpr int HASWIDTH = 1;  // cannot match the empty string
constexpr int SIMPLE = 2;    // matches exactly one byte: the compact repetition nodes apply
constexpr int SPSTART = 4;   // begins with a piece that may match nothing

// Nesting of groups the parser follows; each level costs a few stack frames. Generous for any
// text a search command can pass (1023 bytes nest at most 511 deep).
constexpr int kMaxNesting = 1024;

struct Compiler {
    PatternContext *ctx;
    ErrorContext *errors;
    uint8_t *limit;  // end of the block in the emit pass
    int nesting;

    bool sizing() const { return ctx->emitPos == &ctx->sizingDummy; }
    uint8_t peek(int ahead = 0) const { return ctx->parsePos[ahead]; }
    void skip(int n = 1) { ctx->parsePos += n; }
    [[noreturn]] void fail(int16_t code) {
        raise(errors, code);
        EK_UNREACHABLE("compilePattern always runs under its own frame");
        throw RaisedError{nullptr};
    }
};

bool isRepeat(uint8_t b) { return b == '*' || b == '+' || b == '?' || b == '#' || b == '@' || b == '%'; }
bool endsBranch(uint8_t b) { return b == 0 || b == '|' || b == '\n' || b == ')' || b == '}'; }
bool isHex(uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'); }
int hexValue(uint8_t b) { return b <= '9' ? b - '0' : (b | 0x20) - 'a' + 10; }
// The escapes that are atoms of their own (and so end a literal run); 0 is a trailing backslash.
bool isAtomEscape(uint8_t b) {
    return b == 0 || b == '<' || b == '>' || b == 'c' || b == 'd' || b == 'n' || b == 't' || b == 'x';
}
// Bytes that end a literal run and begin something else.
bool endsLiteral(uint8_t b) {
    return b == 0 || b == '\n' || b == '$' || b == '(' || b == ')' || b == '.' || b == '[' || b == '^' ||
           b == '{' || b == '|' || b == '}' || isRepeat(b);
}

// ---- emitting -------------------------------------------------------------------------------

void countBytes(PatternContext *ctx, int32_t n) {
    // Saturates: anything this large is refused after sizing anyway.
    ctx->programSize = ctx->programSize > kMaxProgramSize ? ctx->programSize : ctx->programSize + n;
}

uint8_t *emitNode(Compiler &c, uint8_t op) {
    if (c.sizing()) {
        countBytes(c.ctx, kNodeHeader);
        return &c.ctx->sizingDummy;
    }
    uint8_t *node = c.ctx->emitPos;
    if (c.limit - node < kNodeHeader) c.fail(EK_ERR_PATTERN_INTERNAL);  // sizing disagreed
    node[0] = op;
    storeField<int16_t>(node + 1, 0);
    c.ctx->emitPos = node + kNodeHeader;
    return node;
}

void emitByte(Compiler &c, uint8_t b) {
    if (c.sizing()) {
        countBytes(c.ctx, 1);
        return;
    }
    if (c.ctx->emitPos >= c.limit) c.fail(EK_ERR_PATTERN_INTERNAL);
    *c.ctx->emitPos++ = b;
}

// Puts a node in front of the one at `at`, moving it and everything after it up.
void insertNode(Compiler &c, uint8_t op, uint8_t *at) {
    if (c.sizing()) {
        countBytes(c.ctx, kNodeHeader);
        return;
    }
    if (c.limit - c.ctx->emitPos < kNodeHeader) c.fail(EK_ERR_PATTERN_INTERNAL);
    std::memmove(at + kNodeHeader, at, static_cast<size_t>(c.ctx->emitPos - at));
    c.ctx->emitPos += kNodeHeader;
    at[0] = op;
    storeField<int16_t>(at + 1, 0);
}

// A node `index` nodes after `node` in memory (the nodes that insertNode put in front of an atom).
uint8_t *following(Compiler &c, uint8_t *node, int index) { return c.sizing() ? node : node + index * kNodeHeader; }

// Links the last node of node's chain to target.
void setNext(Compiler &c, uint8_t *node, uint8_t *target) {
    if (c.sizing()) return;
    uint8_t *last = node;
    for (const uint8_t *n = nextNode(last); n != nullptr; n = nextNode(last)) last = const_cast<uint8_t *>(n);
    const ptrdiff_t distance = nodeOp(last) == EK_RX_BACK ? last - target : target - last;
    storeField<int16_t>(last + 1, static_cast<int16_t>(distance));
}

// Links the end of a branch's operand chain to target; nothing for other nodes.
void setOperandNext(Compiler &c, uint8_t *node, uint8_t *target) {
    if (c.sizing() || nodeOp(node) != EK_RX_BRANCH) return;
    setNext(c, node + kNodeHeader, target);
}

// ---- parsing --------------------------------------------------------------------------------

uint8_t *parseGroup(Compiler &c, uint8_t opener, int *flags);

uint8_t *emitOneByte(Compiler &c, uint8_t b, int *flags) {
    uint8_t *node = emitNode(c, EK_RX_EXACTLY);
    emitByte(c, b);
    emitByte(c, 0);
    *flags = HASWIDTH | SIMPLE;
    return node;
}

// Value of "\d digits" (modulo 256) or "\x hex" after the letter; the letter itself without digits.
uint8_t parseNumericEscape(Compiler &c) {
    const uint8_t letter = c.peek(1);
    c.skip(2);
    if (letter == 'd') {
        if (!(c.peek() >= '0' && c.peek() <= '9')) return 'd';
        unsigned value = 0;
        while (c.peek() >= '0' && c.peek() <= '9') {
            value = (value * 10 + (c.peek() - '0')) & 0xff;
            c.skip();
        }
        return static_cast<uint8_t>(value);
    }
    if (!isHex(c.peek())) return 'x';
    int value = hexValue(c.peek());
    c.skip();
    if (isHex(c.peek())) {
        value = value * 16 + hexValue(c.peek());
        c.skip();
    }
    return static_cast<uint8_t>(value);
}

// One member of a bracket set at parsePos, escapes resolved.
uint8_t parseMember(Compiler &c) {
    if (c.peek() != '\\' || c.peek(1) == 0) {  // a plain byte (or a backslash the pattern ends on)
        const uint8_t b = c.peek();
        c.skip();
        return b;
    }
    const uint8_t escaped = c.peek(1);
    if (escaped == 'd' || escaped == 'x') return parseNumericEscape(c);
    c.skip(2);
    return escaped == 't' ? '\t' : escaped;
}

// A member list can hold no byte 0 (it ends the list), so \d0 in a set adds nothing.
void emitMember(Compiler &c, int b) {
    if (b != 0) emitByte(c, static_cast<uint8_t>(b));
}

// After "[": the set up to and including "]".
uint8_t *parseBracket(Compiler &c, int *flags) {
    uint8_t *node;
    if (c.peek() == '^') {
        node = emitNode(c, EK_RX_ANYBUT);
        c.skip();
    } else {
        node = emitNode(c, EK_RX_ANYOF);
    }
    int lower = 0;  // the member before a '-'; a range leaves 0, so the next range starts at 1
    if (c.peek() == ']' || c.peek() == '-') {
        lower = c.peek();
        emitMember(c, lower);
        c.skip();
    }
    while (c.peek() != 0 && c.peek() != ']') {
        if (c.peek() != '-') {
            lower = parseMember(c);
            emitMember(c, lower);
            continue;
        }
        c.skip();
        if (c.peek() == ']' || c.peek() == 0) {  // a '-' before ']' or at the end is a member
            lower = '-';
            emitMember(c, lower);
            continue;
        }
        const int upper = parseMember(c);
        if (upper < lower) c.fail(EK_ERR_BAD_RANGE);
        for (int b = lower + 1; b <= upper; ++b) emitMember(c, b);
        lower = 0;
    }
    emitByte(c, 0);
    if (c.peek() != ']') c.fail(EK_ERR_BRACKET_MISMATCH);
    c.skip();
    *flags = HASWIDTH | SIMPLE;
    return node;
}

// A run of ordinary bytes (and "\ other" escapes) from parsePos. When a repetition operator
// follows a run of two or more bytes, the last one is left for the next atom to repeat alone.
uint8_t *parseLiteral(Compiler &c, int *flags) {
    const uint8_t *first = c.ctx->parsePos;
    const uint8_t *p = first;
    const uint8_t *lastElement = first;
    int count = 0;
    for (;;) {
        const bool escape = p[0] == '\\';
        if (escape ? isAtomEscape(p[1]) : (count > 0 && endsLiteral(p[0]))) break;
        lastElement = p;
        p += escape ? 2 : 1;
        ++count;
    }
    if (count >= 2 && isRepeat(*p)) {
        p = lastElement;
        --count;
    }
    uint8_t *node = emitNode(c, EK_RX_EXACTLY);
    for (const uint8_t *q = first; q < p;) {
        if (*q == '\\') {
            emitByte(c, q[1]);
            q += 2;
        } else {
            emitByte(c, *q++);
        }
    }
    emitByte(c, 0);
    c.ctx->parsePos = p;
    *flags = count == 1 ? HASWIDTH | SIMPLE : HASWIDTH;
    return node;
}

uint8_t *parseAtom(Compiler &c, int *flags) {
    *flags = 0;
    const uint8_t b = c.peek();
    switch (b) {
    case '^':
        c.skip();
        return emitNode(c, EK_RX_BOL);
    case '$':
        c.skip();
        return emitNode(c, EK_RX_EOL);
    case '.':
        c.skip();
        *flags = HASWIDTH | SIMPLE;
        return emitNode(c, EK_RX_ANY);
    case '[':
        c.skip();
        return parseBracket(c, flags);
    case '{':
    case '(': {
        if (c.nesting >= kMaxNesting) c.fail(EK_ERR_PATTERN_TOO_BIG);
        c.skip();
        ++c.nesting;
        int groupFlags;
        uint8_t *node = parseGroup(c, b, &groupFlags);
        --c.nesting;
        *flags = groupFlags & (HASWIDTH | SPSTART);
        return node;
    }
    case 0:
    case '\n':
    case ')':
    case '|':
    case '}':
        c.fail(EK_ERR_PATTERN_INTERNAL);
    case '\\':
        switch (c.peek(1)) {
        case 0:
            c.fail(EK_ERR_TRAILING_BACKSLASH);
        case '<':
            c.skip(2);
            return emitNode(c, EK_RX_WORD_START);
        case '>':
            c.skip(2);
            return emitNode(c, EK_RX_WORD_END);
        case 'c':
            c.skip(2);
            return emitNode(c, EK_RX_CURSOR);
        case 'n':
            c.skip(2);
            c.ctx->hasNewline = 1;
            return emitNode(c, EK_RX_NEWLINE);
        case 't':
            c.skip(2);
            return emitOneByte(c, '\t', flags);
        case 'd':
        case 'x':
            return emitOneByte(c, parseNumericEscape(c), flags);
        default:
            return parseLiteral(c, flags);
        }
    default:
        if (isRepeat(b)) c.fail(EK_ERR_REPEAT_NOTHING);
        return parseLiteral(c, flags);
    }
}

// An atom and its repetition operator, rewritten into the node shapes that carry it out. Every
// shape ends in a node whose next link the enclosing sequence fills in.
uint8_t *parsePiece(Compiler &c, int *flags) {
    int atomFlags;
    uint8_t *ret = parseAtom(c, &atomFlags);
    const uint8_t op = c.peek();
    if (!isRepeat(op)) {
        *flags = atomFlags;
        return ret;
    }
    if (!(atomFlags & HASWIDTH) && op != '?') c.fail(EK_ERR_EMPTY_OPERAND);
    *flags = op == '+' ? HASWIDTH : SPSTART;
    const bool simple = (atomFlags & SIMPLE) != 0;

    if (simple && (op == '*' || op == '#' || op == '+' || op == '@')) {
        insertNode(c, op == '*' ? EK_RX_STAR : op == '#' ? EK_RX_LAZY_STAR : op == '+' ? EK_RX_PLUS : EK_RX_LAZY_PLUS,
                   ret);
    } else if (op == '*') {  // BRANCH[X BACK->this] BRANCH[NOTHING]
        insertNode(c, EK_RX_BRANCH, ret);
        setOperandNext(c, ret, emitNode(c, EK_RX_BACK));
        setOperandNext(c, ret, ret);
        setNext(c, ret, emitNode(c, EK_RX_BRANCH));
        setNext(c, ret, emitNode(c, EK_RX_NOTHING));
    } else if (op == '+') {  // X BRANCH[BACK->X] BRANCH[NOTHING]
        uint8_t *loop = emitNode(c, EK_RX_BRANCH);
        setNext(c, ret, loop);
        setNext(c, emitNode(c, EK_RX_BACK), ret);
        setNext(c, loop, emitNode(c, EK_RX_BRANCH));
        setNext(c, ret, emitNode(c, EK_RX_NOTHING));
    } else if (op == '?') {  // BRANCH[X] BRANCH[NOTHING], both on to that NOTHING
        insertNode(c, EK_RX_BRANCH, ret);
        setNext(c, ret, emitNode(c, EK_RX_BRANCH));
        uint8_t *exit = emitNode(c, EK_RX_NOTHING);
        setNext(c, ret, exit);
        setOperandNext(c, ret, exit);
    } else if (op == '#') {  // BRANCH[NOTHING->exit] BRANCH[X BACK->first] BRANCH[exit]
        insertNode(c, EK_RX_BRANCH, ret);
        insertNode(c, EK_RX_NOTHING, ret);
        insertNode(c, EK_RX_BRANCH, ret);
        uint8_t *loop = following(c, ret, 2);
        setNext(c, ret, loop);
        setOperandNext(c, loop, emitNode(c, EK_RX_BACK));
        setOperandNext(c, loop, ret);
        setNext(c, ret, emitNode(c, EK_RX_BRANCH));
        uint8_t *exit = emitNode(c, EK_RX_NOTHING);
        setNext(c, ret, exit);
        setOperandNext(c, ret, exit);
    } else if (op == '@') {  // X BRANCH[NOTHING->exit] BRANCH[BACK->X] BRANCH[exit]
        uint8_t *first = emitNode(c, EK_RX_BRANCH);
        setNext(c, ret, first);
        uint8_t *skip = emitNode(c, EK_RX_NOTHING);
        setNext(c, first, emitNode(c, EK_RX_BRANCH));
        setNext(c, emitNode(c, EK_RX_BACK), ret);
        setNext(c, first, emitNode(c, EK_RX_BRANCH));
        uint8_t *exit = emitNode(c, EK_RX_NOTHING);
        setNext(c, first, exit);
        setNext(c, skip, exit);
    } else {  // '%': BRANCH[NOTHING->exit] BRANCH[X->exit]
        insertNode(c, EK_RX_BRANCH, ret);
        insertNode(c, EK_RX_NOTHING, ret);
        insertNode(c, EK_RX_BRANCH, ret);
        uint8_t *take = following(c, ret, 2);
        setNext(c, ret, take);
        uint8_t *exit = emitNode(c, EK_RX_NOTHING);
        setNext(c, ret, exit);
        setOperandNext(c, ret, exit);
        setOperandNext(c, take, exit);
    }
    c.skip();
    if (isRepeat(c.peek())) c.fail(EK_ERR_NESTED_REPEAT);
    return ret;
}

// A branch node followed by its pieces, each linked after the previous one.
uint8_t *parseBranch(Compiler &c, int *flags) {
    *flags = 0;
    uint8_t *ret = emitNode(c, EK_RX_BRANCH);
    uint8_t *chain = nullptr;
    while (!endsBranch(c.peek())) {
        int pieceFlags;
        uint8_t *latest = parsePiece(c, &pieceFlags);
        *flags |= pieceFlags & HASWIDTH;
        if (chain == nullptr)
            *flags |= pieceFlags & SPSTART;
        else
            setNext(c, chain, latest);
        chain = latest;
    }
    if (chain == nullptr) emitNode(c, EK_RX_NOTHING);  // an empty branch
    return ret;
}

// The top level (opener 0), a capturing "{" group or a plain "(" group, parsePos after the opener.
uint8_t *parseGroup(Compiler &c, uint8_t opener, int *flags) {
    *flags = HASWIDTH;
    uint8_t *ret = nullptr;
    int group = 0;
    if (opener == '{') {
        if (c.ctx->nextGroup > kMaxGroupNumber) c.fail(EK_ERR_TOO_MANY_GROUPS);
        group = c.ctx->nextGroup++;
        ret = emitNode(c, static_cast<uint8_t>(EK_RX_OPEN + group));
    } else if (opener == '(') {
        ret = emitNode(c, EK_RX_GROUP_OPEN);
    }
    for (bool firstBranch = true;; firstBranch = false) {
        if (!firstBranch) c.skip();  // the '|' or line feed
        int branchFlags;
        uint8_t *branch = parseBranch(c, &branchFlags);
        if (ret == nullptr)
            ret = branch;
        else
            setNext(c, ret, branch);
        if (!(branchFlags & HASWIDTH)) *flags &= ~HASWIDTH;
        *flags |= branchFlags & SPSTART;
        if (c.peek() != '|' && c.peek() != '\n') break;
    }
    const int closer = opener == '{' ? EK_RX_CLOSE + group : opener == '(' ? int{EK_RX_GROUP_CLOSE} : int{EK_RX_END};
    uint8_t *ender = emitNode(c, static_cast<uint8_t>(closer));
    setNext(c, ret, ender);
    if (!c.sizing()) {
        for (uint8_t *br = ret; br != nullptr; br = const_cast<uint8_t *>(nextNode(br))) setOperandNext(c, br, ender);
    }
    if (opener == '{') {
        if (c.peek() != '}') c.fail(EK_ERR_BRACE_MISMATCH);
        c.skip();
    } else if (opener == '(') {
        if (c.peek() != ')') c.fail(EK_ERR_PAREN_MISMATCH);
        c.skip();
    } else if (c.peek() != 0) {
        c.fail(c.peek() == '}' ? EK_ERR_BRACE_MISMATCH : c.peek() == ')' ? EK_ERR_PAREN_MISMATCH
                                                                           : EK_ERR_PATTERN_INTERNAL);
    }
    return ret;
}

// One pass over the text: sizing when emitAt is null, else writing the nodes from emitAt.
int runPass(Compiler &c, const uint8_t *text, uint8_t *emitAt) {
    PatternContext *ctx = c.ctx;
    ctx->parsePos = text;
    ctx->nextGroup = 1;
    ctx->hasNewline = 0;
    ctx->emitPos = emitAt != nullptr ? emitAt : &ctx->sizingDummy;
    c.nesting = 0;
    int flags;
    parseGroup(c, 0, &flags);
    return flags;
}

// The prefilters of a program whose nodes are written: first byte, anchor and must text.
void setPrefilters(PatternContext *ctx, PatternProgram *prog, int flags) {
    prog->firstByte = 0;
    prog->anchored = 0;
    prog->mustText = nullptr;
    prog->mustLength = 0;
    const uint8_t *first = prog->nodes();  // the first top-level branch
    const uint8_t *after = nextNode(first);
    if (after == nullptr || nodeOp(after) != EK_RX_END) return;  // more than one top-level choice
    const uint8_t *scan = nodeOperand(first);
    if (nodeOp(scan) == EK_RX_EXACTLY)
        prog->firstByte = nodeOperand(scan)[0];
    else if (nodeOp(scan) == EK_RX_BOL)
        prog->anchored = 1;
    if (!(flags & SPSTART) || ctx->hasNewline) return;
    const uint8_t *longest = nullptr;
    size_t length = 0;
    for (; scan != nullptr; scan = nextNode(scan)) {
        if (nodeOp(scan) != EK_RX_EXACTLY) continue;
        const size_t n = std::strlen(reinterpret_cast<const char *>(nodeOperand(scan)));
        if (n >= length) {  // a later one wins a tie
            longest = nodeOperand(scan);
            length = n;
        }
    }
    prog->mustText = longest;
    prog->mustLength = static_cast<int16_t>(length);
}

}  // namespace

void *allocatePatternBlock(void *allocator, int16_t size) {
    return allocate(static_cast<Allocator *>(allocator), size);
}

void initPatternContext(PatternContext *ctx, KernelInterface **hostRef) {
    std::memset(static_cast<void *>(ctx), 0, sizeof(PatternContext));
    ctx->hostRef = hostRef;
    ctx->direction = 1;
}

void compilePattern(PatternContext *ctx, const uint8_t *pattern, uint8_t caseSensitive, bool forward,
                    PatternAllocFn alloc, void *allocArg) {
    ctx->caseSensitive = caseSensitive;
    ctx->direction = forward ? 1 : -1;
    EK_ASSERT(ctx->program == nullptr);
    ctx->program = nullptr;
    ctx->programAllocSize = 0;
    ctx->programSize = 0;
    ctx->hasNewline = 0;
    ErrorContext *errors = patternErrors(ctx);
    Compiler c{ctx, errors, nullptr, 0};
    PatternProgram *block = nullptr;
    // Our own frame, so that a failure after the allocation can still dispose of the block.
    const int16_t code = protect(errors, [&] {
        if (pattern == nullptr || pattern[0] == 0) c.fail(EK_ERR_NO_PATTERN);
        const uint8_t *text = pattern;
        if (text[0] == '.' && text[1] == '*') text += 2;  // every start position is tried anyway

        runPass(c, text, nullptr);
        const int32_t allocSize = ctx->programSize + static_cast<int32_t>(sizeof(PatternProgram));
        // A block size is int16 as well, which bounds the program a little further.
        if (ctx->programSize > kMaxProgramSize || allocSize > INT16_MAX) c.fail(EK_ERR_PATTERN_TOO_BIG);
        block = static_cast<PatternProgram *>(alloc(allocArg, static_cast<int16_t>(allocSize)));
        if (block == nullptr) c.fail(EK_ERR_NO_MEMORY);
        ctx->programAllocSize = static_cast<int16_t>(allocSize);
        std::memset(static_cast<void *>(block), 0, sizeof(PatternProgram));
        block->magic = kPatternMagic;
        c.limit = reinterpret_cast<uint8_t *>(block) + allocSize;
        const int flags = runPass(c, text, block->nodes());
        EK_ASSERT(ctx->emitPos == c.limit);
        setPrefilters(ctx, block, flags);
        ctx->program = block;
    });
    if (code == 0) return;
    if (block != nullptr) {
        // Only a sizing pass that disagreed with the emit pass gets here: the damaged block is left
        // for the owner to release, marked so that the matcher refuses it.
        block->magic = 0;
        ctx->program = block;
    } else {
        ctx->programAllocSize = 0;
    }
    raise(errors, code);
}

void releasePattern(PatternContext *ctx, Allocator *allocator) {
    if (ctx->program == nullptr) return;
    release(allocator, ctx->program, ctx->programAllocSize);
    ctx->program = nullptr;
    ctx->programAllocSize = 0;
}
