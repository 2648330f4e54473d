// The saved form read in pieces: over many chunks, every line-end kind, ranges that end inside a
// line and pieces of every size, against the form written out line by line from the lines.
#include "transfer/saved_form.h"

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

}  // namespace
