// Compiling and running patterns in tests: a context on an ASCII host, a compile that catches
// the error code, and a listing of a program's nodes in memory order.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "search/pattern_compiler.h"
#include "search/pattern_matcher.h"
#include "text/char_host.h"

namespace patterntest {

// The pointer is into the string itself: it stays valid only while s lives unchanged, so do not
// keep one taken from a temporary. The bytes end in a 0.
inline const uint8_t *u8(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.c_str()); }

// One context with the host that supplies its allocator. compile fills ctx.program, and listing
// and wellFormed then read that block without changing it.
struct PatternFixture {
    charhost::Host host;
    PatternContext ctx;

    explicit PatternFixture(charhost::Fold fold = charhost::Fold::Lower) : host(fold) {
        initPatternContext(&ctx, &host.cell);
    }
    // The body runs before the members are destroyed, so the host's allocator is still there to
    // take the block back.
    ~PatternFixture() { releasePattern(&ctx, &host.allocator); }
    // A copy would hold the same program pointer, and both destructors would release it.
    PatternFixture(const PatternFixture &) = delete;
    PatternFixture &operator=(const PatternFixture &) = delete;

    // 0 or the error code raised.
    int16_t compile(const std::string &pattern, bool caseSensitive = true, bool forward = true) {
        // Tests compile repeatedly on one fixture. Dropping the earlier program first means that a
        // null program and zero blocks after a failure describe this compile.
        releasePattern(&ctx, &host.allocator);
        return protect(patternErrors(&ctx), [&] {
            compilePattern(&ctx, u8(pattern), caseSensitive ? 1 : 0, forward, allocatePatternBlock, &host.allocator);
        });
    }

    // Whether the nodes tile the program block exactly and every link lands on a node.
    bool wellFormed() const {
        const PatternProgram *prog = ctx.program;
        if (prog == nullptr) return false;
        const uint8_t *begin = prog->nodes();
        // programAllocSize includes the header, so the end is counted from prog and not from the
        // first node.
        const uint8_t *end = reinterpret_cast<const uint8_t *>(prog) + ctx.programAllocSize;
        std::map<const uint8_t *, bool> starts;
        const uint8_t *p = begin;
        while (p < end) {
            starts[p] = true;
            const uint8_t op = p[0];
            p += kNodeHeader;
            // These three carry operand bytes up to a 0 behind the header; the rest are a bare
            // header. EXACTLY(ab) thus takes kNodeHeader + 3 bytes.
            if (op == EK_RX_EXACTLY || op == EK_RX_ANYOF || op == EK_RX_ANYBUT) p += std::strlen(reinterpret_cast<const char *>(p)) + 1;
        }
        if (p != end) return false;
        // Links are checked in a second pass because they can point forward to nodes that the walk
        // has not reached yet.
        for (const auto &entry : starts) {
            const uint8_t *next = nextNode(entry.first);
            if (next != nullptr && starts.count(next) == 0) return false;
        }
        return true;
    }

    // Nodes as "index:NAME(operand)>target", targets by node index ("<" for a backward link).
    std::string listing() const {
        const PatternProgram *prog = ctx.program;
        if (prog == nullptr) return "(none)";
        const uint8_t *begin = prog->nodes();
        const uint8_t *end = reinterpret_cast<const uint8_t *>(prog) + ctx.programAllocSize;
        std::vector<const uint8_t *> nodes;
        std::map<const uint8_t *, int> index;
        for (const uint8_t *p = begin; p < end;) {
            index[p] = static_cast<int>(nodes.size());
            nodes.push_back(p);
            const uint8_t op = p[0];
            p += kNodeHeader;
            if (op == EK_RX_EXACTLY || op == EK_RX_ANYOF || op == EK_RX_ANYBUT) p += std::strlen(reinterpret_cast<const char *>(p)) + 1;
        }
        std::string out;
        for (const uint8_t *p : nodes) {
            if (!out.empty()) out += ' ';
            out += std::to_string(index[p]) + ':' + name(p[0]);
            const uint8_t op = p[0];
            if (op == EK_RX_EXACTLY || op == EK_RX_ANYOF || op == EK_RX_ANYBUT) {
                out += '(';
                for (const uint8_t *b = p + kNodeHeader; *b != 0; ++b) out += printable(*b);
                out += ')';
            }
            const uint8_t *next = nextNode(p);
            if (next != nullptr) {
                out += op == EK_RX_BACK ? '<' : '>';
                // A link into the middle of a node prints as ?. The count comes first because
                // index[next] alone would insert an entry and show 0.
                out += index.count(next) ? std::to_string(index[next]) : std::string("?");
            }
        }
        return out;
    }

    static std::string name(uint8_t op) {
        // Indexed by node code, so the names must stay in the order of the EK_RX_ values 0 to 19.
        static const char *const names[] = {"END",   "BOL",     "EOL",      "ANY",      "ANYOF",     "ANYBUT",   "BRANCH",
                                            "BACK",  "EXACTLY", "NOTHING",  "STAR",     "LAZYSTAR",  "PLUS",     "LAZYPLUS",
                                            "WORDSTART", "WORDEND", "CURSOR", "GOPEN", "GCLOSE",  "NEWLINE"};
        if (op < 20) return names[op];
        if (op > EK_RX_OPEN && op <= EK_RX_OPEN + 10) return "OPEN" + std::to_string(op - EK_RX_OPEN);
        if (op > EK_RX_CLOSE && op <= EK_RX_CLOSE + 10) return "CLOSE" + std::to_string(op - EK_RX_CLOSE);
        return "?" + std::to_string(op);
    }
    static std::string printable(uint8_t b) {
        // A space (0x20) is escaped too, so a blank in a listing only ever separates nodes. Byte 9
        // becomes \x09.
        if (b >= 0x21 && b < 0x7f) return std::string(1, static_cast<char>(b));
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", b);
        return buf;
    }
};

}  // namespace patterntest
