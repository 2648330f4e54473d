// Marks and watched positions: the mark registry of a store, the five adjustment rules that
// every edit applies, and the host arrays of positions that follow the same rules.
//
// Representation: a chain of 64-slot blocks from firstMarkBlock (embedded in the store); the used
// slots of a block are its first usedSlots, and ids ascend along the chain and within each block,
// because new marks are appended to the last block with ids from nextMarkId upward and every
// existing id is below nextMarkId. The first block starts with the six fixed marks, so no block is
// ever empty: a later block goes as soon as its last mark does.
#include "text/marks.h"

#include "kernel/errors.h"
#include "kernel/instance.h"
#include "text/columns.h"
#include "text/line_store.h"

namespace {

constexpr int16_t kMarkBlockSize = static_cast<int16_t>(sizeof(MarkBlock));
constexpr int16_t kWatchSize = static_cast<int16_t>(sizeof(PositionWatch));
constexpr uint32_t kFixedMarks = EK_FIXED_MARKS;
constexpr int kBookmarkCount = sizeof(InstanceShared::bookmarks) / sizeof(int32_t);

static_assert(sizeof(MarkBlock) <= 32767 && sizeof(PositionWatch) <= 32767, "allocator sizes");

// Ids compare unsigned everywhere, so a negative id is simply one that no mark has.
uint32_t idKey(int32_t id) { return static_cast<uint32_t>(id); }
uint32_t firstId(const MarkBlock *b) { return idKey(b->slots[0].markId); }
uint32_t lastId(const MarkBlock *b) { return idKey(b->slots[b->usedSlots - 1].markId); }

TextPos unsetPos() { return makePos(0, 0); }

int16_t addColumns(int16_t column, int delta) { return static_cast<int16_t>(column + delta); }

// setMark's rule: the first slot with the id takes the position, and the walk stops there.
struct SetMarkData {
    int32_t id;
    TextPos pos;
};
bool setMarkRule(void *data, int phase, TextPos *q) {
    auto *d = static_cast<SetMarkData *>(data);
    if (phase != EK_WALK_MARKS) return false;
    // In the mark phase q is the first field of its MarkEntry.
    MarkEntry *entry = reinterpret_cast<MarkEntry *>(q);
    if (entry->markId != d->id) return false;
    entry->markPos = d->pos;
    return true;
}

// Rule A.
struct ShiftData {
    TextPos at;
    int16_t delta;
};
bool shiftRule(void *data, int, TextPos *q) {
    auto *d = static_cast<ShiftData *>(data);
    if (q->line == d->at.line && q->column >= d->at.column) q->column = addColumns(q->column, d->delta);
    return false;
}

// Rule B.
bool splitRule(void *data, int, TextPos *q) {
    const TextPos at = *static_cast<TextPos *>(data);
    if (*q < at) return false;
    if (q->line == at.line) q->column = addColumns(q->column, -at.column);
    q->line += 1;
    return false;
}

// Rule C.
bool joinRule(void *data, int, TextPos *q) {
    const TextPos at = *static_cast<TextPos *>(data);
    if (q->line <= at.line) return false;
    if (q->line == at.line + 1) q->column = addColumns(q->column, at.column);
    q->line -= 1;
    return false;
}

// Rule D.
struct DeleteData {
    TextPos from;
    TextPos to;
};
bool deleteRule(void *data, int phase, TextPos *q) {
    auto *d = static_cast<DeleteData *>(data);
    if (*q < d->from) return false;
    if (d->to <= *q) {  // behind the deleted text?
        if (q->line == d->to.line) {
            q->column = addColumns(q->column, -(d->to.column - d->from.column));
            q->line = d->from.line;
        } else {
            q->line -= d->to.line - d->from.line;
        }
    } else if (phase == EK_WALK_WATCHES && d->to.line > d->from.line) {
        q->line = 0;  // the walk turns it into the registration's lostLine
    } else {
        *q = d->from;
    }
    return false;
}

// Rule E.
struct InsertData {
    TextPos at;
    TextPos start;
    TextPos end;
};
bool insertRule(void *data, int, TextPos *q) {
    auto *d = static_cast<InsertData *>(data);
    if (*q < d->at) return false;
    if (q->line == d->at.line) q->column = addColumns(q->column, d->end.column - d->start.column);
    q->line += d->end.line - d->start.line;
    return false;
}

// One registration: every element converted to byte form, adjusted and converted back.
void walkWatch(TextStore *store, PositionWatch *w, MarkRule rule, void *data) {
    store->watchLostLine = w->lostLine;
    bool changed = false;
    uint8_t *array = reinterpret_cast<uint8_t *>(w->watchedArray);
    const uint16_t count = loadField<uint16_t>(array);
    uint8_t *element = array + sizeof(uint16_t);
    for (uint16_t i = 0; i < count; ++i, element += w->elementSize) {
        const TextPos was = loadField<TextPos>(element);
        TextPos q = was;
        if (!w->columnsAsStored) q.column = addColumns(q.column, -1);
        if (w->linesFromZero) q.line += 1;
        rule(data, EK_WALK_WATCHES, &q);
        if (q.line != 0) {
            if (w->linesFromZero) q.line -= 1;
            if (!w->columnsAsStored) q.column = addColumns(q.column, 1);
        } else {
            q.line = w->lostLine;  // the column stays in the form the rule left it
        }
        if (q != was) {
            changed = true;
            storeField(element, q);
        }
    }
    if (changed && w->changeCallback != nullptr) w->changeCallback(w->watchedArray, w->callbackData);
    store->watchLostLine = 0;
}

}  // namespace

