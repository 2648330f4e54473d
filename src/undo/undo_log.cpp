// The undo log: pages, record framing, steps, the walks over steps and groups, and the queue of
// archived text that discarded records no longer need.
//
// Representation: a doubly linked chain of kUndoPageSize-byte pages from firstPage to endPage; a
// record of n bytes is framed as n, body, n. A length byte may end a page, a body never straddles
// two. Main invariant: after every move at least one byte is free at curPos, and every move makes
// the page decision the writer made at that address, so each frame boundary has exactly one
// (page, address) name, whichever direction reached it.
#include "undo/undo_log.h"

#include "kernel/instance.h"
#include "text/line_edit.h"

namespace {

// Runs its action when the scope ends, normally or by a raise passing through.
template <class Action> class OnExit {
public:
    explicit OnExit(Action action) : action_(action) {}
    ~OnExit() { action_(); }
    OnExit(const OnExit &) = delete;
    OnExit &operator=(const OnExit &) = delete;

private:
    Action action_;
};

uint8_t *pagePrev(const uint8_t *page) { return loadField<uint8_t *>(page + offsetof(UndoPage, prev)); }
uint8_t *pageNext(const uint8_t *page) { return loadField<uint8_t *>(page + offsetof(UndoPage, next)); }
uint8_t *pageDataEnd(const uint8_t *page) {
    return loadField<uint8_t *>(page + offsetof(UndoPage, dataEnd));
}
void setPagePrev(uint8_t *page, uint8_t *prev) { storeField(page + offsetof(UndoPage, prev), prev); }
void setPageNext(uint8_t *page, uint8_t *next) { storeField(page + offsetof(UndoPage, next), next); }
void setPageDataEnd(uint8_t *page, uint8_t *end) { storeField(page + offsetof(UndoPage, dataEnd), end); }
const uint8_t *pageStart(const uint8_t *page) { return page + kUndoPageHeader; }
uint8_t *pageStart(uint8_t *page) { return page + kUndoPageHeader; }
const uint8_t *pageLimit(const uint8_t *page) { return page + kUndoPageSize; }

uint8_t &recordFlags(uint8_t *record) { return record[offsetof(UndoRecord, flags)]; }
uint8_t recordClass(const uint8_t *record) { return record[offsetof(UndoRecord, undoClass)]; }

void applyRecord(uint8_t *record, EditInstance *inst, int op) {
    auto kind = loadField<UndoKind>(record + offsetof(UndoRecord, kind));
    EK_ASSERT(kind != nullptr);
    if (kind != nullptr) kind(record, inst, op);
}

// Moves the position to the start of the next page: the one already linked when the log is being
// walked forward, else a new last page. false (nothing changed) when no page could be had.
bool newPage(EditInstance *inst) {
    UndoLog &log = inst->undoLog;
    uint8_t *next = log.curPage != nullptr ? pageNext(log.curPage) : nullptr;
    if (next != nullptr) {
        setPageDataEnd(log.curPage, log.curPos);
        log.curPage = next;
        log.curPos = pageStart(next);
        return true;
    }
    auto *page = static_cast<uint8_t *>(allocate(inst->allocator, static_cast<int16_t>(kUndoPageSize)));
    if (page == nullptr) return false;
    setPagePrev(page, log.curPage);
    setPageNext(page, nullptr);
    setPageDataEnd(page, page + kUndoPageSize);
    if (log.curPage != nullptr) {
        setPageDataEnd(log.curPage, log.curPos);
        setPageNext(log.curPage, page);
    } else {  // the log's first page
        log.firstPage = page;
        log.firstPos = pageStart(page);
    }
    log.curPage = log.endPage = page;
    log.curPos = log.endPos = pageStart(page);
    return true;
}

// Makes n bytes contiguous at the position. false when a page was needed and none could be had.
bool ensure(EditInstance *inst, int n) {
    UndoLog &log = inst->undoLog;
    if (pageLimit(log.curPage) - log.curPos >= n) return true;
    return newPage(inst);
}

bool advance(EditInstance *inst, int n) {
    inst->undoLog.curPos += n;
    return ensure(inst, 1);
}

// Moves the position n bytes back, to the previous page's data end first when it stands at the
// start of a page. Raises EK_ERR_UNDO_LOG (and answers false) where the framing leads off the log.
bool back(EditInstance *inst, int n) {
    UndoLog &log = inst->undoLog;
    if (log.curPos == pageStart(log.curPage)) {
        uint8_t *prev = pagePrev(log.curPage);
        if (prev == nullptr) {  // before the first page?
            raiseOn(inst, EK_ERR_UNDO_LOG);
            return false;
        }
        log.curPage = prev;
        log.curPos = pageDataEnd(prev);
    }
    if (log.curPos - pageStart(log.curPage) < n) {  // a body split over pages cannot be
        EK_UNREACHABLE("undo frame runs off its page");
        raiseOn(inst, EK_ERR_UNDO_LOG);
        return false;
    }
    log.curPos -= n;
    return true;
}

bool stepForward(EditInstance *inst) {
    UndoLog &log = inst->undoLog;
    int n = *log.curPos;
    bool ok = advance(inst, 1) && ensure(inst, n);
    if (ok) {
        log.currentRecord = log.curPos;
        ok = advance(inst, n) && advance(inst, 1);
    }
    if (!ok) raiseOn(inst, EK_ERR_NO_MEMORY);  // only a log whose pages went missing needs one
    return ok;
}

bool stepBack(EditInstance *inst) {
    UndoLog &log = inst->undoLog;
    if (!back(inst, 1) || !back(inst, *log.curPos)) return false;
    log.currentRecord = log.curPos;
    return back(inst, 1);
}

// The record whose frame ends at the position, when the frame lies whole in the current page,
// framed alike at both ends, and the page has room at the position: there stepBack and then
// stepForward would move within the page only and come back to the position. Null otherwise.
uint8_t *newestRecordInPage(const UndoLog &log) {
    const uint8_t *start = pageStart(log.curPage);
    uint8_t *pos = log.curPos;
    if (pos - start < 1 || pageLimit(log.curPage) - pos < 1) return nullptr;
    const int n = pos[-1];
    if (pos - start < n + 2) return nullptr;
    uint8_t *record = pos - 1 - n;
    return record[-1] == n ? record : nullptr;
}

void releasePagesAfter(EditInstance *inst, uint8_t *page) {
    uint8_t *next = pageNext(page);
    setPageNext(page, nullptr);
    while (next != nullptr) {
        uint8_t *after = pageNext(next);
        release(inst->allocator, next, static_cast<int16_t>(kUndoPageSize));
        next = after;
    }
}

void releasePagesBefore(EditInstance *inst, uint8_t *page) {
    uint8_t *prev = pagePrev(page);
    setPagePrev(page, nullptr);
    while (prev != nullptr) {
        uint8_t *before = pagePrev(prev);
        release(inst->allocator, prev, static_cast<int16_t>(kUndoPageSize));
        prev = before;
    }
}

// Throws the redo history away: every record from the position to the end is discarded, then the
// log ends at the position. Should a discard raise, the log is cut all the same, so that no record
// already discarded stays in it to be discarded or applied again.
void discardRedoHistory(EditInstance *inst) {
    UndoLog &log = inst->undoLog;
    uint8_t *page = log.curPage, *pos = log.curPos;
    OnExit cut([&] {
        log.curPage = log.endPage = page;
        log.curPos = log.endPos = pos;
        releasePagesAfter(inst, page);
    });
    while (canRedo(inst)) {
        if (!stepForward(inst)) return;
        applyRecord(log.currentRecord, inst, EK_UNDO_OP_DISCARD);
    }
}

// A position a walk watches for: hit is set when a step lands on it.
struct WalkWatch {
    const uint8_t *page;
    const uint8_t *pos;
    bool hit;
};

// A long walk (the undo of a replace-all, say) may put back many pieces, each in a chunk of its
// own, while merging waits for the end of the command list: one walk could fill the chunk table.
// Between two records no line is held, so a store is tidied there once its table is half full and
// the walk has added kTidyGrowth entries since it began or since the store's last tidy (any entry,
// once fewer than twice that many are free). A short walk (one keystroke's records) adds fewer
// and leaves the merging to the end of its list.
constexpr int kTidyGrowth = 8;

class WalkTidy {
public:
    explicit WalkTidy(EditInstance *inst) : stores_{&inst->text, &inst->undoText} {
        for (int i = 0; i < 2; ++i) tidiedAt_[i] = entries(stores_[i]);
    }
    void afterRecord() {
        for (int i = 0; i < 2; ++i) {
            TextStore *store = stores_[i];
            const int n = entries(store);
            const bool grown = n >= tidiedAt_[i] + kTidyGrowth || (n > tidiedAt_[i] && kMaxChunkEntries - n < 2 * kTidyGrowth);
            if (store->mergePending == 0 || n < kMaxChunkEntries / 2 || !grown) continue;
            mergeChunks(store);
            tidiedAt_[i] = entries(store);
        }
    }

private:
    static int entries(const TextStore *store) { return static_cast<int>(store->chunkTableEnd - store->chunkTable); }
    TextStore *stores_[2];
    int tidiedAt_[2];
};

// Applies a record the walk passes, then tidies the stores when the walk has grown them. Returns
// the code of an error the record raised (0 when it applied): an undo or redo that fails part way
// leaves the text as far as the record got, which the records around it no longer describe, so the
// walk stops there and the caller empties the log. A discard that fails drops its record all the
// same and lets the error go on.
int16_t applyWalked(uint8_t *record, EditInstance *inst, int op, WalkTidy *tidy) {
    if (op == EK_UNDO_OP_DISCARD) {
        applyRecord(record, inst, op);
        tidy->afterRecord();
        return 0;
    }
    const int16_t code = protect(inst->errorContext, [&] { applyRecord(record, inst, op); });
    if (code == 0) tidy->afterRecord();
    return code;
}

uint8_t walkSteps(EditInstance *inst, int op, bool merge, WalkWatch *watch) {
    UndoLog &log = inst->undoLog;
    const bool backward = op == EK_UNDO_OP_UNDO;
    const uint8_t enter = backward ? EK_UNDO_STEP_END : EK_UNDO_STEP_START;
    const uint8_t leave = backward ? EK_UNDO_STEP_START : EK_UNDO_STEP_END;
    auto canMove = [&] { return backward ? canUndo(inst) : canRedo(inst); };
    auto step = [&](bool forward) {
        bool ok = forward ? stepForward(inst) : stepBack(inst);
        if (watch != nullptr && log.curPage == watch->page && log.curPos == watch->pos) watch->hit = true;
        return ok;
    };

    if (!canMove()) return 0;
    log.replaying = 1;
    OnExit endReplay([&] { log.replaying = 0; });
    if (!step(!backward)) return 1;
    uint8_t *record = log.currentRecord;
    int16_t failed = 0;
    WalkTidy tidy(inst);
    auto applied = [&](uint8_t *r) { return (failed = applyWalked(r, inst, op, &tidy)) == 0; };

    if ((recordFlags(record) & EK_UNDO_GROUP) != 0) {
        // Everything up to the matching marker, counting the markers of nested groups.
        int depth = 0;
        for (;;) {
            if ((recordFlags(record) & enter) != 0 && (recordFlags(record) & EK_UNDO_GROUP) != 0) ++depth;
            if (!applied(record)) break;
            uint8_t flags = recordFlags(record);
            if ((flags & leave) != 0 && (flags & EK_UNDO_GROUP) != 0 && --depth == 0) break;
            if (!canMove() || !step(!backward)) break;
            record = log.currentRecord;
        }
    } else if (merge) {
        // This step, then neighbouring steps while they begin with class 0 or with the first
        // record's class (never class 1, the ordinary commands).
        uint8_t firstClass = recordClass(record);
        for (;;) {
            if (!applied(record)) break;
            if (!canMove() || !step(!backward)) break;
            record = log.currentRecord;
            if ((recordFlags(record) & enter) == 0) continue;  // still the same step?
            uint8_t nextClass = recordClass(record);
            if (nextClass == 0 || (nextClass != 1 && nextClass == firstClass)) continue;
            step(backward);  // the record stays for the next walk
            break;
        }
    } else {
        for (;;) {
            if (!applied(record)) break;
            if ((recordFlags(record) & leave) != 0) break;
            if (!canMove() || !step(!backward)) break;
            record = log.currentRecord;
        }
    }
    if (failed != 0) {
        // The archive keeps the pieces of the records dropped here until the store is cleared.
        clearUndoLog(inst);
        inst->shared.undoSteps = 0;
        raiseOn(inst, failed);
    }
    return 1;
}

}  // namespace

