// The player's HRTF choice over the HRTF contract (platform/hrtf.h): the
// built-in set is the contract's default, the player's file is named with
// hrtfSetPath, and no HRTF means 3D clips made without filters, which the
// sound device then pans by direction.
#include "sound/hrtf_choice.h"

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/hrtf.h"

#include <cstdio>

static HrtfChoice Choice = HrtfChoice::Builtin;
static char Path[PathBufferBytes] = "";
static bool Checked = false;

static void useBuiltin(const char* why)
{
    fprintf(stderr, "brimble: the HRTF set %s cannot be used (%s); the built-in set is used\n", Path, why);
    Choice = HrtfChoice::Builtin;
    Path[0] = '\0';
    hrtfSetPath(nullptr);
}

HrtfChoice hrtfChoose(HrtfChoice choice, const char* path)
{
    Checked = false;
    Path[0] = '\0';
    Choice = choice;
    if (choice != HrtfChoice::File) {
        hrtfSetPath(nullptr);
        return Choice;
    }
    snprintf(Path, sizeof Path, "%s", path ? path : "");
    int fd = path && path[0] ? fileOpenRead(path) : -1;
    if (fd < 0) {
        useBuiltin("no such readable file");
        return Choice;
    }
    fileClose(fd);
    hrtfSetPath(Path);
    return Choice;
}

HrtfChoice hrtfChoice()
{
    return Choice;
}

const char* hrtfChoicePath()
{
    return Path;
}

bool hrtfChoiceReady()
{
    if (Choice == HrtfChoice::None)
        return false;
    if (Choice == HrtfChoice::File && !Checked) {
        Checked = true;
        failureClear();
        if (!hrtfLoad()) {
            const char* reason = failureReason();
            useBuiltin(reason[0] ? reason : "not a SOFA set or HRTF table the game reads");
        }
    }
    return true;
}

void resetHrtfChoice()
{
    Choice = HrtfChoice::Builtin;
    Path[0] = '\0';
    Checked = false;
}
