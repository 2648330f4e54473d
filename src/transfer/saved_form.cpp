// The saved form: the reader that walks the lines of a range into a buffer of any size, a line end
// possibly split between two pieces, and the walk that seeks a reader by line sizes.
#include "transfer/saved_form.h"

#include "command/handlers.h"
#include "kernel/instance.h"
#include "text/line_copy.h"

namespace {

int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Where the saved form of line n stops within the line: `end`'s column on its line (never past
// the line's bytes), the line's length elsewhere.
int stopColumn(const LineRecord *r, int32_t n, TextPos end) {
    if (n == end.line && end.column < r->length) return end.column < 0 ? 0 : end.column;
    return r->length;
}

// Lines read in order straight from the chunk buffers: one lookup for the first line, then one
// record step per line (the next line always exists: the caller stops at the last).
struct LineWalk {
    const Chunk *chunk;
    int32_t index;  // of record in chunk
    const LineRecord *record;

    LineWalk(TextStore *text, int32_t n) : record(getLine(text, n)) {
        chunk = text->cacheChunk;
        index = n - text->cacheFirstLine;
    }
    const LineRecord *next() {
        if (++index < chunk->lines) {
            record = reinterpret_cast<const LineRecord *>(reinterpret_cast<const uint8_t *>(record) +
                                                          recordSize(record->length));
        } else {
            nextChunk();
        }
        return record;
    }
    // The first line of the next chunk that has lines.
    void nextChunk() {
        do {
            ++chunk;
        } while (chunk->lines == 0);
        index = 0;
        record = reinterpret_cast<const LineRecord *>(chunk->buffer);
    }
};

// The wide copy: kWideCopy bytes at once, whatever the line's length, then 16 at a time beyond.
// It reads past a line's bytes (within its chunk's buffer) and writes past them in the output,
// where the bytes that follow overwrite what it left; so it needs kWideCopy bytes of slack in both.
constexpr int kWideBlock = 16;
constexpr int kWideCopy = 8 * kWideBlock;

inline void copyLineWide(uint8_t *to, const uint8_t *from, int n) {
    uint8_t block[kWideBlock];
    for (int at = 0; at < kWideCopy; at += kWideBlock) {  // unrolled: no branch on the length
        std::memcpy(block, from + at, sizeof block);
        std::memcpy(to + at, block, sizeof block);
    }
    for (int at = kWideCopy; at < n; at += kWideBlock) {
        std::memcpy(block, from + at, sizeof block);
        std::memcpy(to + at, block, sizeof block);
    }
}

// Whole lines from walk's line n up to, not including, line last, each with its line end, as long
// as they fit into room: chunk by chunk, record after record. Returns the next line; walk then
// stands on it, out and room have moved past the bytes written. scribble allows the wide copy:
// the caller knows that every byte of room will be written before it hands the buffer back.
template <bool KeepLineEnds, bool Scribble>
int32_t copyWholeLines(LineWalk *walk, int chunkSize, int32_t n, int32_t last, uint8_t **outRef, int *roomRef) {
    uint8_t *out = *outRef;
    int room = *roomRef;
    while (n < last) {
        const Chunk *chunk = walk->chunk;
        const uint8_t *rec = reinterpret_cast<const uint8_t *>(walk->record);
        // A record whose text ends before wideEnd has more than kWideCopy bytes of the buffer after
        // it, more than the wide copy reads past the end of a line.
        const uint8_t *wideEnd = chunk->buffer + chunkSize - LineRecord::kLineHeader - kWideCopy;
        int32_t index = walk->index;
        int32_t stop = chunk->lines;  // index of the first record not to copy from this chunk
        if (last - n < stop - index) stop = index + (last - n);
        bool full = false;
        while (index < stop) {
            const auto *r = reinterpret_cast<const LineRecord *>(rec);
            const int length = static_cast<uint16_t>(r->length);  // never negative: no sign to extend
            const LineEndBytes &eol = kLineEndTable[KeepLineEnds ? r->lineEnd() : EK_EOL_CRLF];
            if (Scribble && room >= length + kWideCopy + kWideBlock && rec + length < wideEnd) {
                copyLineWide(out, r->bytes(), length);
                out += length;
                std::memcpy(out, eol.bytes, sizeof eol.bytes);  // the second byte may be slack
            } else {
                if (length + eol.length > room) {
                    full = true;
                    break;
                }
                copyLineBytes(out, r->bytes(), length);
                out += length;
                if (eol.length > 0) out[0] = eol.bytes[0];
                if (eol.length > 1) out[1] = eol.bytes[1];
            }
            out += eol.length;
            room -= length + eol.length;
            rec += recordSize(length);
            ++index;
        }
        n += index - walk->index;
        walk->index = index;
        walk->record = reinterpret_cast<const LineRecord *>(rec);
        // The chunk's lines are used up: the walk goes on to the next chunk holding lines, which
        // exists while n is a line of the text.
        if (index == chunk->lines && n <= last) walk->nextChunk();
        if (full || room == 0) break;
    }
    *outRef = out;
    *roomRef = room;
    return n;
}

// Whether the text after the chunk of walk holds more than `room` bytes of saved form: then a
// piece that starts in that chunk fills its whole buffer. Each record of n bytes takes at most
// n + 12 bytes of its chunk, so a chunk's used bytes less 12 per line never exceed its lines' bytes.
bool textFillsRoom(const TextStore *text, const LineWalk &walk, int room) {
    int64_t atLeast = 0;
    for (const Chunk *c = walk.chunk + 1; c < text->chunkTableEnd; ++c) {
        atLeast += (c->usedEnd - c->buffer) - static_cast<int64_t>(recordSize(0)) * c->lines;
        if (atLeast > room) return true;
    }
    return false;
}

// The bytes line n occupies in the saved form with its own line end.
int64_t savedSize(TextStore *text, int32_t n) {
    const LineRecord *r = getLine(text, n);
    return r->length + kLineEndTable[r->lineEnd()].length;
}

}  // namespace

