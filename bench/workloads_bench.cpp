// Workloads through the binary interface only: command lists run by EK_RUN_COMMANDS with the
// host library's streams and command-list builder, display through the entry points. Each
// kernel figure has its baseline (W*_..._Baseline) measured in the same run. A workload whose
// commands fail with EK_STATUS_FAILED is reported as not available.
//
// Lists are built before their timed run: the host's building is not the kernel's cost.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_host.h"
#include "c_keywords.h"
#include "ek_streams.h"

namespace {

using namespace ekbench;
using ekhost::CommandList;

// The index is not checked, so it has to be one of the registered size arguments, which run from 0
// to 2.
const char *sizeName(int64_t index) { return kGrowthSizes[index]; }

// Runs a list and judges it; `what` names the command that would be missing.
bool runOk(benchmark::State &state, Instance &inst, CommandList &l, const char *what) {
    // skip() gives true when the run has to stop, so the answer is turned round here: callers go
    // on while runOk is true, and simply return when it is false because the state already carries
    // the message.
    return !skip(state, judge(inst.run(l), what));
}

// A sink of the host library's stream kind that writes into memory reserved in advance, so that
// the measured save is not a string growing.
class BufferWriter : public ekhost::WriteStream {
public:
    // The vector is sized, not merely reserved, so every byte is written once here, before the
    // clock starts, and consume() never allocates.
    explicit BufferWriter(size_t capacity) : bytes_(capacity) {}
    // Counts the bytes accepted so far, not the capacity; comparisons with the corpus must use
    // this length.
    size_t size() const { return used_; }
    const uint8_t *data() const { return bytes_.data(); }

protected:
    bool consume(const uint8_t *bytes, int count) override {
        // A piece that does not fit is refused whole, so the buffer never holds part of one.
        // Callers give a capacity of the expected size plus EK_STREAM_PIECE, so a save that writes
        // slightly too much still fits and shows up as a wrong size.
        if (used_ + static_cast<size_t>(count) > bytes_.size()) return false;
        std::memcpy(bytes_.data() + used_, bytes, static_cast<size_t>(count));
        used_ += static_cast<size_t>(count);
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

// Counts matches without overlaps, from left to right and byte for byte. The word must not be
// empty: with a length of 0 the position would never move on and the loop would not end.
size_t countOccurrences(const std::string &text, const char *word) {
    size_t n = 0, len = std::strlen(word);
    const char *p = text.data(), *end = p + text.size();
    // memmem takes both lengths, so a zero byte in the text does not end the search as it would
    // with strstr.
    while (const void *hit = memmem(p, static_cast<size_t>(end - p), word, len)) {
        ++n;
        // Going on behind the whole match keeps matches apart: "aa" is found twice in "aaaa", at 0
        // and 2, not three times.
        p = static_cast<const char *>(hit) + len;
    }
    return n;
}

// ---- W1, W2 and W2b: load, save and read ------------------------------------------------------

// Arguments of the streaming workloads and their baselines: corpus size index, line ends (0 LF,
// 1 CR LF).
LineEnds lineEndsArg(const benchmark::State &state) { return state.range(1) != 0 ? LineEnds::crlf : LineEnds::lf; }

// Every size of kGrowthSizes, LF and CR LF.
void streamArgs(benchmark::internal::Benchmark *b) { b->ArgNames({"size", "crlf"})->ArgsProduct({{0, 1, 2}, {0, 1}}); }

// On null the benchmark is already marked as failed with the file's name, so callers only have to
// return.
const Corpus *streamedCorpus(benchmark::State &state) {
    const Corpus *c = corpus(sizeName(state.range(0)), lineEndsArg(state));
    if (c == nullptr) state.SkipWithError(("failed: corpus-" + std::string(sizeName(state.range(0))) + ".txt missing").c_str());
    return c;
}

// One operation is one pass over the whole corpus, so the throughput is the corpus size times the
// number of iterations.
void reportBytes(benchmark::State &state, const Corpus &c) {
    setOps(state, 1);
    state.counters["text_bytes"] = static_cast<double>(c.bytes.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes.size()));
}

// Into a fresh instance each time (created and released untimed), as a host opens a file.
void W1_Load(benchmark::State &state) {
    // Set by the probe but used after the probe is gone, so the corpus has to outlive the instance
    // it was loaded into.
    const Corpus *c = nullptr;
    {
        Instance probe;  // the fallback label and a missing corpus are reported from here
        if (!setUpLoaded(state, probe, sizeName(state.range(0)), &c, lineEndsArg(state))) return;
    }
    for (auto _ : state) {
        Instance inst;
        // The reader and the list are made anew for each run, so that every load starts at the
        // first byte, and before the first tick, so that making them is not timed.
        ekhost::MemoryReader reader(c->bytes);
        CommandList l;
        l.loadText(ekhost::ReadStream::callback, reader.userData()).end();
        uint64_t t0 = ticks();
        int16_t status = inst.run(l);
        uint64_t t1 = ticks();
        if (skip(state, judge(status, "EK_CMD_LOAD_TEXT (opcode 4)"))) return;
        // result(0) belongs to the load, the first command of the list. A run can return normally
        // although the command itself reported an error, so both that result and the line count
        // are checked before the time is accepted.
        if (l.result(0) != 0 || inst.shared()->lineCount != static_cast<int32_t>(c->lines())) {
            state.SkipWithError("failed: the load did not give the corpus lines");
            return;
        }
        // Google Benchmark expects seconds here, hence the factor 1e-9 on nanoseconds. All
        // workloads with manual time follow this rule.
        state.SetIterationTime(ticksToNs(t1 - t0) * 1e-9);
    }
    reportBytes(state, *c);
}

// The line count counts LFs, for the CR LF text too.
void W1_Load_Baseline(benchmark::State &state) {
    const Corpus *c = streamedCorpus(state);
    if (c == nullptr) return;
    for (auto _ : state) {
        // Allocating and freeing stay inside the loop on purpose: loading a text has to find
        // memory for it too, so the baseline pays for that as well.
        auto *copy = static_cast<char *>(std::malloc(c->bytes.size()));
        std::memcpy(copy, c->bytes.data(), c->bytes.size());
        size_t lines = 0;
        const char *p = copy, *end = copy + c->bytes.size();
        // Each hit moves p one byte behind the LF. For "a\nb\n" this gives 2; bytes after the last
        // LF add nothing, and a search over the remaining 0 bytes returns null and ends the loop.
        while ((p = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr) {
            ++lines;
            ++p;
        }
        // Without a use of the count the compiler could drop the whole scan.
        benchmark::DoNotOptimize(lines);
        std::free(copy);
    }
    reportBytes(state, *c);
}

void W2_Save(benchmark::State &state) {
    Instance inst;
    const Corpus *c = nullptr;
    if (!setUpLoaded(state, inst, sizeName(state.range(0)), &c, lineEndsArg(state))) return;
    for (auto _ : state) {
        // A new sink for every iteration, since the sink only appends and has no way back to an
        // empty state.
        BufferWriter out(c->bytes.size() + EK_STREAM_PIECE);
        CommandList l;
        // The last argument, 1, keeps the line ends as loaded. The CR LF corpus could not come
        // back byte for byte without it.
        l.saveText(ekhost::WriteStream::callback, out.userData(), 1).end();
        uint64_t t0 = ticks();
        int16_t status = inst.run(l);
        uint64_t t1 = ticks();
        if (skip(state, judge(status, "EK_CMD_SAVE_TEXT (opcode 5)"))) return;
        // The sizes are compared before the bytes, so memcmp reads only what was written and stays
        // inside the corpus.
        if (l.result(0) != 0 || out.size() != c->bytes.size() ||
            std::memcmp(out.data(), c->bytes.data(), out.size()) != 0) {
            state.SkipWithError("failed: the saved bytes differ from the corpus");
            return;
        }
        state.SetIterationTime(ticksToNs(t1 - t0) * 1e-9);
    }
    reportBytes(state, *c);
}

void W2b_ReadPieces(benchmark::State &state) {
    Instance inst;
    const Corpus *c = nullptr;
    if (!setUpLoaded(state, inst, sizeName(state.range(0)), &c, lineEndsArg(state))) return;
    // piece receives one read at a time, while all collects the pieces for the comparison and has
    // room for one piece beyond the corpus.
    std::vector<uint8_t> piece(EK_STREAM_PIECE), all(c->bytes.size() + EK_STREAM_PIECE);
    // The lists below keep the addresses of reader, piece and count and are run again and again,
    // so these variables must live as long as the lists and must not be moved.
    TextReader reader{};
    int16_t count = 0;
    CommandList begin, read, finish;
    begin.beginRead(&reader).end();
    read.readText(&reader, piece.data(), EK_STREAM_PIECE, &count).end();
    finish.endRead().end();
    for (auto _ : state) {
        size_t used = 0;
        // total adds up only the time spent inside inst.run; copying the pieces together and
        // judging the status lie between the tick readings and are not counted.
        uint64_t total = 0, t0 = ticks();
        int16_t status = inst.run(begin);
        total += ticks() - t0;
        if (skip(state, judge(status, "EK_CMD_BEGIN_READ (opcode 67)"))) return;
        for (;;) {
            t0 = ticks();
            status = inst.run(read);
            total += ticks() - t0;
            if (skip(state, judge(status, "EK_CMD_READ_TEXT (opcode 46)"))) {
                // The read begun above is ended before leaving, so that the instance is not
                // released in the middle of it.
                inst.run(finish);
                return;
            }
            // A count of 0 or less is the end of the text. The second test keeps the copy inside
            // all; since a piece is at most EK_STREAM_PIECE bytes, it can only stop the loop when
            // more than the corpus has been read already, and the size check below then reports
            // it.
            if (count <= 0 || used + static_cast<size_t>(count) > all.size()) break;
            std::memcpy(all.data() + used, piece.data(), static_cast<size_t>(count));
            used += static_cast<size_t>(count);
        }
        t0 = ticks();
        status = inst.run(finish);
        total += ticks() - t0;
        if (skip(state, judge(status, "EK_CMD_END_READ (opcode 68)"))) return;
        if (used != c->bytes.size() || std::memcmp(all.data(), c->bytes.data(), used) != 0) {
            state.SkipWithError("failed: the pieces read differ from the corpus");
            return;
        }
        state.SetIterationTime(ticksToNs(total) * 1e-9);
    }
    reportBytes(state, *c);
}

// The baseline of W2 and W2b on the same bytes.
void W2_Memcpy_Baseline(benchmark::State &state) {
    const Corpus *c = streamedCorpus(state);
    if (c == nullptr) return;
    // Allocated once outside the loop, unlike in the load's baseline: this one stands for moving
    // the bytes only.
    std::vector<char> out(c->bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), c->bytes.data(), c->bytes.size());
        // A barrier for the compiler, which must take the copied bytes as read by someone and
        // cannot drop or merge the copies.
        benchmark::ClobberMemory();
    }
    reportBytes(state, *c);
}

// ---- W3 and W4: keystrokes, undo, redo ---------------------------------------------------------

constexpr int32_t kUndoLimit = 1000000;  // every keystroke of the run stays undoable

// A cursor position on a byte of a corpus line (never inside a tab's span), in visual form.
TextPos randomPosition(const Corpus &c, Random &rnd) {
    // Lines count from 0 in the corpus arrays and from 1 in a TextPos, hence the + 1 in the
    // result.
    size_t line0 = rnd.below(static_cast<uint32_t>(c.lines()));
    // The + 1 admits the position behind the last byte: a line of 4 bytes offers 0 to 4, and an
    // empty line still offers 0.
    uint32_t byte = rnd.below(c.lineLength[line0] + 1);
    return TextPos{visualColumn(c, line0, byte), static_cast<int32_t>(line0 + 1)};
}

// Runs in a list of its own, so that callers can keep the cursor's way to the position out of the
// keystroke's time.
bool moveCursor(benchmark::State &state, Instance &inst, TextPos p) {
    CommandList move;
    move.goToPosition(p.column, p.line).end();
    return runOk(state, inst, move, "EK_CMD_GO_TO_POSITION (opcode 69)");
}

// One keystroke: [begin undo step, type, end]. Timed into samples when given.
bool keystroke(benchmark::State &state, Instance &inst, uint8_t ch, Samples *samples) {
    CommandList l;
    // The commands' results are numbered by their place in the list: 0 is the undo step, 1 the
    // keystroke, which is the one examined below.
    l.beginUndoStep().type(ch).end();
    uint64_t t0 = ticks();
    int16_t status = inst.run(l);
    uint64_t t1 = ticks();
    if (skip(state, judge(status, "EK_CMD_TYPE (opcode 44)"))) return false;
    if (l.result(1) != 0) {
        state.SkipWithError("failed: EK_CMD_TYPE refused a keystroke");
        return false;
    }
    // Added only after the status and the result were found good, so a refused keystroke never
    // enters the statistics.
    if (samples != nullptr) samples->add(t1 - t0);
    return true;
}

bool setUndoLimit(benchmark::State &state, Instance &inst) {
    CommandList l;
    // W4 makes 100000 cursor moves and 100000 keystrokes. Even if every one of them were a step,
    // that is 200000, well below the limit of 1000000, so no step is dropped while the text is
    // being typed.
    l.setUndoLimit(kUndoLimit).end();
    return runOk(state, inst, l, "EK_CMD_SET_UNDO_LIMIT (opcode 83)");
}

// Types `positions` runs of runLength characters, each run at a random position reached by its own
// untimed list. With samples, every keystroke list is timed.
bool typeRuns(benchmark::State &state, Instance &inst, const Corpus &c, int positions, int runLength,
              Samples *samples) {
    // The fixed seed gives the same positions in every run, so figures from different runs are
    // about the same work.
    Random rnd(31);
    uint8_t ch = 'a';
    for (int i = 0; i < positions; ++i) {
        // Positions are drawn from the corpus as loaded, not from the text typed so far. The line
        // numbers still hold, because only letters are typed and none of them starts a new line.
        if (!moveCursor(state, inst, randomPosition(c, rnd))) return false;
        for (int k = 0; k < runLength; ++k) {
            if (!keystroke(state, inst, ch, samples)) return false;
            // The letters go round from a to z and are not started again for a new run: with runs
            // of 10 characters the first types a to j and the second begins at k.
            ch = ch == 'z' ? 'a' : static_cast<uint8_t>(ch + 1);
        }
    }
    return true;
}

// Arguments: corpus size index, number of positions, run length.
void W3_Keystroke(benchmark::State &state) {
    const int positions = static_cast<int>(state.range(1));
    const int runLength = static_cast<int>(state.range(2));
    for (auto _ : state) {
        // Typing changes the text and fills the undo history, so each iteration starts from an
        // instance of its own, loaded untimed.
        Instance inst;
        if (!setUpLoaded(state, inst, sizeName(state.range(0)))) return;
        if (!setUndoLimit(state, inst)) return;
        // Not checked for null: setUpLoaded has just succeeded with the same size.
        const Corpus *c = corpus(sizeName(state.range(0)));
        Samples samples;
        // Room for all samples is taken now, so that adding one never reallocates between two
        // timed keystrokes.
        samples.reserve(static_cast<size_t>(positions * runLength));
        if (!typeRuns(state, inst, *c, positions, runLength, &samples)) return;
        // total() is already in nanoseconds although add() takes ticks, so ticksToNs must not be
        // applied again.
        state.SetIterationTime(samples.total() * 1e-9);
        samples.report(state);
    }
}

void W4_UndoRedo(benchmark::State &state) {
    constexpr int kKeystrokes = 100000;
    for (auto _ : state) {
        Instance inst;
        const Corpus *c = nullptr;
        if (!setUpLoaded(state, inst, "5m", &c)) return;
        if (!setUndoLimit(state, inst)) return;
        // A run length of 1 puts every keystroke at a random position of its own, so the undo and
        // redo walks jump about the text. No samples are passed, as typing is only the preparation
        // here.
        if (!typeRuns(state, inst, *c, kKeystrokes, 1, nullptr)) return;
        Samples undo, redo;
        undo.reserve(kKeystrokes);
        redo.reserve(kKeystrokes);
        CommandList u, r;
        // The two lists are built once and run 100000 times each, which leaves nothing but the run
        // itself between the tick readings.
        u.undo().end();
        r.redo().end();
        for (int i = 0; i < kKeystrokes; ++i) {
            uint64_t t0 = ticks();
            int16_t status = inst.run(u);
            uint64_t t1 = ticks();
            if (skip(state, judge(status, "EK_CMD_UNDO (opcode 65)"))) return;
            undo.add(t1 - t0);
        }
        // Undo lists that did nothing would give a splendid figure; a redo history that is still
        // empty after the walk gives them away.
        if (inst.shared()->canRedo == 0) {
            state.SkipWithError("failed: nothing to redo after the undo walk");
            return;
        }
        // Redo runs exactly as often as undo did, so it has to use up the whole redo history,
        // which the check after the loop confirms through canRedo.
        for (int i = 0; i < kKeystrokes; ++i) {
            uint64_t t0 = ticks();
            int16_t status = inst.run(r);
            uint64_t t1 = ticks();
            if (skip(state, judge(status, "EK_CMD_REDO (opcode 66)"))) return;
            redo.add(t1 - t0);
        }
        if (inst.shared()->canRedo != 0) {
            state.SkipWithError("failed: redo history left after redoing every step");
            return;
        }
        state.SetIterationTime((undo.total() + redo.total()) * 1e-9);
        // The prefixes keep the counters of the two sample sets apart; without them the second
        // report would overwrite the first.
        undo.report(state, "undo_");
        redo.report(state, "redo_");
    }
}

// ---- W5 and W6: search -----------------------------------------------------------------------

const char *const kRareWord = "quuxly_frob";
// The kernel's spelling, with \< and \> for the start and end of a word. It matches size_t but not
// the x_t in x_type, where the word goes on behind the t.
const char *const kTypePattern = "\\<[A-Za-z_]*_t\\>";
// The same pattern for PCRE2, where \< would be a plain < and both word ends are written \b. W6
// compares the counts of the two, so a change to one pattern has to be made in the other as well.
const char *const kTypePatternPcre = "\\b[A-Za-z_]*_t\\b";
constexpr int16_t kFindAll = EK_FIND_WHOLE_TEXT | EK_FIND_FROM_CURSOR | EK_FIND_FORWARD;

// Finds every match from the start of the text: find-first, then find-next until nothing is found,
// then end-find; each its own list, all timed. Returns the number of matches, -1 after a skip.
long findAll(benchmark::State &state, Instance &inst, int16_t options, const char *text, uint64_t *elapsed) {
    // handle and found are written by the kernel through the addresses stored in the lists, which
    // is how the three separate lists share one search.
    void *handle = nullptr;
    uint8_t found = 0;
    CommandList first, next, finish;
    first.goToPosition(1, 1).findFirst(options, text, &handle, &found).end();
    next.findNext(&handle, &found).end();
    finish.endFind(&handle).end();
    long matches = 0;
    uint64_t t0 = ticks();
    int16_t status = inst.run(first);
    uint64_t total = ticks() - t0;
    if (skip(state, judge(status, "EK_CMD_FIND_FIRST (opcode 9)"))) {
        // The search is ended on the failing ways out too, so that none stays open in the
        // instance.
        inst.run(finish);
        return -1;
    }
    // A refused search leaves found at 0 and would look like a text without matches, so the
    // command's own result is examined before the loop.
    if (first.result(1) != 0) {
        state.SkipWithError(("failed: EK_CMD_FIND_FIRST result " + std::to_string(first.result(1))).c_str());
        inst.run(finish);
        return -1;
    }
    // found tells of the match just reached, so it is counted before the next one is sought. With
    // no match at all the loop is not entered and the count is 0.
    while (found != 0) {
        ++matches;
        t0 = ticks();
        status = inst.run(next);
        total += ticks() - t0;
        if (skip(state, judge(status, "EK_CMD_FIND_NEXT (opcode 10)"))) {
            inst.run(finish);
            return -1;
        }
    }
    t0 = ticks();
    status = inst.run(finish);
    total += ticks() - t0;
    // The elapsed time is handed over only when every list has run, so callers may read it only
    // after a count of 0 or more.
    if (skip(state, judge(status, "EK_CMD_END_FIND (opcode 62)"))) return -1;
    *elapsed = total;
    return matches;
}

// Arguments: corpus size index, caseless (1) or case-sensitive (0).
void W5_FindRare(benchmark::State &state) {
    Instance inst;
    const Corpus *c = nullptr;
    if (!setUpLoaded(state, inst, sizeName(state.range(0)), &c)) return;
    // The count is case-sensitive but is expected of the caseless search too, so the corpus must
    // not hold the word in any other mixture of capitals.
    const long expected = static_cast<long>(countOccurrences(c->bytes, kRareWord));
    // The flags are joined as int, hence the cast back to the int16_t that the command takes.
    // Caseless is the absence of EK_FIND_MATCH_CASE, not a flag of its own.
    const int16_t options = static_cast<int16_t>(kFindAll | (state.range(1) != 0 ? 0 : EK_FIND_MATCH_CASE));
    for (auto _ : state) {
        uint64_t elapsed = 0;
        long matches = findAll(state, inst, options, kRareWord, &elapsed);
        if (matches < 0) return;
        // A search that misses matches could be faster than a right one, so a wrong count fails
        // the benchmark instead of giving a time.
        if (matches != expected) {
            state.SkipWithError(("failed: found " + std::to_string(matches) + " of " + std::to_string(expected)).c_str());
            return;
        }
        state.SetIterationTime(ticksToNs(elapsed) * 1e-9);
    }
    setOps(state, 1);
    state.counters["matches"] = static_cast<double>(expected);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->bytes.size()));
}

