// Line scanners behind the keyword-set callbacks: they give every byte of a line a colour class
// and compute the state a line leaves for the next one (an open comment or string).
#pragma once

#include <cstdint>

#include "ekernel.h"

namespace ekedit {

// Colour classes this editor's classifiers produce (the kernel gives them no meaning, except
// EK_CLASS_PLAIN for uncoloured lines and 0 after the end of a coloured line).
enum TextClass : uint8_t {
    kClassBeyond = 0,
    kClassComment = 1,
    kClassString = 2,
    kClassWord = EK_CLASS_NO_KEYWORD,  // an identifier that is in no keyword group
    kClassNumber = 4,
    kClassKeyword = 5,
    kClassType = 6,
    kClassPreprocessor = 7,
    kClassConstant = 8,
    kClassBuiltin = 9,
    kClassVariable = 10,
    kClassPlain = EK_CLASS_PLAIN,
};

enum class Language : uint8_t { plain, c, python, shell };

// Line states (the byte carried from line to line). 0 is always "nothing open".
constexpr uint8_t kStateNormal = 0;
constexpr uint8_t kStateCComment = 1;        // inside /* ... */
constexpr uint8_t kStatePyTripleDouble = 1;  // inside """ ... """
constexpr uint8_t kStatePyTripleSingle = 2;  // inside ''' ... '''
constexpr uint8_t kStateShSingle = 1;        // inside '...' that spans lines
constexpr uint8_t kStateShDouble = 2;        // inside "..." that spans lines

// Words longer than this are never looked up: no keyword is that long.
constexpr int kMaxKeywordLength = 64;

// Scans one line of `length` bytes that starts in `state`. When `classes` is not null, one class
// per byte is written there, identifiers being looked up through `set` (or coloured as plain
// words when `set` is null). Returns the state at the end of the line.
uint8_t scanLine(Language language, const uint8_t *text, int length, uint8_t state, uint8_t *classes,
                 KeywordSet *set);

// The callbacks handed to EK_DEFINE_KEYWORD_SET for a language.
KeywordClassifierFn classifierFor(Language language);
KeywordEndStateFn endStateFor(Language language);

}  // namespace ekedit