// ---- registry -------------------------------------------------------------------------------

void initMarks(TextStore *store) {
    MarkBlock *first = &store->firstMarkBlock;
    first->nextBlock = nullptr;
    for (uint32_t id = 0; id < kFixedMarks; ++id) {
        first->slots[id].markPos = unsetPos();
        first->slots[id].markId = static_cast<int32_t>(id);
    }
    first->usedSlots = EK_FIXED_MARKS;
    store->nextMarkId = EK_FIXED_MARKS;
    store->lastMarkBlock = first;
    store->lookupMarkBlock = first;
    store->watchLostLine = 0;
    store->positionWatches = nullptr;
}

void resetMarks(TextStore *store) {
    MarkBlock *b = store->firstMarkBlock.nextBlock;
    while (b != nullptr) {
        MarkBlock *next = b->nextBlock;
        release(store->allocator, b, kMarkBlockSize);
        b = next;
    }
    PositionWatch *w = store->positionWatches;
    while (w != nullptr) {
        PositionWatch *next = w->nextWatch;
        release(store->allocator, w, kWatchSize);
        w = next;
    }
    initMarks(store);
}

int32_t addMark(TextStore *store, TextPos p) {
    MarkBlock *b = store->lastMarkBlock;
    if (b->usedSlots == EK_MARKS_PER_BLOCK) {  // last block full?
        auto *fresh = static_cast<MarkBlock *>(
            allocateOrRaise(store->allocator, store->errorContext, kMarkBlockSize));
        if (fresh == nullptr) return -1;  // no frame to catch the raise: no mark was made
        fresh->nextBlock = nullptr;
        fresh->usedSlots = 0;
        b->nextBlock = fresh;
        store->lastMarkBlock = fresh;
        b = fresh;
    }
    const int32_t id = store->nextMarkId;
    b->slots[b->usedSlots].markPos = p;
    b->slots[b->usedSlots].markId = id;
    store->nextMarkId = id + 1;
    b->usedSlots += 1;
    return id;
}

// The walk along the chain starts at the block of the last lookup, at the first block, or (for an
// id of the last block, the newest marks) at the last block; within a block the ids ascend, so
// the slot is found by halving.
MarkSlot findMark(TextStore *store, int32_t id) {
    const uint32_t key = idKey(id);
    MarkBlock *b = store->lookupMarkBlock;
    if (!(firstId(b) <= key && key <= lastId(b))) {  // not in the block of the last lookup?
        MarkBlock *last = store->lastMarkBlock;
        if (firstId(last) <= key) {
            b = last;
        } else {
            b = key < lastId(b) ? &store->firstMarkBlock : b->nextBlock;
            while (b != nullptr && lastId(b) < key) b = b->nextBlock;
        }
        if (b == nullptr || lastId(b) < key) return MarkSlot{nullptr, 0};
        store->lookupMarkBlock = b;
    }
    int16_t low = 0, high = b->usedSlots;  // the slot, if any, lies in [low, high)
    while (low < high) {
        const int16_t middle = static_cast<int16_t>(low + (high - low) / 2);
        const uint32_t k = idKey(b->slots[middle].markId);
        if (k == key) return MarkSlot{b, middle};
        if (k < key) low = static_cast<int16_t>(middle + 1);
        else high = middle;
    }
    return MarkSlot{nullptr, 0};
}

