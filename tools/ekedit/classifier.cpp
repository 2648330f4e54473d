// Colouring of C/C++, Python and shell lines: comments, strings, numbers, keywords (looked up
// through the kernel's keyword groups), with comments and strings that stay open across lines.
#include "classifier.h"

#include <cstring>

namespace ekedit {

namespace {

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool isAlpha(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isIdentStart(uint8_t c) { return isAlpha(c) || c == '_'; }
bool isIdentChar(uint8_t c) { return isIdentStart(c) || isDigit(c); }
bool isBlankByte(uint8_t c) { return c == ' ' || c == '\t'; }

// One scan of one line: the bytes, the class buffer (may be null) and the keyword set.
class LineScan {
public:
    LineScan(const uint8_t *text, int length, uint8_t *classes, KeywordSet *set)
        : t_(text), n_(length < 0 ? 0 : length), classes_(classes), set_(set) {}

    int size() const { return n_; }
    uint8_t at(int i) const { return i >= 0 && i < n_ ? t_[i] : 0; }
    bool startsWith(int i, const char *s) const {
        int k = static_cast<int>(std::strlen(s));
        return i + k <= n_ && std::memcmp(t_ + i, s, static_cast<size_t>(k)) == 0;
    }
    // Classes [from, to) as cls; `to` is clipped to the line.
    void paint(int from, int to, uint8_t cls) {
        if (classes_ == nullptr) return;
        if (to > n_) to = n_;
        for (int i = from; i < to; ++i) classes_[i] = cls;
    }
    // End of the identifier that starts at i.
    int identEnd(int i) const {
        while (i < n_ && isIdentChar(t_[i])) ++i;
        return i;
    }
    // Paints the word [from, to) with its keyword class, or as a plain word.
    void paintWord(int from, int to) {
        if (classes_ == nullptr) return;
        uint8_t cls = kClassWord;
        int len = to - from;
        if (set_ != nullptr && set_->lookupKeyword != nullptr && len > 0 && len <= kMaxKeywordLength)
            cls = set_->lookupKeyword(set_, t_ + from, static_cast<int16_t>(len));
        paint(from, to, cls);
    }
    // Only blanks before i?
    bool onlyBlanksBefore(int i) const {
        for (int k = 0; k < i; ++k)
            if (!isBlankByte(t_[k])) return false;
        return true;
    }
    // End (exclusive) of a quoted run opened at `open` (the quote byte), honouring backslash escapes;
    // -1 when the quote is not closed on this line.
    int quoteEnd(int open, uint8_t quote, bool escapes) const {
        for (int j = open + 1; j < n_; ++j) {
            if (escapes && t_[j] == '\\') {
                ++j;
                continue;
            }
            if (t_[j] == quote) return j + 1;
        }
        return -1;
    }
    // End (exclusive) of the first occurrence of s at or after i, or -1.
    int find(int i, const char *s, bool escapes) const {
        int k = static_cast<int>(std::strlen(s));
        for (int j = i; j + k <= n_; ++j) {
            if (escapes && t_[j] == '\\') {
                ++j;
                continue;
            }
            if (std::memcmp(t_ + j, s, static_cast<size_t>(k)) == 0) return j + k;
        }
        return -1;
    }
    // A construct (comment, string) left open by an earlier line, closed by `closer`: paints the
    // line up to and including the closer with cls and returns where scanning goes on, or paints
    // the whole line and returns -1 when the construct stays open.
    int resumeOpen(const char *closer, bool escapes, uint8_t cls) {
        const int end = find(0, closer, escapes);
        paint(0, end < 0 ? n_ : end, cls);
        return end;
    }
    // End of a number that starts at i: digits, letters (hex, suffixes), dots, digit separators and
    // the sign of an exponent.
    int numberEnd(int i) const {
        int j = i + 1;
        while (j < n_) {
            uint8_t c = t_[j];
            bool exponentSign = (c == '+' || c == '-') &&
                                (t_[j - 1] == 'e' || t_[j - 1] == 'E' || t_[j - 1] == 'p' || t_[j - 1] == 'P') &&
                                !(at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X') &&
                                  (t_[j - 1] == 'e' || t_[j - 1] == 'E'));
            if (isIdentChar(c) || c == '.' || c == '\'' || exponentSign) ++j;
            else break;
        }
        return j;
    }

private:
    const uint8_t *t_;
    int n_;
    uint8_t *classes_;
    KeywordSet *set_;
};

uint8_t scanC(LineScan &s, uint8_t state) {
    int i = 0;
    const int n = s.size();
    s.paint(0, n, kClassPlain);
    if (state == kStateCComment) {  // a comment left open by an earlier line?
        i = s.resumeOpen("*/", false, kClassComment);
        if (i < 0) return kStateCComment;
    }
    while (i < n) {
        uint8_t c = s.at(i);
        if (c == '/' && s.at(i + 1) == '/') {
            s.paint(i, n, kClassComment);
            return kStateNormal;
        }
        if (c == '/' && s.at(i + 1) == '*') {
            int end = s.find(i + 2, "*/", false);
            if (end < 0) {
                s.paint(i, n, kClassComment);
                return kStateCComment;
            }
            s.paint(i, end, kClassComment);
            i = end;
        } else if (c == '"' || c == '\'') {
            int end = s.quoteEnd(i, c, true);
            if (end < 0) end = n;
            s.paint(i, end, kClassString);
            i = end;
        } else if (isDigit(c) || (c == '.' && isDigit(s.at(i + 1)))) {
            int end = s.numberEnd(i);
            s.paint(i, end, kClassNumber);
            i = end;
        } else if (isIdentStart(c)) {
            int end = s.identEnd(i);
            s.paintWord(i, end);
            i = end;
        } else if (c == '#' && s.onlyBlanksBefore(i)) {
            // A directive: the hash, blanks and the directive's name; an include's <file> is a string.
            int j = i + 1;
            while (isBlankByte(s.at(j))) ++j;
            int nameEnd = s.identEnd(j);
            s.paint(i, nameEnd, kClassPreprocessor);
            bool include = nameEnd - j == 7 && s.startsWith(j, "include");
            i = nameEnd;
            if (include) {
                while (isBlankByte(s.at(i))) ++i;
                if (s.at(i) == '<') {
                    int end = s.quoteEnd(i, '>', false);
                    if (end < 0) end = n;
                    s.paint(i, end, kClassString);
                    i = end;
                }
            }
        } else {
            ++i;
        }
    }
    return kStateNormal;
}

// A Python string prefix such as r, b, f, rb, Rb (never longer than two letters).
bool isPyStringPrefix(const LineScan &s, int from, int to) {
    if (to - from < 1 || to - from > 2) return false;
    for (int k = from; k < to; ++k) {
        uint8_t c = static_cast<uint8_t>(s.at(k) | 0x20);
        if (c != 'r' && c != 'b' && c != 'f' && c != 'u') return false;
    }
    return true;
}

uint8_t scanPython(LineScan &s, uint8_t state) {
    int i = 0;
    const int n = s.size();
    s.paint(0, n, kClassPlain);
    if (state == kStatePyTripleDouble || state == kStatePyTripleSingle) {
        i = s.resumeOpen(state == kStatePyTripleDouble ? "\"\"\"" : "'''", true, kClassString);
        if (i < 0) return state;
    }
    while (i < n) {
        uint8_t c = s.at(i);
        int stringStart = -1;
        if (c == '#') {
            s.paint(i, n, kClassComment);
            return kStateNormal;
        }
        if (isIdentStart(c)) {
            int end = s.identEnd(i);
            if ((s.at(end) == '"' || s.at(end) == '\'') && isPyStringPrefix(s, i, end)) {
                stringStart = i;
                i = end;
                c = s.at(i);
            } else {
                s.paintWord(i, end);
                i = end;
                continue;
            }
        }
        if (c == '"' || c == '\'') {
            if (stringStart < 0) stringStart = i;
            const bool triple = s.at(i + 1) == c && s.at(i + 2) == c;
            if (triple) {
                int end = s.find(i + 3, c == '"' ? "\"\"\"" : "'''", true);
                if (end < 0) {
                    s.paint(stringStart, n, kClassString);
                    return c == '"' ? kStatePyTripleDouble : kStatePyTripleSingle;
                }
                s.paint(stringStart, end, kClassString);
                i = end;
            } else {
                int end = s.quoteEnd(i, c, true);
                if (end < 0) end = n;
                s.paint(stringStart, end, kClassString);
                i = end;
            }
        } else if (isDigit(c) || (c == '.' && isDigit(s.at(i + 1)))) {
            int end = s.numberEnd(i);
            s.paint(i, end, kClassNumber);
            i = end;
        } else if (c == '@' && s.onlyBlanksBefore(i)) {
            int end = i + 1;
            while (isIdentChar(s.at(end)) || s.at(end) == '.') ++end;
            s.paint(i, end, kClassPreprocessor);
            i = end;
        } else {
            ++i;
        }
    }
    return kStateNormal;
}

// Where a shell word may begin: the start of the line, after a blank or an operator.
bool shellWordStart(const LineScan &s, int i) {
    if (i == 0) return true;
    uint8_t p = s.at(i - 1);
    return isBlankByte(p) || p == ';' || p == '&' || p == '|' || p == '(' || p == ')' || p == '`';
}

bool shellSpecialParameter(uint8_t c) {
    return c == '@' || c == '*' || c == '#' || c == '?' || c == '$' || c == '!' || c == '-' || isDigit(c);
}

uint8_t scanShell(LineScan &s, uint8_t state) {
    int i = 0;
    const int n = s.size();
    s.paint(0, n, kClassPlain);
    if (state == kStateShSingle || state == kStateShDouble) {
        const bool single = state == kStateShSingle;
        i = s.resumeOpen(single ? "'" : "\"", !single, kClassString);
        if (i < 0) return state;
    }
    while (i < n) {
        uint8_t c = s.at(i);
        if (c == '#' && shellWordStart(s, i)) {
            s.paint(i, n, kClassComment);
            return kStateNormal;
        }
        if (c == '\\') {  // an escaped byte is never special
            i += 2;
        } else if (c == '\'' || c == '"') {
            int end = s.quoteEnd(i, c, c == '"');
            if (end < 0) {
                s.paint(i, n, kClassString);
                return c == '\'' ? kStateShSingle : kStateShDouble;
            }
            s.paint(i, end, kClassString);
            i = end;
        } else if (c == '$') {
            int end = i + 1;
            if (s.at(end) == '{') {
                int close = s.find(end, "}", false);
                end = close < 0 ? n : close;
            } else if (isIdentStart(s.at(end))) {
                end = s.identEnd(end);
            } else if (shellSpecialParameter(s.at(end))) {
                ++end;
            }
            s.paint(i, end, kClassVariable);
            i = end;
        } else if (isDigit(c) && shellWordStart(s, i)) {
            int end = i;
            while (isDigit(s.at(end))) ++end;
            if (!isIdentChar(s.at(end))) s.paint(i, end, kClassNumber);
            i = s.identEnd(end);
        } else if (isIdentStart(c)) {
            int end = s.identEnd(i);
            // Keywords and builtins count only as whole words, not inside paths or options.
            bool whole = shellWordStart(s, i) && (end >= n || !(s.at(end) == '-' || s.at(end) == '/' || s.at(end) == '.'));
            if (whole) s.paintWord(i, end);
            else s.paint(i, end, kClassWord);
            i = end;
        } else {
            ++i;
        }
    }
    return kStateNormal;
}

template <Language L>
void EK_CALL classifyLine(uint8_t *classes, int16_t length, const uint8_t *text, uint8_t startState, KeywordSet *set) {
    scanLine(L, text, length, startState, classes, set);
}

template <Language L> uint8_t EK_CALL endStateOfLine(int16_t length, const uint8_t *text, uint8_t startState) {
    return scanLine(L, text, length, startState, nullptr, nullptr);
}

}  // namespace

uint8_t scanLine(Language language, const uint8_t *text, int length, uint8_t state, uint8_t *classes,
                 KeywordSet *set) {
    LineScan s(text, length, classes, set);
    switch (language) {
    case Language::c: return scanC(s, state == kStateCComment ? state : kStateNormal);
    case Language::python: return scanPython(s, state <= kStatePyTripleSingle ? state : kStateNormal);
    case Language::shell: return scanShell(s, state <= kStateShDouble ? state : kStateNormal);
    case Language::plain: break;
    }
    s.paint(0, s.size(), kClassPlain);
    return kStateNormal;
}

KeywordClassifierFn classifierFor(Language language) {
    switch (language) {
    case Language::c: return classifyLine<Language::c>;
    case Language::python: return classifyLine<Language::python>;
    case Language::shell: return classifyLine<Language::shell>;
    case Language::plain: break;
    }
    return classifyLine<Language::plain>;
}

KeywordEndStateFn endStateFor(Language language) {
    switch (language) {
    case Language::c: return endStateOfLine<Language::c>;
    case Language::python: return endStateOfLine<Language::python>;
    case Language::shell: return endStateOfLine<Language::shell>;
    case Language::plain: break;
    }
    return endStateOfLine<Language::plain>;
}

}  // namespace ekedit
