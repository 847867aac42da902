// The speaker test: four clips placed in 3D around the listener, in turn.
#pragma once

int runSpeakerTest();
int speakerTestKey(int vk);
