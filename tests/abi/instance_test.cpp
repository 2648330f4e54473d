// EK_CREATE_INSTANCE, EK_RELEASE_INSTANCE and the shared part of the instance through the binary
// interface: defaults, chunk size, memory accounting, observers, read locks, reset, and creation
// under allocation failure.
#include <cstddef>
#include <vector>

#include "abi_fixture.h"
#include "ek_streams.h"

#if EK_ABI32
// In the 32-bit build a host reads and writes these fields directly by offset, so the offsets are
// checked at compile time and a moved field stops the build. The record is packed: hostWord runs
// from 14 to 18 with no padding to a multiple of 4.
static_assert(offsetof(InstanceShared, modifiedFlags) == 4 && offsetof(InstanceShared, options) == 6 &&
                  offsetof(InstanceShared, canUndo) == 10 && offsetof(InstanceShared, canRedo) == 11 &&
                  offsetof(InstanceShared, lockCount) == 12 && offsetof(InstanceShared, hostWord) == 14 &&
                  offsetof(InstanceShared, observers) == 18 && offsetof(InstanceShared, bracketPairs) == 48 &&
                  offsetof(InstanceShared, bracketPairCount) == 52 && offsetof(InstanceShared, hostValueA) == 54 &&
                  offsetof(InstanceShared, rightMargin) == 56 && offsetof(InstanceShared, hostValueB) == 58 &&
                  offsetof(InstanceShared, currentView) == 60 && offsetof(InstanceShared, tabSettings) == 64,
              "shared part up to tabSettings");
// The distances also fix the element sizes: bookmarks take 124 - 84 = 40 bytes, ten 4-byte ids;
// columnBlock takes 136 - 124 = 12, two 6-byte positions; matchRange takes 162 - 149 = 13, a
// one-byte flag and two positions, starting at an odd offset.
static_assert(offsetof(InstanceShared, extendingBlock) == 68 && offsetof(InstanceShared, blockMode) == 69 &&
                  offsetof(InstanceShared, undoGroupOpen) == 70 && offsetof(InstanceShared, keywordSetId) == 71 &&
                  offsetof(InstanceShared, keywordSet) == 72 && offsetof(InstanceShared, undoLimit) == 76 &&
                  offsetof(InstanceShared, undoSteps) == 80 && offsetof(InstanceShared, bookmarks) == 84 &&
                  offsetof(InstanceShared, columnBlock) == 124 && offsetof(InstanceShared, columnAnchor) == 136 &&
                  offsetof(InstanceShared, statesValidTo) == 142 && offsetof(InstanceShared, classFixed) == 146 &&
                  offsetof(InstanceShared, commandClass) == 147 && offsetof(InstanceShared, matchValid) == 148 &&
                  offsetof(InstanceShared, matchRange) == 149 && offsetof(InstanceShared, notifyMask) == 162 &&
                  offsetof(InstanceShared, hadEofMark) == 164 && offsetof(InstanceShared, changedInList) == 165 &&
                  offsetof(InstanceShared, archivePending) == 166 && offsetof(InstanceShared, archiveFrom) == 167 &&
                  offsetof(InstanceShared, archiveTo) == 173 && offsetof(InstanceShared, kernelInterface) == 179,
              "shared part from extendingBlock");
// prevView takes the first 4 bytes, ahead of nextView. The cursor fills 16 to 22, a 2-byte column
// followed by a 4-byte line.
static_assert(offsetof(EditView, nextView) == 4 && offsetof(EditView, handle) == 12 && offsetof(EditView, cursor) == 16 &&
                  offsetof(EditView, leftColumn) == 22 && offsetof(EditView, topLine) == 24 &&
                  offsetof(EditView, height) == 28 && offsetof(EditView, width) == 32 &&
                  offsetof(EditView, shownTopLine) == 38 && offsetof(EditView, rows) == 42,
              "view record");
// The callback follows the 2-byte mask without padding. The 30 bytes from observers at 18 to
// bracketPairs at 48 hold three records of 10 bytes.
static_assert(offsetof(Observer, callback) == 2 && offsetof(Observer, userData) == 6, "observer record");
#endif

