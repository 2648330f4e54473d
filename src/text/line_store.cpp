// The line store: chunk table upkeep, line lookup with its three caches, and the moves that keep
// every chunk able to take the next edit.
//
// Lines never span chunks, so every change is local to one buffer; a chunk that overflows sheds
// one whole line at a time to a neighbour (or to a new chunk), and small neighbours are gathered
// again once per command list.
#include "text/line_store.h"

#include "kernel/errors.h"
#include "kernel/instance.h"
#include "text/line_tags.h"
#include "text/marks.h"

namespace {

int usedBytes(const Chunk *c) { return static_cast<int>(c->usedEnd - c->buffer); }
int freeBytes(const TextStore *store, const Chunk *c) { return store->chunkSize - usedBytes(c); }

LineRecord *firstRecord(const Chunk *c) { return reinterpret_cast<LineRecord *>(c->buffer); }
LineRecord *nextRecord(LineRecord *r) {
    return reinterpret_cast<LineRecord *>(reinterpret_cast<uint8_t *>(r) + recordSize(r->length));
}
int sizeOf(const LineRecord *r) { return recordSize(r->length); }

// The record walk's read-ahead: walks of more steps fetch the bytes they will cross, plus a margin
// for records longer than the chunk's average, a cache line at a time.
constexpr int kPrefetchSteps = 2;
constexpr intptr_t kPrefetchMargin = 256;
constexpr int kCacheLine = 64;

bool hasEntries(const TextStore *store) {
    return store->chunkTable != nullptr && store->chunkTableEnd > store->chunkTable;
}
Chunk *lastEntry(const TextStore *store) { return store->chunkTableEnd - 1; }

// Overlap-safe move through the host, for moves toward the end of a buffer. The word holding
// the interface pointer lies unaligned inside the packed instance.
void hostMoveBytes(const TextStore *store, const void *source, void *destination, int length) {
    loadField<KernelInterface *>(store->hostRef)->hostMove(length, source, destination);
}

// The record at index i of c, stepping from the chunk's cached line where that is on the way.
// Each step waits for the length it reads, so the step is kept to a load and three additions, and
// the bytes the steps will cross (estimated from the chunk's average record) are fetched ahead
// all at once rather than one cache line after the other.
LineRecord *recordAt(Chunk *c, int i) {
    const uint8_t *r = c->buffer;
    int j = 0;
    if (c->cachedIndex != -1 && i >= c->cachedIndex) {
        r = reinterpret_cast<const uint8_t *>(c->cachedLine);
        j = c->cachedIndex;
    }
    if (i - j > kPrefetchSteps) {  // more than a few steps: i < lines, so lines - j > 0
        const uint8_t *end = c->usedEnd;
        const intptr_t span = (end - r) * (i - j) / (c->lines - j) + kPrefetchMargin;
        if (span < end - r) end = r + span;
        for (const uint8_t *q = r; q < end; q += kCacheLine) __builtin_prefetch(q);
    }
    for (; j < i; ++j) {
        const intptr_t length = reinterpret_cast<const LineRecord *>(r)->length;
        r += (length + (LineRecord::kLineHeader + 3)) & ~intptr_t{3};
    }
    return reinterpret_cast<LineRecord *>(const_cast<uint8_t *>(r));
}

bool fits(const TextStore *store, const Chunk *d, int size) { return size <= freeBytes(store, d); }

// Carries the first line of `from` to the end of `to` (its predecessor). Leaves the lookup cache
// alone; the caller keeps it right. False, with nothing changed, when there is no line or no room.
bool carryFirstLineBack(TextStore *store, Chunk *to, Chunk *from) {
    if (from->lines == 0) return false;
    LineRecord *r = firstRecord(from);
    const int s = sizeOf(r);
    if (!fits(store, to, s)) return false;
    makeTagsExplicit(store, to);
    makeTagsExplicit(store, from);
    std::memcpy(to->usedEnd, r, static_cast<size_t>(s));
    to->usedEnd += s;
    to->lines += 1;
    std::memmove(from->buffer, from->buffer + s, static_cast<size_t>(usedBytes(from) - s));
    from->usedEnd -= s;
    from->lines -= 1;
    to->cachedIndex = -1;
    from->cachedIndex = -1;
    return true;
}

// Room for k more bytes in the chunk of the cache.

// The last resort of makeRoom: split the chunk of line n until line n has a chunk of its own,
// which always has room for a line within maxLineLength. Raises EK_ERR_NO_MEMORY.
bool isolateLine(TextStore *store, int32_t n, int16_t k) {
    locateChunk(store, n);
    Chunk *c = store->cacheChunk;
    if (hasRoom(store, c, k)) return true;
    // lines after n go to a new chunk of their own; they fit there since they sat beside n
    const int index = n - store->cacheFirstLine;
    if (index < c->lines - 1) {
        if (insertChunkAfter(store) == nullptr) return false;
        while (store->cacheChunk->lines - 1 > index) {
            if (!moveLastLineToNext(store)) return false;
        }
    }
    locateChunk(store, n);
    c = store->cacheChunk;
    if (hasRoom(store, c, k)) return true;
    if (c->lines > 1) {  // lines before n remain: n itself moves out
        if (insertChunkAfter(store) == nullptr) return false;
        if (!moveLastLineToNext(store)) return false;
    }
    locateChunk(store, n);
    return hasRoom(store, store->cacheChunk, k);
}

}  // namespace

