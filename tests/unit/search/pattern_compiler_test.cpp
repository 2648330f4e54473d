// The pattern compiler: error codes, node shapes, literal runs, bracket sets and prefilters.
#include "search/pattern_compiler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "search/pattern_fixture.h"

namespace {

using patterntest::PatternFixture;

// Which mismatch code comes back depends on the innermost group still open, not on the closer
// found: (a{b) gives the brace error because { was open last, and {a(b} gives the paren error.
// With no group open, the stray closer decides. Of the repeat operators, only ? takes an operand
// that can match nothing, so {a*}? and $? compile while {a*}*, (a|)# and \<% raise
// EK_ERR_EMPTY_OPERAND. Capturing {} groups stop at ten.
TEST(PatternCompiler, ErrorCodes) {
    struct Case {
        const char *pattern;
        int16_t code;
    } cases[] = {
        {"", EK_ERR_NO_PATTERN},
        {"{}{}{}{}{}{}{}{}{}{}{}", EK_ERR_TOO_MANY_GROUPS},
        {"{}{}{}{}{}{}{}{}{}{}", 0},
        {"{{{{{{{{{{{a}}}}}}}}}}}", EK_ERR_TOO_MANY_GROUPS},
        {"(", EK_ERR_PAREN_MISMATCH},
        {")", EK_ERR_PAREN_MISMATCH},
        {"a)b", EK_ERR_PAREN_MISMATCH},
        {"(a}", EK_ERR_PAREN_MISMATCH},
        {"{", EK_ERR_BRACE_MISMATCH},
        {"{a", EK_ERR_BRACE_MISMATCH},
        {"}", EK_ERR_BRACE_MISMATCH},
        {"{a)", EK_ERR_BRACE_MISMATCH},
        {"{a*}*", EK_ERR_EMPTY_OPERAND},
        {"{a*}+", EK_ERR_EMPTY_OPERAND},
        {"{a@}*", EK_ERR_EMPTY_OPERAND},  // only + gives a piece width
        {"{a+}*", 0},
        {"{a*}?", 0},
        {"(a|)#", EK_ERR_EMPTY_OPERAND},
        {"^*", EK_ERR_EMPTY_OPERAND},
        {"\\<%", EK_ERR_EMPTY_OPERAND},
        {"\\c@", EK_ERR_EMPTY_OPERAND},
        {"\\n+", EK_ERR_EMPTY_OPERAND},
        {"$?", 0},
        {"a**", EK_ERR_NESTED_REPEAT},
        {"a+?", EK_ERR_NESTED_REPEAT},
        {"{a}%#", EK_ERR_NESTED_REPEAT},
        {"[z-a]", EK_ERR_BAD_RANGE},
        {"[a-a]", 0},
        {"[abc", EK_ERR_BRACKET_MISMATCH},
        {"[a-", EK_ERR_BRACKET_MISMATCH},
        {"[a\\", EK_ERR_BRACKET_MISMATCH},
        {"[", EK_ERR_BRACKET_MISMATCH},
        {"**", EK_ERR_REPEAT_NOTHING},
        {"*a", EK_ERR_REPEAT_NOTHING},
        {"a|+", EK_ERR_REPEAT_NOTHING},
        {"(?)", EK_ERR_REPEAT_NOTHING},
        {"{%}", EK_ERR_REPEAT_NOTHING},
        {"a\n@", EK_ERR_REPEAT_NOTHING},
        {".**", EK_ERR_REPEAT_NOTHING},  // the leading .* is dropped, leaving * first
        {"\\", EK_ERR_TRAILING_BACKSLASH},
        {"ab\\", EK_ERR_TRAILING_BACKSLASH},
        {".*", 0},
        {"a|", 0},
        {"|", 0},
        {"(|a)", 0},
        {"[]", EK_ERR_BRACKET_MISMATCH},  // ] right after [ is a member
        {"[]]", 0},
        {"(a{b)", EK_ERR_BRACE_MISMATCH},  // the inner group ends at ) first
        {"{a(b}", EK_ERR_PAREN_MISMATCH},
        {"[z-a", EK_ERR_BAD_RANGE},        // raised where it is found, before the missing ]
    };
    // A new fixture per row starts the allocator counts at zero, so blocks == 0 speaks for this
    // pattern alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        PatternFixture f;
        EXPECT_EQ(f.compile(c.pattern), c.code);
        if (c.code != 0) {
            // Unary + hands gtest a value instead of a reference to the field, and it promotes a
            // uint8_t to int, so a failure prints a number and not a character.
            EXPECT_EQ(+f.ctx.program, nullptr);
            EXPECT_EQ(+f.host.allocator.blocks, 0);  // nothing allocated on failure
        } else {
            EXPECT_NE(+f.ctx.program, nullptr);
        }
        // Checked for both outcomes: protect must take its frame off the context whether the
        // compile returned or raised, or a later error would unwind into a dead frame.
        EXPECT_EQ(+f.ctx.frames, nullptr);
    }
}

