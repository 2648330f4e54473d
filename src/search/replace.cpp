// Replace: deleting the current match and putting the replacement in its place, the expansion of
// replacement templates, the temporary marks that carry the search positions across the edit, and
// the two undo kinds that let many replacements share one archived copy.
//
// A shared copy is used only while it is still in undoText with the expected bytes: a copy whose
// records were all dropped from the log, or whose bytes differ from this replacement, is stored
// again, so no record ever refers to text that is gone.
//
// The records that refer to one copy carry the copy's own two mark ids; the oldest of them owns it.
// Records leave the log oldest first (the oldest step, or the redo history from the position on),
// so an owner that is discarded hands the copy to the next record that refers to it, and only the
// last one deletes the copy.
#include "search/replace.h"

#include "edit/blocks.h"
#include "edit/typing.h"
#include "kernel/instance.h"
#include "search/search.h"
#include "text/columns.h"
#include "text/line_edit.h"
#include "text/line_store.h"
#include "text/marks.h"
#include "view/line_states.h"
#include "view/view.h"

namespace {

constexpr uint8_t kBackslash = '\\';
constexpr uint8_t kTab = '\t';
constexpr uint8_t kSpace = ' ';
constexpr int32_t kNoMark = -1;
constexpr int16_t kLineEndColumn = -1;
constexpr int32_t kFirstPart = kPatternTextSize - 1;  // expanded bytes patternText holds
// A mode that is none of the four: while the replacement is made, no block rule of typing applies.
constexpr uint8_t kBlockModeNone = 0xFF;
constexpr int32_t kTypingOptions =
    EK_OPT_INSERT | EK_OPT_REAL_TABS | EK_OPT_KEEP_TRAILING_BLANKS | EK_OPT_TAB_INDENT;
constexpr int32_t kTypingOptionsOn = EK_OPT_INSERT | EK_OPT_REAL_TABS | EK_OPT_KEEP_TRAILING_BLANKS;


// The option bits of string typing, put back afterwards; bits typing itself changes (the block's
// hidden bit) keep their new value.
struct TypingOptionsScope {
    EditInstance *inst;
    int32_t saved;
    explicit TypingOptionsScope(EditInstance *i) : inst(i), saved(i->shared.options) {
        i->shared.options = (saved & ~kTypingOptions) | kTypingOptionsOn;
    }
    ~TypingOptionsScope() { inst->shared.options = (inst->shared.options & ~kTypingOptions) | (saved & kTypingOptions); }
    TypingOptionsScope(const TypingOptionsScope &) = delete;
    TypingOptionsScope &operator=(const TypingOptionsScope &) = delete;
};

bool optionOn(const SearchState *s, int16_t bit) { return (s->options & bit) != 0; }

int16_t clampDelta(int32_t lines) {
    if (lines < INT16_MIN) return INT16_MIN;
    if (lines > INT16_MAX) return INT16_MAX;
    return static_cast<int16_t>(lines);
}

bool within(const uint8_t *p, const uint8_t *first, const uint8_t *end) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    return a >= reinterpret_cast<uintptr_t>(first) && a <= reinterpret_cast<uintptr_t>(end);
}

bool before(TextPos a, TextPos b) { return a < b; }

// Two mark ids of undoText, copied out of the packed state (its fields are unaligned).
struct MarkPair {
    int32_t ids[2];
};
MarkPair marksOf(const int32_t *field) { return loadField<MarkPair>(field); }
void setMarks(int32_t *field, MarkPair m) { storeField(field, m); }

// Writes an expansion into its two parts, counting every byte.
struct ExpansionWriter {
    uint8_t *first;
    int32_t firstCapacity;
    uint8_t *rest;
    int32_t length;
    void put(uint8_t c) {
        if (length >= kMaxExpansion) return;
        if (length < firstCapacity) {
            if (first != nullptr) first[length] = c;
        } else if (rest != nullptr) {
            rest[length - firstCapacity] = c;
        }
        ++length;
    }
};

