// Line streaming: the line cutter over pieces of a stream, and the sink that appends each record
// to the chunk being filled, so that a loaded text costs one copy per line and no search.
#include "text/line_stream.h"

#include "kernel/errors.h"
#include "text/byte_lanes.h"
#include "text/line_edit.h"
#include "text/marks.h"

namespace {

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
constexpr uint8_t kEofByte = 26;

// Releases the two buffers of readLines on every exit, a raise passing through included.
struct StreamBuffers {
    Allocator *allocator;
    uint8_t *piece = nullptr;
    LineRecord *line = nullptr;
    ~StreamBuffers() {
        if (line != nullptr) release(allocator, line, kLineBufferSize);
        if (piece != nullptr) release(allocator, piece, EK_STREAM_PIECE);
    }
};

constexpr int kWindow = 64;  // bytes of a piece whose line ends one mask word holds
static_assert(EK_STREAM_PIECE % kWindow == 0, "windows tile a piece");

// Bit i set where bytes[i] is CR or LF, for the kWindow bytes from bytes.
uint64_t lineEndMask(const uint8_t *bytes) {
    Lanes cr, lf;
    for (int i = 0; i < kLanes; ++i) {
        cr[i] = kCR;
        lf[i] = kLF;
    }
    uint64_t mask = 0;
    for (int at = 0; at < kWindow; at += kLanes) {
        Lanes v;
        std::memcpy(&v, bytes + at, sizeof v);
        mask |= static_cast<uint64_t>(laneMask((v == cr) | (v == lf))) << at;
    }
    return mask;
}

// The cutting state over the current piece: bytes [at, count) are unread. The line ends of the
// piece are found a window of 64 bytes at a time, as a mask with one bit per byte, so that each
// byte is looked at once however short the lines are.
//
// A line that lies in the piece with its line end and the byte after it goes to the sink straight
// from the piece; the record buffer only gathers lines that span pieces or end the stream.
class LineCutter {
public:
    LineCutter(PieceReader read, void *readData, uint8_t *piece, LineRecord *record, int16_t maxLength,
               bool *lineCut)
        : read_(read), readData_(readData), piece_(piece), record_(record), maxLength_(maxLength),
          lineCut_(lineCut) {}

    bool run(LineSink sink, void *sinkData) {
        if (!fetch()) return false;  // an empty stream gives no line
        startRecord();
        bool eofMark = false;
        for (;;) {
            const int e = lineEndAt();
            if (e == kAbsent) {  // no line end in the rest of the piece?
                append(count_ - at_);
                const bool lastIsEof = keptAll_ && piece_[count_ - 1] == kEofByte;
                if (!fetch()) {
                    eofMark = lastIsEof;
                    break;
                }
                continue;
            }
            const uint8_t first = piece_[e];
            if (record_->length == 0 && e + 1 < count_) {
                // The line began in this piece and the byte after its line end is here too, so
                // the kind of line end is known without reading on.
                const uint8_t next = piece_[e + 1];
                const bool pair = (first == kCR && next == kLF) || (first == kLF && next == kCR);
                const int after = e + 1 + (pair ? 1 : 0);
                if (after < count_) {
                    int length = e - at_;
                    if (length > maxLength_) {
                        *lineCut_ = true;
                        length = maxLength_;
                    }
                    record_->length = static_cast<int16_t>(length);
                    record_->setLineEnd(pair ? (first == kCR ? EK_EOL_CRLF : EK_EOL_LFCR)
                                             : (first == kCR ? EK_EOL_CR : EK_EOL_LF));
                    sink(sinkData, record_, piece_ + at_);
                    at_ = after;
                    startRecord();
                    continue;
                }
            }
            append(e - at_);
            record_->setLineEnd(first == kCR ? EK_EOL_CR : EK_EOL_LF);
            at_ = e + 1;
            if (at_ == count_ && !fetch()) break;
            const uint8_t next = piece_[at_];
            if ((first == kCR && next == kLF) || (first == kLF && next == kCR)) {
                record_->setLineEnd(first == kCR ? EK_EOL_CRLF : EK_EOL_LFCR);
                ++at_;
                if (at_ == count_ && !fetch()) break;
            }
            sink(sinkData, record_, record_->bytes());
            startRecord();
        }
        // The stream ended: what is in the record is the last line.
        if (eofMark) record_->length = static_cast<int16_t>(record_->length - 1);
        sink(sinkData, record_, record_->bytes());
        return eofMark;
    }

private:
    static constexpr int kAbsent = INT16_MAX + 1;  // beyond every index of a piece

    bool fetch() {
        const int16_t n = read_(EK_STREAM_PIECE, piece_, readData_);
        count_ = n > 0 ? n : 0;
        at_ = 0;
        window_ = -kWindow;  // no window yet
        mask_ = 0;
        return count_ > 0;
    }

