/*
 * Lends slot numbers to threads, with pool.lock guarding all the state. A new pool has size 0, so
 * resetSlotPool must run before the first borrowSlot. Each borrowed number goes back once through
 * returnSlot, which frees it or hands it to the longest waiter.
 */
#include "server/slot_pool.h"

void resetSlotPool(SlotPool& pool, int size)
{
    std::lock_guard lock(pool.lock);
    pool.size = size < 1 ? 1 : size > MaxPoolSlots ? MaxPoolSlots : size;
    for (bool& borrowed : pool.borrowed) borrowed = false;
    pool.waiting.clear();
}

int borrowSlot(SlotPool& pool)
{
    std::unique_lock lock(pool.lock);
    if (pool.waiting.empty()) {
        for (int i = 0; i < pool.size; ++i) {
            if (!pool.borrowed[i]) {
                pool.borrowed[i] = true;
                return i;
            }
        }
    }
    // Lives on this thread's stack; returnSlot takes the pointer off the queue before this call
    // can return.
    SlotWaiter me;
    pool.waiting.push_back(&me);
    me.handedOver.wait(lock, [&] { return me.slot >= 0; });
    return me.slot;
}

void returnSlot(SlotPool& pool, int slot)
{
    std::lock_guard lock(pool.lock);
    if (pool.waiting.empty()) {
        pool.borrowed[slot] = false;
        return;
    }
    // The slot stays borrowed: it passes to the first in line.
    SlotWaiter* next = pool.waiting.front();
    pool.waiting.pop_front();
    next->slot = slot;
    // Notified under the lock, so the waiter cannot wake, return and destroy its condition
    // variable during the call.
    next->handedOver.notify_one();
}
