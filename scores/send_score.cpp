/*
 * Runs the send-score dialogue from the prompt to the spoken place. startSendScore loads the
 * clips, sendScoreKey acts on the player's key, and Y leads through submitScore, sendScoreRequest
 * and queryPlace. These share ScoreUrl and change it in place, so their order is fixed: append the
 * score, send, and only then rewrite the URL as the place query.
 */
#include "scores/send_score.h"
#include "sound/clip_table.h"

#include "menus/main_menu.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "scores/config_file.h"
#include "scores/place_reply.h"
#include "scores/score_settings.h"
#include "scores/score_url.h"
#include "shell/modes.h"
#include "speech/number_bank.h"

SoundClip SendClips[SendClipCount] = {};

static const char* const SendClipFiles[SendClipCount] = {
    "game\\check_connected.bmc",
    "game\\sending_score.bmc",
    "game\\say_config_first.bmc",
};

constexpr int PromptClip = 0;
constexpr int SendingClip = 1;
constexpr int ConfigureFirstClip = 2;

void stopSendClips()
{
    stopClipTable(SendClips, SendClipCount);
}

void releaseSendClips()
{
    releaseClipTable(SendClips, SendClipCount);
}

int startSendScore()
{
    if (!loadClipTable(SendClips, SendClipFiles, SendClipCount))
        return 0;
    playClip(SendClips[PromptClip], 0, 0);
    return 1;
}

// Returns 0 once the menu is back, 1 for a key that leaves the dialogue open. The menu returns
// after a failed submission too.
int sendScoreKey(int vk)
{
    if (vk == KeyY) {
        stopSendClips();
        submitScore();
        stopSendClips();
        releaseSendClips();
        returnToMenu();
        return 0;
    }
    if (vk == KeyN || vk == KeyEsc) {
        stopSendClips();
        releaseSendClips();
        returnToMenu();
        return 0;
    }
    return 1;
}

int submitScore()
{
    loadScoreSettings();
    if (!readConfigFile()) {
        playClipAndWait(SendClips[ConfigureFirstClip], 0, 0);
        return 0;
    }
    playClipAndWait(SendClips[SendingClip], 0, 0);
    appendScoreToUrl();
    return sendScoreRequest();
}

int sendScoreRequest()
{
    // The submission's reply is left unread: once it has begun, the request
    // is done, however slowly the rest of it would come.
    if (!httpSend(ScoreUrl))
        return 0;
    clockSleepMs(PlaceQueryDelayMs);
    queryPlace();
    return 1;
}

void queryPlace()
{
    // The extra byte takes the ending zero when the reply fills all PlaceReplyBytes.
    static char reply[PlaceReplyBytes + 1];
    turnScoreUrlIntoPlaceQuery();
    long count = httpGet(ScoreUrl, reply, PlaceReplyBytes);
    if (count < 0)
        return;
    // The score server answers a place of 0 with an empty body, so no bytes is an answer, unlike a
    // negative count.
    if (count == 0) {
        playNotEnough();
        return;
    }
    reply[count] = 0;
    speakPlaceFromReply(reply);
}