    // The index of the first line-end byte in the unread part, or kAbsent. Bytes of the buffer
    // past count take part in a window's mask (the buffer is defined throughout) but are masked
    // off.
    int lineEndAt() {
        for (;;) {
            const int skip = at_ - window_;  // bytes of the window already read
            uint64_t mask = mask_;
            if (skip >= kWindow) {
                mask = 0;
            } else if (skip > 0) {
                mask &= ~uint64_t{0} << skip;
            }
            if (mask != 0) return window_ + __builtin_ctzll(mask);
            if (window_ + kWindow >= count_) return kAbsent;
            window_ += kWindow;
            mask_ = lineEndMask(piece_ + window_);
            const int valid = count_ - window_;
            if (valid < kWindow) mask_ &= (uint64_t{1} << valid) - 1;
        }
    }

    void startRecord() {
        std::memset(record_, 0, LineRecord::kLineHeader);
        record_->setLineEnd(EK_EOL_NONE);
        record_->state = EK_STATE_UNKNOWN;
    }

    // Takes n unread bytes into the record, up to the maximum line length; the rest is dropped.
    void append(int n) {
        const int room = maxLength_ - record_->length;
        keptAll_ = n <= room;
        if (!keptAll_) {
            *lineCut_ = true;
            n = room;
        }
        if (n > 0) {
            std::memcpy(record_->bytes() + record_->length, piece_ + at_, static_cast<size_t>(n));
            record_->length = static_cast<int16_t>(record_->length + n);
        }
        at_ += n;
    }

    PieceReader read_;
    void *readData_;
    uint8_t *piece_;
    LineRecord *record_;
    int16_t maxLength_;
    bool *lineCut_;
    int count_ = 0;
    int at_ = 0;
    int window_ = -kWindow;  // start of the window whose line ends mask_ holds
    uint64_t mask_ = 0;
    bool keptAll_ = true;  // the last append dropped nothing
};

// The state of lineSink during one streamIntoStore.
struct SinkState {
    TextStore *store;
    bool whole;
    bool firstLine;  // set until the first line arrives
    TextPos *pos;    // the insertion point, then the start of the text that followed it
    TextPos *start;
    TextPos *end;
    int32_t splitMark;   // carries pos through the split; -1 when there is none
    int32_t linesWritten;
};

// Prepares the store for the first line: the emptied first chunk of a whole load, or the chunk
// of line p.line after cutting it at p (it is then the last line of its chunk, the text after p
// a new line in the chunk after). The lookup cache then designates the chunk to fill.
void prepareFill(SinkState *s) {
    TextStore *store = s->store;
    if (s->whole) {
        ensureLine(store);  // a store without chunk gets its one
        resetLookupCache(store);
        Chunk *c = store->cacheChunk;
        EK_ASSERT(c != nullptr && countLines(store) == 1 && getLine(store, 1)->length == 0);
        c->lines = 0;
        c->tagBase = 0;
        c->usedEnd = c->buffer;
        store->totalLines = -1;
    } else {
        ensureLine(store);
        s->splitMark = addMark(store, *s->pos);
        if (s->splitMark < 0) return;  // refused without a frame
        splitForInsert(store, *s->pos);
        locateChunk(store, s->pos->line);
        *s->pos = getMark(store, s->splitMark);
        deleteMark(store, s->splitMark);
        s->splitMark = -1;
    }
    store->cacheChunk->cachedIndex = -1;
    s->firstLine = false;
}

void lineSink(void *data, const LineRecord *record, const uint8_t *bytes) {
    auto *s = static_cast<SinkState *>(data);
    if (s->firstLine) {
        prepareFill(s);
        if (s->firstLine) return;  // refused without a frame
    }
    LineRecord *r = bulkAppendRecord(s->store, record->length);
    if (r == nullptr) return;  // refused without a frame
    r->endAndAttribute = record->endAndAttribute;
    r->state = record->state;
    std::memcpy(r->bytes(), bytes, static_cast<size_t>(record->length));
    if (s->linesWritten > 0) s->end->line += 1;
    s->end->column = record->length;
    s->linesWritten += 1;
}

// After a failure inside readLines: the store is made usable and the marks of the text after
// the insertion point follow it below the lines delivered.
void settleAfterFailure(SinkState *s, TextPos p) {
    TextStore *store = s->store;
    if (s->splitMark >= 0) {  // the failure came during the split
        *s->pos = getMark(store, s->splitMark);
        deleteMark(store, s->splitMark);
        s->splitMark = -1;
    }
    store->totalLines = -1;
    if (s->whole) {
        ensureLine(store);  // a first line too long for the emptied chunk may have left none
        resetLookupCache(store);
        if (s->linesWritten > 0) marksAfterInsert(store, *s->pos, *s->start, *s->end);
        return;
    }
    resetLookupCache(store);
    TextPos tailStart = *s->pos;  // p itself when the line was not split
    if (s->linesWritten > 0) {
        tailStart = makePos(s->end->line + 1, 0);
        marksAfterInsert(store, *s->pos, *s->start, tailStart);
    }
    *s->start = p;
    *s->end = tailStart;
}

// Joins the streamed lines with the text around them (steps that may raise after the marks have
// been moved). The two marks carry the ends of the insertion through the joins.
struct Junction {
    int32_t startMark = -1;
    int32_t endMark = -1;
};

void deleteJunctionMarks(TextStore *store, Junction *j) {
    if (j->endMark >= 0) deleteMark(store, j->endMark);
    if (j->startMark >= 0) deleteMark(store, j->startMark);
    j->endMark = -1;
    j->startMark = -1;
}

}  // namespace

