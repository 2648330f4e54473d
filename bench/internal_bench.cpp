// Micro-benchmarks of internal operations, linked against the static kernel: line lookup, line
// growth with chunk upkeep, column conversion, mark walks and the undo log. Each kernel figure
// has a host baseline of comparable work measured in the same run (Internal_*_Baseline).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_host.h"
#include "kernel/errors.h"
#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_store.h"
#include "text/marks.h"
#include "undo/undo_log.h"

namespace {

using namespace ekbench;

// Times the kernel's internal text, mark and undo operations directly, next to plain host loops
// that do work of a similar shape. The text benchmarks build a store from the 5 MB corpus through
// setUpStore, the column ones use a hand-built line, and the undo ones start from an empty
// instance. Random positions come from fixed seeds and are mostly drawn before timing starts.
// Kernel calls that may raise run inside protect, whose nonzero code ends the benchmark with an
// error instead of a figure. setOps records how many operations an iteration holds, so time per
// operation can be derived.
int chunkCount(const TextStore *s) { return static_cast<int>(s->chunkTableEnd - s->chunkTable); }

// A fresh instance whose text is the 5 MB corpus, streamed in by the kernel's line stream.
bool setUpStore(benchmark::State &state, Instance &inst) {
    const Corpus *c = corpus("5m");
    if (c == nullptr) {
        state.SkipWithError("failed: corpus-5m.txt missing (run scripts/run-bench)");
        return false;
    }
    if (!inst.created()) {
        state.SkipWithError("failed: EK_CREATE_INSTANCE returned 0");
        return false;
    }
    // The stream needs a fresh instance, since it places the corpus as the whole text; callers
    // therefore pass one they have just constructed.
    if (int16_t code = streamCorpus(inst, *c); code != 0) {
        state.SkipWithError(("failed: the line stream raised " + std::to_string(code)).c_str());
        return false;
    }
    // Reported as counters because lookup and growth figures depend on how the text is spread over
    // chunks.
    state.counters["chunks"] = chunkCount(&inst.raw()->text);
    state.counters["lines"] = countLines(&inst.raw()->text);
    return true;
}

// ---- line lookup -----------------------------------------------------------------------------

void Internal_GetLine_Sequential(benchmark::State &state) {
    Instance inst;
    if (!setUpStore(state, inst)) return;
    TextStore *store = &inst.raw()->text;
    const int32_t n = countLines(store);
    for (auto _ : state) {
        // The summed lengths give each lookup a used result, and DoNotOptimize keeps the compiler
        // from removing the loop.
        long sum = 0;
        // Line numbers start at 1, so the last line is n itself.
        for (int32_t i = 1; i <= n; ++i) sum += getLine(store, i)->length;
        benchmark::DoNotOptimize(sum);
    }
    setOps(state, n);
}

void Internal_GetLine_Random(benchmark::State &state) {
    Instance inst;
    if (!setUpStore(state, inst)) return;
    TextStore *store = &inst.raw()->text;
    const int32_t n = countLines(store);
    Random rnd(11);
    std::vector<int32_t> lines(1 << 16);
    // The 65,536 targets are drawn up front, so the generator's cost stays out of the timing.
    // below(n) gives 0 to n - 1, and adding 1 gives 1 to n.
    for (int32_t &l : lines) l = 1 + static_cast<int32_t>(rnd.below(static_cast<uint32_t>(n)));
    for (auto _ : state) {
        long sum = 0;
        for (int32_t l : lines) sum += getLine(store, l)->length;
        benchmark::DoNotOptimize(sum);
    }
    setOps(state, static_cast<double>(lines.size()));
}

// The baseline of both lookups: moving one chunk's bytes.
void Internal_ChunkMemmove_Baseline(benchmark::State &state) {
    // The 64 spare bytes leave room for the destination offset of 8 used below.
    std::vector<uint8_t> a(EK_DEFAULT_CHUNK_SIZE + 64, 1), b(EK_DEFAULT_CHUNK_SIZE + 64, 2);
    for (auto _ : state) {
        std::memmove(b.data() + 8, a.data(), EK_DEFAULT_CHUNK_SIZE);
        benchmark::ClobberMemory();
        // Swapping vectors exchanges their pointers, not their bytes, so the next round copies
        // from the block just written at almost no extra cost.
        std::swap(a, b);
    }
    setOps(state, 1);
}

// ---- line growth -------------------------------------------------------------------------------

// One byte appended to a random line: the record grows (makeRoom moves lines to neighbours or new
// chunks when its chunk is full), the caller writes the byte and the length.
void Internal_ResizeLineRecord_Grow(benchmark::State &state) {
    constexpr int kGrowths = 300000;  // about 350 bytes per chunk: many chunks fill up
    // Declared outside the loop, so the iterations grow different lines, yet a new run repeats the
    // same sequence.
    Random rnd(12);
    long chunksAdded = 0;
    for (auto _ : state) {
        // Each iteration grows a newly loaded store. Reusing one would start later iterations with
        // chunks already split or filled by the earlier ones.
        Instance inst;
        if (!setUpStore(state, inst)) return;
        TextStore *store = &inst.raw()->text;
        const int32_t n = countLines(store);
        std::vector<int32_t> lines(kGrowths);
        for (int32_t &l : lines) l = 1 + static_cast<int32_t>(rnd.below(static_cast<uint32_t>(n)));
        const int before = chunkCount(store);
        // Only the growth loop lies between the two tick reads; loading the corpus and drawing the
        // lines stay outside.
        uint64_t t0 = ticks();
        int16_t code = protect(inst.raw()->errorContext, [&] {
            for (int32_t l : lines) {
                // The record is fetched anew for each growth, as an earlier one may have moved
                // lines between chunks; a kept pointer could be stale.
                LineRef r = resizeLineRecord(store, l, 1);
                // The old length is the index of the new byte, so the byte is written before the
                // length goes up.
                r.record->bytes()[r.record->length] = 'x';
                r.record->length = static_cast<int16_t>(r.record->length + 1);
            }
        });
        uint64_t t1 = ticks();
        if (code != 0) {
            state.SkipWithError(("failed: resizeLineRecord raised " + std::to_string(code)).c_str());
            return;
        }
        // The library expects seconds, hence the factor 1e-9 on nanoseconds.
        state.SetIterationTime(ticksToNs(t1 - t0) * 1e-9);
        chunksAdded += chunkCount(store) - before;
    }
    setOps(state, kGrowths);
    // The sum covers all iterations, so it is divided by their number to give chunks added per
    // 300,000 growths.
    state.counters["chunks_added"] = static_cast<double>(chunksAdded) / static_cast<double>(state.iterations());
}

// The baseline of growth: opening a one-byte gap in the middle of a chunk.
void Internal_HalfChunkMemmove_Baseline(benchmark::State &state) {
    std::vector<uint8_t> a(EK_DEFAULT_CHUNK_SIZE + 64, 1);
    for (auto _ : state) {
        // Source and destination overlap by all but one byte, which memmove allows and memcpy does
        // not. The last byte written lies just past the chunk size, inside the 64 spare bytes.
        std::memmove(a.data() + EK_DEFAULT_CHUNK_SIZE / 2 + 1, a.data() + EK_DEFAULT_CHUNK_SIZE / 2,
                     EK_DEFAULT_CHUNK_SIZE / 2);
        benchmark::ClobberMemory();
    }
    setOps(state, 1);
}

// ---- columns -----------------------------------------------------------------------------------

// A 1000-byte line, with a tab every 10 bytes or without tabs, and positions to convert.
struct ColumnLine {
    static constexpr int kLength = 1000;
    static constexpr int kPositions = 1024;
    // Raw storage stands in for a record inside a chunk: big enough for the header and 1000 bytes,
    // and aligned for the cast to LineRecord.
    alignas(8) uint8_t storage[recordSize(kLength) + 8] = {};
    // Points into storage of this same object, so a ColumnLine has to stay where it was built; a
    // copy would still refer to the first one's bytes.
    LineRef ref{};
    TabSettings tabs{};
    std::vector<int16_t> byteCols, visualCols;