// Group k's text: each line's bytes from the group's start, a line break between lines.
void putGroup(ExpansionWriter &w, const SearchState *s, int k) {
    if (s->matchStarts == nullptr || s->matchEnds == nullptr) return;
    const MatchPos a = s->matchStarts[k];
    const MatchPos b = s->matchEnds[k];
    if (a.at == nullptr || b.at == nullptr) return;  // the group did not take part
    TextStore *text = &s->instance->text;
    const int32_t lineFirst = s->position.line + a.lineOffset;
    const int32_t lineLast = s->position.line + b.lineOffset;
    if (lineFirst < 1 || lineLast > countLines(text) || lineLast < lineFirst) return;
    for (int32_t line = lineFirst; line <= lineLast; ++line) {
        LineRecord *r = getLine(text, line);
        const uint8_t *bytes = r->bytes();
        const uint8_t *end = bytes + r->length;
        const uint8_t *from = line == lineFirst ? a.at : bytes;
        const uint8_t *to = line == lineLast ? b.at : end;
        if (!within(from, bytes, end) || !within(to, bytes, end) || to < from) return;  // stale
        for (const uint8_t *p = from; p < to; ++p) w.put(*p);
        if (line < lineLast) w.put(kExpansionLineBreak);
    }
}

// Whether marks of undoText still enclose exactly these bytes on one line.
bool archivedCopyIs(EditInstance *inst, MarkPair marks, const uint8_t *bytes, int32_t n) {
    const int32_t id1 = marks.ids[0], id2 = marks.ids[1];
    if (id1 < EK_FIXED_MARKS || id2 < EK_FIXED_MARKS) return false;
    TextStore *archive = &inst->undoText;
    const MarkSlot s1 = findMark(archive, id1);
    if (s1.block == nullptr) return false;
    const TextPos p = s1.block->slots[s1.index].markPos;
    // The two marks of a copy are made one after the other: the second is usually the next slot.
    MarkSlot s2{s1.block, static_cast<int16_t>(s1.index + 1)};
    if (s2.index >= s1.block->usedSlots || s1.block->slots[s2.index].markId != id2) s2 = findMark(archive, id2);
    if (s2.block == nullptr) return false;
    const TextPos q = s2.block->slots[s2.index].markPos;
    if (p.line < 2 || q.line != p.line || p.line > countLines(archive)) return false;
    LineRecord *line = getLine(archive, p.line);
    if (p.column < 0 || q.column > line->length || q.column - p.column != n) return false;
    return std::memcmp(line->bytes() + p.column, bytes, static_cast<size_t>(n)) == 0;
}

// A copy shared with an older record is usable only while no redo history is left to throw away:
// appending this replacement's first record would discard a copy that is only redoable.
bool sharedCopyUsable(EditInstance *inst, MarkPair marks, const uint8_t *bytes, int32_t n) {
    return !canRedo(inst) && archivedCopyIs(inst, marks, bytes, n);
}

// Whether a record is one that refers to the copy between these marks without owning it.
bool refersTo(const uint8_t *record, void *data) {
    if (loadField<UndoKind>(record) != applySharedTextUndo) return false;
    const auto *u = reinterpret_cast<const SharedTextUndo *>(record);
    const MarkPair marks = *static_cast<const MarkPair *>(data);
    return u->archiveId1 == marks.ids[0] && u->archiveId2 == marks.ids[1];
}

