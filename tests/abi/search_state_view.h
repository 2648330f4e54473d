// The search handle as a host sees it: the packed SearchState, its PatternContext and the compiled
// PatternProgram, laid out field by field as the interface documents them (pointers take the
// build's width, so on 32-bit builds every offset is the documented one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ekernel.h"

#pragma pack(push, 1)
struct MatchPosView {
    int32_t lineOffset;
    const uint8_t *at;
};

struct PatternContextView {
    void *hostRef;
    void *frames;
    uint8_t caseSensitive;
    int32_t direction;
    const uint8_t *parsePos;
    int16_t nextGroup;
    uint8_t sizingDummy;
    uint8_t *emitPos;
    int32_t programSize;
    uint8_t hasNewline;
    void *fetchLine;
    intptr_t fetchArg;  // int32 in the 32-bit layout
    MatchPosView input, lineStart, lineEnd, spanLow, spanHigh;
    MatchPosView *starts;
    MatchPosView *ends;
    void *current;
    int16_t programAllocSize;
    uint8_t *program;
};

struct ProgramHeaderView {
    MatchPosView cursorMark;
    MatchPosView groupStart[11];
    MatchPosView groupEnd[11];
    uint8_t firstByte;
    uint8_t anchored;
    const uint8_t *mustText;
    int16_t mustLength;
    uint8_t magic;
};

struct SearchStateView {
    PatternContextView pattern;
    uint8_t stringMode;
    const uint8_t *subject;
    void *instance;
    TextPos rangeStart;
    TextPos rangeEnd;
    uint8_t columnRange;
    BlockRange savedBlock;
    const uint8_t *spanLine, *spanLineEnd, *spanTo, *spanFrom;
    int16_t toColumn;
    uint8_t restart;
    uint8_t lastLine;
    int16_t options;
    TextPos position;
    uint8_t patternText[1024];
    uint8_t found;
    MatchPosView *matchStarts;
    MatchPosView *matchEnds;
    MatchPosView matchCursor;
    uint8_t firstReplace;
    uint8_t replacementHasTab;
    uint8_t replacementHasEscape;
    uint8_t matchesIdentical;
    int16_t replacementLength;
    int32_t replacementMarks[2];
    int32_t deletedMarks[2];
    BlockRange batchRange;
    int32_t batchLineDelta;
    void *interfaceCell;
};
#pragma pack(pop)

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PatternContextView) == 95 && offsetof(PatternContextView, program) == 91 &&
                  offsetof(PatternContextView, programAllocSize) == 89 &&
                  offsetof(PatternContextView, hasNewline) == 28,
              "pattern context as documented");
static_assert(sizeof(ProgramHeaderView) == 193 && offsetof(ProgramHeaderView, firstByte) == 184 &&
                  offsetof(ProgramHeaderView, magic) == 192,
              "program header as documented");
static_assert(sizeof(SearchStateView) == 1242 && offsetof(SearchStateView, options) == 150 &&
                  offsetof(SearchStateView, patternText) == 158 && offsetof(SearchStateView, found) == 1182 &&
                  offsetof(SearchStateView, firstReplace) == 1199 && offsetof(SearchStateView, batchRange) == 1221 &&
                  offsetof(SearchStateView, interfaceCell) == 1238,
              "search state as documented");
#endif

// A copy of the state behind a handle (the record is packed: fields are read from the copy).
inline SearchStateView searchStateOf(const void *handle) {
    SearchStateView s;
    std::memcpy(&s, handle, sizeof s);
    return s;
}

inline ProgramHeaderView programHeaderOf(const uint8_t *program) {
    ProgramHeaderView p;
    std::memcpy(&p, program, sizeof p);
    return p;
}

// The node bytes of the program behind a search handle (programSize of them).
inline std::vector<uint8_t> programNodes(const void *handle) {
    const SearchStateView s = searchStateOf(handle);
    if (s.pattern.program == nullptr) return {};
    const uint8_t *nodes = s.pattern.program + sizeof(ProgramHeaderView);
    return std::vector<uint8_t>(nodes, nodes + (s.pattern.programAllocSize - static_cast<int>(sizeof(ProgramHeaderView))));
}
