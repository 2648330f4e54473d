// Fault scenarios shared by the interface runner and the unit runner that adds the internal
// invariant checks: sessions of command lists over a text, each run again with the n-th allocation
// (or the n-th call of a stream callback) failing, once or from then on, and judged by what a host
// can see.
//
// A case passes when nothing crashes or leaks, every status is the reference run's or the same with
// EK_STATUS_NO_MEMORY added, a run whose faults no command reported leaves the reference text, the
// kernel's memory accounting agrees with the host's, every line renders, and the undo log still
// walks: undoing everything gives the loaded text back and redoing everything the text the faulty
// run left.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ek_commands.h"
#include "ek_host.h"
#include "ek_keywords.h"
#include "ek_streams.h"
#include "ek_view.h"
#include "ekernel.h"

namespace faults {

using ekhost::CommandList;
using ekhost::MemoryReader;
using ekhost::MemoryWriter;

// Called after every command list with the view it ran on; the unit runner checks the kernel's
// structures there.
using ListHook = std::function<void(EditView *)>;

// ---- texts --------------------------------------------------------------------------------------

// count lines "Lnnn " followed by letters up to width bytes, each ended by CR LF.
inline std::string numberedLines(int count, int width) {
    std::string s;
    for (int i = 1; i <= count; ++i) {
        std::string line = "L" + std::to_string(1000 + i).substr(1) + " ";
        for (int k = static_cast<int>(line.size()); k < width; ++k) line += static_cast<char>('a' + (i + k) % 26);
        s += line + "\r\n";
    }
    return s;
}

// Where two texts part, for failure messages.
inline std::string difference(const std::string &a, const std::string &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    auto around = [i](const std::string &s) {
        size_t from = i < 20 ? 0 : i - 20;
        return "\"" + s.substr(from, 50) + "\"";
    };
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", apart from byte " +
           std::to_string(i) + ": " + around(a) + " vs " + around(b);
}

inline bool startsWith(const std::string &s, const std::string &prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// ---- host callbacks a scenario registers (test code: globals are fine) --------------------------

inline int &hostUndoCalls() {
    static int calls = 0;
    return calls;
}
inline void EK_CALL countHostUndo(int32_t, int32_t) { ++hostUndoCalls(); }

inline int &watchCalls() {
    static int calls = 0;
    return calls;
}
inline void EK_CALL countWatchChange(void *, int32_t) { ++watchCalls(); }

// Classes every byte of a line by the word it belongs to, through the kernel's lookup.
inline void EK_CALL classifyWords(uint8_t *classes, int16_t length, const uint8_t *text, uint8_t, KeywordSet *set) {
    int i = 0;
    while (i < length) {
        int j = i;
        while (j < length && (std::isalnum(text[j]) != 0 || text[j] == '_')) ++j;
        uint8_t wordClass = 1;
        if (j > i) {
            wordClass = set->lookupKeyword(set, text + i, static_cast<int16_t>(j - i));
        } else {
            j = i + 1;
        }
        for (int k = i; k < j; ++k) classes[k] = wordClass;
        i = j;
    }
}
// A line holding '{' leaves state 1 until a line holding '}'.
inline uint8_t EK_CALL braceState(int16_t length, const uint8_t *text, uint8_t start) {
    uint8_t state = start;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '{') state = 1;
        if (text[i] == '}') state = 0;
    }
    return state;
}

// ---- a session ----------------------------------------------------------------------------------

struct ListOutcome {
    int16_t status;
    std::vector<uint8_t> results;  // every record's result byte, in list order
};

struct Stats {
    int32_t bytes;
    int16_t blocks;
};

// One kernel binding with up to two instances, each in its own view, driven as a host drives it.
class Session {
public:
    Session(EkInitFn init, ListHook hook) : hook_(std::move(hook)) { ki = ekhost::bindKernel(init); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { release(); }

    // A new instance in a new view; null when creation failed. The first one is view().
    EditView *create(int16_t chunkSize, int32_t height = 25) {
        views_.push_back(std::make_unique<ekhost::ViewBuffer>(height));
        EditView *v = views_.back()->get();
        if (ki->createInstance(chunkSize, v, ki) != 1) return nullptr;
        live_.push_back(v);
        return v;
    }
    EditView *view() const { return live_.empty() ? nullptr : live_.front(); }
    EditView *other() const { return live_.size() < 2 ? nullptr : live_[1]; }
    InstanceHandle handle() const { return view()->handle; }

    // Runs a list on v (the first view by default) and records its outcome.
    int16_t run(CommandList &list, EditView *v = nullptr) {
        if (v == nullptr) v = view();
        const int16_t status = list.run(ki, v);
        ListOutcome o{status, {}};
        for (size_t i = 0; i < list.count(); ++i) o.results.push_back(list.result(i));
        outcomes.push_back(std::move(o));
        const int column = v->cursor.column;
        const int32_t line = v->cursor.line;
        EXPECT_TRUE(column >= 1 && column <= EK_MAX_CURSOR_COLUMN && line >= 1)
            << "cursor at {" << column << ", " << line << "}";
        if (hook_) hook_(v);
        return status;
    }
    // A list that belongs to a case's checks, not to its outcome.
    int16_t quiet(CommandList &list, EditView *v = nullptr) {
        const int16_t status = run(list, v);
        outcomes.pop_back();
        return status;
    }
    // One command of its own, with the end record added.
    int16_t runOne(CommandList &&list, EditView *v = nullptr) {
        list.end();
        return run(list, v);
    }

    // Replaces the text by bytes; the undo log is empty afterwards.
    int16_t load(const std::string &bytes, EditView *v = nullptr) {
        MemoryReader source(bytes);
        CommandList l;
        l.loadText(MemoryReader::callback, source.userData()).end();
        return quiet(l, v);
    }

    // The saved form of the text with each line's own line end, read through a TextReader: no
    // allocation, so it answers also while allocations fail.
    std::string text(EditView *v = nullptr) {
        TextReader reader{};
        reader.line = 1;
        std::string out;
        std::vector<uint8_t> buffer(8192);
        for (int guard = 0; guard < 100000; ++guard) {
            int16_t count = -1;
            CommandList l;
            l.readText(&reader, buffer.data(), static_cast<int16_t>(buffer.size()), &count).end();
            EXPECT_EQ(quiet(l, v), 0);
            if (count <= 0) {
                EXPECT_EQ(count, 0);
                return out;
            }
            out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(count));
        }
        ADD_FAILURE() << "the reader never ends";
        return out;
    }