// The owner of a copy leaves the log: the next record that refers to the copy owns it from now on,
// or, with none left, the copy's marks go and its lines are queued for deletion.
void releaseOwnedPiece(EditInstance *inst, MarkPair marks) {
    if (marks.ids[0] == kNoMark || marks.ids[1] == kNoMark) return;
    if (uint8_t *heir = findRecordAhead(inst, refersTo, &marks)) {
        storeField<UndoKind>(heir, applySharedOwnerUndo);
        return;
    }
    TextStore *archive = &inst->undoText;
    const TextPos a = getMark(archive, marks.ids[0]);
    const TextPos b = getMark(archive, marks.ids[1]);
    deleteMark(archive, marks.ids[1]);
    deleteMark(archive, marks.ids[0]);
    if (a.line >= 2 && b.line >= a.line) queueArchiveDeletion(inst, a, b);
}

// Logs a StoredTextUndo holding a new copy of the replacement in undoText; its marks go to
// replacementMarks. On EK_ERR_NO_MEMORY the record holds nothing and what was copied is queued for
// deletion before the raise goes on.
void storeReplacementCopy(EditInstance *inst, ReplaceState &r, const uint8_t *bytes, int16_t n) {
    uint8_t *record = appendUndoRecord(inst, sizeof(StoredTextUndo), applyStoredTextUndo);
    if (record == nullptr) return;
    auto *u = reinterpret_cast<StoredTextUndo *>(record);
    setMarks(u->copyMarks, MarkPair{{kNoMark, kNoMark}});
    setMarks(r.replacementMarks, MarkPair{{0, 0}});

    TextStore *archive = &inst->undoText;
    int32_t linesBefore = 0;
    int32_t id1 = kNoMark, id2 = kNoMark;
    const int16_t code = protect(inst->errorContext, [&] {
        ensureLine(archive);  // line 1 of an archive is never part of a piece
        linesBefore = countLines(archive);
        TextPos start, end;
        appendLine(archive, bytes, n, &start, &end);
        id1 = addMark(archive, start);
        id2 = addMark(archive, end);
    });
    if (code == 0) {
        setMarks(u->copyMarks, MarkPair{{id1, id2}});
        setMarks(r.replacementMarks, MarkPair{{id1, id2}});
        return;
    }
    if (id1 != kNoMark) deleteMark(archive, id1);
    const int32_t linesNow = countLines(archive);
    if (linesBefore >= 1 && linesNow > linesBefore)
        queueArchiveDeletion(inst, makePos(linesBefore + 1, 0), makePos(linesNow, getLine(archive, linesNow)->length));
    raiseOn(inst, code);
}

// A SharedTextUndo over [start, end) of the text whose archived copy lies between the marks
// shared, which an older record owns.
void appendSharedTextUndo(EditInstance *inst, TextPos start, TextPos end, MarkPair shared, uint8_t inverted) {
    uint8_t *record = appendCursorUndo(inst, sizeof(SharedTextUndo), applySharedTextUndo);
    if (record == nullptr) return;
    auto *u = reinterpret_cast<SharedTextUndo *>(record);
    u->start = start;
    u->archiveId1 = shared.ids[0];
    u->archiveId2 = shared.ids[1];
    u->restoreBlock = 0;
    u->end = end;
    u->showBlockOnUndo = 0;
    u->inverted = inverted;
    u->deletedMode = EK_BLOCK_SELECTION;
}

// Widens the batch range to the match and counts the lines its deletion removes.
void foldIntoBatch(ReplaceState &r, const BlockRange &visualMatch, const BlockRange &byteMatch) {
    if (before(visualMatch.start, r.batchRange.start)) r.batchRange.start = visualMatch.start;
    if (before(r.batchRange.end, visualMatch.end)) r.batchRange.end = visualMatch.end;
    r.batchLineDelta += byteMatch.start.line - byteMatch.end.line;
}