void setMark(TextStore *store, int32_t id, TextPos p) {
    if (idKey(id) < kFixedMarks) {
        store->firstMarkBlock.slots[id].markPos = p;
        return;
    }
    SetMarkData data{id, p};
    walkMarks(store, false, setMarkRule, &data);
}

TextPos getMark(TextStore *store, int32_t id) {
    if (idKey(id) < kFixedMarks) return store->firstMarkBlock.slots[id].markPos;
    const MarkSlot s = findMark(store, id);
    return s.block != nullptr ? s.block->slots[s.index].markPos : unsetPos();
}

void deleteMark(TextStore *store, int32_t id) {
    if (idKey(id) < kFixedMarks) {
        store->firstMarkBlock.slots[id].markPos = unsetPos();
        return;
    }
    const MarkSlot s = findMark(store, id);
    if (s.block != nullptr) {
        MarkBlock *b = s.block;
        if (b->usedSlots <= 1) {  // its last mark: the block goes (never the first one)
            MarkBlock *before = &store->firstMarkBlock;
            while (before->nextBlock != b) before = before->nextBlock;
            before->nextBlock = b->nextBlock;
            if (store->lastMarkBlock == b) store->lastMarkBlock = before;
            if (store->lookupMarkBlock == b) store->lookupMarkBlock = before;
            release(store->allocator, b, kMarkBlockSize);
        } else {
            const int16_t after = static_cast<int16_t>(b->usedSlots - s.index - 1);
            std::memmove(&b->slots[s.index], &b->slots[s.index + 1],
                         static_cast<size_t>(after) * sizeof(MarkEntry));
            b->usedSlots -= 1;
        }
    }
    // Every id stays below nextMarkId, so handing the newest one out again keeps ids ascending.
    if (id == store->nextMarkId - 1) store->nextMarkId -= 1;
}

// ---- walks and rules ------------------------------------------------------------------------

void walkMarks(TextStore *store, bool alsoWatches, MarkRule rule, void *data) {
    bool stop = false;
    for (MarkBlock *b = &store->firstMarkBlock; b != nullptr && !stop; b = b->nextBlock) {
        for (int16_t i = 0; i < b->usedSlots; ++i) {
            if (rule(data, EK_WALK_MARKS, &b->slots[i].markPos)) {
                stop = true;
                break;
            }
        }
    }
    if (!alsoWatches) return;
    for (PositionWatch *w = store->positionWatches; w != nullptr; w = w->nextWatch) {
        if (w->watchedArray != nullptr) walkWatch(store, w, rule, data);
    }
}

void shiftColumns(TextStore *store, TextPos at, int16_t delta) {
    ShiftData data{at, delta};
    walkMarks(store, true, shiftRule, &data);
}

void marksAfterSplit(TextStore *store, TextPos at) { walkMarks(store, true, splitRule, &at); }

void marksAfterJoin(TextStore *store, TextPos at) { walkMarks(store, true, joinRule, &at); }

void marksAfterDelete(TextStore *store, TextPos from, TextPos to) {
    DeleteData data{from, to};
    walkMarks(store, true, deleteRule, &data);
}

void marksAfterInsert(TextStore *store, TextPos at, TextPos start, TextPos end) {
    InsertData data{at, start, end};
    walkMarks(store, true, insertRule, &data);
}

// ---- watched position arrays ----------------------------------------------------------------

void addWatch(TextStore *store, PositionArray *array, int32_t lostLine, uint8_t columnsAsStored,
              uint8_t linesFromZero, int16_t elementSize, WatchChangeFn changeCallback,
              int32_t callbackData) {
    auto *w = static_cast<PositionWatch *>(allocateOrRaise(store->allocator, store->errorContext, kWatchSize));
    if (w == nullptr) return;
    w->nextWatch = store->positionWatches;
    w->watchedArray = array;
    w->lostLine = lostLine;
    w->columnsAsStored = columnsAsStored;
    w->linesFromZero = linesFromZero;
    w->elementSize = elementSize;
    w->changeCallback = changeCallback;
    w->callbackData = callbackData;
    store->positionWatches = w;
}

