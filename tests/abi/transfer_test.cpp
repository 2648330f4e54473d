// Loading and saving through the binary interface: round trips of every line-end convention byte
// for byte, the flags and notifications of a load, the reader and its seeking, block saves in the
// four modes, and failures at every host read, host write and allocation.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "abi_fixture.h"
#include "ek_streams.h"

namespace {

using ekhost::CommandList;
using ekhost::MemoryReader;
using ekhost::MemoryWriter;

#if EK_ABI32
// The fields follow one another without padding: four bytes of offset, two of column at 4, four of
// line at 6 and one of split at 10 make 11. The line thus starts on an address that is no multiple
// of four. A changed field width or a lost packing stops a 32-bit build here.
static_assert(sizeof(TextReader) == 11 && offsetof(TextReader, column) == 4 && offsetof(TextReader, line) == 6 &&
                  offsetof(TextReader, split) == 10,
              "text reader");
#endif

// The fixed marks of the block's ends.
constexpr int32_t kBlockStart = 2;
constexpr int32_t kBlockEnd = 3;

// {column, line} of a packed position, for comparisons.
std::pair<int, int32_t> at(TextPos p) {
    // The fields are copied to locals first, because a reference to a member of a packed struct
    // may be misaligned. The unary plus in the checks further down serves the same end: it makes a
    // temporary for the macro to refer to.
    const int column = p.column;
    const int32_t line = p.line;
    return {column, line};
}

// The status is what running the list returned, the result is the byte stored for one command. The
// low byte of the status tells of the run itself, the high byte carries the result: a failed host
// read with result 1 gives the status 1 << 8.
struct Outcome {
    int16_t status;
    uint8_t result;
};

class Transfer : public AbiTest {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests use v and h
    // without checking them. The derived fixtures call this before they load their text.
    void SetUp() override {
        AbiTest::SetUp();
        v = newInstance();
        ASSERT_NE(v, nullptr);
        h = v->handle;
        setObserver(h, 0, static_cast<int16_t>(0xffff), 7);
    }

    // The source stays with the caller, who can look at its call count and capacities afterwards.
    // It has to live until the run returns, since the list holds just its callback and user data.
    // loadText is the first command, hence result 0.
    Outcome load(MemoryReader &source) {
        CommandList l;
        l.loadText(MemoryReader::callback, source.userData()).end();
        const int16_t status = run(l, v);
        return {status, l.result(0)};
    }
    // A small pieceSize cuts the bytes at places where line-end pairs or long lines are split
    // between two host reads.
    Outcome load(const std::string &bytes, int pieceSize = 0) {
        MemoryReader source(bytes);
        source.setPieceSize(pieceSize);
        return load(source);
    }
    Outcome insert(const std::string &bytes, int pieceSize = 0) {
        MemoryReader source(bytes);
        source.setPieceSize(pieceSize);
        CommandList l;
        l.insertStream(MemoryReader::callback, source.userData()).end();
        const int16_t status = run(l, v);
        return {status, l.result(0)};
    }
    // The saved form through opcode 5 (or 7 with block set).
    std::string save(bool keepLineEnds, bool block = false, Outcome *outcome = nullptr, MemoryWriter *into = nullptr) {
        // The local sink serves callers who want just the bytes. Those who pass their own can make
        // a write fail or look at the single writes.
        MemoryWriter local;
        MemoryWriter &sink = into != nullptr ? *into : local;
        CommandList l;
        if (block) {
            l.saveBlock(MemoryWriter::callback, sink.userData(), keepLineEnds ? 1 : 0).end();
        } else {
            l.saveText(MemoryWriter::callback, sink.userData(), keepLineEnds ? 1 : 0).end();
        }
        const int16_t status = run(l, v);
        if (outcome != nullptr) *outcome = {status, l.result(0)};
        // Just the low byte has to be 0. A failed host write or a block that is not valid shows in
        // the result, which the caller judges through outcome.
        EXPECT_EQ(status & 0xff, 0);
        return sink.bytes();
    }
    // Runs one list of a seek then a read; returns what was read.
    std::string read(TextReader *reader, int16_t capacity) {
        // One read and nothing else; the position is kept in *reader and moves on from call to
        // call. The buffer has at least one byte, so data() points at storage even for capacity 0,
        // and count starts at -1 so that a command that stores nothing is noticed below.
        std::vector<uint8_t> buffer(static_cast<size_t>(capacity > 0 ? capacity : 1), 0xee);
        int16_t count = -1;
        CommandList l;
        l.readText(reader, buffer.data(), capacity, &count).end();
        EXPECT_EQ(run(l, v), 0);
        EXPECT_GE(count, 0);
        return std::string(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(count > 0 ? count : 0));
    }
    // Origin 0 counts from the start of the saved form, 1 from the reader's present offset and 2
    // from the end. The new position is stored in *reader.
    void seek(TextReader *reader, int32_t offset, int16_t origin) {
        CommandList l;
        l.seekReader(reader, offset, origin).end();
        EXPECT_EQ(run(l, v), 0);
    }
    RowState row(int r) const {
        RowState state;
        // Rows count from 0 and r is not checked, so it must stay below v->height. Copying the
        // bytes avoids reading the fields through a pointer that may not be aligned.
        std::memcpy(&state, reinterpret_cast<const uint8_t *>(v->rows) + static_cast<size_t>(r) * sizeof(RowState),
                    sizeof state);
        return state;
    }
    // Called before a command under test, so that dirty marks found afterwards are the work of
    // that command.
    void clearRows() { std::memset(static_cast<void *>(v->rows), 0, static_cast<size_t>(v->height) * sizeof(RowState)); }
    bool notified(int32_t mask) const {
        for (const Notification &n : notifications())
            if ((n.mask & mask) != 0) return true;
        return false;
    }