// Deletes the match [m.start, m.end) (byte positions) with its record logged first. shareWith:
// marks of an identical archived match to refer to instead of archiving it again, or null.
void deleteMatch(EditInstance *inst, SearchState *s, const BlockRange &visualMatch, const BlockRange &m,
                 const MarkPair *shareWith, bool keepDeletedCopy) {
    ReplaceState &r = s->replace;
    if (!(m.start < m.end)) return;  // an empty match leaves nothing to delete
    if (undoRecords(inst)) {
        if (shareWith != nullptr) {
            appendSharedTextUndo(inst, m.start, m.end, *shareWith, 0);
        } else {
            uint8_t *record = appendRangeUndo(inst, m.start, m.end, 0, 0);
            if (record != nullptr) {
                auto *u = reinterpret_cast<RangeUndo *>(record);
                u->deletedMode = EK_BLOCK_SELECTION;  // replayed as the stream range it is
                if (keepDeletedCopy) {
                    // Later identical matches share this copy, which this record owns.
                    storeField<UndoKind>(record, applySharedOwnerUndo);
                    setMarks(r.deletedMarks, MarkPair{{u->archiveId1, u->archiveId2}});
                }
            }
        }
    }
    const bool batch = optionOn(s, EK_FIND_BATCH);
    if (batch) {
        foldIntoBatch(r, visualMatch, m);
    } else {
        repaintRange(inst, &m);
        shiftViewRows(inst, m.end.line + 1, clampDelta(m.start.line - m.end.line));
    }
    deleteRange(&inst->text, m.start, m.end);
    if (!batch) refreshLineStates(inst, m.start.line);
}

// The cursor mark brought up to date. After a forward find the cursor stands at the match end,
// whose byte position the match's conversion has given already.
void markCursor(EditInstance *inst, const BlockRange &visualMatch, const BlockRange &m) {
    const TextPos cursor = currentView(inst)->cursor;
    if (cursor.line == visualMatch.end.line && cursor.column == visualMatch.end.column) {
        setMark(&inst->text, EK_MARK_CURSOR, m.end);
    } else {
        setMarkAtCursor(inst, EK_MARK_CURSOR);
    }
}

void typeBytes(EditInstance *inst, const uint8_t *bytes, int32_t n) {
    TypingOptionsScope typing(inst);
    for (int32_t i = 0; i < n; ++i) typeKey(inst, bytes[i]);
}

// Step 4: a pattern search whose replacement has escapes types the expansion in the match's place.
void replaceExpanded(EditInstance *inst, SearchState *s, const uint8_t *replacement, const BlockRange &visualMatch,
                     const BlockRange &m, uint8_t **overflow, int16_t *overflowSize) {
    const int32_t length = expandReplacement(s, replacement, nullptr, kFirstPart, nullptr);
    if (length > kFirstPart) {
        *overflowSize = static_cast<int16_t>(length + 1 - kFirstPart);
        *overflow = static_cast<uint8_t *>(allocateOrRaise(inst->allocator, inst->errorContext, *overflowSize));
        if (*overflow == nullptr) return;
    }
    // The program is compiled: patternText is free to take the expansion.
    expandReplacement(s, replacement, s->patternText, kFirstPart, *overflow);
    const int32_t firstLength = length < kFirstPart ? length : kFirstPart;
    s->patternText[firstLength] = 0;
    if (*overflow != nullptr) (*overflow)[length - kFirstPart] = 0;

    {
        BlockModeScope none(inst, kBlockModeNone);
        markCursor(inst, visualMatch, m);
        if (m.start < m.end) markModified(inst);
        deleteMatch(inst, s, visualMatch, m, nullptr, false);
        currentView(inst)->cursor = visualMatch.start;
        typeBytes(inst, s->patternText, firstLength);
        if (*overflow != nullptr) typeBytes(inst, *overflow, length - kFirstPart);
    }
}

