// Properties over many random inputs (seeded, each seed printed on failure): editing sessions undo
// to their start and redo to their end byte for byte, step by step; loading and saving round-trip
// every byte sequence as the line cutting says; and the display of every line is the saved line
// with its tabs expanded.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fault_scenarios.h"
#include "kernel_loader.h"

namespace {

using ekhost::CommandList;
using faults::Session;

using faults::pos;

// ---- random sessions ----------------------------------------------------------------------------

struct Random {
    // The standard fixes the mt19937 sequence for a seed, so the seed printed on failure brings
    // the same draws back in the same build. Each draw advances this one generator: adding or
    // removing a draw anywhere changes all that follows for that seed.
    std::mt19937 gen;
    explicit Random(unsigned seed) : gen(seed) {}
    // Result is 0 to n - 1. n must be positive, as 0 would divide by zero.
    int below(int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return below(100) < percent; }
};

std::string randomText(Random &r) {
    // The table has 13 entries and below(13) indexes it; change both together.
    static const char *words[] = {"if", "x", "then", "\t", "  ", "foo", "(", ")", "{", "}", "bar", "a-b", "\tz"};
    std::string s;
    const int lines = 1 + r.below(30);
    for (int i = 0; i < lines; ++i) {
        const int n = r.below(9);
        for (int k = 0; k < n; ++k) s += words[r.below(13)];
        // Now and then a run of 200 to 899 bytes, so that long lines occur among the short ones.
        if (r.chance(3)) s += std::string(static_cast<size_t>(200 + r.below(700)), 'w');
        // Inner lines end in CR LF, the last one only half the time. One line without words or
        // line end makes the empty text, which is a valid start too.
        if (i + 1 < lines || r.chance(50)) s += "\r\n";
    }
    return s;
}

// One random command with arguments a host would send, appended to l. strings keeps the bytes
// that records point at alive until the list has run.
void randomCommand(Random &r, CommandList &l, int32_t lines, std::vector<std::string> &strings,
                   std::vector<ekhost::MemoryReader *> &sources, void **cell, uint8_t *found) {
    static const char *typed[] = {"word", "\t", "  x", "{\r}", "a\rb\rc", "(nested (x))", "\r"};
    // Both are drawn for every command, used or not. The line runs from 1 to lines + 2, so it may
    // lie past the end of the text; lines was counted before the list runs, and earlier commands
    // of the same list may change it.
    const int column = 1 + r.below(40);
    const int32_t line = 1 + r.below(lines + 2);
    // Cases 0 to 32 have their own labels and 33 falls to default. A new case needs a larger bound
    // here.
    switch (r.below(34)) {
    case 0: l.type(static_cast<uint8_t>(" abcxyz\t\r{}"[r.below(11)])); break;
    // The list gets a pointer into the stored string, so the element must not move until the list
    // has run; the caller reserves room for that.
    case 1: strings.push_back(typed[r.below(7)]); l.typeString(strings.back().c_str()); break;
    case 2: l.deleteChar(); break;
    case 3: l.backspace(); break;
    case 4: l.smartTab(); break;
    case 5: l.goToPosition(static_cast<int16_t>(column), line); break;
    case 6: l.move(static_cast<uint8_t>(r.below(4)), r.chance(50), r.chance(50)); break;
    case 7: l.lineDown().lineDown().charRight(); break;
    case 8: l.lineUp().lineEnd().charLeft(); break;
    case 9: l.textEnd(); break;
    case 10: l.pageDown().cursorRight().cursorLeft(); break;
    case 11: l.mark(static_cast<uint8_t>(2 + r.below(2)), 1); break;
    case 12: l.beginExtend().lineDown().charRight().extendToCursor().showBlock(); break;
    case 13: l.showBlock(); break;
    case 14: l.hideBlock(); break;
    case 15: l.setBlockMode(static_cast<uint8_t>(r.below(4))); break;
    case 16: l.showBlock().copyBlock(); break;
    case 17: l.showBlock().moveBlock(); break;
    case 18: l.showBlock().deleteBlock(0); break;
    // Case 14 may have hidden the block earlier, so the block commands show it first.
    case 19: l.setMark(4, pos(0, line)).setMark(5, pos(2, line + 1)).deleteBlock(1); break;
    case 20: l.showBlock().indentBlock(static_cast<int16_t>(r.below(9) - 4)); break;
    case 21: l.showBlock().foldCaseBlock(); break;
    case 22: l.showBlock().toggleCaseBlock(); break;
    // From -4 to 4, so both directions and the shift by nothing occur.
    case 23: l.showBlock().otherCaseBlock(); break;
    case 24: {
        // The reader lives on the heap, so its address holds when the vector grows. The caller
        // deletes it after the last step.
        sources.push_back(new ekhost::MemoryReader(r.chance(50) ? "in\r\nserted" : "one line"));
        l.insertStream(ekhost::MemoryReader::callback, sources.back()->userData());
        break;
    }
    case 25: {
        // The pattern bit and the search string are drawn apart from each other, so "{f}o" is
        // searched with and without EK_FIND_PATTERN.
        const int16_t options = EK_FIND_WHOLE_TEXT | EK_FIND_FROM_CURSOR | EK_FIND_FORWARD |
                                (r.chance(50) ? EK_FIND_PATTERN : 0) | (r.chance(30) ? EK_FIND_MATCH_CASE : 0);
        strings.push_back(r.chance(50) ? "x" : "{f}o");
        l.findFirst(options, strings.back().c_str(), cell, found);
        strings.push_back(r.chance(50) ? "XY" : "<\\0>");
        // The search is opened, used and ended within one list. If the list stops before endFind,
        // the cell stays set and the caller ends the search.
        l.replace(cell, strings.back().c_str()).findNext(cell, found).replace(cell, "").endFind(cell);
        break;
    }
    case 26: l.goToIndent().type('\r'); break;
    case 27: l.windowBottom().columnRight().deleteChar(); break;
    case 28: l.goToBytePosition(static_cast<int16_t>(column), line).tabMove(1, 1); break;
    case 29: l.setBookmark(static_cast<int16_t>(r.below(10))).goToBookmark(static_cast<int16_t>(r.below(10))); break;
    case 30: l.goToPrevious(); break;
    case 31: l.matchBracket(1, 1); break;
    case 32: l.clearMatch(); break;
    default: l.redrawLine(line).redraw(); break;
    }
}

// Options a host picks once per session; undo-related ones are left as they are.
int32_t randomOptions(Random &r) {
    int32_t options = 0x1002df;
    const int32_t bits[] = {EK_OPT_INSERT, EK_OPT_AUTO_INDENT, EK_OPT_REAL_TABS, EK_OPT_BACKSPACE_UNINDENT,
                            EK_OPT_KEEP_TRAILING_BLANKS, EK_OPT_TAB_INDENT, EK_OPT_CURSOR_IN_TABS,
                            EK_OPT_PERSISTENT_BLOCK, EK_OPT_TYPING_REPLACES_BLOCK, EK_OPT_SCROLL_PAST_END,
                            EK_OPT_FREE_CURSOR, EK_OPT_ROW_REDRAW_WHOLE};
    // XOR flips a bit: one that is set in the starting value is cleared, one that is clear is set.
    for (int32_t bit : bits)
        if (r.chance(30)) options ^= bit;
    return options;
}

// Every step's text is seen again, in reverse order while undoing one step at a time and in order
// while redoing: the walks pass through the same states the session did (steps that logged nothing
// left no state of their own, so the states seen are a subsequence of those recorded).
TEST(Properties, RandomSessionsUndoToTheStartAndRedoToTheEnd) {
    constexpr int kSeeds = 150, kSteps = 60;
    long steps = 0;
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // The heap is reset for each seed, so the block count at the bottom of the loop speaks for
        // this seed alone.
        ekhost::resetHeap();
        {
            Random r(seed);
            Session s(kernelInit(), {});
            ASSERT_NE(s.create(r.chance(50) ? EK_MIN_CHUNK_SIZE : 0), nullptr);
            ASSERT_EQ(s.load(randomText(r)), 0);
            // Written straight into the handle after the load, so the load itself ran under the
            // options the session was created with.
            s.handle()->options = randomOptions(r);
            // states[0] is the loaded text and states[k] the text after step k, 61 entries when
            // all steps have run.
            std::vector<std::string> states{s.text()};
            std::vector<std::string> strings;
            std::vector<ekhost::MemoryReader *> sources;
            void *cell = nullptr;
            uint8_t found = 0;
            // Strings held in the vector may keep short text inside the object, so a reallocation
            // would leave dangling pointers in the list. A step has at most 3 commands with at
            // most 2 strings each: 60 * 6 = 360, below the 480 reserved.
            strings.reserve(kSteps * 8);
            for (int step = 0; step < kSteps; ++step) {
                CommandList l;
                // The text is recorded once per list, so its one to three commands must undo
                // together. An undo that stopped between them would show a text missing from
                // states.
                l.beginUndoStep();
                for (int k = 1 + r.below(3); k > 0; --k)
                    randomCommand(r, l, s.handle()->lineCount, strings, sources, &cell, &found);
                l.end();
                const int16_t status = s.run(l);
                // Only the low byte has to be zero; other bits of the status may be set.
                ASSERT_EQ(status & 0xff, 0) << "step " << step << " failed with status " << status;
                if (cell != nullptr) {  // a search the list left open
                    CommandList e;
                    e.endFind(&cell).end();
                    s.quiet(e);
                }
                states.push_back(s.text());
                ++steps;
            }
            // The readers go before the walks begin: undo and redo have to work without the
            // streams that were inserted.
            for (ekhost::MemoryReader *m : sources) delete m;
            s.renderAll();

            // Undo one step at a time, then redo: each text met is a recorded one, in order.
            size_t j = states.size() - 1;
            // The guard ends the walk should canUndo never clear; the comparison with the first
            // state then still runs.
            for (int guard = 0; s.handle()->canUndo != 0 && guard < 1000; ++guard) {
                CommandList u;
                u.undo().end();
                ASSERT_EQ(s.quiet(u), 0);
                const std::string now = s.text();
                while (j > 0 && states[j] != now) --j;
                // j only moves down, so the order is checked as well as the text. With states A,
                // B, B, C an undo from C to B stops at index 2, and the next one to A passes index
                // 1 and ends at 0. An unknown text runs j down to 0 and fails here.
                ASSERT_EQ(states[j], now) << "an undo state the session never had, undo " << guard;
            }
            // Compared inside EXPECT_TRUE so that a failure prints the difference instead of two
            // whole texts.
            EXPECT_TRUE(s.text() == states.front()) << faults::difference(s.text(), states.front());
            j = 0;
            for (int guard = 0; s.handle()->canRedo != 0 && guard < 1000; ++guard) {
                CommandList u;
                u.redo().end();
                ASSERT_EQ(s.quiet(u), 0);
                // The same search upward, starting at the first state, where the undo walk must
                // have ended. It stops at the last entry, so an unknown text fails the comparison
                // below.
                const std::string now = s.text();
                while (j + 1 < states.size() && states[j] != now) ++j;
                ASSERT_EQ(states[j], now) << "a redo state the session never had, redo " << guard;
            }
            EXPECT_TRUE(s.text() == states.back()) << faults::difference(s.text(), states.back());
            s.renderAll();
            s.expectAccountingAgrees();
            EXPECT_TRUE(s.release());
        }
        // Counted after the inner scope has closed, when the session and its strings are gone.
        EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
    }
    RecordProperty("steps", static_cast<int>(steps));
    std::printf("[   CASES  ] random session steps: %ld\n", steps);
}

