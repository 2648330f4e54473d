// The line store: the lines of a text as variable-size records packed into chunk buffers.
//
// A TextStore lists its chunks in a table in text order; each chunk buffer holds whole line records
// back to back from `buffer` to `usedEnd` (never more than chunkSize bytes). Lines never span
// chunks. Lookups by line number walk the table from the last chunk found (`cacheChunk`), or from
// the nearer end of the table, and then records from the chunk's last line found (`cachedIndex`).
// Invariant: totalLines is -1 or the sum of `lines`; cacheFirstLine is the first line of cacheChunk.
#pragma once

#include "kernel/base.h"
#include "text/marks.h"

#pragma pack(push, 1)
// A line inside a chunk: 9-byte header, then `length` bytes, padded to a multiple of 4.
struct LineRecord {
    int16_t length;
    int32_t tag;
    uint16_t endAndAttribute;  // bits 0-2 LineEndKind, bits 3-15 attribute
    uint8_t state;             // keyword state after the line; EK_STATE_UNKNOWN = not computed

    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(this) + kLineHeader; }
    const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(this) + kLineHeader; }
    int lineEnd() const { return endAndAttribute & 7; }
    int attribute() const { return endAndAttribute >> 3; }
    void setLineEnd(int kind) { endAndAttribute = static_cast<uint16_t>((endAndAttribute & ~7u) | (kind & 7)); }
    void setAttribute(int value) {
        endAndAttribute = static_cast<uint16_t>((endAndAttribute & 7u) | ((value & 0x1fff) << 3));
    }
    static constexpr int kLineHeader = 9;
};

struct Chunk {
    int32_t lines;
    int32_t tagBase;      // tags implicit from this value when nonzero
    uint8_t *usedEnd;
    int16_t cachedIndex;  // -1 = none
    LineRecord *cachedLine;
    int16_t cachedTabs;   // -1 = not counted
    uint8_t *buffer;
};

struct TextStore {
    ErrorContext *errorContext;
    Allocator *allocator;
    KernelInterface **hostRef;
    // the mark registry and watched positions
    int32_t nextMarkId;
    MarkBlock firstMarkBlock;
    MarkBlock *lastMarkBlock;
    MarkBlock *lookupMarkBlock;
    int32_t watchLostLine;
    PositionWatch *positionWatches;
    // the chunks
    int16_t chunkSize;
    int16_t chunkTableBytes;
    int32_t totalLines;
    int32_t cacheFirstLine;
    Chunk *chunkTableLimit;
    Chunk *chunkTableEnd;
    Chunk *cacheChunk;
    Chunk *chunkTable;
    uint8_t mergePending;
    uint8_t tagging;
    int16_t maxLineLength;
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(LineRecord) == 9 && sizeof(Chunk) == 24 && sizeof(TextStore) == 710,
              "line store records");
#endif

// A line with the number of its tab bytes: the argument of the column conversions.
struct LineRef {
    LineRecord *record;
    int16_t tabs;
};

constexpr int16_t kChunkTableStep = 16;  // entries added when the table grows
constexpr int16_t kChunkTableFirst = 10; // entries of a new table
// Most entries of a table: EK_MAX_CHUNKS, unless an int16 block cannot hold that many entries
// (8-byte pointers make an entry 36 bytes, so the native build stops at 910).
constexpr int kMaxChunkEntries =
    EK_MAX_CHUNKS * static_cast<int>(sizeof(Chunk)) <= INT16_MAX
        ? EK_MAX_CHUNKS
        : INT16_MAX / static_cast<int>(sizeof(Chunk));
#if EK_ABI32
static_assert(kMaxChunkEntries == EK_MAX_CHUNKS, "the 32-bit table holds every chunk");
#endif

// Bytes a record of n bytes occupies: the header plus n rounded up to a multiple of 4.
constexpr int recordSize(int n) { return (n + 12) & ~3; }

// Whether chunk c can take k more bytes of a line: (used bytes) + k below the chunk size. Records
// grow in steps of 4 bytes, and the used bytes are a multiple of 4, so the test keeps room for
// the step as long as the size it compares with is one too: a host's chunk size that is not a
// multiple of 4 counts here only up to its last multiple of 4 (its last bytes stay unused).
inline bool hasRoom(const TextStore *store, const Chunk *c, int k) {
    return static_cast<int>(c->usedEnd - c->buffer) + k < (store->chunkSize & ~3);
}