    EditView *v = nullptr;
    InstanceHandle h = nullptr;
};

// ---- load and save ----------------------------------------------------------------------------

TEST_F(Transfer, RoundTripsEveryConventionByteForByte) {
    struct Case {
        std::string bytes;
        int32_t lines;
        std::string crlf;  // saved without keepLineEnds
    };
    // The length has to be given: made from the plain literal, the string would end before the NUL
    // and be empty.
    const std::string nul("\0", 1);
    // A CR and an LF side by side, in either order, are one line end, and two equal bytes are two.
    // So "\n\n\r\n\r" reads as LF, LF CR, LF CR: three ends and three lines, as a final line end
    // opens no further line. The byte 0x1a is text in the middle and an end mark as the last byte;
    // after a line end it leaves an empty line before it, hence 2 lines in the last case.
    const Case cases[] = {
        {"abc\r\n", 1, "abc\r\n"},
        {"abc", 1, "abc\r\n"},
        {"", 1, "\r\n"},
        {"a\n\rb", 2, "a\r\nb\r\n"},
        {"a\r\rb", 3, "a\r\n\r\nb\r\n"},
        {"one\ntwo\r\nthree\rfour\n\rfive", 5, "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n"},
        {"\n\n\r\n\r", 3, "\r\n\r\n\r\n"},
        {"t\tx" + nul + "y\x1az\n", 1, "t\tx" + nul + "y\x1az\r\n"},
        {"x\x1a", 1, "x\r\n\x1a"},
        {"abc\r\n\x1a", 2, "abc\r\n\r\n\x1a"},
    };
    for (const Case &c : cases) {
        // Pieces of one byte part each pair of line-end bytes, so the loader has to remember the
        // first byte across host reads.
        for (int pieceSize : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(c.bytes) << " in pieces of " << pieceSize);
            const Outcome o = load(c.bytes, pieceSize);
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(+h->lineCount, +c.lines);
            EXPECT_EQ(save(true), c.bytes);
            // Without keepLineEnds the last line gets a CR LF too, even if it had no line end, so
            // an empty text gives "\r\n". The end mark comes after that.
            EXPECT_EQ(save(false), c.crlf);
        }
    }
}

// A CR closing one 8192-byte piece and the LF opening the next are one line end.
TEST_F(Transfer, LineEndPairsSplitBetweenFullPieces) {
    std::string bytes(EK_STREAM_PIECE - 1, 'a');
    // Line ends at 1000, 2000 and so on to 8000 keep the lines below the length limit, so nothing
    // is cut. These eight and the CR LF make nine line ends, and "next" is the tenth line counted
    // below.
    for (size_t i = 1000; i < bytes.size(); i += 1000) bytes[i] = '\n';
    bytes += "\r\nnext";
    ASSERT_EQ(bytes[EK_STREAM_PIECE - 1], '\r');
    MemoryReader source(bytes);
    EXPECT_EQ(load(source).result, 0);
    // Two reads at least prove that the pair really was split; a load that got everything at once
    // would pass without testing it.
    ASSERT_GE(source.capacities().size(), 2u);
    for (int16_t capacity : source.capacities()) EXPECT_EQ(capacity, EK_STREAM_PIECE);
    EXPECT_EQ(+h->lineCount, 10);
    EXPECT_EQ(save(true), bytes);
}

