// Line editing primitives: split, join, range deletion, gaps, bulk copies between stores and the
// insertion of copied text, each followed by the mark rule that matches it.
//
// A record pointer is fetched again after every call that may grow a line or move lines between
// chunks; records only ever move inside their buffer or to a neighbouring chunk.
#include "text/line_edit.h"

#include "kernel/errors.h"
#include "text/line_tags.h"
#include "text/marks.h"
#include "text/scanning.h"

namespace {

KernelInterface *kernelOfStore(const TextStore *store) { return loadField<KernelInterface *>(store->hostRef); }

// Overlap-safe move through the host (moves toward the end of a buffer, record shifts).
void hostMoveBytes(const TextStore *store, const void *source, void *destination, int length) {
    kernelOfStore(store)->hostMove(length, source, destination);
}

uint8_t *recordStart(LineRecord *r) { return reinterpret_cast<uint8_t *>(r); }
uint8_t *recordEnd(LineRecord *r) { return recordStart(r) + recordSize(r->length); }
LineRecord *recordAt(uint8_t *at) { return reinterpret_cast<LineRecord *>(at); }

void writeNewHeader(LineRecord *r, int16_t length, int lineEnd) {
    r->length = length;
    r->tag = 0;
    r->endAndAttribute = 0;
    r->setLineEnd(lineEnd);
    r->state = EK_STATE_UNKNOWN;
}

// Line n with the tags of its chunk made explicit, so that its `tag` field is the line's tag.
LineRecord *explicitLine(TextStore *store, int32_t n) {
    LineRecord *r = getLine(store, n);
    makeTagsExplicit(store, store->cacheChunk);
    return r;
}

// Line `line` takes the identity (tag and attribute) of line `donor`.
void takeIdentity(TextStore *store, int32_t line, int32_t donor) {
    const LineRecord *from = explicitLine(store, donor);
    const int32_t tag = from->tag;
    const int attribute = from->attribute();
    LineRecord *to = explicitLine(store, line);
    to->tag = tag;
    to->setAttribute(attribute);
}

bool blankBefore(const TextStore *store, const LineRecord *r, int16_t column) {
    return leadingBlanks(r, kernelOfStore(store)) >= column;
}

// Makes line n's record k bytes larger (a resizeLineRecord that reports failure): null when the
// room could not be made and the raise had no frame to land in.
LineRecord *growLine(TextStore *store, int32_t n, int16_t k) {
    makeRoom(store, n, k);
    LineRecord *r = getLine(store, n);
    const Chunk *c = store->cacheChunk;
    const int growth = recordSize(r->length + k) - recordSize(r->length);
    if (growth > store->chunkSize - static_cast<int>(c->usedEnd - c->buffer)) return nullptr;
    return resizeLineRecord(store, n, k).record;
}

// The growth of line n's record that a split at column asks for: the record's space becomes
// exactly that of the two records.
int16_t splitGrowth(int16_t length, int16_t column) {
    return static_cast<int16_t>(recordSize(column) + recordSize(length - column) - LineRecord::kLineHeader - length);
}

// Whether the two records of the split could not share a buffer even with the line alone in it:
// makeRoom could never make the room, so the new line must start a chunk of its own.
bool splitNeedsTwoChunks(const TextStore *store, int16_t length, int16_t column) {
    return recordSize(length) + splitGrowth(length, column) >= store->chunkSize;
}

// Makes line n the last line of its chunk, the lines after it moving in order into a new chunk,
// and makes sure an empty chunk follows it. False when a chunk could not be had (the raise found
// no frame); lines already moved stay moved, the text as it was.
bool clearChunkAfter(TextStore *store, int32_t n) {
    locateChunk(store, n);
    const int32_t following = store->cacheFirstLine + store->cacheChunk->lines - 1 - n;
    if (following > 0) {
        if (insertChunkAfter(store) == nullptr) return false;
        // The lines after n shared a buffer of the same size with it: the new one takes them all.
        for (int32_t i = 0; i < following; ++i) {
            const bool moved = moveLastLineToNext(store);
            EK_ASSERT(moved);
            if (!moved) return false;
        }
        locateChunk(store, n);
    }
    const Chunk *c = store->cacheChunk;
    if (c + 1 < store->chunkTableEnd && c[1].lines == 0) return true;  // an empty chunk follows?
    return insertChunkAfter(store) != nullptr;
}

// splitLine for a line whose halves cannot share a buffer: the tail becomes the first line of
// the (empty) chunk after line n's.
void splitAcrossChunks(TextStore *store, TextPos p) {
    const int32_t n = p.line;
    if (!clearChunkAfter(store, n)) return;
    LineRecord *r = getLine(store, n);
    Chunk *c = store->cacheChunk;
    Chunk *next = c + 1;
    makeTagsExplicit(store, c);
    const int16_t tailLength = static_cast<int16_t>(r->length - p.column);
    LineRecord *tail = recordAt(next->buffer);
    std::memcpy(tail->bytes(), r->bytes() + p.column, static_cast<size_t>(tailLength));
    writeNewHeader(tail, tailLength, r->lineEnd());
    next->usedEnd = recordEnd(tail);
    next->lines = 1;
    next->tagBase = 0;
    next->cachedIndex = -1;
    next->cachedTabs = -1;
    r->length = p.column;
    if (r->lineEnd() == EK_EOL_NONE) r->setLineEnd(EK_EOL_DEFAULT);  // it has a successor now
    c->usedEnd = recordEnd(r);  // line n is the last of its chunk
    c->cachedIndex = -1;
    c->cachedTabs = -1;
    linesChanged(store, 1);  // the lookup pair stays on c, whose first line has not moved
    marksAfterSplit(store, p);
}

enum class Together { adjacent, joined, failed };

// Joins line n (alone in its chunk) with line n + 1, the first line of the next chunk, without
// moving n + 1 first: at the smallest chunk sizes the two records may not share an empty buffer
// although the joined record fits one.
void joinAcrossChunks(TextStore *store, int32_t n) {
    LineRecord *r1 = getLine(store, n);
    Chunk *c1 = store->cacheChunk;
    Chunk *c2 = c1 + 1;
    LineRecord *r2 = recordAt(c2->buffer);
    makeTagsExplicit(store, c1);
    makeTagsExplicit(store, c2);
    const int16_t length2 = r2->length;
    const int size2 = recordSize(length2);
    std::memcpy(r1->bytes() + r1->length, r2->bytes(), static_cast<size_t>(length2));
    r1->length = static_cast<int16_t>(r1->length + length2);
    c1->usedEnd = recordEnd(r1);
    std::memmove(c2->buffer, c2->buffer + size2, static_cast<size_t>(c2->usedEnd - c2->buffer - size2));
    c2->usedEnd -= size2;
    c2->lines -= 1;
    c1->cachedIndex = -1;
    c2->cachedIndex = -1;
    linesChanged(store, -1);
    if (c2->lines == 0) removeChunk(store, c2);  // behind the lookup pair, which stays on c1
}

// Whether line n ends its chunk, line n + 1 begins the next one, and the joined record fits where
// line n's record lies: then the two join without a chunk of their own, which a join that only
// undoes a split (of a line that filled its chunk) must manage without memory.
bool joinsInPlace(TextStore *store, int32_t n) {
    locateChunk(store, n);
    const Chunk *c1 = store->cacheChunk;
    if (c1 == nullptr || c1 + 1 >= store->chunkTableEnd || c1[1].lines == 0) return false;
    if (n != store->cacheFirstLine + c1->lines - 1) return false;
    const LineRecord *r1 = getLine(store, n);
    const int16_t length2 = reinterpret_cast<const LineRecord *>(c1[1].buffer)->length;
    const auto at = reinterpret_cast<const uint8_t *>(r1) - c1->buffer;
    return at + recordSize(r1->length + length2) <= store->chunkSize;
}

// Brings lines n and n + 1, which lie in different chunks, into one buffer for joinLines.
Together bringTogether(TextStore *store, int32_t n) {
    locateChunk(store, n);
    if (takeFirstLineOfNext(store)) return Together::adjacent;
    if (moveLastLineToNext(store)) return Together::adjacent;
    if (joinsInPlace(store, n)) {
        joinAcrossChunks(store, n);
        return Together::joined;
    }
    if (insertChunkAfter(store) == nullptr) return Together::failed;  // refused without a frame
    const bool moved = moveLastLineToNext(store);  // an empty buffer takes any line
    EK_ASSERT(moved);
    if (!moved) return Together::failed;
    locateChunk(store, n);  // the new chunk
    if (takeFirstLineOfNext(store)) return Together::adjacent;
    joinAcrossChunks(store, n);
    return Together::joined;
}

}  // namespace

