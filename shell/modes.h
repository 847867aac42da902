// The game's one state machine: the mode variable that says which part of
// the game is in charge, the tick gate, the arrow flag, and the routing of
// every key and tick to the handler of the current mode.
#pragma once

#include <cstdint>

constexpr int32_t ModeIntro = 0;
constexpr int32_t ModeMenu = 1;
constexpr int32_t ModeTestSpeakers = 4;
constexpr int32_t ModeLearnSounds = 5;
constexpr int32_t ModeFinalScore = 6;
constexpr int32_t ModeTopScores = 7;
constexpr int32_t ModeSendScore = 8;
constexpr int32_t ModeGameOver = 10;
constexpr int32_t ModePlaying = 100;

extern int32_t GameMode;        // ModeIntro at program start
extern int32_t ActiveFlag;      // ticks reach the mode only while 1
extern int32_t StraightArrows;  // while 0, Left and Right are exchanged

constexpr int TickTimerId = 1;
constexpr int TickTimerPeriodMs = 100;

// Key codes the handlers receive.
constexpr int KeyEnter = 13;
constexpr int KeyCtrl = 17;
constexpr int KeyEsc = 27;
constexpr int KeyLeft = 37;
constexpr int KeyUp = 38;
constexpr int KeyRight = 39;
constexpr int KeyDown = 40;
constexpr int KeyN = 78;
constexpr int KeyY = 89;

int dispatchKey(int vk);       // 0 when the player has quit
void dispatchKeyUp(int vk);
void dispatchTick();

int routeKeyDown(int vk);      // 0 when the main window must close
void routeKeyUp(int vk);
void routeTick(int timerId);
