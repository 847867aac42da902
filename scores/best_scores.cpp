// The list is read by unscrambling the file's bytes in memory and written by
// building the scrambled image in memory and replacing the file's content in
// one step, so the file on disk is scrambled and whole at every moment.
#include "scores/best_scores.h"

#include "match/match.h"
#include "scores/score_file.h"
#include "shell/game_directory.h"

#include <cstddef>
#include <vector>

int32_t ScoreTable[ScoreSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t LastScoreIndex = 0;

static const char ScoreFileName[] = "best.dat";

static int scoreFilePath(char* path, int size)
{
    return composeGamePath(ScoreFileName, path, size);
}

int loadScoreTable()
{
    for (int32_t& slot : ScoreTable)
        slot = EmptyScoreSlot;
    char path[PathBufferBytes];
    std::vector<uint8_t> image;
    if (!scoreFilePath(path, sizeof path) || !readScoreFile(path, image))
        return 0;
    unprotectScoreFile(image.data(), (long)image.size());

    // A partial last record is ignored.
    int records = (int)(image.size() / ScoreRecordBytes);
    if (records > ScoreSlots)
        records = ScoreSlots;
    for (int i = 0; i < records; i++)
        ScoreTable[i] = parseScoreRecord(image.data() + i * ScoreRecordBytes);
    LastScoreIndex = records - 1;

    // A file without a complete record stands for the single entry 0.
    if (LastScoreIndex < 0) {
        LastScoreIndex = 0;
        ScoreTable[0] = 0;
    }
    return 1;
}

void sortScores()
{
    for (int i = 0; i < ScoreSlots; i++) {
        for (int j = i; j < ScoreSlots; j++) {
            if (ScoreTable[i] < ScoreTable[j]) {
                int32_t t = ScoreTable[i];
                ScoreTable[i] = ScoreTable[j];
                ScoreTable[j] = t;
            }
        }
    }
}

void recordScore()
{
    if (!loadScoreTable())
        return;
    if (LastScoreIndex < ScoreListCap - 1)
        LastScoreIndex++;   // the new last slot is empty
    if (MatchScore > ScoreTable[LastScoreIndex])
        ScoreTable[LastScoreIndex] = MatchScore;
    sortScores();
    saveScoreTable();
}

void saveScoreTable()
{
    char path[PathBufferBytes];
    std::vector<uint8_t> image;
    if (!scoreFilePath(path, sizeof path) || !readScoreFile(path, image))
        return;   // best.dat is never created

    // The records are written over the start of the old content, which is
    // never shortened: bytes beyond the last record stay as they were.
    unprotectScoreFile(image.data(), (long)image.size());
    for (int i = 0; i < ScoreSlots && ScoreTable[i] != EmptyScoreSlot; i++) {
        size_t at = (size_t)i * ScoreRecordBytes;
        if (image.size() < at + ScoreRecordBytes)
            image.resize(at + ScoreRecordBytes);
        formatScoreRecord(ScoreTable[i], image.data() + at);
    }
    protectScoreFile(image.data(), (long)image.size());
    fileReplaceContent(path, image.data(), (long)image.size());
}