TEST(PatternCompiler, MissingPatternAndStoredModes) {
    PatternFixture f;
    // compilePattern is called directly here because the fixture's compile takes a std::string,
    // which cannot express a null pattern.
    const int16_t code = protect(patternErrors(&f.ctx), [&] {
        compilePattern(&f.ctx, nullptr, 0, false, allocatePatternBlock, &f.host.allocator);
    });
    EXPECT_EQ(code, EK_ERR_NO_PATTERN);
    EXPECT_EQ(+f.ctx.caseSensitive, 0);  // stored before compiling
    EXPECT_EQ(+f.ctx.direction, -1);
    // The second compile passes the opposite modes, so 1 and 1 show that both fields are
    // overwritten by each call and not left from the failed one.
    ASSERT_EQ(f.compile("a", true, true), 0);
    EXPECT_EQ(+f.ctx.caseSensitive, 1);
    EXPECT_EQ(+f.ctx.direction, 1);
}

TEST(PatternCompiler, NoMemoryForTheProgram) {
    PatternFixture f;
    // With the count at 0 the very next allocation fails. The pattern itself is valid, so the
    // error can only come from the request for the program block.
    charhost::gFailAllocAfter = 0;
    EXPECT_EQ(f.compile("abc"), EK_ERR_NO_MEMORY);
    EXPECT_EQ(+f.ctx.program, nullptr);
    EXPECT_EQ(+f.host.allocator.bytes, 0);
    EXPECT_EQ(+f.host.allocator.blocks, 0);
}

TEST(PatternCompiler, ProgramIsSizedExactlyAndReleased) {
    PatternFixture f;
    ASSERT_EQ(f.compile("ab*"), 0);
    // BRANCH, EXACTLY a, STAR, EXACTLY b, END: 5 nodes and 4 operand bytes.
    EXPECT_EQ(+f.ctx.programSize, 19);
    EXPECT_EQ(+f.ctx.programAllocSize, 19 + static_cast<int>(sizeof(PatternProgram)));
    // The allocator holds exactly the program block: header and nodes share one allocation, and no
    // working memory of the compile is left beside it.
    EXPECT_EQ(+f.host.allocator.bytes, +f.ctx.programAllocSize);
    EXPECT_EQ(+f.ctx.program->magic, kPatternMagic);
    // The fixture's destructor releases again after this, so releasePattern has to accept a
    // context whose program is already null.
    releasePattern(&f.ctx, &f.host.allocator);
    EXPECT_EQ(+f.ctx.program, nullptr);
    EXPECT_EQ(+f.host.allocator.bytes, 0);
    EXPECT_EQ(+f.host.allocator.blocks, 0);
}

