// A C keyword set for the display workload: keyword and type groups looked up by the kernel, and
// the host's line scanner (classifier and end state) that a C-colouring host would register.
#pragma once

#include <cstdint>

#include "ekernel.h"

namespace ekbench {

// Classes the scanner gives; the kernel attaches no meaning to them.
enum CClass : uint8_t {
    kClassBlank = 9,
    kClassKeyword = 1,
    kClassType = 2,
    kClassIdentifier = 8,
    kClassNumber = 4,
    kClassString = 5,
    kClassComment = 6,
    kClassPreprocessor = 7,
    kClassPunctuation = 10,
};

// Line states: the state after a line is 1 when it ends inside a block comment.
constexpr uint8_t kStateCode = 0;
constexpr uint8_t kStateInComment = 1;

// The end-state callback skips to the bytes that can change the state instead of scanning every
// token: whether it agrees with the full scanner on this line. *after is the full scanner's state.
bool endStatesAgree(const uint8_t *text, int16_t length, uint8_t startState, uint8_t *after);

// Defines the set under the given id in the benchmark binding (once; later calls return the
// same record). Null when the kernel refused.
KeywordSet *defineCKeywordSet(KernelInterface *ki, uint8_t id);

}  // namespace ekbench