void W5_Memmem_Baseline(benchmark::State &state) {
    const Corpus *c = corpus(sizeName(state.range(0)));
    if (c == nullptr) return state.SkipWithError("failed: corpus missing");
    // Timed by the library over the whole loop body, which holds nothing but the scan, so no
    // manual time is needed.
    for (auto _ : state) benchmark::DoNotOptimize(countOccurrences(c->bytes, kRareWord));
    setOps(state, 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->bytes.size()));
}

// PCRE2 with JIT over the corpus line by line (the kernel searches lines, never across them).
class TypePatternPcre {
public:
    // A failing step throws nothing; it leaves its member null or false, and ready() reports it.
    TypePatternPcre() {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kTypePatternPcre), PCRE2_ZERO_TERMINATED, 0, &error,
                              &offset, nullptr);
        // pcre2_jit_compile also fails where the library was built without JIT, and the benchmark
        // is then skipped instead of timing the interpreter.
        if (code_ != nullptr) jit_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
        // Made from the pattern, so the offset vector is large enough for it and a match never
        // returns 0 for lack of room.
        if (code_ != nullptr) data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    }
    ~TypePatternPcre() {
        // Both functions accept null, so an object whose constructor got only half way is released
        // the same way.
        pcre2_match_data_free(data_);
        pcre2_code_free(code_);
    }
    // Must be true before countMatches is called: pcre2_jit_match goes straight to the JIT code
    // and leaves out the checks that pcre2_match makes.
    bool ready() const { return code_ != nullptr && jit_ && data_ != nullptr; }
    long countMatches(const Corpus &c) {
        long n = 0;
        for (size_t i = 0; i < c.lines(); ++i) {
            auto subject = reinterpret_cast<PCRE2_SPTR>(c.bytes.data() + c.lineStart[i]);
            PCRE2_SIZE len = c.lineLength[i], at = 0;
            // The subject stays the whole line and only the start offset moves, so \b can still
            // look at the byte before the offset. No match and an error are both negative and end
            // the line.
            while (at < len && pcre2_jit_match(code_, subject, len, at, 0, data_, nullptr) > 0) {
                PCRE2_SIZE *ov = pcre2_get_ovector_pointer(data_);
                ++n;
                // In "size_t x_t" the first match covers 0 to 6, the next search starts at 6 and
                // finds 7 to 10, and 10 is the length, so the line counts 2. The other branch
                // steps one byte past an empty match, which would otherwise be found for ever.
                at = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
            }
        }
        return n;
    }

