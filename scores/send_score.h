// The send-score dialogue: the player's details and the scrambled score go
// to the score server, and the place reached is spoken.
//
// The whole submission runs inside the handling of Y: the sending message,
// the submission request, a fixed wait, the place query and the place
// message all block the thread, every wait going through the platform clock.
#pragma once

#include "sound/clips.h"

constexpr int SendClipCount = 3;   // the prompt, sending the score, configure first
extern SoundClip SendClips[SendClipCount];

constexpr int PlaceQueryDelayMs = 6000;   // between the submission and the place query
constexpr long PlaceReplyBytes = 100000;  // the most of the place reply that is read

int startSendScore();
int sendScoreKey(int vk);

void stopSendClips();
void releaseSendClips();
int submitScore();
int sendScoreRequest();
void queryPlace();