bool headBlank(TextStore *store, TextPos p) { return blankBefore(store, getLine(store, p.line), p.column); }

// ---- split and join -------------------------------------------------------------------------

void prepareSplit(TextStore *store, TextPos p) {
    const int16_t length = getLine(store, p.line)->length;
    if (splitNeedsTwoChunks(store, length, p.column)) {
        (void)clearChunkAfter(store, p.line);
        return;
    }
    const int16_t grow = splitGrowth(length, p.column);
    if (grow > 0) makeRoom(store, p.line, grow);
}

void splitLine(TextStore *store, TextPos p) {
    const int32_t n = p.line;
    const int16_t column = p.column;
    LineRecord *r = getLine(store, n);
    makeTagsExplicit(store, store->cacheChunk);
    const int16_t length = r->length;
    const int16_t tailLength = static_cast<int16_t>(length - column);
    if (splitNeedsTwoChunks(store, length, column)) {
        splitAcrossChunks(store, p);
        return;
    }
    const int16_t grow = splitGrowth(length, column);
    r = growLine(store, n, grow);
    if (r == nullptr) return;
    Chunk *c = store->cacheChunk;

    r->length = column;
    LineRecord *tail = recordAt(recordStart(r) + recordSize(column));
    // The bytes first: the new header may overlap them.
    if (tailLength > 0) hostMoveBytes(store, r->bytes() + column, tail->bytes(), tailLength);
    writeNewHeader(tail, tailLength, r->lineEnd());
    if (r->lineEnd() == EK_EOL_NONE) r->setLineEnd(EK_EOL_DEFAULT);  // it has a successor now

    linesChanged(store, 1);
    c->lines += 1;
    c->cachedTabs = -1;
    marksAfterSplit(store, p);
}

