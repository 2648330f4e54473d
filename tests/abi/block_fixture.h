// An instance with text for the interface tests of blocks: setting and reading marks, block
// modes and visibility, undo steps, protected lines and conditions, all through command lists.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "editing_fixture.h"

class BlockTest : public EditingTest {
protected:
    using Pos = std::pair<int, int32_t>;  // {column, line}
    using Lines = std::vector<std::string>;

    static constexpr int16_t kProtect = 0x400;

    void SetUp() override {
        EditingTest::SetUp();
        // Shown, not persistent: the block lives while the cursor stands on one of its ends.
        setOptions(0, EK_OPT_BLOCK_HIDDEN | EK_OPT_PERSISTENT_BLOCK);
    }

    // A load hides the block; these tests start from a shown one.
    void load(const Lines &lines) {
        EditingTest::load(lines);
        setOptions(0, EK_OPT_BLOCK_HIDDEN);
    }

    void setMarkAt(int32_t id, int16_t byteColumn, int32_t lineNumber) {
        ekhost::CommandList l;
        l.setMark(id, TextPos{byteColumn, lineNumber}).end();
        runOk(l);
    }
    Pos markAt(int32_t id) {
        TextPos p{-7, -7};
        ekhost::CommandList l;
        l.getMark(id, &p).end();
        runOk(l);
        return colLine(p);
    }
    // A stream block from marks 2 and 3 (byte positions).
    void setStreamBlock(int16_t c0, int32_t l0, int16_t c1, int32_t l1) {
        setMarkAt(2, c0, l0);
        setMarkAt(3, c1, l1);
    }
    std::pair<Pos, Pos> streamBlock() { return {markAt(2), markAt(3)}; }
    std::pair<Pos, Pos> columnBlock() const { return {colLine(h->columnBlock[0]), colLine(h->columnBlock[1])}; }
    void setColumnBlock(int16_t c0, int32_t l0, int16_t c1, int32_t l1) {
        h->columnBlock[0] = TextPos{c0, l0};
        h->columnBlock[1] = TextPos{c1, l1};
    }
    // The mode through its command, outside any undo step.
    void setMode(uint8_t mode) {
        const int32_t options = h->options;
        h->options = options | EK_OPT_LIST_NO_UNDO;
        ekhost::CommandList l;
        l.setBlockMode(mode).end();
        runOk(l);
        h->options = options;
    }
    bool hidden() const { return (h->options & EK_OPT_BLOCK_HIDDEN) != 0; }

    // The records that build adds run as one undo step; returns the result byte of the first.
    template <class Build> uint8_t step(Build build) {
        ekhost::CommandList l;
        l.beginUndoStep();
        const size_t first = l.count();
        build(l);
        l.end();
        runOk(l);
        return l.result(first);
    }
    void undo() {
        ekhost::CommandList l;
        l.undo().end();
        runOk(l);
    }
    void redo() {
        ekhost::CommandList l;
        l.redo().end();
        runOk(l);
    }
    void protectLine(int32_t n) {
        ekhost::CommandList l;
        l.setLineAttribute(n, kProtect).end();
        runOk(l);
    }
    // Whether condition code has the value expected (EK_CMD_TEST).
    bool condition(uint8_t code, int16_t expected) {
        uint8_t outcome = 0xee;
        ekhost::CommandList l;
        l.test(code, expected, &outcome).end();
        runOk(l);
        EXPECT_TRUE(outcome == 0 || outcome == 1) << "outcome " << +outcome;
        return outcome == 1;
    }
    bool active() { return condition(EK_COND_BLOCK_ACTIVE, 1); }

    // The dirty column of the row showing line n in view w (shownTopLine 1).
    static int dirtyOf(EditView *w, int32_t n) { return rowOf(w, static_cast<int>(n - 1)).dirtyColumn; }
    static int shiftOf(EditView *w, int r) { return rowOf(w, r).shift; }
};