    // Every line, and the two numbers just outside the text, rendered through the display entry
    // points with buffers large enough for any line: each call succeeds and its runs reach the
    // last column.
    void renderAll(EditView *v = nullptr) {
        if (v == nullptr) v = view();
        std::vector<uint8_t> chars(2048);
        std::vector<DisplayRun> runs(1100);
        DisplayLine d{};
        d.textBuffer = chars.data();
        d.textBufferSize = static_cast<int16_t>(chars.size());
        d.runs = runs.data();
        d.runCapacity = static_cast<int16_t>(runs.size());
        ki->prepareDisplay(0, &d, v);
        const int32_t lines = v->handle->lineCount;
        for (int32_t n = 0; n <= lines + 1; ++n) {
            ASSERT_EQ(ki->getDisplayLine(&d, n, v), 1) << "line " << n;
            const int16_t runCount = d.runCount;
            ASSERT_GE(runCount, 1) << "line " << n;
            const int16_t last = runs[static_cast<size_t>(runCount) - 1].lastColumn;
            EXPECT_EQ(last, EK_MAX_CURSOR_COLUMN - 1) << "the runs of line " << n << " end early";
        }
    }

    Stats stats(EditView *v) {
        Stats m{-1, -1};
        CommandList l;
        l.memoryStats(&m.bytes, &m.blocks).end();
        EXPECT_EQ(quiet(l, v), 0);
        return m;
    }

    // The host's outstanding blocks and bytes are the KernelInterface and what each instance
    // accounts for (its record included).
    void expectAccountingAgrees() {
        long blocks = 1;
        long long bytes = static_cast<long long>(sizeof(KernelInterface));
        for (EditView *v : live_) {
            const Stats m = stats(v);
            blocks += m.blocks;
            bytes += m.bytes;
        }
        EXPECT_EQ(ekhost::outstandingBlocks(), blocks) << "blocks the kernel does not account for";
        EXPECT_EQ(ekhost::outstandingBytes(), bytes) << "bytes the kernel does not account for";
    }

    void setOptions(int32_t set, int32_t clear = 0, EditView *v = nullptr) {
        InstanceHandle h = (v != nullptr ? v : view())->handle;
        h->options = (h->options | set) & ~clear;
    }

    // Walks the undo log to its start (undo) or its end (redo), one step per list.
    void walk(bool undo) {
        for (int guard = 0; guard < 20000; ++guard) {
            InstanceHandle h = handle();
            if ((undo ? h->canUndo : h->canRedo) == 0) return;
            CommandList l;
            undo ? l.undo() : l.redo();
            l.end();
            const int16_t status = quiet(l);
            ASSERT_EQ(status & 0xff, 0) << (undo ? "undo" : "redo") << " step " << guard;
        }
        ADD_FAILURE() << "the undo log never ends";
    }

    // Gives back the instances and the binding; false when an instance refused.
    bool release() {
        bool ok = true;
        for (EditView *v : live_) ok = ki->releaseInstance(v->handle) == 1 && ok;
        live_.clear();
        if (ki != nullptr) ekhost::releaseKernel(ki);
        ki = nullptr;
        return ok;
    }

    KernelInterface *ki = nullptr;
    std::vector<ListOutcome> outcomes;
    // Run before the accounting check: gives back what the scenario obtained from the host itself.
    std::function<void(Session &)> cleanup;

private:
    ListHook hook_;
    std::vector<std::unique_ptr<ekhost::ViewBuffer>> views_;
    std::vector<EditView *> live_;
};

// ---- scenarios ----------------------------------------------------------------------------------

// What undo can give back after a case.
enum class UndoCheck {
    restoresLoaded,  // undo everything: the loaded text; redo everything: the text after the body
    restoresBefore,  // undo everything: the loaded text; redo everything: the text before the body
    redoOnly,        // the log does not reach back to the load: only the redo walk is checked
};

// What a scenario's own judgement sees of a case.
struct CaseView {
    const std::string &loaded;     // the text as loaded
    const std::string &before;     // the text before the body
    const std::string &after;      // the text the body left
    const std::string &reference;  // the text the reference run left
    bool faulted;                  // an injected fault hit
    bool reported;                 // some list reported EK_STATUS_NO_MEMORY
};

struct Scenario {
    std::string name;
    int16_t chunkSize = EK_MIN_CHUNK_SIZE;
    std::string initial;       // loaded before the setup
    bool createInBody = false;  // the body creates the instance (no load, no setup)
    std::function<void(Session &)> setup;
    std::function<void(Session &)> body;  // the lists run under the fault
    UndoCheck undo = UndoCheck::restoresLoaded;
    // A command may take an allocation failure without reporting it: leaving the text as before,
    // or keeping what it did up to the failure.
    enum class Absorbs { nothing, leavingTextAsBefore, keepingWhatWasDone } absorbs = Absorbs::nothing;
    std::function<void(Session &, const CaseView &)> verify;
};

inline void PrintTo(const Scenario &sc, std::ostream *os) { *os << sc.name; }

// The reference run of a scenario: what its body does without faults.
struct Reference {
    std::string after;
    std::vector<ListOutcome> outcomes;
    long allocations = 0;
};

