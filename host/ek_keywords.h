// Keyword groups built from word lists, for EK_DEFINE_KEYWORD_SET: the KeywordGroup array with
// every slot in the undefined state (next EK_NO_SLOT, length 0), and the words it points to.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ekernel.h"

namespace ekhost {

// Owns the groups, their slots and their words; the addresses stay valid while the object lives,
// also when more groups are added (only data() moves then).
class KeywordGroups {
public:
    KeywordGroups() = default;
    KeywordGroups(const KeywordGroups &) = delete;
    KeywordGroups &operator=(const KeywordGroups &) = delete;

    // Words of a caseless group (exactCase false) must be given in the fold case.
    KeywordGroups &add(std::vector<std::string> words, uint8_t wordClass, bool exactCase = true) {
        Group &g = groups_.emplace_back();
        g.words = std::move(words);
        g.slots.resize(g.words.size() + 1);  // the extra slot names no word block: not loaded
        for (size_t i = 0; i < g.words.size(); ++i) g.slots[i].word = g.words[i].c_str();
        KeywordGroup k{};
        k.slots = g.slots.data();
        k.slotCount = static_cast<uint16_t>(g.words.size());
        k.exactCase = exactCase ? 1 : 0;
        k.wordClass = wordClass;
        array_.push_back(k);
        resetGroup(array_.size() - 1);
        return *this;
    }

    KeywordGroup *data() { return array_.data(); }
    uint8_t count() const { return static_cast<uint8_t>(array_.size()); }
    const KeywordSlot &slot(size_t group, size_t i) const { return groups_.at(group).slots.at(i); }

    // Back to the state before a definition, so that the same groups can be defined again.
    void resetSlots() {
        for (size_t i = 0; i < array_.size(); ++i) resetGroup(i);
    }

private:
    struct Group {
        std::vector<std::string> words;
        std::vector<KeywordSlot> slots;
    };

    void resetGroup(size_t i) {
        Group &g = groups_[i];
        for (size_t s = 0; s < g.words.size(); ++s) {
            g.slots[s].next = EK_NO_SLOT;
            g.slots[s].length = 0;
            g.slots[s].word = g.words[s].c_str();
        }
        g.slots.back() = KeywordSlot{};
        array_[i].minLength = 0;
        array_[i].maxLength = 0;
    }

    std::deque<Group> groups_;  // a deque: adding a group moves none of the others
    std::vector<KeywordGroup> array_;
};

}  // namespace ekhost
