// Line streaming: the line-end conventions, pairs split between pieces, cut lines, the end-of-file
// byte, the buffers on every exit, and the whole load and insertion into a store with their marks,
// chunk filling and behaviour under refused allocations.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "edit_fixture.h"
#include "text/line_edit.h"
#include "text/line_stream.h"

namespace {

// Hands out `bytes` in pieces of sizes[i % n] bytes (all at once when sizes is empty).
struct PieceSource {
    std::string bytes;
    std::vector<int> sizes;
    size_t at = 0;
    int calls = 0;
    int failAtCall = 0;  // this call (from 1) and all later ones return -1

    static int16_t read(int16_t capacity, uint8_t *buffer, void *data) {
        auto *s = static_cast<PieceSource *>(data);
        EXPECT_EQ(capacity, EK_STREAM_PIECE);
        ++s->calls;
        if (s->failAtCall != 0 && s->calls >= s->failAtCall) return -1;
        size_t n = std::min<size_t>(static_cast<size_t>(capacity), s->bytes.size() - s->at);
        if (!s->sizes.empty()) n = std::min<size_t>(n, static_cast<size_t>(s->sizes[(s->calls - 1) % s->sizes.size()]));
        std::memcpy(buffer, s->bytes.data() + s->at, n);
        s->at += n;
        return static_cast<int16_t>(n);
    }
};

struct Line {
    std::string text;
    int lineEnd;
    bool operator==(const Line &o) const { return text == o.text && lineEnd == o.lineEnd; }
};
void PrintTo(const Line &l, std::ostream *os) {
    *os << "{\"";
    for (char c : l.text) {
        if (c >= 32 && c < 127) *os << c;
        else *os << "\\" << static_cast<int>(static_cast<uint8_t>(c));
    }
    *os << "\", " << l.lineEnd << "}";
}

struct Collector {
    std::vector<Line> lines;
    int raiseAt = 0;  // the sink raises EK_ERR_NO_MEMORY on this line (from 1)
    ErrorContext *ctx = nullptr;

    static void sink(void *data, const LineRecord *r, const uint8_t *bytes) {
        auto *c = static_cast<Collector *>(data);
        EXPECT_EQ(+r->tag, 0);
        EXPECT_EQ(r->attribute(), 0);
        EXPECT_EQ(+r->state, EK_STATE_UNKNOWN);
        if (c->raiseAt != 0 && static_cast<int>(c->lines.size()) + 1 == c->raiseAt) raise(c->ctx, EK_ERR_NO_MEMORY);
        c->lines.push_back({std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(r->length)),
                            r->lineEnd()});
    }
};

struct LineStreamTest : EditTest {
    TextStore *text = &inst.text;

    struct Cut {
        std::vector<Line> lines;
        bool lineCut;
        bool eofMark;
    };
    Cut cut(const std::string &bytes, std::vector<int> sizes = {}) {
        PieceSource source{bytes, std::move(sizes)};
        Collector out;
        Cut result{{}, false, false};
        const int16_t code = guarded([&] {
            result.eofMark = readLines(text, PieceSource::read, &source, Collector::sink, &out, &result.lineCut);
        });
        EXPECT_EQ(code, 0);
        result.lines = out.lines;
        return result;
    }

    std::vector<Line> linesWithEnds() {
        std::vector<Line> out;
        for (int32_t i = 1; i <= countLines(text); ++i) {
            const LineRecord *r = getLine(text, i);
            out.push_back({std::string(reinterpret_cast<const char *>(r->bytes()), static_cast<size_t>(r->length)),
                           r->lineEnd()});
        }
        return out;
    }

    struct Streamed {
        TextPos start, end;
        bool lineCut, eofMark;
        int16_t code;
    };
    Streamed stream(bool whole, TextPos p, const std::string &bytes, std::vector<int> sizes = {}) {
        PieceSource source{bytes, std::move(sizes)};
        Streamed s{{}, {}, false, false, 0};
        s.code = guarded([&] {
            s.eofMark = streamIntoStore(text, whole, p, PieceSource::read, &source, &s.start, &s.end, &s.lineCut);
        });
        check(text);
        return s;
    }
    void loadEmpty() {
        clearStore(text);
        ensureLine(text);
    }
};

