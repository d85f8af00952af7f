/*
 * Replaces the program's global new and delete with forms that count and then pass the work to the
 * C allocator. A call is counted when two switches agree: the thread has opted in through its own
 * flag, and counting is on for the process. The totals are shared atomics, so several counted
 * threads add into the same numbers.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// These get their values at compile time, as allocations may come before the program's
// initialisers have run.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
std::atomic<long> gFrees{0};
std::atomic<long long> gBytes{0};
thread_local bool tCounted = false;

void CountAllocation(std::size_t size)
{
    if (tCounted && gCounting.load(std::memory_order_relaxed)) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        gBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
    }
}

void* Allocate(std::size_t size)
{
    CountAllocation(size);
    // malloc(0) may give null, which would look like a failure, so an empty request asks for one
    // byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align)
{
    CountAllocation(size);
    const std::size_t a = static_cast<std::size_t>(align);
    // Rounds up to a multiple of the alignment for aligned_alloc: 20 bytes at 16 give 35 / 16 * 16
    // = 32. The count above has the 20 asked for.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded ? rounded : a))
        return p;
    throw std::bad_alloc();
}

void Free(void* p) noexcept
{
    if (p && tCounted && gCounting.load(std::memory_order_relaxed))
        gFrees.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

} // namespace

namespace pf::test {

void CountAllocationsOnThisThread(bool counted)
{
    tCounted = counted;
}

void StartCountingAllocations()
{
    // Zero first, then switch on, so that nothing counted after the switch is wiped.
    gAllocations.store(0);
    gFrees.store(0);
    gBytes.store(0);
    gCounting.store(true);
}

void StopCountingAllocations()
{
    gCounting.store(false);
}

long CountedAllocations()
{
    return gAllocations.load();
}

long CountedFrees()
{
    return gFrees.load();
}

long long CountedBytes()
{
    return gBytes.load();
}

} // namespace pf::test

// Every allocation goes to malloc (or aligned_alloc) and every free to free, so the replaced
// forms pair up whatever form a caller uses.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // Calls malloc itself, since Allocate throws and a throw out of a noexcept function ends the
    // program.
    CountAllocation(size);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    CountAllocation(size);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
