// The line store: chunk table growth and limits, lookup caches, the moves that make room, the
// bulk fill rule, merging and compaction, allocation failures, and the line-store commands.
#include <algorithm>
#include <random>

#include "store_fixture.h"

namespace {

// Puts lines into a store chunk by chunk, runs one operation and compares the outcome with
// `model`, a plain list of the expected strings, and with byte and block counts of the allocator.
// The store keeps a lookup pair, cacheChunk and cacheFirstLine, that lookups set and that moves
// and merges must carry along, so tests often place it first and inspect it afterwards. Refusals
// are staged by giving FakeHost::failAt a request number and running the call inside guarded,
// which hands back the error code. The last tests call command handlers directly with hand-filled
// byte records.
constexpr int kEntry = static_cast<int>(sizeof(Chunk));

TEST(LineStoreRecord, SizeIsHeaderPlusBytesRoundedUpToFour) {
    // The sizes pin the header at nine bytes: 9 + 3 = 12 needs no padding, 9 + 4 = 13 is padded to
    // 16, and the longest line gives 9 + 1024 = 1033, padded to 1036.
    const struct {
        int length, size;
    } cases[] = {{0, 12}, {3, 12}, {4, 16}, {7, 16}, {1024, 1036}};
    for (const auto &c : cases) EXPECT_EQ(recordSize(c.length), c.size) << "length " << c.length;
}

TEST_F(StoreTest, EnsureLineGivesAnEmptyStoreOneEmptyLineOnce) {
    EXPECT_EQ(countLines(store), 0);
    ensureLine(store);
    checkStore(store);
    ASSERT_EQ(countLines(store), 1);
    const LineRecord *r = getLine(store, 1);
    // Unary plus passes the promoted value; without it EXPECT_EQ would bind a reference to the
    // field inside the record.
    EXPECT_EQ(+r->length, 0);
    EXPECT_EQ(r->lineEnd(), EK_EOL_NONE);
    EXPECT_EQ(r->attribute(), 0);
    EXPECT_EQ(+r->tag, 0);
    EXPECT_EQ(+r->state, 0);
    EXPECT_EQ(used(0), recordSize(0));
    EXPECT_EQ(+inst.ownAllocator.blocks, 2);  // the table and one buffer
    // The table is obtained at its full first capacity and not for one entry, so the chunks up to
    // kChunkTableFirst need only a buffer each.
    EXPECT_EQ(+inst.ownAllocator.bytes, kChunkTableFirst * kEntry + EK_DEFAULT_CHUNK_SIZE);

    ensureLine(store);
    EXPECT_EQ(chunkCount(), 1);
    EXPECT_EQ(+inst.ownAllocator.blocks, 2);
}

TEST_F(StoreTest, EleventhChunkGrowsTheTableInsteadOfAddingABlock) {
    for (int i = 0; i < kChunkTableFirst; ++i) addChunk({i});
    EXPECT_EQ(+store->chunkTableBytes, kChunkTableFirst * kEntry);
    const int32_t bytes = inst.ownAllocator.bytes;
    const int16_t blocks = inst.ownAllocator.blocks;

    locateChunk(store, 6);  // cache on the 6th chunk: the table moves under it
    Chunk *fresh = insertChunkAfter(store);
    checkStore(store);
    EXPECT_EQ(+store->chunkTableBytes, (kChunkTableFirst + kChunkTableStep) * kEntry);
#if EK_ABI32
    EXPECT_EQ(+store->chunkTableBytes, 624);
#endif
    // The resize adds bytes to the table's existing block, so the one new block is the buffer of
    // the new chunk.
    EXPECT_EQ(+inst.ownAllocator.bytes, bytes + kChunkTableStep * kEntry + EK_DEFAULT_CHUNK_SIZE);
    EXPECT_EQ(+inst.ownAllocator.blocks, blocks + 1);
    // The table may have moved and the entries behind the sixth shift up by one, so the cached
    // pointer must be rebased: it stays on index 5 and the new entry takes index 6. A pointer kept
    // from before the call would be stale.
    EXPECT_EQ(+store->cacheChunk, &chunk(5));
    EXPECT_EQ(fresh, &chunk(6));
    EXPECT_EQ(+fresh->lines, 0);
    EXPECT_EQ(+store->mergePending, 1);
    EXPECT_EQ(lines(), model);
}

TEST_F(StoreTest, ChunkTableStopsAtItsLimitLeavingTheTextUnchanged) {
    store->chunkSize = EK_MIN_CHUNK_SIZE;
    for (int i = 0; i < kMaxChunkEntries; ++i) addChunk({500, 500});  // 1024 of 1044 bytes used
    model = lines();
    EXPECT_EQ(store->chunkTableLimit - store->chunkTable, kMaxChunkEntries);
#if EK_ABI32
    EXPECT_EQ(+store->chunkTableBytes, 24000);
#endif
    const int32_t bytes = inst.ownAllocator.bytes;

    locateChunk(store, 1);
    EXPECT_EQ(guarded([&] { insertChunkAfter(store); }), EK_ERR_NO_MEMORY);
    checkStore(store);
    // growing a line needs a chunk when both neighbours are full
    EXPECT_EQ(guarded([&] { growLine(3, 20); }), EK_ERR_NO_MEMORY);
    checkStore(store);
    EXPECT_EQ(chunkCount(), kMaxChunkEntries);
    EXPECT_EQ(+inst.ownAllocator.bytes, bytes);
    EXPECT_EQ(lines(), model);
}

TEST_F(StoreTest, RefusedTableGrowthKeepsTheOldTable) {
    for (int i = 0; i < kChunkTableFirst; ++i) addChunk({i});
    const int32_t bytes = inst.ownAllocator.bytes;
    FakeHost::failAt = FakeHost::requests + 1;  // the table resize
    EXPECT_EQ(guarded([&] { insertChunkAfter(store); }), EK_ERR_NO_MEMORY);
    checkStore(store);
    EXPECT_EQ(+store->chunkTableBytes, kChunkTableFirst * kEntry);
    EXPECT_EQ(+inst.ownAllocator.bytes, bytes);

    // The refused resize left the table at its first size, so this call asks for the resize again
    // as its first request and for the buffer as its second. The grown table stays, since spare
    // entries hold no text, but the chunk count may rise only once the buffer exists.
    FakeHost::failAt = FakeHost::requests + 2;  // the buffer, after the table grew
    EXPECT_EQ(guarded([&] { insertChunkAfter(store); }), EK_ERR_NO_MEMORY);
    checkStore(store);
    EXPECT_EQ(+store->chunkTableBytes, (kChunkTableFirst + kChunkTableStep) * kEntry);
    EXPECT_EQ(chunkCount(), kChunkTableFirst);
    EXPECT_EQ(lines(), model);
}

TEST_F(StoreTest, RefusedFirstBufferLeavesAnEmptyTableThatTheNextLineUses) {
    // Request 1 is the chunk table and request 2 the first buffer. The table then remains as the
    // only block, with no entry in use, and the second ensureLine has to build on it.
    FakeHost::failAt = 2;
    EXPECT_EQ(guarded([&] { ensureLine(store); }), EK_ERR_NO_MEMORY);
    checkStore(store);
    EXPECT_EQ(countLines(store), 0);
    EXPECT_EQ(+inst.ownAllocator.blocks, 1);
    FakeHost::failAt = 0;
    EXPECT_EQ(guarded([&] { ensureLine(store); }), 0);
    checkStore(store);
    EXPECT_EQ(countLines(store), 1);
}

TEST_F(StoreTest, LookupFollowsLinesAcrossChunksAndEmptyChunks) {
    addChunk({1, 2, 3});
    addChunk({});
    addChunk({4, 5});
    addChunk({});
    addChunk({6});
    // The order crosses the empty chunks both ways: 1 to 6 passes both going forward, 6 to 4 and 5
    // to 3 each step back over one, and 4 to 5 stays within a chunk.
    const int order[] = {1, 6, 4, 5, 3, 2, 6, 1};
    for (int n : order) {
        const LineRecord *r = getLine(store, n);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(r->bytes()), +r->length), model[n - 1]);
        checkStore(store);
    }
    // Line numbers outside the text do not fail: anything below 1 ends on the first entry and
    // anything past the end on the last one.
    locateChunk(store, 0);
    EXPECT_EQ(+store->cacheChunk, &chunk(0));
    locateChunk(store, 99);
    EXPECT_EQ(+store->cacheChunk, &chunk(4));
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(isLastLine(store, n), n == 6) << n;
}

