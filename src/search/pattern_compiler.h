// Patterns: the context shared by compiler and matcher, the compiled node program, and the
// two-pass compiler that turns 0-ended pattern text into that program.
//
// A program is one block: a header (group tables, cursor mark, prefilters, magic byte) followed by
// nodes of the form opcode, 16-bit little-endian link, operand. A link counts forward from its
// node (backward for EK_RX_BACK); 0 means no next node. The first pass sizes the program exactly,
// the second writes it, so the block is never grown.
#pragma once

#include <cstddef>

#include "kernel/errors.h"

#pragma pack(push, 1)
// A position reached by the matcher: lines below the line where the attempt started, and a byte.
struct MatchPos {
    int32_t lineOffset;
    const uint8_t *at;  // null: not set
};

// Advances pos to the first byte of the next line of the search range (lineOffset + 1) and sets
// *length to its length; with no next line sets pos->at to null and *length to 0.
using LineFetchFn = void (*)(intptr_t fetchArg, MatchPos *pos, int16_t *length);

struct PatternProgram;

// The first part of every search state. It begins with the two words of an ErrorContext, so
// compile and match errors unwind to frames pushed on it (see patternErrors).
struct PatternContext {
    KernelInterface **hostRef;  // the cell that holds the KernelInterface pointer
    ErrorFrame *frames;         // the frame chain; empty when idle
    uint8_t caseSensitive;      // 1: bytes compare exactly; 0: the text side goes through foldTable
    int32_t direction;          // +1 forward, -1 backward
    // compiling
    const uint8_t *parsePos;    // next unread pattern byte
    int16_t nextGroup;          // number of the next capturing group, from 1
    uint8_t sizingDummy;        // stands for the emit position while sizing
    uint8_t *emitPos;           // == &sizingDummy during the sizing pass
    int32_t programSize;        // node bytes counted by the sizing pass
    uint8_t hasNewline;         // the pattern holds the line-break atom
    // matching
    LineFetchFn fetchLine;
    intptr_t fetchArg;          // a pointer-sized word, so a search state fits in the native build
    MatchPos input;
    MatchPos lineStart;
    MatchPos lineEnd;
    MatchPos spanLow;
    MatchPos spanHigh;
    MatchPos *starts;           // the program's group start table
    MatchPos *ends;             // the program's group end table
    PatternProgram *current;
    int16_t programAllocSize;   // bytes allocated for program
    PatternProgram *program;    // null until a compile succeeds
};

constexpr int kGroupSlots = 11;  // index 0 is the whole match, 1..10 the capturing groups
constexpr uint8_t kPatternMagic = 156;

struct PatternProgram {
    MatchPos cursorMark;  // where \c was passed; at null when not
    MatchPos groupStart[kGroupSlots];
    MatchPos groupEnd[kGroupSlots];
    uint8_t firstByte;    // nonzero: every match begins with this byte
    uint8_t anchored;     // nonzero: the program begins with ^
    const uint8_t *mustText;  // a literal every match contains (points into the nodes), or null
    int16_t mustLength;
    uint8_t magic;        // kPatternMagic

    uint8_t *nodes() { return reinterpret_cast<uint8_t *>(this) + sizeof(PatternProgram); }
    const uint8_t *nodes() const { return reinterpret_cast<const uint8_t *>(this) + sizeof(PatternProgram); }
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(MatchPos) == 8, "match position");
static_assert(offsetof(PatternContext, caseSensitive) == 8 && offsetof(PatternContext, direction) == 9 &&
                  offsetof(PatternContext, parsePos) == 13 && offsetof(PatternContext, nextGroup) == 17 &&
                  offsetof(PatternContext, sizingDummy) == 19 && offsetof(PatternContext, emitPos) == 20 &&
                  offsetof(PatternContext, programSize) == 24 && offsetof(PatternContext, hasNewline) == 28 &&
                  offsetof(PatternContext, fetchLine) == 29 && offsetof(PatternContext, fetchArg) == 33 &&
                  offsetof(PatternContext, input) == 37 && offsetof(PatternContext, lineStart) == 45 &&
                  offsetof(PatternContext, lineEnd) == 53 && offsetof(PatternContext, spanLow) == 61 &&
                  offsetof(PatternContext, spanHigh) == 69 && offsetof(PatternContext, starts) == 77 &&
                  offsetof(PatternContext, ends) == 81 && offsetof(PatternContext, current) == 85 &&
                  offsetof(PatternContext, programAllocSize) == 89 &&
                  offsetof(PatternContext, program) == 91 && sizeof(PatternContext) == 95,
              "pattern context layout");