TEST(PatternCompiler, TooBigAtTheSizeLimits) {
    // A single literal of n bytes needs n + 10 program bytes (BRANCH, EXACTLY, its 0, END). The
    // block of header and nodes must fit an int16 size as well as the links.
    const int largest = INT16_MAX - static_cast<int>(sizeof(PatternProgram));
    PatternFixture f;
    // The literal takes largest - 10 bytes and the nodes add 10, so nodes plus header come to
    // exactly INT16_MAX. One more byte, as in the next compile, would make the block 32768 bytes.
    EXPECT_EQ(f.compile(std::string(largest - 10, 'a')), 0);
    EXPECT_EQ(+f.ctx.programAllocSize, INT16_MAX);
    EXPECT_EQ(f.compile(std::string(largest - 9, 'a')), EK_ERR_PATTERN_TOO_BIG);
    EXPECT_EQ(f.compile(std::string(40000, '.')), EK_ERR_PATTERN_TOO_BIG);
    EXPECT_EQ(+f.ctx.program, nullptr);
    EXPECT_EQ(+f.host.allocator.blocks, 0);
    // A syntax error anywhere in the text wins: sizing reads all of it first.
    EXPECT_EQ(f.compile(std::string(40000, '.') + "("), EK_ERR_PAREN_MISMATCH);
}

// Each ( ) level costs nine node bytes (GOPEN, BRANCH and GCLOSE at three each). 600 levels around
// a single a therefore need 5411 bytes, well inside the size limit, while 5000 levels would need
// 45011. Plain ( ) groups do not count towards the limit of ten that holds for {}.
TEST(PatternCompiler, DeepNestingStopsWithTooBig) {
    PatternFixture f;
    const int fine = 600;
    EXPECT_EQ(f.compile(std::string(fine, '(') + "a" + std::string(fine, ')')), 0);
    const int deep = 5000;
    EXPECT_EQ(f.compile(std::string(deep, '(') + "a" + std::string(deep, ')')), EK_ERR_PATTERN_TOO_BIG);
    EXPECT_EQ(+f.host.allocator.blocks, 0);
}