// Lookups may start from either end of the table and step several entries at once: from every
// cache position, with and without a known line count, they end where the entry-by-entry walk
// from the cache ends.
TEST_F(StoreTest, LookupEndsOnTheSameEntryWhereverItStarts) {
    // The 21 entries hold 48 lines and include single empty entries, two empty ones in a row and
    // an empty last one. An empty entry has the same first line as its successor, so a search by
    // first line alone could stop on the wrong one.
    const std::vector<int> counts = {3, 0, 1, 7, 0, 0, 2, 5, 1, 1, 0, 4, 9, 1, 0, 2, 2, 6, 1, 3, 0};
    for (int k : counts) addChunk(std::vector<int>(static_cast<size_t>(k), 4));
    const int32_t total = countLines(store);
    const int entries = chunkCount();
    // The walk as the table defines it, from entry c with first line f.
    auto reference = [&](int c, int32_t f, int32_t n) {
        while (f > n && c != 0) f -= chunk(--c).lines;
        while (n >= f + chunk(c).lines && c != entries - 1) f += chunk(c++).lines;
        return std::make_pair(c, f);
    };
    std::vector<int32_t> targets = {INT32_MIN, -3, 0, INT32_MAX};
    for (int32_t n = 1; n <= total + 2; ++n) targets.push_back(n);
    int32_t first = 1;
    // The lines of entry c must be added before c is stepped; the other order would add the next
    // entry's count and give every start a wrong first line.
    for (int c = 0; c < entries; first += chunk(c).lines, ++c) {
        for (bool counted : {true, false}) {
            for (int32_t n : targets) {
                // The chunk and its first line are valid only as a pair, so both are set together.
                // A total of -1 means the count is not known, and the lookup then has to manage
                // without a distance from the end of the text.
                store->cacheChunk = &chunk(c);
                store->cacheFirstLine = first;
                store->totalLines = counted ? total : -1;
                locateChunk(store, n);
                const auto expected = reference(c, first, n);
                ASSERT_EQ(store->cacheChunk - store->chunkTable, expected.first) << "from " << c << " to " << n;
                ASSERT_EQ(+store->cacheFirstLine, expected.second) << "from " << c << " to " << n;
            }
        }
    }
    checkStore(store);
}

