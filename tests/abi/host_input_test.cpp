// Numbers a host can give that the text leaves unchecked: cursors and window sizes written into
// the view, positions and sizes in command records, and command sequences that leave the undo
// log or the archive behind the text. Each case once led outside the kernel's blocks or left its
// structures broken; now it is refused or clamped and the instance stays whole.
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fault_scenarios.h"
#include "kernel_loader.h"

namespace {

using ekhost::CommandList;
using faults::Session;

using faults::pos;

class HostInput : public ::testing::Test {
protected:
    void SetUp() override {
        ekhost::resetHeap();
        s = std::make_unique<Session>(kernelInit(), faults::ListHook{});
        ASSERT_NE(s->create(EK_MIN_CHUNK_SIZE), nullptr);
        ASSERT_EQ(s->load(faults::numberedLines(12, 30)), 0);
    }
    void TearDown() override {
        s->renderAll();
        s->expectAccountingAgrees();
        EXPECT_TRUE(s->release());
        s.reset();
        EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
    }
    int16_t run(CommandList &l) {
        l.end();
        return s->run(l);
    }
    // The cursor as {column, line} values (the view's fields are packed).
    std::pair<int, int32_t> cursor() const {
        const EditView *v = s->view();
        const int column = v->cursor.column;
        const int32_t line = v->cursor.line;
        return {column, line};
    }