// Step 5: the replacement goes in byte for byte.
// startCol: the byte column the match start's visual column designates exactly (no remainder),
// which the deletion of the match leaves as it is; -1 when not known.
void replacePlain(EditInstance *inst, SearchState *s, const uint8_t *replacement, bool first,
                  const BlockRange &visualMatch, const BlockRange &m, int16_t startCol) {
    ReplaceState &r = s->replace;
    TextStore *text = &inst->text;
    const int16_t n = r.replacementLength;
    const bool fits = n > 0 && n <= text->maxLineLength;  // a longer one is refused below anyway
    r.replacementHasTab = std::memchr(replacement, kTab, static_cast<size_t>(n)) != nullptr ? 1 : 0;
    if (first) r.matchesIdentical = !optionOn(s, EK_FIND_PATTERN) && optionOn(s, EK_FIND_MATCH_CASE) ? 1 : 0;
    markModified(inst);
    if (undoRecords(inst) && fits && !sharedCopyUsable(inst, marksOf(r.replacementMarks), replacement, n))
        storeReplacementCopy(inst, r, replacement, n);

    {
        BlockModeScope none(inst, kBlockModeNone);
        markCursor(inst, visualMatch, m);
        const MarkPair deleted = marksOf(r.deletedMarks);
        const MarkPair *share = nullptr;
        bool keepCopy = first;
        if (!first && r.matchesIdentical != 0 && m.start.line == m.end.line) {
            const uint8_t *bytes = getLine(text, m.start.line)->bytes() + m.start.column;
            if (sharedCopyUsable(inst, deleted, bytes, m.end.column - m.start.column)) {
                share = &deleted;
            } else {
                keepCopy = true;  // the first copy is gone: this one is shared from now on
            }
        }
        deleteMatch(inst, s, visualMatch, m, share, keepCopy);
        currentView(inst)->cursor = visualMatch.start;
    }
    if (n <= 0) return;

    EditView *view = currentView(inst);
    const TabSettings *tabs = inst->shared.tabSettings;
    const TextPos cursor = view->cursor;
    LineRef ref = getLineRef(text, cursor.line);
    ColumnHit hit;
    const int16_t length = ref.record->length;
    int16_t endColumn = -1;  // the visual column after the line's last byte
    const bool exact = startCol >= 0 && startCol <= length;  // the cursor stands exactly on startCol
    if (exact) {
        hit.byteCol = startCol;
        hit.remainder = 0;
        // From the cursor a rest without tabs is one column a byte.
        const uint8_t *rest = ref.record->bytes() + startCol;
        if (std::memchr(rest, kTab, static_cast<size_t>(length - startCol)) == nullptr)
            endColumn = static_cast<int16_t>(cursor.column + (length - startCol));
    } else {
        hit = byteAtColumn(ref, cursor.column, tabs);
    }
    if (endColumn < 0) endColumn = lineEndColumn(ref, tabs);
    const bool insideTab = hit.remainder > 0 && hit.byteCol < length;
    const int16_t pad = insideTab && replacement[0] == kTab ? int16_t{0} : hit.remainder;
    if (length + pad + n > text->maxLineLength || endColumn + pad + n > EK_MAX_CURSOR_COLUMN) {
        notify(inst, EK_NOTIFY_LINE_TOO_LONG);
        return;  // the match stays deleted
    }
    TextPos at = makePos(cursor.line, hit.byteCol);
    if (pad > 0) {
        insertChars(inst, at.line, at.column, kSpace, pad);
        at.column = static_cast<int16_t>(at.column + pad);
    }
    // The room first: once the record below describes the insertion, the insertion cannot fail.
    makeRoom(text, at.line, n);
    if (undoRecords(inst)) {
        // Checked (or stored) above, and nothing since can have dropped it.
        EK_ASSERT(sharedCopyUsable(inst, marksOf(r.replacementMarks), replacement, n));
        appendSharedTextUndo(inst, at, makePos(at.line, static_cast<int16_t>(at.column + n)),
                             marksOf(r.replacementMarks), 1);
    }
    ref = resizeLineRecord(text, at.line, n);
    uint8_t *gap = openGap(text, ref, at.column, n);
    std::memcpy(gap, replacement, static_cast<size_t>(n));
    if (r.replacementHasTab != 0) text->cacheChunk->cachedTabs = -1;
    shiftColumns(text, at, n);
    if (exact && pad == 0 && r.replacementHasTab == 0) {
        // the cursor stood exactly on the insertion point, and every inserted byte is one column
        view->cursor.column = static_cast<int16_t>(cursor.column + n);
    } else {
        ref = getLineRef(text, at.line);
        view->cursor.column = visualColumnOf(ref, static_cast<int16_t>(at.column + n), tabs);
    }
    if (!optionOn(s, EK_FIND_BATCH)) {
        markPositionDirty(inst, cursor);
        refreshLineStates(inst, at.line);
    }
}