void removeWatch(TextStore *store, PositionArray *array) {
    PositionWatch *before = nullptr;
    for (PositionWatch *w = store->positionWatches; w != nullptr; before = w, w = w->nextWatch) {
        if (w->watchedArray != array) continue;
        if (before == nullptr) {
            store->positionWatches = w->nextWatch;
        } else {
            before->nextWatch = w->nextWatch;
        }
        release(store->allocator, w, kWatchSize);
        return;
    }
}

void checkMarks(const TextStore *store) {
#ifndef NDEBUG
    const MarkBlock *first = &store->firstMarkBlock;
    EK_ASSERT(first->usedSlots >= EK_FIXED_MARKS);
    for (uint32_t id = 0; id < kFixedMarks; ++id) EK_ASSERT(idKey(first->slots[id].markId) == id);
    EK_ASSERT(idKey(store->nextMarkId) >= kFixedMarks);
    bool lastSeen = false;
    bool lookupSeen = false;
    bool anyId = false;
    uint32_t previous = 0;
    for (const MarkBlock *b = first; b != nullptr; b = b->nextBlock) {
        EK_ASSERT(b->usedSlots >= 1 && b->usedSlots <= EK_MARKS_PER_BLOCK);
        for (int16_t i = 0; i < b->usedSlots; ++i) {
            const uint32_t id = idKey(b->slots[i].markId);
            EK_ASSERT(!anyId || id > previous);
            EK_ASSERT(id < idKey(store->nextMarkId));
            previous = id;
            anyId = true;
        }
        if (b == store->lastMarkBlock) {
            lastSeen = true;
            EK_ASSERT(b->nextBlock == nullptr);
        }
        if (b == store->lookupMarkBlock) lookupSeen = true;
    }
    EK_ASSERT(lastSeen && lookupSeen);
#else
    (void)store;
#endif
}

// ---- commands -------------------------------------------------------------------------------

void cmdSetBookmark(EditInstance *inst, uint8_t *rec) {
    const int16_t number = argI16(rec, 2);
    TextStore *text = &inst->text;
    const TextPos cursor = currentView(inst)->cursor;
    TextPos p = unsetPos();
    if (cursor.line >= 1 && cursor.line <= countLines(text)) toBytePos(inst, cursor, &p);
    setMark(text, EK_MARK_CURSOR, p);
    if (p.line == 0) return;  // cursor beyond the text: the bookmark stays
    // The table has ten entries; any other number would write outside the instance.
    if (number < 0 || number >= kBookmarkCount) return;
    const int32_t old = inst->shared.bookmarks[number];
    if (old != 0) {
        deleteMark(text, old);
        inst->shared.bookmarks[number] = 0;  // no stale id if the new mark cannot be made
    }
    const int32_t id = addMark(text, p);
    if (id >= 0) inst->shared.bookmarks[number] = id;
}

// An element begins with its position: a smaller (or negative) element size would lead the walks
// outside the host's array, so such a registration is refused.
void cmdAddWatch(EditInstance *inst, uint8_t *rec) {
    if (argI16(rec, 8) < static_cast<int16_t>(sizeof(TextPos))) return;
    addWatch(&inst->text, argPtr<PositionArray>(rec, 10), argI32(rec, 2), argU8(rec, 6), argU8(rec, 7),
             argI16(rec, 8), loadField<WatchChangeFn>(argAt(rec, 14)), argI32(rec, 18));
}

void cmdRemoveWatch(EditInstance *inst, uint8_t *rec) { removeWatch(&inst->text, argPtr<PositionArray>(rec, 2)); }

void cmdGetMark(EditInstance *inst, uint8_t *rec) {
    storeField(argPtr(rec, 6), getMark(&inst->text, argI32(rec, 2)));
}

void cmdSetMark(EditInstance *inst, uint8_t *rec) { setMark(&inst->text, argI32(rec, 2), argPos(rec, 6)); }
