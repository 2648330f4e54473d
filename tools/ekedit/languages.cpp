// Language detection and the registration of the keyword sets of C/C++, Python and shell.
#include "languages.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "ek_streams.h"

namespace ekedit {

// Runs parallel to kKeywordSectionClasses: words under the header at index i get the class at
// index i, so "[types]" gives kClassType. Reorder or extend both together, along with
// kKeywordSectionCount.
const char *const kKeywordSections[kKeywordSectionCount] = {"[keywords]", "[types]", "[constants]", "[builtins]"};
const uint8_t kKeywordSectionClasses[kKeywordSectionCount] = {kClassKeyword, kClassType, kClassConstant,
                                                              kClassBuiltin};

namespace {

// The directory is cut off first so that its dots do not count: "/src/A.CPP" gives "cpp",
// "/a.b/Makefile" gives "".
std::string lowerExtension(const std::string &path) {
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    // A dot at the very start marks a hidden file, not an extension: ".bashrc" gives "".
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = base.substr(dot + 1);
    // Taken as unsigned char because tolower is undefined for negative values, which bytes above
    // 127 can be as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Ids 1 to 3 are the host's built-in sets.
uint8_t fixedIdOf(Language language) {
    switch (language) {
    case Language::c: return 1;
    case Language::python: return 2;
    case Language::shell: return 3;
    case Language::plain: break;
    }
    return 0;
}

// Called by the kernel before a set is redefined: the old groups go back.
void EK_CALL releaseKeywordSet(KeywordSet *set) {
    // A set defined without groups has nothing to give back.
    if (set->groups != nullptr && set->kernelInterface != nullptr)
        set->kernelInterface->freeKeywordLists(set->groupCount, set->groups, set->kernelInterface);
}

}  // namespace

// The extension alone decides, not the content. A name without one, such as "Makefile", matches
// nothing and is plain text.
Language languageForPath(const std::string &path) {
    static const char *const cExts[] = {"c", "h", "cc", "cpp", "cxx", "hpp", "hh", "hxx", "inl"};
    std::string ext = lowerExtension(path);
    for (const char *e : cExts)
        if (ext == e) return Language::c;
    if (ext == "py" || ext == "pyw") return Language::python;
    if (ext == "sh" || ext == "bash" || ext == "ksh" || ext == "zsh") return Language::shell;
    return Language::plain;
}

const char *languageName(Language language) {
    switch (language) {
    case Language::c: return "C/C++";
    case Language::python: return "Python";
    case Language::shell: return "shell";
    case Language::plain: break;
    }
    return "text";
}

const char *keywordFileName(Language language) {
    switch (language) {
    case Language::c: return "c.txt";
    case Language::python: return "python.txt";
    case Language::shell: return "shell.txt";
    case Language::plain: break;
    }
    return "";
}

void KeywordRegistry::registerAll(KernelInterface *ki, const std::vector<std::string> &dirs, std::string *problems) {
    // Groups of an earlier registration go back through the release callback when their set is
    // defined again below.
    entries_.clear();
    // Kept for release(), which must free the groups through the interface that loaded them.
    ki_ = ki;
    for (Language language : {Language::c, Language::python, Language::shell}) {
        Entry e;
        e.language = language;
        std::string found;
        for (const std::string &dir : dirs) {
            std::string candidate = dir + "/" + keywordFileName(language);
            // A file that exists but cannot be read counts as missing, and the next directory is
            // tried.
            if (access(candidate.c_str(), R_OK) == 0) {
                found = candidate;
                break;
            }
        }
        // groups stays null and count 0 here, and the set is still defined below.
        if (found.empty()) {
            if (problems != nullptr) *problems += std::string("no keyword file ") + keywordFileName(language) + "; ";
        } else {
            ekhost::FileReader reader(found);
            ki->loadKeywordLists(&e.groups, &e.count, 1, kKeywordSectionClasses, kKeywordSections,
                                 kKeywordSectionCount, reader.userData(), ekhost::ReadStream::callback, ki);
        }
        // The kernel keeps the group count in a byte.
        uint8_t groupCount = static_cast<uint8_t>(std::min<int16_t>(e.count, UINT8_MAX));
        e.id = fixedIdOf(language);
        // The count is capped before it is narrowed: 300 groups become 255, where a bare cast
        // would wrap to 44.
        ki->defineKeywordSet(releaseKeywordSet, endStateFor(language), classifierFor(language),
                             groupCount > 0 ? e.groups : nullptr, groupCount, e.id, ki);
        // The entry shares its groups pointer with the set just defined; it is not a second copy.
        entries_.push_back(e);
    }
}

// Also 0 before registerAll() and after release(), when there are no entries.
uint8_t KeywordRegistry::idFor(Language language) const {
    for (const Entry &e : entries_)
        if (e.language == language) return e.id;
    return 0;
}

int KeywordRegistry::groupCount(Language language) const {
    for (const Entry &e : entries_)
        if (e.language == language) return e.count;
    return 0;
}

// Clearing the entries makes a second call do nothing, and ki_ is not touched when nothing was
// registered.
void KeywordRegistry::release() {
    for (Entry &e : entries_) {
        if (e.groups == nullptr) continue;
        ki_->freeKeywordLists(e.count, e.groups, ki_);
        e.groups = nullptr;
    }
    entries_.clear();
}

std::vector<std::string> defaultKeywordDirs() {
    std::vector<std::string> dirs;
    char exe[PATH_MAX];
    // readlink does not terminate the string, so one byte is held back for the 0.
    // "/opt/bin/ekedit" leads to "/opt/bin/keywords"; where the link cannot be read, only the
    // built-in directory is listed.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        std::string path(exe);
        size_t slash = path.find_last_of('/');
        if (slash != std::string::npos) dirs.push_back(path.substr(0, slash) + "/keywords");
    }
    // Added last because registerAll() takes the first match, so files beside the executable win.
    dirs.push_back(EKEDIT_KEYWORD_DIR);
    return dirs;
}

}  // namespace ekedit
