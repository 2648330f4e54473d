// Loading files into instances and saving them by write-then-rename.
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ek_commands.h"

namespace ekedit {

namespace {

// "/a/b.c" gives "/a" and "b.c" gives ".". "/b.c" needs its own case, since cutting at the slash
// would leave an empty string instead of the root.
std::string dirName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string errorText(int e) { return e != 0 ? std::strerror(e) : "unknown error"; }

// umask() has no way to ask without setting, so the mask is 0 for a moment and is put back at
// once.
mode_t currentUmask() {
    mode_t old = umask(0);
    umask(old);
    return old;
}

// Makes the rename durable; a directory that cannot be synced (some file systems) is no failure.
void syncDirectory(const std::string &dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

std::string baseName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

LoadResult loadFile(KernelInterface *ki, EditView *view, const std::string &path, int32_t *notified) {
    LoadResult r;
    const std::string name = baseName(path);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            r.kind = LoadResult::newFile;
            r.message = "New file " + name;
        } else {
            r.kind = LoadResult::readFailed;
            r.message = "Cannot read " + name + ": " + errorText(errno);
        }
        return r;
    }
    // On Linux a directory can be opened for reading and fails only at the first read, so it is
    // turned away here with a clear message.
    if (S_ISDIR(st.st_mode)) {
        r.kind = LoadResult::readFailed;
        r.message = "Cannot read " + name + ": it is a directory";
        return r;
    }

    // Cleared so that an open that fails without setting errno is reported as "unknown error" and
    // not with a stale code.
    errno = 0;
    ekhost::FileReader reader(path);
    if (!reader.isOpen()) {
        r.kind = LoadResult::readFailed;
        r.message = "Cannot read " + name + ": " + errorText(errno);
        return r;
    }
    if (notified != nullptr) *notified = 0;
    ekhost::CommandList l;
    l.loadText(ekhost::ReadStream::callback, reader.userData()).end();
    const uint8_t bits = ekhost::statusBits(l.run(ki, view));
    // With a null notified, cut lines go unseen: linesCut stays false and complete() can still be
    // true.
    r.linesCut = notified != nullptr && (*notified & EK_NOTIFY_LINE_TOO_LONG) != 0;