// ---- construction ---------------------------------------------------------------------------

namespace {
void resetChunkFields(TextStore *store) {
    store->chunkTableBytes = 0;
    store->chunkTableLimit = nullptr;
    store->chunkTableEnd = nullptr;
    store->cacheChunk = nullptr;
    store->chunkTable = nullptr;
    store->mergePending = 0;
    store->tagging = 0;
    store->totalLines = -1;
    store->cacheFirstLine = 1;
}
}  // namespace

void createStore(TextStore *store, EditInstance *inst) {
    store->errorContext = inst->errorContext;
    store->allocator = inst->allocator;
    store->hostRef = inst->hostRef;
    initMarks(store);
    resetChunkFields(store);
    store->maxLineLength = EK_MAX_LINE_LENGTH;
    store->chunkSize = EK_DEFAULT_CHUNK_SIZE;
}

void clearStore(TextStore *store) {
    if (store->chunkTable != nullptr) {
        for (Chunk *c = store->chunkTable; c < store->chunkTableEnd; ++c)
            release(store->allocator, c->buffer, store->chunkSize);
        release(store->allocator, store->chunkTable, store->chunkTableBytes);
    }
    resetMarks(store);
    resetChunkFields(store);
}

void adoptChunks(TextStore *to, TextStore *from) {
    EK_ASSERT(to->chunkTable == nullptr);
    to->chunkTableBytes = from->chunkTableBytes;
    to->totalLines = from->totalLines;
    to->cacheFirstLine = from->cacheFirstLine;
    to->chunkTableLimit = from->chunkTableLimit;
    to->chunkTableEnd = from->chunkTableEnd;
    to->cacheChunk = from->cacheChunk;
    to->chunkTable = from->chunkTable;
    to->mergePending = from->mergePending;
    resetChunkFields(from);
}

void ensureLine(TextStore *store) {
    if (countLines(store) > 0) return;
    // A store whose only entries are empty (a bulk fill that never placed a line) reuses its
    // first entry: the text must not stay without a line.
    Chunk *c = hasEntries(store) ? store->chunkTable : insertChunkAfter(store);
    if (c == nullptr) return;  // refused without a frame
    auto *r = reinterpret_cast<LineRecord *>(c->buffer);
    std::memset(r, 0, LineRecord::kLineHeader);
    r->setLineEnd(EK_EOL_NONE);
    c->lines = 1;
    c->usedEnd = c->buffer + recordSize(0);
    c->cachedIndex = -1;
    store->totalLines = -1;
    resetLookupCache(store);
}

// ---- lookup -----------------------------------------------------------------------------------

int32_t sumLines(TextStore *store) {
    if (store->totalLines >= 0) return store->totalLines;
    int32_t sum = 0;
    if (store->chunkTable != nullptr)
        for (const Chunk *c = store->chunkTable; c < store->chunkTableEnd; ++c) sum += c->lines;
    store->totalLines = sum;
    return sum;
}

