// Time-critical threads: the playback timer, the delivery of timed messages, and the
// benchmark's bare timer that measures what the machine can do.
#pragma once

#include <pthread.h>
#include <sys/prctl.h>

namespace tonewire {

// Makes the calling thread wake as close to its deadlines as the kernel allows (1 ns of
// timer slack) and run at real-time priority when the system lets this process have it;
// an ordinary thread otherwise, which is not an error.
inline void makeThisThreadTimeCritical(int priority = 20)
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sched_param param{};
    param.sched_priority = priority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

} // namespace tonewire
