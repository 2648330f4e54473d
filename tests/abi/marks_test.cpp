// Marks and watched positions through the binary interface: the mark commands, bookmark ids, the
// rules by which marks follow splits, joins, deletions and insertions, and host position arrays.
#include <cstring>
#include <string>
#include <vector>

#include "editing_fixture.h"

namespace {

using ekhost::CommandList;

constexpr uint8_t kCarriageReturn = 13;

struct WatchCall {
    void *array;
    int32_t data;
    bool operator==(const WatchCall &o) const { return array == o.array && data == o.data; }
};
std::vector<WatchCall> watchCalls;
void EK_CALL recordWatch(void *array, int32_t data) { watchCalls.push_back({array, data}); }

// A host array of positions: count, then elements of elementSize bytes, each a TextPos and then
// bytes of the host's own, which the kernel must leave alone.
class Positions {
public:
    Positions(std::vector<TextPos> positions, int16_t elementSize)
        : elementSize_(elementSize), bytes_(2 + positions.size() * static_cast<size_t>(elementSize), 0x5a) {
        const auto count = static_cast<uint16_t>(positions.size());
        std::memcpy(bytes_.data(), &count, sizeof count);
        for (size_t i = 0; i < positions.size(); ++i) std::memcpy(element(i), &positions[i], sizeof(TextPos));
    }
    PositionArray *array() { return reinterpret_cast<PositionArray *>(bytes_.data()); }
    TextPos at(size_t i) const {
        TextPos p;
        std::memcpy(&p, element(i), sizeof p);
        return p;
    }
    // The host's bytes of every element are untouched.
    bool tailsIntact() const {
        for (size_t i = 0; 2 + (i + 1) * static_cast<size_t>(elementSize_) <= bytes_.size(); ++i)
            for (int16_t b = sizeof(TextPos); b < elementSize_; ++b)
                if (element(i)[b] != 0x5a) return false;
        return true;
    }

private:
    uint8_t *element(size_t i) const {
        return const_cast<uint8_t *>(bytes_.data()) + 2 + i * static_cast<size_t>(elementSize_);
    }
    int16_t elementSize_;
    std::vector<uint8_t> bytes_;
};

class Marks : public EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        watchCalls.clear();
        setOptions(0, EK_OPT_AUTO_INDENT);
    }
    TextPos mark(int32_t id) {
        TextPos p{-1, -1};
        CommandList l;
        l.getMark(id, &p).end();
        runOk(l);
        return p;
    }
    int32_t bookmark(uint8_t n) {
        int32_t id = -1;
        CommandList l;
        l.getBookmark(n, &id).end();
        runOk(l);
        return id;
    }
    // Dynamic marks at the positions, made as bookmarks 0, 1, ... and then moved; returns their ids.
    std::vector<int32_t> marksAt(const std::vector<TextPos> &positions) {
        std::vector<int32_t> ids;
        for (size_t i = 0; i < positions.size(); ++i) {
            CommandList l;
            l.goToPosition(1, 1).setBookmark(static_cast<int16_t>(i)).end();
            runOk(l);
            ids.push_back(bookmark(static_cast<uint8_t>(i)));
            CommandList move;
            move.setMark(ids.back(), positions[i]).end();
            runOk(move);
        }
        return ids;
    }
    void expectMarks(const std::vector<int32_t> &ids, const std::vector<TextPos> &expected) {
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(colLine(mark(ids[i])), colLine(expected[i])) << "mark " << ids[i];
    }
    static std::vector<std::string> lines(int count, const std::string &text) {
        return std::vector<std::string>(static_cast<size_t>(count), text);
    }
};

