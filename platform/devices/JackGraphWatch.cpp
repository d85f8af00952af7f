#include "platform/devices/JackGraphWatch.h"

#include "platform/devices/QuietAudioLibraries.h"
#include "platform/devices/WaveDevice.h"

#include <jack/jack.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace pf {
namespace {

// How long the server must have been quiet before a connection missing between two ports that
// are both there counts as removed by hand rather than torn down with a client that is closing.
constexpr auto kQuiet = std::chrono::seconds(1);
// How often the watch's thread looks again while a disconnection waits for that quiet.
constexpr auto kLookAgain = std::chrono::milliseconds(250);

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::shared_ptr<JackGraphWatch> JackGraphWatch::Shared()
{
    static std::mutex mutex;
    static std::weak_ptr<JackGraphWatch> current;
    std::lock_guard lock(mutex);
    if (auto watch = current.lock(); watch && watch->Alive())
        return watch;
    std::shared_ptr<JackGraphWatch> watch(new JackGraphWatch());
    if (!watch->Start())
        return nullptr;
    current = watch;
    return watch;
}

bool JackGraphWatch::Start()
{
    QuietAudioLibraries();
    jack_status_t status{};
    const std::string name = std::string(kOwnClientName) + " watch";
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client_)
        return false;
    // The client has no ports and no period callback: the server runs nothing of it in a period.
    jack_set_port_registration_callback(client_, &JackGraphWatch::PortRegistered, this);
    jack_set_client_registration_callback(client_, &JackGraphWatch::ClientRegistered, this);
    jack_set_port_connect_callback(client_, &JackGraphWatch::PortConnected, this);
    jack_on_shutdown(client_, &JackGraphWatch::Shutdown, this);
    if (jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

JackGraphWatch::~JackGraphWatch()
{
    {
        std::lock_guard lock(eventMutex_);
        stop_ = true;
    }
    eventCondition_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // A client of a server that has gone is left as it is: closing it would call into it.
    if (client_ && !dead_.load())
        jack_client_close(client_);
}

bool JackGraphWatch::Alive() const
{
    return client_ && !dead_.load();
}

// ---------------------------------------------------------------------------------------------
// The server's notifications: they only note what happened and wake the watch's thread.

void JackGraphWatch::Wake()
{
    {
        std::lock_guard lock(eventMutex_);
        events_ = true;
        lastEvent_ = std::chrono::steady_clock::now();
    }
    eventCondition_.notify_all();
}

void JackGraphWatch::PortRegistered(unsigned id, int registered, void* arg)
{
    auto* self = static_cast<JackGraphWatch*>(arg);
    if (registered) {
        // The name is taken now: the port may be gone again by the time the thread looks.
        jack_port_t* port = jack_port_by_id(self->client_, id);
        const char* name = port ? jack_port_name(port) : nullptr;
        if (name) {
            std::lock_guard lock(self->eventMutex_);
            self->registered_.insert(name);
        }
    }
    self->Wake();
}

void JackGraphWatch::ClientRegistered(const char*, int, void* arg)
{
    static_cast<JackGraphWatch*>(arg)->Wake();
}

void JackGraphWatch::PortConnected(unsigned, unsigned, int, void* arg)
{
    static_cast<JackGraphWatch*>(arg)->Wake();
}

// Runs like a signal handler: it only sets a flag, which the thread reads when it wakes (a watch
// whose server has gone is told of nothing more, and its thread sleeps until the watch ends).
void JackGraphWatch::Shutdown(void* arg)
{
    static_cast<JackGraphWatch*>(arg)->dead_.store(true);
}

// ---------------------------------------------------------------------------------------------
// The watch's thread

void JackGraphWatch::Run()
{
    bool waiting = false;
    while (true) {
        std::set<std::string> registered;
        bool quiet = false;
        {
            std::unique_lock lock(eventMutex_);
            // Asleep until the server tells of a change, or a while when a look is due again.
            if (waiting)
                eventCondition_.wait_for(lock, kLookAgain, [this] { return stop_ || events_; });
            else
                eventCondition_.wait(lock, [this] { return stop_ || events_; });
            if (stop_)
                return;
            events_ = false;
            registered.swap(registered_);
            quiet = std::chrono::steady_clock::now() - lastEvent_ >= kQuiet;
        }
        if (dead_.load())
            return;
        waiting = Reconcile(registered, quiet);
    }
}

bool JackGraphWatch::Exists(const std::string& port)
{
    return jack_port_by_name(client_, port.c_str()) != nullptr;
}

std::vector<std::string> JackGraphWatch::ConnectionsOf(const std::string& name)
{
    std::vector<std::string> names;
    jack_port_t* port = jack_port_by_name(client_, name.c_str());
    const char** list = port ? jack_port_get_all_connections(client_, port) : nullptr;
    for (std::size_t i = 0; list && list[i]; ++i)
        names.emplace_back(list[i]);
    if (list)
        jack_free(list);
    return names;
}

bool JackGraphWatch::Reconcile(const std::set<std::string>& registered, bool quiet)
{
    std::lock_guard lock(trackMutex_);
    bool waiting = false;
    for (auto& [id, entry] : connections_)
        waiting = ReconcileConnections(entry, registered, quiet) || waiting;
    for (auto& [id, entry] : ports_)
        waiting = ReconcilePort(entry, registered) || waiting;
    return waiting;
}

bool JackGraphWatch::ReconcileConnections(Connections& entry, const std::set<std::string>& registered,
                                          bool quiet)
{
    bool waiting = false;
    bool missing = false;
    for (const std::string& own : entry.ports) {
        jack_port_t* port = jack_port_by_name(client_, own.c_str());
        if (!port)
            continue; // the stream's port is being taken down
        const bool output = (jack_port_flags(port) & JackPortIsOutput) != 0;
        const std::vector<std::string> now = ConnectionsOf(own);
        std::set<std::string>& wanted = entry.wanted[own];
        for (const std::string& other : now) {
            wanted.insert(other);
            entry.gone.erase({own, other});
        }
        for (auto it = wanted.begin(); it != wanted.end();) {
            const std::string& other = *it;
            const bool device = StartsWith(other, entry.devicePrefix);
            if (std::find(now.begin(), now.end(), other) != now.end()) {
                ++it;
                continue;
            }
            if (!Exists(other)) {
                entry.gone.insert({own, other});
                missing = missing || device;
                ++it;
                continue;
            }
            if (entry.gone.count({own, other}) || registered.count(other)) {
                // It is back: connected again. A port of a client not yet active refuses: the
                // next look tries again.
                const int rc = output ? jack_connect(client_, own.c_str(), other.c_str())
                                      : jack_connect(client_, other.c_str(), own.c_str());
                if (rc == 0 || rc == EEXIST) {
                    entry.gone.erase({own, other});
                } else {
                    missing = missing || device;
                    waiting = true;
                }
                ++it;
                continue;
            }
            // Both ends are there and not connected: removed by hand, once the server is quiet.
            if (quiet) {
                it = wanted.erase(it);
                continue;
            }
            waiting = true;
            missing = missing || device;
            ++it;
        }
    }
    entry.missing = missing;
    return waiting;
}

bool JackGraphWatch::ReconcilePort(Port& entry, const std::set<std::string>& registered)
{
    if (!Exists(entry.name)) {
        entry.refusals = 0;
        if (entry.present) {
            entry.present = false;
            entry.change(false);
        }
        return false;
    }
    bool taken = false;
    for (const std::string& other : ConnectionsOf(entry.name)) {
        if (StartsWith(other, entry.ownPrefix)) {
            entry.own.insert(other);
            taken = true;
        }
    }
    if (!taken && (!entry.present || registered.count(entry.name))) {
        // Back, and not connected yet. A connection refused (a client not active yet) is tried
        // again, less often each time.
        const auto now = std::chrono::steady_clock::now();
        if (entry.refusals > 0 && now < entry.retry)
            return true;
        for (const std::string& own : entry.own) {
            const int rc = jack_connect(client_, entry.name.c_str(), own.c_str());
            taken = taken || rc == 0 || rc == EEXIST;
        }
        if (!taken) {
            entry.refusals = std::min(entry.refusals + 1, 5);
            entry.retry = now + kLookAgain * (1 << entry.refusals); // 0.5 s, doubling up to 8 s
            return true;
        }
    }
    entry.refusals = 0;
    if (taken && !entry.present) {
        entry.present = true;
        entry.change(true);
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Entries

int JackGraphWatch::TrackConnections(const std::vector<std::string>& ports, const std::string& deviceClient)
{
    std::lock_guard lock(trackMutex_);
    Connections entry;
    entry.ports = ports;
    entry.devicePrefix = deviceClient + ":";
    for (const std::string& port : ports) {
        if (!Alive())
            break; // a server that has gone is not asked
        const std::vector<std::string> now = ConnectionsOf(port);
        entry.wanted[port].insert(now.begin(), now.end());
    }
    const int id = nextId_++;
    connections_.emplace(id, std::move(entry));
    return id;
}

int JackGraphWatch::TrackPort(const std::string& port, const std::string& ownPrefix, PortChange change)
{
    std::lock_guard lock(trackMutex_);
    const int id = nextId_++;
    // Taken by its owner just now: a port gone by the first look is reported gone then.
    Port entry{port, ownPrefix, std::move(change), {}, true};
    if (Alive()) {
        for (const std::string& other : ConnectionsOf(port))
            if (StartsWith(other, ownPrefix))
                entry.own.insert(other);
    }
    ports_.emplace(id, std::move(entry));
    Wake();
    return id;
}

void JackGraphWatch::Untrack(int id)
{
    std::lock_guard lock(trackMutex_);
    connections_.erase(id);
    ports_.erase(id);
}

bool JackGraphWatch::Missing(int id)
{
    std::lock_guard lock(trackMutex_);
    const auto it = connections_.find(id);
    return it != connections_.end() && it->second.missing;
}

} // namespace pf
