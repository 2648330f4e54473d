// Keyword sets: the registry, the hash tables of keyword groups, word lookup, and loading groups
// from a host stream.
//
// A group's table has one slot per word and is built in place: each word that can sits at its home
// slot (its hash); the others hang in a chain that starts at their home slot's next. So a lookup
// walks from the home slot along next, and every word is reachable from its home.
#include "kernel/keyword_sets.h"

namespace {

constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
constexpr int32_t kMaxWordsPerGroup = 0xffff;  // slotCount is 16 bits wide

// The words of a group hash to a slot: the sum of their bytes in 16 bits, modulo slotCount.
uint16_t byteSum(const uint8_t *word, int16_t length) {
    uint16_t sum = 0;
    for (int16_t k = 0; k < length; ++k) sum = static_cast<uint16_t>(sum + word[k]);
    return sum;
}
uint16_t wordHash(const uint8_t *word, int16_t length, uint16_t slotCount) {
    return static_cast<uint16_t>(byteSum(word, length) % slotCount);
}

// Whether the length bytes at a and b are the same; words are short, so byte by byte.
bool sameBytes(const char *a, const uint8_t *b, int16_t length) {
    for (int16_t k = 0; k < length; ++k) {
        if (static_cast<uint8_t>(a[k]) != b[k]) return false;
    }
    return true;
}

const uint8_t *wordBytes(const KeywordSlot &slot) { return reinterpret_cast<const uint8_t *>(slot.word); }

// Length of a slot's 0-terminated word, kept within int16.
int16_t wordLength(const KeywordSlot &slot) {
    if (slot.word == nullptr) return 0;
    int16_t length = 0;
    while (length < INT16_MAX && slot.word[length] != 0) ++length;
    return length;
}

void swapSlots(KeywordSlot &a, KeywordSlot &b) {
    KeywordSlot t = a;
    a = b;
    b = t;
}

// Places and chains the words of one group and computes its length limits. An empty word cannot
// be marked placed (length 0 means not placed), so it is left out of the table and never matches;
// taking it in would make placement go round for ever. A group defined before has every word
// placed already, so defining it again changes nothing but the limits.
void buildGroup(KeywordGroup &group) {
    KeywordSlot *slots = group.slots;
    const uint16_t slotCount = slots != nullptr ? group.slotCount : 0;
    for (uint16_t j = 0; j < slotCount; ++j) {
        while (slots[j].length == 0) {  // slot j not placed yet?
            const int16_t length = wordLength(slots[j]);
            if (length == 0) break;
            const uint16_t home = wordHash(wordBytes(slots[j]), length, slotCount);
            if (slots[home].length != 0) break;  // home taken: chained below
            slots[j].length = length;
            // The word moves home; what was there is examined next in slot j.
            swapSlots(slots[j], slots[home]);
        }
    }
    for (uint16_t j = 0; j < slotCount; ++j) {
        if (slots[j].length != 0) continue;
        const int16_t length = wordLength(slots[j]);
        if (length == 0) continue;
        const uint16_t home = wordHash(wordBytes(slots[j]), length, slotCount);
        slots[j].length = length;
        slots[j].next = slots[home].next;
        slots[home].next = j;
    }
    int16_t minLength = kEmptyGroupMinLength;
    int16_t maxLength = kEmptyGroupMaxLength;
    for (uint16_t j = 0; j < slotCount; ++j) {
        const int16_t length = slots[j].length;
        if (length == 0) continue;  // an empty word, out of the table
        if (length < minLength) minLength = length;
        if (length > maxLength) maxLength = length;
    }
    group.minLength = minLength;
    group.maxLength = maxLength;
}

// The address of the block of a loaded group's words sits in the slot after the last.
void *wordBlockOf(const KeywordGroup &group) { return loadField<void *>(&group.slots[group.slotCount]); }
void setWordBlock(KeywordGroup &group, void *block) { storeField<void *>(&group.slots[group.slotCount], block); }

// Releases what loading gave a group; either block may be missing (empty or half-built group).
void releaseGroup(KernelInterface *ki, const KeywordGroup &group) {
    if (group.slots == nullptr) return;
    void *block = wordBlockOf(group);
    if (block != nullptr) ki->hostFree(block);
    ki->hostFree(group.slots);
}

// The next byte of the input, or -1 once the callback has given 0 or less.
int nextByte(KeywordReader *reader) {
    if (reader->position >= reader->count) {  // buffer used up?
        if (reader->ended) return -1;
        constexpr int16_t capacity = static_cast<int16_t>(sizeof reader->buffer);
        int16_t got = reader->read(capacity, reader->buffer, reader->userData);
        if (got <= 0) {
            reader->ended = 1;
            reader->position = reader->count = 0;
            return -1;
        }
        if (got > capacity) got = capacity;  // a host that claims more than it was given room for
        reader->count = got;
        reader->position = 0;
    }
    return reader->buffer[reader->position++];
}

bool isLineEnd(int c) { return c == kCarriageReturn || c == kLineFeed; }
bool isSeparator(int c) { return isLineEnd(c) || c == ' ' || c == '\t'; }

void releaseEntries(KernelInterface *ki, KeywordEntry *entries) {
    while (entries != nullptr) {
        KeywordEntry *next = entries->next;
        ki->hostFree(entries);
        entries = next;
    }
}

// Reads the entries of the text in input order; false when a node could not be had, with every
// node released. Each entry starts at a byte that is no separator and runs to the line end; bytes
// past kMaxKeywordLength are dropped.
bool readEntries(KernelInterface *ki, KeywordReader *reader, KeywordEntry **entriesOut) {
    KeywordEntry *first = nullptr;
    KeywordEntry **tail = &first;
    for (;;) {
        int c = nextByte(reader);
        while (c >= 0 && isSeparator(c)) c = nextByte(reader);
        if (c < 0) break;  // input ended
        auto *entry = static_cast<KeywordEntry *>(ki->hostAlloc(sizeof(KeywordEntry)));
        if (entry == nullptr) {
            releaseEntries(ki, first);
            return false;
        }
        entry->next = nullptr;
        entry->section = -1;
        entry->wordCount = 0;
        int16_t length = 0;
        for (; c >= 0 && !isLineEnd(c); c = nextByte(reader)) {
            if (length < kMaxKeywordLength) entry->text[length++] = static_cast<char>(c);
        }
        entry->length = length;
        entry->text[length] = 0;
        *tail = entry;
        tail = &entry->next;
    }
    *entriesOut = first;
    return true;
}

// Whether the entry is byte for byte the 0-terminated name.
bool entryIsName(const KeywordEntry *entry, const char *name) {
    if (name == nullptr) return false;
    for (int16_t k = 0; k < entry->length; ++k) {
        if (name[k] == 0 || name[k] != entry->text[k]) return false;
    }
    return name[entry->length] == 0;
}

// Marks the headers and counts the words each one takes; words before the first header, and words
// past what a group can index, belong to none. Returns the number of headers.
int32_t classifyEntries(KeywordEntry *entries, const char *const *sectionNames, int16_t sectionCount) {
    int32_t headerCount = 0;
    KeywordEntry *header = nullptr;
    for (KeywordEntry *e = entries; e != nullptr; e = e->next) {
        for (int16_t s = 0; sectionNames != nullptr && s < sectionCount; ++s) {
            if (entryIsName(e, sectionNames[s])) {
                e->section = s;
                break;
            }
        }
        if (e->section >= 0) {
            header = e;
            ++headerCount;
        } else if (header != nullptr && header->wordCount < kMaxWordsPerGroup) {
            ++header->wordCount;
        }
    }
    return headerCount;
}

// Fills group from the header and the words after it; false when a block could not be had (the
// group then holds what it got, for releaseGroup).
bool buildLoadedGroup(KernelInterface *ki, KeywordGroup &group, const KeywordEntry *header,
                      uint8_t exactCase, const uint8_t *classes) {
    group.slots = nullptr;
    group.slotCount = 0;
    group.minLength = 0;
    group.maxLength = 0;
    group.exactCase = exactCase;
    group.wordClass = classes != nullptr ? classes[header->section] : 0;

    const int32_t wordCount = header->wordCount;
    int32_t blockSize = 0;
    const KeywordEntry *w = header->next;
    for (int32_t k = 0; k < wordCount; w = w->next, ++k) blockSize += w->length + 1;

    auto *slots = static_cast<KeywordSlot *>(ki->hostAlloc(static_cast<int32_t>(sizeof(KeywordSlot)) * (wordCount + 1)));
    if (slots == nullptr) return false;
    group.slots = slots;
    group.slotCount = static_cast<uint16_t>(wordCount);
    setWordBlock(group, nullptr);
    if (wordCount == 0) return true;  // no words: no block

    auto *block = static_cast<char *>(ki->hostAlloc(blockSize));
    if (block == nullptr) return false;
    setWordBlock(group, block);
    char *at = block;
    w = header->next;
    for (int32_t k = 0; k < wordCount; w = w->next, ++k) {
        std::memcpy(at, w->text, static_cast<size_t>(w->length) + 1);
        slots[k].next = EK_NO_SLOT;
        slots[k].length = 0;
        slots[k].word = at;
        at += w->length + 1;
    }
    return true;
}

// Builds the group array from the classified entries; null when any block could not be had, with
// everything obtained here released.
KeywordGroup *buildLoadedGroups(KernelInterface *ki, const KeywordEntry *entries, int32_t headerCount,
                                uint8_t exactCase, const uint8_t *classes) {
    auto *groups = static_cast<KeywordGroup *>(ki->hostAlloc(static_cast<int32_t>(sizeof(KeywordGroup)) * headerCount));
    if (groups == nullptr) return nullptr;
    int32_t built = 0;
    for (const KeywordEntry *e = entries; e != nullptr; e = e->next) {
        if (e->section < 0) continue;
        const bool ok = buildLoadedGroup(ki, groups[built], e, exactCase, classes);
        ++built;
        if (!ok) {
            for (int32_t g = 0; g < built; ++g) releaseGroup(ki, groups[g]);
            ki->hostFree(groups);
            return nullptr;
        }
    }
    return groups;
}

}  // namespace