// The match in bytes, as rangeToBytes gives it. A match within one line that starts exactly on a
// byte and holds no tab ends as many bytes on as it has columns. Returns the start's byte column
// when the start lies exactly on it, else -1.
int16_t matchToBytes(EditInstance *inst, const BlockRange &visual, BlockRange *m) {
    TextStore *text = &inst->text;
    const int32_t line = visual.start.line;
    if (line != visual.end.line || line < 1 || line > countLines(text)) {
        rangeToBytes(inst, &visual, m);
        return -1;
    }
    const TabSettings *tabs = inst->shared.tabSettings;
    const LineRef ref = getLineRef(text, line);
    const ColumnHit a = byteAtColumn(ref, visual.start.column, tabs);
    const int32_t width = visual.end.column - visual.start.column;
    *m = visual;
    m->isColumn = 0;
    m->start = makePos(line, a.byteCol);
    if (a.remainder == 0 && visual.start.column >= 1 && width >= 0 && a.byteCol + width <= ref.record->length &&
        std::memchr(a.address, kTab, static_cast<size_t>(width)) == nullptr) {
        m->end = makePos(line, static_cast<int16_t>(a.byteCol + width));
    } else {
        m->end = makePos(line, byteAtColumn(ref, visual.end.column, tabs).byteCol);
    }
    return a.remainder == 0 && visual.start.column >= 1 ? a.byteCol : int16_t{-1};
}

// Puts a chunk's cached line back when the scope ends; for lookups of other lines of the chunk
// between which no line changes.
class ChunkLineCache {
public:
    explicit ChunkLineCache(Chunk *c)
        : chunk_(c), index_(c != nullptr ? c->cachedIndex : int16_t{-1}), line_(c != nullptr ? c->cachedLine : nullptr),
          tabs_(c != nullptr ? c->cachedTabs : int16_t{-1}) {}
    ~ChunkLineCache() {
        if (chunk_ == nullptr) return;
        chunk_->cachedIndex = index_;
        chunk_->cachedLine = line_;
        chunk_->cachedTabs = tabs_;
    }
    ChunkLineCache(const ChunkLineCache &) = delete;
    ChunkLineCache &operator=(const ChunkLineCache &) = delete;

private:
    Chunk *chunk_;
    int16_t index_;
    LineRecord *line_;
    int16_t tabs_;
};

// A search position carried through the edit by a temporary mark of the text.
struct TrackedPos {
    TextPos *visual;
    int32_t id;
    bool lineEnd;  // the column was -1
};

