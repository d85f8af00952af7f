#include "platform/devices/JackSession.h"

#include "platform/devices/QuietAudioLibraries.h"
#include "platform/devices/RateConverter.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace pf {
namespace {

// How long the server must have been quiet before a connection missing between two ports that
// are both there counts as removed by hand rather than torn down with a client that is closing.
constexpr auto kQuiet = std::chrono::seconds(1);
// How often the worker looks again while a disconnection waits for that quiet.
constexpr auto kLookAgain = std::chrono::milliseconds(250);
// How often the worker tries for a server again while an open MIDI input has lost its server.
constexpr auto kRetake = std::chrono::seconds(1);
// The period callback converts at most this many frames at a time.
constexpr std::size_t kChunk = 1024;
// The longest the period callback can take to leave a slot that was just emptied.
constexpr auto kLeaveWait = std::chrono::milliseconds(500);
// The longest the close of a client waits for the library's notification thread that brought its
// server's shutdown notice to end (the server still removes its own clients after the notice).
constexpr auto kNotifierWait = std::chrono::seconds(5);

using SteadyClock = std::chrono::steady_clock;

// Set while JackSession::RefuseOtherClients lives on the thread.
thread_local bool tRefuseClients = false;
// The number of the worker the thread is (0: none).
thread_local uint64_t tWorker = 0;

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> Names(const char** list)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; list && list[i]; ++i)
        names.emplace_back(list[i]);
    if (list)
        jack_free(list);
    return names;
}

bool IsOwnClient(const std::string& name)
{
    const std::string own = kOwnClientName;
    if (!StartsWith(name, own))
        return false;
    // A sound server makes a second client of the same name unique as "Name-01".
    return name.size() == own.size() || name[own.size()] == '-' || name[own.size()] == ' ';
}

} // namespace
} // namespace pf

// Every client open of the process comes here first (this definition stands before the JACK
// library's): one asked for on a thread that refuses them finds no server, the others go on to
// the library.
extern "C" jack_client_t* jack_client_open(const char* name, jack_options_t options, jack_status_t* status, ...)
{
    if (pf::tRefuseClients) {
        if (status)
            *status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
        return nullptr;
    }
    using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    static const auto open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "jack_client_open"));
    if (!open) {
        if (status)
            *status = static_cast<jack_status_t>(JackFailure | JackInitFailure);
        return nullptr;
    }
    // The optional arguments, in the order the options name them (each a string).
    std::array<const char*, 4> extra{};
    std::size_t count = 0;
    va_list args;
    va_start(args, status);
    for (const int option : {JackServerName, JackLoadName, JackLoadInit, JackSessionID}) {
        if (options & option)
            extra[count++] = va_arg(args, const char*);
    }
    va_end(args);
    return open(name, options, status, extra[0], extra[1], extra[2], extra[3]);
}

namespace pf {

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

    Impl()
    {
        std::lock_guard lock(mutex);
        StartWorkerLocked();
    }

    void StartWorkerLocked()
    {
        worker = ++workers;
        working = false;
        inOpen = false;
        std::thread([this, number = worker] { Work(number); }).detach();
    }

    // ---- the worker

    // True while the worker has been inside one call for longer than the deadline.
    bool StuckLocked() const { return working && SteadyClock::now() - workingSince >= kDeadline; }

    // Runs `run` on the worker and waits for it, at most the deadline. False when the server did
    // not answer in time: the lifetime is let go.
    bool Run(std::function<void(const Job&)> run)
    {
        auto job = std::make_shared<Job>();
        job->run = std::move(run);
        std::unique_lock lock(mutex);
        if (StuckLocked()) {
            if (!inOpen) {
                lock.unlock();
                LetGo();
                return false;
            }
            LeaveBehindLocked();
        }
        jobs.push_back(job);
        wake.notify_all();
        if (!finished.wait_for(lock, kDeadline, [&] { return job->done; })) {
            job->abandoned.store(true);
            // Waited out on a client open: that one is what holds the worker.
            if (inOpen)
                LeaveBehindLocked();
            lock.unlock();
            LetGo();
            return false;
        }
        return true;
    }

    // The worker is held in a client open past the deadline: it is left behind, and a fresh one
    // serves the calls that follow.
    void LeaveBehindLocked()
    {
        heldOpens.fetch_add(1);
        StartWorkerLocked();
    }

    // Hands `run` to the worker without waiting.
    void Post(std::function<void(const Job&)> run)
    {
        auto job = std::make_shared<Job>();
        job->run = std::move(run);
        std::lock_guard lock(mutex);
        jobs.push_back(job);
        wake.notify_all();
    }

