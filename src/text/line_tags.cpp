// Line tags: implicit per-chunk numbering, its resolution into records, and the tag commands.
#include "text/line_tags.h"

#include "command/handlers.h"
#include "kernel/instance.h"

namespace {

// Records lie back to back, each taking recordSize(length) bytes. After a chunk's last record the
// result points past it, so callers stop by the chunk's line count and don't read through it.
LineRecord *nextRecord(LineRecord *r) {
    return reinterpret_cast<LineRecord *>(reinterpret_cast<uint8_t *>(r) + recordSize(r->length));
}

bool hasEntries(const TextStore *store) {
    return store->chunkTable != nullptr && store->chunkTableEnd > store->chunkTable;
}

}  // namespace

void makeTagsExplicit(TextStore *, Chunk *chunk) {
    if (chunk->tagBase == 0) return;  // already explicit
    auto *r = reinterpret_cast<LineRecord *>(chunk->buffer);
    // With tagBase 11 and three lines, the records receive 11, 12 and 13.
    for (int32_t i = 0; i < chunk->lines; ++i, r = nextRecord(r)) r->tag = chunk->tagBase + i;
    // Cleared only after the loop, which still derives each tag from it; 0 is what marks the chunk
    // as explicit.
    chunk->tagBase = 0;
}

void startTags(TextStore *store) {
    if (store->tagging != 0) return;
    if (hasEntries(store)) {
        // Numbering from 1 keeps the first base distinct from 0, the mark of an explicit chunk.
        // Chunks of 3 and 4 lines get bases 1 and 4.
        int32_t first = 1;
        for (Chunk *c = store->chunkTable; c < store->chunkTableEnd; ++c) {
            c->tagBase = first;
            first += c->lines;
        }
    }
    store->tagging = 1;
}

void stopTags(TextStore *store) {
    if (store->tagging != 1) return;
    if (hasEntries(store)) {
        for (Chunk *c = store->chunkTable; c < store->chunkTableEnd; ++c) {
            c->tagBase = 0;
            auto *r = reinterpret_cast<LineRecord *>(c->buffer);
            for (int32_t i = 0; i < c->lines; ++i, r = nextRecord(r)) r->tag = 0;
        }
    }
    store->tagging = 0;
}

int32_t tagOf(TextStore *store, int32_t n) {
    if (n < 1 || n > countLines(store)) return 0;
    locateChunk(store, n);
    const Chunk *c = store->cacheChunk;
    if (c->tagBase != 0) return c->tagBase + (n - store->cacheFirstLine);
    return getLine(store, n)->tag;
}

int32_t lineOfTag(TextStore *store, int32_t t) {
    if (!hasEntries(store)) return 0;
    // implicit chunks first: one step per chunk
    int32_t n = 1;
    for (const Chunk *c = store->chunkTable; c < store->chunkTableEnd; ++c) {
        // The difference is taken in 64 bits so that a negative base and a large t cannot overflow
        // it.
        if (c->tagBase != 0 && c->tagBase <= t && static_cast<int64_t>(t) - c->tagBase < c->lines)
            return n + (t - c->tagBase);
        n += c->lines;
    }
    // then the records of the explicit chunks, in text order
    n = 1;
    for (const Chunk *c = store->chunkTable; c < store->chunkTableEnd; ++c) {
        if (c->tagBase != 0) {
            // Skipped chunks still count, since n has to be a line number of the whole text.
            n += c->lines;
            continue;
        }
        auto *r = reinterpret_cast<LineRecord *>(c->buffer);
        for (int32_t i = 0; i < c->lines; ++i, r = nextRecord(r), ++n)
            if (r->tag == t) return n;
    }
    return 0;
}

// The array needs room for count * 4 bytes, as elements for lines outside the text are written
// too, with 0.
void getTags(TextStore *store, int32_t first, int32_t count, uint8_t *tags) {
    for (int32_t i = 0; i < count; ++i) {
        // The sum is 64 bits wide because first + i may exceed INT32_MAX; such a line gets tag 0.
        const int64_t line = static_cast<int64_t>(first) + i;
        const int32_t tag = line <= INT32_MAX ? tagOf(store, static_cast<int32_t>(line)) : 0;
        storeField<int32_t>(tags + static_cast<size_t>(i) * sizeof(int32_t), tag);
    }
}

void setTags(TextStore *store, int32_t first, int32_t count, const uint8_t *tags) {
    const int32_t total = countLines(store);
    if (total < first || count <= 0) return;
    // the run stops at the last line; element i stays with line first + i
    int64_t last = static_cast<int64_t>(first) + count - 1;
    if (last > total) last = total;
    for (int64_t line = first < 1 ? 1 : first; line <= last; ++line) {
        const int32_t tag = loadField<int32_t>(tags + static_cast<size_t>(line - first) * sizeof(int32_t));
        LineRecord *r = getLine(store, static_cast<int32_t>(line));
        // Has to precede the store below, or the implicit numbering would overwrite the new tag.
        // Tags are written in place, so r stays valid.
        makeTagsExplicit(store, store->cacheChunk);
        r->tag = tag;
    }
}

// ---- commands ---------------------------------------------------------------------------------

void cmdStartTags(EditInstance *inst, uint8_t *) { startTags(&inst->text); }

void cmdStopTags(EditInstance *inst, uint8_t *) { stopTags(&inst->text); }

void cmdGetTagging(EditInstance *inst, uint8_t *rec) { *argPtr<uint8_t>(rec, 2) = inst->text.tagging; }

void cmdGetLineTag(EditInstance *inst, uint8_t *rec) {
    storeField<int32_t>(argPtr(rec, 6), tagOf(&inst->text, argI32(rec, 2)));
}

void cmdGoToTag(EditInstance *inst, uint8_t *rec) {
    const int32_t n = lineOfTag(&inst->text, argI32(rec, 2));
    if (n == 0) {  // no line carries the tag
        // Byte 1 of the record is written only on failure; otherwise it keeps what the caller put
        // there.
        rec[1] = 1;
        return;
    }
    EditView *view = currentView(inst);
    if (view != nullptr) view->cursor = makePos(n, 1);  // column 1; no undo record, no scrolling
}

void cmdGetTags(EditInstance *inst, uint8_t *rec) {
    getTags(&inst->text, argI32(rec, 2), argI32(rec, 6), argPtr<uint8_t>(rec, 10));
}

void cmdSetTags(EditInstance *inst, uint8_t *rec) {
    setTags(&inst->text, argI32(rec, 2), argI32(rec, 6), argPtr<const uint8_t>(rec, 10));
}
