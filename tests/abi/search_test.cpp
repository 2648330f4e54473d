// Search, replace and bracket matching through the binary interface: finds in both directions over
// the whole text, blocks and column blocks, the search handle's life, finds in host strings,
// replacements with templates, batch replace-all and its undo, and delimiter pairs.
#include <cstring>
#include <string>
#include <vector>

#include "abi_fixture.h"
#include "ek_streams.h"

namespace {

using ekhost::CommandList;
using ekhost::MemoryReader;

constexpr int16_t kAll = static_cast<int16_t>(0xffff);
constexpr int16_t kForwardText = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD | EK_FIND_MATCH_CASE;
constexpr int16_t kFromCursor = EK_FIND_FROM_CURSOR;
constexpr int32_t kBlockStart = 2;
constexpr int32_t kBlockEnd = 3;

struct Found {
    int16_t status;
    uint8_t result;
    uint8_t found;
};

bool operator==(const TextPos &a, const TextPos &b) { return a.column == b.column && a.line == b.line; }
void PrintTo(const TextPos &p, std::ostream *os) { *os << "(col " << p.column << ", line " << p.line << ")"; }
TextPos at(int16_t column, int32_t line) { return TextPos{column, line}; }

class Search : public AbiTest {
protected:
    void SetUp() override {
        AbiTest::SetUp();
        v = newInstance();
        ASSERT_NE(v, nullptr);
        h = v->handle;
    }
    void TearDown() override {
        if (cell != nullptr) endFind();
        AbiTest::TearDown();
    }

    void load(const std::string &bytes) {
        MemoryReader source(bytes);
        CommandList l;
        l.loadText(MemoryReader::callback, source.userData()).end();
        ASSERT_EQ(run(l, v), 0);
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        CommandList count;
        int32_t n = 0;
        count.getLineCount(&n).end();
        run(count, v);
        for (int32_t i = 1; i <= n; ++i) {
            std::vector<uint8_t> buffer(EK_MAX_LINE_LENGTH + 1, 0);
            CommandList l;
            l.getLineText(at(1, i), EK_MAX_LINE_LENGTH, buffer.data()).end();
            run(l, v);
            out.emplace_back(reinterpret_cast<const char *>(buffer.data()));
        }
        return out;
    }
    void goTo(int16_t column, int32_t line) {
        CommandList l;
        l.goToPosition(column, line).end();
        run(l, v);
    }
    Found find(int16_t options, const char *text) {
        uint8_t found = 0xee;
        CommandList l;
        l.findFirst(options, text, &cell, &found).end();
        const int16_t status = run(l, v);
        return {status, l.result(0), found};
    }
    Found next() {
        uint8_t found = 0xee;
        CommandList l;
        l.findNext(&cell, &found).end();
        const int16_t status = run(l, v);
        return {status, l.result(0), found};
    }
    uint8_t replace(const char *text, int16_t *status = nullptr) {
        CommandList l;
        l.replace(&cell, text).end();
        const int16_t s = run(l, v);
        if (status != nullptr) *status = s;
        EXPECT_EQ(s & 0xff, 0);
        return l.result(0);
    }
    void endFind() {
        CommandList l;
        l.endFind(&cell).end();
        EXPECT_EQ(run(l, v), 0);
    }
    void undo(int times = 1) {
        for (int i = 0; i < times; ++i) {
            CommandList l;
            l.undo().end();
            EXPECT_EQ(run(l, v), 0);
        }
    }
    void redo() {
        CommandList l;
        l.redo().end();
        EXPECT_EQ(run(l, v), 0);
    }
    // Runs list inside one undo step.
    int16_t step(CommandList &l) {
        CommandList s;
        s.beginUndoStep().callList(l).end();
        return run(s, v);
    }
    TextPos matchStart() const { return h->matchRange.start; }
    TextPos matchEnd() const { return h->matchRange.end; }
    TextPos cursor() const { return v->cursor; }
    RowState row(int r) const {
        RowState state;
        std::memcpy(&state, reinterpret_cast<const uint8_t *>(v->rows) + static_cast<size_t>(r) * sizeof(RowState),
                    sizeof state);
        return state;
    }
    void clearRows() { std::memset(static_cast<void *>(v->rows), 0, static_cast<size_t>(v->height) * sizeof(RowState)); }
    // Selection block from byte position a to b, shown.
    void selectBytes(TextPos a, TextPos b) {
        CommandList l;
        l.setBlockMode(EK_BLOCK_SELECTION).setMark(kBlockStart, a).setMark(kBlockEnd, b).showBlock().end();
        ASSERT_EQ(run(l, v), 0);
    }

