/*
 * Each function acts on the calling thread alone, so a processing thread must make these calls
 * itself. Scheduling goes through pthreads; the denormal switches are bits of the SSE control
 * register, so without SSE they do nothing.
 */
#include "platform/RealTime.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define PF_HAVE_MXCSR 1
#endif

namespace pf {

bool RaiseToRealTime(int priority)
{
    const int lo = sched_get_priority_min(SCHED_FIFO);
    const int hi = sched_get_priority_max(SCHED_FIFO);
    sched_param param{};
    // Requests outside the policy's range move to its nearest end: with Linux's 1 to 99, 120
    // becomes 99.
    param.sched_priority = std::clamp(priority, lo, hi);
    const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (rc == 0)
        return true;
    static std::atomic<bool> reported{false};
    // Only the first caller gets false from exchange, so threads refused together print one
    // message.
    if (!reported.exchange(true)) {
        std::fprintf(stderr,
                     "Pebblefuzz: real-time priority is not permitted here (%s); audio threads run "
                     "at normal priority.\n",
                     std::strerror(rc));
    }
    return false;
}

void SetNormalPriority()
{
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
}

bool IsRealTime()
{
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
        return false;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

void EnableDenormalFlush()
{
#ifdef PF_HAVE_MXCSR
    // FTZ (bit 15) and DAZ (bit 6).
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
}

bool DenormalFlushEnabled()
{
#ifdef PF_HAVE_MXCSR
    // Both bits must be set; either one alone counts as off.
    return (_mm_getcsr() & 0x8040) == 0x8040;
#else
    return false;
#endif
}

} // namespace pf