TEST_F(StoreTest, TabCountIsCachedPerLineAndCountedAgainAfterAnotherLine) {
    addChunk({3, 4});
    // Writing through the record bypasses the tab cache. That works here because no count has been
    // taken yet; after one, the writer must set the chunk's cachedTabs to -1, as the shrink step
    // of the random test does.
    getLine(store, 1)->bytes()[0] = '\t';
    getLine(store, 1)->bytes()[2] = '\t';
    EXPECT_EQ(getLineRef(store, 1).tabs, 2);
    EXPECT_EQ(getLineRef(store, 2).tabs, 0);
    EXPECT_EQ(getLineRef(store, 1).tabs, 2);
    checkStore(store);
}

TEST_F(StoreTest, LimitLineKeepsALineWithinTheText) {
    std::vector<int> ten(10, 1);
    addChunk(ten);
    const struct {
        // The limit is the line count plus d, so d is how far past the last line the result may
        // lie: with ten lines, 50 becomes 10 for d = 0 and 12 for d = 2. A line within the limit
        // is left alone.
        int32_t line, d, expected;
    } cases[] = {{50, 0, 10}, {7, 0, 7}, {50, 2, 12}, {10, 0, 10}};
    for (const auto &c : cases) {
        int32_t line = c.line;
        limitLine(store, &line, c.d);
        EXPECT_EQ(line, c.expected) << c.line << " + " << c.d;
    }
}

// Growing a line: which neighbour takes a line, and where line n is found afterwards.
TEST_F(StoreTest, GrowingTheFirstLineOfAFullChunkMovesItIntoThePreviousChunk) {
    addChunk(lengthsFilling(4000));                     // lines 1-4
    addChunk({100, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 816});  // 8192 bytes, lines 5-13
    growLine(5, 40);
    model[4] += std::string(40, '+');
    checkStore(store);
    locateChunk(store, 5);
    EXPECT_EQ(+store->cacheChunk, &chunk(0));
    EXPECT_EQ(+chunk(0).lines, 5);
    EXPECT_EQ(lines(), model);
}

TEST_F(StoreTest, GrowingALineOfAFullFirstChunkMovesItsLastLineToTheNextChunk) {
    addChunk({100, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 816});
    addChunk(lengthsFilling(4000));
    growLine(1, 40);
    model[0] += std::string(40, '+');
    checkStore(store);
    // There is no previous chunk, so the last line, a record of 828 bytes, goes to the front of
    // the next one. That leaves 8192 - 828 + 40 = 7404 bytes here, and the line being grown stays
    // where it is.
    EXPECT_EQ(+chunk(0).lines, 8);
    EXPECT_EQ(+chunk(1).lines, 5);
    EXPECT_EQ(lines(), model);
}

TEST_F(StoreTest, GrowingALineBetweenFullNeighboursCreatesAChunk) {
    addChunk({1024, 1024, 1024, 1024, 1024, 1024, 1024, 928});
    addChunk({100, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 816});
    addChunk({1024, 1024, 1024, 1024, 1024, 1024, 1024, 928});
    growLine(9, 40);
    model[8] += std::string(40, '+');
    checkStore(store);
    EXPECT_EQ(chunkCount(), 4);
    EXPECT_EQ(lines(), model);
}

// Many short lines: two passes of single-line moves cannot free 1000 bytes, yet the write fits.
TEST_F(StoreTest, GrowingALineInADenseChunkKeepsMovingLinesUntilItFits) {
    const int dense = EK_DEFAULT_CHUNK_SIZE / recordSize(0);
    addChunk(std::vector<int>(static_cast<size_t>(dense), 0));
    // With 8192-byte chunks, 682 records of 12 bytes leave 8 bytes free. The write needs 1000 more
    // and each moved line frees only 12, so at least 83 lines have to leave the chunk; a fixed
    // small number of moves would not do.
    growLine(dense / 2, 1000);
    model[static_cast<size_t>(dense / 2 - 1)] = std::string(1000, '+');
    checkStore(store);
    EXPECT_EQ(lines(), model);
}

