#pragma once
// What JackSession's files share (private to them): the states the worker, the callers and the
// period callback share, a lifetime (Life), the worker's job, and the session's Impl. Which thread
// makes which call is told in JackSession.h; each section has a file of its own:
//   JackSession.cpp        the session's calls (begin a lifetime, the lists of clients and sources,
//                          the messages) and the refusal of other libraries' clients
//   JackWorker.cpp         the worker: jobs, the deadline, a worker left behind
//   JackLifetime.cpp       lifetimes: a client's open, its end and its close
//   JackServerThreads.cpp  the server's threads: the period callback and the notifications
//   JackEndpoints.cpp      wave devices' ports and MIDI inputs
//   JackGraph.cpp          the graph: connections taken again after a client goes and comes back

#include "platform/devices/JackSession.h"
#include "platform/devices/RateConverter.h"

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pf {

// How long the server must have been quiet before a connection missing between two ports that
// are both there counts as removed by hand rather than torn down with a client that is closing.
inline constexpr auto kQuiet = std::chrono::seconds(1);
// How often the worker looks again while a disconnection waits for that quiet.
inline constexpr auto kLookAgain = std::chrono::milliseconds(250);
// How often the worker tries for a server again while an open MIDI input has lost its server.
inline constexpr auto kRetake = std::chrono::seconds(1);
// The period callback converts at most this many frames at a time.
inline constexpr std::size_t kChunk = 1024;
// The longest the period callback can take to leave a slot that was just emptied.
inline constexpr auto kLeaveWait = std::chrono::milliseconds(500);
// The longest the close of a client waits for the library's notification thread that brought its
// server's shutdown notice to end (the server still removes its own clients after the notice).
inline constexpr auto kNotifierWait = std::chrono::seconds(5);

using SteadyClock = std::chrono::steady_clock;

// The number of the worker the thread is (0: none).
inline thread_local uint64_t tWorker = 0;

inline bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The names of a list the JACK library made (freed here).
inline std::vector<std::string> Names(const char** list)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; list && list[i]; ++i)
        names.emplace_back(list[i]);
    if (list)
        jack_free(list);
    return names;
}

inline bool IsOwnClient(const std::string& name)
{
    const std::string own = kOwnClientName;
    if (!StartsWith(name, own))
        return false;
    // A sound server makes a second client of the same name unique as "Name-01".
    return name.size() == own.size() || name[own.size()] == '-' || name[own.size()] == ' ';
}

// ---------------------------------------------------------------------------------------------
// What the worker, the callers and the period callback share

struct Life;

struct JackSession::Wave::State {
    State(WaveDirection direction, int channels, WaveDoneProc done, void* context)
        : direction(direction), pump(direction, channels, done, context)
    {
    }
    const WaveDirection direction;
    WaveBufferPump pump;
    std::atomic<bool> missing{false};
    Life* life = nullptr;
    int slot = -1;
    // Set by the worker before the state enters its slot; read by the period callback.
    std::vector<jack_port_t*> ports;
    std::vector<float*> buffers;
    std::vector<int16_t> scratch;
    // The server's rate the ports were set up for, and the conversion to and from it (none at
    // the program's own rate) with its interleaved frames.
    int rate = RateConverter::kProgramRate;
    std::unique_ptr<RateConverter> converter;
    std::vector<float> frames;
    // Worker only.
    std::string device;
    std::string key;
    std::vector<std::string> names;                              // full names, in channel order
    std::string devicePrefix;                                    // "client:"
    std::map<std::string, std::set<std::string>> wanted;         // port -> other ends
    std::set<std::pair<std::string, std::string>> gone;          // other end seen absent
};

struct JackSession::Midi::State {
    std::string source;
    MidiProc proc = nullptr;
    void* context = nullptr;
    std::atomic<bool> gone{false};
    std::atomic<unsigned> losses{0};
    // The lifetime the port belongs to (the worker sets both, callers read them).
    std::atomic<Life*> life{nullptr};
    std::atomic<int> slot{-1};
    std::atomic<bool> closed{false};
    std::atomic<jack_port_t*> port{nullptr};
    // Worker only.
    std::string portName;
    int refusals = 0;
    SteadyClock::time_point retry{};
};

using WaveState = JackSession::Wave::State;
using MidiState = JackSession::Midi::State;

// One client and what belongs to it. Never freed: a client let go while its server did not
// answer may still run its period callback later, with this as its argument.
struct Life {
    uint64_t number = 0;
    jack_client_t* client = nullptr; // worker only
    jack_client_t* period = nullptr; // the same, set before activation, for the period callback
    std::string name;                // the client's name on the server
    std::atomic<bool> ended{false};
    std::atomic<int> rate{0}; // the server's, as it last said
    std::array<std::atomic<WaveState*>, JackSession::kWaveSlots> waves{};
    std::array<std::atomic<MidiState*>, JackSession::kMidiSlots> midis{};
    std::array<bool, JackSession::kWaveSlots> waveTaken{}; // worker only
    std::array<bool, JackSession::kMidiSlots> midiTaken{}; // worker only
    std::atomic<uint64_t> entered{0};
    std::atomic<uint64_t> left{0};
    // The thread that brought the server's shutdown notice (0: none came).
    std::atomic<long> notifier{0};
    struct JackSession::Impl* impl = nullptr;

