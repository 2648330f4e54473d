// Keyword sets: registry, hash tables, lookup, loading and freeing of keyword lists, against a
// KernelInterface filled by hand with a counting, failing host allocator.
#include "kernel/keyword_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Packed fields may be misaligned: the checks compare copies, never references to them.
template <class T> T copy(T value) { return value; }

// ---- the test host ------------------------------------------------------------------------------

struct TestHost {
    std::map<void *, int32_t> live;  // block -> size
    std::vector<int32_t> allocSizes;
    int allocCalls = 0;
    int failAt = 0;  // 1-based allocation call that fails; 0 = none
    // With failForever, calls after number failAt fail too; without it just that one call fails
    // and later ones succeed.
    bool failForever = false;
    // Set when a block is freed that is not live. The fixture checks it at the end, so the free
    // itself need not stop the test.
    bool badFree = false;
};
TestHost host;

// The call and its size are logged before the failure check, so a refused request counts as well:
// with failAt 1 the first call leaves allocCalls at 1 and live empty.
void *EK_CALL testAlloc(int32_t size) {
    ++host.allocCalls;
    host.allocSizes.push_back(size);
    if (host.failAt != 0 && (host.allocCalls == host.failAt || (host.failForever && host.allocCalls > host.failAt)))
        return nullptr;
    // malloc(0) may return null, which would look like a refusal, so a size of zero or less gets
    // one byte. The map still records the size that was asked for.
    void *block = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
    host.live[block] = size;
    return block;
}

// The block must be in live to reach std::free. A second free of the same block, a foreign pointer
// and null are all absent from the map, so they set badFree and do no damage.
void EK_CALL testFree(void *block) {
    if (host.live.erase(block) == 0) {
        host.badFree = true;
        return;
    }
    std::free(block);
}

// The read callback serves script.input in pieces of at most script.piece bytes.
struct ReadScript {
    std::string input;
    size_t piece = 4096;
    size_t at = 0;
    int failAtCall = 0;  // this call returns -1 (1-based; 0 = never)
    std::vector<int16_t> capacities;
    std::vector<int32_t> userData;
};
ReadScript script;

// Copies the smallest of the piece size, the capacity and what is left, and returns that number; 0
// tells the reader that the input is used up. With piece 3, the four bytes "A\nw\n" come as 3,
// then 1, then 0.
int16_t EK_CALL testRead(int16_t capacity, uint8_t *buffer, int32_t userData) {
    script.capacities.push_back(capacity);
    script.userData.push_back(userData);
    // The capacity has just been logged, so the size of the log is the 1-based number of this
    // call.
    if (static_cast<int>(script.capacities.size()) == script.failAtCall) return -1;
    size_t n = std::min({script.piece, static_cast<size_t>(capacity), script.input.size() - script.at});
    std::memcpy(buffer, script.input.data() + script.at, n);
    script.at += n;
    return static_cast<int16_t>(n);
}

// Releases and visits are logged for the registry tests.
std::vector<std::pair<char, KeywordSet *>> releases;
void EK_CALL releaseA(KeywordSet *set) { releases.push_back({'A', set}); }
void EK_CALL releaseB(KeywordSet *set) { releases.push_back({'B', set}); }
KeywordGroup *groupsSeenByRelease = nullptr;
// Reads the record during the call: the pointer shows whether the old definition is still in place
// when its release runs.
void EK_CALL releaseRecordingGroups(KeywordSet *set) { groupsSeenByRelease = set->groups; }

struct Visits {
    std::vector<uint8_t> ids;
    int stopAt = 0;  // visit number that returns 1
    int32_t hostWord = 0;
};
Visits visits;
// The id is pushed before the comparison, so the count is at least 1 and a stopAt of 0 never stops
// the enumeration.
uint8_t EK_CALL visitor(int32_t hostWord, KeywordSet *set) {
    visits.hostWord = hostWord;
    visits.ids.push_back(set->id);
    return static_cast<int>(visits.ids.size()) == visits.stopAt ? 1 : 0;
}

void EK_CALL classifierStub(uint8_t *, int16_t, const uint8_t *, uint8_t, KeywordSet *) {}
uint8_t EK_CALL endStateStub(int16_t, const uint8_t *, uint8_t) { return 0; }

