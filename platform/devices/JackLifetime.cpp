// JACK session: lifetimes. A client's open, the end of its lifetime and its close.

#include "platform/devices/JackSessionImpl.h"

#include "platform/devices/QuietAudioLibraries.h"

#include <sys/syscall.h>
#include <unistd.h>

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

// Worker: makes sure a lifetime runs. kWaveOk, kWaveServerDown or kWaveNoAnswer.
int JackSession::Impl::OpenLife(const Job* job)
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

} // namespace pf