namespace {

using ekhost::CommandList;

// The size of the instance record as this build allocates it: the one block of creation that the
// instance's own accounting leaves out.
constexpr int32_t kRecordBytes32 = 1665;

using Instance = AbiTest;

TEST_F(Instance, CreationSetsTheDocumentedDefaults) {
    EditView *v = newInstance();
    ASSERT_NE(v, nullptr);
    InstanceShared *s = v->handle;
    ASSERT_NE(s, nullptr);
    // The unary plus, here and below, makes a temporary copy of the field. The EXPECT macros take
    // their arguments by reference, and a reference cannot be bound to a member of a packed
    // record.
    EXPECT_EQ(+s->lineCount, 0);
    EXPECT_EQ(+s->modifiedFlags, 0);
    EXPECT_EQ(+s->options, EK_DEFAULT_OPTIONS);
    EXPECT_EQ(+s->canUndo, 0);
    EXPECT_EQ(+s->canRedo, 0);
    EXPECT_EQ(+s->lockCount, 0);
    EXPECT_EQ(+s->hostWord, 0);
    for (const Observer &o : s->observers) {
        EXPECT_EQ(+o.mask, 0);
        EXPECT_EQ(+o.callback, nullptr);
        EXPECT_EQ(+o.userData, 0);
    }
    EXPECT_EQ(+s->bracketPairs, nullptr);
    EXPECT_EQ(+s->bracketPairCount, 0);
    EXPECT_EQ(+s->hostValueA, 1);
    EXPECT_EQ(+s->rightMargin, 80);
    EXPECT_EQ(+s->hostValueB, 0);
    EXPECT_EQ(+s->currentView, v);
    // ASSERT rather than EXPECT, because the next two lines read through the pointer and a null
    // one would crash the test program.
    ASSERT_NE(+s->tabSettings, nullptr);
    EXPECT_EQ(+s->tabSettings->count, 0);
    EXPECT_EQ(+s->tabSettings->interval, 8);
    EXPECT_EQ(+s->extendingBlock, 0);
    EXPECT_EQ(+s->blockMode, EK_BLOCK_SELECTION);
    EXPECT_EQ(+s->undoGroupOpen, 0);
    EXPECT_EQ(+s->keywordSetId, 0);
    EXPECT_EQ(+s->undoLimit, 256);
    EXPECT_EQ(+s->undoSteps, 0);
    int32_t bookmarks[10];
    std::memcpy(bookmarks, s->bookmarks, sizeof bookmarks);  // packed: copy before reading
    for (int32_t id : bookmarks) EXPECT_EQ(id, 0);
    for (const TextPos &p : s->columnBlock) {
        EXPECT_EQ(+p.column, 0);
        EXPECT_EQ(+p.line, 0);
    }
    EXPECT_EQ(+s->statesValidTo, 0);
    EXPECT_EQ(+s->classFixed, 0);
    EXPECT_EQ(+s->matchValid, 0);
    // The match range starts out flagged as a column range although matchValid is 0, so this one
    // byte of the range is not zero after creation.
    EXPECT_EQ(+s->matchRange.isColumn, 1);
    EXPECT_EQ(+s->matchRange.start.column, 0);
    EXPECT_EQ(+s->matchRange.start.line, 0);
    EXPECT_EQ(+s->matchRange.end.column, 0);
    EXPECT_EQ(+s->matchRange.end.line, 0);
    // The field is a signed 16-bit value, so all bits set reads back as -1. Without the cast the
    // comparison would be with 65535 and fail.
    EXPECT_EQ(+s->notifyMask, static_cast<int16_t>(0xffff));
    EXPECT_EQ(+s->hadEofMark, 0);
    EXPECT_EQ(+s->kernelInterface, ki);
    // The view becomes a ring of one, reset.
    EXPECT_EQ(+v->prevView, v);
    EXPECT_EQ(+v->nextView, v);
    EXPECT_EQ(+v->cursor.column, 1);
    EXPECT_EQ(+v->cursor.line, 1);
    EXPECT_EQ(+v->leftColumn, 1);
    EXPECT_EQ(+v->topLine, 1);
}

TEST_F(Instance, LineCountIsZeroUntilTheFirstListEnds) {
    EditView *v = newInstance();
    ASSERT_NE(v, nullptr);
    // Observing with every mask bit set makes the empty notification list at the end meaningful:
    // the step of lineCount from 0 to 1 is not reported as a change.
    setObserver(v->handle, 0, static_cast<int16_t>(0xffff), 1);
    EXPECT_EQ(+v->handle->lineCount, 0);
    CommandList l;
    // A list with nothing but its end record is enough, since the count is stored by the work done
    // at the end of a list and not by creation.
    l.end();
    EXPECT_EQ(run(l, v), 0);
    EXPECT_EQ(+v->handle->lineCount, 1);
    EXPECT_TRUE(notifications().empty()) << "nothing changed on a fresh instance";
}

// The chunk buffers of the text are the one block of creation whose size follows chunkSize.
TEST_F(Instance, ChunkSizeZeroKeepsTheDefaultOthersAreRaisedToTheMinimum) {
    // 1043 and 1044 lie on the two sides of the minimum: the first is raised, the second is used
    // as it is. 1045 shows that sizes above the minimum are not rounded.
    struct Case {
        int16_t requested;
        int32_t used;
    } cases[] = {{0, EK_DEFAULT_CHUNK_SIZE}, {500, EK_MIN_CHUNK_SIZE}, {1043, EK_MIN_CHUNK_SIZE},
                 {1044, 1044}, {1045, 1045}, {2000, 2000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "chunk size " << c.requested);
        // Starts the heap's records afresh for each case, so that the sizes counted below come
        // from this one creation.
        ekhost::resetHeap();
        EditView *v = newInstance(c.requested);
        ASSERT_NE(v, nullptr);
        std::vector<int32_t> sizes = ekhost::requestedSizes();
        EXPECT_EQ(std::count(sizes.begin(), sizes.end(), c.used), 1);
        // Where the size was replaced, the requested value must not reach the allocator at all; a
        // second block of the wrong size would otherwise go unnoticed.
        if (c.requested != c.used) {
            EXPECT_EQ(std::count(sizes.begin(), sizes.end(), c.requested), 0);
        }
#if EK_ABI32
        // Record, tab settings, chunk table of 10 entries, one chunk.
        MemoryStats m = memoryStats(v);
        // For a chunk size of 2000 this is 1665 + 4 + 240 + 2000 = 3909 bytes; the 240 are ten
        // chunk table entries of 24 bytes.
        EXPECT_EQ(+m.bytes, kRecordBytes32 + 4 + 240 + c.used);
        EXPECT_EQ(+m.blocks, 4);
#endif
        EXPECT_EQ(releaseInstance(v), 1);
    }
}

TEST_F(Instance, MemoryStatsCountEveryBlockOfCreationAndTheRecord) {
    ekhost::resetHeap();  // counts only what the instance obtains
    EditView *v = newInstance();
    ASSERT_NE(v, nullptr);
    std::vector<int32_t> sizes = ekhost::requestedSizes();
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), EK_TAB_SETTINGS_SIZE(0)), 1) << "the 4-byte tab settings";
    MemoryStats m = memoryStats(v);
    // The kernel's own figures are held against what the test heap counted independently, so a
    // block missing from the accounting shows up in either build, not just where the exact sizes
    // are known.
    EXPECT_EQ(+m.bytes, ekhost::outstandingBytes());
    EXPECT_EQ(+m.blocks, ekhost::outstandingBlocks());