TEST_F(Transfer, ALoadResetsTheInstanceAndStartsTags) {
    {
        // Gives the instance a changed text, a block mark, a moved cursor and modified flags, so
        // that the values checked after the load are known to come from the load.
        CommandList l;
        l.type('x').setMark(kBlockStart, TextPos{0, 1}).end();
        run(l, v);
    }
    h->modifiedFlags = 3;
    v->cursor = TextPos{5, 1};
    clearRows();
    ASSERT_EQ(load("one\ntwo\nthree\n").result, 0);
    EXPECT_EQ(+h->modifiedFlags, 0);
    EXPECT_EQ(+h->canUndo, 0);
    // The block is hidden after a load, so this option is set while the other state goes back to
    // zero or to the start.
    EXPECT_NE(h->options & EK_OPT_BLOCK_HIDDEN, 0);
    EXPECT_EQ(+v->cursor.column, 1);
    EXPECT_EQ(+v->cursor.line, 1);
    EXPECT_EQ(+h->hadEofMark, 0);
    EXPECT_FALSE(notified(EK_NOTIFY_LINE_TOO_LONG));
    // The rows below the three lines of text need repainting too, since the old text may have
    // stood there.
    for (int r = 0; r < v->height; ++r) EXPECT_EQ(+row(r).dirtyColumn, 1) << r;
    uint8_t tagging = 0;
    // Tags number the lines as they were loaded, from 1, and getTags stores one for each line from
    // 1 to 3.
    int32_t tags[3] = {};
    CommandList l;
    l.getTagging(&tagging).getTags(1, 3, tags).end();
    EXPECT_EQ(run(l, v), 0);
    EXPECT_EQ(tagging, 1);
    EXPECT_EQ(tags[0], 1);
    EXPECT_EQ(tags[2], 3);
}

TEST_F(Transfer, EndOfFileMarkIsWrittenBackByWholeSavesOnly) {
    ASSERT_EQ(load("x\x1a").result, 0);
    EXPECT_EQ(+h->hadEofMark, 1);
    EXPECT_EQ(save(true), "x\x1a");
    CommandList l;
    l.setMark(kBlockStart, TextPos{0, 1}).setMark(kBlockEnd, TextPos{1, 1}).end();
    run(l, v);
    EXPECT_EQ(save(true, true), "x");
    ASSERT_EQ(load("y").result, 0);
    EXPECT_EQ(+h->hadEofMark, 0) << "each load sets it anew";
    EXPECT_EQ(save(true), "y");
}

TEST_F(Transfer, OverlongLinesAreCutAndReported) {
    std::string line(1500, 'a');
    // A running alphabet instead of one letter shows up a cut at the wrong place. In pieces of 700
    // the 1505 bytes take three reads with data, so the line is gathered over several of them.
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
    const Outcome o = load(line + "\nrest", 700);
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(notified(EK_NOTIFY_LINE_TOO_LONG));
    // The text no longer equals its stream, so bit 0 is set. Bit 1 stays clear, unlike after a
    // failed read, which sets both.
    EXPECT_EQ(h->modifiedFlags & 1, 1);
    EXPECT_EQ(h->modifiedFlags & 2, 0);
    // What exceeds the limit is dropped, not moved to a new line, and the cut line keeps its own
    // line end.
    EXPECT_EQ(save(true), line.substr(0, EK_MAX_LINE_LENGTH) + "\nrest");
}

TEST_F(Transfer, SavingAnEmptyTextWritesNothing) {
    ASSERT_EQ(load("").result, 0);
    MemoryWriter sink;
    EXPECT_EQ(save(true, false, nullptr, &sink), "");
    EXPECT_TRUE(sink.counts().empty()) << "no write call at all";
    // The same text is one line without a line end. Saving with CR LF adds that end, so here two
    // bytes do go out.
    EXPECT_EQ(save(false), "\r\n");
}