void initUndoLog(EditInstance *inst) {
    std::memset(&inst->undoLog, 0, sizeof(UndoLog));
    inst->undoLog.recording = 1;
}

void clearUndoLog(EditInstance *inst) {
    uint8_t *page = inst->undoLog.firstPage;
    while (page != nullptr) {
        uint8_t *next = pageNext(page);
        release(inst->allocator, page, static_cast<int16_t>(kUndoPageSize));
        page = next;
    }
    initUndoLog(inst);
}

bool canUndo(const EditInstance *inst) {
    const UndoLog &log = inst->undoLog;
    return log.curPage != log.firstPage || log.curPos != log.firstPos;
}

bool canRedo(const EditInstance *inst) {
    const UndoLog &log = inst->undoLog;
    return log.curPage != log.endPage || log.curPos != log.endPos;
}

bool undoRecords(const EditInstance *inst) {
    return inst->undoLog.recording != 0 && inst->undoLog.replaying == 0;
}

uint8_t *appendUndo(EditInstance *inst, int size) {
    EK_ASSERT(size >= kUndoRecordMin && size <= kUndoRecordMax);
    UndoLog &log = inst->undoLog;
    if (log.curPage == nullptr && !newPage(inst)) {
        raiseOn(inst, EK_ERR_NO_MEMORY);
        return nullptr;
    }
    if (canRedo(inst)) discardRedoHistory(inst);

    // A page that cannot be had anywhere in the frame takes the whole frame back: the walks need
    // complete frames. At most one page is new per frame, the first one cannot fail afterwards.
    uint8_t *page = log.curPage, *pos = log.curPos, *pageEnd = pageDataEnd(page);
    uint8_t *endPage = log.endPage, *endPos = log.endPos;
    auto lengthByte = static_cast<uint8_t>(size);
    *log.curPos = lengthByte;
    bool ok = advance(inst, 1) && ensure(inst, size);
    uint8_t *body = log.curPos;
    if (ok) ok = advance(inst, size);
    if (ok) {
        *log.curPos = lengthByte;
        ok = advance(inst, 1);
    }
    if (!ok) {
        if (log.curPage != page) releasePagesAfter(inst, page);
        setPageDataEnd(page, pageEnd);
        log.curPage = page;
        log.curPos = pos;
        log.endPage = endPage;
        log.endPos = endPos;
        raiseOn(inst, EK_ERR_NO_MEMORY);
        return nullptr;
    }
    if (log.curPage == log.endPage && log.endPos < log.curPos) log.endPos = log.curPos;
    return body;
}

