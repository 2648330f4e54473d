// Search text preparation, and what replace-all leaves in the undo archive: one copy of the
// replacement and of an identical match, kept exactly as long as a record refers to them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ek_commands.h"
#include "ek_host.h"
#include "ek_streams.h"
#include "ek_view.h"
#include "kernel/instance.h"
#include "search/search.h"
#include "text/line_store.h"
#include "text/marks.h"

namespace {

using ekhost::CommandList;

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

// An instance bound through EK_INIT, its internals open to the test.
class ReplaceArchive : public ::testing::Test {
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
    int16_t run(CommandList &l) { return l.run(ki, view.get()); }
    void load(int lines, const std::string &line) {
        std::string text;
        for (int i = 0; i < lines; ++i) text += line + "\n";
        ekhost::MemoryReader source(text);
        CommandList l;
        l.loadText(ekhost::MemoryReader::callback, source.userData()).end();
        ASSERT_EQ(run(l), 0);
    }
    // Find and replace until nothing is found, one undo step per replacement.
    int replaceAll(int16_t options, const char *search, const char *replacement) {
        void *cell = nullptr;
        uint8_t found = 0;
        CommandList first;
        first.findFirst(options, search, &cell, &found).end();
        run(first);
        int n = 0;
        while (found == 1 && n < 1000) {
            CommandList l;
            l.beginUndoStep().replace(&cell, replacement).findNext(&cell, &found).end();
            EXPECT_EQ(run(l), 0);
            ++n;
        }
        CommandList end;
        end.endFind(&cell).end();
        run(end);
        return n;
    }
    void setUndoLimit(int32_t limit) {
        CommandList l;
        l.setUndoLimit(limit).end();
        run(l);
    }
    int32_t archiveLines() { return countLines(&inst->undoText); }
    int archiveMarks() {
        int n = 0;
        walkMarks(&inst->undoText, false,
                  [](void *data, int, TextPos *q) {
                      if (q->line != 0) ++*static_cast<int *>(data);
                      return false;
                  },
                  &n);
        return n;
    }

    KernelInterface *ki = nullptr;
    ekhost::ViewBuffer view{25};
    EditInstance *inst = nullptr;
};

constexpr int16_t kLiteral = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD | EK_FIND_MATCH_CASE | EK_FIND_FROM_CURSOR;

TEST_F(ReplaceArchive, IdenticalMatchesAndTheReplacementAreStoredOnce) {
    load(40, "foo");
    EXPECT_EQ(replaceAll(kLiteral, "foo", "bar"), 40);
    EXPECT_EQ(archiveLines(), 3) << "the archive's first line, foo and bar";
    // Caseless matches may differ: each is archived, the replacement still once.
    load(40, "foo");
    EXPECT_EQ(replaceAll(kLiteral & ~EK_FIND_MATCH_CASE, "foo", "bar"), 40);
    EXPECT_EQ(archiveLines(), 1 + 40 + 1);
}

TEST_F(ReplaceArchive, SharedCopiesLastUntilTheirLastRecordIsDiscarded) {
    load(8, "foo");
    setUndoLimit(3);
    EXPECT_EQ(replaceAll(kLiteral, "foo", "bar"), 8);
    // Five steps were dropped, the first two holding the copies' first records.
    EXPECT_EQ(archiveLines(), 3);
    setUndoLimit(0);  // every record is discarded
    EXPECT_EQ(archiveMarks(), 0);
    EXPECT_LE(archiveLines(), 1) << "nothing is archived any more";
}

}  // namespace
