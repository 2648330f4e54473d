// Languages by file extension and their keyword sets: the keyword lists shipped as text files,
// loaded with EK_LOAD_KEYWORD_LISTS and defined with this editor's classifiers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classifier.h"
#include "ekernel.h"

namespace ekedit {

Language languageForPath(const std::string &path);
const char *languageName(Language language);
// The keyword file of a language ("c.txt"), or "" for plain text.
const char *keywordFileName(Language language);

// Section headers of the keyword files and the class each gives its words.
constexpr int kKeywordSectionCount = 4;
extern const char *const kKeywordSections[kKeywordSectionCount];
extern const uint8_t kKeywordSectionClasses[kKeywordSectionCount];

// The keyword sets of one KernelInterface, one fixed id per language.
class KeywordRegistry {
public:
    KeywordRegistry() = default;
    KeywordRegistry(const KeywordRegistry &) = delete;
    KeywordRegistry &operator=(const KeywordRegistry &) = delete;

    // Loads and defines the set of every language whose keyword file is found in one of dirs (the
    // first that has it). A language without its file still gets a set, with no keyword groups, so
    // that comments, strings and numbers are coloured. Problems are described in *problems.
    void registerAll(KernelInterface *ki, const std::vector<std::string> &dirs, std::string *problems);
    // The id selected for a language's texts; 0 (no colouring) for plain text or an unknown set.
    uint8_t idFor(Language language) const;
    // Number of keyword groups loaded for a language.
    int groupCount(Language language) const;
    // Gives the loaded groups back through EK_FREE_KEYWORD_LISTS. Only at shutdown: the sets still
    // name the groups, so nothing may be coloured or redefined afterwards.
    void release();

private:
    struct Entry {
        Language language;
        uint8_t id = 0;
        KeywordGroup *groups = nullptr;
        int16_t count = 0;
    };
    KernelInterface *ki_ = nullptr;
    std::vector<Entry> entries_;
};

// Where keyword files are looked for: beside the executable, then the source tree.
std::vector<std::string> defaultKeywordDirs();

}  // namespace ekedit
