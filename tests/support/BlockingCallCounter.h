#pragma once
// A program that links pf_blocking_call_counter has the calls that can put a thread to sleep
// replaced by ones that count them on chosen threads while counting is on, then do what they did:
// mutex locks (also timed ones and reader-writer locks), condition-variable waits, semaphore waits,
// joins, sleeps and futex waits made through syscall(). Tests use it, with the allocation counter,
// to show that a real-time path neither waits nor could wait: a call is counted whether or not it
// would have had to wait, so a count does not depend on what other threads happen to do.
//
// Locks of a mutex the path is meant to take (the graph lock held per block) are left out when
// named with ExpectLocksOf. Calls made inside the counter's own bookkeeping are never counted.
//
// The replacements are found before the C library's (and before the sanitizers' own, which they
// call in turn, so the thread sanitizer still sees every lock); calls from libraries loaded at run
// time (plug-ins) are counted too.

#include <string>

namespace pf::test {

// From now on, counts (or no longer counts) the blocking calls the calling thread makes.
void CountBlockingCallsOnThisThread(bool counted = true);

// Sets the count to zero and switches counting on; off again.
void StartCountingBlockingCalls();
void StopCountingBlockingCalls();

// The blocking calls of the counted threads while counting was on.
long CountedBlockingCalls();
// The first of them, one a line: what was called and, where the caller can be named, from where.
std::string CountedBlockingCallsText();

// Locks of this mutex (a pthread_mutex_t) are not counted; at most four at a time. None forgets
// them all.
void ExpectLocksOf(const void* mutex);
void ForgetExpectedLocks();

} // namespace pf::test
