// The pattern matcher: runs a compiled PatternProgram over a span of one line, backtracking
// through its choice points; the line-break atom continues a match on the lines that a line-fetch
// callback supplies.
#pragma once

#include "search/pattern_compiler.h"

// Bounds of one runPattern call. Past either the run stops with EK_ERR_PATTERN_TOO_BIG. The depth
// bounds the stack: it counts the matcher's recursive frames (one per choice point with an
// alternative left, capture node, repetition and line break on the current path; about 100 bytes
// each in an optimised 32-bit build). The steps bound the time: nodes visited, bytes counted and
// repetition counts tried (about 0.15 s of a current CPU at the default).
struct MatchLimits {
    int maxDepth;
    int64_t maxSteps;
    // Starts where no match can begin are passed over (see tryEveryStart); tests turn it off to
    // compare with trying every start.
    bool passOver = true;
};
constexpr MatchLimits kMatchLimits{5000, int64_t{1} << 24};

// Tries the start positions of the span in the direction the program was compiled for: forward
// from..to-1, backward to..from-1 in descending order (the end of the span never starts a match).
// [lineFirst, lineEnd) are the bytes of the line; fetch (may be null: no next line) and fetchArg
// supply the following lines to \n. True when a match was found: the program's groupStart and
// groupEnd (index 0 the whole match) and cursorMark describe it, ctx's bounds are as on entry.
// Raises on the context: EK_ERR_NO_PATTERN without a program or from, EK_ERR_PATTERN_INTERNAL for
// a damaged program, EK_ERR_PATTERN_TOO_BIG past the bounds above; then the result is false.
bool runPattern(PatternContext *ctx, const uint8_t *lineFirst, const uint8_t *lineEnd, const uint8_t *from,
                const uint8_t *to, LineFetchFn fetch, intptr_t fetchArg);

// runPattern with other bounds (tests make pathological cases stop early).
bool runPatternWithin(PatternContext *ctx, const uint8_t *lineFirst, const uint8_t *lineEnd, const uint8_t *from,
                      const uint8_t *to, LineFetchFn fetch, intptr_t fetchArg, MatchLimits limits);

// A literal every match of the compiled program holds on the line where it starts: the must text,
// or else the longest literal the one top-level chain passes. False when there is none (several
// top-level choices, a line break in the pattern) or no sound program.
bool patternLiteral(PatternContext *ctx, const uint8_t **literal, int32_t *length);

// Whether runPattern over this span would make at least one attempt (and so leave the program's
// groups, cursor mark and input as its last attempt does): the must text is there, and the span
// has a start, or a byte equal to the first byte. False without a sound program.
bool spanHasAttempt(PatternContext *ctx, const uint8_t *lineFirst, const uint8_t *lineEnd, const uint8_t *from,
                    const uint8_t *to);