// edited: the match when the edit changes only its own line from its start on (a plain
// replacement of a match within one line), else null. A position the edit cannot move needs no
// mark: its line's bytes before it stay, so converting it back now gives what the mark would.
void trackPos(EditInstance *inst, TrackedPos &t, TextPos *visual, const BlockRange *edited) {
    t.visual = visual;
    t.id = kNoMark;
    t.lineEnd = visual->column == kLineEndColumn;
    // The conversions keep the line, and a line end is read back as a line end.
    if (t.lineEnd && edited != nullptr && visual->line != edited->start.line) return;
    // Column 1 is byte 0 on every line, and byte 0 is column 1 again.
    if (visual->column == 1 && edited != nullptr && (visual->line != edited->start.line || edited->start.column > 0))
        return;
    TextPos v = *visual;
    if (t.lineEnd) v.column = EK_MAX_CURSOR_COLUMN;
    TextPos b;
    TextPos back;  // b as a visual position again: toVisualPos, as long as b's line does not change
    const LookupPairScope keep(&inst->text);  // the range ends lie far from the match
    if (v.line < 1 || v.line > countLines(&inst->text)) {
        b = makePos(v.line, 0);
        back = makePos(v.line, 1);
    } else {
        // The byte's column is the one asked for less the part of a tab or of the space beyond
        // the line end that lay before it.
        const ColumnHit hit = byteAtColumn(getLineRef(&inst->text, v.line), v.column, inst->shared.tabSettings);
        b = makePos(v.line, hit.byteCol);
        back = makePos(v.line, static_cast<int16_t>((v.column < 1 ? 1 : v.column) - hit.remainder));
    }
    if (edited != nullptr && (b.line != edited->start.line || b < edited->start)) {
        *visual = back;
        if (t.lineEnd) visual->column = kLineEndColumn;
        return;
    }
    t.id = addMark(&inst->text, b);
}

void readBack(EditInstance *inst, TrackedPos &t) {
    if (t.id == kNoMark) return;
    const TextPos b = getMark(&inst->text, t.id);
    deleteMark(&inst->text, t.id);
    t.id = kNoMark;
    const LookupPairScope keep(&inst->text);
    toVisualPos(inst, b, t.visual);
    if (t.lineEnd) t.visual->column = kLineEndColumn;
}

}  // namespace

void resetReplaceState(SearchState *s) {
    ReplaceState &r = s->replace;
    std::memset(static_cast<void *>(&r), 0, sizeof r);
    r.firstReplace = 1;
    r.batchRange.isColumn = 1;
    r.batchRange.start = makePos(INT32_MAX, 0);
    r.batchRange.end = makePos(0, 0);
}

void finishBatch(SearchState *s) {
    EditInstance *inst = s->instance;
    const ReplaceState &r = s->replace;
    if (r.batchRange.start.line == INT32_MAX) return;  // no match was folded in
    repaintMatchRows(inst, r.batchRange);
    shiftViewRows(inst, r.batchRange.end.line + 1, clampDelta(r.batchLineDelta));
    refreshLineStates(inst, r.batchRange.start.line);
}

int32_t expandReplacement(const SearchState *s, const uint8_t *replacement, uint8_t *first, int32_t firstCapacity,
                          uint8_t *rest) {
    ExpansionWriter w{first, firstCapacity, rest, 0};
    for (const uint8_t *p = replacement; *p != 0; ++p) {
        if (*p != kBackslash) {
            w.put(*p);
            continue;
        }
        const uint8_t c = *++p;
        if (c == 0) break;  // a backslash at the end stands for nothing
        if (c >= '0' && c <= '9') {
            putGroup(w, s, c - '0' + 1);
        } else if (c == 'n' || c == 'r' || c == '$') {
            w.put(kExpansionLineBreak);
        } else if (c == 't') {
            w.put(kTab);
        } else {
            w.put(c);
        }
    }
    return w.length;
}

