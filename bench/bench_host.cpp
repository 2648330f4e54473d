// The benchmark host: binding, instances, corpora, availability, clock and samples.
#include "bench_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <utility>

#include "ek_host.h"
#include "ek_streams.h"
#include "kernel/errors.h"
#include "kernel/instance.h"
#include "text/line_stream.h"

namespace ekbench {

// ---- the binding ---------------------------------------------------------------------------

namespace {

// Gives the benchmarks their common ground: a kernel bound on a bare malloc allocator, corpora
// cached by name and line end, and instances filled from them. A workload enters through
// setUpLoaded, which fetches the corpus, checks the instance and runs the load command, turning to
// the internal line stream when that command reports failure. Statuses go through judge into an
// Outcome, and skip hands a bad one to the benchmark library. The binding, the corpus cache and
// the tick factor are function statics made on first use, so the corpus directory must be set
// before the first lookup.
void *EK_CALL plainAlloc(int32_t size) { return size < 0 ? nullptr : std::malloc(size > 0 ? size : 1); }
void EK_CALL plainFree(void *block) { std::free(block); }

}  // namespace

KernelInterface *kernel() {
    // The initialiser runs once and the pointer is shared from then on. A refused binding aborts
    // here, so callers can use the result without a null check.
    static KernelInterface *ki = [] {
        ekhost::HostCallbacks cb = ekhost::defaultCallbacks(ekhost::Charset::ascii);
        cb.alloc = plainAlloc;
        cb.release = plainFree;
        KernelInterface *k = ekhost::bindKernel(EK_INIT, cb);
        if (k == nullptr) {
            std::fprintf(stderr, "ek_bench: EK_INIT refused the host\n");
            std::abort();
        }
        return k;
    }();
    return ki;
}

// ---- corpora -------------------------------------------------------------------------------

const char *const kGrowthSizes[3] = {"64k", "1m", "5m"};

namespace {

std::string &corpusDir() {
    // Without a call to setCorpusDir the files are looked for in the working directory.
    static std::string dir = ".";
    return dir;
}

}  // namespace

void setCorpusDir(const std::string &dir) { corpusDir() = dir; }

namespace {

// The CR LF form of an LF corpus: CR before every LF; the lines keep their lengths and move by one
// byte per line before them.
std::unique_ptr<Corpus> withCrLf(const Corpus &lf) {
    auto c = std::make_unique<Corpus>();
    c->name = lf.name;
    c->ends = LineEnds::crlf;
    // One extra byte per line is enough for the added CRs, so the string does not reallocate while
    // it is filled.
    c->bytes.reserve(lf.bytes.size() + lf.lines());
    for (char ch : lf.bytes) {
        if (ch == '\n') c->bytes.push_back('\r');
        c->bytes.push_back(ch);
    }
    c->lineLength = lf.lineLength;
    c->lineStart.reserve(lf.lines());
    // Line i has i line ends before it, each one byte longer now: "ab\ncd\n" has starts 0 and 3,
    // and its CR LF form has 0 and 4.
    for (size_t i = 0; i < lf.lines(); ++i) c->lineStart.push_back(static_cast<uint32_t>(lf.lineStart[i] + i));
    return c;
}

}  // namespace

const Corpus *corpus(const std::string &name, LineEnds ends) {
    static std::map<std::pair<std::string, LineEnds>, std::unique_ptr<Corpus>> cache;
    auto it = cache.find({name, ends});
    // A null entry counts as a hit too, so a file found missing is not looked for again in this
    // run.
    if (it != cache.end()) return it->second.get();
    std::unique_ptr<Corpus> c;
    if (ends == LineEnds::crlf) {
        // The CR LF form is derived from the cached LF form, which this call reads first if
        // needed. A missing file gives null for both.
        if (const Corpus *lf = corpus(name, LineEnds::lf)) c = withCrLf(*lf);
    } else if (std::ifstream in{corpusDir() + "/corpus-" + name + ".txt", std::ios::binary}) {
        c = std::make_unique<Corpus>();
        c->name = name;
        std::ostringstream all;
        all << in.rdbuf();
        c->bytes = all.str();
        // The corpora have LF line ends only; a last line without one still counts.
        size_t start = 0;
        // For "a\nb" the lines start at 0 and 2, each of length 1. A text that ends in LF gets no
        // empty line after it, because start then equals the size.
        while (start < c->bytes.size()) {
            size_t end = c->bytes.find('\n', start);
            if (end == std::string::npos) end = c->bytes.size();
            c->lineStart.push_back(static_cast<uint32_t>(start));
            c->lineLength.push_back(static_cast<uint32_t>(end - start));
            start = end + 1;
        }
    }
    // The pointer is taken before the move; the cache owns the corpus from then on and drops no
    // entry, so callers may keep the pointer for the whole run.
    const Corpus *result = c.get();
    cache[{name, ends}] = std::move(c);
    return result;
}

int16_t visualColumn(const Corpus &c, size_t line0, uint32_t byteIndex) {
    const char *p = c.bytes.data() + c.lineStart[line0];
    // Only bytes that exist are scanned; an index past the line's end adds one column per missing
    // byte below.
    uint32_t n = std::min(byteIndex, c.lineLength[line0]);
    int v = 1;
    // A tab moves to the next of columns 9, 17, 25 and so on. For "ab\tc" and index 3, v goes 1,
    // 2, 3 and then ((3 - 1) / 8 + 1) * 8 + 1 = 9, the column of 'c'.
    for (uint32_t i = 0; i < n; ++i) v = p[i] == '\t' ? ((v - 1) / 8 + 1) * 8 + 1 : v + 1;
    return static_cast<int16_t>(v + static_cast<int>(byteIndex - n));
}

// ---- instances -----------------------------------------------------------------------------

Instance::Instance(int16_t chunkSize) : view_(25, 80) {
    // Success is exactly 1. After any other result created() stays false, and the destructor
    // releases nothing.
    created_ = kernel()->createInstance(chunkSize, view_.get(), kernel()) == 1;
}

Instance::~Instance() {
    if (created_) kernel()->releaseInstance(view_->handle);
}

EditInstance *Instance::raw() { return instanceOfHandle(view_->handle); }

// ---- availability --------------------------------------------------------------------------

Outcome judge(int16_t status, const char *what) {
    Outcome o;
    uint8_t bits = ekhost::statusBits(status);
    // Other status bits do not count as failure; the default Outcome is ok.
    if ((bits & (EK_STATUS_NO_MEMORY | EK_STATUS_FAILED | EK_STATUS_END_UNKNOWN | EK_STATUS_REFUSED)) == 0) return o;
    char code[16];
    // The cast through uint16_t keeps a negative status to four hex digits: -1 prints as 0xffff.
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(static_cast<uint16_t>(status)));
    // The order decides the text when several bits are set: running out of memory is reported
    // ahead of a plain failure.
    if (bits & EK_STATUS_NO_MEMORY) {
        o.ok = false;
        o.why = std::string("failed: out of memory (status ") + code + ") in " + what;
    } else if (bits & EK_STATUS_FAILED) {
        o.ok = false;
        o.why = std::string("not available: ") + what + " (status " + code + ")";
    } else if (bits & (EK_STATUS_END_UNKNOWN | EK_STATUS_REFUSED)) {
        o.ok = false;
        o.why = std::string("failed: status ") + code + " in " + what;
    }
    return o;
}

