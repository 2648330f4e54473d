// The file the editor opens when it is started without one: a sample C program written into a
// fresh temporary folder, so that `make run` needs nothing else.
#pragma once

#include <string>

namespace ekedit {

// The embedded sample text.
const char *sampleText();

// Writes the sample into a new temporary folder; returns its path, or "" (with *error set).
std::string writeSampleFile(std::string *error);

}  // namespace ekedit
