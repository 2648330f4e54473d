// Stream sources and sinks: the registration table that maps userData to stream objects, the two
// callbacks, and the memory and file streams.
#include "ek_streams.h"

#include <cstring>
#include <stdexcept>

namespace ekhost {

namespace {

// Host state, not kernel state: see the header.
Stream *&slotAt(int i) {
    // Zero-initialized, so every slot starts free. The reference returned lets callers both read
    // and set an entry.
    static Stream *table[kMaxStreams] = {};
    return table[i];
}

// Maps 1 to kMaxStreams onto slots 0 to kMaxStreams - 1. The result is null for a number out of
// range and for a slot that is free.
Stream *streamOf(int32_t userData) {
    if (userData < 1 || userData > kMaxStreams) return nullptr;
    return slotAt(userData - 1);
}

}  // namespace

int16_t EK_CALL readStream(int16_t capacity, uint8_t *buffer, int32_t userData) {
    // dynamic_cast gives null both for a null pointer and for a stream of the other direction, so
    // one test covers every bad userData.
    auto *s = dynamic_cast<ReadStream *>(streamOf(userData));
    return s != nullptr ? s->read(capacity, buffer) : int16_t{-1};
}

int16_t EK_CALL writeStream(int16_t count, const uint8_t *bytes, int32_t userData) {
    auto *s = dynamic_cast<WriteStream *>(streamOf(userData));
    return s != nullptr ? s->write(count, bytes) : int16_t{-1};
}

// ---- Stream ---------------------------------------------------------------------------------------

Stream::Stream() : slot_(-1) {
    // Takes the lowest free slot, so the userData of a destroyed stream is soon given to a new
    // one. Code must not keep the number longer than the object.
    for (int i = 0; i < kMaxStreams; ++i)
        if (slotAt(i) == nullptr) {
            slot_ = i;
            slotAt(i) = this;
            return;
        }
    throw std::length_error("ekhost: too many live streams");
}

// slot_ is a valid index here, because a constructor that threw never leads to this destructor.
Stream::~Stream() { slotAt(slot_) = nullptr; }

// Stores an absolute call number: after 3 calls, n = 2 sets failAt_ to 5. An n of zero or less
// cancels a pending failure.
void Stream::failAtCall(int n, bool forever, int16_t result) {
    failAt_ = n > 0 ? calls_ + n : 0;
    failForever_ = forever;
    failResult_ = result;
}

// Writes *failResult only when it returns true; the callers leave the variable uninitialized and
// read it only then.
bool Stream::countCall(int16_t *failResult) {
    ++calls_;
    bool fail = failAt_ != 0 && (failForever_ ? calls_ >= failAt_ : calls_ == failAt_);
    if (fail) *failResult = failResult_;
    return fail;
}

// ---- ReadStream and WriteStream -------------------------------------------------------------------

int16_t ReadStream::read(int16_t capacity, uint8_t *buffer) {
    // Recorded before the failure test, so capacities() has an entry for failed calls too. Those
    // do not use up a piece size.
    capacities_.push_back(capacity);
    int16_t failResult;
    if (countCall(&failResult)) return failResult;
    int max = capacity;
    if (!pieceSizes_.empty()) {
        // The sizes repeat in a cycle and can only lower the capacity: sizes 3 and 5 with capacity
        // 4 give limits of 3, 4, 3, 4.
        int piece = pieceSizes_[nextPiece_++ % pieceSizes_.size()];
        if (piece < max) max = piece;
    }
    if (max <= 0) return 0;
    // max never exceeds capacity, so the count fits int16_t as long as produce keeps to its limit.
    return static_cast<int16_t>(produce(buffer, max));
}

int16_t WriteStream::write(int16_t count, const uint8_t *bytes) {
    counts_.push_back(count);
    int16_t failResult;
    if (countCall(&failResult)) return failResult;
    // Stops a negative count before consume, whose implementations cast it to size_t.
    if (count < 0) return -1;
    // All or nothing: a sink reports no partial count.
    return consume(bytes, count) ? count : int16_t{-1};
}

// ---- memory ---------------------------------------------------------------------------------------

int MemoryReader::produce(uint8_t *buffer, int max) {
    // With 10 bytes and a max of 4, successive calls return 4, 4, 2 and then 0, which signals the
    // end.
    size_t n = bytes_.size() - position_;
    if (n > static_cast<size_t>(max)) n = static_cast<size_t>(max);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<int>(n);
}

bool MemoryWriter::consume(const uint8_t *bytes, int count) {
    bytes_.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(count));
    return true;
}

// ---- files ----------------------------------------------------------------------------------------

FileReader::FileReader(const std::string &path) : file_(std::fopen(path.c_str(), "rb")) {}

FileReader::~FileReader() {
    if (file_ != nullptr) std::fclose(file_);
}

int FileReader::produce(uint8_t *buffer, int max) {
    if (file_ == nullptr) return -1;
    size_t n = std::fread(buffer, 1, static_cast<size_t>(max), file_);
    // Bytes obtained before an error are still delivered. Only an empty result needs ferror to
    // tell a failure from the end of the file.
    if (n == 0 && std::ferror(file_)) return -1;
    return static_cast<int>(n);
}

FileWriter::FileWriter(const std::string &path) : file_(std::fopen(path.c_str(), "wb")) {}

FileWriter::~FileWriter() { close(); }

void FileWriter::close() {
    if (file_ != nullptr) std::fclose(file_);
    // Makes a second close, such as the destructor's, do nothing, and makes consume fail from now
    // on.
    file_ = nullptr;
}

bool FileWriter::consume(const uint8_t *bytes, int count) {
    // A short write counts as a failure, even though some of the bytes may have been taken.
    return file_ != nullptr && std::fwrite(bytes, 1, static_cast<size_t>(count), file_) == static_cast<size_t>(count);
}

}  // namespace ekhost
