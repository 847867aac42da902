#include "scores/score_file.h"

#include "platform/files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A file-format constant: a file scrambled with one key reads back only
// with the same key, so these values never change.
const uint8_t ScoreFileKey[ScoreKeyLength] = {31, 7, 113, 58, 200, 3, 77, 141, 19, 92};

static void applyKey(uint8_t* image, long bytes, int sign)
{
    long n = bytes < ScoreFileScrambledBytes ? bytes : ScoreFileScrambledBytes;
    for (long i = 0; i < n; i++)
        image[i] = (uint8_t)(image[i] + sign * ScoreFileKey[i % ScoreKeyLength]);
}

void protectScoreFile(uint8_t* image, long bytes)
{
    applyKey(image, bytes, 1);
}

void unprotectScoreFile(uint8_t* image, long bytes)
{
    applyKey(image, bytes, -1);
}

int32_t parseScoreRecord(const uint8_t* record)
{
    char text[ScoreRecordBytes + 1];
    memcpy(text, record, ScoreRecordBytes);
    text[ScoreRecordBytes - 1] = '\n';   // the last byte never belongs to the number
    text[ScoreRecordBytes] = 0;
    return (int32_t)strtol(text, nullptr, 10);
}

void formatScoreRecord(int32_t value, uint8_t* record)
{
    if (value > LargestStoredScore)
        value = LargestStoredScore;
    char text[16];
    int n = snprintf(text, sizeof text, "%d", value);
    memset(record, 0, ScoreRecordBytes);   // the zero byte and the filler
    memcpy(record, text, (size_t)n);
}

int readScoreFile(const char* path, std::vector<uint8_t>& image)
{
    image.clear();
    int fd = fileOpenRead(path);
    if (fd < 0)
        return 0;
    uint8_t chunk[512];
    for (;;) {
        long n = fileRead(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A read that fails is not an empty list: nothing may be saved over it.
            image.clear();
            fileClose(fd);
            return 0;
        }
        if (n == 0)
            break;
        image.insert(image.end(), chunk, chunk + n);
        if ((long)image.size() > LargestScoreFileBytes) {
            image.clear();
            fileClose(fd);
            return 0;
        }
        if (n < (long)sizeof chunk)
            break;
    }
    fileClose(fd);
    return 1;
}
