// What replace-all leaves in the undo archive: one copy of the replacement and of an identical
// match, kept exactly as long as a record refers to them.
#include <gtest/gtest.h>

#include <string>

#include "ek_commands.h"
#include "ek_host.h"
#include "ek_streams.h"
#include "ek_view.h"
#include "kernel/instance.h"
#include "search/replace.h"
#include "text/line_store.h"
#include "text/marks.h"

namespace {

using ekhost::CommandList;

// An instance bound through EK_INIT, its internals open to the test.
class ReplaceArchive : public ::testing::Test {
protected:
    void SetUp() override {
        ekhost::resetHeap();
        ki = ekhost::bindKernel(EK_INIT);
        ASSERT_NE(ki, nullptr);
        ASSERT_EQ(ki->createInstance(0, view.get(), ki), 1);
        inst = instanceOfHandle(view->handle);
    }
    void TearDown() override {
        EXPECT_EQ(ki->releaseInstance(view->handle), 1);
        ekhost::releaseKernel(ki);
        EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
    }
    int16_t run(CommandList &l) { return l.run(ki, view.get()); }
    void load(int lines, const std::string &line) {
        std::string text;
        for (int i = 0; i < lines; ++i) text += line + "\n";
        ekhost::MemoryReader source(text);
        CommandList l;
        l.loadText(ekhost::MemoryReader::callback, source.userData()).end();
        ASSERT_EQ(run(l), 0);
    }
    // Find and replace until nothing is found, one undo step per replacement.
    int replaceAll(int16_t options, const char *search, const char *replacement) {
        void *cell = nullptr;
        uint8_t found = 0;
        CommandList first;
        first.findFirst(options, search, &cell, &found).end();
        run(first);
        int n = 0;
        while (found == 1 && n < 1000) {
            CommandList l;
            l.beginUndoStep().replace(&cell, replacement).findNext(&cell, &found).end();
            EXPECT_EQ(run(l), 0);
            ++n;
        }
        CommandList end;
        end.endFind(&cell).end();
        run(end);
        return n;
    }
    void setUndoLimit(int32_t limit) {
        CommandList l;
        l.setUndoLimit(limit).end();
        run(l);
    }
    void undo(int times) {
        for (int i = 0; i < times; ++i) {
            CommandList l;
            l.undo().end();
            ASSERT_EQ(run(l), 0);
        }
    }
    std::string text() {
        ekhost::MemoryWriter out;
        CommandList l;
        l.saveText(ekhost::MemoryWriter::callback, out.userData(), 1).end();
        EXPECT_EQ(run(l), 0);
        return out.bytes();
    }
    int32_t archiveLines() { return countLines(&inst->undoText); }
    int archiveMarks() {
        int n = 0;
        walkMarks(&inst->undoText, false,
                  [](void *data, int, TextPos *q) {
                      if (q->line != 0) ++*static_cast<int *>(data);
                      return false;
                  },
                  &n);
        return n;
    }

    KernelInterface *ki = nullptr;
    ekhost::ViewBuffer view{25};
    EditInstance *inst = nullptr;
};

constexpr int16_t kLiteral = EK_FIND_WHOLE_TEXT | EK_FIND_FORWARD | EK_FIND_MATCH_CASE | EK_FIND_FROM_CURSOR;

TEST_F(ReplaceArchive, IdenticalMatchesAndTheReplacementAreStoredOnce) {
    load(40, "foo");
    EXPECT_EQ(replaceAll(kLiteral, "foo", "bar"), 40);
    EXPECT_EQ(archiveLines(), 3) << "the archive's first line, foo and bar";
    // Caseless matches may differ: each is archived, the replacement still once.
    load(40, "foo");
    EXPECT_EQ(replaceAll(kLiteral & ~EK_FIND_MATCH_CASE, "foo", "bar"), 40);
    EXPECT_EQ(archiveLines(), 1 + 40 + 1);
}

TEST_F(ReplaceArchive, SharedCopiesLastUntilTheirLastRecordIsDiscarded) {
    load(8, "foo");
    setUndoLimit(3);
    EXPECT_EQ(replaceAll(kLiteral, "foo", "bar"), 8);
    // Five steps were dropped, the first two holding the copies' first records.
    EXPECT_EQ(archiveLines(), 3);
    setUndoLimit(0);  // every record is discarded
    EXPECT_EQ(archiveMarks(), 0);
    EXPECT_LE(archiveLines(), 1) << "nothing is archived any more";
}

TEST_F(ReplaceArchive, StepsLeftAfterTheOwnersWentStillUndo) {
    load(8, "foo");
    setUndoLimit(3);
    EXPECT_EQ(replaceAll(kLiteral, "foo", "bar"), 8);
    undo(3);  // the copies' first records were dropped with the five oldest steps
    EXPECT_EQ(text(), "bar\nbar\nbar\nbar\nbar\nfoo\nfoo\nfoo\n");
    EXPECT_EQ(archiveLines(), 3);
}

TEST_F(ReplaceArchive, RedoHistoryThrownAwayTakesTheCopiesWithIt) {
    load(6, "foo");
    EXPECT_EQ(replaceAll(kLiteral, "foo", "bar"), 6);
    undo(6);
    EXPECT_EQ(text(), "foo\nfoo\nfoo\nfoo\nfoo\nfoo\n");
    CommandList l;
    l.beginUndoStep().type('x').end();  // discards every replacement, owners first
    ASSERT_EQ(run(l), 0);
    EXPECT_EQ(archiveMarks(), 0);
    EXPECT_LE(archiveLines(), 1);
    // Undone half way, the copies stay for the records before the position.
    load(6, "foo");
    EXPECT_EQ(replaceAll(kLiteral, "foo", "bar"), 6);
    undo(3);
    CommandList again;
    again.beginUndoStep().type('x').end();
    ASSERT_EQ(run(again), 0);
    EXPECT_EQ(archiveLines(), 3);
    undo(4);
    EXPECT_EQ(text(), "foo\nfoo\nfoo\nfoo\nfoo\nfoo\n");
}

}  // namespace