constexpr int CR = EK_EOL_CR, LF = EK_EOL_LF, CRLF = EK_EOL_CRLF, LFCR = EK_EOL_LFCR, NONE = EK_EOL_NONE;

// ---- cutting ----------------------------------------------------------------------------------

TEST_F(LineStreamTest, LineEndConventionsAndTheEndOfFileByte) {
    struct Case {
        std::string bytes;
        std::vector<Line> lines;
        bool eofMark;
    };
    const std::string nul("\0", 1);
    const Case cases[] = {
        {"", {}, false},
        {"abc", {{"abc", NONE}}, false},
        {"ab\ncd", {{"ab", LF}, {"cd", NONE}}, false},
        {"ab\n", {{"ab", LF}}, false},
        {"ab\r\ncd\r\n", {{"ab", CRLF}, {"cd", CRLF}}, false},
        {"a\n\rb", {{"a", LFCR}, {"b", NONE}}, false},
        {"a\r\rb", {{"a", CR}, {"", CR}, {"b", NONE}}, false},
        {"a\n\r\nb", {{"a", LFCR}, {"", LF}, {"b", NONE}}, false},
        {"\r\n\n\r\r\r\n\n", {{"", CRLF}, {"", LFCR}, {"", CR}, {"", CRLF}, {"", LF}}, false},
        {"t\tx" + nul + "\x1a" + "y", {{"t\tx" + nul + "\x1ay", NONE}}, false},
        {"abc\x1a", {{"abc", NONE}}, true},
        {"abc\r\n\x1a", {{"abc", CRLF}, {"", NONE}}, true},
        {"\x1a", {{"", NONE}}, true},
        {"abc\x1a\r\n", {{"abc\x1a", CRLF}}, false},  // 26 ends the text only as the last byte
        {"\x1a\x1a", {{"\x1a", NONE}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Cut got = cut(c.bytes);
        EXPECT_EQ(got.lines, c.lines);
        EXPECT_EQ(got.eofMark, c.eofMark);
        EXPECT_FALSE(got.lineCut);
    }
}

// Whatever the piece boundaries, the lines are those of the stream read in one piece.
TEST_F(LineStreamTest, PieceBoundariesNeverChangeTheLines) {
    const std::string streams[] = {"ab\r\ncd\n\re\r\rf\n\nend\x1a", "\r\n\r\n\n\r\n\r", "x\r\n\x1a"};
    for (const std::string &bytes : streams) {
        const Cut whole = cut(bytes);
        for (int size = 1; size < static_cast<int>(bytes.size()); ++size) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(bytes) << " in pieces of " << size);
            const Cut pieces = cut(bytes, {size});
            EXPECT_EQ(pieces.lines, whole.lines);
            EXPECT_EQ(pieces.eofMark, whole.eofMark);
        }
    }
    // A CR ending a full piece and the LF opening the next one are one line end.
    const std::string big = std::string(EK_STREAM_PIECE - 1, 'a').substr(0, 1000) + "\n" +
                            std::string(EK_STREAM_PIECE - 1002, 'b') + "\r\nc";
    ASSERT_EQ(big[EK_STREAM_PIECE - 1], '\r');
    const Cut got = cut(big);
    ASSERT_EQ(got.lines.size(), 3u);
    EXPECT_EQ(got.lines[1].lineEnd, CRLF);
    EXPECT_EQ(got.lines[2], (Line{"c", NONE}));
}

