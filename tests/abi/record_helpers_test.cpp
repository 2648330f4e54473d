// The C record helpers of ekernel.h (ek_cmd_begin, ek_put_*): they must place every field where the
// kernel reads it in this build, so records written with them equal the builder's records, and a
// list written with them alone runs as documented.
#include <cstring>
#include <functional>
#include <vector>

#include "abi_fixture.h"

namespace {

using ekhost::CommandList;

int16_t EK_CALL writeNothing(int16_t count, const uint8_t *, int32_t) { return count; }
void EK_CALL undoNothing(int32_t, int32_t) {}
void EK_CALL watchNothing(void *, int32_t) {}

// The length comes from the opcode in byte 0, so the record must already have been begun with
// ek_cmd_begin.
std::vector<uint8_t> bytesOf(const uint8_t *record) {
    return std::vector<uint8_t>(record, record + ek_cmd_size(record[0]));
}

// Offsets are written as they would be with 4-byte pointers, and ek_cmd_offset converts them to
// this build's. With 8-byte pointers, offset 16 of the find record becomes 4 + 3 * 8 = 28, and
// offset 18 of the watch record becomes 10 + 2 * 8 = 26.
TEST(RecordHelpers, SizesAndOffsetsFollowThePointerLayoutOfThisBuild) {
    // Goes through every value a byte can hold, so both size functions must also agree on values
    // that name no command.
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        uint8_t opcode = static_cast<uint8_t>(op);
        EXPECT_EQ(static_cast<size_t>(ek_cmd_size(opcode)), ekhost::recordSize(opcode));
    }
    // EK_CMD_FIND_IN_STRING: int16 at 2, then four pointers at 4, 8, 12 and 16.
    const size_t p = sizeof(void *);
    EXPECT_EQ(ek_cmd_offset(EK_CMD_FIND_IN_STRING, 2), 2u);
    EXPECT_EQ(ek_cmd_offset(EK_CMD_FIND_IN_STRING, 4), 4u);
    EXPECT_EQ(ek_cmd_offset(EK_CMD_FIND_IN_STRING, 8), 4u + p);
    EXPECT_EQ(ek_cmd_offset(EK_CMD_FIND_IN_STRING, 16), 4u + 3 * p);
    // EK_CMD_ADD_WATCH: the int32 after the two pointers.
    EXPECT_EQ(ek_cmd_offset(EK_CMD_ADD_WATCH, 18), 10u + 2 * p);
}

// Each case writes one record both ways; the bytes must be equal.
struct Case {
    const char *name;
    std::function<void(uint8_t *)> withHelpers;
    std::function<void(CommandList &)> withBuilder;
};

