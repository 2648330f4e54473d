// The default host callbacks: counting allocator with fault injection, byte move, character
// classes and case for ASCII and Latin-1, and binding.
#include "ek_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ekhost {

namespace {

// hostAlloc stamps this into the header, and hostFree demands it before it touches the links, then
// clears it.
constexpr uint32_t kLiveMagic = 0x4b484c42;  // a block of this heap that is not yet freed
constexpr uint8_t kFreshFill = 0xa5;         // new blocks are not zero: the kernel must not rely on it
constexpr uint8_t kFreedFill = 0xdd;

// Precedes every block; blocks of all generations are linked so that any of them can be freed.
struct BlockHeader {
    // Must stay the first thing at the address malloc returned, because hostFree passes the
    // header's address to free.
    uint32_t magic;
    uint32_t generation;
    long serial;
    int32_t size;
    BlockHeader *prev;
    BlockHeader *next;
};
// Keeps the block itself at the alignment that malloc gave the header.
constexpr size_t kHeaderSize = (sizeof(BlockHeader) + 15) & ~size_t{15};

// The member initializers double as the reset state: resetHeap assigns a fresh Heap, so a new
// counter is cleared without further code. Only generation and live are carried across a reset.
struct Heap {
    uint32_t generation = 1;
    long calls = 0;
    long failed = 0;
    long frees = 0;
    long serials = 0;
    long blocks = 0;
    long long bytes = 0;
    long long peak = 0;
    long failAt = 0;  // 0: no injected failure
    FailMode failMode = FailMode::once;
    BlockHeader *live = nullptr;  // most recent first
    std::vector<int32_t> requests;
};

// Host state, not kernel state: see the header.
Heap &heap() {
    // Built on the first call, so the callbacks also work during the static initialization of
    // other files.
    static Heap h;
    return h;
}

// Exact inverse of the step in hostAlloc that skips kHeaderSize bytes; both must use the same
// distance. It does no check itself, so the caller has to test magic.
BlockHeader *headerOf(void *block) {
    return reinterpret_cast<BlockHeader *>(static_cast<uint8_t *>(block) - kHeaderSize);
}

// Relies on hostAlloc having counted the current call already. With failAt 6, once fails call 6
// alone, while fromThen fails 6, 7 and so on until stopFailing or a reset.
bool injectedFailure(const Heap &h) {
    if (h.failAt == 0) return false;
    return h.failMode == FailMode::once ? h.calls == h.failAt : h.calls >= h.failAt;
}

}  // namespace

void *EK_CALL hostAlloc(int32_t size) {
    Heap &h = heap();
    // Counting and recording come before any way out, so refused calls also show up in
    // allocationCalls and requestedSizes. The failure test below needs the new count too.
    ++h.calls;
    h.requests.push_back(size);
    // The negative test also guards the casts to size_t below, which would turn -1 into a huge
    // length. Size 0 passes and yields a real block that must be freed.
    if (size < 0 || injectedFailure(h)) {
        ++h.failed;
        return nullptr;
    }
    void *raw = std::malloc(kHeaderSize + static_cast<size_t>(size));
    if (raw == nullptr) {
        ++h.failed;
        return nullptr;
    }
    auto *hdr = static_cast<BlockHeader *>(raw);
    hdr->magic = kLiveMagic;
    hdr->generation = h.generation;
    // Only successful allocations get a serial, so serials and call numbers drift apart after a
    // failure.
    hdr->serial = ++h.serials;
    hdr->size = size;
    hdr->prev = nullptr;
    // Pushed at the head of the doubly linked list; the old head needs its prev set so that
    // hostFree can unlink a block from the middle without a search.
    hdr->next = h.live;
    if (h.live != nullptr) h.live->prev = hdr;
    h.live = hdr;
    ++h.blocks;
    h.bytes += size;
    if (h.bytes > h.peak) h.peak = h.bytes;
    uint8_t *block = static_cast<uint8_t *>(raw) + kHeaderSize;
    std::memset(block, kFreshFill, static_cast<size_t>(size));
    return block;
}