// Runs one case: n = 0 is the reference run (which fills ref), otherwise allocation n of the body
// fails once or from then on. Everything the case makes is released and checked for leaks.
inline void runAllocationCase(const Scenario &sc, EkInitFn init, const ListHook &hook, long n,
                              ekhost::FailMode mode, Reference *ref) {
    if (std::getenv("EK_FAULT_TRACE") != nullptr)  // names the case before a crash can hide it
        std::fprintf(stderr, "%s: allocation %ld %s\n", sc.name.c_str(), n,
                     mode == ekhost::FailMode::once ? "once" : "from then on");
    ekhost::resetHeap();
    {
        Session s(init, hook);
        ASSERT_NE(s.ki, nullptr);
        std::string loaded, before;
        if (!sc.createInBody) {
            ASSERT_NE(s.create(sc.chunkSize), nullptr);
            if (!sc.initial.empty()) {
                ASSERT_EQ(s.load(sc.initial), 0);
            }
            loaded = s.text();
            if (sc.setup) sc.setup(s);
            ASSERT_FALSE(testing::Test::HasFatalFailure());
            before = s.text();
        }
        s.outcomes.clear();
        const long callsBefore = ekhost::allocationCalls(), failedBefore = ekhost::failedAllocations();
        if (n > 0) ekhost::failAllocation(n, mode);
        sc.body(s);
        ekhost::stopFailing();
        const bool faulted = ekhost::failedAllocations() > failedBefore;
        if (n == 0) {
            ASSERT_FALSE(faulted);
            ASSERT_NE(s.view(), nullptr);
            ref->allocations = ekhost::allocationCalls() - callsBefore;
            ref->outcomes = s.outcomes;
        }
        if (s.view() == nullptr) {  // the body's creation failed
            EXPECT_TRUE(faulted);
        } else {
            const std::string after = s.text();
            if (n == 0) ref->after = after;

            ASSERT_EQ(s.outcomes.size(), ref->outcomes.size()) << "lists run";
            bool reported = false;
            bool sameOutcomes = true;
            for (size_t i = 0; i < s.outcomes.size(); ++i) {
                const int low = s.outcomes[i].status & 0xff, refLow = ref->outcomes[i].status & 0xff;
                EXPECT_EQ(low & ~EK_STATUS_NO_MEMORY, refLow & ~EK_STATUS_NO_MEMORY)
                    << "list " << i << ": status " << s.outcomes[i].status << ", reference "
                    << ref->outcomes[i].status;
                if ((low & EK_STATUS_NO_MEMORY) != 0) reported = true;
                if (s.outcomes[i].status != ref->outcomes[i].status ||
                    s.outcomes[i].results != ref->outcomes[i].results)
                    sameOutcomes = false;
            }
            auto outcomesText = [&] {
                std::string t = "statuses (reference):";
                for (size_t i = 0; i < s.outcomes.size(); ++i) {
                    t += " " + std::to_string(s.outcomes[i].status) + " (" + std::to_string(ref->outcomes[i].status) + ") [";
                    for (size_t k = 0; k < s.outcomes[i].results.size(); ++k)
                        t += (k ? "," : "") + std::to_string(s.outcomes[i].results[k]) + "/" +
                             std::to_string(k < ref->outcomes[i].results.size() ? ref->outcomes[i].results[k] : -1);
                    t += "]";
                }
                return t;
            };
            if (!faulted) {
                EXPECT_TRUE(sameOutcomes) << "no fault hit, yet the outcome differs";
                EXPECT_TRUE(after == ref->after) << difference(after, ref->after);
            } else if (!reported && sc.absorbs != Scenario::Absorbs::keepingWhatWasDone) {
                if (sc.absorbs == Scenario::Absorbs::leavingTextAsBefore) {
                    EXPECT_TRUE(after == ref->after || after == before)
                        << "an absorbed fault left a third text: " << difference(after, before);
                } else {
                    EXPECT_TRUE(after == ref->after)
                        << "a fault no list reported changed the text: " << difference(after, ref->after) << "; "
                        << outcomesText();
                    EXPECT_TRUE(sameOutcomes) << "a fault no list reported changed a status or result";
                }
            }
            s.renderAll();
            if (sc.verify) sc.verify(s, CaseView{loaded, before, after, ref->after, faulted, reported});
            if (s.cleanup) s.cleanup(s);
            s.expectAccountingAgrees();

            s.walk(true);
            if (sc.undo != UndoCheck::redoOnly) {
                const std::string undone = s.text();
                EXPECT_TRUE(undone == loaded)
                    << "undoing everything does not give the loaded text back: " << difference(undone, loaded);
            }
            s.walk(false);
            const std::string redone = s.text(), &expected = sc.undo == UndoCheck::restoresBefore ? before : after;
            EXPECT_TRUE(redone == expected)
                << "redoing everything does not give the text back: " << difference(redone, expected);
            s.renderAll();
            s.expectAccountingAgrees();
        }
        EXPECT_TRUE(s.release()) << "an instance refused its release";
    }
    EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
}

// Every case of a scenario: the reference run, then each allocation of the body failing once and
// failing from then on. Returns the number of cases.
inline long runAllocationScenario(const Scenario &sc, EkInitFn init, const ListHook &hook = {}) {
    Reference ref;
    long cases = 0;
    {
        SCOPED_TRACE("reference run");
        runAllocationCase(sc, init, hook, 0, ekhost::FailMode::once, &ref);
        ++cases;
    }
    if (testing::Test::HasFatalFailure()) return cases;
    EXPECT_GT(ref.allocations, 0) << "the body allocates nothing: no fault to inject";
    for (ekhost::FailMode mode : {ekhost::FailMode::once, ekhost::FailMode::fromThen}) {
        for (long n = 1; n <= ref.allocations; ++n) {
            SCOPED_TRACE(testing::Message() << (mode == ekhost::FailMode::once ? "once" : "from then on")
                                            << ", allocation " << n << " of " << ref.allocations);
            runAllocationCase(sc, init, hook, n, mode, &ref);
            ++cases;
            if (testing::Test::HasFatalFailure()) return cases;
        }
    }
    return cases;
}

// ---- the scenario library -----------------------------------------------------------------------

// A position from {column, line} (the record is packed: no braces).
inline TextPos pos(int column, int32_t line) {
    TextPos p;
    p.column = static_cast<int16_t>(column);
    p.line = line;
    return p;
}

namespace detail {

// The block in mode, from byte position start to byte position end, shown. A column block is made
// from the stream block between the same positions, which the mode switch turns into visual corners.
inline void setBlock(Session &s, uint8_t mode, TextPos start, TextPos end) {
    CommandList l;
    l.setBlockMode(mode == EK_BLOCK_COLUMNS ? EK_BLOCK_SELECTION : mode);
    l.setMark(2, start).setMark(3, end).showBlock();
    if (mode == EK_BLOCK_COLUMNS) l.setBlockMode(EK_BLOCK_COLUMNS);
    l.end();
    EXPECT_EQ(s.quiet(l), 0);
}

inline void goTo(Session &s, int visualColumn, int32_t line) {
    CommandList l;
    l.goToPosition(static_cast<int16_t>(visualColumn), line).end();
    EXPECT_EQ(s.quiet(l), 0);
}

// One undo step: the commands of make between a step start and the end record.
inline int16_t step(Session &s, const std::function<void(CommandList &)> &make, EditView *v = nullptr) {
    CommandList l;
    l.beginUndoStep();
    make(l);
    l.end();
    return s.run(l, v);
}

// The loaded text's lines, for texts that a load or an insertion may leave partly read: the text
// must be the loaded one, or a prefix of the source cut at a line end.
inline void expectLinePrefix(const std::string &source, const std::string &after) {
    EXPECT_TRUE(startsWith(source, after)) << "the text is no prefix of the stream";
    EXPECT_TRUE(after.empty() || after == source || after.size() < 2 || after.compare(after.size() - 2, 2, "\r\n") == 0)
        << "the text ends inside a line of the stream";
}

inline const std::string &longRun(size_t n, char c) {
    static std::vector<std::unique_ptr<std::string>> kept;
    kept.push_back(std::make_unique<std::string>(n, c));
    return *kept.back();
}

}  // namespace detail