TEST_F(StoreTest, ShrinkingARecordMovesTheFollowingRecordsDown) {
    addChunk({100, 7, 30});
    const int before = used(0);
    LineRef ref = resizeLineRecord(store, 1, -90);
    // resizeLineRecord moves the bytes but leaves the length field to its caller. Until it is
    // stored, the record's length disagrees with the layout and a walk over the chunk goes astray.
    // The asked change is 90 bytes, yet the chunk shrinks by 112 - 20 = 92 because of the padding.
    ref.record->length = 10;
    model[0].resize(10);
    checkStore(store);
    EXPECT_EQ(used(0), before - (recordSize(100) - recordSize(10)));
    EXPECT_EQ(lines(), model);
}

TEST_F(StoreTest, BulkLinesOfNineHundredBytesTakeAChunkEach) {
    ensureLine(store);
    model = {""};
    for (int i = 0; i < 5; ++i) {
        // A record for 900 bytes takes 912, and a chunk accepts it only while ten times that, 9120
        // bytes, is free. No 8192-byte chunk has that much, so each line opens its own, and the
        // first chunk keeps only the initial empty line.
        LineRecord *r = bulkAppendRecord(store, 900);
        ASSERT_NE(r, nullptr);
        std::memset(r->bytes(), 'a' + i, 900);
        model.emplace_back(900, static_cast<char>('a' + i));
        checkStore(store);
    }
    EXPECT_EQ(chunkCount(), 6);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(+chunk(i).lines, 1);
    EXPECT_EQ(lines(), model);
}

TEST_F(StoreTest, BulkFillLeavesRoomForNineRecordsOfTheLastSize) {
    ensureLine(store);
    const int cycle[] = {0, 5, 40, 100, 300};
    for (int i = 0; i < 2000; ++i) ASSERT_NE(bulkAppendRecord(store, static_cast<int16_t>(cycle[i % 5])), nullptr);
    checkStore(store);
    EXPECT_EQ(countLines(store), 2001);
    // The last chunk is left out because it is still being filled: no refused record marks its
    // end.
    for (int i = 0; i + 1 < chunkCount(); ++i) {
        const LineRecord *r = reinterpret_cast<LineRecord *>(chunk(i).buffer);
        for (int j = 1; j < chunk(i).lines; ++j) r = reinterpret_cast<const LineRecord *>(
                                                   reinterpret_cast<const uint8_t *>(r) + recordSize(r->length));
        const int lastSize = recordSize(r->length);
        const int nextSize = recordSize(reinterpret_cast<LineRecord *>(chunk(i + 1).buffer)->length);
        const int free = store->chunkSize - used(i);
        // Before its last record went in, the chunk had free + lastSize bytes, which had to be at
        // least ten such records. A line of 300 bytes takes 312, so it enters only with 3120 bytes
        // free and leaves at least 2808.
        EXPECT_GE(free + lastSize, 10 * lastSize) << "chunk " << i;
        // The first record of the next chunk is the one this chunk refused, so fewer than ten of
        // that size can be free.
        EXPECT_LT(free, 10 * nextSize) << "chunk " << i;
    }
}

TEST_F(StoreTest, RefusedBulkChunkLeavesTheStoreAsItWas) {
    ensureLine(store);
    // The 912-byte record cannot join the first chunk under the tenfold rule. The table still has
    // spare entries, so the next request is the new chunk's buffer.
    FakeHost::failAt = FakeHost::requests + 1;
    EXPECT_EQ(guarded([&] { bulkAppendRecord(store, 900); }), EK_ERR_NO_MEMORY);
    checkStore(store);
    EXPECT_EQ(countLines(store), 1);
    EXPECT_EQ(chunkCount(), 1);
}