private:
    pcre2_code *code_ = nullptr;
    pcre2_match_data *data_ = nullptr;
    bool jit_ = false;
};

void W6_FindPattern(benchmark::State &state) {
    Instance inst;
    const Corpus *c = nullptr;
    if (!setUpLoaded(state, inst, "5m", &c)) return;
    // PCRE2 counts the matches once, before the loop, and the kernel's count has to agree with it
    // in every iteration.
    TypePatternPcre oracle;
    if (!oracle.ready()) return state.SkipWithError("failed: PCRE2 JIT not available for the check");
    const long expected = oracle.countMatches(*c);
    for (auto _ : state) {
        uint64_t elapsed = 0;
        long matches = findAll(state, inst, kFindAll | EK_FIND_MATCH_CASE | EK_FIND_PATTERN, kTypePattern, &elapsed);
        if (matches < 0) return;
        if (matches != expected) {
            state.SkipWithError(("failed: found " + std::to_string(matches) + " of " + std::to_string(expected)).c_str());
            return;
        }
        state.SetIterationTime(ticksToNs(elapsed) * 1e-9);
    }
    setOps(state, 1);
    state.counters["matches"] = static_cast<double>(expected);
}

void W6_Pcre2Jit_Baseline(benchmark::State &state) {
    const Corpus *c = corpus("5m");
    if (c == nullptr) return state.SkipWithError("failed: corpus-5m.txt missing");
    // The pattern is compiled before the loop, so the baseline shows matching alone.
    TypePatternPcre pcre;
    if (!pcre.ready()) return state.SkipWithError("failed: PCRE2 JIT not available");
    long matches = 0;
    for (auto _ : state) benchmark::DoNotOptimize(matches = pcre.countMatches(*c));
    setOps(state, 1);
    state.counters["matches"] = static_cast<double>(matches);
}

