// The final-score announcement and the browsable best-score list.
#pragma once

#include <cstdint>

extern int32_t BrowseIndex;

void startAnnouncement(int kind);
int announcementKey(int vk);
void announcementTick();
