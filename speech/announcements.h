// The final-score announcement and the browsable best-score list.
#pragma once

#include <cstdint>

constexpr int AnnounceFinalScore = 1;   // lead-in, then MatchScore
constexpr int AnnounceBestScores = 2;   // lead-in, then the entry at BrowseIndex

constexpr int EndOfSentencePauseMs = 1000;
// Said after the final score when that score could not be recorded; a
// sentence's pause before it, so it is not heard as part of the number.
constexpr const char* NotSavedClipName = "game\\score_not_saved.bmc";
constexpr int NotSavedLeadMs = 400;

// The position in the best-score list: 0..LastScoreIndex are the entries,
// LastScoreIndex + 1 the closing entry; Up and Down walk it as a ring.
extern int32_t BrowseIndex;

void startAnnouncement(int kind);
int announcementKey(int vk);    // 0 when it has handed back to the menu
void announcementTick();