// The allocation scenarios: between them they use every command that allocates and log every
// undo record kind (named in each scenario's comment).
inline std::vector<Scenario> allocationScenarios() {
    using detail::goTo;
    using detail::setBlock;
    using detail::step;
    std::vector<Scenario> all;
    const std::string text40 = numberedLines(40, 50);  // 8 lines to a chunk of 1044 bytes

    {  // creation: the record, the tab settings, the chunk table and the first chunk
        Scenario sc;
        sc.name = "CreateInstance";
        sc.createInBody = true;
        sc.body = [](Session &s) {
            if (s.create(EK_MIN_CHUNK_SIZE) != nullptr) {
                CommandList l;
                l.typeString("new").end();
                s.run(l);
            }
        };
        sc.undo = UndoCheck::redoOnly;
        all.push_back(sc);
    }
    {  // InsertUndo, ModifiedFlagsUndo, LineBreakUndo (split), CursorUndo: typing that fills chunks
        Scenario sc;
        sc.name = "TypingAcrossChunkBoundaries";
        sc.initial = text40;
        sc.body = [](Session &s) {
            const std::string &run700 = detail::longRun(700, 'x');
            step(s, [&](CommandList &l) { l.goToPosition(20, 3).typeString(run700.c_str()); });
            step(s, [](CommandList &l) {
                l.goToPosition(1, 12).type('\r').type('\r').goToPosition(40, 14).typeString("hello\tworld").type('\r');
            });
            step(s, [](CommandList &l) { l.goToPosition(70, 20).type('q').lineDown().lineDown().type('w'); });
            step(s, [&](CommandList &l) { l.goToPosition(1, 30).typeString(run700.c_str()).type('\r'); });
        };
        all.push_back(sc);
    }
    {  // OverwriteUndo, InsertUndo past the line end
        Scenario sc;
        sc.name = "OverwriteTyping";
        sc.initial = text40;
        sc.setup = [](Session &s) { s.setOptions(0, EK_OPT_INSERT); };
        sc.body = [](Session &s) {
            step(s, [](CommandList &l) { l.goToPosition(46, 7).typeString("OVERWRITTEN").type('\r').type('Z'); });
        };
        all.push_back(sc);
    }
    {  // AppendLinesUndo: typing below the last line with the cursor allowed there
        Scenario sc;
        sc.name = "TypingBelowTheLastLine";
        sc.initial = text40;
        sc.setup = [](Session &s) { s.setOptions(EK_OPT_SCROLL_PAST_END); };
        sc.body = [](Session &s) {
            step(s, [](CommandList &l) { l.goToPosition(5, 48).type('z').typeString("tail"); });
            step(s, [](CommandList &l) { l.goToPosition(1, 60).smartTab().type('y'); });
            // enough empty lines for new chunks, so that a fault can hit the appending itself
            step(s, [](CommandList &l) { l.goToPosition(3, 400).type('x'); });
        };
        all.push_back(sc);
    }
    {  // LineBreakUndo (join), RangeUndo of byte deletions, indentation rules
        Scenario sc;
        sc.name = "DeletingAndJoining";
        sc.initial = "    indented\r\n        deeper x\r\n\tword  \r\nshort\r\n" + text40;
        sc.setup = [](Session &s) { s.setOptions(EK_OPT_BACKSPACE_UNINDENT | EK_OPT_TAB_INDENT | EK_OPT_REAL_TABS); };
        sc.body = [](Session &s) {
            step(s, [](CommandList &l) { l.goToPosition(9, 2).backspace().backspace(); });
            step(s, [](CommandList &l) { l.goToPosition(60, 4).deleteChar().deleteChar().lineEnd().deleteChar(); });
            step(s, [](CommandList &l) { l.goToPosition(1, 12).backspace().lineDown().lineUp().deleteChar(); });
            step(s, [](CommandList &l) { l.goToPosition(5, 1).type('\r').lineDown().lineEnd().type('\r').type('x'); });
        };
        all.push_back(sc);
    }
    {  // CursorUndo from every kind of movement, BlockStateUndo when a block follows the cursor
        Scenario sc;
        sc.name = "CursorMovement";
        sc.initial = text40;
        sc.setup = [](Session &s) { s.setOptions(0, EK_OPT_PERSISTENT_BLOCK); };
        sc.body = [](Session &s) {
            step(s, [](CommandList &l) {
                l.lineDown().lineDown().charRight().columnRight().cursorRight().move(0, true, true).lineEnd();
                l.textEnd().textStart().pageDown().pageUp().windowBottom().windowTop().goToBytePosition(3, 9);
                l.windowRightEdge().windowLeftEdge().goToMargin().centerLine().charLeft().tabMove(0, 1);
            });
            step(s, [](CommandList &l) {
                l.beginExtend().lineDown().charRight().extendToCursor().showBlock().lineDown();
            });
        };
        all.push_back(sc);
    }
    {  // GroupMarkUndo, HostUndo, BlockModeUndo, BlockVisibilityUndo, BlockStateUndo
        Scenario sc;
        sc.name = "GroupsHostRecordsAndBlockState";
        sc.initial = text40;
        sc.body = [](Session &s) {
            CommandList l;
            l.undoGroupBegin().beginUndoStep().hostUndo(countHostUndo, 7).type('a').end();
            s.run(l);
            step(s, [](CommandList &m) {
                m.goToPosition(3, 4).mark(2, 1).goToPosition(9, 6).mark(3, 1).showBlock().setBlockMode(0);
                m.setBlockMode(2).toggleBlock().toggleBlock().hideBlock().setBlockMode(3).showBlock();
            });
            CommandList e;
            e.beginUndoStep().type('b').undoGroupEnd().end();
            s.run(e);
            step(s, [](CommandList &m) { m.setBookmark(3).goToPosition(1, 30).goToBookmark(3).goToPrevious(); });
        };
        all.push_back(sc);
    }
    for (uint8_t mode = 0; mode <= 3; ++mode) {  // RangeUndo; in column mode an InsertUndo per tab split
        Scenario sc;
        sc.name = "DeleteBlockMode" + std::to_string(mode);
        sc.initial = "ab\tcd\tef\r\n" + text40 + "\t\ttabs\r\n";
        sc.setup = [mode](Session &s) { setBlock(s, mode, pos(3, 1), pos(20, 30)); };
        sc.body = [](Session &s) {
            step(s, [](CommandList &l) { l.goToPosition(4, 2).deleteBlock(0); });
            step(s, [](CommandList &l) { l.setMark(4, pos(2, 3)).setMark(5, pos(30, 8)).deleteBlock(1); });
        };
        all.push_back(sc);
    }
    for (uint8_t mode : {uint8_t{EK_BLOCK_SELECTION}, uint8_t{EK_BLOCK_COLUMNS}}) {  // CaseUndo
        Scenario sc;
        sc.name = "CaseConversionMode" + std::to_string(mode);
        sc.initial = "MiXeD\tCase\r\n" + text40;
        sc.setup = [mode](Session &s) { setBlock(s, mode, pos(1, 1), pos(30, 25)); };
        sc.body = [](Session &s) {
            step(s, [](CommandList &l) { l.foldCaseBlock(); });
            step(s, [](CommandList &l) { l.otherCaseBlock(); });
            step(s, [](CommandList &l) { l.toggleCaseBlock(); });
        };
        all.push_back(sc);
    }
    for (uint8_t mode = 0; mode <= 3; ++mode) {  // CopyUndo, MoveUndo, AppendLinesUndo (columns)
        Scenario sc;
        sc.name = "CopyAndMoveBlockMode" + std::to_string(mode);
        sc.initial = text40;
        sc.setup = [mode](Session &s) {
            s.setOptions(EK_OPT_SCROLL_PAST_END);
            setBlock(s, mode, pos(5, 3), pos(25, 14));
        };
        sc.body = [](Session &s) {
            step(s, [](CommandList &l) { l.goToPosition(60, 20).copyBlock(); });
            step(s, [](CommandList &l) { l.showBlock().goToPosition(10, 38).copyBlock(); });
            step(s, [](CommandList &l) { l.showBlock().goToPosition(3, 2).moveBlock(); });
            step(s, [](CommandList &l) { l.showBlock().goToPosition(30, 36).moveBlock(); });
        };
        all.push_back(sc);
    }
    for (uint8_t mode : {uint8_t{EK_BLOCK_LINES}, uint8_t{EK_BLOCK_COLUMNS}}) {  // indentation records
        Scenario sc;
        sc.name = "IndentBlockMode" + std::to_string(mode);
        sc.initial = "  two\r\n\r\n      six\r\n\tone tab\r\n" + text40;
        sc.setup = [mode](Session &s) {
            s.setOptions(EK_OPT_TAB_INDENT | EK_OPT_REAL_TABS);
            setBlock(s, mode, pos(1, 1), pos(3, 12));
        };
        sc.body = [](Session &s) {
            step(s, [](CommandList &l) { l.indentBlock(4); });
            step(s, [](CommandList &l) { l.indentBlock(-3); });
            step(s, [](CommandList &l) { l.indentBlock(9); });
        };
        all.push_back(sc);
    }
    {  // copy from another instance: its block, in stream and column form
        Scenario sc;
        sc.name = "CopyFromInstance";
        sc.initial = text40;
        sc.setup = [](Session &s) {
            EditView *o = s.create(EK_MIN_CHUNK_SIZE);
            ASSERT_NE(o, nullptr);
            s.load(numberedLines(30, 70), o);
            CommandList l;
            l.setMark(2, pos(10, 2)).setMark(3, pos(40, 25)).showBlock().end();
            EXPECT_EQ(s.quiet(l, o), 0);
        };
        sc.body = [](Session &s) {
            step(s, [&](CommandList &l) { l.goToPosition(7, 5).copyFromInstance(s.other()); });
            CommandList c;
            c.setBlockMode(EK_BLOCK_COLUMNS).end();
            s.run(c, s.other());
            step(s, [&](CommandList &l) { l.goToPosition(30, 35).copyFromInstance(s.other()); });
        };
        all.push_back(sc);
    }
    {  // a whole load: the reading buffers, chunks of long and short lines, the end-of-file mark
        Scenario sc;
        sc.name = "LoadText";
        sc.initial = "old text\r\n";
        static const std::string source = numberedLines(30, 900) + numberedLines(60, 20) + "last\x1a";
        sc.body = [](Session &s) {
            MemoryReader r(source);
            r.setPieceSize(3000);
            s.runOne(std::move(CommandList().loadText(MemoryReader::callback, r.userData())));
        };
        sc.undo = UndoCheck::redoOnly;
        sc.verify = [](Session &s, const CaseView &c) {
            if (!c.reported || c.after == c.before) return;  // the reset before the reading failed
            detail::expectLinePrefix(source.substr(0, source.size() - 1), c.after);
            EXPECT_EQ(+s.handle()->modifiedFlags & 3, 3) << "a failed load leaves the text marked modified";
        };
        all.push_back(sc);
    }
    for (uint8_t mode : {uint8_t{EK_BLOCK_SELECTION}, uint8_t{EK_BLOCK_LINES}, uint8_t{EK_BLOCK_COLUMNS}}) {
        Scenario sc;  // RangeUndo (inverted) of a stream insertion; typing records in column mode
        sc.name = "InsertStreamMode" + std::to_string(mode);
        sc.initial = text40;
        static const std::string source = "first\r\n" + numberedLines(12, 120) + "no end";
        sc.setup = [mode](Session &s) {
            CommandList l;
            l.setBlockMode(mode).end();
            EXPECT_EQ(s.quiet(l), 0);
        };
        sc.body = [](Session &s) {
            MemoryReader r(source);
            r.setPieceSize(500);
            // inside the line: padding up to a cursor beyond its end would stay after an absorbed fault
            const int column = s.handle()->blockMode == EK_BLOCK_COLUMNS ? 60 : 20;
            step(s, [&](CommandList &l) { l.goToPosition(column, 7).insertStream(MemoryReader::callback, r.userData()); });
        };
        // Out of memory ends an insertion quietly: a stream insertion is taken out again, a column
        // insertion keeps the lines it typed.
        sc.absorbs = mode != EK_BLOCK_COLUMNS ? Scenario::Absorbs::leavingTextAsBefore
                                              : Scenario::Absorbs::keepingWhatWasDone;
        all.push_back(sc);
    }
    for (uint8_t mode : {uint8_t{EK_BLOCK_SELECTION}, uint8_t{EK_BLOCK_LINES}}) {
        Scenario sc;  // insertions that cut a long line, end in an end-of-file mark, or whose host fails
        sc.name = "InsertStreamsCutAndFailingMode" + std::to_string(mode);
        sc.initial = "one\r\n\ttwo  three\r\n  four\r\n\r\nfive six seven";
        sc.setup = [mode](Session &s) {
            CommandList l;
            l.setBlockMode(mode).goToPosition(4, 2).end();
            EXPECT_EQ(s.quiet(l), 0);
        };
        sc.body = [](Session &s) {
            static const std::string cut = "alpha\r\nbeta\tgamma\r\n" + std::string(1100, 'w') + "\r\nend\x1a";
            MemoryReader a(cut), b("fails\r\nafter\r\nthe second piece\r\n"), c(cut);
            a.setPieceSize(97);
            b.setPieceSize(5);
            b.failAtCall(3, true);
            c.setPieceSize(500);
            CommandList l;
            l.beginUndoStep().insertStream(MemoryReader::callback, a.userData());
            l.insertStream(MemoryReader::callback, b.userData()).lineDown().lineEnd();
            l.insertStream(MemoryReader::callback, c.userData()).end();
            s.run(l);
        };
        sc.absorbs = Scenario::Absorbs::keepingWhatWasDone;  // an absorbed fault removes one of three
        all.push_back(sc);
    }
    {  // four insertions in one list below the last line: a cut line, a failing host, an empty stream
        Scenario sc;
        sc.name = "InsertStreamsBelowTheText";
        sc.initial = "one\r\n\ttwo  three\r\n  four\r\n\r\nfive six seven";
        sc.setup = [](Session &s) { goTo(s, 1025, 9); };
        sc.body = [](Session &s) {
            static const std::string cut = "alpha\r\nbeta\tgamma\r\n" + std::string(1100, 'w') + "\r\nend\x1a";
            MemoryReader q(std::string(20000, 'q')), failing("fails\r\nafter\r\nthe second piece\r\n"), a(cut),
                empty("");
            q.setPieceSize(8192);
            failing.setPieceSize(5);
            failing.failAtCall(3, true);
            a.setPieceSize(97);
            CommandList l;
            l.insertStream(MemoryReader::callback, q.userData()).insertStream(MemoryReader::callback, failing.userData());
            l.insertStream(MemoryReader::callback, a.userData()).insertStream(MemoryReader::callback, empty.userData());
            l.end();
            s.run(l);
        };
        sc.absorbs = Scenario::Absorbs::keepingWhatWasDone;
        all.push_back(sc);
    }
    {  // MatchHighlightUndo, StoredTextUndo, SharedTextUndo, RangeUndo: a literal replace-all
        Scenario sc;
        sc.name = "FindAndReplaceLiteral";
        sc.initial = "foo one foo\r\n" + numberedLines(20, 40) + "two foo\r\nfoo\r\n";
        sc.body = [](Session &s) {
            void *cell = nullptr;
            uint8_t found = 0;
            const int16_t options = EK_FIND_WHOLE_TEXT | EK_FIND_FROM_CURSOR | EK_FIND_FORWARD | EK_FIND_MATCH_CASE;
            step(s, [&](CommandList &l) { l.findFirst(options, "foo", &cell, &found); });
            for (int i = 0; i < 5; ++i) {
                const bool replace = found != 0;
                step(s, [&](CommandList &l) {
                    if (replace) l.replace(&cell, "barbaz");
                    else l.nop();
                    l.findNext(&cell, &found);
                });
            }
            step(s, [&](CommandList &l) { l.clearMatch().endFind(&cell); });
        };
        all.push_back(sc);
    }
    {  // the expanded replacement (groups, line breaks, a long template) and batch mode
        Scenario sc;
        sc.name = "FindAndReplacePattern";
        sc.initial = "aa-bbb x aa-b\r\n" + numberedLines(10, 30) + "a-b\r\n";
        sc.body = [](Session &s) {
            // longer than patternText: the rest comes from an extra block
            static const std::string longTemplate = "\\1" + std::string(600, 'r') + "\\n" + std::string(600, 's') + "\\0";
            void *cell = nullptr;
            uint8_t found = 0;
            const int16_t options = EK_FIND_WHOLE_TEXT | EK_FIND_FROM_CURSOR | EK_FIND_FORWARD | EK_FIND_PATTERN;
            step(s, [&](CommandList &l) { l.findFirst(options, "{a+}-{b+}", &cell, &found); });
            const char *templates[] = {"\\1-\\0", "x\\ny\\t", longTemplate.c_str()};
            for (const char *t : templates) {
                const bool replace = found != 0;
                step(s, [&](CommandList &l) {
                    if (replace) l.replace(&cell, t);
                    else l.nop();
                    l.findNext(&cell, &found);
                });
            }
            step(s, [&](CommandList &l) { l.endFind(&cell); });
            void *batch = nullptr;
            step(s, [&](CommandList &l) {
                l.textStart().findFirst(options | EK_FIND_BATCH, "L0", &batch, &found);
                for (int i = 0; i < 3; ++i) l.replace(&batch, "M").findNext(&batch, &found);
                l.endFind(&batch);
            });
            int32_t offset = -1, length = -1;
            step(s, [&](CommandList &l) { l.findInString(EK_FIND_PATTERN, "xxabcxx", "a{b}c|q", &offset, &length); });
        };
        all.push_back(sc);
    }
    {  // keyword lists loaded from a stream, a set defined and selected, every line coloured
        Scenario sc;
        sc.name = "KeywordSets";
        sc.initial = "if x then {\r\n  while y\r\n}\r\n" + text40;
        sc.body = [](Session &s) {
            MemoryReader r("KEYWORDS\r\nif\r\nthen\r\nwhile\r\nTYPES\r\nint\r\nchar\r\n");
            const char *sections[] = {"KEYWORDS", "TYPES"};
            const uint8_t classes[] = {5, 6};
            KeywordGroup *groups = nullptr;
            int16_t count = 0;
            s.ki->loadKeywordLists(&groups, &count, 1, classes, sections, 2, r.userData(), MemoryReader::callback, s.ki);
            const uint8_t id = 1;  // a fixed record: no node that the host would hold
            if (groups != nullptr)
                s.ki->defineKeywordSet(nullptr, braceState, classifyWords, groups, static_cast<uint8_t>(count), id, s.ki);
            s.runOne(std::move(CommandList().selectKeywordSet(id)));
            s.renderAll();
            step(s, [](CommandList &l) { l.goToPosition(11, 1).type('}').goToPosition(1, 30).type('{'); });
            s.cleanup = [groups, count](Session &t) {
                t.runOne(std::move(CommandList().selectKeywordSet(0)));
                t.outcomes.pop_back();
                if (groups != nullptr) t.ki->freeKeywordLists(count, groups, t.ki);
            };
        };
        all.push_back(sc);
    }
    {  // watched positions: the registration, its updates and its removal
        Scenario sc;
        sc.name = "PositionWatches";
        sc.initial = text40;
        sc.body = [](Session &s) {
            static std::vector<uint8_t> array;
            array.assign(2 + 3 * 8, 0);
            const uint16_t n = 3;
            std::memcpy(array.data(), &n, sizeof n);
            for (int i = 0; i < 3; ++i) {
                const TextPos p = pos(5 + i, 10 + 5 * i);
                std::memcpy(array.data() + 2 + 8 * i, &p, sizeof p);
            }
            auto *positions = reinterpret_cast<PositionArray *>(array.data());
            step(s, [&](CommandList &l) { l.addWatch(-1, 0, 0, 8, positions, countWatchChange, 1); });
            step(s, [](CommandList &l) { l.goToPosition(1, 9).type('\r').goToPosition(3, 16).typeString("abc"); });
            step(s, [](CommandList &l) { l.setMark(4, pos(0, 18)).setMark(5, pos(4, 21)).deleteBlock(1); });
            step(s, [&](CommandList &l) { l.removeWatch(positions); });
        };
        all.push_back(sc);
    }
    {  // tab settings replaced, in use while typing and rendering
        Scenario sc;
        sc.name = "TabSettings";
        sc.initial = "\ta\tb\tc\r\n" + text40;
        sc.body = [](Session &s) {
            static std::vector<uint8_t> record(EK_TAB_SETTINGS_SIZE(20));
            int16_t count = 20, interval = 3;
            std::memcpy(record.data(), &count, 2);
            std::memcpy(record.data() + 2, &interval, 2);
            for (int16_t i = 0; i < 20; ++i) {
                int16_t stop = static_cast<int16_t>(4 + 5 * i);
                std::memcpy(record.data() + 4 + 2 * i, &stop, 2);
            }
            auto *tabs = reinterpret_cast<TabSettings *>(record.data());
            step(s, [&](CommandList &l) { l.setTabs(tabs).goToPosition(30, 1).type('\t').tabMove(1, 1); });
            step(s, [&](CommandList &l) { l.setTabs(tabs).goToPosition(2, 3).type('\t'); });
        };
        all.push_back(sc);
    }
    {  // marks: bookmarks replaced, host marks, and archive marks of undoText past its first block
        Scenario sc;
        sc.name = "MarksAndBookmarks";
        sc.initial = numberedLines(90, 12);
        sc.body = [](Session &s) {
            step(s, [](CommandList &l) {
                for (int16_t b = 0; b < 10; ++b) l.goToPosition(2, 3 + b).setBookmark(b).setBookmark(b);
                l.setMark(4, pos(1, 5)).setMark(5, pos(3, 5)).goToBookmark(4);
            });
            for (int i = 0; i < 34; ++i)  // two marks of undoText for every piece archived
                step(s, [i](CommandList &l) { l.setMark(4, pos(0, 2 + i)).setMark(5, pos(3, 2 + i)).deleteBlock(1); });
        };
        all.push_back(sc);
    }
    {  // undo and redo walks themselves, over a log of most record kinds
        Scenario sc;
        sc.name = "UndoAndRedoWalks";
        sc.initial = text40;
        sc.setup = [](Session &s) {
            step(s, [](CommandList &l) { l.goToPosition(5, 3).typeString("typed").type('\r'); });
            setBlock(s, EK_BLOCK_SELECTION, pos(2, 5), pos(10, 9));
            step(s, [](CommandList &l) { l.goToPosition(1, 20).copyBlock(); });
            step(s, [](CommandList &l) { l.showBlock().foldCaseBlock(); });
            step(s, [](CommandList &l) { l.showBlock().goToPosition(4, 30).moveBlock(); });
            step(s, [](CommandList &l) { l.showBlock().deleteBlock(0); });
            step(s, [](CommandList &l) { l.goToPosition(50, 2).deleteChar().backspace(); });
        };
        sc.body = [](Session &s) {
            for (int i = 0; i < 6; ++i) s.runOne(std::move(CommandList().undo()));
            for (int i = 0; i < 6; ++i) s.runOne(std::move(CommandList().redo()));
        };
        // A record that cannot be applied leaves the text as far as it got and the log empty: the
        // records left would no longer fit the text.
        sc.undo = UndoCheck::redoOnly;
        sc.verify = [](Session &s, const CaseView &c) {
            if (!c.reported) return;
            EXPECT_EQ(+s.handle()->canUndo, 0);
            EXPECT_EQ(+s.handle()->canRedo, 0);
            EXPECT_EQ(+s.handle()->undoSteps, 0);
        };
        all.push_back(sc);
    }
    {  // dropping the oldest steps: archived text deleted from undoText at the end of the list
        Scenario sc;
        sc.name = "UndoLimitDropsOldSteps";
        sc.initial = text40;
        sc.setup = [](Session &s) {
            for (int i = 0; i < 8; ++i) {
                setBlock(s, EK_BLOCK_SELECTION, pos(0, 2 + i), pos(0, 4 + i));
                step(s, [](CommandList &l) { l.deleteBlock(0); });
            }
        };
        sc.body = [](Session &s) {
            s.runOne(std::move(CommandList().setUndoLimit(2)));
            for (int i = 0; i < 4; ++i)  // each step archives lines and drops the oldest step
                step(s, [i](CommandList &l) { l.setMark(4, pos(3, 5 + i)).setMark(5, pos(7, 9 + i)).deleteBlock(1); });
            step(s, [](CommandList &l) { l.goToPosition(3, 3).typeString("after"); });
        };
        sc.undo = UndoCheck::redoOnly;
        all.push_back(sc);
    }
    {  // reset: the new empty line comes first
        Scenario sc;
        sc.name = "Reset";
        sc.initial = text40;
        sc.body = [](Session &s) {
            s.runOne(std::move(CommandList().reset()));
            step(s, [](CommandList &l) { l.typeString("again"); });
        };
        sc.undo = UndoCheck::redoOnly;
        all.push_back(sc);
    }
    {  // saving: the staging buffers of the text and of each block form
        Scenario sc;
        sc.name = "SaveTextAndBlock";
        sc.initial = text40 + "last";
        sc.setup = [](Session &s) { setBlock(s, EK_BLOCK_COLUMNS, pos(2, 2), pos(20, 30)); };
        sc.body = [](Session &s) {
            MemoryWriter whole, block;
            s.runOne(std::move(CommandList().saveText(MemoryWriter::callback, whole.userData(), 1)));
            s.runOne(std::move(CommandList().saveBlock(MemoryWriter::callback, block.userData(), 0)));
        };
        all.push_back(sc);
    }
    return all;
}


