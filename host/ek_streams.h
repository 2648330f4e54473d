// Stream sources and sinks for the kernel's read and write callbacks: memory buffers and files,
// with fault injection and control of the piece sizes a source hands out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ekernel.h"

namespace ekhost {

// The kernel hands a stream callback only an int32 userData. Every stream object registers itself
// in a small process-wide table on construction and leaves it on destruction; its userData() is its
// slot number + 1, so 0 names no stream. A callback with a userData that names no live stream of the
// right direction fails (returns -1). Host code, so the table is a global; at most kMaxStreams
// streams live at once (construction throws std::length_error beyond that).
constexpr int kMaxStreams = 32;

int16_t EK_CALL readStream(int16_t capacity, uint8_t *buffer, int32_t userData);   // a HostReadFn
int16_t EK_CALL writeStream(int16_t count, const uint8_t *bytes, int32_t userData); // a HostWriteFn

// What both directions share: registration, call counting and injected failures.
class Stream {
public:
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    virtual ~Stream();

    int32_t userData() const { return slot_ + 1; }
    // Calls since construction, failed ones included.
    int calls() const { return calls_; }
    // The n-th call from now (n = 1: the next) returns result instead of doing its work; with
    // forever, so does every later call. result must be negative to be a failure for the kernel.
    void failAtCall(int n, bool forever = false, int16_t result = -1);

protected:
    Stream();
    // Counts the call; true when it is to fail, with the result to return.
    bool countCall(int16_t *failResult);

private:
    int slot_;
    int calls_ = 0;
    int failAt_ = 0;
    bool failForever_ = false;
    int16_t failResult_ = -1;
};

// A source: each call delivers at most min(capacity, the piece size) bytes; 0 at the end.
class ReadStream : public Stream {
public:
    static constexpr HostReadFn callback = readStream;

    // Every piece at most n bytes (0: as many as asked for).
    void setPieceSize(int n) {
        if (n > 0) pieceSizes_.assign(1, n);
        else pieceSizes_.clear();
    }
    // Piece i at most sizes[i % sizes.size()] bytes; a 0 entry delivers an empty piece, which the
    // kernel takes for the end of the stream.
    void setPieceSizes(std::vector<int> sizes) { pieceSizes_ = std::move(sizes); }
    // The capacity of every call, in call order.
    const std::vector<int16_t> &capacities() const { return capacities_; }
    int16_t read(int16_t capacity, uint8_t *buffer);

protected:
    ReadStream() = default;
    // Places up to max bytes; returns how many, 0 at the end, negative for a failure.
    virtual int produce(uint8_t *buffer, int max) = 0;

private:
    std::vector<int> pieceSizes_;
    size_t nextPiece_ = 0;
    std::vector<int16_t> capacities_;
};

// A sink: every call takes count bytes, returns count, or a negative value for a failure.
class WriteStream : public Stream {
public:
    static constexpr HostWriteFn callback = writeStream;

    // The count of every call, in call order.
    const std::vector<int16_t> &counts() const { return counts_; }
    int16_t write(int16_t count, const uint8_t *bytes);

protected:
    WriteStream() = default;
    virtual bool consume(const uint8_t *bytes, int count) = 0;

private:
    std::vector<int16_t> counts_;
};

class MemoryReader : public ReadStream {
public:
    explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}
    size_t position() const { return position_; }
    bool atEnd() const { return position_ == bytes_.size(); }

protected:
    int produce(uint8_t *buffer, int max) override;

private:
    std::string bytes_;
    size_t position_ = 0;
};

class MemoryWriter : public WriteStream {
public:
    const std::string &bytes() const { return bytes_; }

protected:
    bool consume(const uint8_t *bytes, int count) override;

private:
    std::string bytes_;
};

// Reads a file in binary mode; a file that cannot be opened fails at the first call.
class FileReader : public ReadStream {
public:
    explicit FileReader(const std::string &path);
    ~FileReader() override;
    bool isOpen() const { return file_ != nullptr; }

protected:
    int produce(uint8_t *buffer, int max) override;

private:
    std::FILE *file_;
};

// Writes (truncates) a file in binary mode; every write fails when it cannot be opened.
class FileWriter : public WriteStream {
public:
    explicit FileWriter(const std::string &path);
    ~FileWriter() override;
    bool isOpen() const { return file_ != nullptr; }
    // Flushes and closes the file; later writes fail.
    void close();

protected:
    bool consume(const uint8_t *bytes, int count) override;

private:
    std::FILE *file_;
};

}  // namespace ekhost
