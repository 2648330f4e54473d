// The embedded sample program.
#include "sample.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ekedit {

// The text is one raw string literal, so its quotes and backslashes reach the sample file exactly
// as typed. It begins with the comment's slash right after the parenthesis, so the file has no
// blank first line, and ends with a newline. writeSampleFile measures it with strlen, so it must
// hold no NUL byte.
const char *sampleText() {
    return R"SAMPLE(/*
 * sample.c -- a small program to try the editor on.
 *
 * Ctrl-S saves, Ctrl-Q quits, F1 lists the keys.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_WORDS 128

struct word_count {
    char word[32];
    int count;
};

/* Counts the words of a line into the table; returns the number of distinct words. */
static int count_words(const char *line, struct word_count *table, int used)
{
    char buffer[256];
    strncpy(buffer, line, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';

    for (char *w = strtok(buffer, " \t\n"); w != NULL; w = strtok(NULL, " \t\n")) {
        int i;
        for (i = 0; i < used; i++) {
            if (strcmp(table[i].word, w) == 0) {
                table[i].count++;
                break;
            }
        }
        if (i == used && used < MAX_WORDS) {
            snprintf(table[used].word, sizeof table[used].word, "%s", w);
            table[used].count = 1;
            used++;
        }
    }
    return used;
}

int main(void)
{
    struct word_count table[MAX_WORDS];
    char line[256];
    int used = 0;
    double ratio = 0.75e+1;   // numbers: 42, 0x2a, 3.14f

    while (fgets(line, sizeof line, stdin) != NULL)
        used = count_words(line, table, used);
    for (int i = 0; i < used; i++)
        printf("%-20s %d\n", table[i].word, table[i].count);
    return used > 0 ? EXIT_SUCCESS : (int)ratio - 7;
}
)SAMPLE";
}

std::string writeSampleFile(std::string *error) {
    // An empty TMPDIR counts as unset; both cases fall back to /tmp.
    const char *base = std::getenv("TMPDIR");
    std::string dirTemplate = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/ekedit-XXXXXX";
    // mkdtemp writes the folder's real name over the six X's, so it needs a writable copy with its
    // own terminating zero.
    std::vector<char> dir(dirTemplate.begin(), dirTemplate.end());
    dir.push_back(0);
    if (mkdtemp(dir.data()) == nullptr) {
        if (error != nullptr) *error = "cannot create a temporary folder: " + std::string(std::strerror(errno));
        return "";
    }
    std::string path = std::string(dir.data()) + "/sample.c";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    const char *text = sampleText();
    size_t n = std::strlen(text);
    bool ok = f != nullptr && std::fwrite(text, 1, n, f) == n;
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here although
    // fwrite reported every byte; the path is returned only when both succeed.
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) {
        if (error != nullptr) *error = "cannot write " + path;
        return "";
    }
    return path;
}

}  // namespace ekedit
