#include "sound/clip_table.h"

int loadClipTable(SoundClip* table, const char* const* names, int count)
{
    releaseClipTable(table, count);
    for (int i = 0; i < count; i++) {
        table[i] = loadClip(names[i]);
        if (!table[i]) {
            releaseClipTable(table, count);
            return 0;
        }
    }
    return 1;
}

void releaseClipTable(SoundClip* table, int count)
{
    for (int i = 0; i < count; i++) {
        if (table[i]) {
            releaseClip(table[i]);
            table[i] = nullptr;
        }
    }
}

void stopClipTable(SoundClip* table, int count)
{
    for (int i = 0; i < count; i++)
        stopClip(table[i]);
}