    std::unique_ptr<Session> s;
};

// A reset or load in a list whose earlier commands threw redo history away (queueing its archived
// text for deletion) empties the archive: the deletion due at the end of the list must not run on
// the emptied store.
TEST_F(HostInput, AResetAfterRedoHistoryWasDroppedDeletesNothingFromTheEmptiedArchive) {
    for (bool load : {false, true}) {
        SCOPED_TRACE(load ? "load" : "reset");
        CommandList del;
        del.beginUndoStep().setMark(4, pos(0, 2)).setMark(5, pos(0, 5)).deleteBlock(1);
        ASSERT_EQ(run(del), 0);
        CommandList undo;
        undo.undo();
        ASSERT_EQ(run(undo), 0);
        ekhost::MemoryReader source("fresh\r\ntext");
        CommandList l;
        l.columnRight();  // logs a cursor record: the deletion's record is discarded
        if (load) {
            l.loadText(ekhost::MemoryReader::callback, source.userData());
        } else {
            l.reset();
        }
        EXPECT_EQ(run(l), 0);
        EXPECT_EQ(s->text(), load ? "fresh\r\ntext" : "");
        ASSERT_EQ(s->load(faults::numberedLines(12, 30)), 0);
    }
}

// Page moves in windows of fewer than two rows, and cursors the host wrote below line 1 or column
// 1, leave the cursor on line 1 and column 1 at the least, for the next command and after the list.
TEST_F(HostInput, TheCursorStaysOnTheTextWhateverTheViewSays) {
    struct Case {
        const char *what;
        int32_t height;
        TextPos written;
    } cases[] = {{"height 0", 0, pos(5, 3)}, {"height 1", 1, pos(5, 3)}, {"line 0", 25, pos(5, 0)},
                 {"line -7", 25, pos(5, -7)}, {"column 0", 25, pos(0, 4)}, {"column -300", 25, pos(-300, 4)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EditView *v = s->view();
        v->height = c.height < 25 ? c.height : 25;  // the buffer has 25 rows
        for (int k = 0; k < 3; ++k) {
            v->cursor = c.written;
            CommandList l;
            l.pageDown().type('x').pageUp().pageUp().backspace().windowBottom().deleteChar().charLeft();
            EXPECT_EQ(run(l) & 0xff, 0);
            EXPECT_GE(cursor().second, 1);
            EXPECT_GE(cursor().first, 1);
        }
        v->height = 25;
    }
}

// An element smaller than a position (or a negative size) would lead the walks of the marks
// outside the host's array: such a watch is not registered, and edits leave the array alone.
TEST_F(HostInput, AWatchWhoseElementsCannotHoldAPositionIsRefused) {
    for (int16_t elementSize : {int16_t{-8}, int16_t{0}, int16_t{5}, int16_t{6}}) {
        SCOPED_TRACE(elementSize);
        std::vector<uint8_t> array(64, 0);
        const uint16_t count = 2;
        std::memcpy(array.data(), &count, 2);
        const TextPos at = pos(3, 6);
        std::memcpy(array.data() + 2, &at, sizeof at);
        std::memcpy(array.data() + 8, &at, sizeof at);
        const std::vector<uint8_t> before = array;
        auto *positions = reinterpret_cast<PositionArray *>(array.data());
        faults::watchCalls() = 0;
        CommandList l;
        l.addWatch(0, 0, 0, elementSize, positions, faults::countWatchChange, 0).goToPosition(1, 2).type('\r');
        l.removeWatch(positions);
        EXPECT_EQ(run(l), 0);
        if (elementSize < 6) {
            EXPECT_EQ(array, before);
            EXPECT_EQ(faults::watchCalls(), 0);
        } else {
            EXPECT_NE(array, before) << "the watched positions follow the new line";
            EXPECT_EQ(faults::watchCalls(), 1);
        }
    }
}

// With the cursor allowed below the text, typing first appends lines up to the cursor. A cursor
// further down than any store can hold is refused at once, as the full store would refuse it
// later, instead of filling the store line by line first; a reachable one is filled, and undone.
TEST_F(HostInput, TypingFarBelowTheTextIsRefusedBeforeAnyLineIsAppended) {
    s->setOptions(EK_OPT_SCROLL_PAST_END);
    const std::string before = s->text();
    const auto started = std::chrono::steady_clock::now();
    CommandList far;
    far.beginUndoStep().goToPosition(1, 2000000000).type('x');
    EXPECT_EQ(run(far), EK_STATUS_NO_MEMORY);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(s->text(), before);
    EXPECT_EQ(+s->handle()->lineCount, 12);

    CommandList near;
    near.beginUndoStep().goToPosition(1, 300).type('x');
    EXPECT_EQ(run(near), 0);
    EXPECT_EQ(+s->handle()->lineCount, 300);
    s->walk(true);
    EXPECT_EQ(s->text(), before);
}

// Marks take any position (opcode 96): a block or a range of marks beyond its lines or below the
// text is taken as reaching the end of its line or of the text, never beyond them.
TEST_F(HostInput, BlocksAndRangesOfMarksBeyondTheTextEndWithIt) {
    const std::string loaded = s->text();
    // up to column 2 of line 10, then the last line's line end
    const std::string kept = loaded.substr(0, faults::detail::savedOffset(loaded, 10, 2)) + "\r\n";
    struct Case {
        const char *what;
        bool marks45;
        uint8_t mode;
    } cases[] = {{"block, mode 3", false, EK_BLOCK_SELECTION}, {"block, mode 0", false, EK_BLOCK_CHARS},
                 {"marks 4 and 5", true, EK_BLOCK_SELECTION}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CommandList l;
        l.beginUndoStep().setBlockMode(c.mode);
        if (c.marks45) {
            l.setMark(4, pos(2, 10)).setMark(5, pos(400, 99)).deleteBlock(1);
        } else {
            l.setMark(2, pos(2, 10)).setMark(3, pos(400, 99)).showBlock().deleteBlock(0);
        }
        EXPECT_EQ(run(l), 0);
        EXPECT_TRUE(s->text() == kept) << faults::difference(s->text(), kept);
        s->walk(true);
        EXPECT_EQ(s->text(), loaded);
    }
    // Every block command over a block whose ends lie past their lines and past the text.
    for (uint8_t mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << int(mode));
        ekhost::MemoryWriter sink;
        CommandList l;
        l.beginUndoStep().setBlockMode(EK_BLOCK_SELECTION).setMark(2, pos(300, 3)).setMark(3, pos(500, 40));
        l.showBlock().setBlockMode(mode).goToPosition(5, 1).copyBlock().showBlock().toggleCaseBlock();
        l.showBlock().indentBlock(2).showBlock().saveBlock(ekhost::MemoryWriter::callback, sink.userData(), 1);
        l.showBlock().goToPosition(3, 1).moveBlock().showBlock().deleteBlock(0);
        EXPECT_EQ(run(l) & 0xff, 0);
        s->renderAll();
        s->walk(true);
        EXPECT_EQ(s->text(), loaded);
    }
}

// Records grow in steps of 4 bytes. With a chunk size that is no multiple of 4 (1046), a chunk
// holding a 1023-byte line and a 1-byte line uses 1044 bytes: the 1024th byte grows the record by
// 4, which must not be written into the 2 bytes left at the chunk's end.
TEST_F(HostInput, AChunkSizeThatIsNoMultipleOfFourKeepsEveryRecordInsideItsChunk) {
    for (int16_t chunkSize : {int16_t{1045}, int16_t{1046}, int16_t{1047}}) {
        SCOPED_TRACE(chunkSize);
        Session t(kernelInit(), faults::ListHook{});
        ASSERT_NE(t.create(chunkSize), nullptr);
        ASSERT_EQ(t.load("a\r\nb"), 0);
        CommandList l;
        l.beginUndoStep().goToPosition(2, 1);
        for (int i = 1; i < 1024; ++i) l.type('x');
        l.textEnd().type('y').end();
        EXPECT_EQ(t.run(l), 0);
        const std::string typed = "a" + std::string(1023, 'x') + "\r\nby";
        EXPECT_TRUE(t.text() == typed) << faults::difference(t.text(), typed);
        t.renderAll();
        t.walk(true);
        EXPECT_EQ(t.text(), "a\r\nb");
        t.walk(false);
        EXPECT_TRUE(t.text() == typed);
        EXPECT_TRUE(t.release());
    }
}

// An undo that runs out of memory part way leaves the text as far as it got; the records left
// would no longer fit it, so the log is emptied, and nothing later applies them to the wrong text.
TEST_F(HostInput, AnUndoThatRunsOutOfMemoryEmptiesTheLog) {
    CommandList del;
    del.beginUndoStep().setMark(4, pos(3, 2)).setMark(5, pos(4, 11)).deleteBlock(1);
    ASSERT_EQ(run(del), 0);
    CommandList typed;
    typed.beginUndoStep().goToPosition(2, 2).typeString("typed");
    ASSERT_EQ(run(typed), 0);
    int failed = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        ekhost::failAllocation(n, ekhost::FailMode::fromThen);
        CommandList undo;
        undo.undo().undo();
        const int16_t status = run(undo);
        ekhost::stopFailing();
        if (status == 0) break;  // the walks needed no more than n - 1 allocations
        ++failed;
        EXPECT_EQ(status, EK_STATUS_NO_MEMORY);
        EXPECT_EQ(+s->handle()->canUndo, 0);
        EXPECT_EQ(+s->handle()->canRedo, 0);
        CommandList again;
        again.undo().redo();
        EXPECT_EQ(run(again), 0);
        s->renderAll();
        // the same two steps again on a fresh copy of the text
        ASSERT_EQ(s->load(faults::numberedLines(12, 30)), 0);
        ASSERT_EQ(run(del), 0);
        ASSERT_EQ(run(typed), 0);
    }
    EXPECT_GT(failed, 0) << "putting the deleted lines back needs memory";
    EXPECT_EQ(s->text(), faults::numberedLines(12, 30));
}

}  // namespace