bool skip(benchmark::State &state, const Outcome &o) {
    if (o.ok) return false;
    // This marks the run as failed but does not leave the caller's function, so the caller must
    // return when skip gives true.
    state.SkipWithError(o.why.c_str());
    return true;
}

namespace {

struct PieceSource {
    const std::string *bytes;
    size_t at;
};

int16_t readPiece(int16_t capacity, uint8_t *buffer, void *data) {
    auto *s = static_cast<PieceSource *>(data);
    // at never passes the size, so the subtraction cannot wrap, and n fits the int16_t result
    // because capacity does. With 100 bytes and a capacity of 40 the calls return 40, 40, 20 and
    // then 0.
    size_t n = std::min(static_cast<size_t>(capacity), s->bytes->size() - s->at);
    std::memcpy(buffer, s->bytes->data() + s->at, n);
    s->at += n;
    return static_cast<int16_t>(n);
}

}  // namespace

int16_t streamCorpus(Instance &inst, const Corpus &c) {
    EditInstance *raw = inst.raw();
    // The cursor lives on this stack frame, which is enough because the streaming is finished when
    // protect returns.
    PieceSource src{&c.bytes, 0};
    TextPos start, end;
    bool lineCut = false;
    return protect(raw->errorContext, [&] {
        streamIntoStore(&raw->text, true, makePos(1, 0), readPiece, &src, &start, &end, &lineCut);
    });
}