// The walk ends on the same entry wherever it starts (a line of the text is in exactly one chunk
// with lines; the walk passes over empty chunks in both directions, and lines outside the text
// end at the first or the last entry), so it starts from the cache or from either end of the
// table, whichever is nearest in lines, and steps four entries at a time while it can.
void walkToChunk(TextStore *store, int32_t n) {
    Chunk *c = store->cacheChunk;
    if (c == nullptr) return;  // no chunk yet
    int32_t f = store->cacheFirstLine;
    if (f <= n && n < f + c->lines) return;  // already there (the walk would not move)
    Chunk *const first = store->chunkTable;
    Chunk *const last = lastEntry(store);
    const int64_t target = n;
    int64_t distance = target >= f ? target - f : f - target;
    if (target - 1 < distance) {  // nearer to line 1 (or before it)?
        c = first;
        f = 1;
        distance = target - 1;
    }
    if (store->totalLines >= 0) {  // the last entry's first line is known
        const int32_t lastFirst = store->totalLines - last->lines + 1;
        if (target - lastFirst >= 0 ? target - lastFirst < distance : lastFirst - target < distance) {
            c = last;
            f = lastFirst;
        }
    }
    while (f > n && c != first) {
        // four steps back while the fourth would still be taken: line n lies before c[-3]
        while (c - first >= 4 && f - (c[-1].lines + c[-2].lines + c[-3].lines) > n) {
            f -= c[-1].lines + c[-2].lines + c[-3].lines + c[-4].lines;
            c -= 4;
        }
        if (f <= n) break;
        --c;
        f -= c->lines;
    }
    while (n >= f + c->lines && c != last) {
        // four steps forward while line n lies beyond c[3]
        while (last - c >= 4) {
            const int32_t after = f + c[0].lines + c[1].lines + c[2].lines + c[3].lines;
            if (n < after) break;
            f = after;
            c += 4;
        }
        if (n < f + c->lines || c == last) break;
        f += c->lines;
        ++c;
    }
    store->cacheChunk = c;
    store->cacheFirstLine = f;
}

LineRecord *findLine(TextStore *store, int32_t n) {
    locateChunk(store, n);
    Chunk *c = store->cacheChunk;
    EK_ASSERT(c != nullptr && n >= store->cacheFirstLine && n < store->cacheFirstLine + c->lines);
    const int16_t i = static_cast<int16_t>(n - store->cacheFirstLine);
    LineRecord *r = recordAt(c, i);
    if (i != c->cachedIndex) c->cachedTabs = -1;
    c->cachedIndex = i;
    c->cachedLine = r;
    return r;
}

LineRef findLineRef(TextStore *store, int32_t n) {
    LineRecord *r = getLine(store, n);
    Chunk *c = store->cacheChunk;
    if (c->cachedTabs == -1) {  // counted tab by tab: lines hold few
        int16_t tabs = 0;
        const uint8_t *end = r->bytes() + r->length;
        for (const uint8_t *p = r->bytes(); p < end; ++p) {
            p = static_cast<const uint8_t *>(std::memchr(p, '\t', static_cast<size_t>(end - p)));
            if (p == nullptr) break;
            ++tabs;
        }
        c->cachedTabs = tabs;
    }
    return LineRef{r, c->cachedTabs};
}

bool isLastLine(TextStore *store, int32_t n) {
    LineRecord *r = getLine(store, n);
    const Chunk *c = store->cacheChunk;
    if (reinterpret_cast<uint8_t *>(nextRecord(r)) != c->usedEnd) return false;
    // chunks left empty by a bulk fill hold no line after this one
    for (const Chunk *d = c + 1; d < store->chunkTableEnd; ++d)
        if (d->lines != 0) return false;
    return true;
}

void limitLine(TextStore *store, int32_t *line, int32_t d) {
    const int32_t n = loadField<int32_t>(line);
    locateChunk(store, n);
    const Chunk *c = store->cacheChunk;
    const int32_t lines = c != nullptr ? c->lines : 0;
    const int32_t v = lines > 0 ? store->cacheFirstLine + lines - 1 + d : store->cacheFirstLine + d;
    if (v < n) storeField<int32_t>(line, v);
}