int16_t produceSavedForm(EditInstance *inst, TextReader *reader, uint8_t *buffer, int16_t capacity, TextPos end,
                         bool keepLineEnds) {
    TextStore *text = &inst->text;
    const int32_t lineCount = countLines(text);
    if (reader->line > lineCount || reader->line < 1) return 0;  // beyond the text, or no line at all
    int32_t last = lineCount;
    bool closed = false;  // the last line of the range gets no line end
    if (end.line < last) {
        last = end.line;
        closed = true;
    }
    if (end.line == lineCount) closed = true;

    int room = capacity > 0 ? capacity : 0;
    uint8_t *out = buffer;
    int32_t n = reader->line;
    int column = reader->column < 0 ? 0 : reader->column;
    LineWalk walk(text, n);
    const LineRecord *r = walk.record;
    int stop = stopColumn(r, n, end);
    int count = 0;
    // The wide copies leave stray bytes after what they write, which the following bytes cover
    // only as long as the piece goes on: they are used when the piece is sure to fill the buffer.
    const bool scribble = end.line > lineCount && textFillsRoom(text, walk, room + kWideCopy);
    while (room > 0) {
        // Whole lines before the range's last line, each with its line end, as long as they fit:
        // the general steps below are only needed around the ends of the range and of the buffer.
        if (column == 0) {
            // One loop for each of the four cases, none of them testing its case per line.
            const auto copy = keepLineEnds ? (scribble ? copyWholeLines<true, true> : copyWholeLines<true, false>)
                                           : (scribble ? copyWholeLines<false, true> : copyWholeLines<false, false>);
            n = copy(&walk, text->chunkSize, n, last, &out, &room);
            r = walk.record;
            stop = stopColumn(r, n, end);
            if (room == 0) break;
        }
        const int kind = keepLineEnds ? r->lineEnd() : EK_EOL_CRLF;
        const LineEndBytes &eol = kLineEndTable[kind];
        const int eolLength = closed && n == last ? 0 : eol.length;
        int avail = stop - column;
        // avail is -1 only after the first byte of a two-byte line end; any other shortfall (a
        // reader set beyond the range by the host, or an edit since) stands at the stop column.
        if (avail < 0 && !(avail == -1 && eolLength == 2)) {
            column = stop;
            avail = 0;
        }
        if (avail + eolLength <= room) {  // the rest of the line fits
            if (avail > 0) {
                std::memcpy(out, r->bytes() + column, static_cast<size_t>(avail));
                out += avail;
            }
            if (eolLength == 1) {
                *out++ = eol.bytes[0];
            } else if (eolLength == 2) {
                if (avail >= 0) *out++ = eol.bytes[0];
                *out++ = eol.bytes[1];
            }
            room -= avail + eolLength;
            n += 1;
            column = 0;
            if (room == 0 || n > last) break;
            r = walk.next();
            stop = stopColumn(r, n, end);
            continue;
        }
        // The line does not fit: as much of it as there is room for, and when exactly one byte
        // of room is left after its text, the first byte of a two-byte line end.
        const int part = avail < room ? avail : room;
        if (part > 0) std::memcpy(out, r->bytes() + column, static_cast<size_t>(part));
        if (eolLength == 2 && avail < room) out[room - 1] = eol.bytes[0];
        column += room;
        room = 0;
    }
    count = (capacity > 0 ? capacity : 0) - room;
    reader->line = n;
    reader->column = static_cast<int16_t>(column);
    reader->offset = wrappingAdd(reader->offset, count);
    return static_cast<int16_t>(count);
}

