// The list is read by unscrambling the file's bytes in memory and written by
// building the scrambled image in memory and replacing the file's content in
// one step, so the file on disk is scrambled and whole at every moment.
#include "scores/best_scores.h"

#include "match/match.h"
#include "scores/score_file.h"
#include "shell/game_directory.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

int32_t ScoreTable[ScoreSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t LastScoreIndex = 0;
int32_t ScoreNotSaved = 0;

static const char ScoreFileName[] = "best.dat";

static int scoreFilePath(char* path, int size)
{
    return composePlayerPath(ScoreFileName, path, size);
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

// Two copies of the game ending a match at once take turns from load to
// save, so neither saves over the other's new entry; a copy that waits
// longer than this goes on without its turn (the file stays whole either way).
static const int ScoreLockWaitMs = 2000;

static void sayNotRecorded(const char* why)
{
    ScoreNotSaved = 1;
    fprintf(stderr, "brimble: the score of %d was not recorded: %s\n", (int)MatchScore, why);
}

// Why a best.dat could not be read, for the player's one line.
static void unreadableWhy(const char* path, int error, char* why, int size)
{
    if (error)
        snprintf(why, (size_t)size, "%s: %s", path, strerror(error));
    else
        snprintf(why, (size_t)size, "%s is not a list the game wrote", path);
}

// Writes the table over best.dat; 0 with the reason in why.
static int saveScores(char* why, int whySize);

void recordScore()
{
    char path[PathBufferBytes];
    char why[2 * PathBufferBytes];
    ScoreNotSaved = 0;
    if (!scoreFilePath(path, sizeof path)) {
        sayNotRecorded("the path of best.dat is too long");
        return;
    }
    int lock = fileLockExclusive(path, ScoreLockWaitMs);
    errno = 0;
    if (!loadScoreTable()) {
        unreadableWhy(path, errno, why, sizeof why);
        fileUnlock(lock);
        sayNotRecorded(why);
        return;
    }
    if (LastScoreIndex < ScoreListCap - 1)
        LastScoreIndex++;   // the new last slot is empty
    if (MatchScore > ScoreTable[LastScoreIndex])
        ScoreTable[LastScoreIndex] = MatchScore;
    sortScores();
    int saved = saveScores(why, sizeof why);
    fileUnlock(lock);
    if (!saved)
        sayNotRecorded(why);
}

void saveScoreTable()
{
    char why[2 * PathBufferBytes];
    if (!saveScores(why, sizeof why))
        fprintf(stderr, "brimble: the best scores were not saved: %s\n", why);
}

static int saveScores(char* why, int whySize)
{
    char path[PathBufferBytes];
    std::vector<uint8_t> image;
    if (!scoreFilePath(path, sizeof path)) {
        snprintf(why, (size_t)whySize, "the path of best.dat is too long");
        return 0;
    }
    errno = 0;
    if (!readScoreFile(path, image)) {
        unreadableWhy(path, errno, why, whySize);   // best.dat is never created
        return 0;
    }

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
    return fileReplaceContent(path, image.data(), (long)image.size(), why, whySize);
}
