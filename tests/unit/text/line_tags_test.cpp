// Line tags: implicit numbering per chunk, explicit tags in records, lookups both ways, and that
// tags stay with their lines when chunks shed, merge or compact lines.
#include "store_fixture.h"

namespace {

class TagTest : public StoreTest {
protected:
    // Entry i holds the tag of line i + 1, and a line without a tag contributes 0, so the vector
    // has one entry per line.
    std::vector<int32_t> allTags() {
        std::vector<int32_t> out;
        for (int32_t n = 1; n <= countLines(store); ++n) out.push_back(tagOf(store, n));
        return out;
    }
    static std::vector<int32_t> upTo(int32_t n) {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= n; ++i) out.push_back(i);
        return out;
    }
    // setTags takes raw bytes, so the vector's memory is passed as it lies; an empty vector gives
    // a count of 0. Checking the store here covers each change made through this helper.
    void set(int32_t first, const std::vector<int32_t> &tags) {
        setTags(store, first, static_cast<int32_t>(tags.size()),
                reinterpret_cast<const uint8_t *>(tags.data()));
        checkStore(store);
    }
};

TEST_F(TagTest, StartNumbersTheChunksWithoutWritingRecords) {
    addChunk({1, 2, 3});
    addChunk({});
    addChunk({4, 5, 6, 7});
    startTags(store);
    checkStore(store);
    EXPECT_EQ(+store->tagging, 1);
    EXPECT_EQ(+chunk(0).tagBase, 1);
    EXPECT_EQ(+chunk(2).tagBase, 4);
    EXPECT_EQ(+getLine(store, 5)->tag, 0);
    EXPECT_EQ(allTags(), upTo(7));
    for (int32_t t = 1; t <= 7; ++t) EXPECT_EQ(lineOfTag(store, t), t);
    EXPECT_EQ(lineOfTag(store, 8), 0);
    EXPECT_EQ(tagOf(store, 0), 0);
    EXPECT_EQ(tagOf(store, 8), 0);
}

TEST_F(TagTest, StartWhileTaggingChangesNothingAndARestartRenumbers) {
    addChunk({1, 2, 3, 4});
    addChunk({5, 6});
    startTags(store);
    set(2, {50});
    startTags(store);
    EXPECT_EQ(allTags(), (std::vector<int32_t>{1, 50, 3, 4, 5, 6}));

    stopTags(store);
    checkStore(store);
    EXPECT_EQ(allTags(), std::vector<int32_t>(6, 0));
    // Numbering begins at 1 again after a stop, so the 50 set earlier does not come back.
    startTags(store);
    EXPECT_EQ(allTags(), upTo(6));
}

TEST_F(TagTest, ExplicitTagsSetWhileOffAreReportedAndHiddenByAStart) {
    addChunk({1, 2, 3});
    set(1, {7, 8, 9});
    EXPECT_EQ(allTags(), (std::vector<int32_t>{7, 8, 9}));
    EXPECT_EQ(lineOfTag(store, 8), 2);
    stopTags(store);  // tagging is off: nothing happens
    EXPECT_EQ(allTags(), (std::vector<int32_t>{7, 8, 9}));
    startTags(store);
    EXPECT_EQ(allTags(), upTo(3));
}

TEST_F(TagTest, ATagOfAnImplicitChunkWinsOverAnEarlierExplicitOne) {
    addChunk({1, 2, 3, 4, 5});
    addChunk({6, 7, 8, 9, 10});
    startTags(store);
    set(2, {8});  // line 2 now carries 8 explicitly, before line 8 carries it implicitly
    EXPECT_EQ(+chunk(0).tagBase, 0);
    EXPECT_EQ(lineOfTag(store, 8), 8);
    set(9, {2});  // makes the second chunk explicit: the first line in text order wins
    EXPECT_EQ(lineOfTag(store, 8), 2);
    EXPECT_EQ(lineOfTag(store, 2), 9);
}

