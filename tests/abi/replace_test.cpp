// Replace through the binary interface: the replace state in the search handle, refusals, the
// rows a replacement repaints and shifts (at once, or deferred to the end of a batch), templates
// typed under the string-typing options whatever the host's, the line limit, and undo of
// replacements whose matches differ.
#include <cstring>
#include <string>
#include <vector>

#include "editing_fixture.h"
#include "search_state_view.h"

namespace {

using ekhost::CommandList;

constexpr int16_t kLiteral = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD | EK_FIND_MATCH_CASE | EK_FIND_FROM_CURSOR;
constexpr int16_t kPattern = kLiteral | EK_FIND_PATTERN;
constexpr int16_t kProtect = 0x400;

class Replace : public EditingTest {
protected:
    void TearDown() override {
        if (cell != nullptr) endFind();
        EditingTest::TearDown();
    }
    uint8_t open(int16_t options, const char *search) {
        uint8_t found = 0;
        CommandList l;
        l.findFirst(options, search, &cell, &found).end();
        runOk(l);
        EXPECT_EQ(l.result(0), 0);
        return found;
    }
    uint8_t replace(const char *replacement) {
        CommandList l;
        l.replace(&cell, replacement).end();
        runOk(l);
        return l.result(0);
    }
    // Replaces every match from the cursor on, each replacement with its find in a step of its own.
    int replaceAll(const char *replacement) {
        int n = 0;
        for (uint8_t found = 1; found == 1 && n < 100; ++n) {
            CommandList l;
            l.beginUndoStep().replace(&cell, replacement).findNext(&cell, &found).end();
            runOk(l);
            EXPECT_EQ(l.result(1), 0);
        }
        return n;
    }
    void endFind() {
        CommandList l;
        l.endFind(&cell).end();
        runOk(l);
    }
    std::vector<RowState> rows(EditView *view) {
        std::vector<RowState> r;
        for (int i = 0; i < view->height; ++i) r.push_back(rowOf(view, i));
        return r;
    }
    void *cell = nullptr;
};

TEST_F(Replace, TheHandleKeepsTheReplaceState) {
    load({"one foo", "foo\tbar"});
    ASSERT_EQ(open(kLiteral, "foo"), 1);
    EXPECT_EQ(replace("b\\r"), 0);
    SearchStateView s = searchStateOf(cell);
    EXPECT_EQ(+s.firstReplace, 0);
    EXPECT_EQ(+s.replacementLength, 3);
    EXPECT_EQ(+s.replacementHasEscape, 1);
    EXPECT_EQ(+s.replacementHasTab, 0);
    EXPECT_EQ(+s.matchesIdentical, 1) << "a literal case-sensitive search";
    EXPECT_EQ(+h->notifyMask, EK_NOTIFY_UNDO_STATE | EK_NOTIFY_LINE_TOO_LONG);
    EXPECT_EQ(text(), (std::vector<std::string>{"one b\\r", "foo\tbar"})) << "a literal search inserts byte for byte";
    endFind();
    EXPECT_EQ(+h->notifyMask, static_cast<int16_t>(0xffff));

    ASSERT_EQ(open(kLiteral & ~EK_FIND_MATCH_CASE, "FOO"), 1);
    EXPECT_EQ(replace("\tx"), 0);
    s = searchStateOf(cell);
    EXPECT_EQ(+s.replacementHasTab, 1);
    EXPECT_EQ(+s.matchesIdentical, 0) << "caseless matches may differ";
    EXPECT_EQ(text(), (std::vector<std::string>{"one b\\r", "\tx\tbar"}));
    EXPECT_EQ(cursor(), std::make_pair(10, 2));
}

TEST_F(Replace, AProtectedLineOfTheMatchRefusesAndChangesNothing) {
    load({"ab", "cd", "ef"});
    CommandList p;
    p.setLineAttribute(2, kProtect).end();
    runOk(p);
    goTo(1, 1);
    ASSERT_EQ(open(kPattern, "b\\nc"), 1);
    EXPECT_EQ(replace("X"), 255);
    EXPECT_EQ(text(), (std::vector<std::string>{"ab", "cd", "ef"}));
    EXPECT_EQ(+searchStateOf(cell).firstReplace, 1);
    EXPECT_EQ(+h->notifyMask, static_cast<int16_t>(0xffff));
    // A replace without a current match does nothing.
    endFind();
    ASSERT_EQ(open(kLiteral, "zz"), 0);
    EXPECT_EQ(replace("X"), 0);
    EXPECT_EQ(text(), (std::vector<std::string>{"ab", "cd", "ef"}));
}

// A replacement over two lines marks the rows from the match's start and shifts the rows below;
// a batch search does the same once, when it ends.
TEST_F(Replace, RowsAreMarkedAtOnceOrWhenABatchEnds) {
    std::vector<RowState> immediate;
    for (int16_t options : {kPattern, int16_t(kPattern | EK_FIND_BATCH)}) {
        SCOPED_TRACE(options);
        load({"ab", "cd", "ef", "gh"});
        goTo(1, 1);
        ASSERT_EQ(open(options, "b\\nc"), 1);
        clearRows(v);
        EXPECT_EQ(replace("X"), 0);
        EXPECT_EQ(text(), (std::vector<std::string>{"aXd", "ef", "gh"}));
        if ((options & EK_FIND_BATCH) == 0) {
            immediate = rows(v);
            EXPECT_EQ(+immediate[0].dirtyColumn, 2);
            EXPECT_EQ(+immediate[1].dirtyColumn, 1);
            EXPECT_EQ(+immediate[0].shift, 0);
            EXPECT_EQ(+immediate[1].shift, 0);
            EXPECT_EQ(+immediate[2].shift, -1);
            EXPECT_EQ(+immediate[v->height - 1].shift, -1);
            EXPECT_EQ(+immediate[v->height - 1].dirtyColumn, 1);
        } else {
            for (const RowState &r : rows(v)) EXPECT_EQ(r.dirtyColumn | r.shift, 0) << "deferred";
            const SearchStateView s = searchStateOf(cell);
            EXPECT_EQ(+s.batchLineDelta, -1);
            EXPECT_EQ(colLine(s.batchRange.start), std::make_pair(2, 1));
            EXPECT_EQ(colLine(s.batchRange.end), std::make_pair(2, 2));
            endFind();
            const std::vector<RowState> deferred = rows(v);
            for (size_t i = 0; i < deferred.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(+deferred[i].dirtyColumn, +immediate[i].dirtyColumn);
                EXPECT_EQ(+deferred[i].shift, +immediate[i].shift);
            }
        }
        endFind();
    }
}

// The end of the range follows replacements that add lines, so the last match is still in it.
TEST_F(Replace, TheRangeGrowsWithTheLinesAReplacementAdds) {
    for (int16_t options : {kPattern, int16_t(kPattern | EK_FIND_BATCH)}) {
        SCOPED_TRACE(options);
        load({"a", "a", "a"});
        goTo(1, 1);
        ASSERT_EQ(open(options, "a"), 1);
        EXPECT_EQ(replaceAll("x\\ny"), 3);
        EXPECT_EQ(text(), (std::vector<std::string>{"x", "y", "x", "y", "x", "y"}));
        endFind();
    }
}

// The range end and the saved block end follow a replacement on their line; positions before the
// match keep their place (read back as the visual column of their byte), as do other lines'.
TEST_F(Replace, SearchPositionsFollowOnlyTheEditedPartOfTheLine) {
    using P = std::pair<int, int32_t>;
    struct Case {
        TextPos blockEnd;  // bytes
        int16_t options;
        P cursor;  // visual, for EK_FIND_FROM_CURSOR
        P rangeEnd, savedEnd, position;  // after the first replacement
    };
    const int16_t inBlock = EK_FIND_FORWARD | EK_FIND_MATCH_CASE;
    const Case cases[] = {
        {{12, 1}, inBlock, {1, 1}, {22, 1}, {22, 1}, {1, 1}},  // the ends lie after the match
        {{2, 2}, inBlock, {1, 1}, {3, 2}, {3, 2}, {1, 1}},     // ... on the next line
        {{12, 1}, int16_t(inBlock | EK_FIND_FROM_CURSOR), {4, 1}, {22, 1}, {22, 1}, {1, 1}},  // from inside the tab
        {{2, 2}, int16_t(inBlock | EK_FIND_FROM_CURSOR), {4, 1}, {3, 2}, {3, 2}, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "block end " << +c.blockEnd.column << ", " << +c.blockEnd.line);
        load({"\tfoo foo end", "zzz"});
        CommandList b;
        b.setBlockMode(EK_BLOCK_SELECTION).setMark(2, TextPos{0, 1}).setMark(3, c.blockEnd)
            .goToPosition(static_cast<int16_t>(c.cursor.first), c.cursor.second).end();
        runOk(b);
        ASSERT_EQ(open(c.options, "foo"), 1);
        EXPECT_EQ(replace("fooxx"), 0);
        const SearchStateView s = searchStateOf(cell);
        EXPECT_EQ(colLine(s.rangeEnd), c.rangeEnd);
        EXPECT_EQ(colLine(s.savedBlock.end), c.savedEnd);
        EXPECT_EQ(colLine(s.position), c.position);
        EXPECT_EQ(text(), (std::vector<std::string>{"\tfooxx foo end", "zzz"}));
        endFind();
    }
}

// Templates are typed in insert mode with real tabs and kept blanks, whatever the host's options
// are; the host's options are back afterwards.
TEST_F(Replace, TemplatesAreTypedWithTheStringTypingOptions) {
    struct Case {
        const char *replacement;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"X\\tY", {"aX\tYc"}},
        {"x \\ry", {"ax ", "yc"}},
        {"x\\$y", {"ax", "yc"}},
        {"\\z\\", {"azc"}},
        {"\\d", {"adc"}},  // no group escapes but the digits
    };
    const int32_t hostOptions = EK_OPT_AUTO_INDENT;  // overwrite mode, spaces for tabs, trimming
    for (const Case &c : cases) {
        SCOPED_TRACE(c.replacement);
        load({"abc"});
        setOptions(hostOptions, EK_OPT_INSERT | EK_OPT_REAL_TABS | EK_OPT_KEEP_TRAILING_BLANKS);
        const int32_t before = h->options;
        goTo(1, 1);
        ASSERT_EQ(open(kPattern, "b"), 1);
        EXPECT_EQ(replace(c.replacement), 0);
        EXPECT_EQ(text(), c.after);
        EXPECT_EQ(+h->options, before);
        endFind();
    }
}

