// The hash tables EK_DEFINE_KEYWORD_SET builds, slot by slot, the ids it hands out, and what
// EK_LOAD_KEYWORD_LISTS takes from the host: entry lengths and the blocks it asks for.
#include <string>
#include <vector>

#include "abi_fixture.h"
#include "ek_keywords.h"
#include "ek_streams.h"

namespace {

using KeywordTables = AbiTest;

uint8_t lookup(KeywordSet *set, const std::string &word) {
    return set->lookupKeyword(set, reinterpret_cast<const uint8_t *>(word.data()), static_cast<int16_t>(word.size()));
}

struct Slot {
    int next;
    int length;
    std::string word;
    bool operator==(const Slot &o) const { return next == o.next && length == o.length && word == o.word; }
};
void PrintTo(const Slot &s, std::ostream *os) { *os << "{" << s.next << "," << s.length << "," << s.word << "}"; }

std::vector<Slot> slotsOf(const KeywordGroup &g) {
    std::vector<Slot> out;
    for (uint16_t i = 0; i < g.slotCount; ++i) out.push_back({g.slots[i].next, g.slots[i].length, g.slots[i].word});
    return out;
}

TEST_F(KeywordTables, FreshIdsStartAtFour) {
    EXPECT_EQ(ki->newKeywordSetId(ki), 4);
    EXPECT_EQ(ki->newKeywordSetId(ki), 5);
    EXPECT_EQ(ki->newKeywordSetId(ki), 6);
    EXPECT_EQ(ki->keywordSetDefined(4, ki), 0);
    EXPECT_EQ(ki->keywordSetDefined(200, ki), 0);
    EXPECT_EQ(ki->keywordSetDefined(2, ki), 0);
}

TEST_F(KeywordTables, WordsSitAtTheirHomeSlotOrInItsChain) {
    struct Case {
        const char *name;
        std::vector<std::string> words;
        std::vector<Slot> slots;
        int minLength, maxLength;
    };
    const Case cases[] = {
        // a hashes to 1, b to 0: a is exchanged into slot 1 and b, now in slot 0, is at home.
        {"exchange", {"a", "b"}, {{0xffff, 1, "b"}, {0xffff, 1, "a"}}, 1, 1},
        // All three hash to 0: the later words are chained from slot 0, the last chained first.
        {"one home", {"ab", "ba", "c"}, {{2, 2, "ab"}, {0xffff, 2, "ba"}, {1, 1, "c"}}, 1, 2},
        {"empty group", {}, {}, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ekhost::KeywordGroups groups;
        groups.add(c.words, 5);
        KeywordSet *set = ki->defineKeywordSet(nullptr, nullptr, nullptr, groups.data(), groups.count(), 1, ki);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(slotsOf(groups.data()[0]), c.slots);
        EXPECT_EQ(+groups.data()[0].minLength, c.minLength);
        EXPECT_EQ(+groups.data()[0].maxLength, c.maxLength);
        for (const std::string &w : c.words) EXPECT_EQ(lookup(set, w), 5) << w;
        EXPECT_EQ(lookup(set, "ca"), EK_CLASS_NO_KEYWORD);
    }
}

TEST_F(KeywordTables, CaselessGroupsFoldTheWordForTheGroupsAfterThem) {
    ekhost::KeywordGroups groups;
    // The exact group after the caseless one sees the folded copy: "IF" matches there only
    // through folding.
    groups.add({"DO"}, 6, false).add({"IF"}, 7, true);
    KeywordSet *set = ki->defineKeywordSet(nullptr, nullptr, nullptr, groups.data(), groups.count(), 3, ki);
    EXPECT_EQ(lookup(set, "do"), 6);
    EXPECT_EQ(lookup(set, "if"), 7);
    EXPECT_EQ(lookup(set, "IF"), 7);
    // A word the caseless group's lengths do not admit is not folded.
    ekhost::KeywordGroups other;
    other.add({"DO"}, 6, false).add({"end"}, 8, true);
    set = ki->defineKeywordSet(nullptr, nullptr, nullptr, other.data(), other.count(), 3, ki);
    EXPECT_EQ(lookup(set, "end"), 8);
    EXPECT_EQ(lookup(set, "END"), EK_CLASS_NO_KEYWORD);
}

TEST_F(KeywordTables, LoadingKeepsInnerBlanksCutsLongEntriesAndIgnoresWordsBeforeAHeader) {
    const std::string longWord(70, 'w');
    ekhost::MemoryReader source("stray\n  \tA\r\nx y  \n" + longWord + "\nB\n");
    const char *sections[] = {"A", "B", "C"};
    const uint8_t classes[] = {4, 5, 6};
    KeywordGroup *groups = nullptr;
    int16_t groupCount = -1;
    ekhost::resetHeap();
    ki->loadKeywordLists(&groups, &groupCount, 0, classes, sections, 3, source.userData(), ekhost::ReadStream::callback,
                         ki);
    ASSERT_EQ(groupCount, 2);
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(+groups[0].slotCount, 2);
    EXPECT_EQ(std::string(groups[0].slots[0].word), "x y  ");
    EXPECT_EQ(std::string(groups[0].slots[1].word), longWord.substr(0, 64));
    EXPECT_EQ(+groups[0].wordClass, 4);
    EXPECT_EQ(+groups[0].exactCase, 0);
    EXPECT_EQ(+groups[0].slots[0].next, 0xffff);
    EXPECT_EQ(+groups[0].slots[0].length, 0);
    EXPECT_EQ(+groups[1].slotCount, 0);
    EXPECT_EQ(+groups[1].wordClass, 5);
    for (int32_t capacity : source.capacities()) EXPECT_EQ(capacity, 4096);
#if EK_ABI32
    // The reader, then one node per entry, then the group array.
    const std::vector<int32_t> sizes = ekhost::requestedSizes();
    ASSERT_GE(sizes.size(), 7u);
    EXPECT_EQ(sizes[0], 4113);
    for (size_t i = 1; i <= 5; ++i) EXPECT_EQ(sizes[i], 77) << i;
    EXPECT_EQ(sizes[6], 24);
#endif
    ki->freeKeywordLists(groupCount, groups, ki);
    EXPECT_EQ(ekhost::outstandingBlocks(), 0);
}

}  // namespace
