// The text of every recorded phrase, from the table the recordings are made
// from (tools/speech/phrases.tsv, built into the program), so that what the
// screen reader says and what the recording says never differ.
#pragma once

// The text of the clip of that game path ("menu\\quit.bmc", letter case
// aside), or null when the clip is not a phrase (music, effects).
const char* phraseTextOf(const char* clipName);
// The number of phrases in the table, and each by its row.
int phraseCount();
const char* phraseClipAt(int index);
const char* phraseTextAt(int index);