    // The order of the tests decides the kind. A failed list returns at once, without the note on
    // cut lines; running out of room comes before a read error when both are reported.
    if (bits & EK_STATUS_FAILED) {
        r.kind = LoadResult::notLoaded;
        r.message = "Cannot load " + name + ": this kernel cannot load text yet";
        return r;
    }
    if (bits & EK_STATUS_NO_MEMORY) {
        r.kind = LoadResult::tooLarge;
        r.message = name + " is too large for the editor: only its first " +
                    std::to_string(view->handle->lineCount) + " lines were loaded (marked modified)";
    } else if (l.result(0) == 1) {
        r.kind = LoadResult::readFailed;
        r.message = "Reading " + name + " failed part way: only the part read is shown (marked modified)";
    }
    // Cut lines leave kind as it is but make complete() false. The note stands alone after the
    // file name, or follows "; " when there already is a message.
    if (r.linesCut) {
        std::string cut = "lines longer than " + std::to_string(EK_MAX_LINE_LENGTH) + " bytes were cut (marked modified)";
        r.message = r.message.empty() ? name + ": " + cut : r.message + "; " + cut;
    }
    return r;
}

// ---- what a text is ------------------------------------------------------------------------------

void ContentHash::add(const uint8_t *bytes, size_t n) {
    // FNV-1a needs the XOR before the multiplication, which is meant to wrap modulo 2^64. The
    // state advances byte by byte, so the sizes of the pieces do not matter: a save and
    // textContentHash() may split the same text differently and still agree.
    for (size_t i = 0; i < n; ++i) {
        value ^= bytes[i];
        value *= 1099511628211ull;
    }
    size += static_cast<long long>(n);
}

bool textContentHash(KernelInterface *ki, EditView *view, ContentHash *out) {
    *out = ContentHash{};
    TextReader reader{};
    reader.line = 1;
    ekhost::CommandList begin;
    begin.beginRead(&reader).end();
    if (ekhost::statusBits(begin.run(ki, view)) != 0) return false;
    bool ok = true;
    std::vector<uint8_t> buffer(EK_STREAM_PIECE);
    for (;;) {
        int16_t count = 0;
        ekhost::CommandList piece;
        // The buffer size goes through an int16_t, so EK_STREAM_PIECE must not exceed 32767.
        piece.readText(&reader, buffer.data(), static_cast<int16_t>(buffer.size()), &count).end();
        if (ekhost::statusBits(piece.run(ki, view)) != 0) {
            // Leaves the loop instead of returning, so that endRead below still runs after a
            // failed piece. *out then holds the digest of a part only and must not be used.
            ok = false;
            break;
        }
        if (count <= 0) break;
        out->add(buffer.data(), static_cast<size_t>(count));
    }
    ekhost::CommandList end;
    end.endRead().end();
    end.run(ki, view);
    if (ok && view->handle->hadEofMark != 0) {  // a whole-text save ends with it
        const uint8_t eof = 26;
        out->add(&eof, 1);
    }
    return ok;
}

// ---- saving ---------------------------------------------------------------------------------------

DescriptorWriter::~DescriptorWriter() {
    // Closes only when finish() was not reached. finish() sets fd_ to -1, because a second close
    // could hit a descriptor number that has been reused.
    if (fd_ >= 0) close(fd_);
}

// write() may take fewer bytes than asked: of 100 it may take 60, and the loop then offers the
// other 40. Only accepted bytes enter the hash and written_, so both describe what went into the
// file even after a failure.
bool DescriptorWriter::consume(const uint8_t *bytes, int count) {
    if (fd_ < 0) return false;
    while (count > 0) {
        ssize_t n = ::write(fd_, bytes, static_cast<size_t>(count));
        if (n < 0) {
            // Interrupted before anything was written: the same bytes are offered again.
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        hash_.add(bytes, static_cast<size_t>(n));
        bytes += n;
        count -= static_cast<int>(n);
        written_ += n;
    }
    return true;
}

// The first error is the one kept, so a failing close does not hide an earlier write error. EINVAL
// and EROFS from fsync mean that the descriptor cannot be synced, which is not a loss of data. A
// second call only repeats the verdict.
bool DescriptorWriter::finish() {
    if (fd_ < 0) return error_ == 0;
    // Data that reached the disk only: a full disk may show itself here and nowhere earlier.
    if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS && error_ == 0) error_ = errno;
    if (close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    return error_ == 0;
}

SaveResult saveFile(KernelInterface *ki, EditView *view, const std::string &path,
                    const std::function<void(ekhost::WriteStream &)> &prepare) {
    SaveResult r;
    const std::string name = baseName(path);
    // Through a symbolic link the file it names is replaced, not the link.
    std::string target = path;
    char resolved[PATH_MAX];
    // realpath also fails for a file that does not exist yet; the path is then used as given.
    if (realpath(path.c_str(), resolved) != nullptr) target = resolved;

    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    // The rename below would put a plain file in the place of a device or pipe.
    if (exists && !S_ISREG(st.st_mode)) {
        r.message = "Cannot save " + name + ": it is not a regular file";
        return r;
    }
    const std::string dir = dirName(target);
    // Placed in the target's own directory because rename cannot cross file systems. "/a/b.c"
    // gives "/a/.b.c.ekedit-XXXXXX"; mkstemp requires the six X at the end and overwrites them in
    // the buffer, hence the writable copy.
    std::string tempPath = dir + "/." + baseName(target) + ".ekedit-XXXXXX";
    std::vector<char> temp(tempPath.begin(), tempPath.end());
    temp.push_back(0);
    // mkstemp creates the file with mode 0600, so the mode is set explicitly below. For a new file
    // and a umask of 022 that is 0644.
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        r.message = "Cannot save " + name + ": cannot create a file in " + dir + ": " + errorText(errno);
        return r;
    }
    tempPath = temp.data();
    // The new file gets the old one's permissions (and owner, where allowed).
    fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~currentUmask()));
    if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not the owner's to give: the file keeps ours, as any new file would.
    }

    bool written;
    std::string failure;
    {
        // The sink owns fd from here on. The block ends before the rename, so bytes and hash are
        // copied out of the sink first.
        DescriptorWriter sink(fd);
        if (prepare) prepare(sink);
        ekhost::CommandList l;
        l.saveText(ekhost::WriteStream::callback, sink.userData(), 1).end();
        const uint8_t bits = ekhost::statusBits(l.run(ki, view));
        if (bits & EK_STATUS_FAILED) failure = "this kernel cannot save text yet";
        else if (bits & EK_STATUS_NO_MEMORY) failure = "out of memory";
        else if (l.result(0) != 0) failure = "writing failed: " + errorText(sink.error());
        written = failure.empty();
        // finish() stands first in the condition so that it runs after a failed write too. Its own
        // error is reported only when nothing failed earlier.
        if (!sink.finish() && written) {
            written = false;
            failure = "writing failed: " + errorText(sink.error());
        }
        r.bytes = sink.written();
        r.hash = sink.hash();
    }
    if (!written) {
        unlink(tempPath.c_str());
        r.message = "Cannot save " + name + ": " + failure + " (the file is unchanged)";
        return r;
    }
    if (rename(tempPath.c_str(), target.c_str()) != 0) {
        // Kept because unlink may change errno.
        int e = errno;
        unlink(tempPath.c_str());
        r.message = "Cannot save " + name + ": cannot replace it: " + errorText(e) + " (the file is unchanged)";
        return r;
    }
    syncDirectory(dir);
    r.ok = true;
    r.message = "Saved " + name + " (" + std::to_string(r.bytes) + " bytes)";
    return r;
}

}  // namespace ekedit
