#pragma once
// Checks of the thread and lock rules that the headers write down: graph edits hold the graph lock,
// members for the audio thread run on it, members for the user-interface thread stay off it. The
// build compiles the checks in when PF_CONTRACT_CHECKS is defined (debug builds and the sanitizer
// builds: see the top CMakeLists.txt); elsewhere they cost nothing, not even their condition.
//
// Threads say which role they play with ScopedThreadRole: the wave stream's threads are audio
// threads, the program's main thread is the user-interface thread, and the offline export's render
// (like the stream's preroll) stands in for the audio thread while it computes blocks on the
// user-interface thread. A thread that never says (a test's main thread, a worker) passes every
// role check, so a role check fails only on a thread that plays the other role.
//
// A broken contract is reported with what was broken and where, on the standard error, and the
// program aborts. Tests of the checks count them instead (ContractRecorder). The role and the
// checks are safe on the audio thread: no lock, no allocation.

#include <cstdint>

namespace pf {

enum class ThreadRole : uint8_t { Unassigned, UserInterface, Audio };

ThreadRole CurrentThreadRole() noexcept;

// Gives the calling thread a role for a scope and restores its previous role after.
class ScopedThreadRole {
public:
    explicit ScopedThreadRole(ThreadRole role) noexcept;
    ~ScopedThreadRole();
    ScopedThreadRole(const ScopedThreadRole&) = delete;
    ScopedThreadRole& operator=(const ScopedThreadRole&) = delete;

private:
    ThreadRole previous_;
};

#ifdef PF_CONTRACT_CHECKS
inline constexpr bool kContractChecks = true;
#else
inline constexpr bool kContractChecks = false;
#endif

// Reports a broken contract (see above). `what` names the rule, as a literal.
void ContractBroken(const char* what, const char* file, int line) noexcept;

// For tests of the checks: while one lives, broken contracts are counted, and the last one's rule
// kept, instead of ending the program. One at a time; any thread may break a contract meanwhile.
class ContractRecorder {
public:
    ContractRecorder() noexcept;
    ~ContractRecorder();
    ContractRecorder(const ContractRecorder&) = delete;
    ContractRecorder& operator=(const ContractRecorder&) = delete;

    int Count() const noexcept;
    // The rule broken last, or "" when none was.
    const char* Last() const noexcept;
};

} // namespace pf

#ifdef PF_CONTRACT_CHECKS
#define PF_CONTRACT(condition, what) \
    ((condition) ? static_cast<void>(0) : ::pf::ContractBroken(what, __FILE__, __LINE__))
#else
// Not evaluated: the condition is only type-checked.
#define PF_CONTRACT(condition, what) static_cast<void>(sizeof(!(condition)))
#endif

// The caller holds `mutex` (an SGMutex).
#define PF_EXPECT_LOCKED(mutex, what) PF_CONTRACT((mutex).HeldByCurrentThread(), what)
// A member for the audio thread: not on the user-interface thread.
#define PF_EXPECT_AUDIO_THREAD(what) \
    PF_CONTRACT(::pf::CurrentThreadRole() != ::pf::ThreadRole::UserInterface, what)
// A member for the user-interface thread: not on an audio thread.
#define PF_EXPECT_UI_THREAD(what) PF_CONTRACT(::pf::CurrentThreadRole() != ::pf::ThreadRole::Audio, what)
// A call that touches a file (read, write, seek, sync, open, close): never on an audio thread.
#define PF_EXPECT_NO_FILE_CALL(what) PF_CONTRACT(::pf::CurrentThreadRole() != ::pf::ThreadRole::Audio, what)