    explicit ColumnLine(bool withTabs) {
        auto *r = reinterpret_cast<LineRecord *>(storage);
        r->length = kLength;
        int16_t tabCount = 0;
        for (int i = 0; i < kLength; ++i) {
            // Tabs fall on bytes 0, 10, 20 up to 990, which makes 100 of them in the 1000 bytes.
            bool tab = withTabs && i % 10 == 0;
            r->bytes()[i] = tab ? '\t' : static_cast<uint8_t>('a' + i % 26);
            tabCount = static_cast<int16_t>(tabCount + (tab ? 1 : 0));
        }
        // The tab count travels with the reference, so it must match the bytes written above.
        ref = LineRef{r, tabCount};
        tabs.count = 0;
        tabs.interval = 8;
        Random rnd(withTabs ? 13 : 14);
        // Needs the finished record and the tab settings, so it comes after both; it bounds the
        // visual columns drawn below.
        int16_t endCol = lineEndColumn(ref, &tabs);
        for (int i = 0; i < kPositions; ++i) {
            // Byte columns run from 0 to 1000, the end of the line included, while visual columns
            // run from 1 to endCol.
            byteCols.push_back(static_cast<int16_t>(rnd.below(kLength + 1)));
            visualCols.push_back(static_cast<int16_t>(1 + rnd.below(static_cast<uint32_t>(endCol))));
        }
    }
};

void Internal_VisualColumnOf(benchmark::State &state) {
    // The argument is 0 for the line without tabs and 1 for the one with them. The line and its
    // positions are built before the timed loop.
    ColumnLine line(state.range(0) != 0);
    for (auto _ : state) {
        long sum = 0;
        for (int16_t b : line.byteCols) sum += visualColumnOf(line.ref, b, &line.tabs);
        benchmark::DoNotOptimize(sum);
    }
    setOps(state, ColumnLine::kPositions);
}

void Internal_ByteAtColumn(benchmark::State &state) {
    ColumnLine line(state.range(0) != 0);
    for (auto _ : state) {
        long sum = 0;
        for (int16_t v : line.visualCols) {
            ColumnHit h = byteAtColumn(line.ref, v, &line.tabs);
            // Both parts of the hit go into the sum, so neither can be dropped as unused.
            sum += h.byteCol + h.remainder;
        }
        benchmark::DoNotOptimize(sum);
    }
    setOps(state, ColumnLine::kPositions);
}

// The baseline of both conversions: one host pass over the bytes before the position.
void Internal_ColumnScan_Baseline(benchmark::State &state) {
    ColumnLine line(true);
    const uint8_t *bytes = line.ref.record->bytes();
    for (auto _ : state) {
        long sum = 0;
        // Scans the b bytes before the position: none for 0, the whole line for 1000, and about
        // 500 on average.
        for (int16_t b : line.byteCols) sum += std::count(bytes, bytes + b, '\t');
        benchmark::DoNotOptimize(sum);
    }
    setOps(state, ColumnLine::kPositions);
}

// ---- marks -------------------------------------------------------------------------------------

constexpr int kWalkMarks = 200;

// One edit's walk over 200 marks (rule A, the walk of every typed character).
void Internal_WalkMarks_200(benchmark::State &state) {
    Instance inst;
    if (!setUpStore(state, inst)) return;
    TextStore *store = &inst.raw()->text;
    const int32_t n = countLines(store);
    Random rnd(15);
    // Adding marks may raise, so it runs under protect. The marks get random lines of the text and
    // columns 0 to 39.
    int16_t code = protect(inst.raw()->errorContext, [&] {
        for (int i = 0; i < kWalkMarks; ++i)
            addMark(store, makePos(1 + static_cast<int32_t>(rnd.below(static_cast<uint32_t>(n))),
                                   static_cast<int16_t>(rnd.below(40))));
    });
    if (code != 0) {
        state.SkipWithError("failed: addMark raised");
        return;
    }
    // Column 0 of the middle line, a place inside the text with marks spread on both sides of it.
    TextPos at = makePos(n / 2, 0);
    int16_t delta = 1;
    for (auto _ : state) {
        shiftColumns(store, at, delta);
        delta = static_cast<int16_t>(-delta);  // marks stay where they were, run after run
        benchmark::ClobberMemory();
    }
    setOps(state, 1);
    // The fixed marks of the store are counted along with the 200 added here.
    state.counters["marks"] = kWalkMarks + EK_FIXED_MARKS;
}

// The baseline: the same compare-and-add over a plain host array of 206 positions.
void Internal_WalkMarks_Baseline(benchmark::State &state) {
    std::vector<TextPos> marks(kWalkMarks + EK_FIXED_MARKS);
    Random rnd(15);
    for (TextPos &p : marks) {
        // There is no store here to ask for a line count, so a constant range is used, with the
        // edit position at its middle.
        p.line = 1 + static_cast<int32_t>(rnd.below(130000));
        p.column = static_cast<int16_t>(rnd.below(40));
    }
    TextPos at = makePos(65000, 0);
    int16_t delta = 1;
    for (auto _ : state) {
        // Nearly all positions fail the line test, so the figure is mainly the cost of the
        // compare.
        for (TextPos &q : marks)
            if (q.line == at.line && q.column >= at.column) q.column = static_cast<int16_t>(q.column + delta);
        delta = static_cast<int16_t>(-delta);
        benchmark::ClobberMemory();
    }
    setOps(state, 1);
}

// ---- undo log ----------------------------------------------------------------------------------

constexpr int kRecord = 21;  // the size of an InsertUndo

void Internal_UndoAppend_21(benchmark::State &state) {
    Instance inst;
    if (!inst.created()) {
        state.SkipWithError("failed: EK_CREATE_INSTANCE returned 0");
        return;
    }
    EditInstance *raw = inst.raw();
    constexpr long kPerLog = 100000;  // the log is emptied (untimed) every so many records
    long inLog = 0;
    bool failed = false;
    for (auto _ : state) {
        // Keeps the log from growing with the iteration count, which the library chooses. Clearing
        // happens with the timer paused, so its cost is not charged to the appends.
        if (inLog == kPerLog) {
            state.PauseTiming();
            clearUndoLog(raw);
            inLog = 0;
            state.ResumeTiming();
        }
        int16_t code = protect(raw->errorContext, [&] {
            uint8_t *r = appendUndoRecord(raw, kRecord, applyUndoRecord);
            // The fill starts after the UndoRecord header, leaving the header as appendUndoRecord
            // returned it.
            std::memset(r + sizeof(UndoRecord), 0x5a, kRecord - sizeof(UndoRecord));
        });
        if (code != 0) {
            failed = true;
            break;
        }
        ++inLog;
    }
    // Reported after the loop, which the break has left; the loop itself just notes the failure.
    if (failed) state.SkipWithError("failed: appendUndoRecord raised");
    setOps(state, 1);
}

// The baseline: a framed 21-byte record copied to the end of a host buffer.
void Internal_UndoAppend_Baseline(benchmark::State &state) {
    constexpr size_t kFrames = 100000;
    std::vector<uint8_t> log((kRecord + 2) * kFrames);
    uint8_t record[kRecord];
    std::memset(record, 0x5a, sizeof record);
    size_t at = 0;
    for (auto _ : state) {
        // A frame takes 23 bytes (length, 21 bytes, length) and the buffer holds a whole number of
        // them, so at meets the size exactly and an equality test is enough to wrap.
        if (at == log.size()) at = 0;
        log[at] = kRecord;
        std::memcpy(&log[at + 1], record, kRecord);
        log[at + 1 + kRecord] = kRecord;
        at += kRecord + 2;
        benchmark::ClobberMemory();
    }
    setOps(state, 1);
}

constexpr int kWalkRecords = 100000;

// One step of 100,000 records of the base kind, undone and redone whole: the cost of framing,
// paging and dispatch alone.
void Internal_UndoRedoWalk_100k(benchmark::State &state) {
    Instance inst;
    if (!inst.created()) {
        state.SkipWithError("failed: EK_CREATE_INSTANCE returned 0");
        return;
    }
    EditInstance *raw = inst.raw();
    int16_t code = protect(raw->errorContext, [&] {
        // Set before the first append and closed by endStep after the last, so that the 100,000
        // records form one step and a single walk passes them all.
        raw->undoLog.stepPending = 1;
        for (int i = 0; i < kWalkRecords; ++i) {
            uint8_t *r = appendUndoRecord(raw, kRecord, applyUndoRecord);
            std::memset(r + sizeof(UndoRecord), 0x5a, kRecord - sizeof(UndoRecord));
        }
        endStep(raw);
    });
    if (code != 0) {
        state.SkipWithError("failed: appending the records raised");
        return;
    }
    double undoNs = 0, redoNs = 0;
    for (auto _ : state) {
        // Cleared for each iteration, so a walk that raises before it assigns moved cannot leave
        // an old success behind.
        uint8_t moved = 0;
        uint64_t t0 = ticks();
        code = protect(raw->errorContext, [&] { moved = walkUndo(raw, EK_UNDO_OP_UNDO, false); });
        uint64_t t1 = ticks();
        // Nothing may be left to undo: a walk that stopped partway would otherwise be timed as if
        // it had covered 100,000 records.
        if (code != 0 || moved == 0 || canUndo(raw)) {
            state.SkipWithError("failed: the undo walk did not pass the whole step");
            return;
        }
        // The redo puts the log back at its end, so the next iteration finds the same step ready
        // to be undone.
        code = protect(raw->errorContext, [&] { moved = walkUndo(raw, EK_UNDO_OP_REDO, false); });
        uint64_t t2 = ticks();
        if (code != 0 || moved == 0 || canRedo(raw)) {
            state.SkipWithError("failed: the redo walk did not pass the whole step");
            return;
        }
        undoNs += ticksToNs(t1 - t0);
        redoNs += ticksToNs(t2 - t1);
        state.SetIterationTime(ticksToNs(t2 - t0) * 1e-9);
    }
    double it = static_cast<double>(state.iterations());
    // An iteration passes each record twice, once per direction, which makes 200,000 operations.
    setOps(state, 2.0 * kWalkRecords);
    // The time of one direction, averaged first over the iterations and then over the records.
    state.counters["undo_ns_per_record"] = undoNs / it / kWalkRecords;
    state.counters["redo_ns_per_record"] = redoNs / it / kWalkRecords;
}

// The baseline: the same 100,000 frames walked backward and forward in a host buffer.
void Internal_UndoRedoWalk_Baseline(benchmark::State &state) {
    std::vector<uint8_t> log((kRecord + 2) * static_cast<size_t>(kWalkRecords));
    // Only the length bytes matter to the walk, so the 21 bytes between them stay zero.
    for (size_t at = 0; at < log.size(); at += kRecord + 2) {
        log[at] = kRecord;
        log[at + 1 + kRecord] = kRecord;
    }
    for (auto _ : state) {
        size_t pos = log.size();
        long n = 0;
        while (pos > 0) {  // backward by the trailing length bytes
            // The byte before pos is the trailing length 21, and adding the two length bytes steps
            // back 23, to the frame's start. From 2,300,000 this reaches 0 after 100,000 steps.
            pos -= static_cast<size_t>(log[pos - 1]) + 2;
            benchmark::DoNotOptimize(log[pos + 1]);
            ++n;
        }
        while (pos < log.size()) {  // forward by the leading ones
            benchmark::DoNotOptimize(log[pos + 1]);
            pos += static_cast<size_t>(log[pos]) + 2;
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
    setOps(state, 2.0 * kWalkRecords);
}

}  // namespace

BENCHMARK(Internal_GetLine_Sequential)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(Internal_GetLine_Random)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(Internal_ChunkMemmove_Baseline)->MinTime(0.2);
// The body sets its own iteration time, so manual timing is required here. The count is fixed at 3
// because each iteration loads the corpus again, untimed but slow.
BENCHMARK(Internal_ResizeLineRecord_Grow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Internal_HalfChunkMemmove_Baseline)->MinTime(0.2);
// Registers two runs, tabs:0 and tabs:1, whose argument selects the line built by ColumnLine.
BENCHMARK(Internal_VisualColumnOf)->ArgName("tabs")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(Internal_ByteAtColumn)->ArgName("tabs")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(Internal_ColumnScan_Baseline)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(Internal_WalkMarks_200)->MinTime(0.2);
BENCHMARK(Internal_WalkMarks_Baseline)->MinTime(0.2);
BENCHMARK(Internal_UndoAppend_21)->MinTime(0.2);
BENCHMARK(Internal_UndoAppend_Baseline)->MinTime(0.2);
// Manual timing takes the tick span set in the body, from the start of the undo to the end of the
// redo.
BENCHMARK(Internal_UndoRedoWalk_100k)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(Internal_UndoRedoWalk_Baseline)->Unit(benchmark::kMillisecond)->MinTime(0.2);
