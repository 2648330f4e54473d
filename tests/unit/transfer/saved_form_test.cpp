// The saved form read in pieces: over many chunks, every line-end kind, ranges that end inside a
// line and pieces of every size, against the form written out line by line from the lines.
#include "transfer/saved_form.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../text/edit_fixture.h"

namespace {

struct SavedFormTest : EditTest {
    // The saved form of lines firstLine..end as the reader's contract states it.
    std::string expected(const std::vector<std::string> &lines, const std::vector<int> &ends, int32_t firstLine,
                         int16_t firstColumn, TextPos end, bool keepLineEnds) {
        const int32_t count = static_cast<int32_t>(lines.size());
        const int32_t endLine = end.line, endColumn = end.column;  // copies: the record is packed
        const int32_t last = endLine < count ? endLine : count;
        const bool closed = endLine <= count;
        std::string out;
        for (int32_t n = firstLine; n <= last; ++n) {
            const std::string &line = lines[static_cast<size_t>(n - 1)];
            size_t from = n == firstLine ? static_cast<size_t>(firstColumn) : 0;
            size_t to = line.size();
            if (n == endLine && static_cast<size_t>(endColumn) < to) to = static_cast<size_t>(endColumn);
            const LineEndBytes &eol = kLineEndTable[keepLineEnds ? ends[static_cast<size_t>(n - 1)] : EK_EOL_CRLF];
            const size_t eolLength = closed && n == last ? 0 : eol.length;
            // A column just past the stop says the first byte of a two-byte line end went out.
            const bool secondByteOnly = from == to + 1 && eolLength == 2;
            if (from > to) from = to;
            out += line.substr(from, to - from);
            out.append(reinterpret_cast<const char *>(eol.bytes) + (secondByteOnly ? 1 : 0),
                       eolLength - (secondByteOnly ? 1 : 0));
            if (closed && n == last) break;
        }
        return out;
    }
};

TEST_F(SavedFormTest, PiecesOfAnySizeJoinToTheFormOfTheLines) {
    std::mt19937 rng(4711);
    std::vector<std::string> lines;
    for (int i = 0; i < 600; ++i) lines.push_back(std::string(rng() % 40, static_cast<char>('a' + i % 26)));
    load(&inst.text, lines, 90);
    std::vector<int> ends;
    for (int32_t n = 1; n <= static_cast<int32_t>(lines.size()); ++n) {
        ends.push_back(static_cast<int>(rng() % (EK_EOL_NONE + 1)));
        getLine(&inst.text, n)->setLineEnd(ends.back());
    }
    ASSERT_GT(inst.text.chunkTableEnd - inst.text.chunkTable, 5);
    for (int round = 0; round < 60; ++round) {
        const bool keepLineEnds = round % 2 == 0;
        const int32_t firstLine = 1 + static_cast<int32_t>(rng() % lines.size());
        const int16_t firstColumn = static_cast<int16_t>(rng() % 3 == 0 ? rng() % 10 : 0);
        TextPos end = kTextEnd;
        if (round % 3 != 0) end = makePos(firstLine + static_cast<int32_t>(rng() % 200), static_cast<int16_t>(rng() % 45));
        const int16_t capacity = static_cast<int16_t>(1 + rng() % (round % 4 == 0 ? 7 : 3000));
        SCOPED_TRACE(::testing::Message() << "round " << round << ": from " << firstLine << "," << firstColumn
                                          << " to " << +end.line << "," << +end.column << " in pieces of " << capacity);
        TextReader reader{};
        reader.line = firstLine;
        reader.column = firstColumn;
        std::string got;
        std::vector<uint8_t> piece(static_cast<size_t>(capacity));
        for (int calls = 0; calls < 200000; ++calls) {
            const int16_t n = produceSavedForm(&inst, &reader, piece.data(), capacity, end, keepLineEnds);
            ASSERT_LE(n, capacity);
            if (n == 0) break;
            got.append(reinterpret_cast<const char *>(piece.data()), static_cast<size_t>(n));
            if (end.line < reader.line) break;
        }
        EXPECT_EQ(got, expected(lines, ends, firstLine, firstColumn, end, keepLineEnds));
    }
}

// Long lines, lines that end at the end of their chunk's buffer, and pieces as large as a
// stream piece: whatever the reader writes beyond the count it returns must not reach the buffer.
TEST_F(SavedFormTest, PiecesFromLongLinesLeaveTheBufferPastTheCountAlone) {
    struct Case {
        int16_t chunkSize;
        int perChunk;
        int capacity;
        bool fullChunks;  // pairs of lines of 1000 and 20 bytes fill each buffer to its last byte
    };
    static_assert(recordSize(1000) + recordSize(20) == EK_MIN_CHUNK_SIZE, "a pair fills a buffer");
    const Case cases[] = {
        {EK_DEFAULT_CHUNK_SIZE, 6, EK_STREAM_PIECE, false}, {EK_DEFAULT_CHUNK_SIZE, 6, 1000, false},
        {EK_MIN_CHUNK_SIZE, 1, EK_STREAM_PIECE, false},     {EK_MIN_CHUNK_SIZE, 1, 333, false},
        {EK_DEFAULT_CHUNK_SIZE, 6, 1, false},               {EK_MIN_CHUNK_SIZE, 2, EK_STREAM_PIECE, true},
    };
    constexpr uint8_t kUntouched = 0xA5;
    std::mt19937 rng(2024);
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "chunk size " << c.chunkSize << ", pieces of " << c.capacity);
        std::vector<std::string> lines;
        for (int i = 0; i < 240; ++i) {
            const unsigned kind = rng() % 20;
            size_t length = kind < 14 ? rng() % 60 : kind < 19 ? 60 + rng() % 200 : 900 + rng() % 125;
            if (c.fullChunks) length = i % 2 == 0 ? 1000 : 20;
            std::string line(length, ' ');
            for (char &ch : line) ch = static_cast<char>('!' + rng() % 90);
            lines.push_back(line);
        }
        lines.push_back(std::string(c.fullChunks ? 1000 : EK_MAX_LINE_LENGTH, 'z'));
        lines.push_back("end");
        lines.push_back("");  // a short line before the last: stray bytes after it would show
        clearStore(&inst.text);  // the chunks of the last case go with the size they were made at
        inst.text.chunkSize = c.chunkSize;
        load(&inst.text, lines, c.perChunk);
        std::vector<int> ends;
        for (int32_t n = 1; n <= static_cast<int32_t>(lines.size()); ++n) {
            ends.push_back(static_cast<int>(rng() % (EK_EOL_NONE + 1)));
            getLine(&inst.text, n)->setLineEnd(ends.back());
        }
        for (const bool keepLineEnds : {true, false}) {
            TextReader reader{};
            reader.line = 1;
            std::string got;
            std::vector<uint8_t> piece(static_cast<size_t>(c.capacity));
            for (;;) {
                std::fill(piece.begin(), piece.end(), kUntouched);
                const int16_t n =
                    produceSavedForm(&inst, &reader, piece.data(), static_cast<int16_t>(c.capacity), kTextEnd, keepLineEnds);
                ASSERT_GE(n, 0);
                ASSERT_LE(n, c.capacity);
                for (int i = n; i < c.capacity; ++i) ASSERT_EQ(piece[static_cast<size_t>(i)], kUntouched) << "byte " << i;
                if (n == 0) break;
                got.append(reinterpret_cast<const char *>(piece.data()), static_cast<size_t>(n));
            }
            EXPECT_EQ(got, expected(lines, ends, 1, 0, kTextEnd, keepLineEnds));
        }
    }
}

}  // namespace
