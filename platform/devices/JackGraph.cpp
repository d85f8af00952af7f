// JACK session: the graph. After the server's notifications the worker looks at the connections
// of every open endpoint, and connects again what a client that went and came back had.

#include "platform/devices/JackSessionImpl.h"

#include <algorithm>
#include <cerrno>

namespace pf {

// One look at the server after a batch of notifications. True when it must look again soon:
// a disconnection waits for the server to be quiet, or a connection was refused.
bool JackSession::Impl::Reconcile()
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

bool JackSession::Impl::ReconcileWave(Life& life, WaveState& wave, const std::set<std::string>& fresh, bool quiet)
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

bool JackSession::Impl::ReconcileMidi(Life& life, MidiState& midi, const std::set<std::string>& fresh)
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

} // namespace pf