KeywordSet *findKeywordSet(KernelInterface *ki, uint8_t id) {
    if (id < kFixedKeywordSetCount) return &ki->fixedKeywordSets[id];
    for (KeywordSetNode *node = ki->keywordSetList; node != nullptr; node = node->next) {
        if (node->set.id == id) return &node->set;
    }
    return nullptr;
}

uint8_t EK_CALL lookupKeyword(KeywordSet *set, const uint8_t *word, int16_t length) noexcept {
    if (length <= 0 || set->groups == nullptr) return EK_CLASS_NO_KEYWORD;
    const uint8_t *foldTable = set->kernelInterface->foldTable;
    uint8_t folded[kMaxKeywordLength];
    const uint8_t *current = word;  // becomes the folded copy at the first caseless group
    int32_t sum = -1;               // byteSum of current, -1 until a group needs it
    for (uint8_t g = 0; g < set->groupCount; ++g) {
        const KeywordGroup &group = set->groups[g];
        if (length < group.minLength || length > group.maxLength) continue;
        if (group.exactCase == 0) {
            if (length > kMaxKeywordLength) continue;  // no room to fold; no loaded word is this long
            for (int16_t k = 0; k < length; ++k) folded[k] = foldTable[current[k]];
            current = folded;
            sum = -1;
        }
        const uint16_t slotCount = group.slotCount;
        if (slotCount == 0 || group.slots == nullptr) continue;
        if (sum < 0) sum = byteSum(current, length);
        uint16_t i = static_cast<uint16_t>(static_cast<uint16_t>(sum) % slotCount);
        // A chain is never longer than the table; the bound only guards against a host's stray edits.
        for (uint16_t steps = 0; i != EK_NO_SLOT && i < slotCount && steps < slotCount; ++steps) {
            const KeywordSlot &slot = group.slots[i];
            if (slot.length == length && sameBytes(slot.word, current, length)) return group.wordClass;
            i = slot.next;
        }
    }
    return EK_CLASS_NO_KEYWORD;
}