bool joinLines(TextStore *store, TextPos p) {
    const int32_t n = p.line;
    LineRecord *r1 = getLine(store, n);
    const Chunk *c1 = store->cacheChunk;
    LineRecord *r2 = getLine(store, n + 1);
    const Chunk *c2 = store->cacheChunk;
    if (r1->length + r2->length > store->maxLineLength) return false;
    // Joining onto the last line must not invent a line end the text never had; and a first line
    // without a line end (a copied last line, say) takes the one of the line it is joined with.
    const bool secondEndless = r2->lineEnd() == EK_EOL_NONE;
    const int joinedEnd = secondEndless ? EK_EOL_NONE
                          : r1->lineEnd() == EK_EOL_NONE ? r2->lineEnd() : r1->lineEnd();
    if (c1 != c2) {  // the lines lie in different chunks?
        const Together t = bringTogether(store, n);
        if (t == Together::failed) return false;
        if (t == Together::joined) {
            getLine(store, n)->setLineEnd(joinedEnd);
            return true;
        }
        r1 = getLine(store, n);  // the moves kept the lookup pair right
        r2 = recordAt(recordEnd(r1));
    }
    Chunk *c = store->cacheChunk;
    makeTagsExplicit(store, c);

    const int16_t length1 = r1->length;
    const int16_t length2 = r2->length;
    uint8_t *oldEnd = recordEnd(r2);
    // R2's bytes move toward the start of the buffer: a forward copy.
    std::memmove(r1->bytes() + length1, r2->bytes(), static_cast<size_t>(length2));
    r1->length = static_cast<int16_t>(length1 + length2);
    r1->setLineEnd(joinedEnd);
    uint8_t *newEnd = recordEnd(r1);  // never beyond the end of R2's record
    if (oldEnd != newEnd) hostMoveBytes(store, oldEnd, newEnd, static_cast<int>(c->usedEnd - oldEnd));
    c->usedEnd -= oldEnd - newEnd;

    linesChanged(store, -1);
    c->lines -= 1;
    c->cachedIndex = -1;
    c->cachedLine = nullptr;
    c->cachedTabs = -1;
    return true;
}

