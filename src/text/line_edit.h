// Line editing primitives: the only operations that change the lines of a store. Each keeps the
// chunks valid and the tags of every chunk it touches explicit, and applies the matching mark rule;
// undo, modified flags, views and keyword states are the callers' business.
//
// All positions are byte positions (column = byte index from 0); ranges are [from, to) with from
// not after to. No primitive checks its positions: callers pass lines that exist and columns within
// them. EK_ERR_NO_MEMORY raised while growing a line or creating a chunk propagates; what was done
// before it stays done.
#pragma once

#include "kernel/base.h"
#include "text/line_store.h"

// Line p.line ends at p.column; its bytes from there form the new line p.line + 1 (new header,
// the old line end; a line that had none gets EK_EOL_DEFAULT). Marks: rule B at p. When the two
// records could not share one buffer (a long line at the smallest chunk sizes), the line is made
// the last of its chunk and the new line starts the chunk after it.
void splitLine(TextStore *store, TextPos p);
// Obtains beforehand what splitLine at p needs, so that the split itself raises nothing: room in
// the chunk of line p.line, or, for the split across chunks, that line last in its chunk and an
// empty chunk after it. Raises EK_ERR_NO_MEMORY; the text is unchanged either way.
void prepareSplit(TextStore *store, TextPos p);
// Appends line p.line + 1 to line p.line, which keeps its identity, line end and state. False,
// with nothing changed, when the result would pass maxLineLength. Marks are not touched.
bool joinLines(TextStore *store, TextPos p);
// joinLines, then rule C at p on success; the caller passes p.column = length of line p.line.
bool joinLinesWithMarks(TextStore *store, TextPos p);
// Removes [from, to) and joins the remaining parts; marks follow (rule D). A deletion that starts
// within the leading blanks of its line and spans lines gives the line the identity of to.line.
// Should the joined parts pass maxLineLength, they stay two lines (split at from) and the marks
// are adjusted for exactly that.
// Returns false, with nothing changed, when joining the two remaining parts would pass the line
// limit (the caller reports EK_NOTIFY_LINE_TOO_LONG).
bool deleteRange(TextStore *store, TextPos from, TextPos to);
// Whether deleting from..to leaves a joined line within the line limit.
bool rangeJoinFits(TextStore *store, TextPos from, TextPos to);
// Whether inserting source's from..to at p keeps both joins within the line limit.
bool insertionFits(TextStore *dest, TextPos p, TextStore *source, TextPos from, TextPos to);
// Removes bytes [a, b) of the line r of chunk c and shrinks its record; no marks, no caches.
void deleteBytes(TextStore *store, Chunk *c, LineRecord *r, int16_t a, int16_t b);
// Opens a gap of n bytes at byte index `at` of the line and returns it; the record must already
// have room (resizeLineRecord). The caller fills it, resets cachedTabs when it writes tabs and
// applies shiftColumns.
uint8_t *openGap(TextStore *store, LineRef r, int16_t at, int16_t n);

// Copies [from, to) of source as new lines of dest after the last line of dest's cacheChunk,
// numbered from `first`; *start and *end tell where the copy lies. With shiftMarks, marks of dest
// at or after {0, first} move down one line first. keepTags copies the source tags. On a failure
// the lines copied so far stay, *end is the end of the last one ({0, first} when none), and the
// error is raised again. Returns the chunk last written (null when a raise had no frame).
Chunk *copyLinesAfter(TextStore *dest, TextStore *source, TextPos from, TextPos to, int32_t first,
                      TextPos *start, TextPos *end, bool keepTags, bool shiftMarks);
// The copy as new lines after the last line of dest (so an archived piece never shares a line).
void appendCopy(TextStore *dest, TextStore *source, TextPos from, TextPos to, TextPos *start, TextPos *end,
                bool keepTags);
// A new last line holding the n bytes (EK_EOL_DEFAULT). Marks are not touched.
void appendLine(TextStore *store, const uint8_t *bytes, int16_t n, TextPos *start, TextPos *end);
// Inserts [from, to) of source into dest at p; *start and *end tell where it lies afterwards.
// Identities stay with the content they belong to. Two temporary marks carry the ends through
// the joins (ids handed out again afterwards). When the copy fails the head and tail stay apart.
// Returns false, with nothing changed, when a join would pass the line limit.
bool insertCopy(TextStore *dest, TextPos p, TextStore *source, TextPos from, TextPos to, TextPos *start,
                TextPos *end, bool keepTags);
// splitLine at p, then line p.line becomes the last line of its chunk (a new chunk follows it).
void splitForInsert(TextStore *store, TextPos p);
// Deletes an archived piece [from, to) of an undo archive store (from.column 0, to the end of its
// last line) and joins the empty line left at from.line onto the line before (from.line >= 2).
void removeArchivedPiece(TextStore *store, TextPos from, TextPos to);

// Whether everything before p on its line is blank (the line's leading blanks reach p.column).
bool headBlank(TextStore *store, TextPos p);