void EK_CALL hostFree(void *block) {
    if (block == nullptr) return;
    Heap &h = heap();
    BlockHeader *hdr = headerOf(block);
    if (hdr->magic != kLiveMagic) {  // not ours, or freed before: a fault worth stopping for
        std::fprintf(stderr, "ekhost: hostFree of %p, which is not a live block\n", block);
        std::abort();
    }
    // A block without a predecessor is the head, so the list start moves to its successor.
    if (hdr->prev != nullptr) hdr->prev->next = hdr->next;
    else h.live = hdr->next;
    if (hdr->next != nullptr) hdr->next->prev = hdr->prev;
    // A block from before resetHeap is unlinked and freed but not counted: its share was dropped
    // from the totals at the reset, and subtracting it again would make blocks and bytes negative.
    if (hdr->generation == h.generation) {
        ++h.frees;
        --h.blocks;
        h.bytes -= hdr->size;
    }
    hdr->magic = 0;
    // The size is read from the header, so the fill has to come before free. It makes use of stale
    // contents easier to notice.
    std::memset(block, kFreedFill, static_cast<size_t>(hdr->size));
    std::free(hdr);
}

// memmove allows the ranges to overlap. A length of zero or less does nothing, which also keeps a
// negative value from becoming a huge size_t.
void EK_CALL hostMove(int32_t length, const void *source, void *destination) {
    if (length > 0) std::memmove(destination, source, static_cast<size_t>(length));
}

void resetHeap() {
    Heap &h = heap();
    uint32_t generation = h.generation + 1;
    // The list must survive the reset: older blocks still point to one another, and freeing one
    // rewrites its neighbours' links.
    BlockHeader *live = h.live;
    h = Heap{};
    h.generation = generation;
    h.live = live;
}

// Turns the relative n into an absolute call number. After 5 calls, n = 1 gives failAt 6, which
// the next hostAlloc reaches when it increments calls. An n of zero or less disarms the injection.
void failAllocation(long n, FailMode mode) {
    Heap &h = heap();
    h.failAt = n > 0 ? h.calls + n : 0;
    h.failMode = mode;
}

void stopFailing() { heap().failAt = 0; }

long allocationCalls() { return heap().calls; }
long failedAllocations() { return heap().failed; }
long freeCalls() { return heap().frees; }
long outstandingBlocks() { return heap().blocks; }
long long outstandingBytes() { return heap().bytes; }
long long peakBytes() { return heap().peak; }

// The list runs newest first, so inserting each match at the front restores the order of
// allocation. Blocks of earlier generations are still linked and are skipped here.
std::vector<BlockInfo> liveBlocks() {
    const Heap &h = heap();
    std::vector<BlockInfo> out;
    for (const BlockHeader *b = h.live; b != nullptr; b = b->next)
        if (b->generation == h.generation) out.insert(out.begin(), BlockInfo{b->serial, b->size});
    return out;
}

std::vector<int32_t> requestedSizes() { return heap().requests; }

std::string leakReport() {
    std::string report;
    for (const BlockInfo &b : liveBlocks()) {
        // Large enough for the longest line: 18 fixed characters, up to 20 for a 64-bit serial, 11
        // for the size and the terminator make 50.
        char line[64];
        std::snprintf(line, sizeof line, "block #%ld of %ld bytes\n", b.serial, static_cast<long>(b.size));
        report += line;
    }
    return report;
}

// ---- character classes and case ----------------------------------------------------------------

namespace {

bool asciiLower(uint8_t c) { return c >= 'a' && c <= 'z'; }
bool asciiUpper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool asciiDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// Latin-1 letters above ASCII that have a partner of the other case.
bool latin1HighLower(uint8_t c) { return c >= 0xe0 && c != 0xf7 && c != 0xff; }
// 0xd7 is the multiplication sign, and adding 0x20 would turn it into the division sign 0xf7. The
// range ends at 0xde because 0xdf is a lower-case letter without a partner here.
bool latin1HighUpper(uint8_t c) { return c >= 0xc0 && c <= 0xde && c != 0xd7; }
// Wider than the two tests above: it also takes letters without a Latin-1 partner, such as 0xdf
// and 0xff. Those are word characters that both case functions return unchanged.
bool latin1HighLetter(uint8_t c) {
    return c == 0xaa || c == 0xb5 || c == 0xba || (c >= 0xc0 && c != 0xd7 && c != 0xf7);
}

}  // namespace