    void Work(uint64_t me)
    {
        tWorker = me;
        SteadyClock::time_point lookAt = SteadyClock::time_point::max();
        SteadyClock::time_point retakeAt = SteadyClock::time_point::max();
        while (true) {
            std::shared_ptr<Job> job;
            bool look = false;
            {
                std::unique_lock lock(mutex);
                const auto until = std::min(lookAt, retakeAt);
                auto ready = [&] { return !jobs.empty() || Events() || worker != me; };
                if (until == SteadyClock::time_point::max())
                    wake.wait(lock, ready);
                else
                    wake.wait_until(lock, until, ready);
                if (worker != me)
                    return; // left behind: the serving worker has taken over
                if (!jobs.empty()) {
                    job = std::move(jobs.front());
                    jobs.pop_front();
                    if (job->abandoned.load()) {
                        job->done = true;
                        finished.notify_all();
                        continue;
                    }
                }
                working = true;
                workingSince = SteadyClock::now();
            }
            std::unique_lock serving(serve);
            if (job) {
                job->run(*job);
            } else {
                const auto now = SteadyClock::now();
                look = Events() || now >= lookAt;
                if (now >= retakeAt) {
                    retakeAt = SteadyClock::time_point::max();
                    Life* current = life.load();
                    if (!midis.empty() && (!current || current->ended.load()))
                        OpenLife(nullptr);
                }
            }
            if (look || job) {
                lookAt = Reconcile() ? SteadyClock::now() + kLookAgain : SteadyClock::time_point::max();
            }
            Life* current = life.load();
            // A client whose server has gone is closed at once: jack2 frees every such client at the
            // process's next client open, whoever opens it.
            if (current && current->ended.load() && current->client)
                Close(*current);
            if (!midis.empty() && (!current || current->ended.load()) && retakeAt == SteadyClock::time_point::max())
                retakeAt = SteadyClock::now() + kRetake;
            serving.unlock();
            std::lock_guard lock(mutex);
            if (worker == me)
                working = false;
            if (job) {
                job->done = true;
                finished.notify_all();
            }
        }
    }

    bool Events()
    {
        std::lock_guard lock(eventMutex);
        return events;
    }

    // ---- lifetimes

    // Ends the running lifetime because its server does not answer; its client is closed on the
    // worker once the call that waits returns.
    void LetGo()
    {
        Life* current = life.load();
        if (!current || !End(*current))
            return;
        Post([current](const Job&) { Close(*current); });
    }

    // Marks a lifetime ended (once): its MIDI inputs have lost their source.
    static bool End(Life& life)
    {
        if (life.ended.exchange(true))
            return false;
        for (auto& slot : life.midis) {
            if (MidiState* midi = slot.load(); midi && !midi->gone.exchange(true))
                midi->losses.fetch_add(1);
        }
        return true;
    }

    // Worker: closes the client of an ended lifetime.
    static void Close(Life& life)
    {
        if (!life.client)
            return;
        AwaitNotifier(life);
        jack_client_close(life.client);
        life.client = nullptr;
    }

