// Search text preparation: escaping of literal searches, whole-word wrapping, folding outside
// escapes, and the 1023-byte limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/search.h"

namespace {

// Upper case as the fold case, like the host library's ASCII callbacks.
struct FoldTable {
    uint8_t bytes[256];
    FoldTable() {
        for (int c = 0; c < 256; ++c) bytes[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
};

struct Prepared {
    uint8_t result;
    std::string text;
};
Prepared prepare(const std::string &search, int16_t options) {
    static const FoldTable fold;
    std::vector<uint8_t> out(kPatternTextSize + 1, 0xee);
    const uint8_t r = prepareSearchText(reinterpret_cast<const uint8_t *>(search.c_str()), options, fold.bytes, out.data());
    EXPECT_EQ(out[kPatternTextSize], 0xee) << "wrote past patternText";
    return {r, r == 0 ? std::string(reinterpret_cast<const char *>(out.data())) : std::string()};
}

TEST(SearchText, EscapesWrapsAndFoldsOutsideEscapes) {
    constexpr int16_t kCase = EK_FIND_MATCH_CASE;
    constexpr int16_t kPattern = EK_FIND_PATTERN | EK_FIND_MATCH_CASE;
    struct Case {
        std::string search;
        int16_t options;
        std::string expected;
    };
    const Case cases[] = {
        {"a.b", kCase, "a\\.b"},
        {"#$%()*+.?@[\\]^{|}", kCase, "\\#\\$\\%\\(\\)\\*\\+\\.\\?\\@\\[\\\\\\]\\^\\{\\|\\}"},
        {"<a-b>", kCase, "<a-b>"},  // bytes the syntax gives no meaning stay bare
        {"in", kCase | EK_FIND_WHOLE_WORD, "\\<in\\>"},
        {"a.b", kPattern, "a.b"},
        {"x{y}", kPattern | EK_FIND_WHOLE_WORD, "\\<x{y}\\>"},
        {"abc", 0, "ABC"},
        {"in", EK_FIND_WHOLE_WORD, "\\<IN\\>"},
        // Caseless patterns: the letters of \c \d \n \t \x and an escaped backslash keep their case.
        {"a\\cb\\d65\\nc\\td\\x4a\\\\e\\qf", EK_FIND_PATTERN, "A\\cB\\d65\\nC\\tD\\x4A\\\\E\\QF"},
        {"\\\\c", EK_FIND_PATTERN, "\\\\C"},  // the c after an escaped backslash is text
        {"a\\", EK_FIND_PATTERN, "A\\"},
        {"\\c", 0, "\\\\C"},                  // a literal backslash and c
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        const Prepared p = prepare(c.search, c.options);
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(p.text, c.expected);
    }
}

TEST(SearchText, ResultsThatDoNotFitIn1023BytesAreRefused) {
    struct Case {
        std::string search;
        int16_t options;
        uint8_t result;
    };
    const Case cases[] = {
        {std::string(1023, 'a'), 0, 0},
        {std::string(1024, 'a'), 0, kSearchTextTooLong},
        {std::string(1023, 'a'), EK_FIND_PATTERN, 0},
        {std::string(1024, 'a'), EK_FIND_PATTERN, kSearchTextTooLong},
        {std::string(1019, 'a'), EK_FIND_PATTERN | EK_FIND_WHOLE_WORD, 0},  // with \< and \>: 1023 bytes
        {std::string(1020, 'a'), EK_FIND_PATTERN | EK_FIND_WHOLE_WORD, kSearchTextTooLong},
        {std::string(1019, 'a'), EK_FIND_WHOLE_WORD, 0},                     // \> still fits
        {std::string(1020, 'a'), EK_FIND_WHOLE_WORD, kSearchTextTooLong},
        {std::string(1022, 'a') + ".", 0, kSearchTextTooLong},              // the escape does not fit
        {std::string(1021, 'a') + ".", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.search.size() << " bytes, options " << c.options);
        const Prepared p = prepare(c.search, c.options);
        EXPECT_EQ(p.result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(p.text.size(), 1023u);
        }
    }
}

}  // namespace