// ---- host stream faults -------------------------------------------------------------------------

// What one run of a stream command gave.
struct StreamOutcome {
    int16_t status = 0;
    uint8_t result = 0;    // the command's result byte
    int calls = 0;         // calls of the stream callback
    size_t delivered = 0;  // bytes a source handed out before it failed or ended
    std::string written;   // bytes a sink took
};

struct StreamScenario {
    std::string name;
    std::string initial;
    std::function<void(Session &)> setup;
    bool reads = true;  // the callback is a read callback (else a write callback)
    // Runs the command with its stream failing at call failAt (0: never), that call only or from
    // then on.
    std::function<StreamOutcome(Session &, int failAt, bool forever)> run;
    UndoCheck undo = UndoCheck::restoresLoaded;
    // The text a read that fails after `delivered` bytes leaves, from the text before; null when
    // the scenario cannot say exactly.
    std::function<std::string(const std::string &before, size_t delivered)> expectedText;
};

inline void PrintTo(const StreamScenario &sc, std::ostream *os) { *os << sc.name; }

// One case: the stream fails at call n (0: the reference run, which fills ref). A read that fails
// ends the stream there: what was read stays, the result byte is 1, the text counts as modified.
// A write that fails stops the command at once with result 1 and changes nothing in the instance.
inline void runStreamCase(const StreamScenario &sc, EkInitFn init, const ListHook &hook, int n, bool forever,
                          StreamOutcome *ref) {
    ekhost::resetHeap();
    {
        Session s(init, hook);
        ASSERT_NE(s.ki, nullptr);
        ASSERT_NE(s.create(EK_MIN_CHUNK_SIZE), nullptr);
        if (!sc.initial.empty()) {
            ASSERT_EQ(s.load(sc.initial), 0);
        }
        const std::string loaded = s.text();
        if (sc.setup) sc.setup(s);
        const std::string before = s.text();
        const int16_t modifiedBefore = s.handle()->modifiedFlags;
        const StreamOutcome o = sc.run(s, n, forever);
        if (n == 0) *ref = o;
        const std::string after = s.text();

        EXPECT_EQ(o.status & 0xff, 0) << "a stream fault is no memory fault nor any other";
        EXPECT_EQ(ekhost::statusResults(o.status), o.result);
        EXPECT_EQ(o.result, n == 0 ? 0 : 1) << "the host's failure is reported in the result byte";
        if (n > 0) {
            EXPECT_EQ(o.calls, n) << "the command called its stream again after the failure";
        }
        if (sc.reads) {
            if (n > 0) {
                EXPECT_EQ(+s.handle()->modifiedFlags & 3, 3) << "a failed read leaves the text modified";
            }
            if (sc.expectedText) {
                const std::string expected = sc.expectedText(before, o.delivered);
                EXPECT_TRUE(after == expected) << "what was read is not what stays: " << difference(after, expected);
            }
        } else {
            EXPECT_TRUE(after == before) << "a write changed the text: " << difference(after, before);
            EXPECT_EQ(+s.handle()->modifiedFlags, modifiedBefore);
            EXPECT_TRUE(startsWith(ref->written, o.written)) << "what was written is no prefix of the whole";
        }
        s.renderAll();
        s.expectAccountingAgrees();
        s.walk(true);
        if (sc.undo != UndoCheck::redoOnly) {
            const std::string undone = s.text();
            EXPECT_TRUE(undone == loaded) << "undoing everything: " << difference(undone, loaded);
        }
        s.walk(false);
        const std::string redone = s.text();
        EXPECT_TRUE(redone == after) << "redoing everything: " << difference(redone, after);
        EXPECT_TRUE(s.release());
    }
    EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
}