    // A client's close cancels the library's notification thread of the client wherever it is, at
    // any instruction. After the server's shutdown notice that thread goes on: the server still
    // removes its own clients and ports, and for each removal the thread takes a lock of the
    // library's (and allocates). Cancelled inside such a lock, the thread leaves it held for good,
    // and every later client open and close of the process waits forever. So the client of a
    // server that shut down is closed once that thread has ended (it ends when the server closes
    // its side), or after kNotifierWait when it does not.
    static void AwaitNotifier(const Life& life)
    {
        const long thread = life.notifier.load();
        if (thread == 0 || thread == syscall(SYS_gettid))
            return;
        const auto end = SteadyClock::now() + kNotifierWait;
        while (syscall(SYS_tgkill, static_cast<long>(getpid()), thread, 0) == 0 && SteadyClock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Worker: makes sure a lifetime runs. kWaveOk, kWaveServerDown or kWaveNoAnswer.
    int OpenLife(const Job* job)
    {
        Life* current = life.load();
        if (current && !current->ended.load() && current->client)
            return kWaveOk;
        // Every client of an ended lifetime is closed before a new one opens.
        if (current)
            Close(*current);
        QuietAudioLibraries();
        bool answered = true;
        jack_client_t* client = OpenClient(answered);
        if (!answered)
            return kWaveNoAnswer;
        if (!client)
            return kWaveServerDown;
        Life* next = lives.emplace_back(std::make_unique<Life>()).get();
        next->client = client;
        next->impl = this;
        const char* name = jack_get_client_name(client);
        next->name = name ? name : kOwnClientName;
        next->period = client;
        next->rate.store(static_cast<int>(jack_get_sample_rate(client)));
        jack_set_process_callback(client, &Impl::Process, next);
        jack_set_sample_rate_callback(client, &Impl::RateChanged, next);
        jack_on_info_shutdown(client, &Impl::Shutdown, next);
        jack_set_port_registration_callback(client, &Impl::PortRegistered, next);
        jack_set_client_registration_callback(client, &Impl::ClientRegistered, next);
        jack_set_port_connect_callback(client, &Impl::PortConnected, next);
        if (jack_activate(client) != 0) {
            jack_client_close(client);
            next->client = nullptr;
            next->ended.store(true);
            return kWaveServerDown;
        }
        if (job && job->abandoned.load()) {
            // Its caller gave up on it meanwhile: a client no one waits for is not kept.
            next->ended.store(true);
            Close(*next);
            return kWaveNoAnswer;
        }
        next->number = ++lifetimes;
        life.store(next);
        for (const std::shared_ptr<MidiState>& midi : midis)
            TakeMidi(*next, *midi);
        return kWaveOk;
    }

    // Worker, holding `serve`: opens the program's client with `serve` let go meanwhile. Null
    // without a server; `answered` false when no open is tried (one left behind still holds the
    // library) or this worker was left behind while it opened (what it opened is closed).
    jack_client_t* OpenClient(bool& answered)
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex);
            if (heldOpens.load() > 0) {
                answered = false;
                return nullptr;
            }
            inOpen = true;
            hook = beforeOpen;
        }
        serve.unlock();
        if (hook)
            hook();
        jack_status_t status{};
        jack_client_t* client = jack_client_open(kOwnClientName, JackNoStartServer, &status);
        serve.lock();
        {
            std::lock_guard lock(mutex);
            answered = worker == tWorker;
            if (answered)
                inOpen = false;
            else
                heldOpens.fetch_sub(1);
        }
        if (!answered && client) {
            jack_client_close(client);
            client = nullptr;
        }
        return client;
    }

    // ---- the server's threads

    static int Process(jack_nframes_t frames, void* arg)
    {
        auto* life = static_cast<Life*>(arg);
        life->entered.fetch_add(1, std::memory_order_seq_cst);
        for (auto& slot : life->waves) {
            if (WaveState* wave = slot.load(std::memory_order_seq_cst))
                Serve(*wave, frames);
        }
        for (auto& slot : life->midis) {
            if (MidiState* midi = slot.load(std::memory_order_seq_cst); midi && midi->life.load() == life)
                Serve(*life, *midi, frames);
        }
        life->left.fetch_add(1, std::memory_order_seq_cst);
        return 0;
    }

    static void Serve(WaveState& wave, jack_nframes_t frames)
    {
        const std::size_t channels = wave.ports.size();
        for (std::size_t c = 0; c < channels; ++c)
            wave.buffers[c] = static_cast<float*>(jack_port_get_buffer(wave.ports[c], frames));
        if (wave.rate != wave.life->rate.load(std::memory_order_relaxed)) {
            // Set up for another rate: silent rather than at the wrong pitch, until opened again.
            if (wave.direction == WaveDirection::Output) {
                for (float* out : wave.buffers)
                    std::fill(out, out + frames, 0.0f);
            }
            return;
        }
        if (wave.converter) {
            ServeConverted(wave, frames);
            return;
        }
        int16_t* scratch = wave.scratch.data();
        constexpr float kToFloat = 1.0f / 32768.0f;
        for (std::size_t at = 0; at < frames; at += kChunk) {
            const std::size_t n = std::min<std::size_t>(kChunk, frames - at);
            if (wave.direction == WaveDirection::Output) {
                wave.pump.ProcessOutput(scratch, n);
                for (std::size_t c = 0; c < channels; ++c) {
                    float* out = wave.buffers[c] + at;
                    for (std::size_t f = 0; f < n; ++f)
                        out[f] = static_cast<float>(scratch[f * channels + c]) * kToFloat;
                }
            } else {
                for (std::size_t c = 0; c < channels; ++c) {
                    const float* in = wave.buffers[c] + at;
                    for (std::size_t f = 0; f < n; ++f) {
                        const float v = std::clamp(in[f] * 32768.0f, -32768.0f, 32767.0f);
                        scratch[f * channels + c] = static_cast<int16_t>(v);
                    }
                }
                wave.pump.ProcessInput(scratch, n);
            }
        }
    }

    // The same through the conversion between the server's rate and the program's: an output's
    // converter takes what the pump holds at the start of the period into its reserve, an input's
    // fills the pump as it goes.
    static void ServeConverted(WaveState& wave, jack_nframes_t frames)
    {
        const std::size_t channels = wave.ports.size();
        float* interleaved = wave.frames.data();
        if (wave.direction == WaveDirection::Output)
            wave.converter->TopUp(frames, &PullFrom, &wave.pump);
        for (std::size_t at = 0; at < frames; at += kChunk) {
            const std::size_t n = std::min<std::size_t>(kChunk, frames - at);
            if (wave.direction == WaveDirection::Output) {
                wave.converter->Output(interleaved, n);
                for (std::size_t c = 0; c < channels; ++c) {
                    float* out = wave.buffers[c] + at;
                    for (std::size_t f = 0; f < n; ++f)
                        out[f] = interleaved[f * channels + c];
                }
            } else {
                for (std::size_t c = 0; c < channels; ++c) {
                    const float* in = wave.buffers[c] + at;
                    for (std::size_t f = 0; f < n; ++f)
                        interleaved[f * channels + c] = in[f];
                }
                wave.converter->Input(interleaved, n, &PushTo, &wave.pump);
            }
        }
    }

    static std::size_t PullFrom(void* pump, int16_t* frames, std::size_t count)
    {
        return static_cast<WaveBufferPump*>(pump)->TakeOutput(frames, count);
    }

    static void PushTo(void* pump, const int16_t* frames, std::size_t count)
    {
        static_cast<WaveBufferPump*>(pump)->ProcessInput(frames, count);
    }

    // The server's rate has changed: the lifetime ends, and its devices are opened again (on a
    // new client) for the new rate. Meanwhile the period callback keeps them silent.
    static int RateChanged(jack_nframes_t rate, void* arg)
    {
        auto* life = static_cast<Life*>(arg);
        if (static_cast<int>(rate) != life->rate.exchange(static_cast<int>(rate))) {
            End(*life);
            life->impl->Wake();
        }
        return 0;
    }

    static void Serve(Life& life, MidiState& midi, jack_nframes_t frames)
    {
        jack_port_t* port = midi.port.load();
        if (!port || midi.closed.load(std::memory_order_seq_cst))
            return;
        void* buffer = jack_port_get_buffer(port, frames);
        const uint32_t count = buffer ? jack_midi_get_event_count(buffer) : 0;
        if (count == 0)
            return;
        // The time of the period's first frame on the server's clock, taken to the steady clock.
        const double rate = std::max(1, life.rate.load(std::memory_order_relaxed));
        const auto steadyUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                  SteadyClock::now().time_since_epoch())
                                  .count();
        const double firstUs =
            static_cast<double>(jack_frames_to_time(life.period, jack_last_frame_time(life.period))) +
            static_cast<double>(steadyUs - static_cast<int64_t>(jack_get_time()));
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event{};
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
                continue;
            const uint8_t status = event.buffer[0];
            // System exclusive and active sensing are not for this program.
            if (status == 0xF0 || status == 0xF7 || status == 0xFE)
                continue;
            const double us = firstUs + static_cast<double>(event.time) * 1e6 / rate;
            midi.proc(midi.context, event.buffer, event.size, static_cast<uint32_t>(static_cast<int64_t>(us / 1000.0)));
            if (midi.closed.load(std::memory_order_seq_cst))
                return;
        }
    }

    // Runs like a signal handler: it marks the lifetime ended and wakes the worker, and names the
    // thread it runs on for the client's close.
    static void Shutdown(jack_status_t, const char*, void* arg)
    {
        auto* life = static_cast<Life*>(arg);
        life->notifier.store(syscall(SYS_gettid));
        End(*life);
        life->impl->Wake();
    }

    static void PortRegistered(jack_port_id_t id, int registered, void* arg)
    {
        auto* life = static_cast<Life*>(arg);
        if (registered) {
            // The name is taken now: the port may be gone again by the time the worker looks.
            jack_port_t* port = jack_port_by_id(life->client, id);
            const char* name = port ? jack_port_name(port) : nullptr;
            if (name) {
                std::lock_guard lock(life->impl->eventMutex);
                life->impl->registered.insert(name);
            }
        }
        life->impl->Wake();
    }

    static void ClientRegistered(const char*, int, void* arg) { static_cast<Life*>(arg)->impl->Wake(); }
    static void PortConnected(jack_port_id_t, jack_port_id_t, int, void* arg)
    {
        static_cast<Life*>(arg)->impl->Wake();
    }

    void Wake()
    {
        {
            std::lock_guard lock(eventMutex);
            events = true;
            lastEvent = SteadyClock::now();
        }
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex);
            wake.notify_all();
            if (onNotice)
                hook = onNotice;
        }
        if (hook)
            hook();
    }

    // ---- endpoints (worker)

    static jack_port_t* PortByName(Life& life, const std::string& name)
    {
        return jack_port_by_name(life.client, name.c_str());
    }

    static std::vector<std::string> ConnectionsOf(Life& life, const std::string& name)
    {
        jack_port_t* port = PortByName(life, name);
        return port ? Names(jack_port_get_all_connections(life.client, port)) : std::vector<std::string>{};
    }

    // The audio ports of a client that take sound (`sinks`) or give it, in the server's order.
    static std::vector<std::string> DevicePorts(Life& life, const std::string& device, bool sinks)
    {
        std::vector<std::string> ports;
        const std::string prefix = device + ":";
        for (std::string& name : Names(jack_get_ports(life.client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                      sinks ? JackPortIsInput : JackPortIsOutput))) {
            if (StartsWith(name, prefix))
                ports.push_back(std::move(name));
        }
        return ports;
    }

    int OpenWave(Life& life, const std::shared_ptr<WaveState>& wave, int channels)
    {
        if (life.ended.load() || !life.client)
            return kWaveServerStopped;
        const bool output = wave->direction == WaveDirection::Output;
        const std::vector<std::string> device = DevicePorts(life, wave->device, output);
        if (device.empty())
            return kWaveBadDeviceId;
        int slot = -1;
        for (int s = 0; s < kWaveSlots && slot < 0; ++s) {
            if (!life.waveTaken[static_cast<std::size_t>(s)])
                slot = s;
        }
        if (slot < 0)
            return kWaveNoMemory;
        wave->rate = life.rate.load();
        if (wave->rate != RateConverter::kProgramRate) {
            std::string error;
            wave->converter = RateConverter::Make(channels, wave->rate, error);
            if (!wave->converter) {
                std::lock_guard lock(keptMutex);
                rateText = error;
                return kWaveBadRate;
            }
            wave->frames.assign(kChunk * static_cast<std::size_t>(channels), 0.0f);
        }
        std::vector<Channel>& known = this->channels[wave->key];
        for (int c = 0; c < channels; ++c) {
            if (c >= static_cast<int>(known.size()))
                known.push_back({(output ? "out_" + std::to_string(nextOut++) : "in_" + std::to_string(nextIn++)), {}});
            Channel& channel = known[static_cast<std::size_t>(c)];
            jack_port_t* port = jack_port_register(life.client, channel.shortName.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                   output ? JackPortIsOutput : JackPortIsInput, 0);
            if (!port) {
                UnregisterWave(life, *wave);
                return life.ended.load() ? kWaveServerStopped : kWaveError;
            }
            wave->ports.push_back(port);
            wave->names.emplace_back(jack_port_name(port));
        }
        wave->buffers.assign(wave->ports.size(), nullptr);
        wave->scratch.assign(kChunk * wave->ports.size(), 0);
        wave->life = &life;
        wave->slot = slot;
        wave->devicePrefix = wave->device + ":";
        life.waveTaken[static_cast<std::size_t>(slot)] = true;
        life.waves[static_cast<std::size_t>(slot)].store(wave.get(), std::memory_order_seq_cst);
        for (std::size_t c = 0; c < wave->names.size(); ++c) {
            const std::string& own = wave->names[c];
            std::set<std::string> others(known[c].connections.begin(), known[c].connections.end());
            if (c < device.size())
                others.insert(device[c]);
            for (const std::string& other : others) {
                // One whose other end has gone fails; that does not matter here.
                if (output)
                    jack_connect(life.client, own.c_str(), other.c_str());
                else
                    jack_connect(life.client, other.c_str(), own.c_str());
            }
            for (const std::string& other : ConnectionsOf(life, own))
                wave->wanted[own].insert(other);
        }
        waves.push_back(wave);
        return kWaveOk;
    }

    void UnregisterWave(Life& life, WaveState& wave)
    {
        if (life.client && !life.ended.load()) {
            for (jack_port_t* port : wave.ports)
                jack_port_unregister(life.client, port);
        }
        wave.ports.clear();
        wave.names.clear();
    }

    void CloseWave(const std::shared_ptr<WaveState>& wave, bool remember)
    {
        waves.erase(std::remove(waves.begin(), waves.end(), wave), waves.end());
        Life* owner = wave->life;
        if (!owner)
            return;
        if (owner->client && !owner->ended.load()) {
            if (remember) {
                std::vector<Channel>& known = channels[wave->key];
                for (std::size_t c = 0; c < wave->names.size() && c < known.size(); ++c)
                    known[c].connections = ConnectionsOf(*owner, wave->names[c]);
            }
            UnregisterWave(*owner, *wave);
        }
        if (wave->slot >= 0)
            owner->waveTaken[static_cast<std::size_t>(wave->slot)] = false;
    }

    // Registers the input's port on `life` and connects it to its source, when that is there.
    void TakeMidi(Life& life, MidiState& midi)
    {
        if (midi.closed.load())
            return;
        int slot = -1;
        for (int s = 0; s < kMidiSlots && slot < 0; ++s) {
            if (!life.midiTaken[static_cast<std::size_t>(s)])
                slot = s;
        }
        if (slot < 0)
            return;
        // Out of the slot of the lifetime it had (whose client is closed by now).
        if (Life* old = midi.life.load(); old && old != &life && midi.slot.load() >= 0)
            old->midis[static_cast<std::size_t>(midi.slot.load())].store(nullptr, std::memory_order_seq_cst);
        const std::string shortName = "MIDI in " + std::to_string(slot + 1);
        jack_port_t* port =
            jack_port_register(life.client, shortName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!port)
            return;
        midi.portName = jack_port_name(port);
        midi.port.store(port);
        life.midiTaken[static_cast<std::size_t>(slot)] = true;
        midi.slot.store(slot);
        midi.life.store(&life);
        midi.refusals = 0;
        const bool connected = jack_connect(life.client, midi.source.c_str(), midi.portName.c_str()) == 0;
        life.midis[static_cast<std::size_t>(slot)].store(&midi, std::memory_order_seq_cst);
        if (connected)
            midi.gone.store(false);
        else if (!midi.gone.exchange(true))
            midi.losses.fetch_add(1);
    }

    void CloseMidi(const std::shared_ptr<MidiState>& midi)
    {
        midis.erase(std::remove(midis.begin(), midis.end(), midi), midis.end());
        Life* owner = midi->life.load();
        if (!owner)
            return;
        if (jack_port_t* port = midi->port.exchange(nullptr); port && owner->client && !owner->ended.load())
            jack_port_unregister(owner->client, port);
        if (const int slot = midi->slot.load(); slot >= 0)
            owner->midiTaken[static_cast<std::size_t>(slot)] = false;
    }

    // ---- the graph (worker)

    // One look at the server after a batch of notifications. True when it must look again soon:
    // a disconnection waits for the server to be quiet, or a connection was refused.
    bool Reconcile()
    {
        std::set<std::string> fresh;
        bool quiet = false;
        {
            std::lock_guard lock(eventMutex);
            events = false;
            fresh.swap(registered);
            quiet = SteadyClock::now() - lastEvent >= kQuiet;
        }
        Life* current = life.load();
        if (!current || current->ended.load() || !current->client)
            return false;
        bool again = false;
        for (const std::shared_ptr<WaveState>& wave : waves) {
            if (wave->life == current)
                again = ReconcileWave(*current, *wave, fresh, quiet) || again;
        }
        for (const std::shared_ptr<MidiState>& midi : midis) {
            if (midi->life.load() == current && midi->port.load())
                again = ReconcileMidi(*current, *midi, fresh) || again;
        }
        return again;
    }

    bool ReconcileWave(Life& life, WaveState& wave, const std::set<std::string>& fresh, bool quiet)
    {
        bool again = false;
        bool missing = false;
        const bool output = wave.direction == WaveDirection::Output;
        for (const std::string& own : wave.names) {
            const std::vector<std::string> now = ConnectionsOf(life, own);
            std::set<std::string>& wanted = wave.wanted[own];
            for (const std::string& other : now) {
                wanted.insert(other);
                wave.gone.erase({own, other});
            }
            for (auto it = wanted.begin(); it != wanted.end();) {
                const std::string& other = *it;
                const bool device = StartsWith(other, wave.devicePrefix);
                if (std::find(now.begin(), now.end(), other) != now.end()) {
                    ++it;
                    continue;
                }
                if (!PortByName(life, other)) {
                    wave.gone.insert({own, other});
                    missing = missing || device;
                    ++it;
                    continue;
                }
                if (wave.gone.count({own, other}) || fresh.count(other)) {
                    // It is back: connected again. A port of a client not yet active refuses: the
                    // next look tries again.
                    const int rc = output ? jack_connect(life.client, own.c_str(), other.c_str())
                                          : jack_connect(life.client, other.c_str(), own.c_str());
                    if (rc == 0 || rc == EEXIST) {
                        wave.gone.erase({own, other});
                    } else {
                        missing = missing || device;
                        again = true;
                    }
                    ++it;
                    continue;
                }
                // Both ends are there and not connected: removed by hand, once the server is quiet.
                if (quiet) {
                    it = wanted.erase(it);
                    continue;
                }
                again = true;
                missing = missing || device;
                ++it;
            }
        }
        wave.missing.store(missing);
        return again;
    }

    bool ReconcileMidi(Life& life, MidiState& midi, const std::set<std::string>& fresh)
    {
        if (!PortByName(life, midi.source)) {
            midi.refusals = 0;
            if (!midi.gone.exchange(true))
                midi.losses.fetch_add(1);
            return false;
        }
        const std::vector<std::string> now = ConnectionsOf(life, midi.portName);
        bool taken = std::find(now.begin(), now.end(), midi.source) != now.end();
        if (!taken && (midi.gone.load() || fresh.count(midi.source))) {
            // Back, and not connected yet. A connection refused (a client not active yet) is
            // tried again, less often each time.
            const auto at = SteadyClock::now();
            if (midi.refusals > 0 && at < midi.retry)
                return true;
            const int rc = jack_connect(life.client, midi.source.c_str(), midi.portName.c_str());
            taken = rc == 0 || rc == EEXIST;
            if (!taken) {
                midi.refusals = std::min(midi.refusals + 1, 5);
                midi.retry = at + kLookAgain * (1 << midi.refusals);
                return true;
            }
        }
        midi.refusals = 0;
        if (taken)
            midi.gone.store(false);
        return false;
    }

    // Keeps what the period callback may still read.
    void Keep(std::shared_ptr<void> state)
    {
        std::lock_guard lock(keptMutex);
        kept.push_back(std::move(state));
    }
};