// More lines than a store of this chunk size can ever hold (every chunk full of empty lines): an
// edit that would need more is refused before it starts.
inline int32_t linesBeyondCapacity(const TextStore *store) {
    return kMaxChunkEntries * (store->chunkSize / recordSize(0)) + 1;
}

// ---- construction ---------------------------------------------------------------------------

// An empty store (no chunk) using the instance's environment; chunkSize 8192, marks initialised.
void createStore(TextStore *store, EditInstance *inst);
// Releases every chunk, the table, extra mark blocks and watches; the store has no chunk after.
void clearStore(TextStore *store);
// Moves the chunks of from (which keeps its marks and ends without chunks) into to, which has
// none; marks, watches and the environment of to stay as they are.
void adoptChunks(TextStore *to, TextStore *from);
// Gives a store without lines one empty line (EK_EOL_NONE), in its first entry when it has one
// left empty. Raises EK_ERR_NO_MEMORY.
void ensureLine(TextStore *store);

// ---- lookup -----------------------------------------------------------------------------------

// The known count, or the sum of the chunks' lines (then kept in totalLines).
int32_t sumLines(TextStore *store);
inline int32_t countLines(TextStore *store) { return store->totalLines >= 0 ? store->totalLines : sumLines(store); }
// An operation that added n lines (removed them when n < 0) keeps a known count right; an unknown
// count (-1) stays to be recounted.
inline void linesChanged(TextStore *store, int32_t n) {
    if (store->totalLines >= 0) store->totalLines += n;
}
// Makes cacheChunk the chunk of line n. A line of cacheChunk needs no walk: that test is inline,
// the walk (walkToChunk) is not.
void walkToChunk(TextStore *store, int32_t n);
inline void locateChunk(TextStore *store, int32_t n) {
    const Chunk *c = store->cacheChunk;
    if (c == nullptr) return;  // no chunk yet
    const int32_t f = store->cacheFirstLine;
    if (f <= n && n < f + c->lines) return;  // already there
    walkToChunk(store, n);
}
// Line n, 1 <= n <= countLines (unchecked). Afterwards cacheChunk is the chunk of line n.
// The line found last (the chunk's cached line) comes back at once, as the lookup would give it.
LineRecord *findLine(TextStore *store, int32_t n);
inline LineRecord *getLine(TextStore *store, int32_t n) {
    const Chunk *c = store->cacheChunk;
    if (c != nullptr && c->cachedIndex >= 0 && c->cachedIndex < c->lines &&
        n == store->cacheFirstLine + c->cachedIndex)
        return c->cachedLine;
    return findLine(store, n);
}
// Line n with its tab count (counted once per line found, then cached in the chunk).
LineRef findLineRef(TextStore *store, int32_t n);
inline LineRef getLineRef(TextStore *store, int32_t n) {
    const Chunk *c = store->cacheChunk;
    if (c != nullptr && c->cachedIndex >= 0 && c->cachedIndex < c->lines && c->cachedTabs != -1 &&
        n == store->cacheFirstLine + c->cachedIndex)
        return LineRef{c->cachedLine, c->cachedTabs};
    return findLineRef(store, n);
}
bool isLastLine(TextStore *store, int32_t n);
// For lookups far from the lines being edited (the ends of a search range, say) that change no
// line: the lookup pair is put back when the scope ends, so the next lookup near the edit stays
// short. Nothing that changes or moves lines may run inside the scope.
class LookupPairScope {
public:
    explicit LookupPairScope(TextStore *store)
        : store_(store), chunk_(store->cacheChunk), firstLine_(store->cacheFirstLine) {}
    ~LookupPairScope() {
        store_->cacheChunk = chunk_;
        store_->cacheFirstLine = firstLine_;
    }
    LookupPairScope(const LookupPairScope &) = delete;
    LookupPairScope &operator=(const LookupPairScope &) = delete;

private:
    TextStore *store_;
    Chunk *chunk_;
    int32_t firstLine_;
};
// Lowers *line to at most (the last line of the chunk that holds it) + d.
void limitLine(TextStore *store, int32_t *line, int32_t d);

