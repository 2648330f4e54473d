// What the fuzz targets share: the input read as a stream of numbers, the text of an instance
// read back through a TextReader, and the check that stops a run when a property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ek_commands.h"
#include "ekernel.h"

// Stops the run (a crash for libFuzzer) with what failed and where.
#define FUZZ_CHECK(cond, ...)                                                              \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "check failed: %s (%s:%d) ", #cond, __FILE__, __LINE__); \
            std::fprintf(stderr, __VA_ARGS__);                                             \
            std::fprintf(stderr, "\n");                                                    \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

namespace fuzzing {

// The fuzz bytes taken from the front; past the end every read gives zeros.
class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    size_t left() const { return empty() ? 0 : size_ - pos_; }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    // A number below n (n > 0).
    uint32_t below(uint32_t n) { return n <= 256 ? u8() % n : u32() % n; }
    bool flag() { return (u8() & 1) != 0; }
    // Up to max bytes, the count taken first.
    std::string bytes(size_t max) {
        size_t n = below(static_cast<uint32_t>(max + 1));
        std::string s;
        while (n-- > 0 && !empty()) s.push_back(static_cast<char>(u8()));
        return s;
    }
    // Everything that is left.
    std::string rest() {
        std::string s(reinterpret_cast<const char *>(data_ + pos_), left());
        pos_ = size_;
        return s;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// The saved form of v's text with each line's own line end, through a TextReader (no allocation).
inline std::string savedText(KernelInterface *ki, EditView *v) {
    TextReader reader{};
    reader.line = 1;
    std::string out;
    std::vector<uint8_t> buffer(8192);
    for (;;) {
        int16_t count = 0;
        ekhost::CommandList l;
        l.readText(&reader, buffer.data(), static_cast<int16_t>(buffer.size()), &count).end();
        l.run(ki, v);
        if (count <= 0) return out;
        out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(count));
    }
}

}  // namespace fuzzing