bool readLines(TextStore *store, PieceReader read, void *readData, LineSink sink, void *sinkData,
               bool *lineCut) {
    *lineCut = false;
    EK_ASSERT(recordSize(store->maxLineLength) <= kLineBufferSize);
    bool eofMark = false;
    int16_t code = 0;
    {
        StreamBuffers buffers{store->allocator};
        buffers.piece = static_cast<uint8_t *>(allocate(store->allocator, EK_STREAM_PIECE));
        // The line-end scan reads whole windows of the piece, also past what the host placed.
        if (buffers.piece != nullptr) std::memset(buffers.piece, 0, EK_STREAM_PIECE);
        if (buffers.piece != nullptr) buffers.line = static_cast<LineRecord *>(allocate(store->allocator, kLineBufferSize));
        // The padding bytes of the records built here go into the chunks with them, where whole
        // buffers are read (the search's literal scan): they must hold defined values.
        if (buffers.line != nullptr) std::memset(buffers.line, 0, kLineBufferSize);
        if (buffers.line == nullptr) {
            code = EK_ERR_NO_MEMORY;
        } else {
            LineCutter cutter(read, readData, buffers.piece, buffers.line, store->maxLineLength, lineCut);
            // Under a frame of its own, so that a sink refused without a frame cannot go on.
            code = protect(store->errorContext, [&] { eofMark = cutter.run(sink, sinkData); });
        }
    }  // both buffers are released here
    if (code != 0) {
        raise(store->errorContext, code);
        return false;
    }
    return eofMark;
}

bool streamIntoStore(TextStore *store, bool whole, TextPos p, PieceReader read, void *readData,
                     TextPos *start, TextPos *end, bool *lineCut) {
    EK_ASSERT(whole || (p.line >= 1 && p.line <= countLines(store) && p.column <= getLine(store, p.line)->length));
    TextPos pos = p;
    *start = whole ? makePos(1, 0) : makePos(p.line + 1, 0);
    *end = *start;
    *lineCut = false;
    SinkState state{store, whole, true, &pos, start, end, -1, 0};
    bool eofMark = false;
    int16_t code = protect(store->errorContext, [&] {
        eofMark = readLines(store, read, readData, lineSink, &state, lineCut);
    });
    store->totalLines = -1;
    if (code != 0) {
        settleAfterFailure(&state, p);
        raise(store->errorContext, code);
        return false;
    }
    if (state.linesWritten == 0) {  // an empty stream changes nothing
        *start = p;
        *end = p;
        return eofMark;
    }
    resetLookupCache(store);
    if (whole) {
        marksAfterInsert(store, pos, *start, *end);
        return eofMark;
    }

    // The head is line p.line, the streamed lines follow it up to m, then the tail.
    const int32_t m = end->line;
    Junction j;
    code = protect(store->errorContext, [&] {
        j.startMark = addMark(store, makePos(0, 0));  // unset until placed: no rule moves them
        j.endMark = addMark(store, makePos(0, 0));
    });
    if (code != 0 || j.startMark < 0 || j.endMark < 0) {
        deleteJunctionMarks(store, &j);
        const TextPos tailStart = makePos(m + 1, 0);
        marksAfterInsert(store, pos, *start, tailStart);
        *start = p;
        *end = tailStart;
        if (code != 0) raise(store->errorContext, code);
        return eofMark;
    }

    const LineRecord *last = getLine(store, m);
    const int16_t lastLength = last->length;
    bool joinTail = last->lineEnd() == EK_EOL_NONE;
    if (joinTail && lastLength + getLine(store, m + 1)->length > store->maxLineLength) {
        // The tail cannot continue the last line: it stays on a line of its own.
        getLine(store, m)->setLineEnd(EK_EOL_DEFAULT);
        joinTail = false;
    }
    if (!joinTail) *end = makePos(m + 1, 0);
    marksAfterInsert(store, pos, *start, *end);
    setMark(store, j.startMark, *start);
    setMark(store, j.endMark, *end);

    bool tailJoined = false;
    bool headJoined = false;
    code = protect(store->errorContext, [&] {
        if (joinTail) {
            const int tailEnd = getLine(store, m + 1)->lineEnd();
            tailJoined = joinLines(store, makePos(m, lastLength));
            EK_ASSERT(tailJoined);  // the joined length was checked
            if (tailJoined) getLine(store, m)->setLineEnd(tailEnd);
        }
        headJoined = joinLinesWithMarks(store, p);
    });
    if (joinTail && !tailJoined) {
        // The tail is still a line of its own, but its marks stand on line m as if joined.
        getLine(store, m)->setLineEnd(EK_EOL_DEFAULT);
        marksAfterSplit(store, makePos(m, lastLength));
    }
    *start = headJoined ? getMark(store, j.startMark) : p;
    *end = getMark(store, j.endMark);
    deleteJunctionMarks(store, &j);
    if (code != 0) raise(store->errorContext, code);
    return eofMark;
}