// Node listings: index:NAME(operand)>next, "<" for the backward link of BACK.
TEST(PatternCompiler, NodeShapes) {
    // A repeat over a one-byte atom is a single node, such as STAR, with its operand right behind
    // it. A repeat over a group becomes a choice of branches, with BACK returning to it: in {ab}*
    // node 1 enters the body or moves on to 7, and BACK at 6 goes to 1 again. The order of the
    // branches makes a form greedy or lazy, since (x)# puts the empty branch first and (x)+ puts
    // the way back first.
    struct Case {
        const char *pattern;
        // Indexes count nodes, not bytes. The nodes of ab* lie at bytes 0, 3, 8, 11 and 16 and are
        // listed as 0 to 4. The operand of a STAR or PLUS has no link of its own, so no > follows
        // it.
        const char *nodes;
    } cases[] = {
        {"ab*", "0:BRANCH>4 1:EXACTLY(a)>2 2:STAR>4 3:EXACTLY(b) 4:END"},
        {"x#", "0:BRANCH>3 1:LAZYSTAR>3 2:EXACTLY(x) 3:END"},
        {".+", "0:BRANCH>3 1:PLUS>3 2:ANY 3:END"},
        {"[ab]@", "0:BRANCH>3 1:LAZYPLUS>3 2:ANYOF(ab) 3:END"},
        {"{ab}*",
         "0:BRANCH>9 1:BRANCH>7 2:OPEN1>3 3:BRANCH>5 4:EXACTLY(ab)>5 5:CLOSE1>6 6:BACK<1 7:BRANCH>8 8:NOTHING>9 9:END"},
        {"(x)+",
         "0:BRANCH>9 1:GOPEN>2 2:BRANCH>4 3:EXACTLY(x)>4 4:GCLOSE>5 5:BRANCH>7 6:BACK<1 7:BRANCH>8 8:NOTHING>9 9:END"},
        {"a?", "0:BRANCH>5 1:BRANCH>3 2:EXACTLY(a)>4 3:BRANCH>4 4:NOTHING>5 5:END"},
        {"(x)#",
         "0:BRANCH>11 1:BRANCH>3 2:NOTHING>10 3:BRANCH>9 4:GOPEN>5 5:BRANCH>7 6:EXACTLY(x)>7 7:GCLOSE>8 8:BACK<1 "
         "9:BRANCH>10 10:NOTHING>11 11:END"},
        {"(x)@",
         "0:BRANCH>11 1:GOPEN>2 2:BRANCH>4 3:EXACTLY(x)>4 4:GCLOSE>5 5:BRANCH>7 6:NOTHING>10 7:BRANCH>9 8:BACK<1 "
         "9:BRANCH>10 10:NOTHING>11 11:END"},
        {"(x)%",
         "0:BRANCH>9 1:BRANCH>3 2:NOTHING>8 3:BRANCH>8 4:GOPEN>5 5:BRANCH>7 6:EXACTLY(x)>7 7:GCLOSE>8 8:NOTHING>9 9:END"},
        {"a%", "0:BRANCH>6 1:BRANCH>3 2:NOTHING>5 3:BRANCH>5 4:EXACTLY(a)>5 5:NOTHING>6 6:END"},
        {"a|b\nc", "0:BRANCH>2 1:EXACTLY(a)>6 2:BRANCH>4 3:EXACTLY(b)>6 4:BRANCH>6 5:EXACTLY(c)>6 6:END"},
        {"a|", "0:BRANCH>2 1:EXACTLY(a)>4 2:BRANCH>4 3:NOTHING>4 4:END"},
        {".*", "0:BRANCH>2 1:NOTHING>2 2:END"},
        {".*x", "0:BRANCH>2 1:EXACTLY(x)>2 2:END"},
        {"^a$", "0:BRANCH>4 1:BOL>2 2:EXACTLY(a)>3 3:EOL>4 4:END"},
        {"\\<a\\>\\c", "0:BRANCH>5 1:WORDSTART>2 2:EXACTLY(a)>3 3:WORDEND>4 4:CURSOR>5 5:END"},
        {"a\\nb", "0:BRANCH>4 1:EXACTLY(a)>2 2:NEWLINE>3 3:EXACTLY(b)>4 4:END"},
        {"(a|b)", "0:BRANCH>7 1:GOPEN>2 2:BRANCH>4 3:EXACTLY(a)>6 4:BRANCH>6 5:EXACTLY(b)>6 6:GCLOSE>7 7:END"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        PatternFixture f;
        // ASSERT leaves the whole test at the first pattern that fails to compile, so the rows
        // after it are not run. A wrong listing is only recorded and the loop goes on.
        ASSERT_EQ(f.compile(c.pattern), 0);
        EXPECT_EQ(f.listing(), c.nodes);
    }
}

// A repeat binds to the last character only, so a run gives that one up: abc* becomes ab and a
// starred c. An escaped character moves as a unit, as in ab\*+. Escaped punctuation joins a run,
// but \t, \d and \x each make a node of their own. \x reads at most two hex digits, so \x414 is A
// followed by a literal 4, and \d300 is 300 - 256 = 44, the comma.
TEST(PatternCompiler, LiteralRunsAndEscapes) {
    struct Case {
        const char *pattern;
        // The expected text is what the listing prints, so "\\x09" here stands for four printed
        // characters, not for a tab.
        const char *nodes;
    } cases[] = {
        {"abc*", "0:BRANCH>4 1:EXACTLY(ab)>2 2:STAR>4 3:EXACTLY(c) 4:END"},
        {"abc", "0:BRANCH>2 1:EXACTLY(abc)>2 2:END"},
        {"a\\*b", "0:BRANCH>2 1:EXACTLY(a*b)>2 2:END"},
        {"ab\\*+", "0:BRANCH>4 1:EXACTLY(ab)>2 2:PLUS>4 3:EXACTLY(*) 4:END"},
        {"\\*+", "0:BRANCH>3 1:PLUS>3 2:EXACTLY(*) 3:END"},
        {"ab\\tc", "0:BRANCH>4 1:EXACTLY(ab)>2 2:EXACTLY(\\x09)>3 3:EXACTLY(c)>4 4:END"},
        {"\\d65\\x41", "0:BRANCH>3 1:EXACTLY(A)>2 2:EXACTLY(A)>3 3:END"},
        {"\\x", "0:BRANCH>2 1:EXACTLY(x)>2 2:END"},
        {"\\dz", "0:BRANCH>3 1:EXACTLY(d)>2 2:EXACTLY(z)>3 3:END"},
        {"\\d300", "0:BRANCH>2 1:EXACTLY(,)>2 2:END"},  // modulo 256
        {"\\x4g", "0:BRANCH>3 1:EXACTLY(\\x04)>2 2:EXACTLY(g)>3 3:END"},
        {"\\x414", "0:BRANCH>3 1:EXACTLY(A)>2 2:EXACTLY(4)>3 3:END"},
        {"\\xfF", "0:BRANCH>2 1:EXACTLY(\\xff)>2 2:END"},
        {"]x\\q", "0:BRANCH>2 1:EXACTLY(]xq)>2 2:END"},
        {"a^b", "0:BRANCH>4 1:EXACTLY(a)>2 2:BOL>3 3:EXACTLY(b)>4 4:END"},
        {"ab\\<", "0:BRANCH>3 1:EXACTLY(ab)>2 2:WORDSTART>3 3:END"},
        {"ab.c", "0:BRANCH>4 1:EXACTLY(ab)>2 2:ANY>3 3:EXACTLY(c)>4 4:END"},
        {"\\d9*", "0:BRANCH>3 1:STAR>3 2:EXACTLY(\\x09) 3:END"},
        {"\\.\\\\", "0:BRANCH>2 1:EXACTLY(.\\)>2 2:END"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        PatternFixture f;
        ASSERT_EQ(f.compile(c.pattern), 0);
        EXPECT_EQ(f.listing(), c.nodes);
    }
}

TEST(PatternCompiler, BracketSets) {
    // Expected members of [a-c-e]: abc from the first range, then bytes 1 to 'e' from the second.
    // That makes 3 + 101 = 104 entries with a, b and c twice, because a set keeps its members in
    // the order written and does not drop duplicates.
    std::string afterRange = "abc";
    for (int b = 1; b <= 'e'; ++b) afterRange += PatternFixture::printable(static_cast<uint8_t>(b));
    struct Case {
        const char *pattern;
        std::string members;
        bool negated;
    } cases[] = {
        {"[]a]", "]a", false},
        {"[a-]", "a-", false},
        {"[-a]", "-a", false},
        {"[^-a]", "-a", true},
        {"[^]]", "]", true},
        {"[a-c]", "abc", false},
        {"[a-a]", "a", false},
        {"[a-c-e]", afterRange, false},  // after a range, the next range starts at byte 1
        {"[\\t\\d65\\x42\\]]", "\\x09AB]", false},
        {"[\\x41-\\x43]", "ABC", false},
        {"[\\n\\\\]", "n\\", false},
        {"[x\\d0y]", "xy", false},  // byte 0 cannot be a member
        {"[\\dz]", "dz", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        PatternFixture f;
        ASSERT_EQ(f.compile(c.pattern), 0);
        // Each pattern is one set, so the listing around this node is the same for all rows and
        // only the node name and members vary. Ranges are stored expanded, so [a-c] and [abc]
        // would list alike.
        const std::string node = std::string(c.negated ? "ANYBUT(" : "ANYOF(") + c.members + ")";
        EXPECT_EQ(f.listing(), "0:BRANCH>2 1:" + node + ">2 2:END");
    }
}

TEST(PatternCompiler, Prefilters) {
    struct Case {
        const char *pattern;
        // 0 means that no first byte is known, as for a*bcd, which may start with a or b. An
        // anchored pattern has 0 here too, even when a literal follows the ^.
        uint8_t firstByte;
        uint8_t anchored;
        // The longest literal that a match has to contain. In x*abc.*cd that is abc, three bytes
        // against two.
        const char *must;  // null: none
    } cases[] = {
        {"abc", 'a', 0, nullptr},    // no piece that may match nothing: no must text
        {"a*bcd", 0, 0, "bcd"},
        {"x*ab.*cd", 0, 0, "cd"},    // a later literal wins a tie
        {"x*abc.*cd", 0, 0, "abc"},
        {"a?bc", 0, 0, "bc"},
        {"ab*", 'a', 0, nullptr},    // SPSTART comes from the first piece only
        {"^ab", 0, 1, nullptr},
        {"^a*bc", 0, 1, nullptr},
        {"a|b", 0, 0, nullptr},
        {"a*b\\n", 0, 0, nullptr},  // no must text with a line break
        {".*abc", 'a', 0, nullptr},
        {"{ab}c", 0, 0, nullptr},
        {"{a}*", 0, 0, nullptr},     // the literal inside the loop is not on the main chain
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        PatternFixture f;
        ASSERT_EQ(f.compile(c.pattern), 0);
        const PatternProgram *prog = f.ctx.program;
        EXPECT_EQ(+prog->firstByte, c.firstByte);
        EXPECT_EQ(+prog->anchored, c.anchored);
        if (c.must == nullptr) {
            EXPECT_EQ(+prog->mustText, nullptr);
            EXPECT_EQ(+prog->mustLength, 0);
        } else {
            // ASSERT and not EXPECT, since the next lines read through the pointer.
            ASSERT_NE(+prog->mustText, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(prog->mustText), prog->mustLength), c.must);
            // The string above is built from the length, so it would not notice a missing
            // terminator. This line checks that the text ends in 0 as well.
            EXPECT_EQ(+prog->mustText[prog->mustLength], 0);
        }
    }
}

// Random texts over the pattern alphabet: every compile either fails with a pattern error and
// leaves nothing, or yields a block whose nodes tile it exactly with every link inside it.
TEST(PatternCompiler, RandomPatternsCompileConsistently) {
    // The letters c, d, n, t and x and the digit 1 are there to form escapes after a backslash,
    // and the line break separates alternatives.
    const std::string alphabet = "ab.^$[]-{}()|*+?#@%\\<>cdntx1\n";
    const unsigned seed = 20240611;
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The standard fixes the output of mt19937 for a given seed, and plain % is used instead of a
    // library distribution, whose results may differ between implementations. The same patterns
    // therefore come up everywhere, and a failure can be repeated.
    std::mt19937 rng(seed);
    int compiled = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string pattern;
        // Lengths run from 1 to 14, so the empty pattern never comes up here.
        const int length = 1 + static_cast<int>(rng() % 14);
        for (int k = 0; k < length; ++k) pattern += alphabet[rng() % alphabet.size()];
        PatternFixture f;
        const int16_t code = f.compile(pattern);
        if (code != 0) {
            ASSERT_GE(code, EK_ERR_NO_PATTERN) << pattern;
            ASSERT_LE(code, EK_ERR_PATTERN_INTERNAL) << pattern;
            ASSERT_EQ(+f.host.allocator.blocks, 0) << pattern;
            continue;
        }
        ++compiled;
        ASSERT_EQ(+f.ctx.programAllocSize, f.ctx.programSize + static_cast<int>(sizeof(PatternProgram))) << pattern;
        ASSERT_TRUE(f.wellFormed()) << pattern << " -> " << f.listing();
    }
    EXPECT_GT(compiled, 400);  // the alphabet must exercise the success path too
}

}  // namespace