TEST_F(Marks, BookmarkIdsReuseOnlyTheNewestId) {
    load({"one", "two"});
    struct Step {
        int16_t bookmark;
        int32_t id;  // the bookmark's mark id afterwards
    } steps[] = {{0, 6}, {1, 7}, {0, 8}, {0, 8}, {1, 9}, {2, 10}, {2, 10}};
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << "bookmark " << s.bookmark);
        CommandList l;
        l.goToPosition(3, 2).setBookmark(s.bookmark).end();
        runOk(l);
        EXPECT_EQ(bookmark(static_cast<uint8_t>(s.bookmark)), s.id);
        EXPECT_EQ(colLine(mark(s.id)), std::make_pair(2, 2)) << "the cursor's byte position";
    }
    for (int32_t gone : {6, 7}) EXPECT_EQ(colLine(mark(gone)), std::make_pair(0, 0)) << "deleted mark " << gone;
    EXPECT_EQ(colLine(mark(0)), std::make_pair(2, 2)) << "mark 0 holds the cursor's byte position";
}

TEST_F(Marks, ABookmarkAtACursorBeyondTheTextStaysAsItWas) {
    load({"one"});
    CommandList set;
    set.goToPosition(2, 1).setBookmark(5).end();
    runOk(set);
    v->cursor = TextPos{4, 9};
    CommandList again;
    again.setBookmark(5).end();
    runOk(again);
    EXPECT_EQ(bookmark(5), 6);
    EXPECT_EQ(colLine(mark(6)), std::make_pair(1, 1));
    EXPECT_EQ(colLine(mark(0)), std::make_pair(0, 0)) << "mark 0 is unset";
}

TEST_F(Marks, SetMarkTakesAnyPositionAndUnknownIdsAreHarmless) {
    load({"abc"});
    CommandList l;
    l.setMark(4, TextPos{900, 77}).setMark(5, TextPos{-3, 2}).setMark(1000, TextPos{1, 1}).end();
    runOk(l);
    EXPECT_EQ(colLine(mark(4)), std::make_pair(900, 77));
    EXPECT_EQ(colLine(mark(5)), std::make_pair(-3, 2));
    for (int32_t unknown : {1000, 6, -1}) EXPECT_EQ(colLine(mark(unknown)), std::make_pair(0, 0)) << unknown;
}

// Line 10 split at byte column 3 by a line break typed at visual column 4.
TEST_F(Marks, ASplitMovesTheMarksAtAndAfterIt) {
    load(lines(15, "0123456789abcdef"));
    std::vector<int32_t> ids = marksAt({{5, 10}, {3, 10}, {2, 10}, {0, 14}, {16, 10}, {3, 9}});
    goTo(4, 10);
    CommandList l;
    l.type(kCarriageReturn).end();
    runOk(l);
    ASSERT_EQ(line(10), "012");
    expectMarks(ids, {{2, 11}, {0, 11}, {2, 10}, {0, 15}, {13, 11}, {3, 9}});
}

// Line 10 (4 bytes) joined with line 11 by a delete at its end.
TEST_F(Marks, AJoinMovesTheMarksOfTheJoinedLineAndBelow) {
    std::vector<std::string> text = lines(14, "0123456789");
    text[9] = "abcd";
    load(text);
    std::vector<int32_t> ids = marksAt({{2, 11}, {0, 13}, {1, 10}, {4, 10}, {0, 11}, {7, 9}});
    goTo(5, 10);
    CommandList l;
    l.deleteChar().end();
    runOk(l);
    ASSERT_EQ(line(10), "abcd0123456789");
    expectMarks(ids, {{6, 10}, {0, 12}, {1, 10}, {4, 10}, {4, 10}, {7, 9}});
}

// The range from {2, 5} to {3, 7} (marks 4 and 5) deleted in selection mode.
TEST_F(Marks, ADeletionPullsMarksInsideToItsStartAndShiftsTheRest) {
    load(lines(10, "0123456789"));
    std::vector<int32_t> ids = marksAt({{4, 6}, {5, 7}, {0, 9}, {1, 5}, {3, 7}, {2, 5}});
    CommandList l;
    l.setMark(4, TextPos{2, 5}).setMark(5, TextPos{3, 7}).deleteBlock(1).end();
    runOk(l);
    ASSERT_EQ(line(5), "013456789");
    ASSERT_EQ(lineCount(), 8);
    expectMarks(ids, {{2, 5}, {4, 5}, {0, 7}, {1, 5}, {2, 5}, {2, 5}});
}