uint8_t EK_CALL asciiFoldCase(uint8_t c) { return asciiLower(c) ? static_cast<uint8_t>(c - 0x20) : c; }
// Converts in one direction only: 'A' (0x41) becomes 'a' (0x61), but 'a' stays as it is.
// asciiFoldCase is the way back.
uint8_t EK_CALL asciiOtherCase(uint8_t c) { return asciiUpper(c) ? static_cast<uint8_t>(c + 0x20) : c; }
uint8_t EK_CALL asciiIsFoldCase(uint8_t c) { return asciiUpper(c) ? 1 : 0; }
uint8_t EK_CALL asciiIsWordChar(uint8_t c) {
    return asciiLower(c) || asciiUpper(c) || asciiDigit(c) || c == '_' ? 1 : 0;
}

// For example 0xe9 becomes 0xc9, while 0xff stays, since subtracting 0x20 would give the unrelated
// letter 0xdf.
uint8_t EK_CALL latin1FoldCase(uint8_t c) {
    return asciiLower(c) || latin1HighLower(c) ? static_cast<uint8_t>(c - 0x20) : c;
}
uint8_t EK_CALL latin1OtherCase(uint8_t c) {
    return asciiUpper(c) || latin1HighUpper(c) ? static_cast<uint8_t>(c + 0x20) : c;
}
uint8_t EK_CALL latin1IsFoldCase(uint8_t c) { return asciiUpper(c) || latin1HighUpper(c) ? 1 : 0; }
uint8_t EK_CALL latin1IsWordChar(uint8_t c) { return asciiIsWordChar(c) || latin1HighLetter(c) ? 1 : 0; }

uint8_t EK_CALL isBlank(uint8_t c) { return c == ' ' || c == '\t' ? 1 : 0; }

// ---- binding -------------------------------------------------------------------------------------

HostCallbacks defaultCallbacks(Charset charset) {
    // singleByteText and hostVersion keep the defaults of the struct; everything else is set
    // below.
    HostCallbacks cb;
    bool latin1 = charset == Charset::latin1;
    cb.isBlank = isBlank;
    // The four choices must follow the same charset, or a letter could count as a word character
    // and yet never change case.
    cb.isWordChar = latin1 ? latin1IsWordChar : asciiIsWordChar;
    cb.isFoldCase = latin1 ? latin1IsFoldCase : asciiIsFoldCase;
    cb.otherCase = latin1 ? latin1OtherCase : asciiOtherCase;
    cb.foldCase = latin1 ? latin1FoldCase : asciiFoldCase;
    cb.move = hostMove;
    cb.release = hostFree;
    cb.alloc = hostAlloc;
    return cb;
}

// The arguments are positional, and several share a type, so the compiler would not notice two
// swapped callbacks.
KernelInterface *bindKernel(EkInitFn init, const HostCallbacks &cb) {
    return init(cb.singleByteText, cb.isBlank, cb.isWordChar, cb.isFoldCase, cb.otherCase, cb.foldCase,
                cb.move, cb.release, cb.alloc, cb.hostVersion);
}

void releaseKernel(KernelInterface *ki) {
    if (ki == nullptr) return;
    // Copied out first because the record that holds the pointer is itself released at the end.
    HostFreeFn release = ki->hostFree;
    for (KeywordSetNode *node = ki->keywordSetList; node != nullptr;) {
        // Read before the node is released, since hostFree overwrites the block.
        KeywordSetNode *next = node->next;
        release(node);
        node = next;
    }
    release(ki);
}

}  // namespace ekhost
