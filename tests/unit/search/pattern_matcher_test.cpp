// The pattern matcher: single-line matching in both directions, groups and cursor mark, the line
// break across fetched lines, prefilters, errors on damaged programs, and the bounds that stop
// pathological runs. Compared with PCRE2 on the syntax both share where it is available.
#include "search/pattern_matcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "search/pattern_fixture.h"

#if EK_HAVE_PCRE2
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif

namespace {

using charhost::Fold;
using patterntest::PatternFixture;
using patterntest::u8;

// The lines a search runs over; the fetch callback hands out the ones after `first`.
struct Lines {
    std::vector<std::string> text;
    int first = 0;
    int fetches = 0;

    const uint8_t *bytes(int i) const { return u8(text[static_cast<size_t>(i)]); }
    static void fetch(intptr_t arg, MatchPos *pos, int16_t *length) {
        auto *lines = reinterpret_cast<Lines *>(arg);
        ++lines->fetches;
        const int next = lines->first + pos->lineOffset + 1;
        if (next >= static_cast<int>(lines->text.size())) {
            pos->at = nullptr;
            *length = 0;
            return;
        }
        pos->lineOffset += 1;
        pos->at = lines->bytes(next);
        *length = static_cast<int16_t>(lines->text[static_cast<size_t>(next)].size());
    }
};

struct Span {
    int line, column;  // line: offset from the line of the attempt
    bool operator==(const Span &o) const { return line == o.line && column == o.column; }
};
void PrintTo(const Span &s, std::ostream *os) { *os << "(" << s.line << "," << s.column << ")"; }

struct Outcome {
    int16_t code = 0;
    bool found = false;
};

// Runs the compiled program on line `first` of lines, span [low, high) in byte indexes (high -1:
// the line end), in the compiled direction.
Outcome runOn(PatternFixture &f, Lines &lines, int low = 0, int high = -1, MatchLimits limits = kMatchLimits) {
    const uint8_t *line = lines.bytes(lines.first);
    const int length = static_cast<int>(lines.text[static_cast<size_t>(lines.first)].size());
    if (high < 0) high = length;
    const bool forward = f.ctx.direction > 0;
    Outcome run;
    run.code = protect(patternErrors(&f.ctx), [&] {
        run.found = runPatternWithin(&f.ctx, line, line + length, forward ? line + low : line + high,
                                     forward ? line + high : line + low, Lines::fetch,
                                     reinterpret_cast<intptr_t>(&lines), limits);
    });
    return run;
}

// A position of the program's tables as (lineOffset, column on that line).
Span spanOf(const Lines &lines, MatchPos pos) {
    if (pos.at == nullptr) return Span{-1, -1};
    return Span{pos.lineOffset, static_cast<int>(pos.at - lines.bytes(lines.first + pos.lineOffset))};
}
Span groupStart(const PatternFixture &f, const Lines &lines, int n) { return spanOf(lines, f.ctx.program->groupStart[n]); }
Span groupEnd(const PatternFixture &f, const Lines &lines, int n) { return spanOf(lines, f.ctx.program->groupEnd[n]); }

struct LineCase {
    const char *pattern;
    std::string line;
    int start, end;  // the whole match in byte indexes; -1: no match
    bool forward = true;
    int low = 0, high = -1;
    bool caseSensitive = true;
    Fold fold = Fold::Lower;
};

void checkCases(const std::vector<LineCase> &cases) {
    for (const LineCase &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on \"" + c.line + "\"" + (c.forward ? "" : " backward"));
        PatternFixture f(c.fold);
        ASSERT_EQ(f.compile(c.pattern, c.caseSensitive, c.forward), 0);
        Lines lines{{c.line}};
        const Outcome run = runOn(f, lines, c.low, c.high);
        ASSERT_EQ(run.code, 0);
        EXPECT_EQ(run.found, c.start >= 0);
        if (run.found && c.start >= 0) {
            EXPECT_EQ(groupStart(f, lines, 0), (Span{0, c.start}));
            EXPECT_EQ(groupEnd(f, lines, 0), (Span{0, c.end}));
        }
    }
}