// Long random streams against the rules read one byte at a time: line ends at every place of the
// scan's windows and of the pieces, pairs across pieces, cut lines, and short pieces after full
// ones (whose old bytes stay in the buffer beyond the count).
TEST_F(LineStreamTest, RandomStreamsCutAsTheRulesSay) {
    const auto reference = [](const std::string &bytes) {
        Cut out{{}, false, false};
        std::string line;
        size_t i = 0;
        while (i < bytes.size()) {
            const char c = bytes[i++];
            if (c != '\r' && c != '\n') {
                line += c;
                continue;
            }
            int kind = c == '\r' ? CR : LF;
            if (i < bytes.size() && (bytes[i] == '\r' || bytes[i] == '\n') && bytes[i] != c) {
                kind = c == '\r' ? CRLF : LFCR;
                ++i;
            }
            if (line.size() > static_cast<size_t>(EK_MAX_LINE_LENGTH)) out.lineCut = true;
            out.lines.push_back({line.substr(0, EK_MAX_LINE_LENGTH), kind});
            line.clear();
        }
        const bool lastEnded = !bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n');
        if (!bytes.empty() && !lastEnded) {
            if (line.size() > static_cast<size_t>(EK_MAX_LINE_LENGTH)) {
                out.lineCut = true;
                line.resize(EK_MAX_LINE_LENGTH);
            } else if (line.back() == '\x1a') {
                out.eofMark = true;
                line.pop_back();
            }
            out.lines.push_back({line, NONE});
        }
        return out;
    };
    std::mt19937 rng(917);
    const std::vector<int> pieceSizes[] = {{}, {EK_STREAM_PIECE, 37}, {5000, EK_STREAM_PIECE, 1}, {64}, {63, 65}};
    for (int round = 0; round < 40; ++round) {
        std::string bytes;
        const size_t size = 1 + rng() % (3 * EK_STREAM_PIECE);
        const int longLines = round % 4;  // some rounds have lines past the limit
        while (bytes.size() < size) {
            const unsigned pick = rng() % 100;
            if (pick < 8) bytes += '\r';
            else if (pick < 20) bytes += '\n';
            else if (pick < 21) bytes += '\x1a';
            else if (pick < 22 && longLines != 0) bytes += std::string(1000 + rng() % 100, 'L');
            else bytes += static_cast<char>('a' + rng() % 26);
        }
        if (round % 5 == 0) bytes += '\x1a';
        const Cut want = reference(bytes);
        for (const std::vector<int> &sizes : pieceSizes) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << bytes.size() << " bytes, first piece "
                                            << (sizes.empty() ? 0 : sizes[0]));
            const Cut got = cut(bytes, sizes);
            ASSERT_EQ(got.lines.size(), want.lines.size());
            for (size_t i = 0; i < want.lines.size(); ++i) ASSERT_EQ(got.lines[i], want.lines[i]) << "line " << i + 1;
            EXPECT_EQ(got.lineCut, want.lineCut);
            EXPECT_EQ(got.eofMark, want.eofMark);
        }
    }
}

TEST_F(LineStreamTest, LongLinesKeepTheirFirst1024Bytes) {
    std::string body;
    for (int i = 0; i < 1030; ++i) body += static_cast<char>('a' + i % 26);
    for (const std::vector<int> &sizes : {std::vector<int>{}, std::vector<int>{100}, std::vector<int>{1024, 7}}) {
        SCOPED_TRACE(sizes.empty() ? 0 : sizes[0]);
        const Cut got = cut(body + "\r\nnext\x1a", sizes);
        ASSERT_EQ(got.lines.size(), 2u);
        EXPECT_EQ(got.lines[0], (Line{body.substr(0, EK_MAX_LINE_LENGTH), CRLF}));
        EXPECT_EQ(got.lines[1], (Line{"next", NONE}));
        EXPECT_TRUE(got.lineCut);
        EXPECT_TRUE(got.eofMark);
    }
    // Exactly 1024 bytes is no cut; a 26 dropped with the excess is no end-of-file mark.
    const Cut exact = cut(body.substr(0, EK_MAX_LINE_LENGTH) + "\n");
    EXPECT_FALSE(exact.lineCut);
    const Cut dropped = cut(body + "\x1a");
    EXPECT_TRUE(dropped.lineCut);
    EXPECT_FALSE(dropped.eofMark);
    EXPECT_EQ(dropped.lines[0].text.size(), static_cast<size_t>(EK_MAX_LINE_LENGTH));
}

