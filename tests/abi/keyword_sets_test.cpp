// The keyword-set entry points through the binary interface, where every argument and callback
// crosses the boundary with the host calling convention: definition and lookup, lists loaded from
// a host stream, the release callback and enumeration.
#include <string>
#include <vector>

#include "abi_fixture.h"
#include "ek_keywords.h"
#include "ek_streams.h"

namespace {

using KeywordSets = AbiTest;

// Calls through the function pointer in the set itself, as a host does. The length is passed
// separately, so an empty word is a call with length 0.
uint8_t lookup(KeywordSet *set, const std::string &word) {
    return set->lookupKeyword(set, reinterpret_cast<const uint8_t *>(word.data()), static_cast<int16_t>(word.size()));
}

// The release callback frees what the loader gave, as a host does (test code: globals are fine).
std::vector<KeywordSet *> released;
// The callback is handed nothing but the set, so the kernel it needs for freeing comes from here.
// It must be assigned before a set with this callback can be released.
KernelInterface *releasingKernel = nullptr;
void EK_CALL releaseLoaded(KeywordSet *set) {
    // The set still describes its old groups when the callback runs, which is why they can be
    // freed through it.
    released.push_back(set);
    releasingKernel->freeKeywordLists(set->groupCount, set->groups, releasingKernel);
}

std::vector<uint8_t> visited;
// Stops when the number of visits, this one included, equals hostWord. The count is at least 1 by
// then, so a hostWord of 0 never stops the enumeration.
uint8_t EK_CALL visitUntilTwo(int32_t hostWord, KeywordSet *set) {
    visited.push_back(set->id);
    return hostWord == static_cast<int32_t>(visited.size()) ? 1 : 0;
}

TEST_F(KeywordSets, DefinedGroupsAreLookedUpExactlyOrFolded) {
    ekhost::KeywordGroups groups;
    // Groups are tried in order: "do" matches the exact group and gives 5, while "Do" misses it,
    // is folded to "DO" and gives 7. The words of a caseless group are therefore given in
    // capitals.
    groups.add({"if", "do", "end"}, 5).add({"IF", "DO", "END"}, 7, false);
    uint8_t id = ki->newKeywordSetId(ki);
    EXPECT_EQ(ki->keywordSetDefined(id, ki), 0);
    KeywordSet *set = ki->defineKeywordSet(nullptr, nullptr, nullptr, groups.data(), groups.count(), id, ki);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(ki->keywordSetDefined(id, ki), id);
    // Id 0 counts as defined without any definition by the host, and the answer is 1 rather than
    // the id.
    EXPECT_EQ(ki->keywordSetDefined(0, ki), 1);
    struct Case {
        const char *word;
        uint8_t wordClass;
    } cases[] = {{"do", 5}, {"end", 5}, {"Do", 7}, {"END", 7}, {"iF", 7}, {"d", EK_CLASS_NO_KEYWORD},
                 {"done", EK_CLASS_NO_KEYWORD}, {"", EK_CLASS_NO_KEYWORD}};
    for (const Case &c : cases) EXPECT_EQ(lookup(set, c.word), c.wordClass) << '"' << c.word << '"';
}

TEST_F(KeywordSets, ListsLoadedFromAStreamDefineARedefinableSet) {
    ekhost::MemoryReader source("KEYWORDS\r\nif\nthen\n\n  TYPES\nint\n");
    source.setPieceSize(5);  // entries cut across reads
    const char *sections[] = {"KEYWORDS", "TYPES"};
    const uint8_t classes[] = {5, 6};
    KeywordGroup *groups = nullptr;
    int16_t groupCount = -1;
    ki->loadKeywordLists(&groups, &groupCount, 1, classes, sections, 2, source.userData(),
                         ekhost::ReadStream::callback, ki);
    ASSERT_EQ(groupCount, 2);
    ASSERT_NE(groups, nullptr);
    // Just "if" and "then": the blank line before the indented header adds no entry.
    EXPECT_EQ(+groups[0].slotCount, 2);
    EXPECT_EQ(+groups[1].slotCount, 1);

    released.clear();
    releasingKernel = ki;
    KeywordSet *set = ki->defineKeywordSet(releaseLoaded, nullptr, nullptr, groups, 2, 2, ki);
    EXPECT_EQ(lookup(set, "then"), 5);
    EXPECT_EQ(lookup(set, "int"), 6);
    EXPECT_EQ(lookup(set, "TYPES"), EK_CLASS_NO_KEYWORD);

    // Redefinition releases the loaded lists once, through the host's callback.
    ekhost::KeywordGroups other;
    other.add({"x"}, 9);
    KeywordSet *again = ki->defineKeywordSet(nullptr, nullptr, nullptr, other.data(), other.count(), 2, ki);
    EXPECT_EQ(again, set) << "id 2 keeps its fixed record";
    EXPECT_EQ(released, std::vector<KeywordSet *>{set});
    EXPECT_EQ(lookup(set, "x"), 9);
}

TEST_F(KeywordSets, EnumerationStopsAtTheFirstVisitorThatSaysSo) {
    ekhost::KeywordGroups groups;
    groups.add({"a"}, 4);
    // The two new ids are 4 and 5, since a braced list is evaluated from left to right.
    // Enumeration gives 1 and 3 first, then the new ids with the latest in front: 5, 4.
    for (uint8_t id : {uint8_t{1}, uint8_t{3}, ki->newKeywordSetId(ki), ki->newKeywordSetId(ki)})
        ki->defineKeywordSet(nullptr, nullptr, nullptr, groups.data(), groups.count(), id, ki);
    struct Case {
        int32_t stopAt;
        std::vector<uint8_t> ids;
    } cases[] = {{1, {1}}, {3, {1, 3, 5}}, {0, {1, 3, 5, 4}}};
    for (const Case &c : cases) {
        visited.clear();
        ki->enumKeywordSets(c.stopAt, visitUntilTwo, ki);
        EXPECT_EQ(visited, c.ids) << "stopping at visit " << c.stopAt;
    }
}

}  // namespace