// Moving a chunk's tail in one copy leaves the store as the line-by-line moves do: the same
// chunks, lines, tags and lookup pair, and the same answer when the tail does not fit.
TEST_F(StoreTest, TailMoveAgreesWithMovingTheLastLineRepeatedly) {
    struct Case {
        std::vector<std::vector<int>> chunks;  // line lengths of each chunk
        int from;                              // the chunk whose tail moves
        int32_t keep;                          // lines it keeps
    };
    // In the case with room for one, the target uses 7 * 1012 + 112 = 7196 bytes and has 996 free.
    // The 40-byte line takes 52 and fits, but the 1000-byte line then does not; the whole tail of
    // 1064 bytes never fits, so it must stay as it is.
    const Case cases[] = {
        {{{5, 9, 40, 3}, {}}, 0, 1},                 // into an empty chunk
        {{{5, 9, 40, 3}, {7, 7}}, 0, 2},             // in front of lines already there
        {{{5, 9}, {7}, {1}}, 1, 0},                  // all lines: the chunk goes
        {{{5, 9}, {7}}, 0, 2},                       // nothing follows
        {{{5, 1000, 40}, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 100}}, 0, 1},  // room for one
        {{{5, 9, 40}}, 0, 1},                        // no next chunk
    };
    for (const Case &c : cases) {
        for (bool tagged : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "chunk " << c.from << " keeps " << c.keep << " tagged " << tagged);
            // the store of the case with the lookup pair on chunk `from`
            auto build = [&] {
                clearStore(store);
                // Both builds have to start from the same fixture counter, or the two snapshots
                // would compare different stores.
                nextId = 0;
                for (const auto &lengths : c.chunks) addChunk(lengths);
                if (tagged) startTags(store);
                int32_t first = 1;
                for (int i = 0; i < c.from; ++i) first += chunk(i).lines;
                // The moves work on the chunk of the lookup pair, so the pair is put on the first
                // line of chunk `from`.
                getLine(store, first);
            };
            struct Snapshot {
                std::vector<std::vector<std::string>> lines;
                std::vector<std::vector<int32_t>> tags;
                std::vector<int32_t> tagBases;
                long cacheIndex;
                int32_t cacheFirstLine;
                bool operator==(const Snapshot &o) const {
                    return lines == o.lines && tags == o.tags && tagBases == o.tagBases &&
                           cacheIndex == o.cacheIndex && cacheFirstLine == o.cacheFirstLine;
                }
            };
            auto snapshot = [&] {
                Snapshot out;
                for (int i = 0; i < chunkCount(); ++i) {
                    out.lines.emplace_back();
                    out.tags.emplace_back();
                    auto *r = reinterpret_cast<const LineRecord *>(chunk(i).buffer);
                    for (int32_t k = 0; k < chunk(i).lines; ++k) {
                        out.lines.back().emplace_back(reinterpret_cast<const char *>(r->bytes()),
                                                      static_cast<size_t>(r->length));
                        // The stored tag and the chunk's tagBase are recorded separately, so both
                        // ways of moving must leave the same stored values and not merely
                        // equivalent ones.
                        const int32_t tag = r->tag;
                        out.tags.back().push_back(tag);
                        r = reinterpret_cast<const LineRecord *>(reinterpret_cast<const uint8_t *>(r) +
                                                                 recordSize(r->length));
                    }
                    const int32_t tagBase = chunk(i).tagBase;
                    out.tagBases.push_back(tagBase);
                }
                // An index is kept because the table may lie at another address in the second
                // build, where pointers would differ for equal stores.
                out.cacheIndex = store->cacheChunk - store->chunkTable;
                out.cacheFirstLine = store->cacheFirstLine;
                return out;
            };
            build();
            bool expected = true;
            // The number of moves is fixed before the first one. When nothing is kept, the last
            // move removes the chunk, and its line count could no longer be read. The loop ends at
            // the first refusal, which may leave some lines already moved.
            for (int32_t moves = store->cacheChunk->lines - c.keep; moves > 0 && expected; --moves)
                expected = moveLastLineToNext(store);
            checkStore(store);
            const Snapshot reference = snapshot();
            build();
            const Snapshot before = snapshot();
            const bool moved = moveTailToNext(store, c.keep);
            checkStore(store);
            if (expected) {
                EXPECT_TRUE(moved);
                EXPECT_TRUE(snapshot() == reference);
            } else {  // the single moves got part way; the tail move changes nothing
                EXPECT_FALSE(moved);
                EXPECT_TRUE(snapshot() == before);
            }
        }
    }
}

struct MergeCase {
    std::vector<int> usedBefore;  // bytes of each chunk; 0 = an empty chunk
    std::vector<int> usedAfter;
};

TEST_F(StoreTest, MergeJoinsNeighboursOnlyWhileTheyStayBelowOneChunk) {
    // Joining runs from left to right into the growing chunk, and the sum must be below the chunk
    // size: 3000 + 3000 joins but 6000 + 3000 does not, and 4096 + 4096 = 8192 is refused as an
    // exact fit. Empty chunks vanish whatever their neighbours hold.
    const MergeCase cases[] = {
        {{3000, 3000, 3000}, {6000, 3000}},
        {{4096, 4096}, {4096, 4096}},
        {{1000, 1000, 1000, 1000, 1000}, {5000}},
        {{8100, 100, 100}, {8100, 200}},
        {{0, 3000, 0}, {3000}},
    };
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.usedBefore));
        clearStore(store);
        for (int bytes : c.usedBefore) addChunk(bytes == 0 ? std::vector<int>{} : lengthsFilling(bytes));
        model = lines();
        mergeChunks(store);
        checkStore(store);
        std::vector<int> after;
        for (int i = 0; i < chunkCount(); ++i) after.push_back(used(i));
        EXPECT_EQ(after, c.usedAfter);
        EXPECT_EQ(+store->mergePending, 0);
        EXPECT_EQ(lines(), model);
    }
}

