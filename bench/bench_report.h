// One line per measured figure, for bench/run-all.sh to gather into its
// table. Beside the readable report each benchmark prints, a figure line is
//   @figure<TAB>name<TAB>measured unit<TAB>peer (what)<TAB>ratio<TAB>goal<TAB>met
#pragma once

#include <cstdio>

inline void benchFigure(const char* name, double measured, const char* unit, double peer, const char* peerName,
                        double ratio, const char* goal, bool met)
{
    printf("@figure\t%s\t%.3g %s\t%.3g (%s)\t%.3g\t%s\t%s\n", name, measured, unit, peer, peerName, ratio, goal,
           met ? "yes" : "NO");
    fflush(stdout);
}

// A figure with no peer (a bound of its own, such as a share of one core).
inline void benchFigureAlone(const char* name, const char* measured, const char* peer, const char* ratio,
                             const char* goal, bool met)
{
    printf("@figure\t%s\t%s\t%s\t%s\t%s\t%s\n", name, measured, peer, ratio, goal, met ? "yes" : "NO");
    fflush(stdout);
}