// ---- W7: replace -------------------------------------------------------------------------------

const char *const kCommonWord = "node_count";
// The replacement begins with the word it replaces, so a search must go on behind the inserted
// text; if it looked there again, it would find the same place for ever. Each replacement adds 6
// bytes, from 10 to 16.
const char *const kReplacement = "node_count_total";

// Batch replace-all inside one undo group: find-first, then [replace, find-next] lists until
// nothing is found, then end-find; all timed. Returns the replacements, -1 after a skip.
long replaceAll(benchmark::State &state, Instance &inst, uint64_t *elapsed) {
    // As in findAll, the kernel writes both variables through the addresses kept in the lists.
    void *handle = nullptr;
    uint8_t found = 0;
    CommandList first, step, finish;
    // The cursor moves before the group is opened, so the move is not part of the group.
    // W7_UndoReplaceAll counts on this order with its second undo.
    first.goToPosition(1, 1)
        .undoGroupBegin()
        .findFirst(kFindAll | EK_FIND_MATCH_CASE | EK_FIND_BATCH, kCommonWord, &handle, &found)
        .end();
    // Each run replaces the match that is current and then seeks the next, so found is already up
    // to date when the loop tests it, and the replacement's result is result(0).
    step.replace(&handle, kReplacement).findNext(&handle, &found).end();
    // Ending the search and closing the undo group share one list, which the failing ways out run
    // as well, so the group is not left open.
    finish.endFind(&handle).undoGroupEnd().end();
    long n = 0;
    uint64_t t0 = ticks();
    int16_t status = inst.run(first);
    uint64_t total = ticks() - t0;
    if (skip(state, judge(status, "EK_CMD_FIND_FIRST (opcode 9)"))) {
        inst.run(finish);
        return -1;
    }
    while (found != 0) {
        t0 = ticks();
        status = inst.run(step);
        total += ticks() - t0;
        if (skip(state, judge(status, "EK_CMD_REPLACE (opcode 51)"))) {
            inst.run(finish);
            return -1;
        }
        // The list goes on to find the next match even after a refusal, so found alone would not
        // show that a match was left as it was.
        if (step.result(0) != 0) {
            state.SkipWithError("failed: EK_CMD_REPLACE refused a match");
            inst.run(finish);
            return -1;
        }
        ++n;
    }
    t0 = ticks();
    status = inst.run(finish);
    total += ticks() - t0;
    if (skip(state, judge(status, "EK_CMD_END_FIND (opcode 62)"))) return -1;
    *elapsed = total;
    return n;
}