// Every case of a stream scenario: the reference run, then each call of its callback failing
// once and from then on. Returns the number of cases.
inline long runStreamScenario(const StreamScenario &sc, EkInitFn init, const ListHook &hook = {}) {
    StreamOutcome ref;
    long cases = 0;
    {
        SCOPED_TRACE("reference run");
        runStreamCase(sc, init, hook, 0, false, &ref);
        ++cases;
    }
    if (testing::Test::HasFatalFailure()) return cases;
    EXPECT_GT(ref.calls, 1) << "too few calls to fail in turn";
    for (bool forever : {false, true}) {
        for (int n = 1; n <= ref.calls; ++n) {
            SCOPED_TRACE(testing::Message() << (forever ? "from then on" : "once") << ", call " << n << " of "
                                            << ref.calls);
            runStreamCase(sc, init, hook, n, forever, &ref);
            ++cases;
            if (testing::Test::HasFatalFailure()) return cases;
        }
    }
    return cases;
}

namespace detail {

// Byte offset in the saved form of byte column c of line (all lines ended by CR LF).
inline size_t savedOffset(const std::string &saved, int32_t line, int c) {
    size_t at = 0;
    for (int32_t n = 1; n < line; ++n) at = saved.find("\r\n", at) + 2;
    return at + static_cast<size_t>(c);
}

inline StreamOutcome readWith(Session &s, const std::string &source, int pieceSize, int failAt, bool forever,
                              const std::function<void(CommandList &, HostReadFn, int32_t)> &command) {
    MemoryReader r(source);
    r.setPieceSize(pieceSize);
    if (failAt > 0) r.failAtCall(failAt, forever);
    CommandList l;
    l.beginUndoStep();
    command(l, MemoryReader::callback, r.userData());
    l.end();
    StreamOutcome o;
    o.status = s.run(l);
    o.result = l.result(1);
    o.calls = r.calls();
    o.delivered = r.position();
    return o;
}

inline StreamOutcome writeWith(Session &s, int failAt, bool forever,
                               const std::function<void(CommandList &, HostWriteFn, int32_t)> &command) {
    MemoryWriter w;
    if (failAt > 0) w.failAtCall(failAt, forever);
    CommandList l;
    command(l, MemoryWriter::callback, w.userData());
    l.end();
    StreamOutcome o;
    o.status = s.run(l);
    o.result = l.result(0);
    o.calls = w.calls();
    o.written = w.bytes();
    return o;
}

}  // namespace detail