// Large texts go out in pieces of at most 8192 bytes and come back whole.
TEST_F(Transfer, LargeTextsMoveInPiecesOf8192) {
    std::string bytes;
    // Each third line ends in LF and the others in CR LF, so a save that used one line end
    // throughout would not match. Reads of 5000 bytes also fall at other places than writes of
    // 8192.
    for (int i = 0; i < 3000; ++i) bytes += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    ASSERT_EQ(load(bytes, 5000).result, 0);
    MemoryWriter sink;
    EXPECT_EQ(save(true, false, nullptr, &sink), bytes);
    for (int16_t count : sink.counts()) {
        EXPECT_GE(count, 1);
        EXPECT_LE(count, EK_STREAM_PIECE);
    }
    // A full first piece shows that lines are gathered before they are written, not sent one by
    // one.
    EXPECT_EQ(sink.counts().front(), EK_STREAM_PIECE);
}

// ---- failures ---------------------------------------------------------------------------------

// A host read failing at call n keeps the lines read before it: their saved form is exactly the
// bytes delivered. The text then counts as modified.
TEST_F(Transfer, ReadFailureAtEveryCallKeepsWhatWasRead) {
    const std::string bytes = "ab\r\ncd\n\ref\r\r\ngh\nij";
    // The 18 bytes take six reads of 3 and a seventh that finds the end. For n = 7 the whole text
    // has arrived, yet the load still reports the failure; for n = 8 the failing call is never
    // reached, and the condition below, 21 >= 21, picks out that round.
    for (int n = 1; n <= static_cast<int>(bytes.size() / 3) + 2; ++n) {
        SCOPED_TRACE(n);
        MemoryReader source(bytes);
        source.setPieceSize(3);
        source.failAtCall(n);
        const Outcome o = load(source);
        EXPECT_EQ(o.status & 0xff, 0);
        if (static_cast<size_t>(n - 1) * 3 >= bytes.size() + 3) {
            EXPECT_EQ(o.result, 0);  // the stream had ended before
            continue;
        }
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(+h->modifiedFlags, 3);
        // For n = 2 the bytes delivered are "ab\r". The CR whose LF never came is kept as a line
        // end of its own.
        EXPECT_EQ(save(true), bytes.substr(0, static_cast<size_t>(n - 1) * 3));
    }
}

// A host write failing at call n stops the save at once and changes nothing.
TEST_F(Transfer, WriteFailureAtEveryCallStopsAtOnce) {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += "some line " + std::to_string(i) + "\n";
    ASSERT_EQ(load(bytes).result, 0);
    ASSERT_GT(bytes.size(), 2u * EK_STREAM_PIECE);
    // Rounded up, as the last write may be short. A larger n would never fail, and the check for
    // result 1 would not hold; with more than two full pieces of text there are a first, a middle
    // and a last call to fail.
    const int calls = static_cast<int>((bytes.size() + EK_STREAM_PIECE - 1) / EK_STREAM_PIECE);
    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(n);
        MemoryWriter sink;
        sink.failAtCall(n);
        Outcome o{};
        save(true, false, &o, &sink);
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(sink.calls(), n);
        // The writes before the failing one were all full pieces, so what the sink holds is n - 1
        // times the piece size. The count of calls above shows that no write was tried after it.
        EXPECT_EQ(sink.bytes(), bytes.substr(0, static_cast<size_t>(n - 1) * EK_STREAM_PIECE));
        EXPECT_EQ(+h->modifiedFlags, 0);
    }
    EXPECT_EQ(save(true), bytes);
    // The end-of-file byte is a write of its own, and can fail too.
    ASSERT_EQ(load("x\x1a").result, 0);
    MemoryWriter sink;
    // The first write brings the "x" and the second the mark, so the text is complete and the save
    // still reports failure.
    sink.failAtCall(2);
    Outcome o{};
    EXPECT_EQ(save(true, false, &o, &sink), "x");
    EXPECT_EQ(o.result, 1);
}

