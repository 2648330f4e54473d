// Line tags through the binary interface: numbering after a load, tags that stay with their lines
// through edits and chunk merges, explicit tags set by the host, and going to a tag.
#include <numeric>
#include <string>
#include <vector>

#include "editing_fixture.h"

namespace {

using ekhost::CommandList;

constexpr uint8_t kCarriageReturn = 13;
constexpr int32_t kUnwritten = -99;

class LineTags : public EditingTest {
protected:
    void loadNumbered(int count, int length = 3) {
        std::vector<std::string> lines;
        for (int i = 1; i <= count; ++i) {
            std::string s = std::to_string(i);
            lines.push_back(s + std::string(static_cast<size_t>(length > static_cast<int>(s.size()) ? length - static_cast<int>(s.size()) : 0), 'x'));
        }
        load(lines);
    }
    std::vector<int32_t> tags(int32_t first, int32_t count) {
        std::vector<int32_t> out(static_cast<size_t>(count), kUnwritten);
        CommandList l;
        l.getTags(first, count, out.data()).end();
        runOk(l);
        return out;
    }
    int32_t tagOf(int32_t n) {
        int32_t t = kUnwritten;
        CommandList l;
        l.getLineTag(n, &t).end();
        runOk(l);
        return t;
    }
    // The line that goToTag finds, or 0 (result byte 1) with the cursor left where it was.
    int32_t lineOfTag(int32_t tag) {
        v->cursor = TextPos{5, 1};
        CommandList l;
        l.goToTag(tag).end();
        run(l, v);
        if (l.result(0) == 1) {
            EXPECT_EQ(cursor(), std::make_pair(5, 1));
            return 0;
        }
        EXPECT_EQ(l.result(0), 0);
        EXPECT_EQ(+v->cursor.column, 1);
        return v->cursor.line;
    }
    uint8_t tagging() {
        uint8_t t = 0xee;
        CommandList l;
        l.getTagging(&t).end();
        runOk(l);
        return t;
    }
    static std::vector<int32_t> range(int32_t first, int32_t count) {
        std::vector<int32_t> out(static_cast<size_t>(count));
        std::iota(out.begin(), out.end(), first);
        return out;
    }
};

TEST_F(LineTags, ALoadNumbersTheLinesAndADeletedLineTakesItsTagAlong) {
    EXPECT_EQ(tagging(), 0);
    loadNumbered(100);
    EXPECT_EQ(tagging(), 1);
    EXPECT_EQ(tags(1, 100), range(1, 100));
    // Line 10 removed as a lines-mode block.
    CommandList del;
    del.setBlockMode(EK_BLOCK_LINES).setMark(2, TextPos{0, 10}).setMark(3, TextPos{0, 10}).showBlock().deleteBlock(0).end();
    runOk(del);
    ASSERT_EQ(line(10), "11x");
    EXPECT_EQ(tagOf(10), 11);
    EXPECT_EQ(tagOf(9), 9);
    EXPECT_EQ(lineOfTag(11), 10);
    EXPECT_EQ(lineOfTag(10), 0);
    EXPECT_EQ(lineOfTag(100), 99);
    EXPECT_EQ(lineOfTag(101), 0);
    EXPECT_EQ(+h->canUndo, 1);
    EXPECT_EQ(tagOf(0), 0);
    EXPECT_EQ(tagOf(100), 0) << "beyond the last line";
    // Undo brings the line back with its tag.
    CommandList undo;
    undo.undo().end();
    runOk(undo);
    EXPECT_EQ(tags(9, 3), range(9, 3));
}

TEST_F(LineTags, ABreakAtTheEndOfALineMakesAnUntaggedLine) {
    loadNumbered(10);
    setOptions(0, EK_OPT_AUTO_INDENT);
    goTo(4, 5);
    CommandList l;
    l.type(kCarriageReturn).typeString("new").end();
    runOk(l);
    EXPECT_EQ(tags(4, 5), (std::vector<int32_t>{4, 5, 0, 6, 7}));
    EXPECT_EQ(lineOfTag(6), 7);
    EXPECT_EQ(lineOfTag(0), 6) << "the first line that carries 0";
    // Typing into a line keeps its tag.
    goTo(1, 8);
    CommandList type;
    type.typeString("more").end();
    runOk(type);
    EXPECT_EQ(tagOf(8), 7);
}

TEST_F(LineTags, StartingTwiceChangesNothingAndRestartingRenumbers) {
    loadNumbered(10);
    setOptions(0, EK_OPT_AUTO_INDENT);
    goTo(1, 3);
    CommandList split;
    split.type(kCarriageReturn).end();  // line 3 broken before its text: the text keeps tag 3
    runOk(split);
    const std::vector<int32_t> edited = tags(1, 11);
    CommandList start;
    start.startTags().end();
    runOk(start);
    EXPECT_EQ(tags(1, 11), edited);
    CommandList restart;
    restart.stopTags().startTags().end();
    runOk(restart);
    EXPECT_EQ(tags(1, 11), range(1, 11));
    CommandList stop;
    stop.stopTags().end();
    runOk(stop);
    EXPECT_EQ(tagging(), 0);
    EXPECT_EQ(tags(1, 11), std::vector<int32_t>(11, 0));
}

TEST_F(LineTags, SetTagsStopsAtTheLastLine) {
    loadNumbered(10);
    const std::vector<int32_t> values = {901, 902, 903, 904, 905};
    struct Case {
        int32_t first, count;
        std::vector<int32_t> expected;  // tags of lines 1 to 10 afterwards
    } cases[] = {
        {9, 5, {1, 2, 3, 4, 5, 6, 7, 8, 901, 902}},
        {11, 5, range(1, 10)},
        {-1, 4, {903, 904, 3, 4, 5, 6, 7, 8, 9, 10}},
        {3, 0, range(1, 10)},
        {4, 1, {1, 2, 3, 901, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << ", count " << c.count);
        CommandList reset;
        reset.stopTags().startTags().end();
        runOk(reset);
        CommandList l;
        l.setTags(c.first, c.count, values.data()).end();
        runOk(l);
        EXPECT_EQ(tags(1, 10), c.expected);
    }
    EXPECT_EQ(tags(9, 4), (std::vector<int32_t>{9, 10, 0, 0})) << "lines past the end have tag 0";
}

// While tagging is off explicit tags can still be set and found; starting tagging hides them.
TEST_F(LineTags, ExplicitTagsWithoutTaggingAndTheImplicitOnesWin) {
    loadNumbered(5);
    CommandList stop;
    stop.stopTags().end();
    runOk(stop);
    const int32_t values[] = {3, 70};
    CommandList set;
    set.setTags(4, 2, values).end();
    runOk(set);
    EXPECT_EQ(tagging(), 0);
    EXPECT_EQ(tags(1, 5), (std::vector<int32_t>{0, 0, 0, 3, 70}));
    EXPECT_EQ(lineOfTag(70), 5);
    CommandList start;
    start.startTags().end();
    runOk(start);
    EXPECT_EQ(tags(1, 5), range(1, 5));
    EXPECT_EQ(lineOfTag(70), 0);
}

// Long lines are loaded into chunks of their own and merged at the end of the list: the tags read
// inside the list and after it agree, and so do those of lines made explicit in between.
TEST_F(LineTags, MergedChunksKeepTheirLinesTags) {
    std::string bytes;
    for (int i = 0; i < 30; ++i) bytes += std::string(900, static_cast<char>('a' + i % 26)) + "\n";
    ekhost::MemoryReader source(bytes);
    std::vector<int32_t> inList(31, kUnwritten);
    const int32_t explicitTags[] = {500, 501};
    CommandList l;
    l.loadText(ekhost::ReadStream::callback, source.userData())
        .setTags(12, 2, explicitTags)
        .getTags(1, 31, inList.data())
        .end();
    runOk(l);
    std::vector<int32_t> expected = range(1, 31);
    expected[30] = 0;  // a stream ending with a line end has no empty line after it
    expected[11] = 500;
    expected[12] = 501;
    EXPECT_EQ(inList, expected);
    EXPECT_EQ(tags(1, 31), expected);
    EXPECT_EQ(lineOfTag(14), 14);
    EXPECT_EQ(lineOfTag(501), 13);
    EXPECT_EQ(lineOfTag(12), 0);
}

TEST_F(LineTags, GoingToATagPutsTheCursorOnColumnOneWithoutUndo) {
    loadNumbered(40);
    v->cursor = TextPos{7, 3};
    CommandList l;
    l.goToTag(35).end();
    runOk(l);
    EXPECT_EQ(cursor(), std::make_pair(1, 35));
    EXPECT_EQ(+v->topLine, 1) << "no scrolling";
    EXPECT_EQ(+h->canUndo, 0) << "no undo record";
}

}  // namespace
