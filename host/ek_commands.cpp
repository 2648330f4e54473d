// The command-list builder: record sizes of this build, field filling and running.
#include "ek_commands.h"

#include <stdexcept>

namespace ekhost {

namespace {

constexpr uint8_t kSizes32[EK_OPCODE_COUNT] = {EK_CMD_SIZES};
constexpr uint8_t kPointerFields[EK_OPCODE_COUNT] = {EK_CMD_POINTER_FIELDS};
// What a pointer field adds beyond the 4 bytes the documented layout gives it.
constexpr size_t kPointerGrowth = sizeof(void *) - 4;
constexpr size_t kHeadSize = 2;

}  // namespace

size_t recordSize(uint8_t opcode) {
    if (opcode >= EK_OPCODE_COUNT) return kHeadSize;
    return kSizes32[opcode] + kPointerFields[opcode] * kPointerGrowth;
}

CommandList &CommandList::op(uint8_t opcode) {
    size_t start = bytes_.size();
    offsets_.push_back(start);
    bytes_.resize(start + recordSize(opcode), 0);
    bytes_[start] = opcode;
    fill_ = start + kHeadSize;
    recordEnd_ = bytes_.size();
    return *this;
}

CommandList &CommandList::field(const void *value, size_t size) {
    if (fill_ + size > recordEnd_) throw std::logic_error("ekhost: field past the end of its command record");
    std::memcpy(bytes_.data() + fill_, value, size);
    fill_ += size;
    return *this;
}

CommandList &CommandList::raw(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    fill_ = recordEnd_ = bytes_.size();
    return *this;
}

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
    return ki->runCommands(bytes_.data(), view);
}

}  // namespace ekhost