// ---- load and save ------------------------------------------------------------------------------

struct Line {
    // end holds one or two bytes, or none for a last line that the text leaves open.
    std::string bytes, end;
};

// Lines as loading cuts them: CR, LF, CR LF and LF CR end a line, lines keep 1024 bytes, a final
// line end makes no empty line, a last byte 26 is the end-of-file mark.
std::vector<Line> cutLines(const std::string &s, bool *eofMark) {
    std::vector<Line> lines;
    Line cur;
    *eofMark = false;
    // The body advances i itself: by one for a plain byte, by one or two for a line end.
    for (size_t i = 0; i < s.size();) {
        const char c = s[i++];
        if (c != '\r' && c != '\n') {
            // Bytes past the limit are dropped, not carried to a new line: 1100 bytes without a
            // line end give one line of 1024.
            if (cur.bytes.size() < EK_MAX_LINE_LENGTH) cur.bytes += c;
            if (i == s.size()) {
                // This looks at the last byte kept, so a 26 dropped by the length limit sets no
                // mark. The line is pushed even when the mark was all it held: "a\r\n\x1a" gives
                // the lines "a" and "".
                if (cur.bytes.back() == '\x1a') {
                    cur.bytes.pop_back();
                    *eofMark = true;
                }
                lines.push_back(cur);
            }
            continue;
        }
        cur.end = c;
        const char pair = c == '\r' ? '\n' : '\r';
        // Only the opposite byte joins the line end. "\r\r\n" is therefore CR and then CR LF, two
        // lines, and "\n\r\n" is LF CR and then LF.
        if (i < s.size() && s[i] == pair) cur.end += s[i++];
        lines.push_back(cur);
        cur = Line{};
    }
    return lines;
}