TEST(PatternMatcher, RepetitionAndOptionalForms) {
    checkCases({
        {"a{b}?c", "ac", 0, 2},     {"a{b}?c", "abc", 0, 3},    {"a{b}%c", "ac", 0, 2},
        {"a{b}%c", "abc", 0, 3},    {"a{b}?", "ab", 0, 2},      {"a{b}%", "ab", 0, 1},
        {"a#b", "aaab", 0, 4},      {"a*b", "aaab", 0, 4},      {"x@", "xxx", 0, 1},
        {"x+", "xxx", 0, 3},        {"x#", "xxx", 0, 0},        {"x*", "xxx", 0, 3},
        {"{x}@", "xxx", 0, 1},      {"{x}+", "xxx", 0, 3},      {"{x}#y", "xxy", 0, 3},
        {"{ab}*c", "ababc", 0, 5},  {"{ab}#", "abab", 0, 0},    {"(ab)+", "xababa", 1, 5},
        {"a+b", "aa", -1, -1},      {"x*", "", -1, -1},         {".*", "ab", 0, 0},
        {"a.*b", "axbyb", 0, 5},    {"a.#b", "axbyb", 0, 3},    {"[ab]*c", "abbac", 0, 5},
        {"[^c]+", "abc", 0, 2},     {"(a|ab)c", "abc", 0, 3},   {"(a|ab)(c|bcd)", "abcd", 0, 4},
    });
}

TEST(PatternMatcher, SetsEscapesAndLiterals) {
    checkCases({
        {"[a-a]", "xa", 1, 2},       {"[]a]", "x]", 1, 2},        {"[]a]", "xa", 1, 2},
        {"[a-]", "x-", 1, 2},        {"[a-]", "xa", 1, 2},        {"[^]a]", "]ab", 2, 3},
        {"\\d65", "xA", 1, 2},       {"\\x41", "xA", 1, 2},       {"\\x", "ax", 1, 2},
        {"a\\tb", "a\tb", 0, 3},     {"a\\.b", "axb a.b", 4, 7},  {"x\\d0y", std::string("x\0y", 3), 0, 3},
        {"a*\xe9", "aa\xe9", 0, 3},  {"a*\xe9" "b", "aaa\xe9" "b", 0, 5}, {"[\xe0-\xef]+", "a\xe1\xe9z", 1, 3},
        {"a*\x80", "aa\x80", 0, 3},
    });
}

TEST(PatternMatcher, AnchorsWordsAndDirections) {
    checkCases({
        {"a", "a a a", 4, 5, false},
        {"a", "a a a", 0, 1, false, 0, 1},
        {"a", "a a a", 0, 1, false, 0, 2},
        {"a", "a a a", 2, 3, false, 1, 4},
        {"^b", "ab", -1, -1},
        {"^b", "ab", -1, -1, false},
        {"^a", "ab", 0, 1},
        {"^a", "ab", 0, 1, false},
        {"^a", "aa", -1, -1, true, 1},    // only a line start satisfies ^
        {"b$", "abb", 2, 3},
        {"$", "ab", -1, -1},              // the span's end is never a start position
        {"a$", "aa", 1, 2, false},
        {"\\<the\\>", "in the end", 3, 6},
        {"\\<the\\>", "other", -1, -1},
        {"\\<the\\>", "bathe", -1, -1},
        {"\\<the\\>", "the", 0, 3},
        {"\\<the", "the_end", 0, 3},      // the host counts _ as a word byte
        {"the\\>", "the_end", -1, -1},
        {"a\\<", "a", -1, -1},            // no byte at the line end: not a word start
        {"ab", "xab", -1, -1, true, 0, 2},   // a literal must end by the span's end ...
        {"a.", "xab", 1, 3, true, 0, 2},     // ... while . only stops at the line end
        {"x[ab]", "xa", -1, -1, true, 0, 1},
        {"x.", "xa", 0, 2, true, 0, 1},
        {"b", "abab", 1, 2, true, 1},
        {"b", "abab", 1, 2, false, 0, 3},
    });
}

