// Fuzzes the stream commands: random bytes loaded (opcode 4) in random pieces, saved (opcode 5)
// with and without the lines' own line ends, read back through a reader (opcodes 45 and 46) in
// random pieces, and inserted at a random position (opcode 6), undone and redone. A model of the
// line cutting says what every saved form must be.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ek_commands.h"
#include "ek_host.h"
#include "ek_streams.h"
#include "ek_view.h"
#include "ekernel.h"
#include "fuzz_input.h"
#include "kernel/instance.h"
#include "text/line_store.h"
#include "text/marks.h"
#include "undo/undo_log.h"

namespace {

using ekhost::CommandList;
using fuzzing::FuzzInput;

struct Line {
    std::string bytes;
    std::string end;  // the line end as read, "" for none
};

// What loading bytes gives: lines cut at CR, LF, CR LF and LF CR, each kept to 1024 bytes, no empty
// line after a final line end, a 26 that is the stream's very last byte removed (eofMark).
std::vector<Line> cutLines(const std::string &s, bool *eofMark) {
    std::vector<Line> lines;
    Line cur;
    size_t i = 0;
    bool any = false;
    *eofMark = false;
    while (i < s.size()) {
        any = true;
        const char c = s[i];
        if (c == '\r' || c == '\n') {
            cur.end = std::string(1, c);
            ++i;
            const char pair = c == '\r' ? '\n' : '\r';
            if (i < s.size() && s[i] == pair) {
                cur.end += pair;
                ++i;
            }
            lines.push_back(cur);
            cur = Line{};
            if (i == s.size()) return lines;  // the stream ended with its line end
            continue;
        }
        if (cur.bytes.size() < EK_MAX_LINE_LENGTH) cur.bytes += c;
        ++i;
    }
    if (!any) return lines;
    if (!cur.bytes.empty() && cur.bytes.back() == '\x1a') {
        cur.bytes.pop_back();
        *eofMark = true;
    }
    lines.push_back(cur);
    return lines;
}

std::string savedForm(const std::vector<Line> &lines, bool keepLineEnds, bool eofMark) {
    std::string out;
    for (const Line &l : lines) out += l.bytes + (keepLineEnds ? l.end : std::string("\r\n"));
    if (lines.empty() && !keepLineEnds) out = "\r\n";  // the one empty line of an empty text
    if (eofMark) out += '\x1a';
    return out;
}

// For messages: control bytes as \\xNN.
std::string escaped(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

void check(EditView *v) {
    EditInstance *i = instanceOfView(v);
    checkStore(&i->text);
    checkStore(&i->undoText);
    checkMarks(&i->text);
    checkMarks(&i->undoText);
    checkUndoLog(i);
}

int16_t run(KernelInterface *ki, EditView *v, CommandList &l) {
    const int16_t status = l.run(ki, v);
    check(v);
    return status;
}

std::string save(KernelInterface *ki, EditView *v, bool keepLineEnds) {
    ekhost::MemoryWriter sink;
    CommandList l;
    l.saveText(ekhost::MemoryWriter::callback, sink.userData(), keepLineEnds ? 1 : 0).end();
    FUZZ_CHECK(run(ki, v, l) == 0, "save failed");
    return sink.bytes();
}

// The saved form through opcode 46 in pieces of the given sizes (cycled).
std::string readBack(KernelInterface *ki, EditView *v, const std::vector<int16_t> &pieces, TextReader reader) {
    std::string out;
    std::vector<uint8_t> buffer(32768);
    for (size_t call = 0; call < 1000000; ++call) {
        const int16_t capacity = pieces[call % pieces.size()];
        int16_t count = -1;
        CommandList l;
        l.readText(&reader, buffer.data(), capacity, &count).end();
        FUZZ_CHECK(run(ki, v, l) == 0, "read failed");
        FUZZ_CHECK(count >= 0 && count <= capacity, "count %d for capacity %d", count, capacity);
        if (count == 0) return out;
        out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(count));
    }
    FUZZ_CHECK(false, "the reader never ends");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    ekhost::resetHeap();
    KernelInterface *ki = ekhost::bindKernel(EK_INIT);
    if (ki == nullptr) return 0;
    const int16_t chunkSize = in.flag() ? 0 : static_cast<int16_t>(EK_MIN_CHUNK_SIZE + in.below(3000));
    const int pieceSize = 1 + static_cast<int>(in.u8() < 128 ? in.below(16) : in.u16() % 9000);
    std::vector<int16_t> pieces;
    for (int i = 0, n = 1 + static_cast<int>(in.below(4)); i < n; ++i)
        pieces.push_back(static_cast<int16_t>(1 + (in.u8() < 200 ? in.below(12) : in.u16() % 20000)));
    const int32_t insertLine = static_cast<int32_t>(in.below(12));
    const int16_t insertColumn = static_cast<int16_t>(in.below(40));
    const std::string stream = in.rest();

    ekhost::ViewBuffer view(25);
    EditView *v = view.get();
    FUZZ_CHECK(ki->createInstance(chunkSize, v, ki) == 1, "creation failed");

    // Load and save: the model's saved forms exactly, with and without the lines' own ends.
    {
        ekhost::MemoryReader source(stream);
        source.setPieceSize(pieceSize);
        CommandList l;
        l.loadText(ekhost::MemoryReader::callback, source.userData()).end();
        FUZZ_CHECK(run(ki, v, l) == 0, "load failed");
    }
    bool eofMark = false;
    const std::vector<Line> lines = cutLines(stream, &eofMark);
    const std::string kept = save(ki, v, true);
    FUZZ_CHECK(kept == savedForm(lines, true, eofMark), "saved form with line ends: %s, model %s",
               escaped(kept).c_str(), escaped(savedForm(lines, true, eofMark)).c_str());
    FUZZ_CHECK(save(ki, v, false) == savedForm(lines, false, eofMark), "saved form with CR LF");

    // Read back in pieces: the saved form without the end-of-file mark; seeking to the end
    // measures it, and seeking into it reads its rest.
    const std::string form = savedForm(lines, true, false);
    TextReader start{};
    start.line = 1;
    FUZZ_CHECK(readBack(ki, v, pieces, start) == form, "read back");
    TextReader reader = start;
    {
        CommandList l;
        l.seekReader(&reader, 0, 2).end();
        run(ki, v, l);
        FUZZ_CHECK(reader.offset == static_cast<int32_t>(form.size()), "size %d of %zu", static_cast<int>(reader.offset),
                   form.size());
    }
    const int32_t offset = form.empty() ? 0 : static_cast<int32_t>(static_cast<size_t>(pieceSize * 7919) % form.size());
    {
        CommandList l;
        l.seekReader(&reader, offset, 0).end();
        run(ki, v, l);
        FUZZ_CHECK(readBack(ki, v, pieces, reader) == form.substr(static_cast<size_t>(offset)), "read after seek");
    }

    // Insert the stream again into what was loaded: undo gives the loaded text back, redo the
    // text with the insertion.
    {
        CommandList go;
        go.goToPosition(static_cast<int16_t>(insertColumn + 1), insertLine + 1).end();
        run(ki, v, go);
        ekhost::MemoryReader source(stream);
        source.setPieceSize(pieceSize);
        CommandList l;
        l.beginUndoStep().insertStream(ekhost::MemoryReader::callback, source.userData()).end();
        FUZZ_CHECK(run(ki, v, l) == 0, "insertion failed");
        const std::string inserted = fuzzing::savedText(ki, v);
        for (int guard = 0; v->handle->canUndo != 0; ++guard) {
            CommandList u;
            u.undo().end();
            FUZZ_CHECK(run(ki, v, u) == 0 && guard < 1000, "undo");
        }
        FUZZ_CHECK(fuzzing::savedText(ki, v) == form, "undoing the insertion");
        for (int guard = 0; v->handle->canRedo != 0; ++guard) {
            CommandList r;
            r.redo().end();
            FUZZ_CHECK(run(ki, v, r) == 0 && guard < 1000, "redo");
        }
        FUZZ_CHECK(fuzzing::savedText(ki, v) == inserted, "redoing the insertion");
    }

    FUZZ_CHECK(ki->releaseInstance(v->handle) == 1, "release refused");
    ekhost::releaseKernel(ki);
    FUZZ_CHECK(ekhost::outstandingBlocks() == 0, "leak: %s", ekhost::leakReport().c_str());
    return 0;
}
