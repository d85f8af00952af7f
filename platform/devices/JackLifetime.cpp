// JACK session: lifetimes. A client's open, the end of its lifetime and its close.

#include "platform/devices/JackSessionImpl.h"

#include "platform/devices/QuietAudioLibraries.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <locale>

namespace pf {

// Ends the running lifetime because its server does not answer; its client is closed on the
// worker once the call that waits returns.
void JackSession::Impl::LetGo()
{
    Life* current = life.load();
    if (!current || !End(*current))
        return;
    Post([current](const Job&) { Close(*current); });
}

// Marks a lifetime ended (once): its MIDI inputs have lost their source.
bool JackSession::Impl::End(Life& life)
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
void JackSession::Impl::Close(Life& life)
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
void JackSession::Impl::AwaitNotifier(const Life& life)
{
    const long thread = life.notifier.load();
    if (thread == 0 || thread == syscall(SYS_gettid))
        return;
    const auto end = SteadyClock::now() + kNotifierWait;
    while (syscall(SYS_tgkill, static_cast<long>(getpid()), thread, 0) == 0 && SteadyClock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Worker: makes sure a lifetime runs. kWaveOk, kWaveServerDown or kWaveNoAnswer. A caller that
// gave up on it meanwhile has heard that the server does not answer; a client opened all the same
// is kept, for the next call to find.
int JackSession::Impl::OpenLife()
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
    next->number = ++lifetimes;
    life.store(next);
    for (const std::shared_ptr<MidiState>& midi : midis)
        TakeMidi(*next, *midi);
    return kWaveOk;
}

// Worker, holding `serve`: opens the program's client with `serve` let go meanwhile. Null
// without a server; `answered` false when no open is tried (one left behind still holds the
// library). A worker left behind while it opened keeps what it opened: a server that answered
// late is taken all the same, and the calls that follow find its lifetime running.
jack_client_t* JackSession::Impl::OpenClient(bool& answered)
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
    openThread.store(syscall(SYS_gettid));
    if (hook)
        hook();
    jack_status_t status{};
    jack_client_t* client = jack_client_open(kOwnClientName, JackNoStartServer, &status);
    openThread.store(0);
    serve.lock();
    {
        std::lock_guard lock(mutex);
        if (worker == tWorker)
            inOpen = false;
        else
            heldOpens.fetch_sub(1);
    }
    answered = true;
    return client;
}

// True when a client open is held on a lock: its thread sleeps in the kernel on a futex (looked at
// a few times over 40 ms), as on the lock of JACK's store that a program ended while it held. An
// open that waits for a slow server waits on the server's socket instead.
bool JackSession::Impl::OpenHeldOnLock() const
{
    const long thread = openThread.load();
    if (thread == 0)
        return false;
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    for (int look = 0; look < 5; ++look) {
        if (look > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream file(path);
        file.imbue(std::locale::classic());
        long call = -1;
        // "running", or the number of the call it sleeps in.
        if (!(file >> call) || call != SYS_futex || openThread.load() != thread)
            return false;
    }
    return true;
}

} // namespace pf