TEST(PatternMatcher, CaseFolding) {
    checkCases({
        {"ABC", "abc", 0, 3, true, 0, -1, false, Fold::Upper},
        {"ABC", "aBc", 0, 3, true, 0, -1, false, Fold::Upper},
        {"ABC", "ABC", 0, 3, true, 0, -1, false, Fold::Upper},
        {"ABC", "abc", -1, -1, true, 0, -1, true, Fold::Upper},
        {"abc", "xAbC", 1, 4, true, 0, -1, false, Fold::Lower},
        {"[a-c]+", "xCAb", 1, 4, true, 0, -1, false, Fold::Lower},
        {"[A]", "a", 0, 1, true, 0, -1, false, Fold::Lower},   // sets fold both sides
        {"[^a]", "A", -1, -1, true, 0, -1, false, Fold::Lower},
        {"a*b", "AAB", 0, 3, true, 0, -1, false, Fold::Lower},
        {"a+b", "AaAb", 0, 4, true, 0, -1, false, Fold::Lower},
        {"x*bcd", "aBcD", 1, 4, true, 0, -1, false, Fold::Lower},
    });
}

TEST(PatternMatcher, PrefiltersSkipStartsButNotMatches) {
    checkCases({
        {"x*bcd", "aabcd", 2, 5},     // must text present
        {"x*bcd", "abcx", -1, -1},    // must text absent
        {"x*bcd", "abcd", -1, -1, true, 0, 3},  // it must lie within the span
        {"bc", "abbc", 2, 4},         // first byte: the first b fails, the next is tried
        {"bc", "bcabc", 3, 5, false},
        // The byte scan of the prefilters treats a 0 byte as the end of the text.
        {"bc", std::string("a\0bc", 4), -1, -1},
        {"x*bc", std::string("a\0bc", 4), -1, -1},
        {"[b]c", std::string("a\0bc", 4), 2, 4},  // no prefilter: found
    });
}

TEST(PatternMatcher, GroupsKeepTheLastIteration) {
    struct Case {
        const char *pattern;
        const char *line;
        int group;
        int start, end;  // -1: not set
    } cases[] = {
        {"{a#}b", "aaab", 1, 0, 3},
        {"{a}#b", "aaab", 1, 2, 3},
        {"{a}*", "aaa", 1, 2, 3},
        {"{a|b}+", "ab", 1, 1, 2},
        {"x{a}?y", "xy", 1, -1, -1},
        {"{a{b}c}", "abc", 2, 1, 2},
        {"{(a|b)c}+", "acbc", 1, 2, 4},
        {"{}{}{}{}{}{}{}{}{}{x}", "x", 10, 0, 1},  // the tenth group captures too
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        PatternFixture f;
        ASSERT_EQ(f.compile(c.pattern), 0);
        Lines lines{{c.line}};
        const Outcome run = runOn(f, lines);
        ASSERT_EQ(run.code, 0);
        ASSERT_TRUE(run.found);
        EXPECT_EQ(groupStart(f, lines, c.group), (Span{c.start < 0 ? -1 : 0, c.start}));
        EXPECT_EQ(groupEnd(f, lines, c.group), (Span{c.end < 0 ? -1 : 0, c.end}));
    }
}

TEST(PatternMatcher, CursorMarkAndClearedTables) {
    PatternFixture f;
    ASSERT_EQ(f.compile("ab\\cc"), 0);
    Lines lines{{"xabc"}};
    ASSERT_TRUE(runOn(f, lines).found);
    EXPECT_EQ(spanOf(lines, f.ctx.program->cursorMark), (Span{0, 3}));
    // A later attempt starts with every table cleared.
    ASSERT_EQ(f.compile("{a}|b\\c"), 0);
    Lines first{{"a"}};
    ASSERT_TRUE(runOn(f, first).found);
    Lines second{{"b"}};
    ASSERT_TRUE(runOn(f, second).found);
    EXPECT_EQ(groupStart(f, second, 1), (Span{-1, -1}));
    EXPECT_EQ(spanOf(second, f.ctx.program->cursorMark), (Span{0, 1}));
    ASSERT_TRUE(runOn(f, first).found);
    EXPECT_EQ(spanOf(first, f.ctx.program->cursorMark), (Span{-1, -1}));
}