    // Waits until the period callback has left every slot emptied before the call. False when
    // it has not within a generous time (what it may still read must then be kept).
    bool Quiet()
    {
        const uint64_t in = entered.load(std::memory_order_seq_cst);
        const auto end = SteadyClock::now() + kLeaveWait;
        while (left.load(std::memory_order_seq_cst) < in) {
            if (SteadyClock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
};

struct Job {
    std::function<void(const Job&)> run;
    std::atomic<bool> abandoned{false}; // its caller stopped waiting
    bool done = false;
};

struct JackSession::Impl {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Job>> jobs;
    bool working = false;
    SteadyClock::time_point workingSince{};
    // The worker that serves (its number), whether it is inside a client open, and how many left
    // behind still are (under `mutex`). A worker holds `serve` while it works, but not while it
    // waits for work or opens a client: one left behind there touches nothing shared until the
    // serving one has finished what it does.
    uint64_t worker = 0;
    uint64_t workers = 0;
    bool inOpen = false;
    std::atomic<int> heldOpens{0};
    std::mutex serve;
    std::function<void()> beforeOpen; // under `mutex`
    std::function<void()> onNotice;   // under `mutex`
    std::function<void()> inQuery;    // under `mutex`
    // The thread inside a client open (0: none), for telling a store that is locked.
    std::atomic<long> openThread{0};
    std::atomic<Life*> life{nullptr};
    uint64_t lifetimes = 0;
    std::vector<std::unique_ptr<Life>> lives; // every one made (worker only; see Life)

    // Graph notifications, between the server's threads and the worker.
    std::mutex eventMutex;
    bool events = false;
    std::set<std::string> registered;
    SteadyClock::time_point lastEvent{};

    // Worker only.
    struct Channel {
        std::string shortName;
        std::vector<std::string> connections;
    };
    std::map<std::string, std::vector<Channel>> channels; // device key -> its channels' ports
    int nextOut = 0;
    int nextIn = 0;
    std::vector<std::shared_ptr<WaveState>> waves;
    std::vector<std::shared_ptr<MidiState>> midis;
    // States the period callback may still read after they were taken out (kept for good).
    std::mutex keptMutex;
    std::vector<std::shared_ptr<void>> kept;
    std::string rateText; // why the last conversion was refused (under keptMutex)

    Impl();

    // ---- the worker (JackWorker.cpp)

    void StartWorkerLocked();
    bool StuckLocked() const;
    // What a call past the deadline does to the running lifetime: a call that changes the
    // server's graph lets it go (its server is taken as not answering); a question, or the open
    // of a lifetime where none runs, keeps it (a slow server's late answer is taken later).
    enum class Late { LetGo, Keep };
    bool Run(std::function<void(const Job&)> run, Late late = Late::LetGo);
    void LeaveBehindLocked();
    void Post(std::function<void(const Job&)> run);
    void Work(uint64_t me);
    bool Events();
    // The test's hook for a list query (JackSession::SetInQuery).
    std::function<void()> QueryHook();

    // ---- lifetimes (JackLifetime.cpp)

    void LetGo();
    static bool End(Life& life);
    static void Close(Life& life);
    static void AwaitNotifier(const Life& life);
    int OpenLife();
    jack_client_t* OpenClient(bool& answered);
    bool OpenHeldOnLock() const;

    // ---- the server's threads (JackServerThreads.cpp)

    static int Process(jack_nframes_t frames, void* arg);
    static void Serve(WaveState& wave, jack_nframes_t frames);
    static void ServeConverted(WaveState& wave, jack_nframes_t frames);
    static std::size_t PullFrom(void* pump, int16_t* frames, std::size_t count);
    static void PushTo(void* pump, const int16_t* frames, std::size_t count);
    static int RateChanged(jack_nframes_t rate, void* arg);
    static void Serve(Life& life, MidiState& midi, jack_nframes_t frames);
    static void Shutdown(jack_status_t, const char*, void* arg);
    static void PortRegistered(jack_port_id_t id, int registered, void* arg);
    static void ClientRegistered(const char*, int, void* arg);
    static void PortConnected(jack_port_id_t, jack_port_id_t, int, void* arg);
    void Wake();

    // ---- endpoints (JackEndpoints.cpp)

    static jack_port_t* PortByName(Life& life, const std::string& name);
    static std::vector<std::string> ConnectionsOf(Life& life, const std::string& name);
    static std::vector<std::string> DevicePorts(Life& life, const std::string& device, bool sinks);
    int OpenWave(Life& life, const std::shared_ptr<WaveState>& wave, int channels);
    void UnregisterWave(Life& life, WaveState& wave);
    void CloseWave(const std::shared_ptr<WaveState>& wave, bool remember);
    void TakeMidi(Life& life, MidiState& midi);
    void CloseMidi(const std::shared_ptr<MidiState>& midi);
    void Keep(std::shared_ptr<void> state);

    // ---- the graph (JackGraph.cpp)

    bool Reconcile();
    bool ReconcileWave(Life& life, WaveState& wave, const std::set<std::string>& fresh, bool quiet);
    bool ReconcileMidi(Life& life, MidiState& midi, const std::set<std::string>& fresh);
};

} // namespace pf