bool joinLinesWithMarks(TextStore *store, TextPos p) {
    if (!joinLines(store, p)) return false;
    marksAfterJoin(store, p);
    return true;
}

// ---- deletion -------------------------------------------------------------------------------

void deleteBytes(TextStore *store, Chunk *c, LineRecord *r, int16_t a, int16_t b) {
    const int16_t length = r->length;
    const int16_t count = static_cast<int16_t>(b - a);
    std::memmove(r->bytes() + a, r->bytes() + b, static_cast<size_t>(length - b));
    uint8_t *oldEnd = recordEnd(r);
    uint8_t *newEnd = recordStart(r) + recordSize(length - count);
    if (oldEnd != newEnd) {
        hostMoveBytes(store, oldEnd, newEnd, static_cast<int>(c->usedEnd - oldEnd));
        c->usedEnd -= oldEnd - newEnd;
    }
    r->length = static_cast<int16_t>(length - count);
}

bool rangeJoinFits(TextStore *store, TextPos from, TextPos to) {
    if (from.line == to.line) return true;
    const int32_t tail = getLine(store, to.line)->length - to.column;
    return from.column + tail <= store->maxLineLength;
}

bool insertionFits(TextStore *dest, TextPos p, TextStore *source, TextPos from, TextPos to) {
    if (countLines(dest) < p.line || p.line < 1) return true;  // no line to join with
    const int32_t length = getLine(dest, p.line)->length;
    const int32_t head = p.column < length ? p.column : length;
    const int32_t tail = length - head;
    if (from.line == to.line) return length + (to.column - from.column) <= dest->maxLineLength;
    const int32_t firstPart = getLine(source, from.line)->length - from.column;
    return head + firstPart <= dest->maxLineLength && to.column + tail <= dest->maxLineLength;
}

bool deleteRange(TextStore *store, TextPos from, TextPos to) {
    // A join that would pass the line limit is refused before anything changes.
    if (!rangeJoinFits(store, from, to)) return false;
    LineRecord *r1 = getLine(store, from.line);
    const int32_t first1 = store->cacheFirstLine;
    Chunk *c1 = store->cacheChunk;
    LineRecord *r2 = getLine(store, to.line);
    const int32_t first2 = store->cacheFirstLine;
    Chunk *c2 = store->cacheChunk;
    const int16_t index2 = c2->cachedIndex;  // to.line's index in c2 (the lookup just made)
    makeTagsExplicit(store, c1);
    makeTagsExplicit(store, c2);
    c1->cachedIndex = -1;
    c2->cachedIndex = -1;

    const bool spansLines = from.line != to.line;
    // The remaining line keeps the content of the range's last line, and then its identity.
    if (spansLines && blankBefore(store, r1, from.column)) {
        r1->tag = r2->tag;
        r1->setAttribute(r2->attribute());
    }
    if (!spansLines) {
        deleteBytes(store, c1, r1, from.column, to.column);  // the line count stays
        // The line's record has not moved (the records behind it have): the chunk's lookup may
        // stay on it, with its tabs to be counted again.
        c1->cachedIndex = index2;
        c1->cachedLine = r1;
        c1->cachedTabs = -1;
        marksAfterDelete(store, from, to);
        store->mergePending = 1;
        return true;
    }

    if (c1 == c2) {
        if (to.column > 0) deleteBytes(store, c1, r2, 0, to.column);
        r1->length = from.column;
        uint8_t *keep = recordStart(r2);  // R2 and the records after it move down behind R1
        uint8_t *dest = recordEnd(r1);
        std::memmove(dest, keep, static_cast<size_t>(c1->usedEnd - keep));
        c1->usedEnd -= keep - dest;
        c1->lines -= to.line - from.line - 1;
        c1->cachedTabs = -1;
    } else {
        r1->length = from.column;
        c1->usedEnd = recordEnd(r1);
        c1->lines = from.line - first1 + 1;
        c1->cachedIndex = -1;
        c1->cachedTabs = -1;
        while (c1 + 1 != c2) {  // whole chunks between the ends go without touching their bytes
            removeChunk(store, c1 + 1);
            c2 -= 1;
        }
        uint8_t *keep = recordStart(r2);
        const size_t kept = static_cast<size_t>(c2->usedEnd - keep);
        std::memmove(c2->buffer, keep, kept);
        c2->usedEnd = c2->buffer + kept;
        c2->lines = first2 + c2->lines - to.line;
        c2->cachedIndex = -1;
        c2->cachedTabs = -1;
        if (to.column > 0) deleteBytes(store, c2, recordAt(c2->buffer), 0, to.column);
        // c1's lines changed under the pair: it is set on c2, which now begins with the line after from
        store->cacheChunk = c2;
        store->cacheFirstLine = from.line + 1;
    }
    linesChanged(store, -(to.line - from.line - 1));  // the lines between the ends
    store->mergePending = 1;

    // The marks must describe the text even when the join is refused (too long) or raises.
    bool joined = false;
    const int16_t code = protect(store->errorContext,
                                 [&] { joined = joinLines(store, makePos(from.line, from.column)); });
    marksAfterDelete(store, from, to);
    if (!joined) marksAfterSplit(store, from);  // the parts stay two lines, split at from
    if (code != 0) raise(store->errorContext, code);
    return true;
}

