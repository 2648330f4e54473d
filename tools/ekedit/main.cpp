// ekedit: a terminal text editor on the editor kernel. `ekedit FILE...` edits the files; without
// any it opens a sample C program in a temporary folder.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "editor.h"

int main(int argc, char **argv) {
    std::setlocale(LC_ALL, "");
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: ekedit [FILE...]\n"
                        "Edits the files (a file that does not exist is created when saved).\n"
                        "Without files, a sample C program is opened in a temporary folder.\n"
                        "F1 in the editor lists the keys.\n");
            return 0;
        }
        files.push_back(argv[i]);
    }
    try {
        ekedit::Editor editor;  // its destructor gives the terminal back, also on the way out here
        return editor.run(files);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ekedit: internal error: %s\n", e.what());
        return 3;
    }
}