// ---- chunks -----------------------------------------------------------------------------------

Chunk *insertChunkAfter(TextStore *store) {
    constexpr int entry = static_cast<int>(sizeof(Chunk));
    if (store->chunkTable == nullptr) {
        const int16_t bytes = static_cast<int16_t>(kChunkTableFirst * entry);
        void *table = allocateOrRaise(store->allocator, store->errorContext, bytes);
        if (table == nullptr) return nullptr;
        std::memset(table, 0, static_cast<size_t>(bytes));
        store->chunkTable = static_cast<Chunk *>(table);
        store->chunkTableBytes = bytes;
        store->chunkTableEnd = store->chunkTable;
        store->chunkTableLimit = store->chunkTable + kChunkTableFirst;
        store->cacheChunk = nullptr;
        store->cacheFirstLine = 1;
    }
    if (store->chunkTableEnd == store->chunkTableLimit) {  // full: grow by up to 16 entries
        const int capacity = static_cast<int>(store->chunkTableLimit - store->chunkTable);
        int grow = kChunkTableStep;
        if (capacity + grow > kMaxChunkEntries) grow = kMaxChunkEntries - capacity;
        if (grow <= 0) {
            raise(store->errorContext, EK_ERR_NO_MEMORY);
            return nullptr;
        }
        const int16_t newBytes = static_cast<int16_t>(store->chunkTableBytes + grow * entry);
        void *table = resize(store->allocator, store->chunkTable, store->chunkTableBytes, newBytes);
        if (table == nullptr) {  // the old table stays
            raise(store->errorContext, EK_ERR_NO_MEMORY);
            return nullptr;
        }
        auto *fresh = static_cast<Chunk *>(table);
        const ptrdiff_t used = store->chunkTableEnd - store->chunkTable;
        if (store->cacheChunk != nullptr) store->cacheChunk = fresh + (store->cacheChunk - store->chunkTable);
        store->chunkTable = fresh;
        store->chunkTableEnd = fresh + used;
        store->chunkTableLimit = fresh + capacity + grow;
        store->chunkTableBytes = newBytes;
        std::memset(fresh + capacity, 0, static_cast<size_t>(grow * entry));
    }
    auto *buffer = static_cast<uint8_t *>(allocateOrRaise(store->allocator, store->errorContext, store->chunkSize));
    if (buffer == nullptr) return nullptr;
    std::memset(buffer, 0, static_cast<size_t>(store->chunkSize));

    Chunk *e;
    if (store->cacheChunk == nullptr) {  // the first entry
        e = store->chunkTable;
        store->cacheChunk = e;
        store->cacheFirstLine = 1;
    } else {
        e = store->cacheChunk + 1;
        hostMoveBytes(store, e, e + 1, static_cast<int>((store->chunkTableEnd - e) * entry));
    }
    std::memset(static_cast<void *>(e), 0, sizeof(Chunk));
    e->cachedIndex = -1;
    e->buffer = buffer;
    e->usedEnd = buffer;
    store->chunkTableEnd += 1;
    store->mergePending = 1;
    return e;
}

void removeChunk(TextStore *store, Chunk *entry) {
    EK_ASSERT(entry >= store->chunkTable && entry < store->chunkTableEnd);
    release(store->allocator, entry->buffer, store->chunkSize);
    const int32_t goneLines = entry->lines;
    std::memmove(static_cast<void *>(entry), entry + 1,
                 static_cast<size_t>(store->chunkTableEnd - (entry + 1)) * sizeof(Chunk));
    store->chunkTableEnd -= 1;
    // Keep the lookup pair right: a cached chunk behind the entry slides down with its lines
    // renumbered; a cached removed entry is taken by the one that slid into its place.
    Chunk *c = store->cacheChunk;
    if (c == nullptr) return;
    if (c > entry) {
        store->cacheChunk = c - 1;
        store->cacheFirstLine -= goneLines;
    } else if (c == entry && entry == store->chunkTableEnd) {  // it was the last entry
        if (entry == store->chunkTable) {
            store->cacheChunk = nullptr;
            store->cacheFirstLine = 1;
        } else {
            store->cacheChunk = entry - 1;
            store->cacheFirstLine -= store->cacheChunk->lines;
        }
    }
}

