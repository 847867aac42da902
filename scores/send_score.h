// The send-score dialogue: the player's details and the scrambled score go
// to the score server, and the place reached is spoken.
#pragma once

int startSendScore();
int sendScoreKey(int vk);
