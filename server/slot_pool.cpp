#include "server/slot_pool.h"

void resetSlotPool(SlotPool& pool, int size)
{
    std::lock_guard lock(pool.lock);
    pool.size = size < 1 ? 1 : size > MaxPoolSlots ? MaxPoolSlots : size;
    for (bool& borrowed : pool.borrowed) borrowed = false;
}

int borrowSlot(SlotPool& pool)
{
    std::unique_lock lock(pool.lock);
    while (true) {
        for (int i = 0; i < pool.size; ++i) {
            if (!pool.borrowed[i]) {
                pool.borrowed[i] = true;
                return i;
            }
        }
        pool.returned.wait(lock);
    }
}

void returnSlot(SlotPool& pool, int slot)
{
    {
        std::lock_guard lock(pool.lock);
        pool.borrowed[slot] = false;
    }
    pool.returned.notify_one();
}