bool moveLastLineToNext(TextStore *store) {
    Chunk *c = store->cacheChunk;
    if (c == nullptr || c == lastEntry(store) || c->lines == 0) return false;
    Chunk *next = c + 1;
    LineRecord *r = recordAt(c, c->lines - 1);
    const int s = sizeOf(r);
    if (!fits(store, next, s)) return false;
    makeTagsExplicit(store, c);
    makeTagsExplicit(store, next);
    hostMoveBytes(store, next->buffer, next->buffer + s, usedBytes(next));
    std::memcpy(next->buffer, r, static_cast<size_t>(s));
    next->usedEnd += s;
    next->lines += 1;
    c->usedEnd -= s;
    c->lines -= 1;
    c->cachedIndex = -1;
    next->cachedIndex = -1;
    // emptied: the entries slide down and the cache designates the next chunk, same first line
    if (c->lines == 0) removeChunk(store, c);
    return true;
}

bool moveTailToNext(TextStore *store, int32_t keep) {
    Chunk *c = store->cacheChunk;
    if (c == nullptr || keep < 0) return false;
    if (keep >= c->lines) return true;  // nothing follows
    if (c == lastEntry(store)) return false;
    Chunk *next = c + 1;
    uint8_t *tail = reinterpret_cast<uint8_t *>(recordAt(c, keep));
    const int s = static_cast<int>(c->usedEnd - tail);
    if (!fits(store, next, s)) return false;
    makeTagsExplicit(store, c);
    makeTagsExplicit(store, next);
    if (usedBytes(next) > 0) hostMoveBytes(store, next->buffer, next->buffer + s, usedBytes(next));
    std::memcpy(next->buffer, tail, static_cast<size_t>(s));
    next->usedEnd += s;
    next->lines += c->lines - keep;
    c->usedEnd = tail;
    c->lines = keep;
    c->cachedIndex = -1;
    next->cachedIndex = -1;
    if (c->lines == 0) removeChunk(store, c);  // as the last single move would
    return true;
}

bool moveFirstLineToPrevious(TextStore *store) {
    Chunk *c = store->cacheChunk;
    if (c == nullptr || c == store->chunkTable) return false;
    Chunk *previous = c - 1;
    if (!carryFirstLineBack(store, previous, c)) return false;
    store->cacheFirstLine += 1;
    if (c->lines == 0) {
        removeChunk(store, c);
        store->cacheChunk = previous;
        store->cacheFirstLine -= previous->lines;
    }
    return true;
}

bool takeFirstLineOfNext(TextStore *store) {
    Chunk *c = store->cacheChunk;
    if (c == nullptr) return false;
    // empty chunks are passed over: the line wanted is the first one after c
    while (c != lastEntry(store) && c[1].lines == 0) removeChunk(store, c + 1);
    if (c == lastEntry(store)) return false;
    Chunk *next = c + 1;
    if (!carryFirstLineBack(store, c, next)) return false;
    if (next->lines == 0) removeChunk(store, next);
    return true;
}

void makeRoomAround(TextStore *store, int32_t n, int16_t k) {
    locateChunk(store, n);
    if (store->cacheChunk == nullptr) return;
    if (hasRoom(store, store->cacheChunk, k)) return;
    bool done = false;
    for (int pass = 0; pass < 2 && !done; ++pass) {
        if (pass == 1) compactChunks(store);
        for (int attempt = 0; attempt < 4; ++attempt) {
            locateChunk(store, n);
            Chunk *c = store->cacheChunk;
            if (hasRoom(store, c, k)) {
                makeTagsExplicit(store, c);
                done = true;
                break;
            }
            if (moveFirstLineToPrevious(store)) continue;
            if (moveLastLineToNext(store)) continue;
            if (store->chunkTable->lines == 0) {  // an empty first chunk frees its entry
                resetLookupCache(store);
                removeChunk(store, store->chunkTable);
                locateChunk(store, n);
            }
            if (insertChunkAfter(store) == nullptr) return;  // refused without a frame
            if (!moveLastLineToNext(store)) break;
        }
    }
    resetLookupCache(store);
    locateChunk(store, n);
    if (done) return;
    // Two passes may not suffice for a chunk of many short lines: the write that follows must
    // not pass the buffer end, so split until line n has room, or fail.
    if (!isolateLine(store, n, k)) {
        raise(store->errorContext, EK_ERR_NO_MEMORY);
        return;
    }
    makeTagsExplicit(store, store->cacheChunk);
    resetLookupCache(store);
    locateChunk(store, n);
}