// Reports the kernel's memory in use (EK_CMD_MEMORY_STATS) under the given counter name.
void reportMemory(benchmark::State &state, Instance &inst, const std::string &name) {
    int32_t bytes = 0;
    int16_t blocks = 0;
    CommandList l;
    l.memoryStats(&bytes, &blocks).end();
    // The memory figures are an extra: where the command does not work, the counters are left out
    // and the benchmark goes on. The name is empty because no message is made from this judgement.
    if (!judge(inst.run(l), "").ok) return;
    // A later iteration overwrites the counters, so the figures of the last one are reported.
    state.counters[name + "_bytes"] = bytes;
    state.counters[name + "_blocks"] = blocks;
}

// The replace-all of W7; the figure is ns per replacement.
void W7_ReplaceAll(benchmark::State &state) {
    long replacements = 0;
    for (auto _ : state) {
        // A new instance each time, since the text is already replaced after one pass and still
        // contains the word: a second pass over it would lengthen every match once more.
        Instance inst;
        const Corpus *c = nullptr;
        if (!setUpLoaded(state, inst, "5m", &c)) return;
        const long expected = static_cast<long>(countOccurrences(c->bytes, kCommonWord));
        uint64_t elapsed = 0;
        long n = replaceAll(state, inst, &elapsed);
        if (n < 0) return;
        if (n != expected) {
            state.SkipWithError(("failed: replaced " + std::to_string(n) + " of " + std::to_string(expected)).c_str());
            return;
        }
        state.SetIterationTime(ticksToNs(elapsed) * 1e-9);
        replacements = n;
        reportMemory(state, inst, "after");
    }
    // Giving the replacements as the operations of one iteration turns the time into a figure per
    // replacement.
    setOps(state, static_cast<double>(replacements));
    state.counters["replacements"] = static_cast<double>(replacements);
}

// Whether saving the text (keepLineEnds) gives exactly these bytes.
bool savedTextIs(Instance &inst, const std::string &bytes) {
    // The spare piece lets a text that is somewhat too long be saved in full and be told by its
    // size.
    BufferWriter out(bytes.size() + EK_STREAM_PIECE);
    CommandList save;
    save.saveText(ekhost::WriteStream::callback, out.userData(), 1).end();
    if (!judge(inst.run(save), "").ok) return true;  // saving is not there to compare with
    return out.size() == bytes.size() && std::memcmp(out.data(), bytes.data(), out.size()) == 0;
}

// One EK_CMD_UNDO of the whole replace-all group (which is set up untimed); the figure is ns per
// replacement undone. The text saved afterwards must be the corpus again.
void W7_UndoReplaceAll(benchmark::State &state) {
    long replacements = 0;
    for (auto _ : state) {
        Instance inst;
        const Corpus *c = nullptr;
        if (!setUpLoaded(state, inst, "5m", &c)) return;
        uint64_t elapsed = 0;
        long n = replaceAll(state, inst, &elapsed);
        if (n < 0) return;
        // Taken while the undo history still holds the whole group, so the counters show what
        // keeping it costs.
        reportMemory(state, inst, "before_undo");
        CommandList undo;
        undo.undo().end();
        // Only the one undo is timed; the replace-all before it and the two saves used for
        // checking stay outside.
        uint64_t t0 = ticks();
        int16_t status = inst.run(undo);
        uint64_t t1 = ticks();
        if (skip(state, judge(status, "EK_CMD_UNDO (opcode 65) of the replace-all"))) return;
        if (!savedTextIs(inst, c->bytes))
            return state.SkipWithError("failed: the text after the undo differs from the corpus");
        // The cursor move before the group is a step of its own: one more undo takes back that
        // step alone, leaves the text as it is and nothing to undo.
        if (skip(state, judge(inst.run(undo), "EK_CMD_UNDO (opcode 65) of the cursor move"))) return;
        // Both halves are needed: an unchanged text shows that the second undo touched only the
        // cursor, and canUndo at 0 shows that no part of the group was left behind as a further
        // step.
        if (inst.shared()->canUndo != 0 || !savedTextIs(inst, c->bytes))
            return state.SkipWithError("failed: one undo did not take back the whole replace-all");
        state.SetIterationTime(ticksToNs(t1 - t0) * 1e-9);
        replacements = n;
    }
    setOps(state, static_cast<double>(replacements));
    state.counters["replacements"] = static_cast<double>(replacements);
}

