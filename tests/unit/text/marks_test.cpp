// Marks and watched positions: the block registry and its id rules, lookups across blocks, the
// five adjustment rules, watched host arrays with their conversions and callback, failures and
// the mark commands.
#include <map>
#include <random>

#include "edit_fixture.h"
#include "text/columns.h"

namespace {

struct MarksTest : EditTest {
    // Mark positions are written as pos(column, line), with byte columns from 0 and lines from 1;
    // {0, 0} stands for a mark that is not set.
    TextStore *marks = &inst.text;

    // The first block is part of the store itself, so the count is never below 1 and only further
    // blocks show up in the allocator's numbers.
    int markBlocks() const {
        int n = 0;
        for (const MarkBlock *b = &inst.text.firstMarkBlock; b != nullptr; b = b->nextBlock) ++n;
        return n;
    }
};

TEST_F(MarksTest, FiftyNinthMarkTakesASecondBlockAndDeletingItGivesBackBlockAndId) {
    const int16_t blocks = inst.ownAllocator.blocks;
    // Ids 0 to 5 belong to the fixed marks, so the first added mark gets 6. With 58 more slots
    // taken the block is full at 64, and id 63 sits in its last slot.
    for (int i = 0; i < 58; ++i) EXPECT_EQ(addMark(marks, pos(i, 1)), 6 + i);
    check(marks);
    EXPECT_EQ(markBlocks(), 1);
    EXPECT_EQ(got(inst.ownAllocator.blocks), blocks);

    EXPECT_EQ(addMark(marks, pos(0, 2)), 64);
    check(marks);
    EXPECT_EQ(markBlocks(), 2);
    EXPECT_EQ(got(inst.ownAllocator.blocks), blocks + 1);
    EXPECT_EQ(getMark(marks, 64), pos(0, 2));

    // Id 64 is the only mark in the second block: deleting it frees the block, and the tail
    // pointer must return to the embedded first block, or the next add would link to freed memory.
    deleteMark(marks, 64);
    check(marks);
    EXPECT_EQ(markBlocks(), 1);
    EXPECT_EQ(got(inst.ownAllocator.blocks), blocks);
    EXPECT_EQ(got(marks->lastMarkBlock), &marks->firstMarkBlock);
    EXPECT_EQ(getMark(marks, 64), pos(0, 0));
    EXPECT_EQ(addMark(marks, pos(3, 3)), 64);
    check(marks);
    EXPECT_EQ(getMark(marks, 63), pos(57, 1));
}

TEST_F(MarksTest, OnlyDeletingTheNewestIdHandsItOutAgain) {
    const int32_t a = addMark(marks, pos(1, 1));
    const int32_t b = addMark(marks, pos(2, 1));
    const int32_t c = addMark(marks, pos(3, 1));
    // Deleting from the middle leaves a hole: b reads as unset, and the next id still follows c.
    // With ids 6, 7 and 8, d becomes 9 and not 7.
    deleteMark(marks, b);
    check(marks);
    EXPECT_EQ(getMark(marks, b), pos(0, 0));
    EXPECT_EQ(getMark(marks, c), pos(3, 1));
    EXPECT_EQ(got(marks->nextMarkId), c + 1);
    const int32_t d = addMark(marks, pos(4, 1));
    EXPECT_EQ(d, c + 1);

    // The rule looks at the id only: deleting the vanished b once d and c are gone hands out b.
    deleteMark(marks, d);
    deleteMark(marks, c);
    // Each deletion of the newest id steps the counter back by one: from 10 to 9 with d, then to 8
    // with c, which is b + 1.
    EXPECT_EQ(got(marks->nextMarkId), b + 1);
    deleteMark(marks, b);
    EXPECT_EQ(addMark(marks, pos(5, 1)), b);
    check(marks);
    EXPECT_EQ(getMark(marks, a), pos(1, 1));
}

TEST_F(MarksTest, FixedMarksAreSetAndUnsetInPlaceWithoutTouchingIds) {
    setMark(marks, EK_MARK_BLOCK_START, pos(4, 7));
    EXPECT_EQ(getMark(marks, EK_MARK_BLOCK_START), pos(4, 7));
    const int32_t id = addMark(marks, pos(1, 1));
    deleteMark(marks, EK_MARK_BLOCK_START);
    EXPECT_EQ(getMark(marks, EK_MARK_BLOCK_START), pos(0, 0));
    EXPECT_EQ(got(marks->nextMarkId), id + 1);  // a fixed id is never "the newest"
    deleteMark(marks, EK_FIXED_MARKS - 1);
    EXPECT_EQ(got(marks->nextMarkId), id + 1);
    check(marks);
}

TEST_F(MarksTest, UnknownAndNegativeIdsAreHarmless) {
    const int32_t id = addMark(marks, pos(2, 2));
    // The list has the id next in line, one far past the last block, and negative and extreme
    // values, where index arithmetic could overflow or reach outside a block.
    for (int32_t unknown : {id + 1, id + 1000, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(getMark(marks, unknown), pos(0, 0));
        setMark(marks, unknown, pos(9, 9));
        EXPECT_EQ(getMark(marks, unknown), pos(0, 0));
        EXPECT_EQ(findMark(marks, unknown).block, nullptr);
    }
    deleteMark(marks, -1);
    EXPECT_EQ(getMark(marks, id), pos(2, 2));
    // A write through a bad id could have landed in a fixed slot, so each of them is checked to be
    // unset.
    for (int32_t fixed = 0; fixed < EK_FIXED_MARKS; ++fixed) EXPECT_EQ(getMark(marks, fixed), pos(0, 0));
    check(marks);
}

// Many blocks, marks deleted all over (whole blocks among them), looked up in random order so
// that lookups start before, inside and after the remembered block.
TEST_F(MarksTest, LookupsAcrossBlocksAgreeWithAModel) {
    std::map<int32_t, TextPos> model;
    for (int i = 0; i < 300; ++i) {
        // The line number i + 1 differs for each mark, so a lookup that returns another mark's
        // slot cannot pass by chance.
        const TextPos p = pos(i % 50, i + 1);
        model[addMark(marks, p)] = p;
    }
    // 300 marks and 6 fixed ones fill 306 slots, which takes five blocks of 64.
    EXPECT_EQ(markBlocks(), 5);
    // The third block (ids 128..191) goes completely; every third mark elsewhere.
    for (auto it = model.begin(); it != model.end();) {
        const int32_t id = it->first;
        if ((id >= 128 && id < 192) || id % 3 == 0) {
            deleteMark(marks, id);
            it = model.erase(it);
        } else {
            ++it;
        }
        check(marks);
    }
    // Only the block that lost all its marks is unlinked; the others keep their gaps, and lookups
    // must now step across the missing range.
    EXPECT_EQ(markBlocks(), 4);

    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        // Ids up to 319 include the fixed marks, live and deleted ones, and 306 to 319, which were
        // never handed out.
        const int32_t id = static_cast<int32_t>(rng() % 320);
        const auto it = model.find(id);
        const TextPos want = id < EK_FIXED_MARKS ? pos(0, 0) : it == model.end() ? pos(0, 0) : it->second;
        ASSERT_EQ(getMark(marks, id), want) << "id " << id;
        // Moving a live mark now and then, in the store and in the model alike, shows that a write
        // through the remembered block reaches the right slot.
        if (it != model.end() && round % 5 == 0) {
            it->second = pos(round % 100, round);
            setMark(marks, id, it->second);
        }
        check(marks);
    }
}

TEST_F(MarksTest, ClearingTheStoreReleasesBlocksAndWatches) {
    uint8_t array[2 + 6] = {};
    for (int i = 0; i < 150; ++i) addMark(marks, pos(1, 1));
    setMark(marks, EK_MARK_CURSOR, pos(3, 3));
    addWatch(marks, reinterpret_cast<PositionArray *>(array), 0, 1, 0, 6, nullptr, 0);
    addWatch(marks, reinterpret_cast<PositionArray *>(array), 0, 1, 0, 6, nullptr, 0);
    clearStore(marks);
    check(marks);
    // 156 slots need two blocks beyond the embedded one; these and both registrations of the array
    // must be gone from the allocator.
    EXPECT_EQ(got(inst.ownAllocator.blocks), 0);
    EXPECT_EQ(got(inst.ownAllocator.bytes), 0);
    EXPECT_EQ(got(marks->nextMarkId), EK_FIXED_MARKS);
    EXPECT_EQ(got(marks->positionWatches), nullptr);
    // Fixed slots count as used even when unset, so an empty registry has 6 used slots and hands
    // out id 6 next.
    EXPECT_EQ(got(marks->firstMarkBlock.usedSlots), EK_FIXED_MARKS);
    EXPECT_EQ(getMark(marks, EK_MARK_CURSOR), pos(0, 0));
    EXPECT_EQ(addMark(marks, pos(1, 1)), EK_FIXED_MARKS);
}

TEST_F(MarksTest, RefusedBlocksLeaveTheRegistryAsItWas) {
    for (int i = 0; i < 58; ++i) addMark(marks, pos(1, 1));
    MarkBlock *last = marks->lastMarkBlock;
    // The host refuses its next request. The first block is full, so that request is the one for
    // the second block.
    FakeHost::failAt = FakeHost::requests + 1;
    int32_t id = 0;
    EXPECT_EQ(guarded([&] { id = addMark(marks, pos(2, 2)); }), EK_ERR_NO_MEMORY);
    // The counter and the chain may change only after the block has been obtained; otherwise id 64
    // would be lost or the chain would end in a block that does not exist.
    EXPECT_EQ(got(marks->nextMarkId), 64);
    EXPECT_EQ(got(marks->lastMarkBlock), last);
    EXPECT_EQ(got(last->nextBlock), nullptr);
    check(marks);

    uint8_t array[2] = {};
    FakeHost::failAt = FakeHost::requests + 1;
    EXPECT_EQ(guarded([&] { addWatch(marks, reinterpret_cast<PositionArray *>(array), 0, 0, 0, 6, nullptr, 0); }),
              EK_ERR_NO_MEMORY);
    EXPECT_EQ(got(marks->positionWatches), nullptr);

    FakeHost::failAt = 0;
    EXPECT_EQ(addMark(marks, pos(2, 2)), 64);
    check(marks);
}

// ---- the rules ------------------------------------------------------------------------------

TEST_F(MarksTest, RulesMoveMarksAsTheEditsDescribe) {
    struct Case {
        const char *edit;
        void (*apply)(TextStore *);
        TextPos before, after;
    };
    const Case cases[] = {
        {"split {3,10}", [](TextStore *s) { marksAfterSplit(s, pos(3, 10)); }, pos(5, 10), pos(2, 11)},
        {"split {3,10}", [](TextStore *s) { marksAfterSplit(s, pos(3, 10)); }, pos(3, 10), pos(0, 11)},
        {"split {3,10}", [](TextStore *s) { marksAfterSplit(s, pos(3, 10)); }, pos(2, 10), pos(2, 10)},
        {"split {3,10}", [](TextStore *s) { marksAfterSplit(s, pos(3, 10)); }, pos(0, 14), pos(0, 15)},
        {"join {4,10}", [](TextStore *s) { marksAfterJoin(s, pos(4, 10)); }, pos(2, 11), pos(6, 10)},
        {"join {4,10}", [](TextStore *s) { marksAfterJoin(s, pos(4, 10)); }, pos(0, 13), pos(0, 12)},
        {"join {4,10}", [](TextStore *s) { marksAfterJoin(s, pos(4, 10)); }, pos(9, 10), pos(9, 10)},
        {"delete {2,5}-{3,7}", [](TextStore *s) { marksAfterDelete(s, pos(2, 5), pos(3, 7)); }, pos(4, 6), pos(2, 5)},
        {"delete {2,5}-{3,7}", [](TextStore *s) { marksAfterDelete(s, pos(2, 5), pos(3, 7)); }, pos(5, 7), pos(4, 5)},
        {"delete {2,5}-{3,7}", [](TextStore *s) { marksAfterDelete(s, pos(2, 5), pos(3, 7)); }, pos(0, 9), pos(0, 7)},
        {"delete {2,5}-{3,7}", [](TextStore *s) { marksAfterDelete(s, pos(2, 5), pos(3, 7)); }, pos(1, 5), pos(1, 5)},
        {"delete {2,5}-{3,7}", [](TextStore *s) { marksAfterDelete(s, pos(2, 5), pos(3, 7)); }, pos(3, 7), pos(2, 5)},
        {"delete {2,5}-{3,7}", [](TextStore *s) { marksAfterDelete(s, pos(2, 5), pos(3, 7)); }, pos(2, 7), pos(2, 5)},
        {"shift {4,10} +2", [](TextStore *s) { shiftColumns(s, pos(4, 10), 2); }, pos(4, 10), pos(6, 10)},
        {"shift {4,10} +2", [](TextStore *s) { shiftColumns(s, pos(4, 10), 2); }, pos(3, 10), pos(3, 10)},
        {"shift {4,10} +2", [](TextStore *s) { shiftColumns(s, pos(4, 10), 2); }, pos(4, 11), pos(4, 11)},
        {"insert at {2,3} of {0,7}-{4,9}",
         [](TextStore *s) { marksAfterInsert(s, pos(2, 3), pos(0, 7), pos(4, 9)); }, pos(5, 3), pos(9, 5)},
        {"insert at {2,3} of {0,7}-{4,9}",
         [](TextStore *s) { marksAfterInsert(s, pos(2, 3), pos(0, 7), pos(4, 9)); }, pos(1, 3), pos(1, 3)},
        {"insert at {2,3} of {0,7}-{4,9}",
         [](TextStore *s) { marksAfterInsert(s, pos(2, 3), pos(0, 7), pos(4, 9)); }, pos(0, 4), pos(0, 6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edit);
        SCOPED_TRACE(::testing::PrintToString(c.before));
        const int32_t id = addMark(marks, c.before);
        setMark(marks, EK_MARK_ANCHOR, c.before);  // fixed marks follow too
        c.apply(marks);
        EXPECT_EQ(getMark(marks, id), c.after);
        EXPECT_EQ(getMark(marks, EK_MARK_ANCHOR), c.after);
        EXPECT_EQ(getMark(marks, EK_MARK_CURSOR), pos(0, 0)) << "an unset mark before everything stays";
        deleteMark(marks, id);
        check(marks);
    }
}

// ---- watched positions ------------------------------------------------------------------------

// A host array at an odd address, elements of `size` bytes whose tail the kernel must not touch.
struct HostArray {
    HostArray(int16_t size, const std::vector<TextPos> &elements) : elementSize(size) {
        // One byte in front makes the address odd, then come the 2-byte count and the elements.
        // The 0xEE fill is what tailsUntouched looks for later.
        bytes.assign(1 + 2 + elements.size() * static_cast<size_t>(size), 0xEE);
        storeField<uint16_t>(base(), static_cast<uint16_t>(elements.size()));
        for (size_t i = 0; i < elements.size(); ++i) storeField(element(i), elements[i]);
    }
    uint8_t *base() { return bytes.data() + 1; }
    PositionArray *array() { return reinterpret_cast<PositionArray *>(base()); }
    uint8_t *element(size_t i) { return base() + 2 + i * static_cast<size_t>(elementSize); }
    TextPos at(size_t i) { return loadField<TextPos>(element(i)); }
    bool tailsUntouched() {
        for (size_t i = 0; i < loadField<uint16_t>(base()); ++i)
            for (int b = static_cast<int>(sizeof(TextPos)); b < elementSize; ++b)
                if (element(i)[b] != 0xEE) return false;
        return true;
    }
    int16_t elementSize;
    std::vector<uint8_t> bytes;
};

struct Calls {
    // The callback is a plain function without an object, so the calls go into a static list in
    // the order they arrive. The list outlives a test, which is why SetUp empties it.
    static inline std::vector<std::pair<void *, int32_t>> log;
    static void EK_CALL changed(void *array, int32_t data) { log.emplace_back(array, data); }
};

struct WatchTest : MarksTest {
    void SetUp() override {
        MarksTest::SetUp();
        Calls::log.clear();
    }
};

TEST_F(WatchTest, ElementsAreConvertedToBytesAdjustedAndConvertedBack) {
    // Columns from 1, lines from 0: {5, 0} is byte column 4 of line 1.
    HostArray a(10, {pos(5, 0), pos(1, 0), pos(7, 3)});
    addWatch(marks, a.array(), 99, 0, 1, a.elementSize, Calls::changed, 1234);
    marksAfterSplit(marks, pos(2, 1));
    EXPECT_EQ(a.at(0), pos(3, 1));  // byte column 2 of line 2
    EXPECT_EQ(a.at(1), pos(1, 0));  // before the split point
    EXPECT_EQ(a.at(2), pos(7, 4));
    // Two elements moved, yet the callback comes once per edit for the whole array.
    ASSERT_EQ(Calls::log.size(), 1u);
    EXPECT_EQ(Calls::log[0].first, a.array());
    EXPECT_EQ(Calls::log[0].second, 1234);
    EXPECT_TRUE(a.tailsUntouched());
    EXPECT_EQ(got(marks->watchLostLine), 0);

    marksAfterSplit(marks, pos(0, 50));  // changes nothing in the array
    EXPECT_EQ(Calls::log.size(), 1u);
}

TEST_F(WatchTest, PositionsInsideAMultiLineDeletionGetTheLostLine) {
    // Byte columns, lines from 1.
    HostArray a(6, {pos(4, 6), pos(3, 5), pos(0, 9)});
    addWatch(marks, a.array(), -7, 1, 0, a.elementSize, Calls::changed, 0);
    // {4, 6} and {3, 5} lie inside the deleted range. A mark would move to {2, 5} there; a watched
    // position gets the line -7 given at registration, so the host can tell that its text is gone.
    marksAfterDelete(marks, pos(2, 5), pos(3, 7));
    EXPECT_EQ(got(a.at(0).line), -7);
    EXPECT_EQ(got(a.at(1).line), -7);
    EXPECT_EQ(a.at(2), pos(0, 7));
    EXPECT_EQ(Calls::log.size(), 1u);

    // Within one line a watched position moves to `from`, as a mark does.
    HostArray b(6, {pos(5, 2)});
    addWatch(marks, b.array(), -7, 0, 0, b.elementSize, nullptr, 0);
    marksAfterDelete(marks, pos(2, 2), pos(8, 2));  // bytes 2..7; element byte column 4
    EXPECT_EQ(b.at(0), pos(3, 2));
}

TEST_F(WatchTest, RemovingDropsTheNewestRegistrationOfTheArrayOnly) {
    HostArray a(6, {pos(4, 6)});
    HostArray other(6, {pos(0, 8)});
    addWatch(marks, a.array(), 11, 1, 0, 6, Calls::changed, 1);
    addWatch(marks, other.array(), 0, 1, 0, 6, Calls::changed, 2);
    addWatch(marks, a.array(), 22, 1, 0, 6, Calls::changed, 3);
    // The array is registered with 11 and with 22 as lost line; the removal takes away the newer
    // entry, so the deletion below writes 11.
    removeWatch(marks, a.array());
    removeWatch(marks, reinterpret_cast<PositionArray *>(this));  // never registered
    marksAfterDelete(marks, pos(0, 5), pos(0, 7));
    EXPECT_EQ(got(a.at(0).line), 11);  // the older registration still watches it
    EXPECT_EQ(other.at(0), pos(0, 6));
    ASSERT_EQ(Calls::log.size(), 2u);
    EXPECT_EQ(Calls::log[0].second, 2);  // newest registration first
    EXPECT_EQ(Calls::log[1].second, 1);
    removeWatch(marks, a.array());
    removeWatch(marks, other.array());
    EXPECT_EQ(got(marks->positionWatches), nullptr);
}

TEST_F(WatchTest, MarksOnlyWalksLeaveWatchesAlone) {
    HostArray a(6, {pos(0, 3)});
    addWatch(marks, a.array(), 0, 1, 0, 6, Calls::changed, 0);
    const int32_t id = addMark(marks, pos(1, 3));
    setMark(marks, id, pos(2, 4));  // a walk without watches
    EXPECT_EQ(getMark(marks, id), pos(2, 4));
    EXPECT_EQ(a.at(0), pos(0, 3));
    EXPECT_TRUE(Calls::log.empty());
}

// ---- commands ---------------------------------------------------------------------------------

TEST_F(MarksTest, MarkCommandsReadAndWriteUnalignedRecords) {
    const int32_t id = addMark(marks, pos(1, 1));
    // The leading byte puts the record at an odd address. Behind the first two bytes lie the id at
    // offset 2 and the 6-byte position at offset 6.
    uint8_t set[1 + 12] = {};
    uint8_t *rec = set + 1;
    rec[0] = EK_CMD_SET_MARK;
    storeField<int32_t>(rec + 2, id);
    storeField(rec + 6, pos(7, 12345678));
    cmdSetMark(&inst, rec);
    EXPECT_EQ(getMark(marks, id), pos(7, 12345678));

    uint8_t out[1 + sizeof(TextPos)] = {};
    uint8_t get[1 + 10 + sizeof(void *)] = {};
    rec = get + 1;
    rec[0] = EK_CMD_GET_MARK;
    storeField<int32_t>(rec + 2, id);
    storeField<void *>(rec + 6, out + 1);
    cmdGetMark(&inst, rec);
    EXPECT_EQ(loadField<TextPos>(out + 1), pos(7, 12345678));
    // The output still holds the last answer, so an id that was never handed out must overwrite it
    // with {0, 0}.
    storeField<int32_t>(rec + 2, id + 1);
    cmdGetMark(&inst, rec);
    EXPECT_EQ(loadField<TextPos>(out + 1), pos(0, 0));
}

TEST_F(MarksTest, WatchCommandsRegisterAndRemove) {
    HostArray a(6, {pos(0, 3)});
    // Fields by their 32-bit offsets; pointers move later fields on 64-bit builds.
    uint8_t add[22 + 2 * sizeof(void *)] = {EK_CMD_ADD_WATCH};
    storeField<int32_t>(argAt(add, 2), 5);
    *argAt(add, 6) = 1;
    *argAt(add, 7) = 0;
    storeField<int16_t>(argAt(add, 8), 6);
    storeField<void *>(argAt(add, 10), a.array());
    storeField<WatchChangeFn>(argAt(add, 14), Calls::changed);
    storeField<int32_t>(argAt(add, 18), 77);
    cmdAddWatch(&inst, add);
    ASSERT_NE(got(marks->positionWatches), nullptr);
    const PositionWatch w = *marks->positionWatches;
    EXPECT_EQ(got(w.watchedArray), a.array());
    EXPECT_EQ(got(w.lostLine), 5);
    EXPECT_EQ(w.columnsAsStored, 1);
    EXPECT_EQ(w.linesFromZero, 0);
    EXPECT_EQ(got(w.elementSize), 6);
    EXPECT_EQ(got(w.changeCallback), &Calls::changed);
    EXPECT_EQ(got(w.callbackData), 77);
    uint8_t remove[2 + sizeof(void *)] = {EK_CMD_REMOVE_WATCH};
    storeField<void *>(argAt(remove, 2), a.array());
    cmdRemoveWatch(&inst, remove);
    EXPECT_EQ(got(marks->positionWatches), nullptr);
}

TEST_F(MarksTest, SetBookmarkMarksTheCursorsByteAndReplacesTheOldMark) {
    load(marks, {"a\tb", "xyz"});
    uint8_t rec[4] = {EK_CMD_SET_BOOKMARK};
    storeField<int16_t>(rec + 2, 3);

    view()->cursor = pos(5, 1);  // inside the tab
    cmdSetBookmark(&inst, rec);
    // Cursor columns count from 1 on the screen, marks from 0 in bytes: a is byte 0 and the tab is
    // byte 1, so column 5 within the tab gives 1.
    EXPECT_EQ(getMark(marks, EK_MARK_CURSOR), pos(1, 1));
    const int32_t first = inst.shared.bookmarks[3];
    ASSERT_GE(first, EK_FIXED_MARKS);
    EXPECT_EQ(getMark(marks, first), pos(1, 1));

    // With a newer mark present, deleting the old bookmark does not free its id, so first and
    // second stay different and the check of first really sees a deleted mark.
    const int32_t other = addMark(marks, pos(0, 2));  // the bookmark's mark is no longer the newest
    view()->cursor = pos(9, 2);  // beyond the end of xyz
    cmdSetBookmark(&inst, rec);
    const int32_t second = inst.shared.bookmarks[3];
    // xyz has bytes 0 to 2; a column beyond them gives 3, the end of the line.
    EXPECT_EQ(getMark(marks, second), pos(3, 2));
    EXPECT_EQ(getMark(marks, first), pos(0, 0)) << "the replaced mark is deleted";
    EXPECT_EQ(getMark(marks, other), pos(0, 2));

    view()->cursor = pos(1, 3);  // beyond the text
    cmdSetBookmark(&inst, rec);
    EXPECT_EQ(getMark(marks, EK_MARK_CURSOR), pos(0, 0));
    EXPECT_EQ(got(inst.shared.bookmarks[3]), second);
    EXPECT_EQ(getMark(marks, second), pos(3, 2));

    // A number outside the table writes nothing beside it.
    view()->cursor = pos(2, 1);
    storeField<int16_t>(rec + 2, 10);
    const int32_t next = marks->nextMarkId;
    cmdSetBookmark(&inst, rec);
    // The cursor mark is still updated for number 10, while the unchanged id counter shows that no
    // mark was added.
    EXPECT_EQ(getMark(marks, EK_MARK_CURSOR), pos(1, 1));
    EXPECT_EQ(got(marks->nextMarkId), next);
    check(marks);
}

}  // namespace