TEST(PatternMatcher, LineBreakContinuesOnFetchedLines) {
    struct Case {
        const char *pattern;
        std::vector<std::string> lines;
        bool found;
        Span start, end;
    } cases[] = {
        {"foo\\nbar", {"xfoo", "bar", "z"}, true, {0, 1}, {1, 3}},
        {"foo\\nbar", {"foo", "baz"}, false, {}, {}},
        {"abc\\n", {"abc"}, true, {0, 0}, {0, 3}},     // no next line: the match ends at this line's end
        {"abc\\n", {"abc", "d"}, true, {0, 0}, {1, 0}},
        {"abc\\nx", {"abc"}, false, {}, {}},
        {"(abc\\n)", {"abc"}, false, {}, {}},         // only the end node may follow the last line
        {"a\\n\\nb", {"a", "", "b"}, true, {0, 0}, {2, 1}},
        {"a\\n$", {"a", ""}, true, {0, 0}, {1, 0}},
        {"a\\n^b", {"a", "b"}, true, {0, 0}, {1, 1}},
        {"(a\\nbq|a$)", {"xa", "bz"}, true, {0, 1}, {0, 2}},  // a failed crossing puts the line back
        {"a\\nb*c", {"a", "bbbc"}, true, {0, 0}, {1, 4}},
        {"a\\n.*\\nc", {"a", "xyz", "c"}, true, {0, 0}, {2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        PatternFixture f;
        ASSERT_EQ(f.compile(c.pattern), 0);
        EXPECT_EQ(+f.ctx.hasNewline, 1);
        Lines lines{c.lines};
        const uint8_t *line = lines.bytes(0);
        const Outcome run = runOn(f, lines);
        ASSERT_EQ(run.code, 0);
        ASSERT_EQ(run.found, c.found);
        if (c.found) {
            EXPECT_EQ(groupStart(f, lines, 0), c.start);
            EXPECT_EQ(groupEnd(f, lines, 0), c.end);
        }
        // Whatever happened, the bounds are those of the first line again.
        EXPECT_EQ(+f.ctx.lineStart.at, line);
        EXPECT_EQ(+f.ctx.lineEnd.at, line + lines.text[0].size());
        EXPECT_EQ(+f.ctx.spanHigh.at, line + lines.text[0].size());
        EXPECT_EQ(+f.ctx.spanHigh.lineOffset, 0);
    }
}

TEST(PatternMatcher, NoFetchCallbackMeansNoNextLine) {
    PatternFixture f;
    ASSERT_EQ(f.compile("b\\n"), 0);
    const std::string text = "ab";
    bool found = false;
    EXPECT_EQ(protect(patternErrors(&f.ctx), [&] {
                  found = runPattern(&f.ctx, u8(text), u8(text) + 2, u8(text), u8(text) + 2, nullptr, 0);
              }),
              0);
    EXPECT_TRUE(found);
}

TEST(PatternMatcher, ErrorsAtMatchTime) {
    const std::string text = "xab";
    auto run = [&](PatternFixture &f, const uint8_t *from) {
        return protect(patternErrors(&f.ctx), [&] {
            (void)runPattern(&f.ctx, u8(text), u8(text) + 3, from, u8(text) + 3, nullptr, 0);
        });
    };
    {
        PatternFixture f;  // no program
        EXPECT_EQ(run(f, u8(text)), EK_ERR_NO_PATTERN);
        ASSERT_EQ(f.compile("ab"), 0);
        EXPECT_EQ(run(f, nullptr), EK_ERR_NO_PATTERN);
        EXPECT_EQ(run(f, u8(text)), 0);
        f.ctx.program->magic = 155;
        EXPECT_EQ(run(f, u8(text)), EK_ERR_PATTERN_INTERNAL);
    }
    struct Damage {
        const char *pattern;
        int nodeOffset;  // byte within the nodes
        uint8_t value;
        bool link;       // write the 16-bit link of the node at nodeOffset instead
    } damages[] = {
        {"ab", 3, 20, false},             // code 20 is never emitted
        {"ab", 3, 99, false},
        {"a*", 3 + 3, EK_RX_BOL, false},  // a repetition over an operand that is not a one-byte atom
        {"ab", 3, 0, true},               // a chain that ends before the end node
        {"ab", 3, 0x7f, true},            // a link out of the program
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.pattern + std::string(" at ") + std::to_string(d.nodeOffset));
        PatternFixture f;
        ASSERT_EQ(f.compile(d.pattern), 0);
        uint8_t *node = f.ctx.program->nodes() + d.nodeOffset;
        if (d.link)
            storeField<int16_t>(node + 1, d.value);
        else
            node[0] = d.value;
        EXPECT_EQ(run(f, u8(text)), EK_ERR_PATTERN_INTERNAL);
        EXPECT_EQ(+f.ctx.frames, nullptr);
    }
}

TEST(PatternMatcher, RaiseWithoutAFrameEndsTheRunWithNoMatch) {
    PatternFixture f;
    ASSERT_EQ(f.compile("(a|aa)*b"), 0);
    const std::string text(40, 'a');
    // No frame on the context: the error cannot unwind to anyone, the run just reports no match.
    EXPECT_FALSE(runPatternWithin(&f.ctx, u8(text), u8(text) + text.size(), u8(text), u8(text) + text.size(),
                                  nullptr, 0, MatchLimits{100, 1000}));
    f.ctx.program->magic = 0;
    EXPECT_FALSE(runPattern(&f.ctx, u8(text), u8(text) + 1, u8(text), u8(text) + 1, nullptr, 0));
}

TEST(PatternMatcher, BoundsStopPathologicalRuns) {
    {
        // Exponential backtracking: stopped by the step bound. (A set, not a literal, at the end:
        // a missing must text would skip the line without trying.)
        PatternFixture f;
        ASSERT_EQ(f.compile("(a|aa)*[bc]"), 0);
        Lines lines{{std::string(60, 'a')}};
        const Outcome run = runOn(f, lines, 0, -1, MatchLimits{kMatchLimits.maxDepth, 200000});
        EXPECT_EQ(run.code, EK_ERR_PATTERN_TOO_BIG);
        EXPECT_FALSE(run.found);
        EXPECT_EQ(+f.ctx.lineEnd.at, lines.bytes(0) + 60);
    }
    {
        // A repeated group over a longest line stays within the default depth ...
        PatternFixture f;
        ASSERT_EQ(f.compile("{.}*x"), 0);
        Lines lines{{std::string(EK_MAX_LINE_LENGTH - 1, 'a') + "x"}};
        const Outcome run = runOn(f, lines);
        EXPECT_EQ(run.code, 0);
        EXPECT_TRUE(run.found);
        EXPECT_EQ(groupEnd(f, lines, 0), (Span{0, EK_MAX_LINE_LENGTH}));
        // ... but not with a smaller bound.
        EXPECT_EQ(runOn(f, lines, 0, -1, MatchLimits{500, kMatchLimits.maxSteps}).code, EK_ERR_PATTERN_TOO_BIG);
    }
    {
        // A long subject (string searches are not cut to lines) and a match that crosses many lines
        // both end in the depth bound instead of exhausting the stack.
        PatternFixture f;
        ASSERT_EQ(f.compile("{.}*[y]"), 0);
        Lines subject{{std::string(200000, 'a')}};
        EXPECT_EQ(runOn(f, subject, 0, 1).code, EK_ERR_PATTERN_TOO_BIG);
        ASSERT_EQ(f.compile("(a\\n)*z"), 0);
        Lines many;
        many.text.assign(50000, "a");
        EXPECT_EQ(runOn(f, many).code, EK_ERR_PATTERN_TOO_BIG);
    }
    {
        // With the default bounds a hopeless pattern still ends, in bounded time.
        PatternFixture f;
        ASSERT_EQ(f.compile("(a|aa)*(a|aa)*[c]"), 0);
        Lines lines{{std::string(200, 'a')}};
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(runOn(f, lines).code, EK_ERR_PATTERN_TOO_BIG);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    }
}

// Random short patterns and lines over a small alphabet, run on random spans in both directions:
// no crash or sanitizer report, and every match lies in the line starting inside the span.
TEST(PatternMatcher, RandomRunsStayInsideTheLine) {
    const std::string alphabet = "ab.^$[]-{}()|*+?#@%\\<>cx";
    const unsigned seed = 77031;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int i = 0; i < 3000; ++i) {
        std::string pattern;
        const int length = 1 + static_cast<int>(rng() % 10);
        for (int k = 0; k < length; ++k) pattern += alphabet[rng() % alphabet.size()];
        PatternFixture f;
        if (f.compile(pattern, rng() % 2 == 0, rng() % 2 == 0) != 0) continue;
        std::string line;
        const int lineLength = static_cast<int>(rng() % 9);
        for (int k = 0; k < lineLength; ++k) line += "ab _-]"[rng() % 6];
        // Exactly the line's bytes on the heap, so a read past either end is reported.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[line.size()]);
        std::memcpy(bytes.get(), line.data(), line.size());
        const uint8_t *first = bytes.get();
        const int low = lineLength == 0 ? 0 : static_cast<int>(rng() % (lineLength + 1));
        const int high = low + static_cast<int>(rng() % (lineLength - low + 1));
        const bool forward = f.ctx.direction > 0;
        bool found = false;
        const int16_t code = protect(patternErrors(&f.ctx), [&] {
            found = runPattern(&f.ctx, first, first + lineLength, forward ? first + low : first + high,
                               forward ? first + high : first + low, nullptr, 0);
        });
        ASSERT_EQ(code, 0) << pattern << " on " << line;
        if (!found) continue;
        const uint8_t *start = f.ctx.program->groupStart[0].at;
        const uint8_t *end = f.ctx.program->groupEnd[0].at;
        ASSERT_GE(start, first + low) << pattern << " on " << line;
        ASSERT_LT(start, first + high) << pattern << " on " << line;
        ASSERT_LE(start, end) << pattern << " on " << line;
        ASSERT_LE(end, first + lineLength) << pattern << " on " << line;
    }
}