// A group built by the host, words owned by the test.
struct HostGroup {
    std::vector<std::string> words;
    std::vector<KeywordSlot> slots;
    KeywordGroup group{};
};

// The slots point at the characters of g->words, so that vector must not change afterwards.
// slotCount leaves out the extra slot: three words give four slots and a count of 3. Each length
// starts at 0, which marks a slot as not placed yet.
std::unique_ptr<HostGroup> makeGroup(const std::vector<std::string> &words, uint8_t exactCase, uint8_t wordClass) {
    auto g = std::make_unique<HostGroup>();
    g->words = words;
    for (const std::string &w : g->words) g->slots.push_back(KeywordSlot{EK_NO_SLOT, 0, w.c_str()});
    g->slots.push_back(KeywordSlot{EK_NO_SLOT, 0, nullptr});  // the extra slot
    g->group.slots = g->slots.data();
    g->group.slotCount = static_cast<uint16_t>(words.size());
    g->group.exactCase = exactCase;
    g->group.wordClass = wordClass;
    return g;
}

// Works out the home slot independently of the kernel: the byte sum, kept to 16 bits, modulo the
// slot count. "ab" is 97 + 98 = 195, home 0 of three; "d" is 100, home 1. The slot count must not
// be 0.
uint16_t homeOf(const std::string &w, uint16_t slotCount) {
    uint16_t sum = 0;
    for (unsigned char c : w) sum = static_cast<uint16_t>(sum + c);
    return static_cast<uint16_t>(sum % slotCount);
}

// Every slot with a word is placed with its true length and reachable from its home slot; every
// chain ends within the table.
void expectTableSound(const KeywordGroup &g) {
    const uint16_t n = g.slotCount;
    for (uint16_t k = 0; k < n; ++k) {
        const std::string w = g.slots[k].word;
        // Empty words stay out of the chains, so there is no home to reach them from.
        if (w.empty()) continue;
        EXPECT_EQ(+g.slots[k].length, static_cast<int16_t>(w.size())) << w;
        bool reached = false;
        uint16_t i = homeOf(w, n);
        for (int steps = 0; i != EK_NO_SLOT; ++steps, i = g.slots[i].next) {
            // Checked before the loop reads slots[i].next, so a wrong link cannot lead outside the
            // table. ASSERT leaves just this helper, and the calling test goes on.
            ASSERT_LT(i, n);
            // A chain without a cycle visits at most n slots. Without this bound a cycle would
            // hang the test instead of failing it.
            ASSERT_LE(steps, n) << "chain does not end";
            if (i == k) reached = true;
        }
        EXPECT_TRUE(reached) << w << " not reachable from its home";
    }
}

class KeywordSets : public ::testing::Test {
protected:
    KernelInterface ki;

