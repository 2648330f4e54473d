// Line editing primitives: split and join at chunk edges and limits, range deletion within and
// across chunks with identities and marks, bulk copies with their failure point, insertion of
// copied text, archived pieces, and a seeded random run against a string model.
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>

#include "edit_fixture.h"
#include "text/line_edit.h"

namespace {

// Each test loads text into one or both stores, calls an editing primitive, and compares lines,
// marks, identities and line ends with values worked out by hand or kept in a string model. An
// identity here is a line's tag together with its attribute. The store named archive serves as
// target of appended copies and as source of inserted ones. After most edits check() walks the
// store and its marks before the contents are compared, so structural damage shows up first. The
// random run at the end mixes the primitives at the smallest chunk size, where chunk edges are met
// often.
struct LineEditTest : EditTest {
    TextStore *text = &inst.text;
    TextStore *archive = &inst.undoText;

    // Relies on getLine leaving the chunk of line n in cacheChunk. Tags are made explicit there
    // first, so that reading or writing the record's own tag field gives that line's tag and not a
    // shorthand for the chunk.
    LineRecord *lineOf(TextStore *s, int32_t n) {
        LineRecord *r = getLine(s, n);
        makeTagsExplicit(s, s->cacheChunk);
        return r;
    }
    void identify(TextStore *s, int32_t n, int32_t tag, int attribute) {
        LineRecord *r = lineOf(s, n);
        r->tag = tag;
        r->setAttribute(attribute);
    }
    // Goes through lineOf and therefore changes how the chunk stores its tags, though not their
    // values. The tag is packed, so got() copies it before the pair binds a reference.
    std::pair<int32_t, int> identity(TextStore *s, int32_t n) {
        const LineRecord *r = lineOf(s, n);
        return {got(r->tag), r->attribute()};
    }
    int lineEnd(TextStore *s, int32_t n) { return getLine(s, n)->lineEnd(); }
    int chunks(const TextStore *s) const { return static_cast<int>(s->chunkTableEnd - s->chunkTable); }
};

// ---- split and join -------------------------------------------------------------------------

TEST_F(LineEditTest, SplitAtStartMiddleAndEnd) {
    // Column 0 leaves an empty first line, and column 5, the length of "hello", an empty second
    // one. Both must still exist as lines.
    struct Case {
        int column;
        std::vector<std::string> want;
    } cases[] = {{0, {"", "hello"}}, {2, {"he", "llo"}}, {5, {"hello", ""}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        load(text, {"hello"});
        identify(text, 1, 42, 5);
        getLine(text, 1)->state = 3;
        // One mark lies a byte before the split and one exactly on it. With column 2 the first
        // stays at (1, 1) and the second goes to (0, 2). With column 0 the clamp puts both on the
        // split point.
        const int32_t before = addMark(text, pos(c.column - 1 < 0 ? 0 : c.column - 1, 1));
        const int32_t at = addMark(text, pos(c.column, 1));
        splitLine(text, pos(c.column, 1));
        check(text);
        EXPECT_EQ(linesOf(text), c.want);
        // The last line had no line end: the first part gets one, the new last line has none.
        EXPECT_EQ(lineEnd(text, 1), EK_EOL_DEFAULT);
        EXPECT_EQ(lineEnd(text, 2), EK_EOL_NONE);
        // The identity and state stay on the upper line even when the split at column 0 leaves it
        // empty. The lower line starts with tag 0, attribute 0 and an unknown state.
        EXPECT_EQ(identity(text, 1), std::make_pair(42, 5));
        EXPECT_EQ(got(getLine(text, 1)->state), 3);
        EXPECT_EQ(identity(text, 2), std::make_pair(0, 0));
        EXPECT_EQ(got(getLine(text, 2)->state), EK_STATE_UNKNOWN);
        EXPECT_EQ(getMark(text, at), pos(0, 2));
        if (c.column > 0) {
            EXPECT_EQ(getMark(text, before), pos(c.column - 1, 1));
        }
        deleteMark(text, at);
        deleteMark(text, before);
    }
}

TEST_F(LineEditTest, SplitOfAMiddleLineCopiesItsLineEnd) {
    load(text, {"ab", "cd", "ef"});
    getLine(text, 2)->setLineEnd(EK_EOL_CRLF);
    splitLine(text, pos(1, 2));
    EXPECT_EQ(linesOf(text), (std::vector<std::string>{"ab", "c", "d", "ef"}));
    // Both halves carry the CRLF of the split line, and the last line of the text still has no
    // line end.
    EXPECT_EQ(lineEnd(text, 2), EK_EOL_CRLF);
    EXPECT_EQ(lineEnd(text, 3), EK_EOL_CRLF);
    EXPECT_EQ(lineEnd(text, 4), EK_EOL_NONE);
}

TEST_F(LineEditTest, SplitInFullChunksMovesLinesOut) {
    text->chunkSize = EK_MIN_CHUNK_SIZE;
    // The model is built so that lengths 40 to 43 share one record size. A split adds a whole
    // record header, which 4 free bytes cannot hold, so a full chunk has to give up lines first.
    std::vector<std::string> model;
    // Records of 52 bytes, 20 to a chunk: 4 bytes free in each.
    for (int i = 0; i < 60; ++i) model.push_back(std::string(static_cast<size_t>(40 + i % 4), static_cast<char>('a' + i % 26)));
    load(text, model, 20);
    startTags(text);
    for (int32_t line : {1, 20, 21, 40, 60, 33}) {
        // A copy is needed: the insertion and the resize below both change the model, and the
        // insertion may move its strings.
        const std::string s = model[static_cast<size_t>(line - 1)];
        const size_t column = s.size() / 2;
        const int32_t tag = tagOf(text, line + 1);
        splitLine(text, pos(static_cast<int>(column), line));
        check(text);
        model.insert(model.begin() + line, s.substr(column));
        model[static_cast<size_t>(line - 1)].resize(column);
        ASSERT_EQ(linesOf(text), model);
        EXPECT_EQ(tagOf(text, line + 1), 0);
        EXPECT_EQ(tagOf(text, line + 2), tag) << "lines below keep their tags";
    }
}

TEST_F(LineEditTest, JoinStopsAtTheLineLimit) {
    const std::string a(600, 'a');
    // 600 + 424 makes 1024 bytes, the longest line that is still joined. The second load has 425,
    // one byte too many.
    load(text, {a, std::string(424, 'b'), std::string(425, 'c')});
    const int32_t id = addMark(text, pos(3, 2));
    EXPECT_TRUE(joinLinesWithMarks(text, pos(600, 1)));
    check(text);
    EXPECT_EQ(linesOf(text), (std::vector<std::string>{a + std::string(424, 'b'), std::string(425, 'c')}));
    // The mark keeps its place in the text: column 3 of the old second line comes after the 600
    // bytes of the first.
    EXPECT_EQ(getMark(text, id), pos(603, 1));

    load(text, {a, std::string(425, 'c')});
    const int32_t id2 = addMark(text, pos(3, 2));
    // Copies the chunk's table entry. usedEnd is a pointer, so finding it equal afterwards shows
    // both that the record did not grow and that the lines are still in the same buffer.
    const Chunk before = *text->chunkTable;
    EXPECT_FALSE(joinLinesWithMarks(text, pos(600, 1)));
    check(text);
    EXPECT_EQ(linesOf(text), (std::vector<std::string>{a, std::string(425, 'c')}));
    EXPECT_EQ(got(text->chunkTable->usedEnd), +before.usedEnd);
    EXPECT_EQ(getMark(text, id2), pos(3, 2));
}

// Two full chunks: neither takes the other's line, so the join goes through a new chunk.
TEST_F(LineEditTest, JoinAcrossFullChunks) {
    // The fill leaves room for exactly one record of 500 bytes, placed last in the first chunk and
    // first in the second. The joined line has 1000 bytes, under the limit, so only the space in
    // the chunks stands in the way.
    std::vector<int> a = lengthsFilling(EK_DEFAULT_CHUNK_SIZE - recordSize(500));
    a.push_back(500);
    std::vector<int> b = {500};
    for (int n : lengthsFilling(EK_DEFAULT_CHUNK_SIZE - recordSize(500))) b.push_back(n);
    addChunk(a);
    addChunk(b);
    ASSERT_EQ(used(0), EK_DEFAULT_CHUNK_SIZE);
    ASSERT_EQ(used(1), EK_DEFAULT_CHUNK_SIZE);
    startTags(text);
    const int32_t n = static_cast<int32_t>(a.size());
    std::vector<int32_t> tags;
    for (int32_t i = 1; i <= countLines(text); ++i) tags.push_back(tagOf(text, i));

    ASSERT_TRUE(joinLines(text, pos(500, n)));
    check(text);
    // The first chunk without its last line, the new one with the joined line, and the second
    // without its first line.
    EXPECT_EQ(chunks(text), 3);
    model[static_cast<size_t>(n - 1)] += model[static_cast<size_t>(n)];
    model.erase(model.begin() + n);
    EXPECT_EQ(linesOf(text), model);
    // The joined line keeps the tag of its upper part. Index n is line n + 1, the one that went
    // away; the tags below move up with their lines.
    tags.erase(tags.begin() + n);
    for (int32_t i = 1; i <= countLines(text); ++i) EXPECT_EQ(tagOf(text, i), tags[static_cast<size_t>(i - 1)]) << i;
}

// At the smallest chunk size the two records do not fit one empty buffer, the joined one does.
TEST_F(LineEditTest, JoinAcrossChunksAtTheSmallestChunkSize) {
    text->chunkSize = EK_MIN_CHUNK_SIZE;
    addChunk({1016, 4});
    addChunk({1020, 0});
    ASSERT_EQ(used(0), EK_MIN_CHUNK_SIZE);
    ASSERT_EQ(used(1), EK_MIN_CHUNK_SIZE);
    ASSERT_TRUE(joinLines(text, pos(4, 2)));
    check(text);
    model[1] += model[2];
    model.erase(model.begin() + 2);
    EXPECT_EQ(linesOf(text), model);
}

// ---- range deletion ----------------------------------------------------------------------------

TEST_F(LineEditTest, DeleteWholeLinesAndBytesWithinALine) {
    load(text, {"l1", "l2", "l3", "l4", "l5", "l6"});
    const int32_t onFive = addMark(text, pos(1, 5));
    const int32_t inside = addMark(text, pos(1, 4));
    // Both columns are 0, so l3 and l4 go entirely and l5 moves up two lines. A mark inside the
    // removed part falls back to the start of the range, here (0, 3), which is now the head of l5.
    deleteRange(text, pos(0, 3), pos(0, 5));
    check(text);
    EXPECT_EQ(linesOf(text), (std::vector<std::string>{"l1", "l2", "l5", "l6"}));
    EXPECT_EQ(getMark(text, onFive), pos(1, 3));
    EXPECT_EQ(getMark(text, inside), pos(0, 3));
    EXPECT_EQ(got(text->mergePending), 1);

    load(text, {"a", "b", "wxyz"});
    const int32_t after = addMark(text, pos(4, 3));
    const int32_t at = addMark(text, pos(1, 3));
    deleteRange(text, pos(1, 3), pos(2, 3));
    check(text);
    EXPECT_EQ(linesOf(text), (std::vector<std::string>{"a", "b", "wyz"}));
    EXPECT_EQ(getMark(text, after), pos(3, 3));
    // A mark on the start of the range does not move, while the one behind it loses the single
    // deleted byte.
    EXPECT_EQ(getMark(text, at), pos(1, 3));
}

// The fixture counts space and tab as blanks. Up to column 2 only " \t" is left of the first line,
// so the content is that of the last line and its identity wins. From column 3 the letter "a"
// remains, and the first line keeps its own.
TEST_F(LineEditTest, DeletionFromLeadingBlanksTakesTheLastLinesIdentity) {
    struct Case {
        int column;
        bool takesLast;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        load(text, {"first", " \tab", "mid", "last"});
        identify(text, 2, 20, 2);
        identify(text, 4, 40, 4);
        deleteRange(text, pos(c.column, 2), pos(1, 4));
        check(text);
        EXPECT_EQ(linesOf(text)[1], std::string(" \tab").substr(0, static_cast<size_t>(c.column)) + "ast");
        EXPECT_EQ(identity(text, 2), c.takesLast ? std::make_pair(40, 4) : std::make_pair(20, 2));
    }
}

TEST_F(LineEditTest, DeletionAcrossChunksDropsTheChunksBetween) {
    std::vector<std::string> model;
    for (int i = 1; i <= 15; ++i) model.push_back("line" + std::to_string(i));
    load(text, model, 3);
    ASSERT_EQ(chunks(text), 5);
    // The allocator's block count is taken before the deletion, to show later that dropped chunks
    // also give their memory back.
    const int16_t blocks = inst.ownAllocator.blocks;
    const int32_t behind = addMark(text, pos(3, 11));
    const int32_t later = addMark(text, pos(2, 14));
    deleteRange(text, pos(2, 2), pos(4, 11));  // from "li|ne2" to "line|11"
    check(text);
    model[1] = "li" + model[10].substr(4);
    model.erase(model.begin() + 2, model.begin() + 11);
    EXPECT_EQ(linesOf(text), model);
    EXPECT_LE(chunks(text), 3);
    EXPECT_LT(got(inst.ownAllocator.blocks), blocks);
    EXPECT_EQ(getMark(text, behind), pos(2, 2));
    EXPECT_EQ(getMark(text, later), pos(2, 5));
}

// The joined parts would pass the limit: they stay two lines and the marks say so.
TEST_F(LineEditTest, DeletionWhosePartsCannotJoinIsRefusedUnchanged) {
    const std::string a(600, 'a'), c(600, 'c');
    load(text, {a, "bbb", c, "d"});
    const int32_t inside = addMark(text, pos(550, 1));
    const int32_t behind = addMark(text, pos(60, 3));
    EXPECT_FALSE(deleteRange(text, pos(500, 1), pos(50, 3)));  // 500 + 550 bytes would be one line
    check(text);
    // The refusal covers the whole range: even "bbb", which could have gone without any join, is
    // still there. The length has to be known before anything is removed.
    EXPECT_EQ(linesOf(text), (std::vector<std::string>{a, "bbb", c, "d"}));
    EXPECT_EQ(getMark(text, inside), pos(550, 1));
    EXPECT_EQ(getMark(text, behind), pos(60, 3));
    EXPECT_TRUE(deleteRange(text, pos(500, 1), pos(176, 3)));  // 500 + 424 = 924 fits
    check(text);
    EXPECT_EQ(linesOf(text), (std::vector<std::string>{a.substr(0, 500) + c.substr(176), "d"}));
}

TEST_F(LineEditTest, InsertionWhoseJoinsWouldPassTheLimitIsRefusedUnchanged) {
    load(archive, {"", std::string(500, 'x'), std::string(30, 'y')});
    load(text, {std::string(600, 'a'), "b"});
    TextPos start{}, end{};
    // The first joined line would have 590 + 500 bytes. The next call fails on a single line, with
    // 600 + 500.
    EXPECT_FALSE(insertCopy(text, pos(590, 1), archive, pos(0, 2), pos(10, 3), &start, &end, false));
    EXPECT_FALSE(insertCopy(text, pos(0, 1), archive, pos(0, 2), pos(500, 2), &start, &end, false));
    check(text);
    EXPECT_EQ(linesOf(text), (std::vector<std::string>{std::string(600, 'a'), "b"}));
    // At column 400 both joins fit: 400 + 500 = 900 bytes in front, and 10 + 200 = 210 at the end.
    // With "b" that makes three lines.
    EXPECT_TRUE(insertCopy(text, pos(400, 1), archive, pos(0, 2), pos(10, 3), &start, &end, false));
    check(text);
    EXPECT_EQ(countLines(text), 3);
}

// ---- copies ---------------------------------------------------------------------------------------

TEST_F(LineEditTest, InsertCopyOfOneAndOfTwoLines) {
    load(archive, {"", "abc", "ab", "cd"});
    load(text, {"1", "2", "3", "xyz", "5"});
    const int32_t mark = addMark(text, pos(2, 4));
    // Kept to show that insertCopy hands back the ids of marks it sets for itself; otherwise each
    // insertion would use up ids.
    const int32_t next = text->nextMarkId;
    TextPos start, end;
    insertCopy(text, pos(1, 4), archive, pos(0, 2), pos(3, 2), &start, &end, false);
    check(text);
    EXPECT_EQ(linesOf(text), (std::vector<std::string>{"1", "2", "3", "xabcyz", "5"}));
    EXPECT_EQ(start, pos(1, 4));
    EXPECT_EQ(end, pos(4, 4));
    EXPECT_EQ(getMark(text, mark), pos(5, 4));
    EXPECT_EQ(got(text->nextMarkId), next) << "the temporary marks are gone";

    load(text, {"1", "2", "3", "xyz", "5"});
    insertCopy(text, pos(1, 4), archive, pos(0, 3), pos(2, 4), &start, &end, false);
    check(text);
    EXPECT_EQ(linesOf(text), (std::vector<std::string>{"1", "2", "3", "xab", "cdyz", "5"}));
    EXPECT_EQ(start, pos(1, 4));
    EXPECT_EQ(end, pos(2, 5));
    check(archive);
    EXPECT_EQ(linesOf(archive), (std::vector<std::string>{"", "abc", "ab", "cd"}));
}

// Identities stay with the content: an insertion at the head of a line leaves the line's own
// identity on the line that still holds its text.
TEST_F(LineEditTest, InsertCopyMovesIdentitiesWithTheContent) {
    load(archive, {"", "ab", "cd"});
    identify(archive, 2, 7, 0);
    // This tag appears in neither result. At column 0 the last line holds the target's own text
    // and keeps 42; at column 1 the line split off has tag 0.
    identify(archive, 3, -1, 0);
    struct Case {
        int column;
        std::vector<std::string> want;
        std::pair<int32_t, int> first, second;
    } cases[] = {
        {0, {"ab", "cdxyz"}, {7, 0}, {42, 3}},  // the head is blank
        {1, {"xab", "cdyz"}, {42, 3}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        load(text, {"xyz"});
        identify(text, 1, 42, 3);
        TextPos start, end;
        insertCopy(text, pos(c.column, 1), archive, pos(0, 2), pos(2, 3), &start, &end, true);
        check(text);
        EXPECT_EQ(linesOf(text), c.want);
        EXPECT_EQ(identity(text, 1), c.first);
        EXPECT_EQ(identity(text, 2), c.second);
    }
}

TEST_F(LineEditTest, AppendCopyStartsOnANewLineWithTagsAndLineEnds) {
    load(text, {"one", "two", "three"});
    identify(text, 2, 12, 9);
    getLine(text, 2)->setLineEnd(EK_EOL_LF);
    TextPos start, end;
    appendCopy(archive, text, pos(1, 1), pos(2, 3), &start, &end, true);
    check(archive);
    EXPECT_EQ(start, pos(0, 2));  // line 1 is the empty line the archive was given
    EXPECT_EQ(end, pos(2, 4));
    EXPECT_EQ(linesOf(archive), (std::vector<std::string>{"", "ne", "two", "th"}));
    EXPECT_EQ(identity(archive, 3), std::make_pair(12, 0)) << "tag copied, attribute not";
    EXPECT_EQ(lineEnd(archive, 3), EK_EOL_LF);
    EXPECT_EQ(got(getLine(archive, 3)->state), EK_STATE_UNKNOWN);

    // With the last argument false the same source line arrives without its tag 12.
    appendCopy(archive, text, pos(0, 2), pos(3, 2), &start, &end, false);
    EXPECT_EQ(start, pos(0, 5));
    EXPECT_EQ(end, pos(3, 5));
    EXPECT_EQ(identity(archive, 5), std::make_pair(0, 0));
    check(archive);
}

TEST_F(LineEditTest, AppendLineReportsWhereItWent) {
    load(text, {"1", "2", "3", "4", "5", "6", "7"});
    TextPos start, end;
    appendLine(text, reinterpret_cast<const uint8_t *>("hello"), 5, &start, &end);
    check(text);
    EXPECT_EQ(start, pos(0, 8));
    EXPECT_EQ(end, pos(5, 8));
    EXPECT_EQ(linesOf(text).back(), "hello");
    // Unlike the last line laid down by load, an appended line gets the default line end even
    // though nothing follows it.
    EXPECT_EQ(lineEnd(text, 8), EK_EOL_DEFAULT);
}

// Every line of 900 bytes starts a chunk of its own; refusing each allocation in turn must stop
// the copy with the lines before it in place and `end` on the last of them.
TEST_F(LineEditTest, BulkCopyStopsCleanlyAtEveryRefusedAllocation) {
    std::vector<std::string> source;
    for (int i = 0; i < 14; ++i) source.push_back(std::string(900, static_cast<char>('a' + i)));
    load(text, source, 8);
    // The loop has no upper bound of its own; it ends when n is larger than the number of
    // allocations the copy needs.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        clearStore(archive);
        // The count starts from the requests made so far, so the n-th allocation from here on is
        // the one refused.
        FakeHost::failAt = FakeHost::requests + n;
        TextPos start{}, end{};
        const int16_t code = guarded([&] {
            appendCopy(archive, text, pos(0, 1), pos(900, 14), &start, &end, false);
        });
        // Switched off before the checks, so that nothing they may allocate is refused.
        FakeHost::failAt = 0;
        check(archive);
        const std::vector<std::string> copy = linesOf(archive);
        if (code == 0) {
            EXPECT_EQ(end, pos(900, 15));
            ASSERT_EQ(copy.size(), 15u);
            EXPECT_TRUE(std::equal(source.begin(), source.end(), copy.begin() + 1));
            // Each smaller n ended in a refusal, so at least 14 different stopping points were
            // tried, one or more per copied line.
            EXPECT_GT(n, 14);
            break;
        }
        ASSERT_EQ(code, EK_ERR_NO_MEMORY);
        if (copy.empty()) continue;  // refused before the archive had its first line
        const int copied = static_cast<int>(copy.size()) - 1;
        EXPECT_TRUE(std::equal(copy.begin() + 1, copy.end(), source.begin()));
        EXPECT_EQ(end, copied == 0 ? pos(0, 2) : pos(900, copied + 1));
    }
}

TEST_F(LineEditTest, SplitForInsertEndsTheChunkAtTheLine) {
    load(text, {"a", "b", "c", "dd", "e", "f"});
    splitForInsert(text, pos(1, 4));
    check(text);
    EXPECT_EQ(linesOf(text), (std::vector<std::string>{"a", "b", "c", "d", "d", "e", "f"}));
    ASSERT_EQ(chunks(text), 2);
    // The first chunk ends with the upper half of "dd", so new chunks can go between the halves
    // without moving any lines.
    EXPECT_EQ(got(text->chunkTable[0].lines), 4);
    EXPECT_EQ(got(text->chunkTable[1].lines), 3);
}

TEST_F(LineEditTest, RemovingAnArchivedPieceClosesTheGap) {
    load(text, {"p1a", "p1b", "p2a", "p2b", "p2c"});
    TextPos s1, e1, s2, e2;
    appendCopy(archive, text, pos(0, 1), pos(3, 2), &s1, &e1, false);
    appendCopy(archive, text, pos(0, 3), pos(3, 5), &s2, &e2, false);
    const int32_t m1 = addMark(archive, s1), m2 = addMark(archive, e1);
    const int32_t m3 = addMark(archive, s2), m4 = addMark(archive, e2);
    removeArchivedPiece(archive, s1, e1);
    check(archive);
    EXPECT_EQ(linesOf(archive), (std::vector<std::string>{"", "p2a", "p2b", "p2c"}));
    EXPECT_EQ(getMark(archive, m1), pos(0, 1));
    EXPECT_EQ(getMark(archive, m2), pos(0, 1));
    EXPECT_EQ(getMark(archive, m3), pos(0, 2));
    EXPECT_EQ(getMark(archive, m4), pos(3, 4));
}

TEST_F(LineEditTest, OpenGapAtTheEndAndInsideALine) {
    load(text, {"abcdef"});
    for (int at : {6, 2}) {
        // The record must be made longer before the gap is opened, since openGap moves the tail
        // into the added bytes. The first pass appends at column 6, the second moves "cdef___" to
        // make room at column 2.
        LineRef r = resizeLineRecord(text, 1, 3);
        std::memset(openGap(text, r, static_cast<int16_t>(at), 3), '_', 3);
        // The bytes are written straight into the record, so the cached value of the chunk has to
        // be dropped by hand.
        text->cacheChunk->cachedTabs = -1;
        check(text);
    }
    EXPECT_EQ(linesOf(text), std::vector<std::string>{"ab___cdef___"});
}

// ---- random run ---------------------------------------------------------------------------------

// The text as one string with '\n' between lines; marks as offsets into it.
struct FlatText {
    std::string flat;

    // There is one start more than there are newlines, so an empty text has one line and a final
    // newline opens an empty last one.
    std::vector<size_t> starts() const {
        std::vector<size_t> s{0};
        for (size_t i = 0; i < flat.size(); ++i)
            if (flat[i] == '\n') s.push_back(i + 1);
        return s;
    }
    TextPos toPos(size_t offset) const { return toPos(offset, starts()); }
    static TextPos toPos(size_t offset, const std::vector<size_t> &s) {
        const size_t line = static_cast<size_t>(std::upper_bound(s.begin(), s.end(), offset) - s.begin());
        return pos(static_cast<int>(offset - s[line - 1]), static_cast<int32_t>(line));
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out(1);
        for (char c : flat) {
            if (c == '\n') {
                out.emplace_back();
            } else {
                out.back().push_back(c);
            }
        }
        return out;
    }
    size_t longestLine() const {
        size_t most = 0;
        for (const std::string &l : lines()) most = std::max(most, l.size());
        return most;
    }
    static FlatText of(const std::vector<std::string> &lines) {
        FlatText t;
        for (size_t i = 0; i < lines.size(); ++i) t.flat += (i ? "\n" : "") + lines[i];
        return t;
    }
};

TEST_F(LineEditTest, RandomEditsAgreeWithAStringModel) {
    // A failing seed printed below can be given in EK_SEED and then runs first, followed by the
    // next three.
    const char *env = std::getenv("EK_SEED");
    const unsigned firstSeed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 1u;
    for (unsigned seed = firstSeed; seed < firstSeed + 4; ++seed) {
        std::cout << "[ seed     ] RandomEditsAgreeWithAStringModel EK_SEED=" << seed << "\n";
        SCOPED_TRACE(::testing::Message() << "EK_SEED=" << seed);
        std::mt19937 rng(seed);
        // n must not be 0, because it is the divisor. The callers add 1 to a size or make sure
        // that there is something to pick from.
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        auto randomLine = [&] {
            std::string s(pick(30), ' ');
            for (char &c : s) c = "ab cd\tef"[pick(8)];
            return s;
        };

        clearStore(text);
        clearStore(archive);
        // load carries the chunk size over its own clearing, so the small size set here stays in
        // force for the whole run.
        text->chunkSize = EK_MIN_CHUNK_SIZE;
        archive->chunkSize = EK_MIN_CHUNK_SIZE;
        std::vector<std::string> start, source;
        for (int i = 0; i < 40; ++i) start.push_back(randomLine());
        for (int i = 0; i < 60; ++i) source.push_back(randomLine());
        load(text, start, 4);
        load(archive, source, 5);
        startTags(text);
        FlatText model = FlatText::of(start);
        const FlatText archiveModel = FlatText::of(source);
        std::map<int32_t, size_t> marks;

        for (int step = 0; step < 1500; ++step) {
            SCOPED_TRACE(step);
            const size_t p = pick(model.flat.size() + 1);
            const TextPos at = model.toPos(p);
            // The edit is made on a copy first. A step that would break a limit is skipped before
            // the store is touched, and the model is replaced only at the end of the loop.
            FlatText next = model;
            const int op = static_cast<int>(pick(100));
            if (op < 15) {  // line break
                next.flat.insert(p, 1, '\n');
                splitLine(text, at);
                // A mark exactly at the break goes to the new line, in step with splitLine.
                for (auto &m : marks) m.second += m.second >= p ? 1 : 0;
            } else if (op < 30) {  // join a line with the next
                const std::vector<size_t> s = model.starts();
                if (s.size() < 2) continue;
                // The last line is left out, since it has no newline to remove.
                const size_t n = pick(s.size() - 1);
                const size_t nl = s[n + 1] - 1;
                next.flat.erase(nl, 1);
                if (next.longestLine() > EK_MAX_LINE_LENGTH) continue;
                ASSERT_TRUE(joinLinesWithMarks(text, model.toPos(nl)));
                // A mark on the newline is at the end of the upper line and stays. One at the head
                // of the lower line drops by 1 and lands on the same place.
                for (auto &m : marks) m.second -= m.second > nl ? 1 : 0;
            } else if (op < 55) {  // range deletion
                const size_t q = p + pick(std::min<size_t>(model.flat.size() - p, 200) + 1);
                next.flat.erase(p, q - p);
                if (next.longestLine() > EK_MAX_LINE_LENGTH) continue;
                deleteRange(text, at, model.toPos(q));
                // For p = 10 and q = 14 a mark at 9 stays, 12 falls back to 10, 14 becomes 10 and
                // 15 becomes 11.
                for (auto &m : marks) m.second = m.second < p ? m.second : m.second >= q ? m.second - (q - p) : p;
            } else if (op < 75) {  // insertion of copied text
                const size_t f = pick(archiveModel.flat.size() + 1);
                const size_t t = f + pick(std::min<size_t>(archiveModel.flat.size() - f, 150) + 1);
                const std::string piece = archiveModel.flat.substr(f, t - f);
                next.flat.insert(p, piece);
                // The size cap keeps the text from growing without end, as each step compares all
                // of it.
                if (next.longestLine() > EK_MAX_LINE_LENGTH || next.flat.size() > 30000) continue;
                const int32_t ids = text->nextMarkId;
                TextPos s, e;
                insertCopy(text, at, archive, archiveModel.toPos(f), archiveModel.toPos(t), &s, &e, true);
                EXPECT_EQ(s, next.toPos(p));
                EXPECT_EQ(e, next.toPos(p + piece.size()));
                EXPECT_EQ(got(text->nextMarkId), ids);
                for (auto &m : marks) m.second += m.second >= p ? piece.size() : 0;
            } else if (op < 85) {  // bytes typed into a line
                const int16_t k = static_cast<int16_t>(1 + pick(4));
                next.flat.insert(p, static_cast<size_t>(k), 'T');
                if (next.longestLine() > EK_MAX_LINE_LENGTH) continue;
                LineRef r = resizeLineRecord(text, at.line, k);
                std::memset(openGap(text, r, at.column, k), 'T', static_cast<size_t>(k));
                text->cacheChunk->cachedTabs = -1;
                // The record calls know nothing of marks here, so the columns behind the typed
                // bytes are shifted in a separate step.
                shiftColumns(text, at, k);
                for (auto &m : marks) m.second += m.second >= p ? static_cast<size_t>(k) : 0;
            } else if (op < 93) {
                marks[addMark(text, at)] = p;
            } else if (op < 97 && !marks.empty()) {
                auto it = marks.begin();
                std::advance(it, static_cast<long>(pick(marks.size())));
                deleteMark(text, it->first);
                marks.erase(it);
            } else {
                // Also reached for a mark deletion when there are no marks. Merging and compacting
                // must leave text and marks as they were, so the model is not changed.
                mergeChunks(text);
                if (op == 99) compactChunks(text);
            }
            model = next;
            check(text);
            ASSERT_EQ(linesOf(text), model.lines());
            // Worked out once per step and shared by all marks, instead of scanning the text for
            // each.
            const std::vector<size_t> lineStarts = model.starts();
            for (const auto &m : marks)
                ASSERT_EQ(getMark(text, m.first), FlatText::toPos(m.second, lineStarts)) << "mark " << m.first;
        }
        // The archive was only read from, so 1500 insertions must have left it as loaded.
        check(archive);
        ASSERT_EQ(linesOf(archive), source);
    }
}

}  // namespace
