// brimble-record-score: records match scores into the best.dat of a folder
// with the game's own recording, as the end of a match does; the save tests
// run it as another user and side by side.
//
//   brimble-record-score DIR FIRST [STEP COUNT]
//
// Records FIRST, FIRST + STEP, ... (COUNT scores, 1 by default) into
// DIR/best.dat; what the game says goes to standard error as in the game.
#include "match/match.h"
#include "scores/best_scores.h"
#include "shell/game_directory.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: brimble-record-score DIR FIRST [STEP COUNT]\n");
        return 2;
    }
    setGameDirectory(argv[1]);
    int first = std::atoi(argv[2]);
    int step = argc == 5 ? std::atoi(argv[3]) : 0;
    int count = argc == 5 ? std::atoi(argv[4]) : 1;
    for (int i = 0; i < count; i++) {
        MatchScore = first + i * step;
        recordScore();
    }
    return 0;
}