// ---------------------------------------------------------------------------------------------

JackSession::JackSession() : impl_(new Impl()) {}

JackSession& JackSession::Get()
{
    static auto* session = new JackSession(); // NOLINT: its worker may outlive every static
    return *session;
}

int JackSession::Begin()
{
    Life* current = impl_->life.load();
    if (current && !current->ended.load())
        return kWaveOk;
    auto result = std::make_shared<int>(kWaveNoAnswer);
    Impl* impl = impl_;
    if (!impl_->Run([impl, result](const Job& job) { *result = impl->OpenLife(&job); }))
        return kWaveNoAnswer;
    return *result;
}

bool JackSession::Running() const
{
    Life* current = impl_->life.load();
    return current && !current->ended.load();
}

uint64_t JackSession::Lifetime() const
{
    Life* current = impl_->life.load();
    return current ? current->number : 0;
}

bool JackSession::Ended(uint64_t number) const
{
    Life* current = impl_->life.load();
    return !current || current->number != number || current->ended.load();
}

std::string JackSession::NoAnswerText() const
{
    std::string text = WaveResultText(kWaveNoAnswer);
    // The server's socket says nothing: it stays after a server that was killed. JACK's store is
    // the usual cause, whether or not a server runs.
    const std::string store = "/dev/shm/jack_db-" + std::to_string(getuid());
    if (access(store.c_str(), F_OK) == 0)
        text += " JACK's shared store " + store +
                " may be locked by a JACK program that ended while it held it; removing that folder frees it.";
    if (impl_->heldOpens.load() > 0)
        text += " The JACK library is held in a call that has not returned: until it returns, Pebblefuzz must be "
                "restarted to use JACK again.";
    return text;
}