LineRef resizeLineRecord(TextStore *store, int32_t n, int16_t k) {
    const LineRef before = getLineRef(store, n);
    LineRecord *r = before.record;
    if (k > 0) {
        makeRoom(store, n, k);
        r = getLine(store, n);
    }
    Chunk *c = store->cacheChunk;
    uint8_t *base = reinterpret_cast<uint8_t *>(r);
    uint8_t *newEnd = base + recordSize(r->length + k);
    uint8_t *oldEnd = base + recordSize(r->length);
    // makeRoom refused without a frame to land in: the record stays as it is
    if (newEnd - oldEnd > freeBytes(store, c)) return LineRef{r, before.tabs};
    if (newEnd != oldEnd) {
        hostMoveBytes(store, oldEnd, newEnd, static_cast<int>(c->usedEnd - oldEnd));
        c->usedEnd += newEnd - oldEnd;
    }
    return LineRef{r, before.tabs};
}

namespace {
// The first entry from p whose pair with the next entry fits in one buffer, or the last entry when
// none does; *used is p's used bytes on entry and the result's on return. Four pairs are tested at
// a time while none fits.
Chunk *firstFittingPair(Chunk *p, const Chunk *last, int chunkSize, int *used) {
    int u0 = *used;
    for (; last - p >= 4; p += 4) {
        const int u1 = usedBytes(p + 1), u2 = usedBytes(p + 2), u3 = usedBytes(p + 3), u4 = usedBytes(p + 4);
        if ((u0 + u1 < chunkSize) | (u1 + u2 < chunkSize) | (u2 + u3 < chunkSize) | (u3 + u4 < chunkSize)) break;
        u0 = u4;
    }
    for (; p < last; ++p) {
        const int usedNext = usedBytes(p + 1);
        if (u0 + usedNext < chunkSize) break;
        u0 = usedNext;
    }
    *used = u0;
    return p;
}
}  // namespace

// The pass looks only at the sizes between pairs that fit in one buffer; entries before the first
// such pair stay as they are, and so does a lookup pair on them. A pair at or after it ends on the
// chunk that holds the first line of the chunk it designated, found on the way, so that the next
// lookup near the last edit stays short.
void mergeChunks(TextStore *store) {
    if (store->mergePending == 0) return;
    store->mergePending = 0;
    if (!hasEntries(store)) return;
    const int chunkSize = store->chunkSize;
    int used = usedBytes(store->chunkTable);
    Chunk *p = firstFittingPair(store->chunkTable, lastEntry(store), chunkSize, &used);
    if (p == lastEntry(store)) return;  // no pair fits
    const bool track = store->cacheChunk >= p;
    const int32_t cachedLine = store->cacheFirstLine;
    int32_t pFirst = cachedLine;  // p's first line, known from the pair while it is needed
    if (track)
        for (const Chunk *c = p; c < store->cacheChunk; ++c) pFirst -= c->lines;
    Chunk *keep = nullptr;
    int32_t keepFirst = 1;
    while (p + 1 < store->chunkTableEnd) {
        Chunk *next = p + 1;
        const int usedNext = usedBytes(next);
        if (used + usedNext < chunkSize) {
            makeTagsExplicit(store, p);
            makeTagsExplicit(store, next);
            p->lines += next->lines;
            std::memcpy(p->usedEnd, next->buffer, static_cast<size_t>(usedNext));
            p->usedEnd += usedNext;
            p->cachedIndex = -1;
            used += usedNext;
            next->lines = 0;  // its lines now belong to p
            removeChunk(store, next);
            continue;
        }
        // p takes no more lines, nor do the entries up to the next pair that fits: the one that
        // holds the cache's line keeps the cache
        used = usedNext;
        Chunk *q = firstFittingPair(next, lastEntry(store), chunkSize, &used);
        if (!track || keep != nullptr) p = q;
        for (; p < q; ++p) {
            if (track && keep == nullptr && cachedLine < pFirst + p->lines) {
                keep = p;
                keepFirst = pFirst;
            }
            pFirst += p->lines;
        }
    }
    if (!track) return;  // removeChunk left the pair before p alone
    if (keep == nullptr) {  // the line is in the last entry, or beyond the text
        keep = p;
        keepFirst = pFirst;
    }
    store->cacheChunk = keep;
    store->cacheFirstLine = keepFirst;
}