// Passing over starts that cannot match (a span without the chain's literal, starts that are no
// word start) must leave everything as trying every start does: the outcome, the groups, the
// cursor mark and the matcher's input and bounds, run after run on the same context as a search
// does, in both directions and both case modes.
TEST(PatternMatcher, PassingOverStartsLeavesWhatTryingEveryStartLeaves) {
    const char *const pieces[] = {"a",  "b_", "_t", "ab", "x",   "[a-b_]*", "[^ ]+", "{ab|t}", "(b|_)@",
                                  ".",  "\\<", "\\>", "\\c", "t#",  "a%",      "{_}",   "$"};
    const unsigned seed = 90817;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int matched = 0;
    for (int i = 0; i < 1500; ++i) {
        std::string pattern = rng() % 2 ? "\\<" : "";
        const int count = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < count; ++k) pattern += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        const bool caseSensitive = rng() % 3 != 0;
        const bool forward = rng() % 2 == 0;
        PatternFixture every, passing;
        if (every.compile(pattern, caseSensitive, forward) != 0) continue;
        ASSERT_EQ(passing.compile(pattern, caseSensitive, forward), 0);
        SCOPED_TRACE(pattern + (forward ? "" : " backward") + (caseSensitive ? "" : " caseless"));
        for (int run = 0; run < 8; ++run) {
            std::string line;
            const int length = static_cast<int>(rng() % 14);
            for (int k = 0; k < length; ++k) line += "ab_t xAB"[rng() % 8];
            const int low = static_cast<int>(rng() % (length + 1));
            const int high = low + static_cast<int>(rng() % (length - low + 1));
            SCOPED_TRACE("\"" + line + "\" [" + std::to_string(low) + ", " + std::to_string(high) + ")");
            Lines lines{{line}};
            const Outcome a = runOn(every, lines, low, high, MatchLimits{kMatchLimits.maxDepth, kMatchLimits.maxSteps, false});
            const Outcome b = runOn(passing, lines, low, high);
            ASSERT_EQ(a.code, 0);
            ASSERT_EQ(b.code, 0);
            ASSERT_EQ(a.found, b.found);
            matched += a.found ? 1 : 0;
            for (int g = 0; g < kGroupSlots; ++g) {
                EXPECT_EQ(groupStart(every, lines, g), groupStart(passing, lines, g)) << "group " << g;
                EXPECT_EQ(groupEnd(every, lines, g), groupEnd(passing, lines, g)) << "group " << g;
            }
            EXPECT_EQ(spanOf(lines, every.ctx.program->cursorMark), spanOf(lines, passing.ctx.program->cursorMark));
            const MatchPos PatternContext::*const positions[] = {&PatternContext::input, &PatternContext::lineStart,
                                                                 &PatternContext::lineEnd, &PatternContext::spanLow,
                                                                 &PatternContext::spanHigh};
            for (auto field : positions) EXPECT_EQ(spanOf(lines, every.ctx.*field), spanOf(lines, passing.ctx.*field));
            EXPECT_EQ(every.ctx.current == nullptr, passing.ctx.current == nullptr);
        }
    }
    EXPECT_GT(matched, 500);
}

