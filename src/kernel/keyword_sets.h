// The keyword-set registry of a KernelInterface: the host's colouring callbacks and word groups,
// the hash tables built from the groups, the word lookup the classifier calls, and keyword lists
// read from a host stream.
#pragma once

#include "kernel/base.h"

// Words are at most this long: longer input lines are cut, and the caseless lookup folds into a
// scratch buffer of this size.
constexpr int kMaxKeywordLength = 64;
// Length limits of a group before any word is seen; an empty group keeps them and never matches.
constexpr int16_t kEmptyGroupMinLength = 100;
constexpr int16_t kEmptyGroupMaxLength = 0;
// Ids below this have records inside the KernelInterface; the others live in keywordSetList.
constexpr uint8_t kFixedKeywordSetCount = 4;

// The record of id: the fixed record for ids 0 to 3 (defined or not), else the node of
// keywordSetList with that id, else null.
KeywordSet *findKeywordSet(KernelInterface *ki, uint8_t id);

// The class of the length bytes at word: the class of the first group holding the word, or
// EK_CLASS_NO_KEYWORD. A caseless group that admits the length folds the word through foldTable,
// and the folded copy is what the following groups see. Words longer than kMaxKeywordLength are
// never folded: caseless groups are skipped for them.
uint8_t EK_CALL lookupKeyword(KeywordSet *set, const uint8_t *word, int16_t length) noexcept;

// Entry points (slots 0x18 to 0x2c of the KernelInterface).
//
// Defining calls the previous definition's release callback, then builds the hash tables of every
// group in place. A new id of 4 or more needs a node from hostAlloc: when that fails the result is
// null and nothing has changed.
KeywordSet *EK_CALL defineKeywordSetEntry(KeywordReleaseFn release, KeywordEndStateFn endState,
                                          KeywordClassifierFn classifier, KeywordGroup *groups,
                                          uint8_t groupCount, uint8_t id, KernelInterface *ki) noexcept;
uint8_t EK_CALL keywordSetDefinedEntry(uint8_t id, KernelInterface *ki) noexcept;
uint8_t EK_CALL newKeywordSetIdEntry(KernelInterface *ki) noexcept;
void EK_CALL enumKeywordSetsEntry(int32_t hostWord, KeywordVisitorFn visitor, KernelInterface *ki) noexcept;
// On any failed hostAlloc everything obtained so far is released and the outputs get null and 0.
// A section without words, and a text without headers, allocate no empty block: the pointer left
// in its place is null, and freeing skips it.
void EK_CALL loadKeywordListsEntry(KeywordGroup **groupsOut, int16_t *groupCountOut, uint8_t exactCase,
                                   const uint8_t *classes, const char *const *sectionNames,
                                   int16_t sectionCount, int32_t userData, HostReadFn read,
                                   KernelInterface *ki) noexcept;
void EK_CALL freeKeywordListsEntry(int16_t groupCount, KeywordGroup *groups, KernelInterface *ki) noexcept;

// ---- private part: the records of loading ------------------------------------------------------

#pragma pack(push, 1)
// Buffered input of a keyword-list text; bytes [position, count) of buffer are still unread.
struct KeywordReader {
    KernelInterface *kernelInterface;  // the host whose callbacks the reader serves
    HostReadFn read;
    int32_t userData;
    uint8_t ended;  // the callback gave 0 or less: it is not called again
    int16_t position;
    int16_t count;
    uint8_t buffer[4096];
};

// One line of a keyword-list text, kept until the groups are built; nodes chain in input order.
struct KeywordEntry {
    KeywordEntry *next;
    int16_t length;
    int16_t section;    // index of the matching section name, -1 for a word
    int32_t wordCount;  // of a header: the words that follow it
    char text[kMaxKeywordLength + 1];  // 0-terminated
};
#pragma pack(pop)

#if EK_ABI32
static_assert(sizeof(KeywordReader) == 4113 && sizeof(KeywordEntry) == 77 &&
                  sizeof(KeywordSetNode) == 30,
              "keyword loading records");
#endif