// After a merge the cache is a valid pair on the chunk that now holds the line the cache's chunk
// started with, so the next lookup near the last edit stays short.
TEST_F(StoreTest, MergeKeepsTheCacheOnTheChunkOfItsFirstLine) {
    const std::vector<int> layouts[] = {
        {3000, 3000, 0, 3000, 8100, 100, 100, 4096, 4096, 1000, 0},
        // long runs of pairs that do not fit, before and after merges
        {6000, 6000, 6000, 6000, 6000, 6000, 3000, 3000, 6000, 6000, 6000, 6000, 6000, 6000, 6000, 100, 100,
         6000, 6000, 6000, 6000, 6000},
    };
    for (const std::vector<int> &usedBefore : layouts) {
        int32_t total = 0;
        clearStore(store);
        for (int bytes : usedBefore) {
            addChunk(bytes == 0 ? std::vector<int>{} : lengthsFilling(bytes));
            total = countLines(store);
        }
        // One line past the end is included to put the lookup pair on the last entry.
        for (int32_t line = 1; line <= total + 1; ++line) {
            SCOPED_TRACE(line);
            clearStore(store);
            for (int bytes : usedBefore) addChunk(bytes == 0 ? std::vector<int>{} : lengthsFilling(bytes));
            locateChunk(store, line);
            const int32_t cachedFirst = store->cacheFirstLine;
            store->mergePending = 1;
            mergeChunks(store);
            checkStore(store);  // the pair is right
            const Chunk *c = store->cacheChunk;
            // Only the first layout can fail this test: its last chunk is empty and so starts at
            // total + 1. The second layout ends in a chunk with lines, whose first line is within
            // the text even when the lookup asked for a line beyond it.
            if (cachedFirst <= total) {
                EXPECT_GE(cachedFirst, +store->cacheFirstLine);
                EXPECT_LT(cachedFirst, store->cacheFirstLine + c->lines);
            } else {  // a cache beyond the text stays on the last entry
                EXPECT_EQ(c, store->chunkTableEnd - 1);
            }
            EXPECT_EQ(lines(), model);
        }
    }
}

TEST_F(StoreTest, MergeWaitsForAChunkToBeCreated) {
    addChunk({10});
    addChunk({10});
    // Inserting a chunk sets this flag and a merge clears it. With the flag at 0 the call returns
    // without joining, although the two records of 20 bytes would easily share a chunk.
    store->mergePending = 0;
    mergeChunks(store);
    EXPECT_EQ(chunkCount(), 2);
}

TEST_F(StoreTest, CompactPullsLeadingLinesIntoThePreviousChunk) {
    addChunk(lengthsFilling(4000));
    addChunk({});
    addChunk(lengthsFilling(3000));
    addChunk(lengthsFilling(8000));
    // Unlike a merge, which joins only whole chunks and would stop at 7000 and 8000 bytes,
    // compaction also takes single leading lines from a chunk that does not fit as a whole.
    EXPECT_TRUE(compactChunks(store));
    checkStore(store);
    ASSERT_EQ(chunkCount(), 2);
    EXPECT_EQ(used(0), 7000 + 1036);  // one more 1036-byte record fits below 8192
    EXPECT_EQ(used(1), 8000 - 1036);
    EXPECT_EQ(lines(), model);
}

TEST_F(StoreTest, CompactCommandReportsNoMoveAndStillRemovesEmptyChunks) {
    addChunk(lengthsFilling(EK_DEFAULT_CHUNK_SIZE));
    addChunk({});
    addChunk(lengthsFilling(EK_DEFAULT_CHUNK_SIZE));
    uint8_t rec[32] = {EK_CMD_COMPACT};
    // The result starts at a value the command does not produce, so the later 0 proves that it was
    // written through the pointer at offset 2 of the record.
    uint8_t moved = 9;
    storeField<void *>(rec + 2, &moved);
    cmdCompact(&inst, rec);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(chunkCount(), 2);
    checkStore(store);

    // lines that move in the archive count as well
    TextStore *archive = &inst.undoText;
    // The fixture's helpers now build and count chunks in the archive. The main text has nothing
    // left to move, so the reported 1 can come only from here.
    store = archive;
    addChunk({1});
    addChunk({1});
    cmdCompact(&inst, rec);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(chunkCount(), 1);
    EXPECT_EQ(rec[1], 0);
}

