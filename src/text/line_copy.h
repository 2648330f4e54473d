// Copies of the bytes of one line between distinct buffers, inline: lines are short and of every
// length, so a call into the library's copy for each costs more than the bytes.
#pragma once

#include <cstdint>
#include <cstring>

// Copies n bytes (0 to the longest line) from `from` to `to`, touching no byte outside either
// range. Short lines take two overlapping moves of 4 or 8 bytes, longer ones moves of 16 bytes,
// the last overlapping the one before.
inline void copyLineBytes(uint8_t *to, const uint8_t *from, int n) {
    if (n <= 16) {
        if (n >= 8) {
            uint64_t head, tail;
            std::memcpy(&head, from, sizeof head);
            std::memcpy(&tail, from + n - 8, sizeof tail);
            std::memcpy(to, &head, sizeof head);
            std::memcpy(to + n - 8, &tail, sizeof tail);
        } else if (n >= 4) {
            uint32_t head, tail;
            std::memcpy(&head, from, sizeof head);
            std::memcpy(&tail, from + n - 4, sizeof tail);
            std::memcpy(to, &head, sizeof head);
            std::memcpy(to + n - 4, &tail, sizeof tail);
        } else if (n > 0) {
            to[0] = from[0];
            to[n >> 1] = from[n >> 1];
            to[n - 1] = from[n - 1];
        }
        return;
    }
    uint8_t block[16];
    for (int at = 0; at < n - 16; at += 16) {
        std::memcpy(block, from + at, sizeof block);
        std::memcpy(to + at, block, sizeof block);
    }
    std::memcpy(block, from + n - 16, sizeof block);
    std::memcpy(to + n - 16, block, sizeof block);
}