// "xy" typed at byte column 10 of line 4: rule A for each byte.
TEST_F(Marks, BytesInsertedInALineShiftTheMarksFromTheInsertionPoint) {
    load(lines(5, "0123456789abcdef"));
    std::vector<int32_t> ids = marksAt({{10, 4}, {10, 3}, {9, 4}, {11, 4}, {16, 4}});
    goTo(11, 4);
    CommandList l;
    l.typeString("xy").end();
    runOk(l);
    ASSERT_EQ(line(4), "0123456789xyabcdef");
    expectMarks(ids, {{12, 4}, {10, 3}, {9, 4}, {13, 4}, {18, 4}});
}

// "XY\nZ" inserted from a stream at byte column 2 of line 3: marks at and after the insertion
// point stay with the text they stood on.
TEST_F(Marks, InsertedTextMovesTheMarksBehindIt) {
    load({"line one", "line two", "abcdef", "four", "five"});
    std::vector<int32_t> ids = marksAt({{4, 3}, {2, 3}, {1, 3}, {0, 5}, {3, 2}});
    goTo(3, 3);
    ekhost::MemoryReader source("XY\nZ");
    CommandList l;
    l.insertStream(ekhost::ReadStream::callback, source.userData()).end();
    runOk(l);
    ASSERT_EQ(line(3), "abXY");
    ASSERT_EQ(line(4), "Zcdef");
    expectMarks(ids, {{3, 4}, {1, 4}, {1, 3}, {0, 6}, {3, 2}});
}

// Columns counted from 1 (columnsAsStored 0) and lines from 0 (linesFromZero 1): the element
// {5, 0} is byte column 4 of line 1; a split at byte column 2 of line 1 makes it {3, 1}.
TEST_F(Marks, WatchedPositionsFollowEditsInTheHostsForm) {
    load({"abcdefgh", "second"});
    Positions moved({{5, 0}, {1, 1}}, 10);
    Positions untouched({{2, 0}}, 6);
    CommandList add;
    add.addWatch(-1, 0, 1, 10, moved.array(), recordWatch, 31).addWatch(-1, 0, 1, 6, untouched.array(), recordWatch, 32)
        .end();
    runOk(add);
    goTo(3, 1);
    CommandList split;
    split.type(kCarriageReturn).end();
    runOk(split);
    EXPECT_EQ(colLine(moved.at(0)), std::make_pair(3, 1));
    EXPECT_EQ(colLine(moved.at(1)), std::make_pair(1, 2)) << "the next line moved down";
    EXPECT_EQ(colLine(untouched.at(0)), std::make_pair(2, 0));
    EXPECT_TRUE(moved.tailsIntact());
    EXPECT_EQ(watchCalls, (std::vector<WatchCall>{{moved.array(), 31}})) << "an unchanged array is not reported";

    // Removed: the array no longer follows.
    watchCalls.clear();
    CommandList remove;
    remove.removeWatch(moved.array()).removeWatch(moved.array()).end();
    runOk(remove);
    goTo(1, 1);
    CommandList again;
    again.type(kCarriageReturn).end();
    runOk(again);
    EXPECT_EQ(colLine(moved.at(0)), std::make_pair(3, 1));
    EXPECT_EQ(colLine(untouched.at(0)), std::make_pair(2, 1)) << "the other one still does";
    EXPECT_EQ(watchCalls, (std::vector<WatchCall>{{untouched.array(), 32}}));
}