void W7_MemmemReplace_Baseline(benchmark::State &state) {
    const Corpus *c = corpus("5m");
    if (c == nullptr) return state.SkipWithError("failed: corpus-5m.txt missing");
    const size_t from = std::strlen(kCommonWord), to = std::strlen(kReplacement);
    long replacements = 0;
    for (auto _ : state) {
        const char *p = c->bytes.data(), *end = p + c->bytes.size();
        // Room for the worst case, a text made of nothing but matches, plus one replacement for
        // the rest. 25 bytes give 25 / 10 * 16 + 16 = 48, while two matches and 5 other bytes need
        // 37. This holds only while the replacement is not shorter than the word.
        auto *out = static_cast<char *>(std::malloc(c->bytes.size() / from * to + to));
        char *w = out;
        long n = 0;
        while (const void *hit = memmem(p, static_cast<size_t>(end - p), kCommonWord, from)) {
            auto *h = static_cast<const char *>(hit);
            // Copies the untouched stretch between the last match and this one; it may be empty
            // when two matches touch.
            std::memcpy(w, p, static_cast<size_t>(h - p));
            w += h - p;
            std::memcpy(w, kReplacement, to);
            w += to;
            // The scan goes on in the source, behind the match, and never sees the replacement
            // just written.
            p = h + from;
            ++n;
        }
        // The rest behind the last match, or the whole text when there was none.
        std::memcpy(w, p, static_cast<size_t>(end - p));
        benchmark::DoNotOptimize(out);
        std::free(out);
        replacements = n;
    }
    setOps(state, static_cast<double>(replacements));
    state.counters["replacements"] = static_cast<double>(replacements);
}