KeywordSet *EK_CALL defineKeywordSetEntry(KeywordReleaseFn release, KeywordEndStateFn endState,
                                          KeywordClassifierFn classifier, KeywordGroup *groups,
                                          uint8_t groupCount, uint8_t id, KernelInterface *ki) noexcept {
    KeywordSet *set = findKeywordSet(ki, id);
    if (set == nullptr) {  // a new id of 4 or more: its node goes at the head of the list
        auto *node = static_cast<KeywordSetNode *>(ki->hostAlloc(sizeof(KeywordSetNode)));
        if (node == nullptr) return nullptr;
        std::memset(node, 0, sizeof(KeywordSetNode));
        node->next = ki->keywordSetList;
        ki->keywordSetList = node;
        set = &node->set;
    } else if (set->id != 0 && set->release != nullptr) {  // defined before?
        set->release(set);
    }
    set->id = id;
    set->groupCount = groupCount;
    set->groups = groups;
    set->lookupKeyword = lookupKeyword;
    set->classifier = classifier;
    set->endState = endState;
    set->release = release;
    set->kernelInterface = ki;
    for (uint8_t g = 0; groups != nullptr && g < groupCount; ++g) buildGroup(groups[g]);
    return set;
}

uint8_t EK_CALL keywordSetDefinedEntry(uint8_t id, KernelInterface *ki) noexcept {
    if (id == 0) return 1;  // "no keyword set" is always available
    const KeywordSet *set = findKeywordSet(ki, id);
    return set != nullptr ? set->id : 0;
}

