/*
 * Keeps a role for each thread and handles failed checks. ContractBroken prints the rule and its
 * place, then aborts; while a ContractRecorder lives, it stores the rule and counts instead, in
 * globals that all threads share.
 */
#include "platform/Contracts.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace pf {

namespace {

thread_local ThreadRole t_role = ThreadRole::Unassigned;

std::atomic<bool> g_recording{false};
std::atomic<int> g_count{0};
std::atomic<const char*> g_last{""};

} // namespace

ThreadRole CurrentThreadRole() noexcept
{
    return t_role;
}

ScopedThreadRole::ScopedThreadRole(ThreadRole role) noexcept : previous_(t_role)
{
    t_role = role;
}

ScopedThreadRole::~ScopedThreadRole()
{
    t_role = previous_;
}

void ContractBroken(const char* what, const char* file, int line) noexcept
{
    if (g_recording.load(std::memory_order_acquire)) {
        // Stored before the count goes up with release order, so a thread that sees the new
        // Count() also sees this rule or a later one from Last().
        g_last.store(what, std::memory_order_relaxed);
        g_count.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    std::fprintf(stderr, "Broken contract: %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

ContractRecorder::ContractRecorder() noexcept
{
    g_count.store(0);
    g_last.store("");
    g_recording.store(true, std::memory_order_release);
}

ContractRecorder::~ContractRecorder()
{
    g_recording.store(false, std::memory_order_release);
}

int ContractRecorder::Count() const noexcept
{
    return g_count.load(std::memory_order_acquire);
}

const char* ContractRecorder::Last() const noexcept
{
    return g_last.load(std::memory_order_relaxed);
}

} // namespace pf