// A folder of temporary files under $TMPDIR (or /tmp); it and the files named through it are
// removed on destruction.
class TempFolder {
public:
    TempFolder() {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/ek_bench.XXXXXX";
        // mkdtemp writes the chosen name over the six X in place, so it needs the string's own
        // writable buffer. On failure path_ stays empty, which is what made() tests.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        // The files go first, because rmdir removes only an empty folder. Removing a file that was
        // named but never written merely fails, and that is ignored.
        for (const std::string &f : files_) std::remove(f.c_str());
        if (!path_.empty()) rmdir(path_.c_str());
    }
    // A copy would remove the folder and its files while the other object still uses them.
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    bool made() const { return !path_.empty(); }
    // Only makes the path and notes it for removal; the file itself is created by whoever writes
    // to it. It must not be used unless made() is true, as the path would otherwise lie directly
    // under the root.
    std::string file(const char *name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// The word for /bin/sh: in single quotes, each quote inside as '\''.
std::string shellQuoted(const std::string &word) {
    std::string q = "'";
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
    // added and the word opened again: it's becomes 'it'\''s'.
    for (char ch : word) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

// Runs a command line through /bin/sh; true when it exited with 0.
bool shellSucceeds(const std::string &command) {
    int status = std::system(command.c_str());
    // The status is -1 when no child could be started, and a shell killed by a signal has no exit
    // code, so both are ruled out before the code is compared.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    // The flush is part of the answer: bytes may still sit in the stream's buffer after a good
    // write, and an error such as a full disk shows only when they are handed on.
    return out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && out.flush();
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    // A file that cannot be opened gives an empty string here, so callers notice it by comparing
    // the content.
    all << in.rdbuf();
    return all.str();
}

// The text with every kCommonWord replaced by kReplacement, left to right without overlaps.
std::string replacedText(const std::string &text) {
    std::string out;
    const size_t from = std::strlen(kCommonWord);
    size_t at = 0;
    // Each round appends the stretch before the hit and then the replacement, and goes on behind
    // the hit in the source. "a node_count b" gives "a ", the replacement and, after the loop, "
    // b".
    for (size_t hit; (hit = text.find(kCommonWord, at)) != std::string::npos; at = hit + from)
        out.append(text, at, hit - at).append(kReplacement);
    // at is never beyond the end, since it stops at most right behind a match, so this append
    // cannot throw for its position; it adds nothing if the text ends with a match.
    return out.append(text, at, std::string::npos);
}

// sed doing W7's replacement on the corpus in a file, run through the shell as a host would start
// it: process start, reading and writing the files included. The corpus is written once, untimed;
// every run's output must be the replaced text. The C locale makes sed compare bytes, as the
// kernel does, whatever the runner's locale is. The figure is ns per replacement.
void W7_Sed_Baseline(benchmark::State &state) {
    const Corpus *c = corpus("5m");
    if (c == nullptr) return state.SkipWithError("failed: corpus-5m.txt missing");
    // With a null command, system() only tells whether there is a shell at all.
    if (std::system(nullptr) == 0) return state.SkipWithError("skipped: no shell to run sed");
    // Looked up beforehand so that a missing sed counts as skipped and not as a failed run.
    if (!shellSucceeds("command -v sed >/dev/null 2>&1"))
        return state.SkipWithError("skipped: sed not found on PATH");
    TempFolder folder;
    if (!folder.made()) return state.SkipWithError("failed: no temporary folder for the sed files");
    const std::string in = folder.file("in.txt"), out = folder.file("out.txt");
    if (!writeFile(in, c->bytes)) return state.SkipWithError("failed: could not write the corpus for sed");
    const long replacements = static_cast<long>(countOccurrences(c->bytes, kCommonWord));
    const size_t grows = std::strlen(kReplacement) - std::strlen(kCommonWord);
    const std::string expected = replacedText(c->bytes);
    // Checks two scans against each other, the memmem count and the string search in replacedText:
    // with 3 matches the text must have grown by 3 * 6 = 18 bytes.
    if (expected.size() != c->bytes.size() + grows * static_cast<size_t>(replacements))
        return state.SkipWithError("failed: the expected text has the wrong size");
    // The two words go into the sed expression as they are. They may hold only characters that
    // mean nothing special to sed or inside single quotes, so no slash, dot, ampersand, backslash
    // or quote; the paths are quoted instead.
    const std::string command = std::string("LC_ALL=C sed -e 's/") + kCommonWord + "/" + kReplacement + "/g' " +
                                shellQuoted(in) + " > " + shellQuoted(out);
    for (auto _ : state) {
        // Without this, the output of the run before could pass the checks although sed wrote
        // nothing.
        std::remove(out.c_str());
        uint64_t t0 = ticks();
        bool ran = shellSucceeds(command);
        uint64_t t1 = ticks();
        if (!ran) return state.SkipWithError(("failed: " + command).c_str());
        struct stat st {};
        // The size is cheap to ask for and is checked first, so the whole file is read only when
        // it can be right.
        if (stat(out.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != expected.size())
            return state.SkipWithError("failed: sed's output has the wrong size");
        if (readFile(out) != expected) return state.SkipWithError("failed: sed's output differs from the replaced text");
        state.SetIterationTime(ticksToNs(t1 - t0) * 1e-9);
    }
    setOps(state, static_cast<double>(replacements));
    state.counters["replacements"] = static_cast<double>(replacements);
}

// ---- W8: display -------------------------------------------------------------------------------

constexpr uint8_t kCKeywordSetId = 1;

// Renders every line with EK_GET_DISPLAY_LINE, keyword states computed afresh in every run (the
// set is deselected and selected again untimed). Argument: 1 with the C keyword set, 0 without.
void W8_Display(benchmark::State &state) {
    Instance inst;
    const Corpus *c = nullptr;
    if (!setUpLoaded(state, inst, "5m", &c)) return;
    const bool coloured = state.range(0) != 0;
    // Needed only with keywords. The set is defined once, and the loop merely selects it.
    if (coloured && defineCKeywordSet(kernel(), kCKeywordSetId) == nullptr)
        return state.SkipWithError("failed: EK_DEFINE_KEYWORD_SET refused the C set");
    if (coloured) {  // the host's end states must be the classifier's, line after line
        // Carried from line to line: the state at the end of one line is the start state of the
        // next, so the lines must be checked in order from the first.
        uint8_t lineState = kStateCode;
        for (size_t i = 0; i < c->lines(); ++i) {
            const auto *bytes = reinterpret_cast<const uint8_t *>(c->bytes.data()) + c->lineStart[i];
            if (!endStatesAgree(bytes, static_cast<int16_t>(c->lineLength[i]), lineState, &lineState))
                return state.SkipWithError("failed: the C set's end-state callback disagrees with its scanner");
        }
    }
    std::vector<uint8_t> text(2 * EK_MAX_LINE_LENGTH + 2);
    std::vector<DisplayRun> runs(EK_MAX_LINE_LENGTH + 8);
    DisplayLine dl{};
    dl.textBuffer = text.data();
    // The sizes are passed as int16_t, so both buffers, which grow with EK_MAX_LINE_LENGTH, must
    // stay at or below 32767 entries.
    dl.textBufferSize = static_cast<int16_t>(text.size());
    dl.runs = runs.data();
    dl.runCapacity = static_cast<int16_t>(runs.size());
    // Read once, as nothing in the loop changes the text.
    const int32_t lines = inst.shared()->lineCount;
    long runTotal = 0;
    for (auto _ : state) {
        CommandList select;
        // Set 0 comes first even when the C set follows: selecting the set that is already active
        // might otherwise keep the states of the run before.
        select.selectKeywordSet(0);
        if (coloured) select.selectKeywordSet(kCKeywordSetId);
        select.end();
        if (!runOk(state, inst, select, "EK_CMD_SELECT_KEYWORD_SET (opcode 64)")) return;
        // keywordSetId is examined as well as the status, because without colours actually
        // switched on the run would be timed as something it is not.
        if (inst.shared()->keywordSetId != (coloured ? kCKeywordSetId : 0))
            return state.SkipWithError("failed: the keyword set was not selected");
        // Started again in each iteration, so that runs_per_line is the average of one pass and
        // does not grow with the number of passes.
        runTotal = 0;
        uint64_t t0 = ticks();
        // The display is prepared once for each pass, before the first line is asked for, and its
        // cost belongs to the figure.
        kernel()->prepareDisplay(0, &dl, inst.view());
        for (int32_t n = 1; n <= lines; ++n) {
            // Lines are numbered from 1 to lineCount inclusive, and a return value of 1 means that
            // the line was filled in.
            if (kernel()->getDisplayLine(&dl, n, inst.view()) != 1) {
                state.SkipWithError("failed: EK_GET_DISPLAY_LINE gave 0 with buffers of 1024 columns");
                return;
            }
            runTotal += dl.runCount;
        }
        uint64_t t1 = ticks();
        state.SetIterationTime(ticksToNs(t1 - t0) * 1e-9);
    }
    setOps(state, lines);
    state.counters["runs_per_line"] = static_cast<double>(runTotal) / lines;
}

void W8_LineCopy_Baseline(benchmark::State &state) {
    const Corpus *c = corpus("5m");
    if (c == nullptr) return state.SkipWithError("failed: corpus-5m.txt missing");
    std::vector<char> buffer(2 * EK_MAX_LINE_LENGTH + 2);
    for (auto _ : state) {
        for (size_t i = 0; i < c->lines(); ++i) {
            std::memcpy(buffer.data(), c->bytes.data() + c->lineStart[i], c->lineLength[i]);
            // The terminating zero makes the copy a usable line; the buffer has room for it behind
            // the longest line allowed.
            buffer[c->lineLength[i]] = 0;
            benchmark::ClobberMemory();
        }
    }
    setOps(state, static_cast<double>(c->lines()));
}

// ---- W9: block operations --------------------------------------------------------------------

constexpr uint8_t kBlockStartMark = 2;  // the fixed marks of the block's ends
constexpr uint8_t kBlockEndMark = 3;
constexpr int32_t kBlockFirst = 100;
constexpr int32_t kBlockLines = 1000;
constexpr int kBlockCopies = 100;
// Together with the block's length this puts the targets 1100 lines apart.
constexpr int32_t kCopyGap = 100;  // lines between one copy and the next

// On the 1 MB corpus (a hundred copies of 1000 lines of the 5 MB corpus would pass the store's
// chunk limit): a line block of 1000 lines, copied 100 times down the text, the last copy deleted,
// the deletion undone. Figures: copy_mean_ns (per copy), delete_ns, undo_ns.
void W9_BlockOps(benchmark::State &state) {
    for (auto _ : state) {
        Instance inst;
        const Corpus *c = nullptr;
        if (!setUpLoaded(state, inst, "1m", &c)) return;
        // Every later check is made against this count, taken before any block command has run.
        const int32_t lines0 = inst.shared()->lineCount;
        CommandList mark;
        mark.setBlockMode(EK_BLOCK_LINES)
            .goToPosition(1, kBlockFirst)
            .mark(kBlockStartMark, 1)
            .goToPosition(1, kBlockFirst + kBlockLines - 1)
            .mark(kBlockEndMark, 1)
            .showBlock()
            .end();
        if (!runOk(state, inst, mark, "the block commands (opcodes 81, 93, 36)")) return;
        Samples copies;
        int32_t target = kBlockFirst + kBlockLines + kCopyGap;
        for (int k = 0; k < kBlockCopies; ++k) {
            CommandList l;
            // beginUndoStep makes each copy a step of its own, so the single undo further down
            // concerns the deletion and none of the copies.
            l.beginUndoStep().goToPosition(1, target).copyBlock().showBlock().end();
            uint64_t t0 = ticks();
            int16_t status = inst.run(l);
            uint64_t t1 = ticks();
            if (skip(state, judge(status, "EK_CMD_COPY_BLOCK (opcode 38)"))) return;
            copies.add(t1 - t0);
            target += kBlockLines + kCopyGap;
        }
        // 100 copies of 1000 lines must have added exactly 100000 lines.
        if (inst.shared()->lineCount != lines0 + kBlockCopies * kBlockLines)
            return state.SkipWithError("failed: the copies did not add 1000 lines each");
        CommandList del, undo;
        del.beginUndoStep().deleteBlock(0).end();
        undo.undo().end();
        uint64_t t0 = ticks();
        int16_t status = inst.run(del);
        uint64_t t1 = ticks();
        if (skip(state, judge(status, "EK_CMD_DELETE_BLOCK (opcode 40)"))) return;
        // One block of the hundred has to be gone, which leaves 99000 added lines.
        if (inst.shared()->lineCount != lines0 + (kBlockCopies - 1) * kBlockLines)
            return state.SkipWithError("failed: the deletion did not remove the block");
        status = inst.run(undo);
        uint64_t t2 = ticks();
        if (skip(state, judge(status, "EK_CMD_UNDO (opcode 65)"))) return;
        if (inst.shared()->lineCount != lines0 + kBlockCopies * kBlockLines)
            return state.SkipWithError("failed: undoing the deletion did not restore the block");
        // The iteration's time is the sum of all copies, the deletion and its undo; the counters
        // below give them separately.
        state.SetIterationTime((copies.total() + ticksToNs(t2 - t0)) * 1e-9);
        copies.report(state, "copy_");
        state.counters["delete_ns"] = ticksToNs(t1 - t0);
        state.counters["undo_ns"] = ticksToNs(t2 - t1);
    }
}

// The baseline of a copy: moving the bytes of the block's 1000 lines.
void W9_BlockBytes_Baseline(benchmark::State &state) {
    const Corpus *c = corpus("1m");
    if (c == nullptr) return state.SkipWithError("failed: corpus-1m.txt missing");
    size_t from = c->lineStart[kBlockFirst - 1];
    size_t to = c->lineStart[kBlockFirst - 1 + kBlockLines];
    std::vector<char> out(to - from);
    for (auto _ : state) {
        std::memcpy(out.data(), c->bytes.data() + from, to - from);
        benchmark::ClobberMemory();
    }
    setOps(state, 1);
    state.counters["bytes"] = static_cast<double>(to - from);
}

// ---- memory ------------------------------------------------------------------------------------

void Memory_Load5MB(benchmark::State &state) {
    Instance inst;
    const Corpus *c = nullptr;
    if (!setUpLoaded(state, inst, "5m", &c)) return;
    int32_t bytes = 0;
    int16_t blocks = 0;
    // The time of this loop means nothing; the benchmark exists for the counters, which are read
    // from an instance loaded before it.
    for (auto _ : state) {
        CommandList l;
        l.memoryStats(&bytes, &blocks).end();
        if (!runOk(state, inst, l, "EK_CMD_MEMORY_STATS (opcode 84)")) return;
    }
    state.counters["kernel_bytes"] = bytes;
    state.counters["kernel_blocks"] = blocks;
    state.counters["text_bytes"] = static_cast<double>(c->bytes.size());
    // Bytes the kernel holds for each byte of text; 1 would mean no overhead at all.
    state.counters["ratio"] = static_cast<double>(bytes) / static_cast<double>(c->bytes.size());
}

}  // namespace

// Manual time goes with SetIterationTime in the function: without this call the setting up and
// checking in the loop would be timed too.
BENCHMARK(W1_Load)->Apply(streamArgs)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);
// The baseline's loop holds only the work to be measured, so the library's own timing is enough.
BENCHMARK(W1_Load_Baseline)->Apply(streamArgs)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(W2_Save)->Apply(streamArgs)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(W2b_ReadPieces)->Apply(streamArgs)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(W2_Memcpy_Baseline)->Apply(streamArgs)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
// Both argument sets type 100000 characters into the largest text, once scattered singly and once
// in runs of 10, so they differ only in how often the cursor jumps.
BENCHMARK(W3_Keystroke)
    ->ArgNames({"size", "positions", "run"})
    ->Args({2, 100000, 1})
    ->Args({2, 10000, 10})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// The same function under another name: the number of keystrokes is fixed at 20000 and only the
// text grows, which shows whether a keystroke's cost depends on the size.
BENCHMARK(W3_Keystroke)
    ->Name("W3_Growth")
    ->ArgNames({"size", "positions", "run"})
    ->Args({0, 20000, 1})
    ->Args({1, 20000, 1})
    ->Args({2, 20000, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// One iteration is enough, as it already holds 100000 samples of each kind.
BENCHMARK(W4_UndoRedo)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// Every size is run both case-sensitive and caseless, six combinations in all.
BENCHMARK(W5_FindRare)
    ->ArgNames({"size", "caseless"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2);
// The same three sizes as the search, but without the caseless argument, since memmem knows only
// exact bytes.
BENCHMARK(W5_Memmem_Baseline)->ArgName("size")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(W6_FindPattern)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(W6_Pcre2Jit_Baseline)->Unit(benchmark::kMillisecond)->MinTime(0.3);
// A fixed number of iterations, because every one of them loads the corpus again untimed, which a
// minimum time would not take into account.
BENCHMARK(W7_ReplaceAll)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(W7_UndoReplaceAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(W7_MemmemReplace_Baseline)->Unit(benchmark::kMillisecond)->MinTime(0.3);
// Manual time here covers the shell command alone and leaves out removing, reading and comparing
// the output.
BENCHMARK(W7_Sed_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(W8_Display)->ArgName("keywords")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(W8_LineCopy_Baseline)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(W9_BlockOps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(W9_BlockBytes_Baseline)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
// One reading is enough, since the loop does not change the loaded text.
BENCHMARK(Memory_Load5MB)->Iterations(1);
