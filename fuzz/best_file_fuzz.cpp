// Any bytes as best.dat, and any score of a match. Loading must give the
// list the file holds, read by the published record rule; entering the score
// must leave a file that is the old one with the new list written over its
// start, scrambled, never shorter, and with no temporary file left behind.
#include "fuzz_support.h"

#include "match/match.h"
#include "scores/best_scores.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// The file format as published: ten key bytes over the first 100 bytes,
// 7-byte records, at most 11 read.
static const uint8_t Key[10] = {31, 7, 113, 58, 200, 3, 77, 141, 19, 92};
constexpr size_t KeyedBytes = 100;
constexpr size_t Record = 7;
constexpr size_t MostRecords = 11;

static void addKey(std::vector<uint8_t>& bytes, int sign)
{
    for (size_t i = 0; i < bytes.size() && i < KeyedBytes; i++)
        bytes[i] = (uint8_t)(bytes[i] + sign * Key[i % 10]);
}

static bool isBlank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A record's six leading bytes as a decimal number: blanks, a sign, digits.
static int32_t recordValue(const uint8_t* r)
{
    size_t i = 0;
    while (i < Record - 1 && isBlank(r[i]))
        i++;
    bool negative = false;
    if (i < Record - 1 && (r[i] == '+' || r[i] == '-')) {
        negative = r[i] == '-';
        i++;
    }
    int32_t v = 0;
    for (; i < Record - 1 && r[i] >= '0' && r[i] <= '9'; i++)
        v = v * 10 + (r[i] - '0');
    return negative ? -v : v;
}

static bool setUp()
{
    makeFuzzGameDir();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    FUZZ_CHECK(ready);

    FuzzInput in{data, size};
    uint8_t how = in.takeByte();
    uint32_t score = in.takeU32();
    // Most scores are of a size a match can reach; some are far beyond.
    MatchScore = (how & 2) ? (int32_t)(score & 0x7fffffff) : (int32_t)(score % 1200000);

    // Either the bytes as they lie on disk, or a plain list that is
    // scrambled first, so that the records themselves are explored.
    std::vector<uint8_t> plain(in.data, in.data + in.size);
    std::vector<uint8_t> atRest = plain;
    if (how & 1)
        addKey(atRest, +1);
    else
        addKey(plain, -1);
    writeFuzzFile("best.dat", atRest.data(), atRest.size());

    // Loading.
    size_t records = std::min(plain.size() / Record, MostRecords);
    std::vector<int32_t> list;
    for (size_t i = 0; i < records; i++)
        list.push_back(recordValue(plain.data() + i * Record));
    if (list.empty())
        list.push_back(0);
    FUZZ_CHECK(loadScoreTable() == 1);
    FUZZ_CHECK(LastScoreIndex == (int32_t)list.size() - 1);
    for (size_t i = 0; i < (size_t)ScoreSlots; i++)
        FUZZ_CHECK(ScoreTable[i] == (i < list.size() ? list[i] : EmptyScoreSlot));

    std::vector<uint8_t> afterLoad;
    FUZZ_CHECK(readFuzzFile("best.dat", afterLoad));
    FUZZ_CHECK(afterLoad == atRest);   // reading changes nothing on disk

    // Entering the score: the list grows while it holds fewer than ten,
    // otherwise a strictly greater score replaces the last entry.
    std::vector<int32_t> slots(list);
    slots.resize((size_t)ScoreSlots, EmptyScoreSlot);
    size_t last = list.size() - 1;
    if (last < 9)
        last++;
    if (MatchScore > slots[last])
        slots[last] = MatchScore;
    std::stable_sort(slots.begin(), slots.end(), [](int32_t a, int32_t b) { return a > b; });

    std::vector<uint8_t> expected = plain;
    for (size_t i = 0; i < slots.size() && slots[i] != EmptyScoreSlot; i++) {
        uint8_t record[Record] = {};
        char text[16];
        int n = snprintf(text, sizeof text, "%d", std::min(slots[i], (int32_t)999999));
        memcpy(record, text, (size_t)n);
        if (expected.size() < (i + 1) * Record)
            expected.resize((i + 1) * Record, 0);
        memcpy(expected.data() + i * Record, record, Record);
    }
    addKey(expected, +1);

    recordScore();
    std::vector<uint8_t> afterRecord;
    FUZZ_CHECK(readFuzzFile("best.dat", afterRecord));
    FUZZ_CHECK(afterRecord.size() >= atRest.size());
    FUZZ_CHECK(afterRecord == expected);
    FUZZ_CHECK(!fuzzFileExists("best.dat.new"));

    // The saved list loads back as entered.
    FUZZ_CHECK(loadScoreTable() == 1);
    for (size_t i = 0; i < (size_t)ScoreSlots && slots[i] != EmptyScoreSlot; i++)
        FUZZ_CHECK(ScoreTable[i] == std::min(slots[i], (int32_t)999999));
    return 0;
}
