// The command-list builder: record sizes of this build, field filling and running.
#include "ek_commands.h"

#include <stdexcept>

namespace ekhost {

namespace {

constexpr uint8_t kSizes32[EK_OPCODE_COUNT] = {EK_CMD_SIZES};
constexpr uint32_t kPointerMasks[EK_OPCODE_COUNT] = {EK_CMD_POINTER_MASKS};
constexpr size_t kHeadSize = 2;
constexpr size_t kPointer32 = 4;  // what a pointer field takes in the documented layout

}  // namespace

size_t recordSize(uint8_t opcode) {
    // Tested before the lookups, since a uint8_t opcode can exceed the last index of both tables.
    if (opcode >= EK_OPCODE_COUNT) return kHeadSize;
    return EK_CMD_RECORD_SIZE(kPointerMasks[opcode], kSizes32[opcode]);
}

CommandList &CommandList::op(uint8_t opcode) {
    size_t start = bytes_.size();
    offsets_.push_back(start);
    // Zero filling leaves the result byte and any field not yet written at 0.
    bytes_.resize(start + recordSize(opcode), 0);
    bytes_[start] = opcode;
    fill_ = start + kHeadSize;
    recordEnd_ = bytes_.size();
    fill32_ = kHeadSize;
    pointerMask_ = 0;
    return *this;
}

// Tracks two offsets, native in fill_ and documented in fill32_. For findFirst the pointers set
// bits 4, 8 and 12 (mask 0x1110), though with 8-byte pointers they sit at 4, 12 and 20.
CommandList &CommandList::field(const void *value, size_t size, bool isPointer) {
    if (fill_ + size > recordEnd_) throw std::logic_error("ekhost: field past the end of its command record");
    std::memcpy(bytes_.data() + fill_, value, size);
    fill_ += size;
    // Must precede the advance of fill32_, as the bit marks where the pointer starts.
    if (isPointer) pointerMask_ |= uint32_t{1} << fill32_;
    fill32_ += isPointer ? kPointer32 : size;
    return *this;
}

// Adds no entry to offsets_, so count(), result() and ended() don't see these bytes. A field
// written next throws until op() opens a record.
CommandList &CommandList::raw(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    fill_ = recordEnd_ = bytes_.size();
    fill32_ = 0;
    pointerMask_ = 0;
    return *this;
}

// Looks only at the last record begun by op(); an empty list is not ended.
bool CommandList::ended() const {
    if (offsets_.empty()) return false;
    uint8_t last = bytes_[offsets_.back()];
    return last == EK_CMD_END || last == EK_CMD_END_NESTED || last >= EK_OPCODE_COUNT;
}

CommandList &CommandList::callList(const CommandList &nested) {
    if (!nested.ended()) throw std::logic_error("ekhost: a nested command list without an end record");
    return op(EK_CMD_CALL_LIST).ptr(nested.data());
}

int16_t CommandList::run(KernelInterface *ki, EditView *view) {
    if (!ended()) throw std::logic_error("ekhost: running a command list without an end record");
    // Passes the list's own storage, so result() reads what the run left there.
    return ki->runCommands(bytes_.data(), view);
}

}  // namespace ekhost
