// Character scanning: the eight scans, leading blanks, case conversion, byte search and comparison.
#include "text/scanning.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/char_host.h"
#include "text/line_store.h"

namespace {

using charhost::Fold;
using charhost::Host;
// Checks the scanning functions against short literal strings, mostly with a table of cases for
// each function or family. The tables hold byte indexes: a loop turns them into pointers for the
// call, and a returned pointer back into an index for the comparison. Blanks, word bytes and
// folded letters are judged through the ki of a Host, which each table loop builds anew for every
// case.
const uint8_t *u8(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

struct ScanCase {
    const char *name;
    ScanFn scan;
    const char *text;
    // A forward scan has start at or below bound and never examines the byte at bound. A backward
    // scan has bound at or below start and first examines the byte before start, so start may
    // equal the text length.
    int bound, start;  // byte indexes into text
    int expected;
    // The byte that stops a scan is counted, but reaching the bound costs no call. For "ab  "
    // scanned back from 4, bytes 3, 2 and 1 are examined: 3 calls, result 2, just after the b.
    int calls;  // predicate calls: one per byte examined
};

TEST(Scanning, ScansStopAtTheOtherKindOrTheBound) {
    const ScanCase cases[] = {
        {"skipBlanks over two blanks", skipBlanks, "  abc", 5, 0, 2, 3},
        {"skipBlanks over blanks only", skipBlanks, "   ", 3, 0, 3, 3},
        {"skipBlanks started at a", skipBlanks, "  abc", 5, 2, 2, 1},
        {"skipBlanks stops at a bound inside blanks", skipBlanks, "    ", 2, 0, 2, 2},
        {"skipBlanksBack", skipBlanksBack, "ab  ", 0, 4, 2, 3},
        {"skipBlanksBack stops at a bound inside blanks", skipBlanksBack, "    ", 1, 4, 1, 3},
        {"skipNonBlanksBack after abc", skipNonBlanksBack, " abc", 0, 4, 1, 4},
        {"skipNonBlanksBack after a blank", skipNonBlanksBack, " abc", 0, 1, 1, 1},
        {"skipNonBlanksBack to the bound", skipNonBlanksBack, "xabc", 1, 4, 1, 3},
        {"skipNonBlanks", skipNonBlanks, "ab c", 4, 0, 2, 3},
        {"skipNonBlanks at the bound", skipNonBlanks, "abc", 3, 3, 3, 0},
        {"skipWordBack from the end of foo.bar", skipWordBack, "foo.bar", 0, 7, 4, 4},
        {"skipWord", skipWord, "foo.bar", 7, 0, 3, 4},
        {"skipNonWord from the dot", skipNonWord, "foo.bar", 7, 3, 4, 2},
        {"skipNonWord to the bound", skipNonWord, "a.,;", 4, 1, 4, 3},
        {"skipNonWordBack", skipNonWordBack, "foo..bar", 0, 5, 3, 3},
        {"skipNonWordBack started after a word byte", skipNonWordBack, "foo.", 0, 3, 3, 1},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        const uint8_t *text = u8(c.text);
        const uint8_t *got = c.scan(&host.ki, text + c.bound, text + c.start);
        EXPECT_EQ(got - text, c.expected);
        // The counter lives outside Host yet is compared with the calls of a single scan, so it
        // has to be back at 0 when each case starts.
        EXPECT_EQ(charhost::gPredicateCalls, c.calls);
    }
}

TEST(Scanning, MutableFormReturnsTheSameAddress) {
    Host host;
    uint8_t text[] = "  x";
    EXPECT_EQ(scanMutable(skipBlanks, &host.ki, text + 3, text), text + 2);
}

TEST(Scanning, LeadingBlanksCountsTheBlankPrefix) {
    struct Case {
        const char *text;
        // Counts bytes, not columns: a tab followed by a blank gives 2.
        int16_t expected;
    } cases[] = {{"\t x", 2}, {"", 0}, {"  \t", 3}, {"x  ", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Host host;
        // Raw storage for a record with its text directly behind it: it must hold the header, the
        // text and the one extra blank, aligned for LineRecord.
        alignas(8) uint8_t buffer[64] = {};
        auto *line = reinterpret_cast<LineRecord *>(buffer);
        line->length = static_cast<int16_t>(std::strlen(c.text));
        std::memcpy(line->bytes(), c.text, std::strlen(c.text));
        line->bytes()[line->length] = ' ';  // a blank after the line must not be counted
        EXPECT_EQ(leadingBlanks(line, &host.ki), c.expected);
    }
}

TEST(Scanning, ConvertCaseModes) {
    struct Case {
        // Modes outside the three constants, here 3 and -1, must leave the text as it was.
        int32_t mode;
        const char *in, *out;
    } cases[] = {
        {EK_CASE_FOLD, "AbC", "abc"},   {EK_CASE_OTHER, "AbC", "ABC"}, {EK_CASE_TOGGLE, "AbC", "aBc"},
        {EK_CASE_FOLD, "A1.", "a7."},   {EK_CASE_TOGGLE, "A1.", "a7."}, {EK_CASE_OTHER, "a1.", "A1."},
        {3, "AbC", "AbC"},              {-1, "AbC", "AbC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.in);
        Host host;
        // Shows which table a mode uses. Fold and toggle turn '1' into '7', toggle because '1' now
        // differs from its folded form, while EK_CASE_OTHER keeps '1'.
        host.ki.foldTable[static_cast<uint8_t>('1')] = '7';  // a fold table that changes a digit
        char buf[16];
        std::strcpy(buf, c.in);
        // For "AbC" the terminator is at index 3 and Q at index 4, so a write one byte past the
        // run spoils the string comparison and a write two bytes past it spoils Q.
        buf[std::strlen(c.in) + 1] = 'Q';  // after the run: must stay
        auto *start = reinterpret_cast<uint8_t *>(buf);
        convertCase(&host.ki, start + std::strlen(c.in), start, c.mode);
        EXPECT_STREQ(buf, c.out);
        EXPECT_EQ(buf[std::strlen(c.in) + 1], 'Q');
    }
}

TEST(Scanning, FindByte) {
    struct Case {
        const char *name;
        const char *text;  // may hold a 0 byte: length given separately
        int len, start;
        uint32_t count;
        // The match is tested before the end of text: in "ab\0x" a search for 0 returns index 2,
        // while a search for x gives up there.
        uint8_t c;
        bool exact;
        // With -1 the byte at start itself is examined first, unlike in the backward scans. In
        // "xab" from 2 with count 2, only b and a are seen, so the x at 0 is not found.
        int32_t step;
        int expected;  // index, -1 = null
    } cases[] = {
        {"x found", "abx", 3, 0, 3, 'x', true, 1, 2},
        {"count too short", "abx", 3, 0, 2, 'x', true, 1, -1},
        {"a 0 byte ends the search", "ab\0x", 4, 0, 4, 'x', true, 1, -1},
        {"looking for 0 finds it", "ab\0x", 4, 0, 4, 0, true, 1, 2},
        {"exact misses the other case", "abx", 3, 0, 3, 'X', true, 1, -1},
        {"caseless folds both sides", "abX", 3, 0, 3, 'x', false, 1, 2},
        {"caseless with a pattern byte in the other case", "abx", 3, 0, 3, 'X', false, 1, 2},
        {"backward finds the nearest", "xaxb", 4, 3, 4, 'x', true, -1, 2},
        {"backward stops after count", "xab", 3, 2, 2, 'x', true, -1, -1},
        {"count 0", "x", 1, 0, 0, 'x', true, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        const uint8_t *text = u8(c.text);
        const uint8_t *got = findByte(&host.ki, text + c.start, c.count, c.c, c.exact, c.step);
        EXPECT_EQ(got == nullptr ? -1 : static_cast<int>(got - text), c.expected);
    }
}

// An exact comparison returns the difference of the first unequal bytes, first argument minus
// second. In a caseless one the first argument is the literal and the second the text that gets
// folded.
TEST(Scanning, CompareBytes) {
    Host lower;
    EXPECT_EQ(compareBytes(&lower.ki, u8("abc"), u8("ABC"), 3, false), 0);
    EXPECT_NE(compareBytes(&lower.ki, u8("abc"), u8("ABC"), 3, true), 0);
    EXPECT_EQ(compareBytes(&lower.ki, u8("abd"), u8("abc"), 3, true), 1);
    EXPECT_EQ(compareBytes(&lower.ki, u8("\x01"), u8("\xff"), 1, true), 1 - 255);  // unsigned bytes
    EXPECT_EQ(compareBytes(&lower.ki, u8("abc"), u8("abz"), 2, true), 0);        // only n bytes
    // The text folds to "abd", and c against d gives 1 although first minus second would be -1, so
    // a caseless result does not order its arguments as an exact one does.
    EXPECT_EQ(compareBytes(&lower.ki, u8("abc"), u8("aBd"), 3, false), 1);
    EXPECT_EQ(compareBytes(&lower.ki, u8("x"), u8("y"), 0, true), 0);
    // Caseless folds the text side only: a literal not in fold case never matches.
    EXPECT_NE(compareBytes(&lower.ki, u8("ABC"), u8("ABC"), 3, false), 0);
    // With a table that folds to upper case, the literal has to be in upper case to match.
    Host upper(Fold::Upper);
    EXPECT_EQ(compareBytes(&upper.ki, u8("ABC"), u8("abc"), 3, false), 0);
}

}  // namespace