void setStepFlags(EditInstance *inst, uint8_t *record) {
    UndoLog &log = inst->undoLog;
    if (log.stepPending != 0) {
        recordFlags(record) = EK_UNDO_STEP_START;
        log.stepPending = 0;
        log.stepOpen = 1;
    } else {
        recordFlags(record) = 0;
    }
}

uint8_t *appendUndoRecord(EditInstance *inst, int size, UndoKind kind) {
    uint8_t *record = appendUndo(inst, size);
    if (record == nullptr) return nullptr;
    storeField(record + offsetof(UndoRecord, kind), kind);
    setStepFlags(inst, record);
    record[offsetof(UndoRecord, undoClass)] = inst->shared.commandClass;
    return record;
}

void endStep(EditInstance *inst) {
    UndoLog &log = inst->undoLog;
    InstanceShared &s = inst->shared;
    if (log.recording == 0) return;
    if (!canRedo(inst) && canUndo(inst)) {  // the newest record ends the step
        if (uint8_t *record = newestRecordInPage(log)) {
            log.currentRecord = record;
            recordFlags(record) |= EK_UNDO_STEP_END;
        } else {
            if (!stepBack(inst)) return;
            recordFlags(log.currentRecord) |= EK_UNDO_STEP_END;
            if (!stepForward(inst)) return;
        }
    }
    if (s.undoGroupOpen == 0) {
        if (s.undoSteps < s.undoLimit)
            s.undoSteps += 1;
        else
            dropOldest(inst);
    }
    log.stepOpen = 0;
    s.classFixed = 0;
}