TEST(Properties, LoadingAndSavingRoundTripEveryByteSequence) {
    constexpr int kSeeds = 1000;
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Random r(seed);
        std::string bytes;
        // A plain array of nine bytes, matching below(9), so that the zero byte can be drawn like
        // the others.
        const char alphabet[] = {'a', 'b', '\r', '\n', '\t', ' ', '\0', '\x1a', '\xff'};
        for (int n = r.below(r.chance(20) ? 3000 : 200); n > 0; --n) bytes += alphabet[r.below(9)];
        // With two line ends among nine bytes, random lines stay short. A run of 1000 to 1199
        // bytes lands on both sides of the 1024 limit; the + 1 allows insertion at the very end
        // and into an empty text.
        if (r.chance(10)) bytes.insert(static_cast<size_t>(r.below(static_cast<int>(bytes.size()) + 1)),
                                       std::string(static_cast<size_t>(1000 + r.below(200)), 'L'));
        bool eofMark = false;
        const std::vector<Line> lines = cutLines(bytes, &eofMark);
        std::string kept, crlf;
        for (const Line &l : lines) {
            // kept has each line's own end, none for an open last line, while crlf closes every
            // line, that one included.
            kept += l.bytes + l.end;
            crlf += l.bytes + "\r\n";
        }
        if (lines.empty()) crlf = "\r\n";  // the one empty line of an empty text
        // Copied before the mark is added: both saves must end with byte 26, but the text read
        // back must not contain it.
        const std::string form = kept;
        if (eofMark) {
            kept += '\x1a';
            crlf += '\x1a';
        }

        ekhost::resetHeap();
        {
            Session s(kernelInit(), {});
            ASSERT_NE(s.create(r.chance(50) ? EK_MIN_CHUNK_SIZE : 0), nullptr);
            ekhost::MemoryReader source(bytes);
            // Pieces of 1 to 7 bytes can part a CR from its LF, so the line cutting has to carry
            // over from one piece to the next.
            source.setPieceSize(1 + r.below(r.chance(50) ? 7 : 9000));
            CommandList load;
            load.loadText(ekhost::MemoryReader::callback, source.userData()).end();
            ASSERT_EQ(s.run(load), 0);
            // Both forms come from the same session, so the first save must not alter what the
            // second one writes.
            for (bool keepLineEnds : {true, false}) {
                ekhost::MemoryWriter sink;
                CommandList save;
                save.saveText(ekhost::MemoryWriter::callback, sink.userData(), keepLineEnds ? 1 : 0).end();
                ASSERT_EQ(s.run(save), 0);
                const std::string &expected = keepLineEnds ? kept : crlf;
                EXPECT_TRUE(sink.bytes() == expected) << (keepLineEnds ? "own line ends: " : "CR LF: ")
                                                      << faults::difference(sink.bytes(), expected);
            }
            EXPECT_TRUE(s.text() == form) << "read back: " << faults::difference(s.text(), form);
            EXPECT_TRUE(s.release());
        }
        EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
    }
}