// Refusing each allocation of a load in turn: the command fails with the no-memory status, the
// text is a prefix of the stream made of whole lines, counts as modified, and nothing leaks.
TEST_F(Transfer, AllocationFailuresDuringALoadKeepAPrefix) {
    std::string bytes;
    // Lines of 50 to 449 bytes, about 100000 in all: enough for the load to need many reads and
    // several allocations, and no line near the length limit.
    for (int i = 0; i < 400; ++i) bytes += std::string(static_cast<size_t>(50 + i % 700), static_cast<char>('a' + i % 26)) + "\n";
    // There is no upper bound: once n exceeds the number of allocations a load makes, none is
    // refused, the load succeeds and the loop ends.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        MemoryReader source(bytes);
        ekhost::failAllocation(n);
        const Outcome o = load(source);
        // Has to come before the save below, which allocates a staging buffer of its own.
        ekhost::stopFailing();
        if (o.status == 0) {
            EXPECT_EQ(save(true), bytes);
            // Guards the test itself: an early success would mean that hardly any allocation had
            // been refused.
            EXPECT_GT(n, 5);
            break;
        }
        // An assertion rather than an expectation, as a load that kept failing in another way
        // would keep this loop running for ever.
        ASSERT_EQ(o.status & 0xff, EK_STATUS_NO_MEMORY);
        const std::string saved = save(true);
        // If the saved text were longer than the stream, or differed in a byte, compare would not
        // give 0.
        EXPECT_EQ(bytes.compare(0, saved.size(), saved), 0) << "a prefix";
        EXPECT_TRUE(saved.empty() || saved.back() == '\n');
        EXPECT_EQ(+h->modifiedFlags & 1, 1);
    }
}

// The staging buffer is the one allocation of a save.
TEST_F(Transfer, ASaveWithoutMemoryWritesNothing) {
    ASSERT_EQ(load("abc\n").result, 0);
    MemoryWriter sink;
    CommandList l;
    l.saveText(MemoryWriter::callback, sink.userData(), 1).end();
    // Armed when the list is complete, right before the run, so that the refusal falls on the
    // save.
    ekhost::failAllocation(1);
    const int16_t status = run(l, v);
    ekhost::stopFailing();
    EXPECT_EQ(status & 0xff, EK_STATUS_NO_MEMORY);
    EXPECT_EQ(sink.calls(), 0);
}

// ---- the reader -------------------------------------------------------------------------------

TEST_F(Transfer, ReaderDeliversTheSavedFormInPiecesOfAnySize) {
    const std::string bytes = "ab\r\n\ncd\n\re\rf";
    ASSERT_EQ(load(bytes).result, 0);
    for (int16_t capacity : {1, 2, 3, 5, 100}) {
        SCOPED_TRACE(capacity);
        TextReader reader{0, 0, 1, 0};
        std::string got;
        // The bound lets a reader that never reaches the end fail instead of hanging. The 12 bytes
        // take 13 calls at capacity 1, the last of them empty.
        for (int calls = 0; calls < 100; ++calls) {
            const std::string piece = read(&reader, capacity);
            if (piece.empty()) break;
            EXPECT_LE(piece.size(), static_cast<size_t>(capacity));
            got += piece;
            EXPECT_EQ(+reader.offset, static_cast<int32_t>(got.size()));
        }
        EXPECT_EQ(got, bytes);
        EXPECT_EQ(read(&reader, capacity), "") << "a call after the end stores 0";
    }
    // Byte by byte, the reader stands inside the CR LF after its first byte.
    TextReader reader{0, 0, 1, 0};
    EXPECT_EQ(read(&reader, 3), "ab\r");
    // Column 3 is the two letters and the CR. The line number moves on when the LF has been
    // delivered as well.
    EXPECT_EQ(+reader.column, 3);
    EXPECT_EQ(+reader.line, 1);
    EXPECT_EQ(read(&reader, 1), "\n");
    EXPECT_EQ(+reader.line, 2);
    EXPECT_EQ(+reader.column, 0);
}

TEST_F(Transfer, SeekingAgreesWithReading) {
    const std::string bytes = "ab\r\n\ncd\n\re\rfgh";
    ASSERT_EQ(load(bytes).result, 0);
    TextReader reader{0, 0, 1, 0};
    seek(&reader, 0, 2);
    EXPECT_EQ(+reader.offset, static_cast<int32_t>(bytes.size())) << "origin 2: the size of the saved form";
    EXPECT_EQ(read(&reader, 10), "");
    seek(&reader, 0, 0);
    EXPECT_EQ(read(&reader, 100), bytes);
    // Goes two beyond the size of 14, so that the targets 15 and 16 show the offset being held at
    // the end.
    for (int32_t target = 0; target <= static_cast<int32_t>(bytes.size()) + 2; ++target) {
        SCOPED_TRACE(target);
        // Forward from a read position, backward from the end, and relative to the start.
        TextReader forward{0, 0, 1, 0};
        read(&forward, 2);
        seek(&forward, target, 0);
        TextReader backward{0, 0, 1, 0};
        seek(&backward, 0, 2);
        seek(&backward, target, 0);
        TextReader relative{0, 0, 1, 0};
        seek(&relative, 1, 0);
        // For target 0 this is a relative seek by -1, so the backward direction is covered too.
        seek(&relative, target - 1, 1);
        const std::string rest = target < static_cast<int32_t>(bytes.size()) ? bytes.substr(static_cast<size_t>(target)) : "";
        for (TextReader *r : {&forward, &backward, &relative}) {
            EXPECT_EQ(+r->offset, std::min<int32_t>(target, static_cast<int32_t>(bytes.size())));
            // True also inside a line end: target 3 stands between CR and LF, and the next read
            // starts with the LF.
            EXPECT_EQ(+r->split, 0);
            EXPECT_EQ(read(r, 100), rest);
        }
    }
}

