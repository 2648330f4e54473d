// An instance bound through EK_INIT with the host library (counting allocator, ASCII classes), one
// 25-row view, text laid in directly through the line store, and command lists run through the
// interpreter, so undo steps, notifications and archive deletion happen as for a host.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ek_commands.h"
#include "ek_host.h"
#include "ek_view.h"
#include "kernel/instance.h"
#include "text/line_store.h"
#include "text/marks.h"
#include "undo/undo_log.h"

namespace blocktest {

using ekhost::CommandList;

// For traces: {column, line} and the form of a range.
inline std::string str(const TextPos &p) {
    return "{" + std::to_string(p.column) + ", " + std::to_string(p.line) + "}";
}
inline std::string str(const BlockRange &r) {
    return (r.isColumn ? "visual " : "bytes ") + str(r.start) + ".." + str(r.end);
}

// {column, line}, in the order positions are written everywhere.
inline TextPos at(int column, int32_t line) { return makePos(line, static_cast<int16_t>(column)); }
inline BlockRange range(bool isColumn, TextPos start, TextPos end) {
    BlockRange r;
    r.isColumn = isColumn ? 1 : 0;
    r.start = start;
    r.end = end;
    return r;
}
// A packed field as a value: the assertion macros bind references.
template <class T> T got(T value) { return value; }

class BlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ekhost::resetHeap();
        ki = ekhost::bindKernel(EK_INIT);
        ASSERT_NE(ki, nullptr);
        ASSERT_EQ(ki->createInstance(0, view, ki), 1);
        inst = instanceOfView(view);
    }
    void TearDown() override {
        checkAll();
        ASSERT_EQ(ki->releaseInstance(handleOf(inst)), 1);
        ekhost::releaseKernel(ki);
        EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
    }

    // Replaces the text by these lines; the last one has no line end.
    void setText(const std::vector<std::string> &lines) {
        clearStore(&inst->text);
        for (const std::string &t : lines) {
            LineRecord *r = bulkAppendRecord(&inst->text, static_cast<int16_t>(t.size()));
            ASSERT_NE(r, nullptr);
            std::memcpy(r->bytes(), t.data(), t.size());
            r->state = EK_STATE_UNKNOWN;
        }
        if (lines.empty()) ensureLine(&inst->text);
        getLine(&inst->text, countLines(&inst->text))->setLineEnd(EK_EOL_NONE);
        resetLookupCache(&inst->text);
    }
    static std::vector<std::string> linesOf(TextStore *s) {
        std::vector<std::string> out;
        for (int32_t i = 1; i <= countLines(s); ++i) {
            const LineRecord *r = getLine(s, i);
            out.emplace_back(reinterpret_cast<const char *>(r->bytes()), static_cast<size_t>(r->length));
        }
        return out;
    }
    std::vector<std::string> text() { return linesOf(&inst->text); }
    std::vector<std::string> archive() { return linesOf(&inst->undoText); }

    void checkAll() {
        checkStore(&inst->text);
        checkMarks(&inst->text);
        checkStore(&inst->undoText);
        checkMarks(&inst->undoText);
        checkUndoLog(inst);
    }

    // Runs the list (an end record is added) and checks every invariant afterwards.
    int16_t run(CommandList &l) {
        l.end();
        int16_t status = l.run(ki, view);
        checkAll();
        return status;
    }
    int16_t undo() {
        CommandList l;
        l.undo();
        return run(l);
    }
    int16_t redo() {
        CommandList l;
        l.redo();
        return run(l);
    }

    void place(int column, int32_t line) { view->cursor = at(column, line); }
    TextPos cursor() { return view->cursor; }
    void setOption(int32_t bit, bool on) {
        const int32_t o = inst->shared.options;
        inst->shared.options = on ? (o | bit) : (o & ~bit);
    }
    bool hidden() const { return (inst->shared.options & EK_OPT_BLOCK_HIDDEN) != 0; }
    TextPos mark(int32_t id) { return getMark(&inst->text, id); }
    // A shown stream block between two byte positions (marks 2 and 3).
    void setStreamBlock(TextPos start, TextPos end) {
        setMark(&inst->text, 2, start);
        setMark(&inst->text, 3, end);
        setOption(EK_OPT_BLOCK_HIDDEN, false);
    }
    void setColumnBlock(TextPos start, TextPos end) {
        inst->shared.columnBlock[0] = start;
        inst->shared.columnBlock[1] = end;
        setOption(EK_OPT_BLOCK_HIDDEN, false);
    }
    // Undo log bytes from the first record to the end (one page assumed).
    long logBytes() const {
        const UndoLog &log = inst->undoLog;
        if (log.firstPage == nullptr) return 0;
        EXPECT_EQ(+log.firstPage, +log.endPage) << "the count assumes one page";
        return static_cast<long>(log.endPos - log.firstPos);
    }
    // Dirty columns of the rows of the view (0 = clean), from row 0.
    std::vector<int> dirtyRows(int rows) {
        std::vector<int> out;
        for (int i = 0; i < rows; ++i) out.push_back(view.row(i).dirtyColumn);
        return out;
    }

    KernelInterface *ki = nullptr;
    ekhost::ViewBuffer view{25, 80};
    EditInstance *inst = nullptr;
};

}  // namespace blocktest
