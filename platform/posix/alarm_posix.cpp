// The alarms of platform/alarm.h on Linux: a timerfd on CLOCK_MONOTONIC (the
// platform clock's own, platform/posix/clock_posix.cpp) holds each deadline,
// so moving it is one system call and wakes nobody; an eventfd carries the
// ring. The sleeper polls the two.
#include "platform/alarm.h"

#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

struct AlarmSlot {
    bool used;
    int timer;                    // timerfd
    int ring;                     // eventfd
    std::atomic<int64_t> dueMs;   // INT64_MAX: none (the virtual clock reads it)
    std::atomic<bool> rung;       // the virtual clock's ring
};

static AlarmSlot Alarms[AlarmSlots];

static AlarmSlot* slotOf(int alarm)
{
    if (alarm < 0 || alarm >= AlarmSlots || !Alarms[alarm].used)
        return nullptr;
    return &Alarms[alarm];
}

int alarmOpen()
{
    for (int i = 0; i < AlarmSlots; i++) {
        AlarmSlot& a = Alarms[i];
        if (a.used)
            continue;
        a.timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        a.ring = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (a.timer < 0 || a.ring < 0) {
            if (a.timer >= 0)
                close(a.timer);
            if (a.ring >= 0)
                close(a.ring);
            return -1;
        }
        a.dueMs.store(INT64_MAX);
        a.rung.store(false);
        a.used = true;
        return i;
    }
    return -1;
}

void alarmClose(int alarm)
{
    AlarmSlot* a = slotOf(alarm);
    if (!a)
        return;
    close(a->timer);
    close(a->ring);
    a->used = false;
}

void alarmSetMs(int alarm, int64_t dueMs)
{
    AlarmSlot* a = slotOf(alarm);
    if (!a)
        return;
    a->dueMs.store(dueMs);
    if (clockIsVirtual())
        return;
    // An absolute time of zero would disarm the timer: a deadline at or
    // before the clock's start is one nanosecond after it, long past.
    int64_t ns = dueMs > 0 ? dueMs * 1000000 : 1;
    itimerspec when{};
    when.it_value.tv_sec = (time_t)(ns / 1000000000);
    when.it_value.tv_nsec = (long)(ns % 1000000000);
    timerfd_settime(a->timer, TFD_TIMER_ABSTIME, &when, nullptr);
}

void alarmRing(int alarm)
{
    AlarmSlot* a = slotOf(alarm);
    if (!a)
        return;
    a->rung.store(true);
    uint64_t one = 1;
    while (write(a->ring, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Takes what the descriptor holds (a count); 1 when it held any.
static int drain(int fd)
{
    uint64_t count = 0;
    ssize_t n;
    while ((n = read(fd, &count, sizeof count)) < 0 && errno == EINTR) {
    }
    return n == (ssize_t)sizeof count;
}

int alarmWait(int alarm)
{
    AlarmSlot* a = slotOf(alarm);
    if (!a)
        return 0;
    if (clockIsVirtual()) {
        if (a->rung.exchange(false)) {
            drain(a->ring);
            return 1;
        }
        int64_t due = a->dueMs.load();
        if (due != INT64_MAX && due > clockNowMs())
            clockSleepMs((int)(due - clockNowMs()));
        return 0;
    }
    for (;;) {
        pollfd fds[2] = {{a->ring, POLLIN, 0}, {a->timer, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        if (fds[0].revents & POLLIN) {
            drain(a->ring);
            a->rung.store(false);
            return 1;
        }
        // The deadline passed; one moved on just as it passed reads as
        // nothing, and the sleeper looks again at once all the same.
        drain(a->timer);
        return 0;
    }
}