// The plain path measures the line in visual columns: with tabs, the bytes fit long before the
// columns run out.
TEST_F(Replace, APlainReplacementStopsAtTheColumnLimit) {
    const std::string tabs(127, '\t');  // columns 1 to 1016
    const std::string fewer(126, '\t');  // columns 1 to 1008
    struct Case {
        std::string head, tail, replacement;
        bool inserted;
    };
    const Case cases[] = {
        {tabs, "c", "123456", true},  // ends at column 1024
        {tabs, "c", "1234567", false},
        {fewer, "c\t", "12345678", true},  // a tab after the match: the line ended at column 1017
        {fewer, "c\t", "123456789", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.replacement + " before " + std::to_string(c.tail.size()) + " bytes");
        load({c.head + "ab" + c.tail});
        ASSERT_EQ(open(kLiteral, "b"), 1);
        notifications().clear();
        EXPECT_EQ(replace(c.replacement.c_str()), 0);
        EXPECT_EQ(line(1), c.head + (c.inserted ? "a" + c.replacement + c.tail : "a" + c.tail));
        EXPECT_EQ((notifiedMask() & EK_NOTIFY_LINE_TOO_LONG) != 0, !c.inserted);
        endFind();
    }
}

// Matches that may differ are archived one by one; undoing the replacements brings back each
// match exactly as it was.
TEST_F(Replace, UndoRestoresEveryMatchAsItWas) {
    struct Case {
        int16_t options;
        const char *search, *replacement;
        std::vector<std::string> after;
    };
    const std::vector<std::string> original{"Foo x", "fOO", "foo foo", "FOO"};
    const Case cases[] = {
        {kLiteral & ~EK_FIND_MATCH_CASE, "foo", "bar", {"bar x", "bar", "bar bar", "bar"}},
        {kPattern & ~EK_FIND_MATCH_CASE, "f.o", "", {" x", "", " ", ""}},
        {kPattern, "{[fF]}[oO]+", "\\0-", {"F- x", "f-", "f- f-", "F-"}},
        {kLiteral, "foo", "", {"Foo x", "fOO", " ", "FOO"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.search << " -> " << c.replacement);
        load(original);
        goTo(1, 1);
        ASSERT_EQ(open(c.options, c.search), 1);
        const int replaced = replaceAll(c.replacement);
        endFind();
        EXPECT_EQ(text(), c.after);
        CommandList u;
        u.undo().end();
        for (int i = 0; i < replaced; ++i) runOk(u);
        EXPECT_EQ(text(), original);
        CommandList r;
        r.redo().end();
        for (int i = 0; i < replaced; ++i) runOk(r);
        EXPECT_EQ(text(), c.after);
    }
}

}  // namespace