#if EK_ABI32
    EXPECT_EQ(+m.bytes, kRecordBytes32 + 4 + 240 + EK_DEFAULT_CHUNK_SIZE);
    EXPECT_EQ(+m.blocks, 4);
#endif
}

TEST_F(Instance, ReleaseNotifiesAndGivesBackEveryBlock) {
    // The count before creation is the baseline, so the check at the end does not depend on what
    // was already allocated by then.
    long blocksBefore = ekhost::outstandingBlocks();
    EditView *v = newInstance();
    ASSERT_NE(v, nullptr);
    CommandList l;
    l.setBookmark(1).columnRight().end();  // a mark and an undo page besides the text
    run(l, v);
    // Kept for the comparison after the release, where the handle serves as a plain value and must
    // not be dereferenced any more.
    InstanceHandle h = v->handle;
    // The observers are set after the list has run, so its notices are not recorded. The second
    // one asks for text changes only and must stay silent during the release.
    setObserver(h, 0, EK_NOTIFY_RELEASE, 41);
    setObserver(h, 1, EK_NOTIFY_TEXT_CHANGED, 42);
    EXPECT_EQ(releaseInstance(v), 1);
    EXPECT_EQ(notifications(), (std::vector<Notification>{{41, EK_NOTIFY_RELEASE, h}}));
    EXPECT_EQ(ekhost::outstandingBlocks(), blocksBefore) << ekhost::leakReport();
}

TEST_F(Instance, NotifyMaskZeroSilencesEvenRelease) {
    EditView *v = newInstance();
    ASSERT_NE(v, nullptr);
    setObserver(v->handle, 0, static_cast<int16_t>(0xffff), 1);
    // The instance's mask is applied before the observers' own masks, so 0 leaves no event to
    // deliver, even to an observer that asks for all of them. The release itself still succeeds.
    v->handle->notifyMask = 0;
    EXPECT_EQ(releaseInstance(v), 1);
    EXPECT_TRUE(notifications().empty());
}