// ---- block saves ------------------------------------------------------------------------------

class BlockSave : public Transfer {
protected:
    // Five lines with LF, CR LF and no line end, one of them with a leading tab and one shorter
    // than the column blocks.
    void SetUp() override {
        Transfer::SetUp();
        ASSERT_EQ(load("first line\n\tsecond\r\nab\nthird line\nlast").result, 0);
    }
    // A column block is stored in the instance in visual columns from 1. The other modes take the
    // two marks, whose columns are byte columns from 0, so the same numbers mean different places.
    void setBlock(uint8_t mode, TextPos start, TextPos end) {
        h->blockMode = mode;
        if (mode == EK_BLOCK_COLUMNS) {
            h->columnBlock[0] = start;
            h->columnBlock[1] = end;
        } else {
            CommandList l;
            l.setMark(kBlockStart, start).setMark(kBlockEnd, end).end();
            ASSERT_EQ(run(l, v), 0);
        }
    }
};

TEST_F(BlockSave, EveryModeWritesItsShape) {
    struct Case {
        uint8_t mode;
        TextPos start, end;
        bool keep;
        std::string bytes;
    };
    const Case cases[] = {
        {EK_BLOCK_SELECTION, {6, 1}, {3, 2}, true, "line\n\tse"},
        {EK_BLOCK_SELECTION, {6, 1}, {3, 2}, false, "line\r\n\tse"},
        {EK_BLOCK_CHARS, {6, 1}, {3, 2}, true, "line\n\tsec"},
        {EK_BLOCK_CHARS, {6, 1}, {10, 1}, true, "line\n"},  // an end on the line end takes it
        {EK_BLOCK_LINES, {4, 2}, {1, 3}, true, "\tsecond\r\nab\n"},
        {EK_BLOCK_LINES, {0, 4}, {0, 5}, true, "third line\nlast"},  // the last line has none
        {EK_BLOCK_CHARS, {2, 5}, {3, 5}, true, "st"},
        {EK_BLOCK_CHARS, {2, 5}, {40, 5}, true, "st"},  // never past the end of the line
        // Columns 3 to 6 (visual, inclusive); the tab of line 2 spans columns 1 to 8.
        {EK_BLOCK_COLUMNS, {3, 1}, {6, 3}, true, "rst \r\n\r\n\r\n"},
        {EK_BLOCK_COLUMNS, {9, 1}, {11, 2}, false, "ne\r\nsec\r\n"},
        {EK_BLOCK_COLUMNS, {20, 1}, {30, 3}, true, "\r\n\r\n\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << +c.mode << " from " << +c.start.column << "," << +c.start.line);
        setBlock(c.mode, c.start, c.end);
        Outcome o{};
        EXPECT_EQ(save(c.keep, true, &o), c.bytes);
        EXPECT_EQ(o.result, 0);
    }
}

TEST_F(BlockSave, NoValidBlockWritesNothing) {
    struct Case {
        uint8_t mode;
        TextPos start, end;
    };
    // The column block is refused because its right edge, 4, lies left of its left edge, 5,
    // although its last line comes after the first.
    const Case cases[] = {
        {EK_BLOCK_SELECTION, {0, 0}, {0, 0}},  // unset
        {EK_BLOCK_SELECTION, {3, 2}, {3, 2}},  // an empty selection is no block
        {EK_BLOCK_CHARS, {3, 2}, {2, 2}},
        {EK_BLOCK_COLUMNS, {5, 3}, {4, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(+c.mode);
        setBlock(c.mode, c.start, c.end);
        MemoryWriter sink;
        Outcome o{};
        save(true, true, &o, &sink);
        // Result 2 tells that there was no block, apart from 1 for a failed write, and the host is
        // not called at all.
        EXPECT_EQ(o.result, 2);
        EXPECT_EQ(sink.calls(), 0);
    }
}

TEST_F(BlockSave, WriteFailureGivesResultOne) {
    for (uint8_t mode : {EK_BLOCK_SELECTION, EK_BLOCK_COLUMNS}) {
        SCOPED_TRACE(+mode);
        // Valid in both modes: byte columns 1 to 3 for the selection, visual columns 1 to 3 for
        // the column block.
        setBlock(mode, TextPos{1, 1}, TextPos{3, 3});
        MemoryWriter sink;
        sink.failAtCall(1);
        Outcome o{};
        save(true, true, &o, &sink);
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(sink.calls(), 1);
    }
}

}  // namespace

// ---- inserting a stream -------------------------------------------------------------------------

namespace {

class InsertStream : public Transfer {
protected:
    // The last line has no line end, so that an insertion there shows which one it is given.
    static constexpr const char *kOriginal = "l1\nxyz\nl3";
    void SetUp() override {
        Transfer::SetUp();
        ASSERT_EQ(load(kOriginal).result, 0);
    }
    // One undo step holding the insertion.
    Outcome insertAt(TextPos cursor, MemoryReader &source) {
        v->cursor = cursor;
        CommandList l;
        l.beginUndoStep().insertStream(MemoryReader::callback, source.userData()).end();
        const int16_t status = run(l, v);
        // beginUndoStep is command 0 of the list, so the result of the insertion is number 1.
        return {status, l.result(1)};
    }
    Outcome insertAt(TextPos cursor, const std::string &bytes) {
        MemoryReader source(bytes);
        return insertAt(cursor, source);
    }
    // Gives {-1, -1} if the command stores nothing, which matches no position the tests expect.
    // The column is a byte column, unlike that of the cursor.
    TextPos mark(int32_t id) {
        TextPos p{-1, -1};
        CommandList l;
        l.getMark(id, &p).end();
        run(l, v);
        return p;
    }
    void undoOrRedo(bool undo) {
        CommandList l;
        if (undo) {
            l.undo().end();
        } else {
            l.redo().end();
        }
        EXPECT_EQ(run(l, v) & 0xff, 0);
    }
};

TEST_F(InsertStream, InsertsAtTheCursorAndMarksTheRange) {
    struct Case {
        TextPos cursor;  // visual
        std::string bytes;
        std::string text;
        TextPos start, end;  // bytes
        TextPos cursorAfter;
    };
    const Case cases[] = {
        {{2, 2}, "abc", "l1\nxabcyz\nl3", {1, 2}, {4, 2}, {5, 2}},
        {{2, 2}, "ab\r\ncd\r\n", "l1\nxab\ncd\r\nyz\nl3", {1, 2}, {0, 4}, {1, 4}},
        // The first line takes the line end of the line it continues (a missing one becomes CR LF),
        // the last line that of the text it is continued by.
        {{1, 3}, "a\nb", "l1\nxyz\na\r\nbl3", {0, 3}, {1, 4}, {2, 4}},
        {{3, 3}, "", "l1\nxyz\nl3", {2, 3}, {2, 3}, {3, 3}},
        {{6, 2}, "!", "l1\nxyz  !\nl3", {5, 2}, {6, 2}, {7, 2}},  // padded up to the cursor
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // Loading anew undoes the last case and also hides the block, so the cleared option below
        // is the work of the insertion.
        ASSERT_EQ(load(kOriginal).result, 0);
        const Outcome o = insertAt(c.cursor, c.bytes);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(save(true), c.text);
        EXPECT_EQ(at(mark(kBlockStart)), at(c.start));
        EXPECT_EQ(at(mark(kBlockEnd)), at(c.end));
        EXPECT_EQ(at(v->cursor), at(c.cursorAfter));
        EXPECT_EQ(h->options & EK_OPT_BLOCK_HIDDEN, 0) << "the block is shown again";
        EXPECT_EQ(+h->modifiedFlags, 3);
    }
}

TEST_F(InsertStream, OneUndoRemovesTheInsertion) {
    std::string bytes;
    for (int i = 0; i < 500; ++i) bytes += "inserted line " + std::to_string(i) + "\r\n";
    bytes += "tail";
    ASSERT_EQ(insertAt(TextPos{2, 2}, bytes).result, 0);
    // The first inserted line continues x, whose line end it keeps.
    const std::string inserted = "l1\nxinserted line 0\n" + bytes.substr(bytes.find('\n') + 1) + "yz\nl3";
    // "tail" has no line end and so runs straight into the "yz" that followed the cursor.
    EXPECT_EQ(save(true), inserted);
    undoOrRedo(true);
    EXPECT_EQ(save(true), kOriginal);
    EXPECT_EQ(+v->cursor.column, 2);
    EXPECT_EQ(+v->cursor.line, 2);
    undoOrRedo(false);
    EXPECT_EQ(save(true), inserted);
}

TEST_F(InsertStream, LineBlockModeInsertsBeforeTheCursorLine) {
    h->blockMode = EK_BLOCK_LINES;
    ASSERT_EQ(insertAt(TextPos{3, 2}, "new\n").result, 0);
    EXPECT_EQ(save(true), "l1\nnew\nxyz\nl3");
    EXPECT_EQ(+v->cursor.column, 3) << "the column comes back";
    EXPECT_EQ(+v->cursor.line, 3);
}

TEST_F(InsertStream, AProtectedCursorLineRefuses) {
    CommandList l;
    l.setLineAttribute(2, 0x400).end();
    ASSERT_EQ(run(l, v), 0);
    MemoryReader source("abc");
    const Outcome o = insertAt(TextPos{1, 2}, source);
    EXPECT_EQ(o.result, 255);
    // The refusal comes before the first read, so the host's stream is not used up.
    EXPECT_EQ(source.calls(), 0);
    EXPECT_EQ(save(true), kOriginal);
}

TEST_F(InsertStream, AReadFailureKeepsWhatWasInsertedUndoably) {
    MemoryReader source("ab\ncd\nef");
    source.setPieceSize(4);
    source.failAtCall(2);
    const Outcome o = insertAt(TextPos{2, 2}, source);
    // One piece, "ab\nc", arrives before the failure. The low byte is 0 as the run itself went
    // well, and the high byte holds the result 1.
    EXPECT_EQ(o.status, static_cast<int16_t>(1 << 8));
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(save(true), "l1\nxab\ncyz\nl3");
    undoOrRedo(true);
    EXPECT_EQ(save(true), kOriginal);
}

// Whichever allocation is refused, the text ends as it was or with the whole insertion.
TEST_F(InsertStream, RefusedAllocationsLeaveTheTextAsItWas) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes += std::string(static_cast<size_t>(20 + i % 400), static_cast<char>('a' + i % 26)) + "\n";
    // All line ends here are LF, so it makes no difference that the first inserted line takes the
    // one of the "x" line, and plain joining gives the expected text.
    const std::string inserted = "l1\nx" + bytes + "yz\nl3";
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(load(kOriginal).result, 0);
        MemoryReader source(bytes);
        // Armed after the load and the source are ready, so n counts from the start of the
        // insertion.
        ekhost::failAllocation(n);
        const Outcome o = insertAt(TextPos{2, 2}, source);
        ekhost::stopFailing();
        // Lack of memory shows in the status; the result stays 0, as no host read failed.
        EXPECT_EQ(o.result, 0);
        const std::string saved = save(true);
        if (saved == inserted) {
            EXPECT_EQ(o.status, 0);
            EXPECT_GT(n, 5);
            break;
        }
        EXPECT_EQ(saved, kOriginal);
        EXPECT_EQ(o.status & ~EK_STATUS_NO_MEMORY, 0);
        undoOrRedo(true);  // whatever was logged undoes cleanly
        EXPECT_EQ(save(true), kOriginal);
    }
}

TEST_F(InsertStream, ColumnModeTypesEachLineBelowTheLast) {
    h->blockMode = EK_BLOCK_COLUMNS;
    const Outcome o = insertAt(TextPos{3, 1}, "AB\nCD\nEF\nGH");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(save(true), "l1AB\nxyCDz\nl3EF\r\n  GH");
    EXPECT_EQ(+h->columnBlock[0].column, 3);
    EXPECT_EQ(+h->columnBlock[0].line, 1);
    EXPECT_EQ(+h->columnBlock[1].column, 4);
    EXPECT_EQ(+h->columnBlock[1].line, 4);
}

}  // namespace