void seekReader(EditInstance *inst, TextReader *reader, int32_t offset, int16_t origin) {
    TextStore *text = &inst->text;
    int32_t target = INT32_MAX;  // any other origin: the end
    if (origin == 0) target = offset;
    if (origin == 1) target = wrappingAdd(reader->offset, offset);
    if (reader->offset == target) return;

    int32_t n = 1;
    int64_t need = target;
    if (reader->offset < target) {  // forward from where the reader stands
        n = reader->line < 1 ? 1 : reader->line;
        need = static_cast<int64_t>(target) - reader->offset;
    } else {
        reader->column = 0;
    }
    const int32_t lineCount = countLines(text);
    const int64_t startSize = n <= lineCount ? savedSize(text, n) : 0;
    int64_t column = reader->column < 0 ? 0 : reader->column;
    if (column > startSize) column = startSize;
    int64_t remain = startSize - column;
    reader->split = 0;
    while (need > 0) {
        if (need < remain) {
            column += need;
            break;
        }
        need -= remain;
        if (n > lineCount) {  // started beyond the text: nothing left to walk over
            target = static_cast<int32_t>(target - need);
            break;
        }
        n += 1;
        column = 0;
        if (need == 0) break;
        if (n > lineCount) {  // the target lies past the end: the reader ends after the last byte
            target = static_cast<int32_t>(target - need);
            break;
        }
        remain = savedSize(text, n);
    }
    reader->line = n;
    reader->column = static_cast<int16_t>(column);
    reader->offset = target;
}

void cmdSeekReader(EditInstance *inst, uint8_t *rec) {
    seekReader(inst, argPtr<TextReader>(rec, 2), argI32(rec, 6), argI16(rec, 10));
}

void cmdReadText(EditInstance *inst, uint8_t *rec) {
    const int16_t count = produceSavedForm(inst, argPtr<TextReader>(rec, 2), argPtr<uint8_t>(rec, 6), argI16(rec, 10),
                                           kTextEnd, true);
    storeField<int16_t>(argPtr(rec, 12), count);
}