#if EK_HAVE_PCRE2
// Our syntax written the way PCRE2 spells it: {} captures, () does not, #@% are lazy.
std::string toPcre(const std::string &ours) {
    std::string out;
    for (char ch : ours) {
        switch (ch) {
        case '{': out += '('; break;
        case '}': out += ')'; break;
        case '(': out += "(?:"; break;
        case '#': out += "*?"; break;
        case '@': out += "+?"; break;
        case '%': out += "??"; break;
        default: out += ch;
        }
    }
    return out;
}

// A random pattern of the shared syntax: literals, ., sets, groups with alternatives,
// repetitions and anchors, nested a little.
std::string randomSequence(std::mt19937 &rng, int depth);

std::string randomAtom(std::mt19937 &rng, int depth) {
    const unsigned kind = rng() % 8;
    if (kind == 3) return ".";
    if (kind == 4) {
        static const char *const sets[] = {"[ab]", "[^a]", "[a-b]", "[]c]"};
        return sets[rng() % 4];
    }
    if ((kind == 5 || kind == 6) && depth < 2) {
        const bool capture = kind == 5;
        std::string body = randomSequence(rng, depth + 1);
        if (rng() % 2) body += "|" + randomSequence(rng, depth + 1);
        return (capture ? "{" : "(") + body + (capture ? "}" : ")");
    }
    return std::string(1, "abc"[rng() % 3]);
}