    // Some tests call this again in mid-body to start over. It forgets the live blocks without
    // freeing them, so such a test must release its memory and check host first.
    void SetUp() override {
        host = TestHost{};
        script = ReadScript{};
        releases.clear();
        visits = Visits{};
        groupsSeenByRelease = nullptr;
        std::memset(&ki, 0, sizeof ki);
        ki.hostAlloc = testAlloc;
        ki.hostFree = testFree;
        // Ids 1 to 3 have fixed records inside the interface, so the first id handed out is 4.
        ki.nextKeywordSetId = 4;
        // Folds to upper case: 'a', 97, becomes 65, and bytes other than a to z map to themselves.
        // Words of a caseless group must therefore be stored in upper case to be found.
        for (int c = 0; c < 256; ++c) ki.foldTable[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    void TearDown() override {
        EXPECT_FALSE(host.badFree);
        for (auto &[block, size] : host.live) std::free(block);  // nodes the kernel never releases
    }

    // Puts the arguments that tests vary first and fills in the two stubs. Without a release
    // argument the record gets a null one.
    KeywordSet *define(uint8_t id, KeywordGroup *groups, uint8_t count, KeywordReleaseFn rel = nullptr) {
        return defineKeywordSetEntry(rel, endStateStub, classifierStub, groups, count, id, &ki);
    }
    // Calls through the pointer stored in the set, so it also proves that the definition filled it
    // in. The length is passed apart from the bytes. The result is the class of the matching
    // group, or 3 when no group matches.
    uint8_t lookup(KeywordSet *set, const std::string &w) {
        return set->lookupKeyword(set, reinterpret_cast<const uint8_t *>(w.data()), static_cast<int16_t>(w.size()));
    }

    // Loads input with the sections A (class 5) and B (class 6).
    std::pair<KeywordGroup *, int16_t> load(const std::string &input, size_t piece = 4096, int32_t userData = 77) {
        script.input = input;
        script.piece = piece;
        static const char *const names[] = {"A", "B"};
        static const uint8_t classes[] = {5, 6};
        // The outputs start as an impossible pointer and count. A test that then finds null and 0
        // knows that the loader wrote them, also when it failed.
        KeywordGroup *groups = reinterpret_cast<KeywordGroup *>(1);
        int16_t count = -1;
        loadKeywordListsEntry(&groups, &count, 0, classes, names, 2, userData, testRead, &ki);
        return {groups, count};
    }
};

// Lists words in slot order, which is input order just until a definition moves them. A count of 0
// never touches the pointer, so null groups are fine then.
std::vector<std::vector<std::string>> wordsOf(const KeywordGroup *groups, int16_t count) {
    std::vector<std::vector<std::string>> out;
    for (int16_t g = 0; g < count; ++g) {
        out.emplace_back();
        for (uint16_t k = 0; k < groups[g].slotCount; ++k) out.back().push_back(groups[g].slots[k].word);
    }
    return out;
}

// ---- registry -------------------------------------------------------------------------------------

TEST_F(KeywordSets, FreshRegistryAnswersAndHandsOutIds) {
    // Id 0 answers 1 although nothing has been defined. Other ids answer 0 until they are defined
    // and then answer with the id itself.
    EXPECT_EQ(keywordSetDefinedEntry(0, &ki), 1);
    for (uint8_t id : {1, 2, 3, 4, 200}) EXPECT_EQ(keywordSetDefinedEntry(id, &ki), 0) << int(id);
    EXPECT_EQ(newKeywordSetIdEntry(&ki), 4);
    EXPECT_EQ(newKeywordSetIdEntry(&ki), 5);
    EXPECT_EQ(newKeywordSetIdEntry(&ki), 6);
    // The counter is one byte wide, so handing out 255 makes it wrap and the next id is 0.
    ki.nextKeywordSetId = 255;
    EXPECT_EQ(newKeywordSetIdEntry(&ki), 255);
    EXPECT_EQ(newKeywordSetIdEntry(&ki), 0);
    EXPECT_EQ(host.allocCalls, 0);
    // The fixed record is found even while it is undefined; an id beyond the fixed ones has no
    // record until a node is made for it.
    EXPECT_EQ(findKeywordSet(&ki, 1), &ki.fixedKeywordSets[1]);
    EXPECT_EQ(findKeywordSet(&ki, 12), nullptr);
}

TEST_F(KeywordSets, DefinitionFillsFixedRecordsAndLinksNewNodesAtTheHead) {
    auto g = makeGroup({"if"}, 1, 5);
    KeywordSet *two = define(2, &g->group, 1, releaseA);
    EXPECT_EQ(two, &ki.fixedKeywordSets[2]);
    EXPECT_EQ(host.allocCalls, 0);
    EXPECT_EQ(two->id, 2);
    EXPECT_EQ(two->groupCount, 1);
    EXPECT_EQ(copy(two->groups), &g->group);
    EXPECT_EQ(copy(two->lookupKeyword), &lookupKeyword);
    EXPECT_EQ(copy(two->classifier), &classifierStub);
    EXPECT_EQ(copy(two->endState), &endStateStub);
    EXPECT_EQ(copy(two->release), &releaseA);
    EXPECT_EQ(copy(two->kernelInterface), &ki);
    EXPECT_EQ(keywordSetDefinedEntry(2, &ki), 2);

    // Ids never handed out may be defined all the same.
    KeywordSet *nine = define(9, nullptr, 0);
    KeywordSet *ten = define(10, nullptr, 0);
    ASSERT_EQ(host.allocSizes, (std::vector<int32_t>{sizeof(KeywordSetNode), sizeof(KeywordSetNode)}));
    ASSERT_NE(copy(ki.keywordSetList), nullptr);
    // New nodes go in at the head, so 10, defined last, comes before 9.
    EXPECT_EQ(&ki.keywordSetList->set, ten);
    EXPECT_EQ(&ki.keywordSetList->next->set, nine);
    EXPECT_EQ(copy(ki.keywordSetList->next->next), nullptr);
    EXPECT_EQ(keywordSetDefinedEntry(9, &ki), 9);
    EXPECT_EQ(findKeywordSet(&ki, 10), ten);

    // Redefinition reuses the node.
    EXPECT_EQ(define(9, &g->group, 1), nine);
    EXPECT_EQ(host.allocCalls, 2);
}

TEST_F(KeywordSets, RedefinitionCallsThePreviousReleaseOnceWithTheOldRecord) {
    auto first = makeGroup({"if"}, 1, 5);
    auto second = makeGroup({"do"}, 1, 5);
    define(2, &first->group, 1, releaseA);
    EXPECT_TRUE(releases.empty());
    KeywordSet *two = define(2, &second->group, 1, releaseB);
    ASSERT_EQ(releases.size(), 1u);
    // The record is reused in place, so the release gets the same address that define returns for
    // the new definition.
    EXPECT_EQ(releases[0], std::make_pair('A', &ki.fixedKeywordSets[2]));
    EXPECT_EQ(copy(two->release), &releaseB);

    // The callback sees the definition it is releasing.
    define(2, &first->group, 1, releaseRecordingGroups);
    // This call runs the recording release. It must see the first group, which proves that the
    // release comes before the new fields are written.
    define(2, &second->group, 1, nullptr);
    EXPECT_EQ(groupsSeenByRelease, &first->group);
    define(2, &first->group, 1, releaseA);  // a null release before it is skipped
    ASSERT_EQ(releases.size(), 2u);  // B, when the recording release came in
    EXPECT_EQ(releases[1].first, 'B');
}

TEST_F(KeywordSets, FailedNodeAllocationLeavesTheRegistryUnchanged) {
    // Id 7 has no fixed record, so the first allocation is its node. The release must not run
    // either, as the caller keeps its groups.
    host.failAt = 1;
    auto g = makeGroup({"if"}, 1, 5);
    EXPECT_EQ(define(7, &g->group, 1, releaseA), nullptr);
    EXPECT_EQ(copy(ki.keywordSetList), nullptr);
    EXPECT_EQ(keywordSetDefinedEntry(7, &ki), 0);
    EXPECT_TRUE(host.live.empty());
    EXPECT_TRUE(releases.empty());
    EXPECT_EQ(+g->slots[0].length, 0);  // the groups are not touched either
}

TEST_F(KeywordSets, EnumerationVisitsFixedIdsThenNewestNodesAndStops) {
    // Defined as 3, 1, 20, 30 but visited as 1, 3, 30, 20: fixed ids go upwards, nodes from the
    // newest. Id 2 is undefined and is skipped.
    define(3, nullptr, 0);
    define(1, nullptr, 0);
    define(20, nullptr, 0);
    define(30, nullptr, 0);
    struct Case {
        int stopAt;
        std::vector<uint8_t> ids;
    } cases[] = {{0, {1, 3, 30, 20}}, {1, {1}}, {3, {1, 3, 30}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stopAt);
        visits = Visits{};
        visits.stopAt = c.stopAt;
        // A negative host word shows that the value reaches the visitor with its sign intact.
        enumKeywordSetsEntry(-12345, visitor, &ki);
        EXPECT_EQ(visits.ids, c.ids);
        EXPECT_EQ(visits.hostWord, -12345);
    }
}

// ---- tables and lookup ----------------------------------------------------------------------------

TEST_F(KeywordSets, PlacementAndChainingGiveTheDocumentedLayout) {
    // Homes come from the byte sum modulo the slot count. In the last case T is 84, X 88, d 100
    // and P 80, all multiples of 4, so all have home 0. The chain then runs through slots 0, 3, 2,
    // 1, because each new word is linked directly behind the home slot.
    struct Case {
        std::vector<std::string> words;
        std::vector<std::pair<std::string, uint16_t>> slots;  // word and next, per slot
    } cases[] = {
        // ab and ba share home 0; d moves to its home 1, ba is chained from slot 0.
        {{"ab", "ba", "d"}, {{"ab", 2}, {"d", EK_NO_SLOT}, {"ba", EK_NO_SLOT}}},
        // d leaves slot 0 for its home 1; ab, brought into slot 0, is at home there.
        {{"d", "ab", "x"}, {{"ab", 2}, {"d", EK_NO_SLOT}, {"x", EK_NO_SLOT}}},
        // All four at home 0: the later a word is chained, the nearer the home it comes.
        {{"T", "X", "d", "P"}, {{"T", 3}, {"X", EK_NO_SLOT}, {"d", 1}, {"P", 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0] + c.words[1]);
        auto g = makeGroup(c.words, 1, 5);
        define(1, &g->group, 1);
        for (size_t k = 0; k < c.slots.size(); ++k) {
            EXPECT_EQ(std::string(g->slots[k].word), c.slots[k].first) << k;
            EXPECT_EQ(g->slots[k].next, c.slots[k].second) << k;
            EXPECT_EQ(+g->slots[k].length, static_cast<int16_t>(c.slots[k].first.size())) << k;
        }
        EXPECT_EQ(copy(g->slots[c.words.size()].word), nullptr);  // the extra slot is left alone
        expectTableSound(g->group);
    }
}

TEST_F(KeywordSets, LookupFollowsCaseLengthLimitsAndGroupOrder) {
    const std::string longWord(70, 'q');
    // The byte sums are 207, 211 and 311, giving homes 0, 1 and 2. "en" also sums to 211, so it
    // reaches the slot of "do" with the right length and is turned down only by comparing bytes.
    auto exact = makeGroup({"if", "do", "end"}, 1, 5);
    auto caseless = makeGroup({"IF", "DO", "END"}, 0, 7);
    auto oneLetter = makeGroup({"X"}, 0, 8);
    auto twoLetters = makeGroup({"XY"}, 0, 8);
    auto exactUpper = makeGroup({"DO"}, 1, 9);
    auto exactIf = makeGroup({"IF", "ZZ"}, 1, 12);
    // A slot count of 0 cannot be a divisor, so lookup has to pass this group over before it
    // hashes, and go on to the next one.
    auto empty = makeGroup({}, 1, 4);
    auto longCaseless = makeGroup({longWord}, 0, 10);
    auto longExact = makeGroup({longWord}, 1, 11);

    struct Case {
        // Groups are held by value, but the copies share the slots of the original. The first case
        // that uses a table places its words, and later cases define the same slots again. The
        // length limits belong to each copy.
        std::vector<KeywordGroup> groups;
        std::string word;
        uint8_t cls;
    } cases[] = {
        {{exact->group}, "do", 5},
        {{exact->group}, "Do", 3},
        {{exact->group}, "end", 5},
        {{exact->group}, "en", 3},    // home of a word, other bytes
        {{exact->group}, "d", 3},     // below minLength
        {{exact->group}, "ends", 3},  // above maxLength
        {{exact->group}, "", 3},
        {{caseless->group}, "if", 7},
        {{caseless->group}, "Do", 7},
        {{caseless->group}, "END", 7},
        // The folded copy stays in use, but only a group that admits the length folds.
        {{twoLetters->group, exactUpper->group}, "do", 9},
        {{oneLetter->group, exactUpper->group}, "do", 3},
        {{empty->group, exact->group}, "do", 5},
        {{exact->group, caseless->group}, "do", 5},
        // Each group hashes into its own table: IF goes to slot 2 of three, then slot 1 of two.
        {{exact->group, exactIf->group}, "IF", 12},
        // A caseless group cannot fold past the scratch size; an exact one still compares.
        {{longCaseless->group}, longWord, 3},
        {{longExact->group}, longWord, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word + " in " + std::to_string(c.groups.size()) + " groups");
        std::vector<KeywordGroup> groups = c.groups;
        KeywordSet *set = define(1, groups.data(), static_cast<uint8_t>(groups.size()));
        EXPECT_EQ(lookup(set, c.word), c.cls);
    }
    // Until now just copies of this group were defined, so its own limits are still unset. They
    // must be worked out although the shared slots are already placed.
    define(1, &exact->group, 1);
    EXPECT_EQ(exact->group.minLength, 2);
    EXPECT_EQ(exact->group.maxLength, 3);
    define(1, &empty->group, 1);
    EXPECT_EQ(empty->group.minLength, kEmptyGroupMinLength);
    EXPECT_EQ(empty->group.maxLength, kEmptyGroupMaxLength);
}

TEST_F(KeywordSets, RedefiningBuiltGroupsChangesNothing) {
    auto g = makeGroup({"ab", "ba", "d", "xyz", "zyx"}, 1, 5);
    define(1, &g->group, 1);
    // Taken after the first definition, when each length is non-zero. The second definition must
    // take these slots as placed: hashing them in again could change the links.
    const std::vector<KeywordSlot> before(g->slots);
    define(1, &g->group, 1);
    for (size_t k = 0; k < before.size(); ++k) {
        EXPECT_EQ(g->slots[k].next, before[k].next);
        EXPECT_EQ(+g->slots[k].length, +before[k].length);
        EXPECT_EQ(copy(g->slots[k].word), copy(before[k].word));
    }
}

TEST_F(KeywordSets, EmptyWordsOfAHostGroupAreLeftOutAndNeverMatch) {
    // Length 0 also means "not placed": taking the empty word in would never end.
    auto g = makeGroup({"", "do", "", "x"}, 1, 5);
    KeywordSet *set = define(1, &g->group, 1);
    // "do" sums to 211 and "x" to 120, so their homes are slots 3 and 0. Slot 0 starts out with an
    // empty word, which must give way or at least not cut the chain.
    expectTableSound(g->group);
    EXPECT_EQ(lookup(set, "do"), 5);
    EXPECT_EQ(lookup(set, "x"), 5);
    EXPECT_EQ(lookup(set, ""), 3);
    EXPECT_EQ(g->group.minLength, 1);
    EXPECT_EQ(g->group.maxLength, 2);
}

TEST_F(KeywordSets, RandomGroupsKeepEveryWordReachable) {
    // A fixed seed makes mt19937 give the same words on each run, so a failing round can be
    // repeated.
    const unsigned seed = 20240611;
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    for (int round = 0; round < 300; ++round) {
        const bool caseless = round % 2 == 0;
        std::vector<std::string> lower, stored;
        // Up to 40 words of one to four letters from a, b and c also bring duplicates. The table
        // check wants each copy in a slot of its own to be reachable, not just one of them.
        const int count = 1 + static_cast<int>(rng() % 40);
        for (int k = 0; k < count; ++k) {
            std::string w(1 + rng() % 4, 'a');
            for (char &ch : w) ch = static_cast<char>('a' + rng() % 3);  // few letters: many collisions
            lower.push_back(w);
            for (char &ch : w) ch = static_cast<char>(caseless ? ch - 32 : ch);  // caseless: fold case
            stored.push_back(w);
        }
        auto g = makeGroup(stored, caseless ? 0 : 1, 5);
        KeywordSet *set = define(1, &g->group, 1);
        expectTableSound(g->group);
        for (size_t k = 0; k < lower.size(); ++k) {
            // In a caseless round this is the lower-case spelling, which has to be folded to
            // match. In an exact round both lookups use the same word.
            EXPECT_EQ(lookup(set, lower[k]), 5) << lower[k];
            EXPECT_EQ(lookup(set, stored[k]), 5) << stored[k];
        }
        // Five letters are above the longest possible word, while "d" is a letter that occurs in
        // none.
        EXPECT_EQ(lookup(set, "abcab"), 3);
        EXPECT_EQ(lookup(set, "d"), 3);
    }
}

// ---- loading and freeing --------------------------------------------------------------------------

TEST_F(KeywordSets, LoadBuildsGroupsReadyForDefinition) {
    script.input = "KEYWORDS\nif\nthen\n\nTYPES\nint\n";
    const char *const names[] = {"KEYWORDS", "TYPES"};
    const uint8_t classes[] = {5, 6};
    KeywordGroup *groups = nullptr;
    int16_t count = 0;
    loadKeywordListsEntry(&groups, &count, 1, classes, names, 2, 99, testRead, &ki);
    ASSERT_EQ(count, 2);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(wordsOf(groups, count), (std::vector<std::vector<std::string>>{{"if", "then"}, {"int"}}));
    const int32_t slot = sizeof(KeywordSlot), entry = sizeof(KeywordEntry);
    // One reader, then an entry for each of the five non-blank lines, headers included, then the
    // group array. Each group adds its slots, one more than its words, and a block with the
    // terminated words: "if" and "then" take 3 + 5 = 8 bytes, "int" takes 4.
    EXPECT_EQ(host.allocSizes, (std::vector<int32_t>{sizeof(KeywordReader), entry, entry, entry, entry, entry,
                                                     2 * static_cast<int32_t>(sizeof(KeywordGroup)), 3 * slot, 8,
                                                     2 * slot, 4}));
    for (int16_t g = 0; g < count; ++g) {
        SCOPED_TRACE(g);
        const KeywordGroup &grp = groups[g];
        EXPECT_EQ(grp.exactCase, 1);
        EXPECT_EQ(grp.wordClass, classes[g]);
        // The loader leaves limits, links and lengths unset; they are the work of the definition
        // that follows.
        EXPECT_EQ(grp.minLength, 0);
        EXPECT_EQ(grp.maxLength, 0);
        // The extra slot holds the word block, which starts with the first word.
        const char *block = loadField<const char *>(&grp.slots[grp.slotCount]);
        EXPECT_EQ(block, copy(grp.slots[0].word));
        EXPECT_EQ(host.live.count(const_cast<char *>(block)), 1u);
        for (uint16_t k = 0; k < grp.slotCount; ++k) {
            EXPECT_EQ(grp.slots[k].next, EK_NO_SLOT);
            EXPECT_EQ(+grp.slots[k].length, 0);
        }
    }
    EXPECT_EQ(std::memcmp(groups[0].slots[0].word, "if\0then\0", 8), 0);
    // What remains is the group array plus slots and a word block for each of the two groups.
    EXPECT_EQ(host.live.size(), 5u);  // reader and entries are gone

    KeywordSet *set = define(1, groups, static_cast<uint8_t>(count));
    EXPECT_EQ(lookup(set, "then"), 5);
    EXPECT_EQ(lookup(set, "int"), 6);
    EXPECT_EQ(lookup(set, "TYPES"), 3);
    // The definition may have moved words between slots, so slot 0 need not hold the start of the
    // block any more. The extra slot, which the definition leaves alone, still does.
    freeKeywordListsEntry(count, groups, &ki);
    EXPECT_TRUE(host.live.empty());
}

TEST_F(KeywordSets, LoadSplitsLinesIntoHeadersAndWords) {
    // Longer than the 64 characters a line may keep. The rest must be dropped up to the line end:
    // if it became a word of its own, the case with "b" would give three words instead of two.
    const std::string longLine(70, 'a');
    struct Case {
        const char *name;
        // Either of cr and lf ends a line, and blank lines vanish. Blanks are cut from the front
        // of a line but kept at its end, so "A " differs from the name A. It is then an ordinary
        // word, and lost, as no header stands before it.
        std::string input;
        size_t piece;
        std::vector<std::vector<std::string>> words;
        std::vector<uint8_t> classes;
    } cases[] = {
        {"crlf, blanks, last line open", "A\r\n  if\r\n\tthen  \r\nB\r\nint", 4096, {{"if", "then  "}, {"int"}}, {5, 6}},
        {"one byte per read", "A\r\n  if\r\n\tthen  \r\nB\r\nint", 1, {{"if", "then  "}, {"int"}}, {5, 6}},
        {"lone cr and lf cr", "A\rw\n\r\rv", 4096, {{"w", "v"}}, {5}},
        {"inner blanks kept", "B\nfor each\n", 4096, {{"for each"}}, {6}},
        {"words before the first header", "x\ny\nA\nz", 4096, {{"z"}}, {5}},
        {"a blank makes no header", "A \nw\nA\nv", 4096, {{"v"}}, {5}},
        {"repeated header", "A\nw\nA\nv", 4096, {{"w"}, {"v"}}, {5, 5}},
        {"section without words", "A\nB\nw", 4096, {{}, {"w"}}, {5, 6}},
        {"long line cut at 64", "A\n" + longLine + "\nb", 4096, {{longLine.substr(0, 64), "b"}}, {5}},
        {"long line at the end", "A\n" + longLine, 4096, {{longLine.substr(0, 64)}}, {5}},
        {"no headers", "x\ny\n", 4096, {}, {}},
        {"empty input", "", 4096, {}, {}},
        {"blanks only", " \t\r\n\n ", 4096, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto [groups, count] = load(c.input, c.piece);
        ASSERT_EQ(count, static_cast<int16_t>(c.words.size()));
        // The pointer is null exactly when there is no section. A section without words still
        // counts and has a group with no slots in use.
        EXPECT_EQ(groups == nullptr, c.words.empty());
        EXPECT_EQ(wordsOf(groups, count), c.words);
        for (int16_t g = 0; g < count; ++g) EXPECT_EQ(groups[g].wordClass, c.classes[g]) << g;
        freeKeywordListsEntry(count, groups, &ki);
        EXPECT_TRUE(host.live.empty());
        // Checked in each round, because the next SetUp clears the flag before TearDown could see
        // it.
        EXPECT_FALSE(host.badFree);
    }
}

TEST_F(KeywordSets, ReaderRefillsInPiecesOfItsBufferAndStopsAtTheEnd) {
    // Words cross the 4096-byte buffer edge; each piece is asked with the buffer's capacity.
    std::string input = "A\n";
    std::vector<std::string> expected;
    // Ends at 9000 bytes or slightly more, so the reads give 4096, 4096 and a rest of over 800
    // bytes, followed by the empty one.
    for (int k = 0; input.size() < 9000; ++k) {
        expected.push_back("word" + std::to_string(k));
        input += expected.back() + "\n";
    }
    auto [groups, count] = load(input, 4096, -5);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(wordsOf(groups, count)[0], expected);
    EXPECT_EQ(script.capacities, (std::vector<int16_t>{4096, 4096, 4096, 4096}));  // three pieces, then 0
    EXPECT_EQ(script.userData, (std::vector<int32_t>(4, -5)));
    freeKeywordListsEntry(count, groups, &ki);

    // A failing read ends the input like its end; the reader asks no more.
    SetUp();
    // Must come after SetUp, which resets the script; load sets just the input and the piece size.
    // The word "w" has no line end yet when the read fails, and is kept all the same.
    script.failAtCall = 2;
    auto [g2, c2] = load("A\nw\n", 3);  // the first piece is "A\nw"
    EXPECT_EQ(wordsOf(g2, c2), (std::vector<std::vector<std::string>>{{"w"}}));
    EXPECT_EQ(script.capacities.size(), 2u);
    freeKeywordListsEntry(c2, g2, &ki);
    EXPECT_TRUE(host.live.empty());
}

TEST_F(KeywordSets, LoadFailsCleanlyAtEveryAllocation) {
    // After a single refusal later requests succeed, so a loader that overlooked it would still
    // deliver groups. With lasting refusal the clean-up has to manage without new memory.
    for (bool forever : {false, true}) {
        int failAt = 1;
        for (;; ++failAt) {
            SCOPED_TRACE(std::string(forever ? "forever " : "once ") + std::to_string(failAt));
            SetUp();
            host.failAt = failAt;
            host.failForever = forever;
            // Just A and B are section names, so C is a word of the first B. The leading x costs
            // an entry although it ends up in no group, which makes eight entries for eight lines.
            auto [groups, count] = load("x\nA\nif\nthen\nB\nC\nB\nint\n");
            // The failure point lies beyond the last request, so this load ran undisturbed and
            // ends the loop.
            if (host.allocCalls < failAt) {  // no allocation failed: the load is complete
                EXPECT_EQ(wordsOf(groups, count),
                          (std::vector<std::vector<std::string>>{{"if", "then"}, {"C"}, {"int"}}));
                freeKeywordListsEntry(count, groups, &ki);
                EXPECT_TRUE(host.live.empty());
                break;
            }
            EXPECT_EQ(groups, nullptr);
            EXPECT_EQ(count, 0);
            EXPECT_TRUE(host.live.empty());
            EXPECT_FALSE(host.badFree);
        }
        EXPECT_EQ(failAt, 17);  // reader, 8 entries, array, 3 × (slots, block) + 1 past the last
    }
}

TEST_F(KeywordSets, FreeingWhatAHeaderlessLoadGaveIsHarmless) {
    auto [groups, count] = load("nothing\n");
    EXPECT_EQ(groups, nullptr);
    const int allocs = host.allocCalls;
    // A null handed to the host's free would set badFree, which TearDown checks.
    freeKeywordListsEntry(count, groups, &ki);
    EXPECT_EQ(host.allocCalls, allocs);
    EXPECT_TRUE(host.live.empty());
}

}  // namespace