// The stream commands 4, 5, 6 and 7 with sources and sinks that take many calls.
inline std::vector<StreamScenario> streamScenarios() {
    std::vector<StreamScenario> all;
    const std::string text40 = numberedLines(40, 50);
    // Pieces of 53 bytes cut lines, and some fall between the CR and the LF of a line end.
    static const std::string source = numberedLines(12, 120) + "tail without end";
    {
        StreamScenario sc;
        sc.name = "LoadText";
        sc.initial = text40;
        sc.run = [](Session &s, int failAt, bool forever) {
            return detail::readWith(s, source, 53, failAt, forever, [](CommandList &l, HostReadFn f, int32_t u) {
                l.loadText(f, u);
            });
        };
        sc.expectedText = [](const std::string &, size_t delivered) { return source.substr(0, delivered); };
        sc.undo = UndoCheck::redoOnly;
        all.push_back(sc);
    }
    for (uint8_t mode : {uint8_t{EK_BLOCK_SELECTION}, uint8_t{EK_BLOCK_LINES}, uint8_t{EK_BLOCK_COLUMNS}}) {
        StreamScenario sc;
        sc.name = "InsertStreamMode" + std::to_string(mode);
        sc.initial = text40;
        sc.setup = [mode](Session &s) {
            CommandList l;
            l.setBlockMode(mode).goToPosition(20, 7).end();
            EXPECT_EQ(s.quiet(l), 0);
        };
        sc.run = [](Session &s, int failAt, bool forever) {
            return detail::readWith(s, source, 53, failAt, forever, [](CommandList &l, HostReadFn f, int32_t u) {
                l.insertStream(f, u);
            });
        };
        if (mode != EK_BLOCK_COLUMNS) {  // the bytes read go in whole at the insertion point
            const int column = mode == EK_BLOCK_LINES ? 0 : 19;
            sc.expectedText = [column](const std::string &before, size_t delivered) {
                std::string t = before;
                t.insert(detail::savedOffset(before, 7, column), source.substr(0, delivered));
                return t;
            };
        }
        all.push_back(sc);
    }
    {
        StreamScenario sc;
        sc.name = "SaveText";
        sc.initial = numberedLines(60, 600) + "last";
        sc.reads = false;
        sc.run = [](Session &s, int failAt, bool forever) {
            return detail::writeWith(s, failAt, forever, [](CommandList &l, HostWriteFn f, int32_t u) {
                l.saveText(f, u, 1);
            });
        };
        all.push_back(sc);
    }
    for (uint8_t mode = 0; mode <= 3; ++mode) {
        StreamScenario sc;
        sc.name = "SaveBlockMode" + std::to_string(mode);
        sc.initial = numberedLines(60, 600);
        sc.reads = false;
        sc.setup = [mode](Session &s) { detail::setBlock(s, mode, pos(100, 3), pos(400, 50)); };
        sc.run = [](Session &s, int failAt, bool forever) {
            return detail::writeWith(s, failAt, forever, [](CommandList &l, HostWriteFn f, int32_t u) {
                l.saveBlock(f, u, 0);
            });
        };
        all.push_back(sc);
    }
    return all;
}

}  // namespace faults