// A failing source is the end of the stream to the cutter: the lines before it are delivered.
TEST_F(LineStreamTest, ANegativeCountEndsTheStream) {
    PieceSource source{"ab\ncd\nef", {3}};
    source.failAtCall = 3;
    Collector out;
    bool lineCut = true;
    const int16_t code = guarded([&] { readLines(text, PieceSource::read, &source, Collector::sink, &out, &lineCut); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.lines, (std::vector<Line>{{"ab", LF}, {"cd", LF}}));
    EXPECT_FALSE(lineCut);
}

// The two buffers are obtained first and released on every exit (TearDown checks for leaks).
TEST_F(LineStreamTest, BuffersAreReleasedOnEveryExit) {
    for (long refused = 1; refused <= 2; ++refused) {
        SCOPED_TRACE(refused);
        PieceSource source{"ab\n", {}};
        Collector out;
        bool lineCut = false;
        FakeHost::failAt = FakeHost::requests + refused;
        const int16_t code = guarded([&] { readLines(text, PieceSource::read, &source, Collector::sink, &out, &lineCut); });
        FakeHost::failAt = 0;
        EXPECT_EQ(code, EK_ERR_NO_MEMORY);
        EXPECT_EQ(source.calls, 0) << "nothing is read without both buffers";
        EXPECT_EQ(+inst.ownAllocator.blocks, 0);
    }
    PieceSource source{"ab\ncd\nef", {}};
    Collector out;
    out.raiseAt = 2;
    out.ctx = inst.errorContext;
    bool lineCut = false;
    const int16_t code = guarded([&] { readLines(text, PieceSource::read, &source, Collector::sink, &out, &lineCut); });
    EXPECT_EQ(code, EK_ERR_NO_MEMORY);
    EXPECT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(+inst.ownAllocator.blocks, 0);
    EXPECT_EQ(got(inst.errorContext->top), nullptr);
}

// ---- into the store -----------------------------------------------------------------------------

TEST_F(LineStreamTest, WholeLoadsReplaceTheEmptyLine) {
    struct Case {
        std::string bytes;
        std::vector<Line> lines;
        TextPos end;
    };
    const Case cases[] = {
        {"ab\ncd", {{"ab", LF}, {"cd", NONE}}, pos(2, 2)},
        {"ab\n", {{"ab", LF}}, pos(2, 1)},
        {"", {{"", NONE}}, pos(0, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        loadEmpty();
        const Streamed s = stream(true, pos(0, 1), c.bytes);
        EXPECT_EQ(s.code, 0);
        EXPECT_EQ(linesWithEnds(), c.lines);
        EXPECT_EQ(s.start, pos(0, 1));
        EXPECT_EQ(s.end, c.end);
    }
}

// The bulk fill rule: a chunk takes a record only while 10 times its size is free, so a line of
// more than 819 bytes opens a chunk of its own and the emptied first chunk stays empty.
TEST_F(LineStreamTest, WholeLoadFillsChunksByTheBulkRule) {
    loadEmpty();
    std::string bytes = std::string(900, 'L') + "\n";
    for (int i = 0; i < 1000; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line%04d\n", i);  // 8 bytes: records of 20
        bytes += line;
    }
    const Streamed s = stream(true, pos(0, 1), bytes, {777});
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(got(store->cacheChunk), &chunk(0)) << "the lookup cache is reset";
    EXPECT_EQ(countLines(text), 1001);
    EXPECT_EQ(linesOf(text)[1000], "line0999");
    EXPECT_EQ(s.end, pos(8, 1001));
    EXPECT_EQ(+chunk(0).lines, 0);
    EXPECT_EQ(getLine(text, 1)->length, 900);
    ASSERT_GT(chunkCount(), 3);
    for (int i = 1; i < chunkCount(); ++i) {
        SCOPED_TRACE(i);
        const int freeBytes = store->chunkSize - used(i);
        EXPECT_GE(freeBytes, 9 * 20);  // room left for editing
        if (i + 1 < chunkCount()) {
            EXPECT_LT(freeBytes, 10 * 20);
        }
    }
}

TEST_F(LineStreamTest, InsertionWithinALine) {
    load(text, {"l1", "l2", "l3", "l4", "xyz", "l6"});
    const int32_t onZ = addMark(text, pos(2, 5));
    const int32_t onNext = addMark(text, pos(1, 6));
    const Streamed s = stream(false, pos(1, 5), "abc");
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(linesOf(text), (std::vector<std::string>{"l1", "l2", "l3", "l4", "xabcyz", "l6"}));
    EXPECT_EQ(s.start, pos(1, 5));
    EXPECT_EQ(s.end, pos(4, 5));
    EXPECT_EQ(getMark(text, onZ), pos(5, 5));
    EXPECT_EQ(getMark(text, onNext), pos(1, 6));
    EXPECT_EQ(+text->nextMarkId, onNext + 1) << "temporary marks are gone";
}

TEST_F(LineStreamTest, InsertionOfWholeLines) {
    for (int kind : {EK_EOL_LF, EK_EOL_NONE}) {
        SCOPED_TRACE(kind);
        load(text, {"l1", "l2", "l3", "l4", "xyz"}, 2, kind);
        const int32_t onZ = addMark(text, pos(2, 5));
        const Streamed s = stream(false, pos(1, 5), "ab\r\ncd\r\n");
        EXPECT_EQ(s.code, 0);
        EXPECT_EQ(linesOf(text), (std::vector<std::string>{"l1", "l2", "l3", "l4", "xab", "cd", "yz"}));
        EXPECT_EQ(s.start, pos(1, 5));
        EXPECT_EQ(s.end, pos(0, 7));
        EXPECT_EQ(getLine(text, 5)->lineEnd(), kind == EK_EOL_NONE ? EK_EOL_DEFAULT : kind);
        EXPECT_EQ(getLine(text, 6)->lineEnd(), EK_EOL_CRLF);
        EXPECT_EQ(getLine(text, 7)->lineEnd(), kind);
        EXPECT_EQ(getMark(text, onZ), pos(1, 7));
        deleteMark(text, onZ);
    }
}

TEST_F(LineStreamTest, InsertionOfAnEmptyStreamChangesNothing) {
    load(text, {"xyz"});
    const Streamed s = stream(false, pos(1, 1), "");
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(linesOf(text), std::vector<std::string>{"xyz"});
    EXPECT_EQ(s.start, pos(1, 1));
    EXPECT_EQ(s.end, pos(1, 1));
    EXPECT_EQ(chunkCount(), 1) << "no split was made";
}

// A join that would pass 1024 bytes is not made: the parts stay lines of their own, and the range
// reported covers the line break that now parts them, so deleting it gives the text back.
TEST_F(LineStreamTest, JoinsBeyondTheLineLimitLeaveSeparateLines) {
    const std::string head(500, 'h'), tail(500, 't'), body(600, 'b');
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {body, {head, body, tail}},            // neither join fits
        {body + "\n", {head, body, tail}},     // the head join does not fit
        {"x\n" + body, {head + "x", body, tail}},  // the tail join does not fit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.size());
        load(text, {head + tail});
        const int32_t onTail = addMark(text, pos(500, 1));
        const Streamed s = stream(false, pos(500, 1), c.bytes);
        ASSERT_EQ(s.code, 0);
        EXPECT_EQ(linesOf(text), c.lines);
        EXPECT_EQ(getMark(text, onTail), pos(0, 3));
        guarded([&] { deleteRange(text, s.start, s.end); });
        EXPECT_EQ(linesOf(text), std::vector<std::string>{head + tail});
        EXPECT_EQ(getMark(text, onTail), pos(500, 1));
        deleteMark(text, onTail);
    }
}

// Refusing each allocation in turn: the error comes back, the store is sound, and deleting the
// reported range restores the text and the marks. The second case leaves the last streamed line
// and the tail in full chunks, so that their join itself needs a new chunk.
TEST_F(LineStreamTest, RefusedAllocationsDuringAnInsertionLeaveARemovableRange) {
    struct Case {
        std::vector<std::string> original;
        TextPos p;
        std::string bytes;
    };
    std::vector<Case> cases(2);
    cases[0].original = {"l1", "head|tail", "l3"};
    cases[0].p = pos(5, 2);
    cases[0].bytes = "first\n";
    for (int i = 0; i < 40; ++i) cases[0].bytes += std::string(300, static_cast<char>('a' + i % 26)) + "\n";
    cases[0].bytes += "last";
    // The tail's chunk keeps 42 bytes free and the last streamed line's chunk 900 (the bulk fill
    // stops at 10 times a record of 100): neither line fits beside the other, nor does the joined
    // record (1004 bytes) fit where the last streamed line lies.
    cases[1].original = {"h" + std::string(904, 't')};
    for (int i = 0; i < 7; ++i) cases[1].original.push_back(std::string(1000, static_cast<char>('0' + i)));
    cases[1].original.push_back(std::string(138, 'z'));
    cases[1].p = pos(1, 1);
    cases[1].bytes = std::string(68, 'f') + "\n";
    for (int i = 0; i < 71; ++i) cases[1].bytes += std::string(90, 'm') + "\n";
    cases[1].bytes += std::string(90, 'x');

    for (const Case &c : cases) {
        // The expected text: the stream's line ends are all LF here.
        std::string joined;
        for (size_t i = 0; i < c.original.size(); ++i) joined += (i ? "\n" : "") + c.original[i];
        size_t at = static_cast<size_t>(c.p.column);
        for (int32_t i = 1; i < c.p.line; ++i) at += c.original[static_cast<size_t>(i - 1)].size() + 1;
        joined.insert(at, c.bytes);
        std::vector<std::string> expected(1);
        for (char ch : joined) {
            if (ch == '\n') expected.emplace_back();
            else expected.back() += ch;
        }
        bool joinRefused = false;
        for (long n = 1;; ++n) {
            SCOPED_TRACE(n);
            load(text, c.original);
            const int32_t onTail = addMark(text, c.p);
            const int32_t below = addMark(text, pos(1, c.p.line + 1));
            FakeHost::failAt = FakeHost::requests + n;
            const Streamed s = stream(false, c.p, c.bytes, {1000});
            FakeHost::failAt = 0;
            if (s.code == 0) {
                EXPECT_EQ(linesOf(text), expected);
                EXPECT_EQ(getMark(text, onTail), s.end);
                EXPECT_EQ(getMark(text, below), pos(1, static_cast<int32_t>(expected.size()) - static_cast<int32_t>(c.original.size()) + c.p.line + 1));
                break;
            }
            ASSERT_EQ(s.code, EK_ERR_NO_MEMORY);
            EXPECT_EQ(s.start, c.p);
            EXPECT_EQ(got(inst.errorContext->top), nullptr);
            // Every streamed line is in, with neither join made: the first join was refused.
            if (countLines(text) == static_cast<int32_t>(expected.size() + 2)) joinRefused = true;
            ASSERT_EQ(guarded([&] { deleteRange(text, s.start, s.end); }), 0);
            check(text);
            EXPECT_EQ(linesOf(text), c.original);
            EXPECT_EQ(getMark(text, onTail), c.p);
            EXPECT_EQ(getMark(text, below), pos(1, c.p.line + 1));
            deleteMark(text, below);
            deleteMark(text, onTail);
            EXPECT_EQ(+text->nextMarkId, EK_FIXED_MARKS) << "temporary marks are gone";
        }
        if (&c == &cases[1]) {
            EXPECT_TRUE(joinRefused) << "the scenario must refuse the join";
        }
    }
}

// A refused whole load keeps a prefix of the lines, and the store always has at least one line.
TEST_F(LineStreamTest, RefusedAllocationsDuringAWholeLoadKeepWhatWasRead) {
    std::vector<std::string> expected{std::string(1000, 'x')};
    std::string bytes = expected[0] + "\n";
    for (int i = 0; i < 60; ++i) {
        expected.push_back(std::string(200, static_cast<char>('a' + i % 26)));
        bytes += expected.back() + "\n";
    }
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        loadEmpty();
        FakeHost::failAt = FakeHost::requests + n;
        const Streamed s = stream(true, pos(0, 1), bytes);
        FakeHost::failAt = 0;
        const std::vector<std::string> got = linesOf(text);
        ASSERT_GE(got.size(), 1u);
        if (s.code == 0) {
            EXPECT_EQ(got, expected);
            break;
        }
        ASSERT_EQ(s.code, EK_ERR_NO_MEMORY);
        if (got == std::vector<std::string>{""}) continue;  // nothing delivered
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
        EXPECT_EQ(s.end, pos(static_cast<int>(got.back().size()), static_cast<int32_t>(got.size())));
    }
}

}  // namespace