uint8_t EK_CALL newKeywordSetIdEntry(KernelInterface *ki) noexcept {
    const uint8_t id = ki->nextKeywordSetId;
    ki->nextKeywordSetId = static_cast<uint8_t>(id + 1);  // wraps from 255 to 0
    return id;
}

void EK_CALL enumKeywordSetsEntry(int32_t hostWord, KeywordVisitorFn visitor, KernelInterface *ki) noexcept {
    if (visitor == nullptr) return;
    for (uint8_t id = 1; id < kFixedKeywordSetCount; ++id) {
        KeywordSet *set = &ki->fixedKeywordSets[id];
        if (set->id != 0 && visitor(hostWord, set) != 0) return;
    }
    for (KeywordSetNode *node = ki->keywordSetList; node != nullptr; node = node->next) {
        if (node->set.id != 0 && visitor(hostWord, &node->set) != 0) return;
    }
}

void EK_CALL loadKeywordListsEntry(KeywordGroup **groupsOut, int16_t *groupCountOut, uint8_t exactCase,
                                   const uint8_t *classes, const char *const *sectionNames,
                                   int16_t sectionCount, int32_t userData, HostReadFn read,
                                   KernelInterface *ki) noexcept {
    if (groupsOut == nullptr || groupCountOut == nullptr) return;
    *groupsOut = nullptr;
    *groupCountOut = 0;

    auto *reader = static_cast<KeywordReader *>(ki->hostAlloc(sizeof(KeywordReader)));
    if (reader == nullptr) return;
    reader->kernelInterface = ki;
    reader->read = read;
    reader->userData = userData;
    reader->ended = read == nullptr ? 1 : 0;
    reader->position = reader->count = 0;
    KeywordEntry *entries = nullptr;
    const bool haveEntries = readEntries(ki, reader, &entries);
    ki->hostFree(reader);
    if (!haveEntries) return;

    const int32_t headerCount = classifyEntries(entries, sectionNames, sectionCount);
    if (headerCount > INT16_MAX) {  // more groups than the count can say: nothing is delivered
        releaseEntries(ki, entries);
        return;
    }
    KeywordGroup *groups = nullptr;
    if (headerCount > 0) {
        groups = buildLoadedGroups(ki, entries, headerCount, exactCase, classes);
        if (groups == nullptr) {
            releaseEntries(ki, entries);
            return;
        }
    }
    releaseEntries(ki, entries);
    *groupsOut = groups;
    *groupCountOut = static_cast<int16_t>(headerCount);
}

void EK_CALL freeKeywordListsEntry(int16_t groupCount, KeywordGroup *groups, KernelInterface *ki) noexcept {
    if (groups == nullptr) return;  // a load that found no header, or failed
    for (int16_t g = 0; g < groupCount; ++g) releaseGroup(ki, groups[g]);
    ki->hostFree(groups);
}