uint8_t walkUndo(EditInstance *inst, int op, bool merge) { return walkSteps(inst, op, merge, nullptr); }

uint8_t *findRecordAhead(const EditInstance *inst, bool (*match)(const uint8_t *record, void *data), void *data) {
    const UndoLog &log = inst->undoLog;
    uint8_t *page = log.curPage, *pos = log.curPos;
    if (page == nullptr) return nullptr;
    // The page decisions of stepForward, on a copy of the position.
    auto room = [&](int n) {
        if (pageLimit(page) - pos >= n) return true;
        uint8_t *next = pageNext(page);
        if (next == nullptr) return false;
        page = next;
        pos = pageStart(next);
        return true;
    };
    while (page != log.endPage || pos != log.endPos) {
        const int n = *pos;
        pos += 1;
        if (!room(1) || !room(n)) return nullptr;
        uint8_t *record = pos;
        if (match(record, data)) return record;
        pos += n;
        if (!room(1)) return nullptr;
        pos += 1;
        if (!room(1)) return nullptr;
    }
    return nullptr;
}

void dropOldest(EditInstance *inst) {
    UndoLog &log = inst->undoLog;
    bool hadUndo = canUndo(inst);
    if (!hadUndo && !canRedo(inst)) return;
    WalkWatch remembered{log.curPage, log.curPos, false};
    log.curPage = log.firstPage;
    log.curPos = log.firstPos;
    // The log starts where the discarding stopped, also when a discard raised. A position that the
    // walk passed (an unclosed oldest step reaching beyond it) lies in the discarded records: the
    // position then stays at the new start instead of going back before it.
    OnExit newStart([&] {
        log.firstPage = log.curPage;
        log.firstPos = log.curPos;
        releasePagesBefore(inst, log.firstPage);
        if (hadUndo && !remembered.hit) {
            log.curPage = const_cast<uint8_t *>(remembered.page);
            log.curPos = const_cast<uint8_t *>(remembered.pos);
        }
    });
    walkSteps(inst, EK_UNDO_OP_DISCARD, false, &remembered);
}

