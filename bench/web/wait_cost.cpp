// What one of the game's waits costs in the browser build, apart from the
// time waited: the game's code suspended under ASYNCIFY (its call chain
// unwound to the browser and rewound into place) around a wait that ends at
// once (a resolved promise), against the same call chain calling a plain
// import. The chain is as deep as the game's deepest wait (a clip played to
// its end inside a mode under the event loop, about a dozen calls) and goes
// through function pointers as the game's window layer does. Built for node
// with the game's ASYNCIFY settings (platform/web/web.cmake).
// Prints "us-per-wait N" and "us-per-plain-call N".
#include <emscripten/emscripten.h>

#include <chrono>
#include <cstdio>

EM_ASYNC_JS(void, waitNoTime, (), { await null; });
EM_JS(void, plainCall, (), {});

namespace {

constexpr int Depth = 12;
constexpr int Calls = 20000;

using Leaf = void (*)();
Leaf Leaves[2] = {waitNoTime, plainCall};
volatile int Which = 0;

int chain(int n)
{
    if (n == 0) {
        Leaves[Which]();
        return 1;
    }
    return chain(n - 1) + 1;
}

double microsecondsPerCall(int which)
{
    Which = which;
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < Calls; i++)
        chain(Depth);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count() / Calls;
}

}  // namespace

int main()
{
    microsecondsPerCall(0);   // warm up
    double wait = microsecondsPerCall(0), plain = microsecondsPerCall(1);
    printf("us-per-wait %.3f\nus-per-plain-call %.3f\n", wait, plain);
    return 0;
}