// Positions inside a deletion that spans lines are lost: their line becomes the registration's
// lostLine and their column stays in byte form. Inside a deletion within one line they move to
// its start, like marks.
TEST_F(Marks, WatchedPositionsInsideADeletionSpanningLinesAreLost) {
    load(lines(8, "0123456789"));
    Positions stored({{4, 6}, {5, 7}, {9, 2}, {7, 3}}, 6);   // columns as stored, lines from 1
    Positions counted({{5, 6}, {8, 4}}, 6);                  // columns from 1
    CommandList add;
    add.addWatch(-7, 1, 0, 6, stored.array(), recordWatch, 1).addWatch(99, 0, 0, 6, counted.array(), nullptr, 2).end();
    runOk(add);
    CommandList range;
    range.setMark(4, TextPos{2, 5}).setMark(5, TextPos{3, 7}).deleteBlock(1).end();
    runOk(range);
    EXPECT_EQ(colLine(stored.at(0)), std::make_pair(4, -7));
    EXPECT_EQ(colLine(stored.at(1)), std::make_pair(4, 5));
    EXPECT_EQ(colLine(stored.at(2)), std::make_pair(9, 2));
    EXPECT_EQ(colLine(stored.at(3)), std::make_pair(7, 3));
    EXPECT_EQ(colLine(counted.at(0)), std::make_pair(4, 99)) << "byte column 4 kept, not counted from 1";
    EXPECT_EQ(colLine(counted.at(1)), std::make_pair(8, 4));
    EXPECT_EQ(watchCalls, (std::vector<WatchCall>{{stored.array(), 1}})) << "a null callback is not called";

    watchCalls.clear();
    CommandList withinLine;
    withinLine.setMark(4, TextPos{5, 3}).setMark(5, TextPos{9, 3}).deleteBlock(1).end();
    runOk(withinLine);
    EXPECT_EQ(colLine(stored.at(3)), std::make_pair(5, 3));
    EXPECT_EQ(watchCalls, (std::vector<WatchCall>{{stored.array(), 1}}));
}

// Registrations are walked newest first; a reset releases them all.
TEST_F(Marks, WatchesAreReportedNewestFirstAndEndWithAReset) {
    load({"abc", "def"});
    Positions first({{1, 2}}, 6), second({{1, 2}}, 6);
    CommandList add;
    add.addWatch(0, 1, 0, 6, first.array(), recordWatch, 1).addWatch(0, 1, 0, 6, second.array(), recordWatch, 2).end();
    runOk(add);
    goTo(1, 1);
    CommandList split;
    split.type(kCarriageReturn).end();
    runOk(split);
    EXPECT_EQ(watchCalls, (std::vector<WatchCall>{{second.array(), 2}, {first.array(), 1}}));
    watchCalls.clear();
    CommandList reset;
    reset.reset().type(kCarriageReturn).end();
    runOk(reset);
    EXPECT_TRUE(watchCalls.empty()) << "released with the text (the leak check sees the blocks back)";
}

// Every deleted character is archived between two marks of the archive store. The first mark block
// holds 58 marks besides the six fixed ones, so the 30th deletion takes a second block (646 bytes
// in the 32-bit layout); throwing that deletion away as redo history releases the block.
TEST_F(Marks, TheFiftyNinthMarkOfAStoreTakesASecondBlock) {
    const int32_t blockSize = static_cast<int32_t>(sizeof(void *) + sizeof(int16_t) + EK_MARKS_PER_BLOCK * 10);
    auto liveMarkBlocks = [&] {
        int count = 0;
        for (const ekhost::BlockInfo &b : ekhost::liveBlocks()) count += b.size == blockSize ? 1 : 0;
        return count;
    };
    load({std::string(100, 'a')});
    for (int i = 1; i <= 30; ++i) {
        SCOPED_TRACE(testing::Message() << "deletion " << i);
        goTo(1, 1);
        CommandList l;
        l.beginUndoStep().deleteChar().end();
        runOk(l);
        EXPECT_EQ(liveMarkBlocks(), i < 30 ? 0 : 1);
    }
    CommandList undo;
    undo.undo().end();
    runOk(undo);
    const long freedBefore = ekhost::freeCalls();
    goTo(1, 1);
    CommandList type;
    type.beginUndoStep().type('z').end();
    runOk(type);
    EXPECT_EQ(liveMarkBlocks(), 0) << "the discarded deletion's marks were the only ones in it";
    EXPECT_GT(ekhost::freeCalls(), freedBefore);
    EXPECT_EQ(line(1), "z" + std::string(71, 'a'));
}

}  // namespace