void removeArchivedPiece(TextStore *store, TextPos from, TextPos to) {
    deleteRange(store, from, to);
    // Line 1 of an archive is its initial empty line; a piece always starts below it.
    EK_ASSERT(from.line >= 2);
    if (from.line < 2) return;
    joinLinesWithMarks(store, makePos(from.line - 1, 0));
}

uint8_t *openGap(TextStore *store, LineRef r, int16_t at, int16_t n) {
    uint8_t *gap = r.record->bytes() + at;
    const int rest = r.record->length - at;
    if (rest > 0) hostMoveBytes(store, gap, gap + n, rest);
    r.record->length = static_cast<int16_t>(r.record->length + n);
    return gap;
}

// ---- copies ---------------------------------------------------------------------------------

Chunk *copyLinesAfter(TextStore *dest, TextStore *source, TextPos from, TextPos to, int32_t first,
                      TextPos *start, TextPos *end, bool keepTags, bool shiftMarks) {
    EK_ASSERT(dest != source);
    LineRecord *line = getLine(source, from.line);
    Chunk *sourceChunk = source->cacheChunk;
    int32_t indexInChunk = from.line - source->cacheFirstLine;
    if (keepTags) makeTagsExplicit(source, source->cacheChunk);

    *start = makePos(first, 0);
    *end = *start;
    if (shiftMarks) marksAfterSplit(dest, *start);

    int32_t copied = 0;
    int16_t lastLength = 0;
    for (int32_t l = from.line; l <= to.line; ++l) {
        const int16_t c0 = l == from.line ? from.column : 0;
        const int16_t c1 = l == to.line ? to.column : line->length;
        const int16_t m = static_cast<int16_t>(c1 - c0);
        LineRecord *r = nullptr;
        const int16_t code = protect(dest->errorContext, [&] { r = bulkAppendRecord(dest, m); });
        if (code != 0 || r == nullptr) {  // the lines copied so far stay; end tells how far
            if (copied > 0) *end = makePos(first + copied - 1, lastLength);
            if (code != 0) raise(dest->errorContext, code);
            return nullptr;
        }
        std::memcpy(r->bytes(), line->bytes() + c0, static_cast<size_t>(m));
        writeNewHeader(r, m, line->lineEnd());
        r->tag = keepTags ? line->tag : 0;
        copied += 1;
        lastLength = m;

        if (l == to.line) break;
        indexInChunk += 1;
        if (indexInChunk < sourceChunk->lines) {
            line = recordAt(recordEnd(line));
        } else {  // on to the next chunk that holds lines
            do {
                sourceChunk += 1;
                EK_ASSERT(sourceChunk < source->chunkTableEnd);
            } while (sourceChunk->lines == 0);
            indexInChunk = 0;
            makeTagsExplicit(source, sourceChunk);
            line = recordAt(sourceChunk->buffer);
        }
    }
    // bulkAppendRecord counted the lines and kept the lookup pair on the chunk it filled
    *end = makePos(first + copied - 1, lastLength);
    return dest->cacheChunk;
}

