// Search text preparation: escaping of literal searches, whole-word wrapping, folding outside
// escapes, and the 1023-byte limit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ek_commands.h"
#include "ek_host.h"
#include "ek_streams.h"
#include "ek_view.h"
#include "kernel/instance.h"
#include "search/pattern_matcher.h"
#include "search/search.h"
#include "text/columns.h"
#include "text/line_store.h"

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

// Finds that pass over lines without the literal every match holds, against finds that search
// every line and every start: after each find the two states agree in every field a host can
// read (the span and position, the matcher's input and bounds, the groups and the cursor mark).
class SearchPassOver : public ::testing::Test {
protected:
    void SetUp() override {
        ekhost::resetHeap();
        ki = ekhost::bindKernel(EK_INIT);
        ASSERT_NE(ki, nullptr);
        ASSERT_EQ(ki->createInstance(0, view.get(), ki), 1);
        inst = instanceOfHandle(view->handle);
    }
    void TearDown() override {
        EXPECT_EQ(ki->releaseInstance(view->handle), 1);
        ekhost::releaseKernel(ki);
        EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
    }
    void load(const std::string &text) {
        ekhost::MemoryReader source(text);
        ekhost::CommandList l;
        l.loadText(ekhost::MemoryReader::callback, source.userData()).end();
        ASSERT_EQ(l.run(ki, view.get()), 0);
    }
    SearchState *open(int16_t options, const char *text) {
        SearchState *s = newSearchState(inst, options);
        EXPECT_EQ(prepareSearchText(reinterpret_cast<const uint8_t *>(text), options, ki->foldTable, s->patternText), 0);
        initRange(s);
        EXPECT_EQ(compileSearch(s), 0);
        return s;
    }
    // A find as findNext makes it, the cursor going to the match end (or its cursor mark).
    bool find(SearchState *s, bool passOver) {
        bool found = false;
        const int16_t code = protect(patternErrors(&s->pattern), [&] {
            s->restart = 1;
            found = findMatchWith(s, passOver);
        });
        EXPECT_EQ(code, 0);
        return found;
    }
    void moveCursorTo(SearchState *s) {
        const MatchPos at = s->matchCursor.at != nullptr ? s->matchCursor : s->matchEnds[0];
        const int32_t line = s->position.line + at.lineOffset;
        const LineRef ref = getLineRef(&inst->text, line);
        const auto byteCol = static_cast<int16_t>(at.at - ref.record->bytes());
        view->cursor = makePos(line, visualColumnOf(ref, byteCol, inst->shared.tabSettings));
    }

    KernelInterface *ki = nullptr;
    ekhost::ViewBuffer view{25};
    EditInstance *inst = nullptr;
};

// Field values compared by value: the records are packed.
void expectSameState(const SearchState *a, const SearchState *b) {
    EXPECT_EQ(+a->position.line, +b->position.line);
    EXPECT_EQ(+a->position.column, +b->position.column);
    EXPECT_EQ(+a->toColumn, +b->toColumn);
    EXPECT_EQ(+a->lastLine, +b->lastLine);
    EXPECT_EQ(+a->spanLine, +b->spanLine);
    EXPECT_EQ(+a->spanLineEnd, +b->spanLineEnd);
    EXPECT_EQ(+a->spanFrom, +b->spanFrom);
    EXPECT_EQ(+a->spanTo, +b->spanTo);
    auto same = [](MatchPos x, MatchPos y, const char *what) {
        EXPECT_EQ(+x.lineOffset, +y.lineOffset) << what;
        EXPECT_EQ(+x.at, +y.at) << what;
    };
    const PatternContext &pa = a->pattern, &pb = b->pattern;
    same(pa.input, pb.input, "input");
    same(pa.lineStart, pb.lineStart, "lineStart");
    same(pa.lineEnd, pb.lineEnd, "lineEnd");
    same(pa.spanLow, pb.spanLow, "spanLow");
    same(pa.spanHigh, pb.spanHigh, "spanHigh");
    EXPECT_EQ(pa.current == nullptr, pb.current == nullptr);
    const PatternProgram *ga = pa.program, *gb = pb.program;
    same(ga->cursorMark, gb->cursorMark, "cursorMark");
    for (int g = 0; g < kGroupSlots; ++g) {
        same(ga->groupStart[g], gb->groupStart[g], "groupStart");
        same(ga->groupEnd[g], gb->groupEnd[g], "groupEnd");
    }
}

TEST_F(SearchPassOver, AFindLeavesTheStateOfSearchingEveryLine) {
    // Lines with the literals, with only their first bytes, with tabs, empty lines and an empty
    // last line, over many chunks.
    const char *const kinds[] = {"int quux_frob = 1;", "q is not it", "\tsize_t n_t;", "", "plain text here",
                                 "QUUX_FROB", "x_t y", "quux_fro", "a\tb quux_frob", "zz_tz"};
    std::mt19937 rng(5150);
    std::string text;
    for (int i = 0; i < 4000; ++i) text += std::string(kinds[rng() % 10]) + "\n";
    text += "tail q\n\n";
    load(text);
    ASSERT_GT(inst->text.chunkTableEnd - inst->text.chunkTable, 5);
    const struct {
        int16_t options;
        const char *text;
    } searches[] = {
        {EK_FIND_MATCH_CASE, "quux_frob"},
        {0, "quux_frob"},
        {EK_FIND_MATCH_CASE | EK_FIND_PATTERN, "\\<[A-Za-z_]*_t\\>"},
        {EK_FIND_PATTERN, "\\<[a-z_]*_T\\>"},
        {EK_FIND_MATCH_CASE | EK_FIND_PATTERN, "q.*x_fr"},
        {EK_FIND_MATCH_CASE | EK_FIND_PATTERN, "{u+}x\\c_f"},
        {EK_FIND_MATCH_CASE | EK_FIND_PATTERN, "never there"},
        {EK_FIND_MATCH_CASE, "tail q"},
        {EK_FIND_MATCH_CASE | EK_FIND_WHOLE_WORD, "n_t"},
    };
    for (const auto &search : searches) {
        SCOPED_TRACE(search.text);
        const int16_t options = static_cast<int16_t>(search.options | EK_FIND_WHOLE_TEXT | EK_FIND_FROM_CURSOR | EK_FIND_FORWARD);
        view->cursor = makePos(1, 1);
        SearchState *passing = open(options, search.text);
        SearchState *every = open(options, search.text);
        int finds = 0;
        for (; finds < 5000; ++finds) {
            const bool a = find(passing, true);
            const bool b = find(every, false);
            ASSERT_EQ(a, b) << "find " << finds;
            expectSameState(passing, every);
            if (!a) break;
            moveCursorTo(every);
        }
        EXPECT_GT(finds + (search.text[0] == 'n' ? 1 : 0), 0);
        releaseSearchState(inst, every);
        releaseSearchState(inst, passing);
    }
}

}  // namespace