bool compactChunks(TextStore *store) {
    bool moved = false;
    if (!hasEntries(store)) return false;
    Chunk *p = store->chunkTable;
    while (p + 1 < store->chunkTableEnd) {
        Chunk *next = p + 1;
        p->cachedIndex = -1;
        auto *r = reinterpret_cast<uint8_t *>(next->buffer);
        int32_t m = 0;
        while (r < next->usedEnd) {
            const int s = sizeOf(reinterpret_cast<LineRecord *>(r));
            if (usedBytes(p) + s >= store->chunkSize) break;
            makeTagsExplicit(store, p);
            makeTagsExplicit(store, next);
            std::memcpy(p->usedEnd, r, static_cast<size_t>(s));
            p->usedEnd += s;
            r += s;
            ++m;
        }
        p->lines += m;
        if (m > 0) moved = true;
        if (r >= next->usedEnd) {  // all moved, or it was empty
            next->lines = 0;
            removeChunk(store, next);
        } else if (m > 0) {
            const int rest = static_cast<int>(next->usedEnd - r);
            std::memmove(next->buffer, r, static_cast<size_t>(rest));
            next->usedEnd = next->buffer + rest;
            next->cachedIndex = -1;
            next->lines -= m;
            ++p;
        } else {
            ++p;
        }
    }
    resetLookupCache(store);
    return moved;
}

void resetLookupCache(TextStore *store) {
    store->cacheChunk = hasEntries(store) ? store->chunkTable : nullptr;
    store->cacheFirstLine = 1;
}

LineRecord *bulkAppendRecordSlow(TextStore *store, int16_t n) {
    const int s = recordSize(n);
    Chunk *c = store->cacheChunk;
    if (c == nullptr) {
        c = insertChunkAfter(store);
        if (c == nullptr) return nullptr;
    } else if (freeBytes(store, c) < 10 * s) {
        if (insertChunkAfter(store) == nullptr) return nullptr;
        // the cache follows the fill into the new chunk
        store->cacheFirstLine += store->cacheChunk->lines;
        store->cacheChunk += 1;
        c = store->cacheChunk;
    }
    makeTagsExplicit(store, c);
    auto *r = reinterpret_cast<LineRecord *>(c->usedEnd);
    std::memset(r, 0, LineRecord::kLineHeader);
    r->length = n;
    c->usedEnd += s;
    c->lines += 1;
    linesChanged(store, 1);
    return r;
}

// ---- invariant check --------------------------------------------------------------------------

