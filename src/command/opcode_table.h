// The opcode table of the command language.
#pragma once

#include "command/handlers.h"

struct OpcodeEntry {
    uint8_t size;   // record size in bytes, head included
    uint8_t flags;  // bit 0: changes text; bits 4-7: command class
    CommandHandler handler;
};

constexpr uint8_t kFlagChangesText = 0x01;

extern const OpcodeEntry kOpcodeTable[EK_OPCODE_COUNT];

// The size of a record of a known opcode in this build (pointer fields are 8 bytes on 64-bit).
// (EK_CMD_RECORD_SIZE, with countBits for the library call of its builtin.)
inline int commandSize(uint8_t opcode) {
#if EK_ABI32
    return kOpcodeTable[opcode].size;
#else
    return kOpcodeTable[opcode].size + 4 * countBits(kCommandPointerMasks[opcode]);
#endif
}
