/*
 * Defines functions with the C library's own names, so the program's calls land here, are noted
 * and then go on to the next definition, which does the work. A note is taken when the thread has
 * opted in, counting is on and the counter is not busy itself; the mutex locks first check a short
 * list of expected mutexes. The first few notes keep their name and return address, which
 * CountedBlockingCallsText turns into text. Read that text after counting has stopped, as a slot
 * is filled a moment after the count rises.
 */
#include "tests/support/BlockingCallCounter.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The replaced functions' types carry the C library's attributes (nonnull), which a template
// argument cannot keep; they matter nothing here.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace {

// The count goes on past eight calls; it is the report that stops there.
constexpr int kKeptCalls = 8;
constexpr int kExpectedMutexes = 4;

struct KeptCall {
    std::atomic<const char*> what{nullptr};
    std::atomic<void*> caller{nullptr};
};

std::atomic<bool> gCounting{false};
std::atomic<long> gCount{0};
KeptCall gKept[kKeptCalls];
std::atomic<const void*> gExpected[kExpectedMutexes];
thread_local bool tCounted = false;
// Above 0 while the counter itself runs (looking up a function): nothing is counted then.
thread_local int tBusy = 0;

// Keeps the pointer and not the text, so what must outlive the count, as the literals passed here
// do.
void Note(const char* what, void* caller)
{
    if (!tCounted || tBusy > 0 || !gCounting.load(std::memory_order_relaxed))
        return;
    // fetch_add hands a different number to each thread that comes here, so two do not write the
    // same slot. The ninth call gets 8 and is counted but not kept.
    const long n = gCount.fetch_add(1, std::memory_order_relaxed);
    if (n < kKeptCalls) {
        gKept[n].what.store(what, std::memory_order_relaxed);
        gKept[n].caller.store(caller, std::memory_order_relaxed);
    }
}

bool IsExpected(const void* mutex)
{
    for (const auto& expected : gExpected) {
        if (expected.load(std::memory_order_relaxed) == mutex)
            return true;
    }
    return false;
}

// The next definition of a function after this program's own: the C library's, or a sanitizer's
// that calls the C library's in turn.
template <class F>
F Next(std::atomic<F>& slot, const char* name)
{
    // After the first call this load is the whole cost. Threads that race here look up the same
    // function and store the same address, so no lock is needed, which would itself be a blocking
    // call.
    F f = slot.load(std::memory_order_acquire);
    if (!f) {
        ++tBusy;
        // RTLD_NEXT searches after the object this code is in; a default search could find the
        // replacement again and recurse without end. Locks that dlsym takes on the way are kept
        // out of the count by tBusy.
        f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        --tBusy;
        if (!f) {
            // Nothing can go on without it; this happens only in a broken installation.
            static const char message[] = "blocking call counter: a function to pass calls on to is missing\n";
            // Written straight to standard error, as buffered output could take a lock and come
            // back into these functions.
            [[maybe_unused]] const ssize_t written = write(2, message, sizeof message - 1);
            std::abort();
        }
        slot.store(f, std::memory_order_release);
    }
    return f;
}

// Gives a replacement its own static slot and names the function to pass the call on to real. The
// slot starts as a constant null, so it needs no guarded initialisation, which could itself wait.
#define PF_NEXT(name) \
    static std::atomic<decltype(&::name)> next_##name{nullptr}; \
    const auto real = Next(next_##name, #name)

// A macro, since inside a helper function the address would lead back to the replacement and not
// to its caller.
#define PF_CALLER __builtin_return_address(0)

bool IsFutexWait(long operation)
{
    // The mask drops the private and clock flags, so FUTEX_WAIT | FUTEX_PRIVATE_FLAG is still
    // taken for FUTEX_WAIT.
    switch (operation & FUTEX_CMD_MASK) {
    case FUTEX_WAIT:
    case FUTEX_WAIT_BITSET:
    // A priority-inheritance lock sleeps while another thread owns the futex, so it counts as a
    // wait; wakes fall to the default.
    case FUTEX_LOCK_PI:
    case FUTEX_WAIT_REQUEUE_PI:
#ifdef FUTEX_LOCK_PI2
    case FUTEX_LOCK_PI2:
#endif
        return true;
    default:
        return false;
    }
}

} // namespace

