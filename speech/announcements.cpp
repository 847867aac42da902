#include "speech/announcements.h"

int32_t BrowseIndex = 0;

void startAnnouncement(int) {}
int announcementKey(int) { return 1; }
void announcementTick() {}