namespace {

// The set-up a whole-text load would do, for the fallback: the lines through the line stream, the
// block hidden, the text unmodified, tags started, the cursor home.
Outcome fillInternally(Instance &inst, const Corpus &c) {
    EditInstance *raw = inst.raw();
    int16_t code = streamCorpus(inst, c);
    if (code != 0) return Outcome{false, "failed: the internal line stream raised " + std::to_string(code)};
    raw->shared.options |= EK_OPT_BLOCK_HIDDEN;
    raw->shared.modifiedFlags = 0;
    ekhost::CommandList l;
    l.startTags().goToPosition(1, 1).end();
    Outcome o = judge(inst.run(l), "set-up after the internal fill");
    return o;
}

}  // namespace

Outcome loadCorpus(Instance &inst, const Corpus &c, bool *viaFallback) {
    if (viaFallback != nullptr) *viaFallback = false;
    ekhost::MemoryReader reader(c.bytes);
    ekhost::CommandList l;
    l.loadText(ekhost::ReadStream::callback, reader.userData()).end();
    int16_t status = inst.run(l);
    Outcome o = judge(status, "EK_CMD_LOAD_TEXT (opcode 4)");
    // The raw status is tested, not the Outcome, so that a refusal or an unknown end is reported
    // as it is and does not start the fallback.
    if (!o.ok && (ekhost::statusBits(status) & EK_STATUS_FAILED)) {
        if (viaFallback != nullptr) *viaFallback = true;
        return fillInternally(inst, c);
    }
    if (o.ok && l.result(0) != 0) o = Outcome{false, "failed: EK_CMD_LOAD_TEXT result " + std::to_string(l.result(0))};
    // A clean status is not enough: a load that dropped or split lines would give figures for a
    // different text.
    if (o.ok && inst.shared()->lineCount != static_cast<int32_t>(c.lines()))
        o = Outcome{false, "failed: loaded " + std::to_string(inst.shared()->lineCount) + " lines of " +
                               std::to_string(c.lines())};
    return o;
}

bool setUpLoaded(benchmark::State &state, Instance &inst, const std::string &corpusName, const Corpus **out,
                 LineEnds ends) {
    const Corpus *c = corpus(corpusName, ends);
    if (c == nullptr) {
        state.SkipWithError(("failed: corpus-" + corpusName + ".txt missing (run scripts/run-bench)").c_str());
        return false;
    }
    if (!inst.created()) {
        state.SkipWithError("failed: EK_CREATE_INSTANCE returned 0");
        return false;
    }
    bool fallback = false;
    if (skip(state, loadCorpus(inst, *c, &fallback))) return false;
    if (fallback) state.SetLabel("text placed by the internal line stream: opcode 4 not available");
    // The caller's pointer is written only on success.
    if (out != nullptr) *out = c;
    return true;
}

// ---- clock ---------------------------------------------------------------------------------

double nsPerTick() {
    static double factor = [] {
        using clock = std::chrono::steady_clock;
        auto t0 = clock::now();
        uint64_t c0 = ticks();
        // Spins for 30 ms rather than sleeping, then divides elapsed nanoseconds by elapsed ticks:
        // 90 million ticks in 30 ms give about 0.33 ns per tick. The first call pays for this
        // wait.
        while (clock::now() - t0 < std::chrono::milliseconds(30)) {
        }
        auto t1 = clock::now();
        uint64_t c1 = ticks();
        double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        return ns / static_cast<double>(c1 - c0);
    }();
    return factor;
}

double Samples::total() const { return std::accumulate(ns_.begin(), ns_.end(), 0.0); }

double Samples::quantile(double q) const {
    if (ns_.empty()) return 0;
    // nth_element reorders its input, so it works on a copy and the samples keep their order.
    std::vector<double> v = ns_;
    // Rounds to the nearest index, for q from 0 to 1: with 100 samples, 0.99 gives 98.01 + 0.5, so
    // index 98. With 4 samples the median is index 2, not a mean of the middle two.
    size_t k = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

// The prefix keeps the counters of several sample sets apart within one benchmark.
void Samples::report(benchmark::State &state, const std::string &prefix) const {
    state.counters[prefix + "median_ns"] = quantile(0.5);
    state.counters[prefix + "p99_ns"] = quantile(0.99);
    state.counters[prefix + "max_ns"] = ns_.empty() ? 0 : *std::max_element(ns_.begin(), ns_.end());
    state.counters[prefix + "mean_ns"] = ns_.empty() ? 0 : total() / static_cast<double>(ns_.size());
    state.counters[prefix + "ops"] = static_cast<double>(ns_.size());
}

}  // namespace ekbench
