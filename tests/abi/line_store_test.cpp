// The line store through the binary interface: the line count, attributes and lengths, the
// cursor-line-to-top command, the chunk table's growth, merging at the end of a list, compaction,
// and lines that stay findable by number while chunks fill, split and merge.
#include <random>
#include <string>
#include <vector>

#include "editing_fixture.h"

namespace {

using ekhost::CommandList;

constexpr uint8_t kCarriageReturn = 13;

class LineStore : public EditingTest {
protected:
    // Loads count lines of length bytes; the memory statistics are taken in the load's own list,
    // before its end merges the chunks.
    MemoryStats loadLines(EditView *w, int count, int length) {
        std::string bytes;
        for (int i = 0; i < count; ++i) bytes += std::string(static_cast<size_t>(length), static_cast<char>('a' + i % 26)) + "\n";
        ekhost::MemoryReader source(bytes);
        MemoryStats m{-1, -1};
        CommandList l;
        l.loadText(ekhost::ReadStream::callback, source.userData()).memoryStats(&m.bytes, &m.blocks).end();
        EXPECT_EQ(run(l, w), 0);
        return m;
    }
};

TEST_F(LineStore, LineCountReportsTheEmptyTextAsNoLines) {
    EXPECT_EQ(lineCount(), 0) << "one empty line without a line end";
    CommandList type;
    type.type('a').end();
    runOk(type);
    EXPECT_EQ(lineCount(), 1);
    CommandList erase;
    erase.backspace().end();
    runOk(erase);
    EXPECT_EQ(lineCount(), 0) << "empty again";
    setOptions(0, EK_OPT_AUTO_INDENT);
    CommandList lineBreak;
    lineBreak.type(kCarriageReturn).end();
    runOk(lineBreak);
    EXPECT_EQ(lineCount(), 2) << "a text holding only a line break";
    EXPECT_EQ(+h->lineCount, 2);
}

TEST_F(LineStore, AttributesKeepThirteenBitsAndLinesOutsideTheTextReadZero) {
    load({"one", "two", "three"});
    struct Case {
        int32_t line;
        int16_t value;
        int16_t stored;  // what line 2 then reports; -1: line 2 keeps 0
    } cases[] = {{2, static_cast<int16_t>(0xffff), 8191}, {2, 0x2001, 1}, {2, 0x1fff, 8191}, {2, 0, 0},
                 {0, 77, -1},  {4, 77, -1},   {-1, 77, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line << ", value " << c.value);
        CommandList clear;
        clear.setLineAttribute(2, 0).end();
        runOk(clear);
        int16_t onLine2 = -1, onTarget = -1, length = -1;
        CommandList l;
        l.setLineAttribute(c.line, c.value).getLineAttribute(2, &onLine2).getLineAttribute(c.line, &onTarget)
            .getLineLength(c.line, &length).end();
        runOk(l);
        EXPECT_EQ(onLine2, c.stored < 0 ? 0 : c.stored);
        if (c.stored < 0) {
            EXPECT_EQ(onTarget, 0);
            EXPECT_EQ(length, 0);
        } else {
            EXPECT_EQ(length, 3);
        }
    }
    int16_t first = -1, third = -1;
    CommandList others;
    others.getLineAttribute(1, &first).getLineAttribute(3, &third).end();
    runOk(others);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(+h->modifiedFlags, 0) << "attributes do not mark the text modified";
    EXPECT_EQ(+h->canUndo, 0) << "and log no undo record";
    EXPECT_EQ(notifiedMask() & EK_NOTIFY_TEXT_CHANGED, 0);
}

TEST_F(LineStore, CursorLineToTopOnlyForLinesOfTheText) {
    load({"1", "2", "3", "4", "5", "6"});
    struct Case {
        int32_t cursorLine, topLine;
    } cases[] = {{4, 4}, {6, 6}, {1, 1}, {7, 1}, {40, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "cursor line " << c.cursorLine);
        v->topLine = 1;
        v->cursor = TextPos{3, c.cursorLine};
        CommandList l;
        l.cursorLineToTop().end();
        runOk(l);
        EXPECT_EQ(+v->topLine, c.topLine);
        EXPECT_EQ(colLine(v->cursor), std::make_pair(3, c.cursorLine));
    }
}

// At the smallest chunk size every 100-byte line starts a chunk of its own while it is loaded (ten
// of its 112-byte records would not fit), so one more line is one more chunk. The table block grows
// from 10 to 26 entries when the eleventh chunk comes: bytes, not blocks.
TEST_F(LineStore, TheChunkTableGrowsBySixteenEntriesAtTheEleventhChunk) {
    MemoryStats previous{0, 0};
    int growths = 0;
    for (int n = 1; n <= 14; ++n) {
        SCOPED_TRACE(testing::Message() << n << " lines");
        EditView *w = newInstance(EK_MIN_CHUNK_SIZE);
        ASSERT_NE(w, nullptr);
        MemoryStats m = loadLines(w, n, 100);
        if (n > 1) {
            EXPECT_EQ(m.blocks - previous.blocks, 1);
            const int32_t grown = m.bytes - previous.bytes - EK_MIN_CHUNK_SIZE;
            if (grown != 0) {
                ++growths;
                const int chunks = m.blocks - 3;  // besides the record, the tab settings and the table
                EXPECT_EQ(chunks, 11);
#if EK_ABI32
                EXPECT_EQ(grown, 624 - 240);
#endif
            }
        }
        previous = m;
        EXPECT_EQ(releaseInstance(w), 1);
    }
    EXPECT_EQ(growths, 1);
}

// After a load each long line has a chunk; the end of the list gathers runs of them while the two
// together stay below the chunk size: 8 records of 912 bytes fit (7296), 7 of 1024 bytes do, and
// an eighth does not (8192 is not below 8192).
TEST_F(LineStore, TheEndOfAListMergesNeighboursThatFitTogether) {
    struct Case {
        int16_t chunkSize;
        int length, count, chunks;
    } cases[] = {{0, 900, 8, 1},  {0, 900, 20, 3}, {0, 1012, 7, 1}, {0, 1012, 8, 2},
                 {0, 1012, 15, 3}, {EK_MIN_CHUNK_SIZE, 100, 20, 3}, {EK_MIN_CHUNK_SIZE, 900, 3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " lines of " << c.length << ", chunk size " << c.chunkSize);
        EditView *w = newInstance(c.chunkSize);
        ASSERT_NE(w, nullptr);
        loadLines(w, c.count, c.length);
        MemoryStats m = memoryStats(w);
        EXPECT_EQ(m.blocks - 3, c.chunks);
        for (int32_t n = 1; n <= c.count + 1; ++n) {
            int16_t length = -1;
            CommandList l;
            l.getLineLength(n, &length).end();
            run(l, w);
            EXPECT_EQ(length, n <= c.count ? c.length : 0) << "line " << n;
        }
        EXPECT_EQ(releaseInstance(w), 1);
    }
}

TEST_F(LineStore, CompactionMovesLinesForwardAndReportsWhetherAnyMoved) {
    uint8_t moved = 0xee;
    // Within the load's own list: 21 chunks (one empty), compacted into 8 + 8 + 4 lines.
    EditView *x = newInstance();
    ASSERT_NE(x, nullptr);
    std::string bytes;
    for (int i = 0; i < 20; ++i) bytes += std::string(900, 'q') + "\n";
    ekhost::MemoryReader source(bytes);
    MemoryStats before{-1, -1}, after{-1, -1};
    CommandList l;
    l.loadText(ekhost::ReadStream::callback, source.userData())
        .memoryStats(&before.bytes, &before.blocks)
        .compact(&moved)
        .memoryStats(&after.bytes, &after.blocks)
        .end();
    EXPECT_EQ(run(l, x), 0);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(before.blocks - 3, 21);
    EXPECT_EQ(after.blocks - 3, 3);
    // Merged already: nothing can move, in either store.
    moved = 0xee;
    CommandList again;
    again.compact(&moved).end();
    EXPECT_EQ(run(again, x), 0);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(releaseInstance(x), 1);
}

// Typing, breaking and joining lines in a store of small chunks keeps every line findable by its
// number, whatever lines moved between chunks; a model of the text says what each line must be.
TEST_F(LineStore, LinesStayFindableByNumberWhileChunksFillAndMerge) {
    EditView *w = newInstance(EK_MIN_CHUNK_SIZE);
    ASSERT_NE(w, nullptr);
    w->handle->options &= ~EK_OPT_AUTO_INDENT;
    std::vector<std::string> model;
    std::string bytes;
    for (int i = 0; i < 30; ++i) {
        model.push_back(std::string(100, static_cast<char>('A' + i % 26)));
        bytes += model.back() + (i + 1 < 30 ? "\n" : "");
    }
    ekhost::MemoryReader source(bytes);
    CommandList load;
    load.loadText(ekhost::ReadStream::callback, source.userData()).end();
    ASSERT_EQ(run(load, w), 0);

    std::mt19937 random(20240613);
    for (int k = 0; k < 400; ++k) {
        SCOPED_TRACE(testing::Message() << "edit " << k);
        const auto lineIndex = static_cast<size_t>(random() % model.size());
        std::string &text = model[lineIndex];
        const auto column = static_cast<size_t>(random() % (text.size() + 1));
        const int kind = static_cast<int>(random() % 10);
        CommandList l;
        l.goToPosition(static_cast<int16_t>(column + 1), static_cast<int32_t>(lineIndex + 1));
        if (kind < 7) {
            const auto c = static_cast<char>('a' + k % 26);
            l.type(static_cast<uint8_t>(c));
            text.insert(column, 1, c);
        } else if (kind < 9) {
            l.type(kCarriageReturn);
            std::string tail = text.substr(column);
            text.erase(column);
            model.insert(model.begin() + static_cast<long>(lineIndex) + 1, tail);
        } else if (lineIndex + 1 < model.size() && text.size() + model[lineIndex + 1].size() <= 1024) {
            l.goToPosition(static_cast<int16_t>(text.size() + 1), static_cast<int32_t>(lineIndex + 1)).deleteChar();
            text += model[lineIndex + 1];
            model.erase(model.begin() + static_cast<long>(lineIndex) + 1);
        }
        l.end();
        ASSERT_EQ(run(l, w), 0);
    }
    ASSERT_EQ(+w->handle->lineCount, static_cast<int32_t>(model.size()));
    for (size_t i = 0; i < model.size(); ++i) {
        const auto n = static_cast<int32_t>(i + 1);
        std::vector<uint8_t> buffer(1025, 0xee);
        CommandList get;
        get.getLineText(TextPos{1, n}, 1024, buffer.data()).end();
        run(get, w);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer.data())), model[i]) << "line " << n;
    }
    EXPECT_EQ(releaseInstance(w), 1);
}

}  // namespace
