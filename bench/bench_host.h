// The benchmark host: one binding of the kernel with a plain malloc allocator, instances with a
// host view, the corpora the run was given, a cycle-counter clock, and the rule that turns a
// failed command into "not available" instead of a figure.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ek_commands.h"
#include "ek_view.h"
#include "ekernel.h"

struct EditInstance;

namespace ekbench {

// ---- the binding ---------------------------------------------------------------------------

// Bound once on first use: ASCII classes and case and the byte move of the host library, and an
// allocator that is malloc and free with nothing around them (the test allocator of the host
// library fills and logs every block, which would be measured as kernel cost).
KernelInterface *kernel();

// ---- corpora -------------------------------------------------------------------------------

// The line ends of a corpus: the files have LF only; the CR LF form is made from them in-process.
enum class LineEnds { lf, crlf };

// A corpus file of the run, with the offsets of its lines (without their line ends).
struct Corpus {
    std::string name;   // "5m", "1m", "64k"
    LineEnds ends = LineEnds::lf;
    std::string bytes;
    std::vector<uint32_t> lineStart;
    std::vector<uint32_t> lineLength;
    size_t lines() const { return lineStart.size(); }
};

// Where the corpus files are; set from --corpus_dir by main.
void setCorpusDir(const std::string &dir);
// The corpus of that name (file corpus-<name>.txt), read once; null when the file is missing.
// With LineEnds::crlf, the same text with every LF turned into CR LF (same lines, made once).
const Corpus *corpus(const std::string &name, LineEnds ends = LineEnds::lf);
// The three sizes of the cost-growth runs, smallest first.
extern const char *const kGrowthSizes[3];

// ---- instances -----------------------------------------------------------------------------

// An edit instance shown in a 25-row view; released on destruction.
class Instance {
public:
    explicit Instance(int16_t chunkSize = 0);
    ~Instance();
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    bool created() const { return created_; }
    EditView *view() { return view_.get(); }
    InstanceShared *shared() { return view_->handle; }
    EditInstance *raw();  // for the internal micro-benchmarks
    int16_t run(ekhost::CommandList &list) { return list.run(kernel(), view_.get()); }
    int16_t run(uint8_t *records) { return kernel()->runCommands(records, view_.get()); }

private:
    ekhost::ViewBuffer view_;
    bool created_ = false;
};

// ---- availability --------------------------------------------------------------------------

// A command list's outcome: ok, or the text to give SkipWithError.
struct Outcome {
    bool ok = true;
    std::string why;
};

// Judges a status: EK_STATUS_FAILED means the subsystem is not built yet ("not available: what"),
// EK_STATUS_NO_MEMORY and EK_STATUS_END_UNKNOWN are real failures.
Outcome judge(int16_t status, const char *what);
// SkipWithError with the outcome's text; returns !ok so that callers can write
// `if (skip(state, o)) return;`.
bool skip(benchmark::State &state, const Outcome &o);

// Loads the corpus with EK_CMD_LOAD_TEXT through a memory stream of the host library. While
// opcode 4 is not built, the text is placed by the kernel's internal line stream instead and
// *viaFallback is set, so that workloads of other subsystems can still be measured; the
// benchmark labels itself then.
Outcome loadCorpus(Instance &inst, const Corpus &c, bool *viaFallback = nullptr);

// Streams the corpus as the whole text of a fresh instance through the kernel's internal line
// stream (no command runs, nothing is logged); 0, or the error code it raised.
int16_t streamCorpus(Instance &inst, const Corpus &c);

// Common set-up of a workload: an instance with the named corpus loaded. Skips the benchmark and
// returns false when something is missing.
bool setUpLoaded(benchmark::State &state, Instance &inst, const std::string &corpusName,
                 const Corpus **c = nullptr, LineEnds ends = LineEnds::lf);

// ---- clock ---------------------------------------------------------------------------------

// The invariant time-stamp counter: a read costs a few nanoseconds, little enough to time single
// command lists of well under a microsecond.
inline uint64_t ticks() {
    unsigned aux;
    return __builtin_ia32_rdtscp(&aux);
}
double nsPerTick();  // calibrated once against steady_clock
inline double ticksToNs(uint64_t t) { return static_cast<double>(t) * nsPerTick(); }

// Per-operation durations of one run, with the figures the report uses as counters:
// median_ns, p99_ns, mean_ns, max_ns and ops. Sets the iteration's manual time to the sum.
class Samples {
public:
    void reserve(size_t n) { ns_.reserve(n); }
    void add(uint64_t tickCount) { ns_.push_back(ticksToNs(tickCount)); }
    size_t size() const { return ns_.size(); }
    double total() const;
    double quantile(double q) const;  // nearest rank; 0 when empty
    void report(benchmark::State &state, const std::string &prefix = "") const;

private:
    std::vector<double> ns_;
};

// Records the operations of one iteration for the report: ns per operation = time / ops.
inline void setOps(benchmark::State &state, double ops) { state.counters["ops"] = ops; }

// A deterministic generator for positions (the benchmarks are reproducible run to run).
class Random {
public:
    explicit Random(uint64_t seed) : s_(seed * 0x9e3779b97f4a7c15ull + 1) {}
    uint64_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return s_;
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }

private:
    uint64_t s_;
};

// Visual column (from 1) of byte index i of a corpus line, tab stops every 8 columns (the
// instance's default tab settings).
int16_t visualColumn(const Corpus &c, size_t line0, uint32_t byteIndex);

}  // namespace ekbench