static_assert(offsetof(PatternProgram, groupStart) == 8 && offsetof(PatternProgram, groupEnd) == 96 &&
                  offsetof(PatternProgram, firstByte) == 184 && offsetof(PatternProgram, anchored) == 185 &&
                  offsetof(PatternProgram, mustText) == 186 && offsetof(PatternProgram, mustLength) == 190 &&
                  offsetof(PatternProgram, magic) == 192 && sizeof(PatternProgram) == 193,
              "pattern program header");
#endif
static_assert(offsetof(PatternContext, hostRef) == offsetof(ErrorContext, hostRef) &&
                  offsetof(PatternContext, frames) == offsetof(ErrorContext, top),
              "a pattern context starts with an error context");

// Node opcodes.
enum : uint8_t {
    EK_RX_END = 0,
    EK_RX_BOL = 1,
    EK_RX_EOL = 2,
    EK_RX_ANY = 3,
    EK_RX_ANYOF = 4,
    EK_RX_ANYBUT = 5,
    EK_RX_BRANCH = 6,
    EK_RX_BACK = 7,
    EK_RX_EXACTLY = 8,
    EK_RX_NOTHING = 9,
    EK_RX_STAR = 10,
    EK_RX_LAZY_STAR = 11,
    EK_RX_PLUS = 12,
    EK_RX_LAZY_PLUS = 13,
    EK_RX_WORD_START = 14,
    EK_RX_WORD_END = 15,
    EK_RX_CURSOR = 16,
    EK_RX_GROUP_OPEN = 17,
    EK_RX_GROUP_CLOSE = 18,
    EK_RX_NEWLINE = 19,
    EK_RX_OPEN = 20,   // + group number 1..10
    EK_RX_CLOSE = 30,  // + group number 1..10
};

constexpr int kNodeHeader = 3;               // opcode and link
constexpr int32_t kMaxProgramSize = 32766;   // links are signed 16-bit
constexpr int kMaxGroupNumber = 10;

// The error chain of a pattern context (its first two words).
inline ErrorContext *patternErrors(PatternContext *ctx) { return reinterpret_cast<ErrorContext *>(ctx); }

// Node access, valid on compiled programs.
inline uint8_t nodeOp(const uint8_t *node) { return node[0]; }
inline const uint8_t *nodeOperand(const uint8_t *node) { return node + kNodeHeader; }
// The node linked after node, or null.
inline const uint8_t *nextNode(const uint8_t *node) {
    const int16_t link = loadField<int16_t>(node + 1);
    if (link == 0) return nullptr;
    return nodeOp(node) == EK_RX_BACK ? node - link : node + link;
}

// ---- compiling ----------------------------------------------------------------------------------

// Allocates a block of size bytes for a program, or returns null.
using PatternAllocFn = void *(*)(void *allocArg, int16_t size);
// The usual PatternAllocFn: allocArg is an Allocator (the instance allocator).
void *allocatePatternBlock(void *allocator, int16_t size);

// Clears a context for use outside a search state: no frames, no program, hostRef as given.
void initPatternContext(PatternContext *ctx, KernelInterface **hostRef);

// Compiles pattern into ctx->program (ctx must hold none). Stores caseSensitive and direction
// first. The text must be final: for caseless matching its literal bytes already in fold case.
// Every failure is raised on the context (EK_ERR_NO_PATTERN .. EK_ERR_PATTERN_TOO_BIG and the
// other syntax codes, or EK_ERR_NO_MEMORY) and leaves program null and nothing allocated; syntax
// errors all surface in the sizing pass. Only an emit pass that overran its block (a bug) fails
// after the allocation: that block is left in program with its magic byte cleared, so the matcher
// refuses it and releasePattern still gives it back.
void compilePattern(PatternContext *ctx, const uint8_t *pattern, uint8_t caseSensitive, bool forward,
                    PatternAllocFn alloc, void *allocArg);

// Gives the program (if any) back to the allocator it came from, with programAllocSize.
void releasePattern(PatternContext *ctx, Allocator *allocator);