std::string randomSequence(std::mt19937 &rng, int depth) {
    std::string out;
    const int pieces = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < pieces; ++i) {
        if (rng() % 10 == 0) {
            out += rng() % 2 ? "^" : "$";
            continue;
        }
        out += randomAtom(rng, depth);
        if (rng() % 3 == 0) out += "*+?#@%"[rng() % 6];
    }
    return out;
}

TEST(PatternMatcher, AgreesWithPcre2OnSharedSyntax) {
    const unsigned seed = 424242;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    pcre2_match_data *md = pcre2_match_data_create(32, nullptr);
    int compared = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string pattern = randomSequence(rng, 0);
        if (pattern.compare(0, 2, ".*") == 0) continue;  // ours drops a leading .*
        const bool caseless = i % 4 == 0;
        PatternFixture f;
        if (f.compile(pattern, !caseless, true) != 0) continue;  // e.g. a repeated operand that may be empty
        const std::string translated = toPcre(pattern);
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.c_str()), translated.size(),
                                         PCRE2_DOLLAR_ENDONLY | (caseless ? PCRE2_CASELESS : 0), &error,
                                         &errorOffset, nullptr);
        ASSERT_NE(code, nullptr) << translated;
        uint32_t groups = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
        for (int s = 0; s < 6; ++s) {
            std::string subject;
            const int length = static_cast<int>(rng() % 9);
            for (int k = 0; k < length; ++k) subject += (caseless ? "abcAB" : "abc")[rng() % (caseless ? 5 : 3)];
            SCOPED_TRACE(pattern + " (" + translated + ") on \"" + subject + "\"");
            Lines lines{{subject}};
            const Outcome ours = runOn(f, lines);
            ASSERT_EQ(ours.code, 0);
            const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.c_str()), subject.size(), 0, 0, md,
                                       nullptr);
            const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md);
            // Our matches start at a byte of the span, never at its end.
            const bool expected = rc >= 0 && ov[0] < subject.size();
            ASSERT_EQ(ours.found, expected);
            ++compared;
            if (!expected) continue;
            EXPECT_EQ(groupStart(f, lines, 0), (Span{0, static_cast<int>(ov[0])}));
            EXPECT_EQ(groupEnd(f, lines, 0), (Span{0, static_cast<int>(ov[1])}));
            for (uint32_t g = 1; g <= groups; ++g) {
                const bool set = static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET;
                const Span start = set ? Span{0, static_cast<int>(ov[2 * g])} : Span{-1, -1};
                const Span end = set ? Span{0, static_cast<int>(ov[2 * g + 1])} : Span{-1, -1};
                EXPECT_EQ(groupStart(f, lines, static_cast<int>(g)), start) << "group " << g;
                EXPECT_EQ(groupEnd(f, lines, static_cast<int>(g)), end) << "group " << g;
            }
        }
        pcre2_code_free(code);
    }
    pcre2_match_data_free(md);
    EXPECT_GT(compared, 5000);
}
#endif

}  // namespace