void checkStore(const TextStore *store) {
#ifndef NDEBUG
    EK_ASSERT(store->chunkSize >= EK_MIN_CHUNK_SIZE);
    EK_ASSERT(store->maxLineLength == EK_MAX_LINE_LENGTH);
    EK_ASSERT(store->tagging == 0 || store->tagging == 1);
    if (store->chunkTable == nullptr) {
        EK_ASSERT(store->chunkTableBytes == 0 && store->chunkTableEnd == nullptr);
        EK_ASSERT(store->chunkTableLimit == nullptr && store->cacheChunk == nullptr);
        EK_ASSERT(store->totalLines <= 0 && store->cacheFirstLine == 1);
        return;
    }
    const int capacity = static_cast<int>(store->chunkTableLimit - store->chunkTable);
    EK_ASSERT(store->chunkTableBytes == capacity * static_cast<int>(sizeof(Chunk)));
    EK_ASSERT(capacity == kMaxChunkEntries ||
              (capacity >= kChunkTableFirst && (capacity - kChunkTableFirst) % kChunkTableStep == 0));
    EK_ASSERT(store->chunkTableEnd >= store->chunkTable && store->chunkTableEnd <= store->chunkTableLimit);
    if (store->chunkTableEnd == store->chunkTable)
        EK_ASSERT(store->cacheChunk == nullptr);
    else
        EK_ASSERT(store->cacheChunk >= store->chunkTable && store->cacheChunk < store->chunkTableEnd);

    int32_t sum = 0;
    for (const Chunk *c = store->chunkTable; c < store->chunkTableEnd; ++c) {
        if (c == store->cacheChunk) EK_ASSERT(store->cacheFirstLine == sum + 1);
        EK_ASSERT(c->buffer != nullptr && c->usedEnd >= c->buffer);
        EK_ASSERT(usedBytes(c) <= store->chunkSize);
        if (store->tagging == 0) EK_ASSERT(c->tagBase == 0);
        const uint8_t *r = c->buffer;
        int32_t count = 0;
        while (r < c->usedEnd) {
            const auto *rec = reinterpret_cast<const LineRecord *>(r);
            EK_ASSERT(rec->length >= 0 && rec->length <= store->maxLineLength);
            EK_ASSERT(rec->lineEnd() <= EK_EOL_NONE);
            if (count == c->cachedIndex) {
                EK_ASSERT(reinterpret_cast<const uint8_t *>(c->cachedLine) == r);
                if (c->cachedTabs != -1) {
                    int16_t tabs = 0;
                    for (int i = 0; i < rec->length; ++i)
                        if (rec->bytes()[i] == '\t') ++tabs;
                    EK_ASSERT(c->cachedTabs == tabs);
                }
            }
            r += recordSize(rec->length);
            ++count;
        }
        EK_ASSERT(r == c->usedEnd);  // records lie back to back up to usedEnd
        EK_ASSERT(count == c->lines);
        EK_ASSERT(c->cachedIndex >= -1 && c->cachedIndex < c->lines);
        sum += c->lines;
    }
    EK_ASSERT(store->totalLines == -1 || store->totalLines == sum);
#else
    (void)store;
#endif
}

// ---- commands ---------------------------------------------------------------------------------

void cmdCompact(EditInstance *inst, uint8_t *rec) {
    bool moved = compactChunks(&inst->text);
    if (!moved) moved = compactChunks(&inst->undoText);
    *argPtr<uint8_t>(rec, 2) = moved ? 1 : 0;
}

void cmdGetLineCount(EditInstance *inst, uint8_t *rec) {
    TextStore *text = &inst->text;
    int32_t n = countLines(text);
    if (n == 1) {  // the empty text: one empty line without a line end
        const LineRecord *r = getLine(text, 1);
        if (r->length == 0 && r->lineEnd() == EK_EOL_NONE) n = 0;
    }
    storeField<int32_t>(argPtr(rec, 2), n);
}

void cmdCursorLineToTop(EditInstance *inst, uint8_t *) {
    EditView *view = currentView(inst);
    if (view == nullptr) return;
    const int32_t line = view->cursor.line;
    if (line <= countLines(&inst->text)) view->topLine = line;
}

namespace {
// The record of a line named by a command, or null when the line is not in the text.
LineRecord *commandLine(TextStore *text, int32_t line) {
    if (line < 1 || line > countLines(text)) return nullptr;
    return getLine(text, line);
}
}  // namespace

void cmdGetLineAttribute(EditInstance *inst, uint8_t *rec) {
    const LineRecord *r = commandLine(&inst->text, argI32(rec, 2));
    storeField<int16_t>(argPtr(rec, 6), static_cast<int16_t>(r != nullptr ? r->attribute() : 0));
}

void cmdSetLineAttribute(EditInstance *inst, uint8_t *rec) {
    LineRecord *r = commandLine(&inst->text, argI32(rec, 2));
    if (r != nullptr) r->setAttribute(static_cast<uint16_t>(argI16(rec, 6)) & 0x1fff);
}

void cmdGetLineLength(EditInstance *inst, uint8_t *rec) {
    const LineRecord *r = commandLine(&inst->text, argI32(rec, 2));
    storeField<int16_t>(argPtr(rec, 6), r != nullptr ? r->length : static_cast<int16_t>(0));
}
