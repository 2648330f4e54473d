// A bare instance for line store tests: a host allocator that counts and can refuse the n-th
// request, a counting overlap-safe move, and helpers that build chunks record by record.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/instance.h"
#include "text/line_store.h"
#include "text/line_tags.h"

// The host callbacks carry no user data, so the fake host's state is file-wide.
struct FakeHost {
    static inline std::map<void *, int32_t> live;
    static inline long requests = 0;
    static inline long failAt = 0;  // refuse the request with this number (from 1); 0 = never
    static inline bool failForever = false;
    static inline long moves = 0;

    static void reset() {
        live.clear();
        requests = 0;
        failAt = 0;
        failForever = false;
        moves = 0;
    }
    static void *EK_CALL alloc(int32_t size) {
        ++requests;
        if (failAt != 0 && (requests == failAt || (failForever && requests > failAt))) return nullptr;
        void *block = std::malloc(static_cast<size_t>(size));
        std::memset(block, 0xA5, static_cast<size_t>(size));  // the kernel must zero what it needs
        live[block] = size;
        return block;
    }
    static void EK_CALL free(void *block) {
        EXPECT_EQ(live.erase(block), 1u) << "freeing a block the host never gave";
        std::free(block);
    }
    static void EK_CALL move(int32_t length, const void *source, void *destination) {
        ++moves;
        std::memmove(destination, source, static_cast<size_t>(length));
    }
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeHost::reset();
        std::memset(&ki, 0, sizeof ki);
        ki.hostAlloc = FakeHost::alloc;
        ki.hostFree = FakeHost::free;
        ki.hostMove = FakeHost::move;
        std::memset(static_cast<void *>(&inst), 0, sizeof inst);
        inst.errorContext = &inst.ownContext;
        inst.allocator = &inst.ownAllocator;
        inst.shared.kernelInterface = &ki;
        // an aligned word: the fixture tests the store, not access to the packed instance
        inst.hostRef = &kiWord;
        inst.ownContext.hostRef = inst.hostRef;
        inst.ownAllocator.hostRef = inst.hostRef;
        createStore(&inst.text, &inst);
        createStore(&inst.undoText, &inst);
    }
    void TearDown() override {
        FakeHost::failAt = 0;
        clearStore(&inst.undoText);
        clearStore(&inst.text);
        EXPECT_EQ(+inst.ownAllocator.bytes, 0);
        EXPECT_EQ(+inst.ownAllocator.blocks, 0);
        EXPECT_TRUE(FakeHost::live.empty()) << FakeHost::live.size() << " blocks leaked";
    }

    // Runs body under a frame of the instance; the caught code or 0.
    template <class Body> int16_t guarded(Body &&body) { return protect(inst.errorContext, body); }

    int chunkCount() const { return s()->chunkTable ? static_cast<int>(s()->chunkTableEnd - s()->chunkTable) : 0; }
    Chunk &chunk(int i) { return store->chunkTable[i]; }
    int used(int i) { return static_cast<int>(chunk(i).usedEnd - chunk(i).buffer); }

    // A line's content: its number in the test, then filler, so that every line is recognisable.
    static std::string content(int id, int length) {
        std::string t = "#" + std::to_string(id) + ":";
        t.resize(static_cast<size_t>(length), static_cast<char>('a' + id % 26));
        return t.substr(0, static_cast<size_t>(length));
    }

    // Appends a new chunk at the end holding lines of the given lengths (fits or the test is wrong).
    void addChunk(const std::vector<int> &lengths) {
        locateChunk(store, INT32_MAX);
        Chunk *c = insertChunkAfter(store);
        ASSERT_NE(c, nullptr);
        if (store->cacheChunk != c) {  // the cache stays on the chunk before
            store->cacheFirstLine += store->cacheChunk->lines;
            store->cacheChunk = c;
        }
        for (int length : lengths) {
            ASSERT_LE(used(static_cast<int>(c - store->chunkTable)) + recordSize(length), +store->chunkSize);
            auto *r = reinterpret_cast<LineRecord *>(c->usedEnd);
            std::memset(r, 0, LineRecord::kLineHeader);
            r->length = static_cast<int16_t>(length);
            r->state = EK_STATE_UNKNOWN;
            const std::string t = content(nextId++, length);
            std::memcpy(r->bytes(), t.data(), t.size());
            c->usedEnd += recordSize(length);
            c->lines += 1;
        }
        store->totalLines = -1;
        resetLookupCache(store);
        model = lines();
    }
    // Lengths of records that use exactly `bytes` bytes (a multiple of 4, at least 12).
    static std::vector<int> lengthsFilling(int bytes) {
        std::vector<int> out;
        while (bytes > 0) {
            int s = bytes > 1036 ? 1036 : bytes;
            if (bytes - s > 0 && bytes - s < 12) s -= 12;  // the rest must form a record too
            out.push_back(s - 12);
            bytes -= s;
        }
        return out;
    }

    std::vector<std::string> lines() {
        std::vector<std::string> out;
        const int32_t n = countLines(store);
        for (int32_t i = 1; i <= n; ++i) {
            const LineRecord *r = getLine(store, i);
            out.emplace_back(reinterpret_cast<const char *>(r->bytes()), static_cast<size_t>(r->length));
        }
        return out;
    }

    // Grows line n by k bytes of ch at its end, as an insertion does.
    void growLine(int32_t n, int16_t k, char ch = '+') {
        LineRef ref = resizeLineRecord(store, n, k);
        std::memset(ref.record->bytes() + ref.record->length, ch, static_cast<size_t>(k));
        ref.record->length = static_cast<int16_t>(ref.record->length + k);
        store->cacheChunk->cachedTabs = -1;
    }

    const TextStore *s() const { return store; }

    KernelInterface ki;
    KernelInterface *kiWord = &ki;
    EditInstance inst;
    TextStore *store = &inst.text;
    std::vector<std::string> model;
    int nextId = 1;
};
