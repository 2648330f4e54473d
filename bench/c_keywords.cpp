// The C keyword set: one scanner serves both host callbacks, so that the classes of a line and the
// state it leaves behind always agree (block comments across lines; strings, character literals
// and line comments end with their line).
#include "c_keywords.h"

#include <cstring>
#include <memory>

#include "ek_keywords.h"

namespace ekbench {

namespace {

bool isWordStart(uint8_t c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWordByte(uint8_t c) { return isWordStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

void fill(uint8_t *classes, int from, int to, uint8_t cls) {
    if (classes == nullptr) return;
    for (int i = from; i < to; ++i) classes[i] = cls;
}

// Scans one line from state; writes a class per byte when classes is not null (looking words up
// in set) and returns the state after the line.
uint8_t scanLine(const uint8_t *text, int n, uint8_t state, uint8_t *classes, KeywordSet *set) {
    int i = 0;
    if (state == kStateInComment) {  // inside a block comment: find its end
        while (i < n && !(text[i] == '*' && i + 1 < n && text[i + 1] == '/')) ++i;
        if (i == n) {
            fill(classes, 0, n, kClassComment);
            return kStateInComment;
        }
        i += 2;
        fill(classes, 0, i, kClassComment);
    }
    // A preprocessor line: everything but comments takes the directive's class.
    int first = i;
    while (first < n && (text[first] == ' ' || text[first] == '\t')) ++first;
    bool directive = first < n && text[first] == '#';
    while (i < n) {
        uint8_t c = text[i];
        int start = i;
        if (c == ' ' || c == '\t') {
            while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
            fill(classes, start, i, kClassBlank);
        } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            fill(classes, start, n, kClassComment);
            return kStateCode;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            i += 2;
            while (i < n && !(text[i] == '*' && i + 1 < n && text[i + 1] == '/')) ++i;
            if (i == n) {
                fill(classes, start, n, kClassComment);
                return kStateInComment;
            }
            i += 2;
            fill(classes, start, i, kClassComment);
        } else if (directive) {
            ++i;
            fill(classes, start, i, kClassPreprocessor);
        } else if (c == '"' || c == '\'') {
            ++i;
            while (i < n && text[i] != c) i += text[i] == '\\' ? 2 : 1;
            if (i < n) ++i;
            if (i > n) i = n;
            fill(classes, start, i, kClassString);
        } else if (isDigit(c)) {
            while (i < n && isWordByte(text[i])) ++i;
            fill(classes, start, i, kClassNumber);
        } else if (isWordStart(c)) {
            while (i < n && isWordByte(text[i])) ++i;
            if (classes != nullptr) {
                uint8_t cls = set->lookupKeyword(set, text + start, static_cast<int16_t>(i - start));
                fill(classes, start, i, cls == EK_CLASS_NO_KEYWORD ? static_cast<uint8_t>(kClassIdentifier) : cls);
            }
        } else {
            ++i;
            fill(classes, start, i, kClassPunctuation);
        }
    }
    return kStateCode;
}

// The end of a block comment whose text starts at i: the index past its "*/", or -1 when the line
// ends inside it.
int commentEnd(const uint8_t *text, int n, int i) {
    for (;;) {
        const void *star = i < n ? std::memchr(text + i, '*', static_cast<size_t>(n - i)) : nullptr;
        if (star == nullptr) return -1;
        i = static_cast<int>(static_cast<const uint8_t *>(star) - text) + 1;
        if (i < n && text[i] == '/') return i + 1;
    }
}

// Bytes that can change the state: comment openers, and the quotes of strings outside directives.
// Every other token of scanLine (blanks, words, numbers, punctuation, directive bytes) consumes
// none of them, so skipping to the next of these bytes passes over exactly those tokens.
struct StateBytes {
    bool code[256] = {};
    bool directive[256] = {};
    constexpr StateBytes() {
        code['/'] = code['"'] = code['\''] = true;
        directive['/'] = true;
    }
};
constexpr StateBytes kStateBytes;

// The state after a line, as scanLine computes it, without classifying the bytes in between.
uint8_t lineEndState(const uint8_t *text, int n, uint8_t state) {
    int i = 0;
    if (state == kStateInComment) {
        i = commentEnd(text, n, 0);
        if (i < 0) return kStateInComment;
    }
    int first = i;
    while (first < n && (text[first] == ' ' || text[first] == '\t')) ++first;
    const bool *stops = first < n && text[first] == '#' ? kStateBytes.directive : kStateBytes.code;
    for (;;) {
        while (i < n && !stops[text[i]]) ++i;
        if (i >= n) return kStateCode;
        const uint8_t c = text[i];
        if (c == '/') {
            if (i + 1 < n && text[i + 1] == '/') return kStateCode;  // a line comment
            if (i + 1 < n && text[i + 1] == '*') {
                i = commentEnd(text, n, i + 2);
                if (i < 0) return kStateInComment;
            } else {
                ++i;
            }
        } else {  // a string or character literal, which ends with the line at the latest
            ++i;
            while (i < n && text[i] != c) i += text[i] == '\\' ? 2 : 1;
            if (i < n) ++i;
        }
    }
}

void EK_CALL classify(uint8_t *classes, int16_t length, const uint8_t *text, uint8_t startState, KeywordSet *set) {
    scanLine(text, length, startState, classes, set);
}

uint8_t EK_CALL endState(int16_t length, const uint8_t *text, uint8_t startState) {
    return lineEndState(text, length, startState);
}

void EK_CALL releaseSet(KeywordSet *) {}

}  // namespace

bool endStatesAgree(const uint8_t *text, int16_t length, uint8_t startState, uint8_t *after) {
    *after = scanLine(text, length, startState, nullptr, nullptr);
    return lineEndState(text, length, startState) == *after;
}

KeywordSet *defineCKeywordSet(KernelInterface *ki, uint8_t id) {
    static std::unique_ptr<ekhost::KeywordGroups> groups;
    static KeywordSet *set = nullptr;
    if (set != nullptr) return set;
    groups = std::make_unique<ekhost::KeywordGroups>();
    groups->add({"auto", "break", "case", "const", "continue", "default", "do", "else", "enum", "extern", "for",
                 "goto", "if", "inline", "register", "restrict", "return", "sizeof", "static", "struct",
                 "switch", "typedef", "union", "volatile", "while", "NULL", "true", "false"},
                kClassKeyword);
    groups->add({"char", "double", "float", "int", "long", "short", "signed", "unsigned", "void", "bool",
                 "size_t", "ssize_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t", "int8_t", "int16_t",
                 "int32_t", "int64_t", "off_t", "pid_t", "ptrdiff_t", "wchar_t"},
                kClassType);
    set = ki->defineKeywordSet(releaseSet, endState, classify, groups->data(), groups->count(), id, ki);
    return set;
}

}  // namespace ekbench