// ---- display ------------------------------------------------------------------------------------

// The next tab stop after column c (the stops' own rule, written out again).
int nextStop(const std::vector<int16_t> &stops, int interval, int c) {
    // The stops must ascend, as the first one past c is taken.
    for (int16_t s : stops)
        if (s > c) return s;
    const int b = stops.empty() ? 1 : stops.back();
    // Past the last stop, stops repeat every interval columns from b. With stops 5 and 9, interval
    // 4 and c = 10: k = 5, and 9 + 5 - 1 = 13. Standing on a stop moves on to the next: c = 9
    // gives k = 4 and again 13.
    const int k = c - b + interval;
    return b + k - k % interval;
}

// Every line of random texts under random tab stops: the display text is the line with each tab
// widened to the next stop (cut to the buffer), its width the columns written, its length the
// line's; lines outside the text show empty; the runs reach the last column.
TEST(Properties, TheDisplayOfEveryLineIsTheSavedLineWithTabsExpanded) {
    constexpr int kSeeds = 200;
    long lines = 0;
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Random r(seed);
        ekhost::resetHeap();
        {
            Session s(kernelInit(), {});
            ASSERT_NE(s.create(0), nullptr);
            std::string text;
            for (int n = 1 + r.below(25); n > 0; --n) {
                // At most 1023 bytes, so loading cuts nothing off.
                for (int k = r.below(r.chance(10) ? 1024 : 40); k > 0; --k) text += "ab\t c"[r.below(5)];
                text += "\r\n";
            }
            ASSERT_EQ(s.load(text), 0);
            std::vector<int16_t> stops;
            // At least 1, since nextStop takes a remainder by it.
            int16_t interval = static_cast<int16_t>(1 + r.below(12));
            for (int16_t c = 1, n = static_cast<int16_t>(r.below(6)); n > 0; --n) {
                // Each stop lies 1 to 9 columns past the one before, which keeps the list strictly
                // ascending and the first stop at 2 or later.
                c = static_cast<int16_t>(c + 1 + r.below(9));
                stops.push_back(c);
            }
            std::vector<uint8_t> record(static_cast<size_t>(EK_TAB_SETTINGS_SIZE(stops.size())), 0);
            const int16_t count = static_cast<int16_t>(stops.size());
            // The record is the count in bytes 0 and 1, the interval in bytes 2 and 3, then the
            // stops, two bytes each.
            std::memcpy(record.data(), &count, 2);
            std::memcpy(record.data() + 2, &interval, 2);
            // data() of an empty vector may be null, which memcpy must not be given even for zero
            // bytes.
            if (!stops.empty()) std::memcpy(record.data() + 4, stops.data(), 2 * stops.size());
            CommandList tabs;
            tabs.setTabs(reinterpret_cast<TabSettings *>(record.data())).end();
            ASSERT_EQ(s.run(tabs), 0);

            const std::string saved = s.text();
            std::vector<std::string> expectedLines;
            for (size_t from = 0; from < saved.size();) {
                // Every line has to end in CR LF: without one, find returns npos and at + 2 wraps
                // around.
                const size_t at = saved.find("\r\n", from);
                expectedLines.push_back(saved.substr(from, at - from));
                from = at + 2;
            }
            // The small buffer makes long lines fail and wide ones get cut. The large one can be
            // cut too, when a line holds many tabs.
            const int16_t bufferSize = static_cast<int16_t>(r.chance(50) ? 4096 : 300);
            std::vector<uint8_t> chars(static_cast<size_t>(bufferSize));
            std::vector<DisplayRun> runs(16);
            DisplayLine d{};
            d.textBuffer = chars.data();
            d.textBufferSize = bufferSize;
            d.runs = runs.data();
            d.runCapacity = 16;
            s.ki->prepareDisplay(0, &d, s.view());
            const int32_t count32 = s.handle()->lineCount;
            ASSERT_EQ(count32, static_cast<int32_t>(expectedLines.size()));
            // Starts one line before the text and ends one after it; both must succeed and show
            // empty.
            for (int32_t n = 0; n <= count32 + 1; ++n) {
                SCOPED_TRACE(testing::Message() << "line " << n);
                const std::string line = n >= 1 && n <= count32 ? expectedLines[static_cast<size_t>(n) - 1] : "";
                const uint8_t ok = s.ki->getDisplayLine(&d, n, s.view());
                // The extra byte is for the closing zero: in a buffer of 300 a line of 299 bytes
                // fits and one of 300 is refused, whatever its width.
                if (static_cast<int>(line.size()) + 1 > bufferSize) {  // no room even for the bytes
                    EXPECT_EQ(ok, 0);
                    continue;
                }
                ASSERT_EQ(ok, 1);
                std::string shown;
                int column = 1;
                for (char c : line) {
                    // Columns count from 1. With a stop at 5, "a\tb" puts a in column 1, blanks in
                    // 2 to 4 and b in 5.
                    const int to = c == '\t' ? nextStop(stops, interval, column) : column + 1;
                    for (; column < to; ++column) shown += c == '\t' ? ' ' : c;
                }
                // One byte stays free for the closing zero, checked below at index width.
                if (shown.size() > static_cast<size_t>(bufferSize - 1)) shown.resize(static_cast<size_t>(bufferSize - 1));
                const int16_t width = d.displayWidth, length = d.lineLength;
                EXPECT_EQ(std::string(reinterpret_cast<const char *>(chars.data()), static_cast<size_t>(width)), shown);
                EXPECT_EQ(chars[static_cast<size_t>(width)], 0);
                // The length counts bytes, not columns: "a\tb" with a stop at 5 has length 3 and
                // width 5.
                EXPECT_EQ(length, static_cast<int16_t>(line.size()));
                const int16_t runCount = d.runCount;
                ASSERT_EQ(runCount, 1);
                // The run goes on to the last column however short the text is, so an empty line
                // has one as well.
                EXPECT_EQ(runs[0].lastColumn, EK_MAX_CURSOR_COLUMN - 1);
                ++lines;
            }
            EXPECT_TRUE(s.release());
        }
        EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
    }
    RecordProperty("lines", static_cast<int>(lines));
}

}  // namespace
