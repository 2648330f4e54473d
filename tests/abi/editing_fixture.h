// An instance with text for the interface tests of editing and movement: load lines, read them
// back, run one-command lists, and read the cursor, the window and the rows of a view.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "abi_fixture.h"
#include "ek_streams.h"

// {column, line} of a packed position, for comparisons.
inline std::pair<int, int32_t> colLine(TextPos p) {
    const int column = p.column;
    const int32_t line = p.line;
    return {column, line};
}

class EditingTest : public AbiTest {
protected:
    void SetUp() override {
        AbiTest::SetUp();
        v = newInstance();
        ASSERT_NE(v, nullptr);
        h = v->handle;
        setObserver(h, 0, static_cast<int16_t>(0xffff), 1);
    }

    // Loads the lines (each ended by a line feed but the last, which must not be empty: a stream
    // ending in a line end has no empty line after it); the rows and notifications are cleared
    // afterwards.
    void load(const std::vector<std::string> &lines) {
        std::string bytes;
        for (size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + (i + 1 < lines.size() ? "\n" : "");
        ekhost::MemoryReader source(bytes);
        ekhost::CommandList l;
        l.loadText(ekhost::MemoryReader::callback, source.userData()).end();
        ASSERT_EQ(run(l, v), 0);
        ASSERT_EQ(l.result(0), 0);
        clearRows(v);
        notifications().clear();
    }

    int32_t lineCount() {
        int32_t n = -1;
        ekhost::CommandList l;
        l.getLineCount(&n).end();
        EXPECT_EQ(run(l, v), 0);
        return n;
    }

    std::string line(int32_t n) {
        int16_t length = -1;
        ekhost::CommandList l;
        l.getLineLength(n, &length).end();
        EXPECT_EQ(run(l, v), 0);
        std::vector<uint8_t> buffer(static_cast<size_t>(length) + 1, 0xee);
        ekhost::CommandList g;
        g.getLineText(TextPos{1, n}, length, buffer.data()).end();
        EXPECT_EQ(run(g, v), 0);
        return std::string(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(length));
    }

    std::vector<std::string> text() {
        std::vector<std::string> lines;
        const int32_t n = lineCount();
        for (int32_t i = 1; i <= n; ++i) lines.push_back(line(i));
        return lines;
    }

    // Runs the list on the test's view, expecting no status bit.
    int16_t runOk(ekhost::CommandList &l) {
        const int16_t status = run(l, v);
        EXPECT_EQ(ekhost::statusBits(status), 0) << "status " << status;
        return status;
    }
    // A list of [go to (column, line)] alone, run without undo recording, so that the undo steps
    // of a test are only the ones it makes.
    void goTo(int16_t column, int32_t lineNumber) {
        const int32_t options = h->options;
        h->options = options | EK_OPT_LIST_NO_UNDO;
        ekhost::CommandList l;
        l.goToPosition(column, lineNumber).end();
        runOk(l);
        h->options = options;
    }
    void setOptions(int32_t set, int32_t clear = 0) { h->options = (h->options | set) & ~clear; }

    std::pair<int, int32_t> cursor() const { return colLine(v->cursor); }

    static RowState rowOf(EditView *view, int r) {
        RowState state;
        std::memcpy(&state, reinterpret_cast<const uint8_t *>(view->rows) + static_cast<size_t>(r) * sizeof(RowState),
                    sizeof state);
        return state;
    }
    static void clearRows(EditView *view) {
        std::memset(static_cast<void *>(view->rows), 0, static_cast<size_t>(view->height) * sizeof(RowState));
    }
    // The OR of every notification mask since the last clear.
    static int32_t notifiedMask() {
        int32_t mask = 0;
        for (const Notification &n : notifications()) mask |= n.mask;
        return mask;
    }

    EditView *v = nullptr;
    InstanceHandle h = nullptr;
};
