// Patterns through the binary interface: the node programs the compiler leaves behind a search
// handle, byte for byte; the compile errors as result bytes; and what the matcher finds in host
// strings (EK_CMD_FIND_IN_STRING) and in the text.
#include <cstring>
#include <string>
#include <vector>

#include "editing_fixture.h"
#include "search_state_view.h"

namespace {

using ekhost::CommandList;

constexpr int16_t kPattern = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD | EK_FIND_MATCH_CASE | EK_FIND_PATTERN;
constexpr int16_t kBackward = EK_FIND_WHOLE_TEXT | EK_FIND_MATCH_CASE | EK_FIND_PATTERN;
constexpr int32_t kUntouched = -7;

struct StringMatch {
    uint8_t result;
    int32_t offset, length;
    bool operator==(const StringMatch &o) const {
        return result == o.result && offset == o.offset && length == o.length;
    }
};
void PrintTo(const StringMatch &m, std::ostream *os) {
    *os << "{result " << int(m.result) << ", offset " << m.offset << ", length " << m.length << "}";
}

class Patterns : public EditingTest {
protected:
    void TearDown() override {
        if (cell != nullptr) endFind();
        EditingTest::TearDown();
    }
    StringMatch findInString(int16_t options, const std::string &subject, const std::string &search) {
        int32_t offset = kUntouched, length = kUntouched;
        CommandList l;
        l.findInString(options, subject.c_str(), search.c_str(), &offset, &length).end();
        EXPECT_EQ(ekhost::statusBits(run(l, v)), 0);
        return {l.result(0), offset, length};
    }
    // Opens a search of the text; the handle stays in cell.
    uint8_t findFirst(int16_t options, const std::string &search, uint8_t *found = nullptr) {
        uint8_t dummy = 0;
        CommandList l;
        l.findFirst(options, search.c_str(), &cell, found != nullptr ? found : &dummy).end();
        EXPECT_EQ(ekhost::statusBits(run(l, v)), 0);
        return l.result(0);
    }
    void endFind() {
        CommandList l;
        l.endFind(&cell).end();
        runOk(l);
    }
    void *cell = nullptr;
};

// ---- the node program ---------------------------------------------------------------------------

TEST_F(Patterns, ProgramsAreLaidOutAsTheNodeTableSays) {
    struct Case {
        const char *pattern;
        std::vector<uint8_t> nodes;  // from offset 193 of the program
        uint8_t firstByte, anchored;
        int mustAt;  // offset of mustText from the first node, -1 for none
        int mustLength;
    };
    const Case cases[] = {
        // a literal a, then a star node whose operand is the literal b
        {"ab*",
         {6, 16, 0, /**/ 8, 5, 0, 'a', 0, /**/ 10, 8, 0, /**/ 8, 0, 0, 'b', 0, /**/ 0, 0, 0},
         'a', 0, -1, 0},
        // a group under * loops through a branch and a backward link
        {"{ab}*",
         {6, 30, 0, /**/ 6, 21, 0, /**/ 21, 3, 0, /**/ 6, 9, 0, /**/ 8, 6, 0, 'a', 'b', 0, /**/ 31, 3, 0,
          /**/ 7, 18, 0, /**/ 6, 3, 0, /**/ 9, 3, 0, /**/ 0, 0, 0},
         0, 0, -1, 0},
        // a piece that may be empty first: the longest literal becomes the must text
        {"a*bcd",
         {6, 18, 0, /**/ 10, 8, 0, /**/ 8, 0, 0, 'a', 0, /**/ 8, 7, 0, 'b', 'c', 'd', 0, /**/ 0, 0, 0},
         0, 0, 14, 3},
        // of two longest literals the later one
        {"a*bc.de",
         {6, 26, 0, /**/ 10, 8, 0, /**/ 8, 0, 0, 'a', 0, /**/ 8, 6, 0, 'b', 'c', 0, /**/ 3, 3, 0,
          /**/ 8, 6, 0, 'd', 'e', 0, /**/ 0, 0, 0},
         0, 0, 23, 2},
        {"^ab", {6, 12, 0, /**/ 1, 3, 0, /**/ 8, 6, 0, 'a', 'b', 0, /**/ 0, 0, 0}, 0, 1, -1, 0},
        // two top-level branches: no prefilter
        {"^x|y",
         {6, 11, 0, /**/ 1, 3, 0, /**/ 8, 13, 0, 'x', 0, /**/ 6, 8, 0, /**/ 8, 5, 0, 'y', 0, /**/ 0, 0, 0},
         0, 0, -1, 0},
        {"[a-c]x", {6, 15, 0, /**/ 4, 7, 0, 'a', 'b', 'c', 0, /**/ 8, 5, 0, 'x', 0, /**/ 0, 0, 0}, 0, 0, -1, 0},
        // % over a single byte still takes the branch shape: nothing first, then the byte
        {"a%",
         {6, 20, 0, /**/ 6, 6, 0, /**/ 9, 11, 0, /**/ 6, 8, 0, /**/ 8, 5, 0, 'a', 0, /**/ 9, 3, 0, /**/ 0, 0, 0},
         0, 0, -1, 0},
        {"a\\nb", {6, 16, 0, /**/ 8, 5, 0, 'a', 0, /**/ 19, 3, 0, /**/ 8, 5, 0, 'b', 0, /**/ 0, 0, 0}, 'a', 0, -1, 0},
        // .* in front is dropped
        {".*xy", {6, 9, 0, /**/ 8, 6, 0, 'x', 'y', 0, /**/ 0, 0, 0}, 'x', 0, -1, 0},
    };
    load({"xy ab a", "b"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        uint8_t found = 0;
        ASSERT_EQ(findFirst(kPattern, c.pattern, &found), 0);
        ASSERT_NE(cell, nullptr);
        const SearchStateView s = searchStateOf(cell);
        ASSERT_NE(+s.pattern.program, nullptr);
        EXPECT_EQ(+s.pattern.programAllocSize, static_cast<int>(c.nodes.size() + sizeof(ProgramHeaderView)));
        EXPECT_EQ(programNodes(cell), c.nodes);
        const ProgramHeaderView p = programHeaderOf(s.pattern.program);
        EXPECT_EQ(+p.magic, 156);
        EXPECT_EQ(+p.firstByte, c.firstByte);
        EXPECT_EQ(+p.anchored, c.anchored);
        if (c.mustAt < 0) {
            EXPECT_EQ(+p.mustText, nullptr);
        } else {
            EXPECT_EQ(+p.mustText, s.pattern.program + sizeof(ProgramHeaderView) + c.mustAt);
        }
        EXPECT_EQ(+p.mustLength, c.mustLength);
        EXPECT_EQ(+s.pattern.hasNewline, std::strstr(c.pattern, "\\n") != nullptr ? 1 : 0);
        EXPECT_EQ(+s.pattern.frames, nullptr) << "no frame is left on the state";
        EXPECT_EQ(+s.found, found);
        if (found == 1) {  // the group tables of the match are the program's
            EXPECT_EQ(+s.matchStarts, reinterpret_cast<MatchPosView *>(s.pattern.program + offsetof(ProgramHeaderView, groupStart)));
            EXPECT_EQ(+s.matchEnds,
                      reinterpret_cast<MatchPosView *>(s.pattern.program + offsetof(ProgramHeaderView, groupEnd)));
        }
        endFind();
    }
}

// ---- compile errors -----------------------------------------------------------------------------

TEST_F(Patterns, CompileErrorsAreTheResultAndKeepTheHandle) {
    struct Case {
        std::string pattern;
        uint8_t result;
    };
    std::string elevenGroups;
    for (int i = 0; i < 11; ++i) elevenGroups += "{}";
    // 2 + 254 + 128 * 255 bytes of members: past the largest program.
    std::string hugeSet = "[\\x01-\\xff";
    for (int i = 0; i < 128; ++i) hugeSet += "-\\xff";
    hugeSet += "]";
    const Case cases[] = {
        {"", EK_ERR_NO_PATTERN},
        {"{a*}*", EK_ERR_EMPTY_OPERAND},
        {"^*", EK_ERR_EMPTY_OPERAND},
        {"a\\c+", EK_ERR_EMPTY_OPERAND},
        {"(a?)@", EK_ERR_EMPTY_OPERAND},
        {"**", EK_ERR_REPEAT_NOTHING},
        {"a|*", EK_ERR_REPEAT_NOTHING},
        {"(+a)", EK_ERR_REPEAT_NOTHING},
        {"a**", EK_ERR_NESTED_REPEAT},
        {"a+?", EK_ERR_NESTED_REPEAT},
        {"{a}%#", EK_ERR_NESTED_REPEAT},
        {"[z-a]", EK_ERR_BAD_RANGE},
        {"[a-cb-a]", EK_ERR_BAD_RANGE},
        {"[abc", EK_ERR_BRACKET_MISMATCH},
        {"[a-", EK_ERR_BRACKET_MISMATCH},
        {elevenGroups, EK_ERR_TOO_MANY_GROUPS},
        {"{a", EK_ERR_BRACE_MISMATCH},
        {"a}", EK_ERR_BRACE_MISMATCH},
        {"(a", EK_ERR_PAREN_MISMATCH},
        {"a)", EK_ERR_PAREN_MISMATCH},
        {"{a)", EK_ERR_BRACE_MISMATCH},
        {"\\", EK_ERR_TRAILING_BACKSLASH},
        {"ab\\", EK_ERR_TRAILING_BACKSLASH},
        {hugeSet, EK_ERR_PATTERN_TOO_BIG},
    };
    load({"abc"});
    ASSERT_EQ(+h->canUndo, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        uint8_t found = 0xee;
        EXPECT_EQ(findFirst(kPattern, c.pattern, &found), c.result);
        EXPECT_EQ(found, 0xee) << "no find ran";
        EXPECT_EQ(+h->canUndo, 0) << "nor was the block state recorded";
        ASSERT_NE(cell, nullptr) << "the host still ends the search";
        EXPECT_EQ(+searchStateOf(cell).pattern.program, nullptr);
        endFind();
        EXPECT_EQ(findInString(EK_FIND_FORWARD | EK_FIND_PATTERN, "abc", c.pattern),
                  (StringMatch{c.result, kUntouched, kUntouched}));
    }
    // What compiles although it looks close to the errors above.
    for (const char *ok : {".*", "{a*}?", "$?", "[a-a]", "[]-]", "a|", "()", "{}{}{}{}{}{}{}{}{}{}", "\\d", "\\x"}) {
        SCOPED_TRACE(ok);
        EXPECT_EQ(findFirst(kPattern, ok), 0);
        endFind();
    }
}

// ---- what matches -------------------------------------------------------------------------------

TEST_F(Patterns, MatchesInHostStrings) {
    constexpr int16_t fwd = EK_FIND_FORWARD | EK_FIND_MATCH_CASE | EK_FIND_PATTERN;
    constexpr int16_t bwd = EK_FIND_MATCH_CASE | EK_FIND_PATTERN;
    constexpr int16_t caseless = EK_FIND_FORWARD | EK_FIND_PATTERN;
    struct Case {
        int16_t options;
        std::string subject, pattern;
        int32_t offset, length;  // 0, 0: no match
    };
    const Case cases[] = {
        {fwd, "aaab", "a#b", 0, 4},
        {fwd, "aaab", "a*b", 0, 4},
        {fwd, "xxx", "x@", 0, 1},
        {fwd, "xxx", "x+", 0, 3},
        {fwd, "xab", "x#b", 2, 1},   // shortest first: the b alone, found at the first start that has one
        {fwd, "xxab", "x#a", 0, 3},
        {fwd, "ab", "a{b}?", 0, 2},  // one first
        {fwd, "ab", "a{b}%", 0, 1},  // none first
        {fwd, "ac", "a{b}%c", 0, 2},
        {fwd, "abc", "a{b}%c", 0, 3},  // the b only because c must follow
        {fwd, "aaab", "a*ab", 0, 4},   // a star gives back what the rest needs
        {fwd, "abccc", "abc*", 0, 5},  // the star takes only the c
        {fwd, "xababy", "(ab)+", 1, 4},
        {fwd, "a a a", "a", 0, 1},
        {bwd, "a a a", "a", 4, 1},
        {fwd, "ab", "^b", 0, 0},
        {bwd, "ab", "^b", 0, 0},
        {fwd, "ab", "^a", 0, 1},
        {bwd, "ab", "^a", 0, 1},
        {fwd, "abcc", "c$", 3, 1},
        {fwd, "xabc", "abc\\n", 1, 3},  // no next line: the end node follows
        {fwd, "xabc", "abc\\nd", 0, 0},
        {fwd, "in the end", "\\<the\\>", 3, 3},
        {fwd, "other", "\\<the\\>", 0, 0},
        {fwd, "bathe", "the\\>", 2, 3},
        {fwd, "the", "\\<the\\>", 0, 3},
        {fwd, "aa\xe9", "a*\\xe9", 0, 3},  // the byte after a repetition compares unsigned
        {fwd, "aa\xe9", "a*\xe9", 0, 3},
        {fwd, "xa", "[a-a]", 1, 1},
        {fwd, "x]a", "[]a]+", 1, 2},
        {fwd, "x-a", "[a-]+", 1, 2},
        {fwd, "abcd", "[^a-c]", 3, 1},
        {fwd, "a-b", "[^]-]", 0, 1},
        {fwd, "x\x03", "[a-c-\\x05]", 1, 1},  // after a range, the next range starts at byte 1
        {fwd, "x-d", "[a-c-\\x05]", 0, 0},
        {fwd, "a\tb", "[\\t]", 1, 1},
        {fwd, "xA", "\\d65", 1, 1},
        {fwd, "xA", "\\d321", 1, 1},  // modulo 256
        {fwd, "xA", "\\x41", 1, 1},
        {fwd, "xJ", "\\x4a", 1, 1},
        {fwd, "x\x04" "1", "\\x41", 0, 0},  // two hex digits at most, and both taken
        {fwd, "ax", "\\x", 1, 1},
        {fwd, "ad", "\\d", 1, 1},
        {fwd, "a\tb", "\\t", 1, 1},
        {fwd, "axb a.b", "a\\.b", 4, 3},
        {fwd, "xb", "a|b", 1, 1},
        {fwd, "xb", "a\nb", 1, 1},  // a line feed separates branches too
        {fwd, "xxbcd", "a*bcd", 2, 3},
        {fwd, "", "x*", 0, 0},        // an empty string is never searched
        {caseless, "aBc", "abc", 0, 3},
        {caseless, "xAbC", "[a-c]+", 1, 3},  // sets compare folded on both sides
        {caseless, "x\ty", "\\t", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.subject << "' / " << c.pattern << " options " << c.options);
        EXPECT_EQ(findInString(c.options, c.subject, c.pattern), (StringMatch{0, c.offset, c.length}));
    }
}

// Matches in the text, where lines, the cursor mark and the groups show.
TEST_F(Patterns, MatchesAcrossLinesAndGroupsInTheText) {
    load({"xx foo", "bar foo", "baz"});
    uint8_t found = 0;
    EXPECT_EQ(findFirst(kPattern, "foo\\nbar", &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(colLine(h->matchRange.start), std::make_pair(4, 1));
    EXPECT_EQ(colLine(h->matchRange.end), std::make_pair(4, 2));
    SearchStateView s = searchStateOf(cell);
    MatchPosView end;
    std::memcpy(&end, s.matchEnds, sizeof end);
    EXPECT_EQ(+end.lineOffset, 1);
    endFind();
    // The second foo is followed by baz, not bar.
    EXPECT_EQ(findFirst(kBackward, "foo\\nbar", &found), 0);
    EXPECT_EQ(colLine(h->matchRange.start), std::make_pair(4, 1));
    endFind();
    // At the line end \> passes and the rest of the program still has to match.
    EXPECT_EQ(findFirst(kPattern, "foo\\>\\nbaz", &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(colLine(h->matchRange.start), std::make_pair(5, 2));
    endFind();
    // A final line break: at the end of the last line of the range the match ends there; on an
    // earlier line it takes the line break along, ending at the start of the next line.
    EXPECT_EQ(findFirst(kBackward, "baz\\n", &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(colLine(h->matchRange.end), std::make_pair(4, 3));
    endFind();
    EXPECT_EQ(findFirst(kBackward, "foo\\n", &found), 0);
    EXPECT_EQ(colLine(h->matchRange.start), std::make_pair(5, 2));
    EXPECT_EQ(colLine(h->matchRange.end), std::make_pair(1, 3));
    endFind();
    // .* alone matches the empty string at the first position.
    EXPECT_EQ(findFirst(kPattern, ".*", &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(colLine(h->matchRange.start), std::make_pair(1, 1));
    EXPECT_EQ(colLine(h->matchRange.end), std::make_pair(1, 1));
    endFind();

    // Groups: a repeated group keeps its last iteration; a tenth group captures too.
    struct Case {
        std::vector<std::string> text;
        const char *pattern, *replacement;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {{"xabcy"}, "{[a-c]}+", "<\\0>", {"x<c>y"}},
        {{"aaab"}, "{a#}b", "<\\0>", {"<aaa>"}},
        {{"foo"}, "{o\\>}", "<\\0>", {"fo<o>"}},  // the group closes after a word end at the line end
        {{"abcdefghij"}, "{a}{b}{c}{d}{e}{f}{g}{h}{i}{j}", "\\9\\8\\0", {"jia"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        load(c.text);
        ASSERT_EQ(findFirst(kPattern, c.pattern, &found), 0);
        ASSERT_EQ(found, 1);
        CommandList l;
        l.replace(&cell, c.replacement).end();
        runOk(l);
        EXPECT_EQ(l.result(0), 0);
        EXPECT_EQ(text(), c.after);
        endFind();
    }
}

// A pattern whose backtracking explodes stops with "pattern too big" instead of hanging.
TEST_F(Patterns, RunawayBacktrackingEndsTheFindWithAnError) {
    load({std::string(40, 'a') + "xb"});  // the must text b is there, so every start is tried
    uint8_t found = 0xee;
    EXPECT_EQ(findFirst(kPattern, "(a|a)*b", &found), EK_ERR_PATTERN_TOO_BIG);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(+h->matchValid, 0);
    CommandList l;
    l.findNext(&cell, &found).end();
    runOk(l);
    EXPECT_EQ(l.result(0), EK_ERR_PATTERN_TOO_BIG);
    EXPECT_EQ(+searchStateOf(cell).pattern.frames, nullptr);
}

}  // namespace
