// A fixed number of slots (database connections) lent to one thread at a
// time. Borrowers who must wait are served in the order they came: a
// returned slot goes straight to the first of them, so under load no request
// waits much longer than the others.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

constexpr int MaxPoolSlots = 16;

struct SlotWaiter {
    std::condition_variable handedOver;
    int slot = -1;
};

struct SlotPool {
    std::mutex lock;
    bool borrowed[MaxPoolSlots] = {};
    int size = 0;
    std::deque<SlotWaiter*> waiting;
};

// Sets the number of slots (1..MaxPoolSlots), all free. Only while no slot
// is borrowed.
void resetSlotPool(SlotPool& pool, int size);
int borrowSlot(SlotPool& pool);
void returnSlot(SlotPool& pool, int slot);