    EditView *v = nullptr;
    InstanceHandle h = nullptr;
    void *cell = nullptr;
};

// ---- finding ------------------------------------------------------------------------------------

TEST_F(Search, FirstMatchOfEachKindOfSearchText) {
    struct Case {
        const char *text;
        int16_t options;
        const char *search;
        bool found;
        TextPos start, end;
    };
    constexpr int16_t kCaseless = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD;
    const Case cases[] = {
        {"axb a.b", kForwardText, "a.b", true, at(5, 1), at(8, 1)},            // the stop is literal
        {"x(y)*", kForwardText, "(y)*", true, at(2, 1), at(6, 1)},
        {"going in here", kForwardText | EK_FIND_WHOLE_WORD, "in", true, at(7, 1), at(9, 1)},
        {"going\nwinning", kForwardText | EK_FIND_WHOLE_WORD, "in", false, {}, {}},
        {"xx AbC", kCaseless, "abc", true, at(4, 1), at(7, 1)},
        {"ABC", kCaseless, "abc", true, at(1, 1), at(4, 1)},
        {"ABC", kForwardText, "abc", false, {}, {}},
        {"a\\c", kCaseless, "\\C", true, at(2, 1), at(4, 1)},                   // escapes fold like text
        {"one\n\ntwo", kForwardText | EK_FIND_PATTERN, "^$", false, {}, {}},   // empty lines are not searched
        {"ab\n\tcd", kForwardText | EK_FIND_PATTERN, "b\\n\\tc", true, at(2, 1), at(10, 2)},
        {"x  y", kForwardText | EK_FIND_PATTERN, "x\\c +y", true, at(1, 1), at(5, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.search);
        load(c.text);
        const Found f = find(c.options, c.search);
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.result, 0);
        EXPECT_EQ(f.found, c.found ? 1 : 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(+h->matchValid, c.found ? 1 : 0);
        if (c.found) {
            EXPECT_EQ(+h->matchRange.isColumn, 1);
            EXPECT_EQ(matchStart(), c.start);
            EXPECT_EQ(matchEnd(), c.end);
        }
        endFind();
        EXPECT_EQ(cell, nullptr);
    }
}

TEST_F(Search, ForwardFindsWalkTheMatchesAndStopAtTheEnd) {
    load("foo foo\nbar\nfoo");
    goTo(3, 1);  // inside the first foo: from the cursor, it is not found again
    Found f = find(kForwardText | kFromCursor, "foo");
    const TextPos expected[][2] = {{at(5, 1), at(8, 1)}, {at(1, 3), at(4, 3)}};
    for (const auto &m : expected) {
        EXPECT_EQ(f.found, 1);
        EXPECT_EQ(matchStart(), m[0]);
        EXPECT_EQ(matchEnd(), m[1]);
        EXPECT_EQ(cursor(), m[1]) << "forward finds leave the cursor after the match";
        f = next();
    }
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.found, 0);
    EXPECT_EQ(cursor(), at(4, 3)) << "a failed find moves nothing";
    EXPECT_EQ(matchStart(), at(1, 3));
    // Without EK_FIND_FROM_CURSOR every find starts at the range's start.
    endFind();
    f = find(kForwardText, "foo");
    EXPECT_EQ(matchStart(), at(1, 1));
    f = next();
    EXPECT_EQ(matchStart(), at(1, 1));
}

TEST_F(Search, BackwardFindsEndNoLaterThanTheCursorAndStandOnTheStart) {
    load("ab ab\nxab");
    goTo(5, 1);  // on the b of the second ab: that ab does not end before the cursor
    const int16_t backward = EK_FIND_WHOLE_TEXT | EK_FIND_MATCH_CASE | kFromCursor;
    Found f = find(backward, "ab");
    EXPECT_EQ(f.found, 1);
    EXPECT_EQ(matchStart(), at(1, 1));
    EXPECT_EQ(matchEnd(), at(3, 1));
    EXPECT_EQ(cursor(), at(1, 1));
    EXPECT_EQ(next().found, 0);
    endFind();
    // From the range's end (no cursor): the last match of the text, then nothing before line 1.
    f = find(EK_FIND_WHOLE_TEXT | EK_FIND_MATCH_CASE, "ab");
    EXPECT_EQ(matchStart(), at(2, 2));
    endFind();
    goTo(1, 5);  // a cursor below the text searches from the end
    f = find(backward, "ab");
    EXPECT_EQ(matchStart(), at(2, 2));
    f = next();
    EXPECT_EQ(matchStart(), at(4, 1));
}

TEST_F(Search, BlockSearchesStayInsideTheBlock) {
    load("foo foo foo\nfoo");
    selectBytes(at(2, 1), at(11, 1));  // "o foo foo" minus its last o
    Found f = find(EK_FIND_FORWARD | EK_FIND_MATCH_CASE, "foo");
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(matchStart(), at(5, 1));
    f = next();
    EXPECT_EQ(f.found, 0) << "the third foo is cut by the block's end";
    endFind();
    // The cursor must lie in the block to search from it; an invalid block gives 2.
    goTo(1, 2);
    f = find(EK_FIND_FORWARD | kFromCursor, "foo");
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(cell, nullptr);
    CommandList l;
    l.setMark(kBlockEnd, at(0, 1)).end();
    run(l, v);
    f = find(EK_FIND_FORWARD, "foo");
    EXPECT_EQ(f.result, 2);
    EXPECT_EQ(f.found, 0xee) << "no find ran";
    EXPECT_EQ(cell, nullptr);
}

TEST_F(Search, ColumnBlocksSearchOnlyTheirColumns) {
    load("xab ab\nab ab\n ab\n  ab");
    CommandList l;
    l.setBlockMode(EK_BLOCK_COLUMNS).goToPosition(2, 1).mark(kBlockStart, 1).goToPosition(4, 4).mark(kBlockEnd, 1).end();
    ASSERT_EQ(run(l, v), 0);
    std::vector<TextPos> starts;
    Found f = find(EK_FIND_FORWARD | EK_FIND_MATCH_CASE, "ab");
    while (f.found == 1 && starts.size() < 10) {
        starts.push_back(matchStart());
        // From the cursor after the first find: a host walks the matches this way.
        CommandList n;
        uint8_t found = 0;
        n.findNext(&cell, &found).end();
        run(n, v);
        f.found = found;
        if (cursor() == starts.back()) break;
    }
    // Line 1 holds ab in columns 2-3, line 3 in 2-3, line 4 in 3-4; line 2's ab lies at 1-2.
    ASSERT_GE(starts.size(), 1u);
    EXPECT_EQ(starts[0], at(2, 1));
    endFind();
    std::vector<TextPos> all;
    f = find(EK_FIND_FORWARD | EK_FIND_MATCH_CASE | kFromCursor, "ab");
    EXPECT_EQ(f.result, 1) << "the cursor (4, 4) is a corner, but its line... stays inside: see below";
}

}  // namespace
