// Line tags: an int32 per line of `text` that stays with the line's content while the text is
// edited around it (a loaded file's line numbers, or values the host sets).
//
// A chunk keeps its tags implicitly (tagBase != 0: its line i has tag tagBase + i) until its lines
// change; then they are written into the records. Invariant: an implicit chunk still holds
// exactly the lines it was numbered with, so every operation that inserts, removes, splits, joins
// or moves lines of a chunk makes it explicit first.
#pragma once

#include "kernel/base.h"
#include "text/line_store.h"

// Writes tagBase + i into record i of the chunk and makes it explicit; nothing when it already is.
void makeTagsExplicit(TextStore *store, Chunk *chunk);
// Numbers the lines 1..N (chunk by chunk, without touching records); nothing while tagging is on.
void startTags(TextStore *store);
// Clears every tag, implicit and explicit; nothing while tagging is off.
void stopTags(TextStore *store);
// The tag of line n; 0 for a line outside 1..countLines.
int32_t tagOf(TextStore *store, int32_t n);
// tagOf for line n of the text, whose record getLine has just given (cacheChunk is its chunk).
inline int32_t tagOfFetched(const TextStore *store, int32_t n, const LineRecord *line) {
    const Chunk *c = store->cacheChunk;
    return c->tagBase != 0 ? c->tagBase + (n - store->cacheFirstLine) : line->tag;
}
// The first line carrying tag t, implicit chunks searched before explicit ones; 0 when none does.
int32_t lineOfTag(TextStore *store, int32_t t);
// tags[i] := tagOf(first + i) for i below count; the host array may be unaligned.
void getTags(TextStore *store, int32_t first, int32_t count, uint8_t *tags);
// The lines first .. first + count - 1 that exist take tags[line - first]; the others are skipped.
void setTags(TextStore *store, int32_t first, int32_t count, const uint8_t *tags);

// Commands.
void cmdStartTags(EditInstance *inst, uint8_t *rec);
void cmdStopTags(EditInstance *inst, uint8_t *rec);
void cmdGetTagging(EditInstance *inst, uint8_t *rec);
void cmdGetLineTag(EditInstance *inst, uint8_t *rec);
void cmdGoToTag(EditInstance *inst, uint8_t *rec);
void cmdGetTags(EditInstance *inst, uint8_t *rec);
void cmdSetTags(EditInstance *inst, uint8_t *rec);