TEST_F(StoreTest, ClearStoreReleasesEverythingAndKeepsTheChunkSize) {
    store->chunkSize = 2000;
    // Twelve chunks exceed the first table size, so the release has to account for a grown table
    // as well as for the buffers.
    for (int i = 0; i < 12; ++i) addChunk({100});
    store->tagging = 1;
    clearStore(store);
    checkStore(store);
    EXPECT_EQ(+inst.ownAllocator.blocks, 0);
    EXPECT_EQ(+inst.ownAllocator.bytes, 0);
    EXPECT_EQ(+store->chunkSize, 2000);
    EXPECT_EQ(+store->tagging, 0);
    EXPECT_EQ(countLines(store), 0);
}

// Fail the n-th allocation of an editing scenario, once and for ever after: every stop is a
// consistent store that releases all it holds.
TEST_F(StoreTest, AllocationFailureAnywhereLeavesAConsistentStore) {
    // Appended lines are at most 299 bytes long, so growth by 600 stays within the line limit and
    // only an allocation can fail. Growing and merging keep the number of lines: the initial one
    // plus 400.
    const auto scenario = [&] {
        ensureLine(store);
        for (int i = 0; i < 400; ++i) bulkAppendRecord(store, static_cast<int16_t>((i * 37) % 300));
        for (int n = 2; n < 400; n += 7) growLine(n, static_cast<int16_t>(600));
        mergeChunks(store);
    };
    for (bool forever : {false, true}) {
        // The loop needs no upper bound: once failAt exceeds the number of requests the scenario
        // makes, it completes with code 0 and the round ends.
        for (long failAt = 1;; ++failAt) {
            SCOPED_TRACE(testing::Message() << "fail at " << failAt << (forever ? " and after" : ""));
            clearStore(store);
            FakeHost::requests = 0;
            FakeHost::failAt = failAt;
            FakeHost::failForever = forever;
            const int16_t code = guarded(scenario);
            FakeHost::failAt = 0;
            checkStore(store);
            ASSERT_TRUE(code == 0 || code == EK_ERR_NO_MEMORY) << code;
            if (code == 0) {
                EXPECT_EQ(countLines(store), 401);
                break;
            }
        }
    }
}

// Random edits against a model of the lines, with the invariants checked after every step.
TEST_F(StoreTest, RandomEditsAgreeWithAModel) {
    for (int16_t chunkSize : {static_cast<int16_t>(EK_MIN_CHUNK_SIZE), static_cast<int16_t>(EK_DEFAULT_CHUNK_SIZE)}) {
        const unsigned seed = 12345u + static_cast<unsigned>(chunkSize);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " chunk size " << chunkSize);
        std::mt19937 rng(seed);
        clearStore(store);
        store->chunkSize = chunkSize;
        ensureLine(store);
        model = {""};
        const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (int step = 0; step < 4000; ++step) {
            const int n = pick(1, static_cast<int>(model.size()));
            // This reference is valid only until the model grows: the bulk append adds an element,
            // which may move the whole vector, so that step must not use it afterwards.
            std::string &line = model[static_cast<size_t>(n - 1)];
            switch (pick(0, 9)) {
            case 0:
            case 1:
            case 2: {  // grow, sometimes with tabs
                const int room = EK_MAX_LINE_LENGTH - static_cast<int>(line.size());
                if (room == 0) break;
                const int k = pick(1, std::min(room, pick(0, 3) == 0 ? 1024 : 40));
                const char ch = pick(0, 4) == 0 ? '\t' : static_cast<char>('a' + step % 26);
                growLine(n, static_cast<int16_t>(k), ch);
                line.append(static_cast<size_t>(k), ch);
                break;
            }
            case 3: {  // shrink
                if (line.empty()) break;
                const int k = pick(1, static_cast<int>(line.size()));
                LineRef ref = resizeLineRecord(store, n, static_cast<int16_t>(-k));
                ref.record->length = static_cast<int16_t>(ref.record->length - k);
                // The removed bytes may have held tabs, and the resize does not know about the
                // cached count. Without this reset a later getLineRef of the same line could
                // return the old number.
                store->cacheChunk->cachedTabs = -1;
                line.resize(line.size() - static_cast<size_t>(k));
                break;
            }
            case 4:
            case 5: {  // append in bulk
                if (model.size() > 1500) break;
                const int length = pick(0, 3) == 0 ? pick(0, 1024) : pick(0, 60);
                // Earlier steps leave the lookup pair on a random line. It is put on the last
                // chunk first, so that the new record follows the last line just as the model's
                // new element does.
                locateChunk(store, countLines(store));
                LineRecord *r = bulkAppendRecord(store, static_cast<int16_t>(length));
                std::memset(r->bytes(), 'A' + step % 26, static_cast<size_t>(length));
                model.emplace_back(static_cast<size_t>(length), static_cast<char>('A' + step % 26));
                break;
            }
            case 6:
                mergeChunks(store);
                break;
            case 7:
                if (pick(0, 5) == 0) compactChunks(store);
                break;
            case 8: {
                const LineRef ref = getLineRef(store, n);
                EXPECT_EQ(ref.tabs, std::count(line.begin(), line.end(), '\t'));
                break;
            }
            case 9:
                EXPECT_EQ(isLastLine(store, n), n == static_cast<int>(model.size()));
                break;
            }
            checkStore(store);
            // The full comparison copies every line and runs on each 50th step, while the
            // structure is checked on every one. The comparison after the loop covers the steps
            // since 3950.
            if (step % 50 == 0) {
                ASSERT_EQ(lines(), model) << "step " << step;
            }
        }
        ASSERT_EQ(lines(), model);
    }
}

