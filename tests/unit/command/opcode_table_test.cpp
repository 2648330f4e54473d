// The opcode table: every opcode has a handler of its own (no shared stand-in), and the record
// sizes in this build follow the 32-bit sizes and the pointer fields.
#include "command/opcode_table.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(OpcodeTable, EveryOpcodeHasItsOwnHandler) {
    std::map<CommandHandler, int> owner;
    for (int op = 0; op < EK_OPCODE_COUNT; ++op) {
        SCOPED_TRACE(op);
        CommandHandler h = kOpcodeTable[op].handler;
        ASSERT_NE(h, nullptr);
        auto [it, fresh] = owner.emplace(h, op);
        EXPECT_TRUE(fresh) << "opcode " << op << " shares the handler of opcode " << it->second;
    }
}

TEST(OpcodeTable, RecordSizesFollowThePointerFieldsOfThisBuild) {
    const uint8_t sizes32[] = {EK_CMD_SIZES};
    for (int op = 0; op < EK_OPCODE_COUNT; ++op) {
        SCOPED_TRACE(op);
        EXPECT_EQ(kOpcodeTable[op].size, sizes32[op]);
        int pointers = __builtin_popcount(kCommandPointerMasks[op]);
        EXPECT_EQ(commandSize(static_cast<uint8_t>(op)), sizes32[op] + pointers * (static_cast<int>(sizeof(void *)) - 4));
    }
}

}  // namespace