// ---- chunks -----------------------------------------------------------------------------------

// A new empty chunk right after cacheChunk (or the first). Raises EK_ERR_NO_MEMORY.
Chunk *insertChunkAfter(TextStore *store);
// Releases the entry's buffer and closes the gap; the lookup pair stays right, the entry's
// remaining `lines` counting as gone. The table itself never shrinks.
void removeChunk(TextStore *store, Chunk *entry);
// One-line moves around cacheChunk; false, with nothing changed, when there is no neighbour or
// the line does not fit. Both chunks become explicit; a chunk emptied by the move is removed.
bool moveLastLineToNext(TextStore *store);
bool moveFirstLineToPrevious(TextStore *store);
// The lines of cacheChunk after its first `keep` go to the front of the next chunk in their order,
// in one move: the outcome of moveLastLineToNext repeated for each of them. False, with nothing
// changed, when there is no next chunk or they do not all fit there; true when none is to move.
bool moveTailToNext(TextStore *store, int32_t keep);
// Empty chunks right after cacheChunk are removed first: the line taken is the next line.
bool takeFirstLineOfNext(TextStore *store);
// Makes the chunk of line n able to take k more bytes, or raises EK_ERR_NO_MEMORY. A chunk that
// has the room is only located (inline); the rest is makeRoomAround.
void makeRoomAround(TextStore *store, int32_t n, int16_t k);
inline void makeRoom(TextStore *store, int32_t n, int16_t k) {
    locateChunk(store, n);
    if (store->cacheChunk == nullptr || hasRoom(store, store->cacheChunk, k)) return;
    makeRoomAround(store, n, k);
}
// Resizes line n's record for length + k bytes (k may be negative); length is left to the caller.
LineRef resizeLineRecord(TextStore *store, int32_t n, int16_t k);
void mergeChunks(TextStore *store);
bool compactChunks(TextStore *store);
// Resets the lookup cache to the first entry and line 1.
void resetLookupCache(TextStore *store);

// Bulk fill: appends a record for a line of n bytes at the end of the chunk being filled (the
// chunk at cacheChunk) when that chunk has at least 10 times the record's size free; otherwise a
// new chunk is inserted after it, becomes cacheChunk and takes the record, whatever its size.
// Counts the line (lines, and totalLines when known) and returns the record: header zeroed but for
// length, bytes uncopied. Raises EK_ERR_NO_MEMORY with the store unchanged (null without frame).
inline LineRecord *bulkAppendRecord(TextStore *store, int16_t n);

// Debug invariant check of the whole store; nothing in release builds.
void checkStore(const TextStore *store);

// Commands.
void cmdCompact(EditInstance *inst, uint8_t *rec);
void cmdGetLineCount(EditInstance *inst, uint8_t *rec);
void cmdCursorLineToTop(EditInstance *inst, uint8_t *rec);
void cmdGetLineAttribute(EditInstance *inst, uint8_t *rec);
void cmdSetLineAttribute(EditInstance *inst, uint8_t *rec);
void cmdGetLineLength(EditInstance *inst, uint8_t *rec);

// ---- private part ---------------------------------------------------------------------------

// bulkAppendRecord beyond its common case: no chunk yet, a new chunk, or implicit tags.
LineRecord *bulkAppendRecordSlow(TextStore *store, int16_t n);

// A record is appended once per line of a load or a bulk copy: the common case, a chunk with
// room and explicit tags, stays inline.
inline LineRecord *bulkAppendRecord(TextStore *store, int16_t n) {
    Chunk *c = store->cacheChunk;
    const int s = recordSize(n);
    if (c == nullptr || c->tagBase != 0 || store->chunkSize - (c->usedEnd - c->buffer) < 10 * s)
        return bulkAppendRecordSlow(store, n);
    auto *r = reinterpret_cast<LineRecord *>(c->usedEnd);
    std::memset(r, 0, LineRecord::kLineHeader);
    r->length = n;
    c->usedEnd += s;
    c->lines += 1;
    linesChanged(store, 1);
    return r;
}
