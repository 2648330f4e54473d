// The command-list builder: record sizes in this build, the exact bytes of records, and a named
// helper for every opcode that fills its record completely.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "ek_commands.h"
#include "ek_keywords.h"

namespace {

using ekhost::CommandList;

// Indexed by opcode; the sizes count four bytes for each pointer, whatever the pointer size of
// this build.
constexpr uint8_t kSizes32[EK_OPCODE_COUNT] = {EK_CMD_SIZES};
// Each pointer in a record adds kPtr - 4 bytes to the tabled size: nothing in a 32-bit build, four
// bytes in a 64-bit one.
constexpr size_t kPtr = sizeof(void *);

// Copies the list into a vector, so that EXPECT_EQ can compare it as a whole and print both sides.
std::vector<uint8_t> bytesOf(const CommandList &l) { return std::vector<uint8_t>(l.data(), l.data() + l.size()); }

// Appends the value as it lies in memory, so the bytes are little-endian on a little-endian host.
// Callers name T explicitly: a bare 12 would be an int and add four bytes where the record has
// two.
template <class T> void put(std::vector<uint8_t> &v, T value) {
    const auto *p = reinterpret_cast<const uint8_t *>(&value);
    v.insert(v.end(), p, p + sizeof value);
}

// One mask per opcode. Bit k stands for a pointer that starts at byte k of the record with
// four-byte pointers.
constexpr uint32_t kMasks[EK_OPCODE_COUNT] = {EK_CMD_POINTER_MASKS};

// Each pass clears the lowest set bit, so the loop runs once per pointer: 10100 becomes 10000,
// then 0, which gives 2.
int pointerCount(uint32_t mask) {
    int n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
}

TEST(CommandList, RecordSizesAreTheDocumentedOnesWithWiderPointers) {
    for (int op = 0; op < EK_OPCODE_COUNT; ++op) {
        int pointers = pointerCount(kMasks[op]);
        // Opcode 86 as an example: 22 bytes with two pointers, so 30 bytes where pointers take
        // eight.
        EXPECT_EQ(ekhost::recordSize(static_cast<uint8_t>(op)), kSizes32[op] + pointers * (kPtr - 4)) << op;
        for (int k = 0; k < 32; ++k) {
            if ((kMasks[op] >> k) & 1u) {
                // A pointer takes four bytes in the tabled layout, so one starting at byte k needs
                // the record to reach at least k + 4.
                EXPECT_LE(k + 4, kSizes32[op]) << "a pointer outside the record of " << op;
            }
        }
    }
    // An opcode without a table entry counts as a bare header of two bytes, the opcode and its
    // result.
    EXPECT_EQ(ekhost::recordSize(119), 2u);
    EXPECT_EQ(ekhost::recordSize(255), 2u);
#if EK_ABI32
    for (int op = 0; op < EK_OPCODE_COUNT; ++op) EXPECT_EQ(ekhost::recordSize(static_cast<uint8_t>(op)), kSizes32[op]);
#endif
}

TEST(CommandList, RecordsHoldTheirFieldsLittleEndianInOrder) {
    int32_t callbackData = 0;
    // An arbitrary address with four different bytes, so a swapped byte order would show. The list
    // is built but not run, so nothing reads through it.
    PositionArray *positions = reinterpret_cast<PositionArray *>(static_cast<uintptr_t>(0x11223344));
    CommandList l;
    l.addWatch(-2, 1, 0, 12, positions, nullptr, 0x01020304)
        .ifCondition(EK_COND_BLOCK_MODE, 2, 3, 4)
        .mark(3, 1)
        .move(2, true, true)
        .setMark(7, TextPos{-1, 65536})
        .end();
    // Every record opens with its opcode and a zero result byte; the fields follow without
    // padding.
    std::vector<uint8_t> want = {EK_CMD_ADD_WATCH, 0};
    put<int32_t>(want, -2);
    want.insert(want.end(), {1, 0});
    put<int16_t>(want, 12);
    put<void *>(want, positions);
    put<void *>(want, nullptr);
    put<int32_t>(want, 0x01020304);
    // The second argument takes two bytes, low byte first, and the other three take one byte each.
    want.insert(want.end(), {EK_CMD_IF, 0, EK_COND_BLOCK_MODE, 2, 0, 3, 4});
    // Both arguments share one byte: 3 in the low half and 1 in the high half give 0x13.
    want.insert(want.end(), {EK_CMD_MARK, 0, 0x13});
    // The 2 fills the low half, and the two flags add 0x10 and 0x20, which gives 0x32.
    want.insert(want.end(), {EK_CMD_MOVE, 0, 0x32});
    // The 7 takes four bytes. The position follows with its 16-bit part first: -1 is ff ff, and
    // 65536 is 00 00 01 00 as a 32-bit number.
    want.insert(want.end(), {EK_CMD_SET_MARK, 0, 7, 0, 0, 0, 0xff, 0xff, 0, 0, 1, 0});
    want.insert(want.end(), {EK_CMD_END, 0});
    EXPECT_EQ(bytesOf(l), want);
    EXPECT_EQ(l.count(), 6u);
    // Records are indexed from 0, so the second one starts where the first one ends.
    EXPECT_EQ(l.offset(1), ekhost::recordSize(EK_CMD_ADD_WATCH));
    EXPECT_EQ(l.opcode(4), EK_CMD_SET_MARK);
    (void)callbackData;
#if EK_ABI32
    EXPECT_EQ(l.offset(1), 22u) << "the documented size of opcode 86";
#endif
}

TEST(CommandList, MisuseThrowsInsteadOfRunningPastTheList) {
    CommandList overfull;
    // The record of this opcode has room for one byte. The second one must throw and not spill
    // into the place of the next record.
    overfull.op(EK_CMD_TYPE).u8('a');
    EXPECT_THROW(overfull.u8('b'), std::logic_error);
    CommandList unended;
    unended.nop();
    EXPECT_FALSE(unended.ended());
    // The missing end has to be noticed before the kernel or the view is used, as both are null
    // here.
    EXPECT_THROW(unended.run(nullptr, nullptr), std::logic_error);
    CommandList outer;
    // A nested list needs its own end as well, so callList refuses it when the call is added and
    // does not wait for the run.
    EXPECT_THROW(outer.callList(unended), std::logic_error);
    CommandList unknown;
    unknown.op(200);
    EXPECT_TRUE(unknown.ended()) << "an unknown opcode ends the run";
    // Raw bytes are taken without being measured against a record: three of them after the
    // two-byte header make five.
    unknown.raw({1, 2, 3});
    EXPECT_EQ(unknown.size(), 5u);
}

// Each helper must write exactly the fields of its opcode's record, with its pointers where the
// record has them: a missing, extra or misplaced field would shift everything after it.
TEST(CommandList, EveryOpcodeHasAHelperThatFillsItsRecord) {
    using Build = std::function<void(CommandList &)>;
    // Static, so the lambdas can use them without capturing. Only their addresses or initial
    // values go into the records, and since no list is run, nothing is written through them.
    static uint8_t byte;
    static int16_t i16;
    static int32_t i32;
    static void *cell;
    static TextReader reader;
    static TextPos pos;
    static TabSettings *tabs;
    // The position in this array is the opcode, so the order must follow the opcode numbers. An
    // entry missing at the end would leave an empty std::function, which throws when called; one
    // entry too many would not compile.
    const Build helpers[EK_OPCODE_COUNT] = {
        [](CommandList &l) { l.nop(); },
        [](CommandList &l) { l.end(); },
        [](CommandList &l) { l.undoGroupBegin(); },
        [](CommandList &l) { l.undoGroupEnd(); },
        [](CommandList &l) { l.loadText(nullptr, 1); },
        [](CommandList &l) { l.saveText(nullptr, 1, 1); },
        [](CommandList &l) { l.insertStream(nullptr, 1); },
        [](CommandList &l) { l.saveBlock(nullptr, 1, 0); },
        [](CommandList &l) { l.redraw(); },
        [](CommandList &l) { l.findFirst(0, "x", &cell, &byte); },
        [](CommandList &l) { l.findNext(&cell, &byte); },
        [](CommandList &l) { l.startTags(); },
        [](CommandList &l) { l.compact(&byte); },
        [](CommandList &l) { l.reset(); },
        [](CommandList &l) { l.goToTag(3); },
        [](CommandList &l) { l.getLineTag(1, &i32); },
        [](CommandList &l) { l.columnRight(); },
        [](CommandList &l) { l.columnLeft(); },
        [](CommandList &l) { l.charRight(); },
        [](CommandList &l) { l.charLeft(); },
        [](CommandList &l) { l.lineUp(); },
        [](CommandList &l) { l.lineDown(); },
        [](CommandList &l) { l.scrollLineDown(); },
        [](CommandList &l) { l.scrollLineUp(); },
        [](CommandList &l) { l.scrollPageUp(); },
        [](CommandList &l) { l.scrollPageDown(); },
        [](CommandList &l) { l.lineStart(); },
        [](CommandList &l) { l.lineEnd(); },
        [](CommandList &l) { l.windowTop(); },
        [](CommandList &l) { l.windowBottom(); },
        [](CommandList &l) { l.textStart(); },
        [](CommandList &l) { l.textEnd(); },
        [](CommandList &l) { l.callList(static_cast<const uint8_t *>(nullptr)); },
        [](CommandList &l) { l.endNested(); },
        [](CommandList &l) { l.deleteChar(); },
        [](CommandList &l) { l.backspace(); },
        [](CommandList &l) { l.showBlock(); },
        [](CommandList &l) { l.toggleBlock(); },
        [](CommandList &l) { l.copyBlock(); },
        [](CommandList &l) { l.moveBlock(); },
        [](CommandList &l) { l.deleteBlock(1); },
        [](CommandList &l) { l.goToPrevious(); },
        [](CommandList &l) { l.goToBookmark(1); },
        [](CommandList &l) { l.setBookmark(1); },
        [](CommandList &l) { l.type('a'); },
        [](CommandList &l) { l.seekReader(&reader, 0, 0); },
        [](CommandList &l) { l.readText(&reader, &byte, 1, &i16); },
        [](CommandList &l) { l.getLineCount(&i32); },
        [](CommandList &l) { l.cursorIntoWindow(); },
        [](CommandList &l) { l.showCursor(); },
        [](CommandList &l) { l.centerCursor(); },
        [](CommandList &l) { l.replace(&cell, "y"); },
        [](CommandList &l) { l.readChar(&byte); },
        [](CommandList &l) { l.typeString("s"); },
        [](CommandList &l) { l.indentBlock(2); },
        [](CommandList &l) { l.matchBracket(1, 0); },
        [](CommandList &l) { l.hideBlock(); },
        [](CommandList &l) { l.smartTab(); },
        [](CommandList &l) { l.cursorRight(); },
        [](CommandList &l) { l.cursorLeft(); },
        [](CommandList &l) { l.pageUp(); },
        [](CommandList &l) { l.pageDown(); },
        [](CommandList &l) { l.endFind(&cell); },
        [](CommandList &l) { l.getKeywordSet(&byte); },
        [](CommandList &l) { l.selectKeywordSet(4); },
        [](CommandList &l) { l.undo(); },
        [](CommandList &l) { l.redo(); },
        [](CommandList &l) { l.beginRead(&reader); },
        [](CommandList &l) { l.endRead(); },
        [](CommandList &l) { l.goToPosition(1, 1); },
        [](CommandList &l) { l.beginExtend(); },
        [](CommandList &l) { l.extendToCursor(); },
        [](CommandList &l) { l.getTags(1, 1, &i32); },
        [](CommandList &l) { l.setTags(1, 1, &i32); },
        [](CommandList &l) { l.getTagging(&byte); },
        [](CommandList &l) { l.getTabs(&tabs); },
        [](CommandList &l) { l.setTabs(tabs); },
        [](CommandList &l) { l.cursorLineToTop(); },
        [](CommandList &l) { l.cursorLineToBottom(); },
        [](CommandList &l) { l.foldCaseBlock(); },
        [](CommandList &l) { l.otherCaseBlock(); },
        [](CommandList &l) { l.setBlockMode(2); },
        [](CommandList &l) { l.getUndoLimit(&i32); },
        [](CommandList &l) { l.setUndoLimit(5); },
        [](CommandList &l) { l.memoryStats(&i32, &i16); },
        [](CommandList &l) { l.beginUndoStep(); },
        [](CommandList &l) { l.addWatch(0, 0, 0, 6, nullptr, nullptr, 0); },
        [](CommandList &l) { l.removeWatch(nullptr); },
        [](CommandList &l) { l.goToBytePosition(0, 1); },
        [](CommandList &l) { l.windowLeftEdge(); },
        [](CommandList &l) { l.windowRightEdge(); },
        [](CommandList &l) { l.centerLine(); },
        [](CommandList &l) { l.ifCondition(0, 1, 0, 0); },
        [](CommandList &l) { l.mark(2, 1); },
        [](CommandList &l) { l.move(0, false, false); },
        [](CommandList &l) { l.getMark(0, &pos); },
        [](CommandList &l) { l.setMark(0, pos); },
        [](CommandList &l) { l.goToIndent(); },
        [](CommandList &l) { l.toggleCaseBlock(); },
        [](CommandList &l) { l.hostUndo(nullptr, 0); },
        [](CommandList &l) { l.typeText("t"); },
        [](CommandList &l) { l.getLineText(pos, 1, &byte); },
        [](CommandList &l) { l.getBlockMode(&byte); },
        [](CommandList &l) { l.getLineAttribute(1, &i16); },
        [](CommandList &l) { l.setLineAttribute(1, 1); },
        [](CommandList &l) { l.getBookmark(1, &i32); },
        [](CommandList &l) { l.redrawLine(1); },
        [](CommandList &l) { l.copyFromInstance(nullptr); },
        [](CommandList &l) { l.stopTags(); },
        [](CommandList &l) { l.getCursorPlace(&byte); },
        [](CommandList &l) { l.getLineLength(1, &i16); },
        [](CommandList &l) { l.findInString(0, "s", "t", &i32, &i32); },
        [](CommandList &l) { l.cursorToMatch(1); },
        [](CommandList &l) { l.clearMatch(); },
        [](CommandList &l) { l.test(0, 1, &byte); },
        [](CommandList &l) { l.goToMargin(); },
        [](CommandList &l) { l.setClass(1); },
        [](CommandList &l) { l.tabDistance(1, 1, &i16); },
        [](CommandList &l) { l.tabMove(1, 1); },
    };
    for (int op = 0; op < EK_OPCODE_COUNT; ++op) {
        SCOPED_TRACE(testing::Message() << "opcode " << op);
        CommandList l;
        helpers[op](l);
        // Fatal, because the checks below read record 0. A helper that wrote two records would
        // also stop here.
        ASSERT_EQ(l.count(), 1u);
        // Catches a helper standing at the wrong place in the array, even when the two records
        // have the same size.
        EXPECT_EQ(l.opcode(0), op);
        EXPECT_EQ(l.result(0), 0);
        EXPECT_EQ(l.size(), ekhost::recordSize(static_cast<uint8_t>(op)));
        // Asked separately from the size, so a record that has its full length but lacks a field
        // is still reported.
        EXPECT_TRUE(l.recordComplete()) << "the helper leaves fields unwritten";
        // Catches a pointer written as a plain number, or one put in another place than the table
        // gives, even if the total size is right.
        EXPECT_EQ(l.pointerMask(), kMasks[op]);
    }
}

TEST(KeywordGroups, GroupsStartUndefinedAndCanBeResetAfterADefinition) {
    ekhost::KeywordGroups g;
    // The first group leaves out the last argument and gets exact case; the second passes false
    // and gets 0.
    g.add({"if", "do", "end"}, 5).add({"INT"}, 6, false);
    ASSERT_EQ(g.count(), 2);
    // The groups are changed through this pointer further down, so resetSlots works on the same
    // slots the test has altered.
    KeywordGroup *groups = g.data();
    EXPECT_EQ(groups[0].slotCount, 3);
    EXPECT_EQ(groups[0].exactCase, 1);
    EXPECT_EQ(groups[0].wordClass, 5);
    EXPECT_EQ(groups[1].exactCase, 0);
    for (int i = 0; i < 3; ++i) {
        // A fresh slot has no successor in a chain and no length yet; the length stays 0 although
        // the word is already set.
        EXPECT_EQ(groups[0].slots[i].next, EK_NO_SLOT);
        EXPECT_EQ(+groups[0].slots[i].length, 0);
    }
    EXPECT_STREQ(groups[0].slots[2].word, "end");
    EXPECT_EQ(groups[0].slots[3].word, nullptr) << "the extra slot names no word block";
    // What a definition does to the slots: lengths, chains and exchanged words.
    std::swap(groups[0].slots[0], groups[0].slots[1]);
    // These values are set by hand, so the test needs no kernel. After the exchange slot 0 holds
    // "do", whose length is 2, and slot 1 is chained to slot 0.
    groups[0].slots[0].length = 2;
    groups[0].slots[1].next = 0;
    groups[0].minLength = 2;
    // Besides clearing the fields, the reset must put the words back in the order they were added,
    // so slot 0 reads "if" again.
    g.resetSlots();
    EXPECT_STREQ(groups[0].slots[0].word, "if");
    EXPECT_EQ(+groups[0].slots[0].length, 0);
    EXPECT_EQ(groups[0].slots[1].next, EK_NO_SLOT);
    EXPECT_EQ(groups[0].minLength, 0);
}

}  // namespace
