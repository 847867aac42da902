// A fixed number of slots (database connections) lent to one thread at a
// time; a borrower waits while every slot is out.
#pragma once

#include <condition_variable>
#include <mutex>

constexpr int MaxPoolSlots = 16;

struct SlotPool {
    std::mutex lock;
    std::condition_variable returned;
    bool borrowed[MaxPoolSlots] = {};
    int size = 0;
};

// Sets the number of slots (1..MaxPoolSlots), all free.
void resetSlotPool(SlotPool& pool, int size);
int borrowSlot(SlotPool& pool);
void returnSlot(SlotPool& pool, int slot);