void appendCopy(TextStore *dest, TextStore *source, TextPos from, TextPos to, TextPos *start, TextPos *end,
                bool keepTags) {
    ensureLine(dest);
    const int32_t n = countLines(dest);
    locateChunk(dest, n);
    copyLinesAfter(dest, source, from, to, n + 1, start, end, keepTags, false);
}

void appendLine(TextStore *store, const uint8_t *bytes, int16_t n, TextPos *start, TextPos *end) {
    ensureLine(store);
    const int32_t last = countLines(store);
    locateChunk(store, last);
    *start = makePos(last + 1, 0);
    *end = *start;
    LineRecord *r = bulkAppendRecord(store, n);
    if (r == nullptr) return;  // refused without a frame
    std::memcpy(r->bytes(), bytes, static_cast<size_t>(n));
    writeNewHeader(r, n, EK_EOL_DEFAULT);
    *end = makePos(last + 1, n);  // the lookup pair is still right (bulkAppendRecord keeps it)
}

void splitForInsert(TextStore *store, TextPos p) {
    splitLine(store, p);
    locateChunk(store, p.line);
    const int32_t following = store->cacheFirstLine + store->cacheChunk->lines - 1 - p.line;
    if (insertChunkAfter(store) == nullptr) return;  // refused without a frame
    // The lines after p.line shared a buffer of the same size with it: the new one takes them all,
    // in one copy rather than one line at a time (each of which would shift the lines moved before).
    const bool moved = moveTailToNext(store, store->cacheChunk->lines - following);
    EK_ASSERT(moved);
    for (int32_t i = 0; !moved && i < following; ++i)  // otherwise as many as fit, one by one
        if (!moveLastLineToNext(store)) break;
}

bool insertCopy(TextStore *dest, TextPos p, TextStore *source, TextPos from, TextPos to, TextPos *start,
                TextPos *end, bool keepTags) {
    // Joins that would pass the line limit are refused before anything changes.
    if (!insertionFits(dest, p, source, from, to)) return false;
    const int32_t lines = to.line - from.line + 1;
    const bool blankHead = countLines(dest) > 0 ? headBlank(dest, p) : p.column <= 0;
    ensureLine(dest);
    splitForInsert(dest, p);  // line p.line is the head, p.line + 1 the tail
    if (blankHead) takeIdentity(dest, p.line + 1, p.line);
    locateChunk(dest, p.line);
    if (copyLinesAfter(dest, source, from, to, p.line + 1, start, end, keepTags, true) == nullptr) return true;
    marksAfterInsert(dest, p, *start, *end);

    // Temporary marks carry the ends of the copy through the joins.
    const int32_t startMark = addMark(dest, *start);
    if (startMark < 0) return true;  // refused without a frame
    int32_t endMark = -1;
    int16_t code = protect(dest->errorContext, [&] { endMark = addMark(dest, *end); });
    if (code != 0 || endMark < 0) {
        deleteMark(dest, startMark);
        if (code != 0) raise(dest->errorContext, code);
        return true;
    }

    code = protect(dest->errorContext, [&] {
        const int32_t lastCopied = p.line + lines;
        // A copied line without identity of its own takes the tail's, whose content it receives.
        if (explicitLine(dest, lastCopied)->tag == -1) takeIdentity(dest, lastCopied, lastCopied + 1);
        joinLinesWithMarks(dest, makePos(lastCopied, getLine(dest, lastCopied)->length));
        if (blankHead) takeIdentity(dest, p.line, p.line + 1);
        joinLinesWithMarks(dest, p);
    });
    *start = getMark(dest, startMark);
    *end = getMark(dest, endMark);
    deleteMark(dest, endMark);
    deleteMark(dest, startMark);
    if (code != 0) raise(dest->errorContext, code);
    return true;
}