uint8_t replaceMatch(EditInstance *inst, SearchState *s, const uint8_t *replacement) {
    InstanceShared &shared = inst->shared;
    TextStore *text = &inst->text;
    if (s->stringMode != 0 || shared.matchValid == 0) return 0;
    BlockRange visualMatch = shared.matchRange;
    visualMatch.isColumn = 1;
    BlockRange m;
    const int16_t startCol = matchToBytes(inst, visualMatch, &m);
    const int32_t last = countLines(text);
    if (m.start.line < 1 || m.end.line > last || m.end < m.start) return 0;  // not a range of this text
    for (int32_t line = m.start.line; line <= m.end.line; ++line)
        if (lineProtected(inst, line)) return kReplaceProtected;

    ReplaceState &r = s->replace;
    const bool first = r.firstReplace != 0;
    TrackedPos tracked[3] = {{nullptr, kNoMark, false}, {nullptr, kNoMark, false}, {nullptr, kNoMark, false}};
    uint8_t *overflow = nullptr;
    int16_t overflowSize = 0;
    const bool expanded =
        optionOn(s, EK_FIND_PATTERN) && std::strchr(reinterpret_cast<const char *>(replacement), kBackslash) != nullptr;
    const BlockRange *edited = !expanded && m.start.line == m.end.line ? &m : nullptr;
    const int16_t code = protect(inst->errorContext, [&] {
        {
            // The positions' lines may share the match line's chunk; nothing changes lines while
            // they are converted, so the chunk's cache of the match line is put back afterwards.
            const ChunkLineCache keep(text->cacheChunk);
            if (s->columnRange == 0) {
                trackPos(inst, tracked[0], &s->rangeEnd, edited);
                trackPos(inst, tracked[1], &s->savedBlock.end, edited);
            }
            trackPos(inst, tracked[2], &s->position, edited);
        }

        if (first) {
            shared.changedInList = 1;
            shared.notifyMask = kReplacingNotifyMask;
            if (optionOn(s, EK_FIND_BATCH)) {
                r.batchRange.start = makePos(INT32_MAX, 0);
                r.batchRange.end = makePos(0, 0);
                r.batchLineDelta = 0;
            }
        }
        // Measured every time: nothing stops a host from changing the text between replacements.
        const size_t length = std::strlen(reinterpret_cast<const char *>(replacement));
        r.replacementLength = static_cast<int16_t>(length < INT16_MAX ? length : INT16_MAX);
        r.replacementHasEscape = std::memchr(replacement, kBackslash, length) != nullptr ? 1 : 0;
        r.firstReplace = 0;

        if (expanded) {
            replaceExpanded(inst, s, replacement, visualMatch, m, &overflow, &overflowSize);
        } else {
            replacePlain(inst, s, replacement, first, visualMatch, m, startCol);
        }
    });
    if (overflow != nullptr) release(inst->allocator, overflow, overflowSize);
    for (int i = 2; i >= 0; --i) readBack(inst, tracked[i]);  // newest first: their ids are reused
    if (code != 0) raiseOn(inst, code);
    return 0;
}

void cmdReplace(EditInstance *inst, uint8_t *rec) {
    static constexpr uint8_t kNoText[] = "";
    SearchState *s = searchOfCell(argPtr(rec, 2));
    if (s == nullptr) return;  // no search: nothing to replace
    const auto *replacement = argPtr<const uint8_t>(rec, 6);
    rec[1] = replaceMatch(inst, s, replacement != nullptr ? replacement : kNoText);
}

// ---- the undo kinds -------------------------------------------------------------------------

void applyStoredTextUndo(uint8_t *record, EditInstance *inst, int op) {
    if (op == EK_UNDO_OP_DISCARD) {
        releaseOwnedPiece(inst, marksOf(reinterpret_cast<StoredTextUndo *>(record)->copyMarks));
    }
    applyUndoRecord(record, inst, op);
}

void applySharedTextUndo(uint8_t *record, EditInstance *inst, int op) {
    if (op == EK_UNDO_OP_DISCARD) {  // the copy belongs to an older record
        applyCursorUndo(record, inst, op);
        return;
    }
    applyRangeUndo(record, inst, op);
}

void applySharedOwnerUndo(uint8_t *record, EditInstance *inst, int op) {
    if (op == EK_UNDO_OP_DISCARD) {
        auto *u = reinterpret_cast<SharedTextUndo *>(record);
        releaseOwnedPiece(inst, MarkPair{{u->archiveId1, u->archiveId2}});
        applyCursorUndo(record, inst, op);
        return;
    }
    applyRangeUndo(record, inst, op);
}