TEST_F(TagTest, SetTagsCoversOnlyLinesOfTheText) {
    const struct {
        int32_t first;
        std::vector<int32_t> values;
        std::vector<int32_t> expected;
    } cases[] = {
        {9, {91, 92, 93, 94, 95}, {1, 2, 3, 4, 5, 6, 7, 8, 91, 92}},
        {11, {91, 92}, upTo(10)},
        {-1, {91, 92, 93, 94}, {93, 94, 3, 4, 5, 6, 7, 8, 9, 10}},
        {3, {}, upTo(10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        clearStore(store);
        addChunk({1, 2, 3, 4, 5, 6});
        addChunk({7, 8, 9, 10});
        startTags(store);
        set(c.first, c.values);
        EXPECT_EQ(allTags(), c.expected);
    }
}

TEST_F(TagTest, TagsStayWithTheirLinesWhenChunksMoveMergeAndCompact) {
    addChunk(lengthsFilling(4000));
    addChunk({100, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 816});
    addChunk({1024, 1024, 1024, 1024, 1024, 1024, 1024, 928});
    addChunk({10, 10});
    startTags(store);
    set(1, {-5});
    const std::vector<int32_t> tags = allTags();

    growLine(5, 40);  // its first line moves into the first chunk
    checkStore(store);
    EXPECT_EQ(allTags(), tags);
    growLine(21, 40);  // the third chunk sheds its last line, line 21 itself
    checkStore(store);
    EXPECT_EQ(allTags(), tags);
    mergeChunks(store);
    checkStore(store);
    EXPECT_EQ(allTags(), tags);
    compactChunks(store);
    checkStore(store);
    EXPECT_EQ(allTags(), tags);
    for (int32_t n = 2; n <= countLines(store); ++n) EXPECT_EQ(lineOfTag(store, n), n);
}

TEST_F(TagTest, ALineAppendedToAnImplicitChunkHasNoTag) {
    addChunk({1, 2, 3});
    startTags(store);
    locateChunk(store, 3);
    bulkAppendRecord(store, 4);
    checkStore(store);
    // Counting on from the chunk's base would give the new line tag 4; it must read as untagged,
    // and a search for 4 must miss as well.
    EXPECT_EQ(allTags(), (std::vector<int32_t>{1, 2, 3, 0}));
    EXPECT_EQ(lineOfTag(store, 4), 0);
}

// ---- commands ---------------------------------------------------------------------------------

TEST_F(TagTest, GoToTagPutsTheCursorOnColumnOneOrReportsAMiss) {
    addChunk({1, 2, 3, 4, 5});
    EditView view{};
    inst.shared.currentView = &view;
    view.cursor = makePos(2, 9);
    view.topLine = 1;
    uint8_t rec[32] = {EK_CMD_START_TAGS};
    cmdStartTags(&inst, rec);

    rec[0] = EK_CMD_GO_TO_TAG;
    storeField<int32_t>(rec + 2, 4);
    cmdGoToTag(&inst, rec);
    EXPECT_EQ(rec[1], 0);
    EXPECT_EQ(view.cursor, makePos(4, 1));

    // None of the five lines carries tag 6: the miss is reported in rec[1], and the cursor stays
    // where the last jump put it.
    storeField<int32_t>(rec + 2, 6);
    cmdGoToTag(&inst, rec);
    EXPECT_EQ(rec[1], 1);
    EXPECT_EQ(view.cursor, makePos(4, 1));
    EXPECT_EQ(+view.topLine, 1);
}

TEST_F(TagTest, TagQueriesReportThroughHostPointers) {
    addChunk({1, 2, 3});
    uint8_t rec[32] = {EK_CMD_GET_TAGGING};
    uint8_t tagging = 9;
    storeField<void *>(rec + 2, &tagging);
    cmdGetTagging(&inst, rec);
    EXPECT_EQ(tagging, 0);
    cmdStartTags(&inst, rec);
    cmdGetTagging(&inst, rec);
    EXPECT_EQ(tagging, 1);

    int32_t tag = -1;
    rec[0] = EK_CMD_GET_LINE_TAG;  // the opcode decides where fields lie on 64-bit builds
    storeField<int32_t>(rec + 2, 3);
    storeField<void *>(rec + 6, &tag);
    cmdGetLineTag(&inst, rec);
    EXPECT_EQ(tag, 3);
    storeField<int32_t>(rec + 2, 4);
    cmdGetLineTag(&inst, rec);
    EXPECT_EQ(tag, 0);

    // an unaligned host array, from line 0 past the last line
    uint8_t buffer[1 + 5 * sizeof(int32_t)] = {};
    rec[0] = EK_CMD_GET_TAGS;
    storeField<int32_t>(rec + 2, 0);
    storeField<int32_t>(rec + 6, 5);
    storeField<void *>(rec + 10, buffer + 1);
    cmdGetTags(&inst, rec);
    std::vector<int32_t> got;
    for (int i = 0; i < 5; ++i) got.push_back(loadField<int32_t>(buffer + 1 + i * sizeof(int32_t)));
    EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 2, 3, 0}));

    storeField<int32_t>(buffer + 1, 77);
    storeField<int32_t>(buffer + 1 + sizeof(int32_t), 78);
    storeField<int32_t>(rec + 2, 2);
    storeField<int32_t>(rec + 6, 2);
    rec[0] = EK_CMD_SET_TAGS;
    cmdSetTags(&inst, rec);
    EXPECT_EQ(allTags(), (std::vector<int32_t>{1, 77, 78}));

    cmdStopTags(&inst, rec);
    EXPECT_EQ(+store->tagging, 0);
    EXPECT_EQ(allTags(), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(rec[1], 0);
}

}  // namespace
