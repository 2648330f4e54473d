// Sixteen bytes at a time: the compiler's generic vectors, SIMD where the target has it. Vector
// values stay inside the scanning loops that use them (laneMask is inlined), so no call passes one.
#pragma once

#include <cstdint>
#include <cstring>

using Lanes = uint8_t __attribute__((vector_size(16)));
using SignedLanes = char __attribute__((vector_size(16)));
constexpr int kLanes = static_cast<int>(sizeof(Lanes));

// Bit i set where lane i of hits (a comparison of lanes) is set.
template <class V> inline uint32_t laneMask(const V &hits) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb128(reinterpret_cast<SignedLanes>(hits)));
#else
    uint8_t lanes[kLanes];
    std::memcpy(lanes, &hits, sizeof lanes);
    uint32_t mask = 0;
    for (int i = 0; i < kLanes; ++i)
        if (lanes[i] != 0) mask |= 1u << i;
    return mask;
#endif
}