TEST(RecordHelpers, RecordsEqualTheBuildersRecords) {
    // Static, so that the lambdas can use them without a capture and both sides of a case store
    // the same addresses.
    static char text[] = "needle";
    static void *cell = nullptr;
    static uint8_t byte = 0;
    static int32_t word = 0;
    static int16_t half = 0;
    static uint8_t buffer[16];
    static TextReader reader{};
    static PositionArray positions{};
    const Case cases[] = {
        {"find first", [](uint8_t *r) {
             ek_cmd_begin(r, EK_CMD_FIND_FIRST);
             ek_put_i16(r, 2, 0x25);
             ek_put_ptr(r, 4, text);
             ek_put_ptr(r, 8, &cell);
             ek_put_ptr(r, 12, &byte);
         }, [](CommandList &l) { l.findFirst(0x25, text, &cell, &byte); }},
        {"read text", [](uint8_t *r) {
             ek_cmd_begin(r, EK_CMD_READ_TEXT);
             ek_put_ptr(r, 2, &reader);
             ek_put_ptr(r, 6, buffer);
             // A field after pointers moves with their size: offset 10 here is byte 18 when
             // pointers take 8 bytes.
             ek_put_i16(r, 10, 16);
             ek_put_ptr(r, 12, &half);
         }, [](CommandList &l) { l.readText(&reader, buffer, 16, &half); }},
        {"save text", [](uint8_t *r) {
             ek_cmd_begin(r, EK_CMD_SAVE_TEXT);
             ek_put_write_fn(r, 2, writeNothing);
             ek_put_i32(r, 6, -7);
             ek_put_u8(r, 10, 1);
         }, [](CommandList &l) { l.saveText(writeNothing, -7, 1); }},
        {"add watch", [](uint8_t *r) {
             ek_cmd_begin(r, EK_CMD_ADD_WATCH);
             ek_put_i32(r, 2, 99);
             ek_put_u8(r, 6, 1);
             ek_put_u8(r, 7, 0);
             ek_put_i16(r, 8, 10);
             ek_put_ptr(r, 10, &positions);
             ek_put_watch_fn(r, 14, watchNothing);
             // Four different bytes, so a swapped or displaced byte shows in the comparison.
             ek_put_i32(r, 18, 0x12345678);
         }, [](CommandList &l) { l.addWatch(99, 1, 0, 10, &positions, watchNothing, 0x12345678); }},
        {"host undo", [](uint8_t *r) {
             ek_cmd_begin(r, EK_CMD_HOST_UNDO);
             ek_put_undo_fn(r, 2, undoNothing);
             ek_put_i32(r, 6, 5);
         }, [](CommandList &l) { l.hostUndo(undoNothing, 5); }},
        {"get line text", [](uint8_t *r) {
             ek_cmd_begin(r, EK_CMD_GET_LINE_TEXT);
             ek_put_pos(r, 2, TextPos{3, 70000});
             ek_put_i16(r, 8, 15);
             ek_put_ptr(r, 10, buffer);
         }, [](CommandList &l) { l.getLineText(TextPos{3, 70000}, 15, buffer); }},
        {"set mark", [](uint8_t *r) {
             ek_cmd_begin(r, EK_CMD_SET_MARK);
             ek_put_i32(r, 2, 6);
             ek_put_pos(r, 6, TextPos{-1, 2});
         }, [](CommandList &l) { l.setMark(6, TextPos{-1, 2}); }},
        {"get line tag", [](uint8_t *r) {
             ek_cmd_begin(r, EK_CMD_GET_LINE_TAG);
             ek_put_i32(r, 2, 4);
             ek_put_ptr(r, 6, &word);
         }, [](CommandList &l) { l.getLineTag(4, &word); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must stay larger than the longest record of the cases, because the byte after the record
        // is read too.
        uint8_t record[64];
        std::memset(record, 0xcc, sizeof record);  // ek_cmd_begin must zero every field byte
        c.withHelpers(record);
        CommandList l;
        c.withBuilder(l);
        // The builder's list is not closed with end(), so it holds just the one record and the
        // lengths can match.
        EXPECT_EQ(bytesOf(record), std::vector<uint8_t>(l.data(), l.data() + l.size()));
        EXPECT_EQ(record[ek_cmd_size(record[0])], 0xcc) << "wrote past the record";
    }
}

class RecordHelpersRun : public AbiTest {};

// A list written with the helpers alone, with records after pointer fields, runs as documented.
TEST_F(RecordHelpersRun, AListWrittenWithTheHelpersRuns) {
    EditView *v = newInstance();
    ASSERT_NE(v, nullptr);
    // No correct result is -1, so an output the kernel leaves unwritten fails the checks below.
    int32_t offset = -1, length = -1, lines = -1;
    uint8_t list[128], *next = list, *find, *type;
    type = next;
    // ek_cmd_begin returns the address just past the record, which is where the next one starts.
    next = ek_cmd_begin(type, EK_CMD_TYPE_STRING);
    ek_put_ptr(type, 2, "one\rtwo");
    find = next;
    next = ek_cmd_begin(find, EK_CMD_FIND_IN_STRING);
    ek_put_i16(find, 2, EK_FIND_FORWARD);
    ek_put_ptr(find, 4, "xxABCxx");
    ek_put_ptr(find, 8, "abc");
    ek_put_ptr(find, 12, &offset);
    ek_put_ptr(find, 16, &length);
    uint8_t *count = next;
    next = ek_cmd_begin(count, EK_CMD_GET_LINE_COUNT);
    ek_put_ptr(count, 2, &lines);
    ek_cmd_begin(next, EK_CMD_END);
    // Stepping by the opcode in the list must reach the same address that ek_cmd_begin returned.
    EXPECT_EQ(ek_cmd_next(list), find);

    EXPECT_EQ(ki->runCommands(list, v), 0);
    // The result is read from the record itself, so this has to come after the run.
    EXPECT_EQ(ek_cmd_result(find), 0);
    // Counted from 0: two characters stand before the match.
    EXPECT_EQ(offset, 2);  // caseless: abc finds ABC
    EXPECT_EQ(length, 3);
    // The carriage return in the typed string splits it into two lines, and the count record runs
    // after the typing.
    EXPECT_EQ(lines, 2);
}

}  // namespace
