// The platform's waiting primitives:
// - SemaphoreWakeUp: how late a thread that waits on a semaphore with a deadline (as the wave
//   stream's threads wait for their devices' done notifications) wakes after another thread
//   releases it; one release every 20 ms. Reported as the median and the largest lateness in ms,
//   and the share of wake-ups more than 1 ms late.
// - AcquireAllWakeUp: the same for one wait on two semaphores released together, as the output
//   thread waits for two output devices.
// Each is measured with the waiter at normal priority and at real-time priority (as the stream's
// threads run where the system allows it; skipped where it does not). At normal priority the
// largest lateness mostly tells how busy the machine is.
// Each run checks that every release woke the waiter once and that no wait timed out, so a waiter
// that missed releases cannot look prompt.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/RealTime.h"
#include "platform/Sync.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kReleases = 50;  // one second of releases per iteration
constexpr auto kPeriod = 20ms;

void MeasureWakeUps(benchmark::State& state, int semaphoreCount)
{
    const bool wantRealTime = state.range(0) != 0;
    std::array<pf::Semaphore, 2> semaphores;
    std::vector<pf::Semaphore*> waitedOn;
    for (int k = 0; k < semaphoreCount; ++k)
        waitedOn.push_back(&semaphores[static_cast<std::size_t>(k)]);

    std::vector<double> lateness; // ms, over all iterations
    int wakeUps = 0;
    int timeouts = 0;
    int iterations = 0;
    int realTime = 0;
    for (auto _ : state) {
        ++iterations;
        std::atomic<Clock::rep> releasedAt{0};
        std::vector<double> late;
        late.reserve(kReleases);
        int woken = 0;
        int timedOut = 0;
        std::thread waiter([&] {
            // As the wave stream's threads do, where the system allows it.
            realTime = wantRealTime && pf::RaiseToRealTime(1) ? 1 : 0;
            for (int i = 0; i < kReleases; ++i) {
                if (!pf::AcquireAll(waitedOn, 1000ms)) {
                    ++timedOut;
                    return;
                }
                const Clock::rep now = Clock::now().time_since_epoch().count();
                const Clock::duration since(now - releasedAt.load(std::memory_order_relaxed));
                late.push_back(std::chrono::duration<double, std::milli>(since).count());
                ++woken;
            }
        });
        // The releasing thread (standing in for a driver's callback) runs at the waiter's
        // priority, so it is not preempted between taking its time stamp and releasing.
        if (wantRealTime)
            pf::RaiseToRealTime(2);
        auto next = Clock::now();
        for (int i = 0; i < kReleases; ++i) {
            next += kPeriod;
            std::this_thread::sleep_until(next);
            // Stored before the release; the waiter reads it after its acquire.
            releasedAt.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
            for (pf::Semaphore* s : waitedOn)
                s->Release();
        }
        waiter.join();
        if (wantRealTime)
            pf::SetNormalPriority();
        lateness.insert(lateness.end(), late.begin(), late.end());
        wakeUps += woken;
        timeouts += timedOut;
    }
    if (timeouts != 0 || wakeUps != iterations * kReleases) {
        state.SkipWithError("the waiter missed releases or timed out");
        return;
    }
    if (wantRealTime && realTime == 0) {
        state.SkipWithError("real-time priority is not allowed here");
        return;
    }
    std::sort(lateness.begin(), lateness.end());
    state.counters["median_ms"] = lateness[lateness.size() / 2];
    state.counters["max_ms"] = lateness.back();
    // Wake-ups more than a millisecond late: rare scheduling delays of a busy machine, or a wait
    // that noticed its release late.
    const auto late = std::count_if(lateness.begin(), lateness.end(), [](double ms) { return ms > 1.0; });
    state.counters["over_1ms"] = static_cast<double>(late) / static_cast<double>(lateness.size());
    state.counters["wakeups"] = wakeUps;
}

void BM_SemaphoreWakeUp(benchmark::State& state)
{
    MeasureWakeUps(state, 1);
}
BENCHMARK(BM_SemaphoreWakeUp)
    ->ArgName("realtime")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AcquireAllWakeUp(benchmark::State& state)
{
    MeasureWakeUps(state, 2);
}
BENCHMARK(BM_AcquireAllWakeUp)
    ->ArgName("realtime")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