// Observers of masks 1, 6 and 0; a list that changes the text, the undo state and the block state
// (7) under notifyMask 3: observers 0 and 1 both receive 3, observer 2 nothing.
TEST_F(Instance, EveryCalledObserverReceivesTheWholeRestrictedMask) {
    EditView *v = newInstance();
    ASSERT_NE(v, nullptr);
    InstanceHandle h = v->handle;
    setObserver(h, 0, 1, 10);
    setObserver(h, 1, 6, 11);
    setObserver(h, 2, 0, 12);
    h->notifyMask = 3;
    CommandList l;
    l.beginUndoStep().type('a').type('b').lineStart().mark(2, 1).lineEnd().mark(3, 1).showBlock().end();
    EXPECT_EQ(run(l, v), 0);
    // 7 restricted by notifyMask is 7 & 3 = 3. Observer 0 is called because 3 & 1 = 1, observer 1
    // because 3 & 6 = 2, and both get the 3, not their own share of it; for observer 2, 3 & 0 = 0.
    EXPECT_EQ(notifications(), (std::vector<Notification>{{10, 3, h}, {11, 3, h}}));
}

TEST_F(Instance, ReadLocksNestRefuseTextChangesAndRelease) {
    EditView *v = newInstance();
    ASSERT_NE(v, nullptr);
    InstanceHandle h = v->handle;
    setObserver(h, 0, EK_NOTIFY_LOCKED | EK_NOTIFY_UNLOCKED, 5);
    TextReader reader;
    // Filling the reader with a pattern proves that beginRead writes the fields checked below,
    // zeros included.
    std::memset(&reader, 0x5a, sizeof reader);

    CommandList lock;
    // Locks are counted, not tied to a reader: the same reader may be passed twice, and each call
    // raises the count and sends its own notice.
    lock.beginRead(&reader).beginRead(&reader).end();
    EXPECT_EQ(run(lock, v), 0);
    EXPECT_EQ(+h->lockCount, 2);
    EXPECT_EQ(+reader.offset, 0);
    EXPECT_EQ(+reader.column, 0);
    EXPECT_EQ(+reader.line, 1);
    EXPECT_EQ(+reader.split, 0);
    EXPECT_EQ(notifications(), (std::vector<Notification>{{5, EK_NOTIFY_LOCKED, h}, {5, EK_NOTIFY_LOCKED, h}}));

    // Text changes are skipped with status 2 and result 0; a cursor movement still runs.
    CommandList edit;
    edit.type('a').reset().columnRight().end();
    edit.record(0)[1] = 0xee;  // the interpreter clears the result byte of a refused record too
    edit.record(1)[1] = 0xee;
    EXPECT_EQ(run(edit, v), EK_STATUS_REFUSED);
    EXPECT_EQ(edit.result(0), 0);
    EXPECT_EQ(edit.result(1), 0);
    // One step from column 1: a refusal skips its own record, and the list goes on with the next.
    EXPECT_EQ(+v->cursor.column, 2);

    notifications().clear();
    CommandList unlock;
    unlock.endRead().end();
    EXPECT_EQ(run(unlock, v), 0);
    EXPECT_EQ(+h->lockCount, 1);
    // A release under a lock returns 0 and keeps the instance usable, which the query below relies
    // on.
    EXPECT_EQ(releaseInstance(v), 0) << "still locked once";
    EXPECT_EQ(notifications(), (std::vector<Notification>{{5, EK_NOTIFY_UNLOCKED, h}}));

    // The refused instance is intact: the typed character never arrived.
    int16_t length = -1;
    CommandList query;
    // The length is read while the last lock is still held, as reading is allowed then. The
    // endRead after it takes the count from 1 to 0, and only then does the release succeed.
    query.getLineLength(1, &length).endRead().end();
    EXPECT_EQ(run(query, v), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(+h->lockCount, 0);
    EXPECT_EQ(releaseInstance(v), 1);
}

TEST_F(Instance, ResetEmptiesTextUndoAndBookmarksButKeepsSettings) {
    EditView *v = newInstance();
    ASSERT_NE(v, nullptr);
    InstanceHandle h = v->handle;
    // A second view on the same instance, to show that reset puts back every view and not just the
    // one the list runs on.
    EditView *w = addView(v);
    // Taken after the second view is added and before text is loaded, so that text and undo pages
    // are the difference reset has to remove.
    MemoryStats fresh = memoryStats(v);

    ekhost::MemoryReader source("one\ntwo\nthree\n");
    CommandList fill;
    fill.loadText(ekhost::ReadStream::callback, source.userData())
        .goToPosition(3, 2).setBookmark(3).type('x').columnRight().end();
    run(fill, v);
    // The exclusive or flips both bits whatever their defaults are, so the kept options are sure
    // to differ from the default ones.
    int32_t options = EK_DEFAULT_OPTIONS ^ (EK_OPT_UNDO_MERGE_CLASS | EK_OPT_AUTO_INDENT);
    h->options = options;
    h->rightMargin = 72;
    h->blockMode = EK_BLOCK_LINES;
    h->hadEofMark = 1;
    h->notifyMask = 0x7fff;
    h->undoLimit = 99;
    // The pointer is remembered because reset must keep this very block, not replace it by one
    // with equal contents.
    TabSettings *tabs = h->tabSettings;
    w->cursor = TextPos{7, 2};
    w->topLine = 2;
    w->leftColumn = 4;

    CommandList l;
    int32_t bookmark = -1;
    // The bookmark is read in the same list, so it is already gone when the next command runs; the
    // -1 tells a stored 0 from no answer.
    l.reset().getBookmark(3, &bookmark).end();
    EXPECT_EQ(run(l, v), 0);
    // An emptied text still has one line, and the end of this list has stored that count.
    EXPECT_EQ(+h->lineCount, 1);
    int16_t length = -1;
    CommandList query;
    query.getLineLength(1, &length).end();
    run(query, v);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(bookmark, 0);
    EXPECT_EQ(+h->canUndo, 0);
    EXPECT_EQ(+h->canRedo, 0);
    EXPECT_EQ(+h->undoSteps, 0);
    // Block mode, notify mask and end-of-file mark go back to their creation values, while the
    // options, margin, undo limit and tabs below keep what the host set.
    EXPECT_EQ(+h->blockMode, EK_BLOCK_SELECTION);
    EXPECT_EQ(+h->notifyMask, static_cast<int16_t>(0xffff));
    EXPECT_EQ(+h->hadEofMark, 0);
    EXPECT_EQ(+h->options, options);
    EXPECT_EQ(+h->rightMargin, 72);
    EXPECT_EQ(+h->undoLimit, 99);
    EXPECT_EQ(+h->tabSettings, tabs);
    for (EditView *view : {v, w}) {
        EXPECT_EQ(+view->cursor.column, 1);
        EXPECT_EQ(+view->cursor.line, 1);
        EXPECT_EQ(+view->topLine, 1);
        EXPECT_EQ(+view->leftColumn, 1);
    }
    MemoryStats after = memoryStats(v);
    EXPECT_EQ(+after.bytes, +fresh.bytes) << "the text's chunks and the undo pages are given back";
    EXPECT_EQ(+after.blocks, +fresh.blocks);
}

// Every allocation of a creation is needed: failing any of them fails the creation with 0, leaves
// the view's handle alone and leaks nothing.
TEST_F(Instance, CreationFailsCleanlyAtEveryAllocation) {
    // A trial creation measures how many allocations there are, so the loop below follows the
    // kernel if that number changes.
    long before = ekhost::allocationCalls();
    EditView *probe = newInstance();
    ASSERT_NE(probe, nullptr);
    long allocations = ekhost::allocationCalls() - before;
    EXPECT_GE(allocations, 4) << "record, tab settings, chunk table and chunk at least";
    EXPECT_EQ(releaseInstance(probe), 1);
    long blocks = ekhost::outstandingBlocks();

    // With once, the allocations after the failed one succeed, so a creation that overlooks the
    // failure would carry on. With fromThen they fail as well, so the clean-up has to manage
    // without new memory.
    for (ekhost::FailMode mode : {ekhost::FailMode::once, ekhost::FailMode::fromThen}) {
        for (long n = 1; n <= allocations; ++n) {
            SCOPED_TRACE(testing::Message() << (mode == ekhost::FailMode::once ? "once" : "from then on")
                                            << ", allocation " << n);
            ekhost::failAllocation(n, mode);
            EditView *v = newInstance();
            ekhost::stopFailing();
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(+lastView()->handle, nullptr);
            EXPECT_EQ(ekhost::outstandingBlocks(), blocks) << ekhost::leakReport();
        }
    }
    // If the trial counted 4, the fifth and all later requests would fail here. Success shows that
    // the loop has covered every allocation of a creation.
    ekhost::failAllocation(allocations + 1, ekhost::FailMode::fromThen);
    EditView *v = newInstance();
    ekhost::stopFailing();
    EXPECT_NE(v, nullptr) << "creation needs no more allocations than measured";
}

}  // namespace