namespace pf::test {

void CountBlockingCallsOnThisThread(bool counted) { tCounted = counted; }

void StartCountingBlockingCalls()
{
    gCount.store(0);
    for (KeptCall& call : gKept) {
        call.what.store(nullptr);
        call.caller.store(nullptr);
    }
    // Switched on last, so that the clearing above cannot wipe calls noted after the switch.
    gCounting.store(true);
}

void StopCountingBlockingCalls() { gCounting.store(false); }

long CountedBlockingCalls() { return gCount.load(); }

std::string CountedBlockingCallsText()
{
    std::string text;
    for (const KeptCall& call : gKept) {
        // Slots fill from the front, so the first empty one ends the list.
        const char* what = call.what.load();
        if (!what)
            break;
        text += what;
        Dl_info info{};
        void* caller = call.caller.load();
        // When dladdr finds the file but no symbol for the address, the branch below gives the
        // file and an offset instead.
        if (caller && dladdr(caller, &info) != 0 && info.dli_sname) {
            int status = 0;
            // A C name such as main does not demangle, and then the raw name is used. The result
            // is malloc's memory and must be freed here; free accepts the null of a failure.
            char* readable = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            text += " from ";
            text += status == 0 && readable ? readable : info.dli_sname;
            std::free(readable);
        } else if (caller && info.dli_fname) {
            char offset[32];
            // Counted from where the file is loaded, the offset stays the same from run to run
            // even if the load address moves.
            std::snprintf(offset, sizeof offset, "+0x%zx",
                          static_cast<std::size_t>(static_cast<char*>(caller) - static_cast<char*>(info.dli_fbase)));
            text += " from ";
            text += info.dli_fname;
            text += offset;
        }
        text += '\n';
    }
    if (gCount.load() > kKeptCalls)
        text += "...\n";
    return text;
}

void ExpectLocksOf(const void* mutex)
{
    for (auto& expected : gExpected) {
        // Must be set afresh for each slot: a failed exchange writes the slot's present value into
        // none, and the next exchange would then look for that mutex instead of an empty slot.
        const void* none = nullptr;
        // Naming a mutex again takes no second slot; a new one claims the first empty slot.
        if (expected.load() == mutex || expected.compare_exchange_strong(none, mutex))
            return;
    }
    std::abort(); // more than the counter keeps: a fault of the test
}

void ForgetExpectedLocks()
{
    for (auto& expected : gExpected)
        expected.store(nullptr);
}

} // namespace pf::test

// ---- the replacements

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    PF_NEXT(pthread_mutex_lock);
    // The note comes before the call, so a lock that has to wait is already counted while it
    // waits.
    if (!IsExpected(mutex))
        Note("pthread_mutex_lock", PF_CALLER);
    return real(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until) noexcept
{
    PF_NEXT(pthread_mutex_timedlock);
    if (!IsExpected(mutex))
        Note("pthread_mutex_timedlock", PF_CALLER);
    return real(mutex, until);
}

int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const timespec* until) noexcept
{
    PF_NEXT(pthread_mutex_clocklock);
    if (!IsExpected(mutex))
        Note("pthread_mutex_clocklock", PF_CALLER);
    return real(mutex, clock, until);
}

