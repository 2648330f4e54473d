// What a block operation's undo and redo must give back exactly: the text, the cursor, the block
// and whether it is shown. The block is columnBlock in column mode and marks 2 and 3 otherwise
// (in column mode those marks are not the block: they follow every edit like any mark).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "block_fixture.h"

namespace blocktest {

struct BlockState {
    std::vector<std::string> text;
    TextPos cursor;
    TextPos markStart, markEnd;      // marks 2 and 3
    TextPos columnStart, columnEnd;  // columnBlock
    bool hidden;

    bool operator==(const BlockState &o) const {
        return text == o.text && cursor == o.cursor && markStart == o.markStart && markEnd == o.markEnd &&
               columnStart == o.columnStart && columnEnd == o.columnEnd && hidden == o.hidden;
    }
};

inline void PrintTo(const BlockState &s, std::ostream *os) {
    *os << "{";
    for (const std::string &line : s.text) *os << '"' << line << "\" ";
    *os << "cursor " << str(s.cursor) << " marks " << str(s.markStart) << ".." << str(s.markEnd) << " columns "
        << str(s.columnStart) << ".." << str(s.columnEnd) << (s.hidden ? " hidden}" : " shown}");
}

class BlockStateTest : public BlockTest {
protected:
    BlockState state() {
        const bool columns = inst->shared.blockMode == EK_BLOCK_COLUMNS;
        const TextPos none = at(0, 0);
        return BlockState{text(),
                          cursor(),
                          columns ? none : mark(2),
                          columns ? none : mark(3),
                          columns ? got(inst->shared.columnBlock[0]) : none,
                          columns ? got(inst->shared.columnBlock[1]) : none,
                          hidden()};
    }
    // Runs the commands `add` puts in a list as one undo step, then checks that undo gives the
    // state before back and redo the state the step left; returns that state.
    BlockState runAndRoundTrip(const std::function<void(CommandList &)> &add) {
        const BlockState before = state();
        CommandList step;
        step.beginUndoStep();
        add(step);
        run(step);
        const BlockState after = state();
        undo();
        EXPECT_EQ(state(), before) << "after undo";
        redo();
        EXPECT_EQ(state(), after) << "after redo";
        return after;
    }
};

}  // namespace blocktest