void queueArchiveDeletion(EditInstance *inst, TextPos from, TextPos to) {
    InstanceShared &s = inst->shared;
    if (s.archivePending == 0) {
        s.archivePending = 1;
        s.archiveFrom = from;
        s.archiveTo = to;
    } else if (from.line == s.archiveTo.line + 1) {  // just below the pending range?
        s.archiveTo = to;
    } else if (to.line == s.archiveFrom.line - 1) {  // just above it?
        s.archiveFrom = from;
    } else {
        removeArchivedPiece(&inst->undoText, s.archiveFrom, s.archiveTo);
        s.archiveFrom = from;
        s.archiveTo = to;
    }
}

void applyUndoRecord(uint8_t *, EditInstance *, int) {}

namespace {

// Reads the frames of the log without changing it, making the writer's page decisions.
struct FrameReader {
    const uint8_t *page;
    const uint8_t *pos;

    bool at(const uint8_t *p, const uint8_t *q) const { return page == p && pos == q; }
    // Where the writer needed n bytes at pos it had left the page with dataEnd := pos.
    bool fit(int n) {
        if (pageLimit(page) - pos >= n) return true;
        const uint8_t *next = pageNext(page);
        if (pageDataEnd(page) != pos || next == nullptr || pagePrev(next) != page) return false;
        page = next;
        pos = pageStart(next);
        return true;
    }
    // Steps over one frame; false where the frame is broken.
    bool skipFrame() {
        int n = *pos;
        if (n < kUndoRecordMin) return false;
        pos += 1;
        if (!fit(1) || !fit(n)) return false;
        pos += n;
        if (!fit(1) || *pos != n) return false;
        pos += 1;
        return fit(1);
    }
};

}  // namespace

bool undoLogIsConsistent(const EditInstance *inst) {
    const UndoLog &log = inst->undoLog;
    if (log.firstPage == nullptr)
        return log.curPage == nullptr && log.endPage == nullptr && log.firstPos == nullptr &&
               log.curPos == nullptr && log.endPos == nullptr;
    if (log.curPage == nullptr || log.endPage == nullptr) return false;
    if (pagePrev(log.firstPage) != nullptr || pageNext(log.endPage) != nullptr) return false;
    if (log.firstPos < pageStart(log.firstPage) || log.firstPos >= pageLimit(log.firstPage)) return false;
    FrameReader reader{log.firstPage, log.firstPos};
    bool metPosition = reader.at(log.curPage, log.curPos);
    while (!reader.at(log.endPage, log.endPos)) {
        if (!reader.skipFrame()) return false;  // also where the end is never met
        if (reader.at(log.curPage, log.curPos)) metPosition = true;
    }
    return metPosition;
}

void checkUndoLog([[maybe_unused]] const EditInstance *inst) { EK_ASSERT(undoLogIsConsistent(inst)); }