// The reader-writer locks do not consult the expected list, so they count even if named there.
int pthread_rwlock_rdlock(pthread_rwlock_t* lock) noexcept
{
    PF_NEXT(pthread_rwlock_rdlock);
    Note("pthread_rwlock_rdlock", PF_CALLER);
    return real(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) noexcept
{
    PF_NEXT(pthread_rwlock_wrlock);
    Note("pthread_rwlock_wrlock", PF_CALLER);
    return real(lock);
}

int pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const timespec* until) noexcept
{
    PF_NEXT(pthread_rwlock_timedrdlock);
    Note("pthread_rwlock_timedrdlock", PF_CALLER);
    return real(lock, until);
}

int pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const timespec* until) noexcept
{
    PF_NEXT(pthread_rwlock_timedwrlock);
    Note("pthread_rwlock_timedwrlock", PF_CALLER);
    return real(lock, until);
}

int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock, const timespec* until) noexcept
{
    PF_NEXT(pthread_rwlock_clockrdlock);
    Note("pthread_rwlock_clockrdlock", PF_CALLER);
    return real(lock, clock, until);
}

int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock, const timespec* until) noexcept
{
    PF_NEXT(pthread_rwlock_clockwrlock);
    Note("pthread_rwlock_clockwrlock", PF_CALLER);
    return real(lock, clock, until);
}

// Counted even when its mutex is an expected one, since the wait may last until another thread
// signals.
int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    PF_NEXT(pthread_cond_wait);
    Note("pthread_cond_wait", PF_CALLER);
    return real(condition, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* until)
{
    PF_NEXT(pthread_cond_timedwait);
    Note("pthread_cond_timedwait", PF_CALLER);
    return real(condition, mutex, until);
}

int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const timespec* until)
{
    PF_NEXT(pthread_cond_clockwait);
    Note("pthread_cond_clockwait", PF_CALLER);
    return real(condition, mutex, clock, until);
}

int pthread_join(pthread_t thread, void** result)
{
    PF_NEXT(pthread_join);
    Note("pthread_join", PF_CALLER);
    return real(thread, result);
}

int sem_wait(sem_t* semaphore)
{
    PF_NEXT(sem_wait);
    Note("sem_wait", PF_CALLER);
    return real(semaphore);
}

int sem_timedwait(sem_t* semaphore, const timespec* until)
{
    PF_NEXT(sem_timedwait);
    Note("sem_timedwait", PF_CALLER);
    return real(semaphore, until);
}

int sem_clockwait(sem_t* semaphore, clockid_t clock, const timespec* until)
{
    PF_NEXT(sem_clockwait);
    Note("sem_clockwait", PF_CALLER);
    return real(semaphore, clock, until);
}

// Noted whatever the duration, so a sleep of zero counts too.
int nanosleep(const timespec* duration, timespec* remaining)
{
    PF_NEXT(nanosleep);
    Note("nanosleep", PF_CALLER);
    return real(duration, remaining);
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* duration, timespec* remaining)
{
    PF_NEXT(clock_nanosleep);
    Note("clock_nanosleep", PF_CALLER);
    return real(clock, flags, duration, remaining);
}

int usleep(useconds_t microseconds)
{
    PF_NEXT(usleep);
    Note("usleep", PF_CALLER);
    return real(microseconds);
}

unsigned int sleep(unsigned int seconds)
{
    PF_NEXT(sleep);
    Note("sleep", PF_CALLER);
    return real(seconds);
}

// Futex waits made directly (the standard library's atomic waits and counting semaphores).
long syscall(long number, ...) noexcept
{
    static std::atomic<long (*)(long, ...)> next{nullptr};
    const auto real = Next(next, "syscall");
    va_list arguments;
    va_start(arguments, number);
    // How many arguments there are depends on the call, so six are taken, the most a Linux system
    // call has, and passed on as they are.
    long a[6];
    for (long& argument : a)
        argument = va_arg(arguments, long);
    va_end(arguments);
    // A futex call gives the address first and the operation second, so a[1] tells a wait from a
    // wake. Other system calls pass through unnoted.
    if (number == SYS_futex && IsFutexWait(a[1]))
        Note("futex wait", PF_CALLER);
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

} // extern "C"