std::string JackSession::RateText() const
{
    std::lock_guard lock(impl_->keptMutex);
    return impl_->rateText.empty() ? WaveResultText(kWaveBadRate) : impl_->rateText;
}

std::string JackSession::ServerName()
{
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

std::string JackSession::ServerDownText()
{
    return "The JACK server \"" + ServerName() + "\" is not running.";
}

std::vector<JackSession::AudioClient> JackSession::AudioClients(int* result)
{
    const int begun = Begin();
    if (result)
        *result = begun;
    if (begun != kWaveOk)
        return {};
    auto list = std::make_shared<std::vector<AudioClient>>();
    Impl* impl = impl_;
    impl_->Run([impl, list](const Job&) {
        Life* life = impl->life.load();
        if (!life || life->ended.load() || !life->client)
            return;
        for (const std::string& name : Names(jack_get_ports(life->client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0))) {
            const std::size_t colon = name.find(':');
            jack_port_t* port = jack_port_by_name(life->client, name.c_str());
            if (colon == std::string::npos || !port)
                continue;
            const std::string client = name.substr(0, colon);
            if (IsOwnClient(client))
                continue;
            auto it = std::find_if(list->begin(), list->end(), [&](const AudioClient& c) { return c.name == client; });
            if (it == list->end())
                it = list->insert(list->end(), AudioClient{client, 0, 0});
            if (jack_port_flags(port) & JackPortIsInput)
                ++it->sinks;
            else
                ++it->sources;
        }
    });
    return *list;
}

std::vector<std::string> JackSession::MidiSources(int* result)
{
    const int begun = Begin();
    if (result)
        *result = begun;
    if (begun != kWaveOk)
        return {};
    auto list = std::make_shared<std::vector<std::string>>();
    Impl* impl = impl_;
    impl_->Run([impl, list](const Job&) {
        Life* life = impl->life.load();
        if (!life || life->ended.load() || !life->client)
            return;
        for (std::string& name :
             Names(jack_get_ports(life->client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput))) {
            if (!IsOwnClient(name.substr(0, name.find(':'))))
                list->push_back(std::move(name));
        }
    });
    return *list;
}

JackSession::RefuseOtherClients::RefuseOtherClients()
{
    tRefuseClients = true;
}

JackSession::RefuseOtherClients::~RefuseOtherClients()
{
    tRefuseClients = false;
}

void JackSession::SetBeforeOpen(std::function<void()> hook)
{
    std::lock_guard lock(impl_->mutex);
    impl_->beforeOpen = std::move(hook);
}

void JackSession::SetOnNotice(std::function<void()> hook)
{
    std::lock_guard lock(impl_->mutex);
    impl_->onNotice = std::move(hook);
}

// ---- wave endpoints

JackSession::Wave::Wave(WaveDirection direction, int channels, WaveDoneProc done, void* context)
    : state_(std::make_shared<State>(direction, channels, done, context))
{
}

int JackSession::OpenWave(WaveDirection direction, const std::string& device, int channels, WaveDoneProc done,
                          void* context, std::shared_ptr<Wave>& wave)
{
    wave.reset();
    if (const int rc = Begin())
        return rc;
    std::shared_ptr<Wave> opened(new Wave(direction, channels, done, context));
    std::shared_ptr<WaveState> state = opened->state_;
    state->device = device;
    state->key = (direction == WaveDirection::Input ? "in:" : "out:") + device;
    auto result = std::make_shared<int>(kWaveNoAnswer);
    Impl* impl = impl_;
    const bool answered = impl_->Run([impl, state, channels, result](const Job& job) {
        Life* life = impl->life.load();
        if (!life || job.abandoned.load()) {
            *result = kWaveServerStopped;
            return;
        }
        *result = impl->OpenWave(*life, state, channels);
        if (*result == kWaveOk && job.abandoned.load()) {
            // Its caller gave up on it meanwhile.
            life->waves[static_cast<std::size_t>(state->slot)].store(nullptr);
            impl->CloseWave(state, false);
        }
    });
    if (!answered) {
        // The worker may still open the ports: whatever it opens belongs to the lifetime let go.
        impl_->Keep(state);
        return kWaveNoAnswer;
    }
    if (*result != kWaveOk)
        return *result;
    opened->lifetime_ = state->life ? state->life->number : 0;
    opened->slot_ = state->slot;
    wave = std::move(opened);
    return kWaveOk;
}

JackSession::Wave::~Wave()
{
    Close(false);
}

void JackSession::Wave::Hold()
{
    if (closed_ || !state_->life)
        return;
    state_->life->waves[static_cast<std::size_t>(slot_)].store(nullptr, std::memory_order_seq_cst);
    if (!state_->life->Quiet()) {
        // A callback that does not leave: the pump is let go with it, and its ports are taken away.
        Impl* impl = JackSession::Get().impl_;
        impl->Keep(state_);
        closed_ = true;
        std::shared_ptr<State> state = state_;
        impl->Post([impl, state](const Job&) { impl->CloseWave(state, false); });
    }
}

void JackSession::Wave::Resume()
{
    if (closed_ || !state_->life)
        return;
    state_->life->waves[static_cast<std::size_t>(slot_)].store(state_.get(), std::memory_order_seq_cst);
}

void JackSession::Wave::Close(bool remember)
{
    if (closed_)
        return;
    Hold();
    if (closed_)
        return; // the period callback did not leave: Hold has let the ports go
    closed_ = true;
    std::shared_ptr<State> state = state_;
    Impl* impl = JackSession::Get().impl_;
    impl->Post([impl, state, remember](const Job&) { impl->CloseWave(state, remember); });
}

bool JackSession::Wave::Ended() const
{
    return JackSession::Get().Ended(lifetime_);
}

WaveBufferPump& JackSession::Wave::Pump()
{
    return state_->pump;
}

int JackSession::Wave::Channels() const
{
    return state_->pump.Channels();
}

bool JackSession::Wave::Missing() const
{
    return state_->missing.load();
}

// ---- MIDI endpoints

std::shared_ptr<JackSession::Midi> JackSession::OpenMidi(const std::string& source, MidiProc proc, void* context,
                                                         std::string& error)
{
    const int rc = Begin();
    if (rc == kWaveNoAnswer) {
        error = "The MIDI input \"" + source + "\" cannot be opened: " + NoAnswerText();
        return nullptr;
    }
    if (rc != kWaveOk) {
        error = "The MIDI input \"" + source + "\" cannot be opened: the JACK sound server is not running.";
        return nullptr;
    }
    auto state = std::make_shared<Midi::State>();
    state->source = source;
    state->proc = proc;
    state->context = context;
    auto result = std::make_shared<int>(0); // 0 taken, 1 no source, 2 no port, 3 no server
    Impl* impl = impl_;
    const bool answered = impl_->Run([impl, state, result](const Job& job) {
        Life* life = impl->life.load();
        if (!life || life->ended.load() || !life->client || job.abandoned.load()) {
            *result = 3;
            return;
        }
        if (!Impl::PortByName(*life, state->source)) {
            *result = 1;
            return;
        }
        impl->midis.push_back(state);
        impl->TakeMidi(*life, *state);
        if (!state->port.load()) {
            impl->midis.pop_back();
            *result = 2;
            return;
        }
        if (job.abandoned.load()) {
            state->closed.store(true);
            if (const int slot = state->slot.load(); slot >= 0)
                life->midis[static_cast<std::size_t>(slot)].store(nullptr);
            impl->CloseMidi(state);
        }
    });
    if (!answered) {
        impl_->Keep(state);
        error = "The MIDI input \"" + source + "\" cannot be opened: " + NoAnswerText();
        return nullptr;
    }
    switch (*result) {
    case 1: error = "The MIDI input \"" + source + "\" is not available."; return nullptr;
    case 2: error = "The MIDI input \"" + source + "\" could not be opened."; return nullptr;
    case 3:
        error = "The MIDI input \"" + source + "\" cannot be opened: the JACK sound server is not running.";
        return nullptr;
    default: break;
    }
    std::shared_ptr<Midi> midi(new Midi());
    midi->state_ = state;
    return midi;
}

// Takes an input's state out of its slot of `life`, when it is there.
static bool Leave(Life* life, MidiState& state)
{
    const int slot = state.slot.load();
    if (!life || slot < 0)
        return false;
    MidiState* expected = &state;
    return life->midis[static_cast<std::size_t>(slot)].compare_exchange_strong(expected, nullptr,
                                                                               std::memory_order_seq_cst);
}

JackSession::Midi::~Midi()
{
    Close();
}

void JackSession::Midi::Close()
{
    if (!state_ || state_->closed.exchange(true, std::memory_order_seq_cst))
        return;
    Impl* impl = JackSession::Get().impl_;
    // From here the period callback calls the function no more. The state leaves its slot first;
    // a callback that read the flag or the slot before has entered its period before, and is
    // waited for on whichever lifetime it may run: after that none reads the state.
    std::shared_ptr<State> state = state_;
    Life* owner = state->life.load();
    Leave(owner, *state);
    for (Life* life : {owner, impl->life.load()}) {
        if (life && !life->Quiet())
            impl->Keep(state);
    }
    impl->Post([impl, state](const Job&) {
        // The worker may have put it into a new lifetime's slot meanwhile (before it saw the flag).
        if (Life* now = state->life.load(); now && Leave(now, *state) && !now->Quiet())
            impl->Keep(state);
        impl->CloseMidi(state);
    });
}

bool JackSession::Midi::Gone() const
{
    return state_ && state_->gone.load();
}

unsigned JackSession::Midi::Losses() const
{
    return state_ ? state_->losses.load() : 0;
}

} // namespace pf