// ---- commands ---------------------------------------------------------------------------------

class LineCommandTest : public StoreTest {
protected:
    // The record holds the line number at offset 2 and the address of the result at offset 6. The
    // handler is called directly, so the command byte stays 0; byte 1 must be 0 afterwards.
    template <class T> T run(void (*handler)(EditInstance *, uint8_t *), int32_t line) {
        uint8_t rec[32] = {};
        T out{};
        storeField<int32_t>(rec + 2, line);
        storeField<void *>(rec + 6, &out);
        handler(&inst, rec);
        EXPECT_EQ(rec[1], 0);
        return out;
    }
    int32_t lineCount() {
        uint8_t rec[32] = {EK_CMD_GET_LINE_COUNT};
        int32_t out = -1;
        storeField<void *>(rec + 2, &out);
        cmdGetLineCount(&inst, rec);
        return out;
    }
};

// The command reports 0 only for a single empty line without a line end, though the store counts
// it as one. An empty line with a line break counts, and so does the empty line after it, which
// makes 2.
TEST_F(LineCommandTest, LineCountTreatsTheEmptyTextAsNoLine) {
    ensureLine(store);
    EXPECT_EQ(countLines(store), 1);
    EXPECT_EQ(lineCount(), 0);
    growLine(1, 1);  // one character typed
    EXPECT_EQ(lineCount(), 1);

    clearStore(store);
    ensureLine(store);
    getLine(store, 1)->setLineEnd(EK_EOL_DEFAULT);  // a text of one line break
    LineRecord *second = bulkAppendRecord(store, 0);
    second->setLineEnd(EK_EOL_NONE);
    EXPECT_EQ(lineCount(), 2);
}

TEST_F(LineCommandTest, AttributeKeepsThirteenBitsAndIgnoresLinesOutsideTheText) {
    addChunk({5, 6, 7});
    uint8_t rec[32] = {EK_CMD_SET_LINE_ATTRIBUTE};
    const auto set = [&](int32_t line, int16_t value) {
        storeField<int32_t>(rec + 2, line);
        storeField<int16_t>(rec + 6, value);
        cmdSetLineAttribute(&inst, rec);
    };
    // The line end is set first to show that the three surplus bits of 0xFFFF are dropped and do
    // not spill into it: the attribute reads back as 8191, which is 2^13 - 1, and the CRLF
    // survives.
    getLine(store, 2)->setLineEnd(EK_EOL_CRLF);
    set(2, static_cast<int16_t>(0xFFFF));
    set(0, 5);
    set(4, 5);
    EXPECT_EQ(run<int16_t>(cmdGetLineAttribute, 2), 8191);
    EXPECT_EQ(getLine(store, 2)->lineEnd(), EK_EOL_CRLF);
    EXPECT_EQ(run<int16_t>(cmdGetLineAttribute, 1), 0);
    EXPECT_EQ(run<int16_t>(cmdGetLineAttribute, 0), 0);
    EXPECT_EQ(run<int16_t>(cmdGetLineAttribute, 4), 0);
    EXPECT_EQ(run<int16_t>(cmdGetLineLength, 3), 7);
    EXPECT_EQ(run<int16_t>(cmdGetLineLength, 0), 0);
    EXPECT_EQ(run<int16_t>(cmdGetLineLength, 4), 0);
    EXPECT_EQ(run<int16_t>(cmdGetLineLength, -7), 0);
}

TEST_F(LineCommandTest, CursorLineToTopOnlyForALineOfTheText) {
    addChunk(std::vector<int>(10, 1));
    EditView view{};
    inst.shared.currentView = &view;
    view.topLine = 3;
    view.cursor = makePos(11, 4);
    uint8_t rec[32] = {EK_CMD_CURSOR_LINE_TO_TOP};
    cmdCursorLineToTop(&inst, rec);
    EXPECT_EQ(+view.topLine, 3);
    view.cursor = makePos(7, 4);
    cmdCursorLineToTop(&inst, rec);
    EXPECT_EQ(+view.topLine, 7);
    EXPECT_EQ(view.cursor, makePos(7, 4));
}

}  // namespace
