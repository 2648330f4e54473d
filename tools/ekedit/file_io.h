// Files in and out of an instance: loading through a HostReadFn on the file (EK_CMD_LOAD_TEXT),
// saving through a HostWriteFn (EK_CMD_SAVE_TEXT, own line ends kept) into a temporary file beside
// the target that then replaces it, so that a failed save never leaves a half-written file.
#pragma once

#include <functional>
#include <string>

#include "ek_streams.h"
#include "ekernel.h"

namespace ekedit {

struct LoadResult {
    enum Kind {
        loaded,      // the whole file is in the instance
        newFile,     // no such file: the instance stays empty
        readFailed,  // the file could not be opened or read; what was read (if anything) stays
        tooLarge,    // the kernel ran out of room: only the first part is in the instance
        notLoaded,   // the kernel could not run the load at all
    };
    Kind kind = loaded;
    bool linesCut = false;  // some lines were longer than the kernel's limit and were cut
    std::string message;    // for the message line; empty after a plain successful load
    bool complete() const { return (kind == loaded || kind == newFile) && !linesCut; }
};

// Loads path into the instance of view. `notified` is the word into which the caller's observer
// ORs the change masks of the instance: it is cleared before the load and read after it, for the
// EK_NOTIFY_LINE_TOO_LONG of cut lines (may be null).
LoadResult loadFile(KernelInterface *ki, EditView *view, const std::string &path, int32_t *notified);

// A digest of a saved form (64-bit FNV-1a and the length), to tell whether a text is still the
// one that was saved.
struct ContentHash {
    uint64_t value = 14695981039346656037ull;
    long long size = 0;
    void add(const uint8_t *bytes, size_t n);
    bool operator==(const ContentHash &o) const { return value == o.value && size == o.size; }
    bool operator!=(const ContentHash &o) const { return !(*this == o); }
};

// The digest of the text of view's instance in the form a save writes (own line ends, and the
// end-of-file byte when the text was loaded with one), read through a TextReader under a read
// lock. False when the kernel could not read.
bool textContentHash(KernelInterface *ki, EditView *view, ContentHash *out);

// A sink on a file descriptor that reports every failure, including those of the final flush.
class DescriptorWriter : public ekhost::WriteStream {
public:
    explicit DescriptorWriter(int fd) : fd_(fd) {}
    ~DescriptorWriter() override;
    // Flushes to the disk and closes; false (with errno kept in error()) on failure.
    bool finish();
    int error() const { return error_; }
    long long written() const { return written_; }
    const ContentHash &hash() const { return hash_; }

protected:
    bool consume(const uint8_t *bytes, int count) override;

private:
    int fd_;
    int error_ = 0;
    long long written_ = 0;
    ContentHash hash_;
};

struct SaveResult {
    bool ok = false;
    long long bytes = 0;
    ContentHash hash;  // of what was written
    std::string message;
};

// Saves the text of view's instance to path. `prepare`, when given, is called with the sink
// before the kernel writes into it (tests inject write failures there).
SaveResult saveFile(KernelInterface *ki, EditView *view, const std::string &path,
                    const std::function<void(ekhost::WriteStream &)> &prepare = {});

// "name.c" of "/dir/name.c".
std::string baseName(const std::string &path);

}  // namespace ekedit
