// The score server's answer to the place query, turned into speech.
#pragma once

// Says the place named by reply: "1" alone is place one, "1" followed by
// anything is place ten, "2" to "9" at the start are that place; anything
// else says nothing. White space at the end of the reply (CR, LF, space,
// tab) does not count, so "1\n" is place one.
void speakPlaceFromReply(const char* reply);
