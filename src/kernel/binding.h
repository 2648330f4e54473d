// Binding the kernel to its host: EK_INIT and the KernelInterface (declared in ekernel.h).
#pragma once

#include <cstddef>

#include "kernel/base.h"

#if EK_ABI32
static_assert(offsetof(KernelInterface, hostAlloc) == 0x30 && offsetof(KernelInterface, singleByteText) == 0x50 &&
                  offsetof(KernelInterface, fixedKeywordSets) == 0x52 &&
                  offsetof(KernelInterface, keywordSetList) == 0xba && offsetof(KernelInterface, foldTable) == 0xbe,
              "KernelInterface layout");
#endif
