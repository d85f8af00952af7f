/*
 * Carries port names and connections from one stream of a device to the next. Around an open, the
 * caller takes StreamPorts as a snapshot and hands it to Adopt, which finds the new ports by
 * difference and returns the names that Remember and Restore then work on. Position k in that list
 * stands for entry k of the device's record in channels_, so its order must be kept. Public calls
 * that reach the server take mutex_ and go through Connected, and without a server they do nothing
 * or return empty results.
 */
#include "platform/devices/JackPortKeeper.h"

#include <jack/jack.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace pf {
namespace {

// The number PortAudio put after the last '_' of a port's name ("out_12": 12); ports of one
// stream are numbered in channel order.
long PortNumber(const std::string& name)
{
    const std::size_t underscore = name.rfind('_');
    if (underscore == std::string::npos)
        return -1;
    return std::strtol(name.c_str() + underscore + 1, nullptr, 10);
}

// Takes over a list the JACK library allocated: the names are copied before it is freed. A null
// list, which is how JACK reports no matches, gives an empty vector.
std::vector<std::string> Names(const char** list)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; list && list[i]; ++i)
        names.emplace_back(list[i]);
    if (list)
        jack_free(list);
    return names;
}

} // namespace

JackPortKeeper::JackPortKeeper(std::string streamClient, std::function<void()> serverGone)
    : streamClient_(std::move(streamClient)), serverGone_(std::move(serverGone))
{
}

JackPortKeeper::~JackPortKeeper()
{
    // A client of a server that went away is left alone: closing it can crash in the JACK library.
    if (client_ && !gone_.load())
        jack_client_close(client_);
}

// The caller holds mutex_. The client is opened on the first call only, so a failed first attempt
// keeps this false from then on.
bool JackPortKeeper::Connected()
{
    if (!tried_) {
        tried_ = true;
        jack_status_t status{};
        const std::string name = std::string(kOwnClientName) + " ports";
        client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (client_)
            jack_on_info_shutdown(
                client_, [](jack_status_t code, const char* reason, void* self) { ServerGone(code, reason, self); },
                this);
    }
    return client_ != nullptr && !gone_.load();
}

// Runs without mutex_, which is why gone_ is atomic; it is set first, so the owner's callback
// already finds Gone() true.
void JackPortKeeper::ServerGone(int, const char*, void* self)
{
    auto* keeper = static_cast<JackPortKeeper*>(self);
    keeper->gone_.store(true);
    if (keeper->serverGone_)
        keeper->serverGone_();
}

bool JackPortKeeper::Watch()
{
    std::lock_guard lock(mutex_);
    return Connected();
}

JackPortKeeper::Key JackPortKeeper::KeyOf(WaveDirection direction, const std::string& device)
{
    return (direction == WaveDirection::Input ? "in:" : "out:") + device;
}

std::set<std::string> JackPortKeeper::StreamPorts()
{
    std::lock_guard lock(mutex_);
    std::set<std::string> ports;
    if (!Connected())
        return ports;
    // The colon keeps out clients whose name merely begins the same: "app:" does not match
    // "app2:out_0".
    const std::string prefix = streamClient_ + ":";
    for (std::string& name : Names(jack_get_ports(client_, nullptr, nullptr, 0))) {
        if (name.compare(0, prefix.size(), prefix) == 0)
            ports.insert(std::move(name));
    }
    return ports;
}

std::vector<std::string> JackPortKeeper::Adopt(WaveDirection direction, const std::string& device,
                                               const std::set<std::string>& before)
{
    // Must come before the lock below: StreamPorts locks mutex_ itself, and that mutex is not
    // recursive.
    const std::set<std::string> now = StreamPorts();
    std::lock_guard lock(mutex_);
    std::vector<std::string> ports;
    if (!Connected())
        return ports;
    for (const std::string& name : now) {
        if (!before.count(name))
            ports.push_back(name);
    }
    // The set yields names in text order, with "out_10" ahead of "out_2"; comparing the numbers
    // restores channel order.
    std::sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
        return PortNumber(a) < PortNumber(b);
    });
    const std::string prefix = streamClient_ + ":";
    std::vector<Channel>& channels = channels_[KeyOf(direction, device)];
    for (std::size_t k = 0; k < ports.size(); ++k) {
        const std::string shortName = ports[k].substr(prefix.size());
        // A channel seen for the first time sets the name to keep. If a first open gave out_0 and
        // out_1, a second giving out_2 and out_3 has them renamed to out_0 and out_1.
        if (k >= channels.size()) {
            channels.push_back({shortName, {}});
            continue;
        }
        const std::string wanted = channels[k].shortName;
        if (wanted == shortName || jack_port_by_name(client_, (prefix + wanted).c_str()))
            continue;
        jack_port_t* port = jack_port_by_name(client_, ports[k].c_str());
        // The entry changes only when the rename succeeds, so the returned names are ones the
        // server knows.
        if (port && jack_port_rename(client_, port, wanted.c_str()) == 0)
            ports[k] = prefix + wanted;
    }
    return ports;
}

void JackPortKeeper::Remember(WaveDirection direction, const std::string& device,
                              const std::vector<std::string>& ports)
{
    std::lock_guard lock(mutex_);
    if (!Connected())
        return;
    std::vector<Channel>& channels = channels_[KeyOf(direction, device)];
    for (std::size_t k = 0; k < ports.size() && k < channels.size(); ++k) {
        jack_port_t* port = jack_port_by_name(client_, ports[k].c_str());
        // An unconnected port clears its channel's list, while a port that is not found leaves the
        // earlier list standing.
        if (port)
            channels[k].connections = Names(jack_port_get_all_connections(client_, port));
    }
}

void JackPortKeeper::Restore(WaveDirection direction, const std::string& device,
                             const std::vector<std::string>& ports)
{
    std::lock_guard lock(mutex_);
    if (!Connected())
        return;
    const auto it = channels_.find(KeyOf(direction, device));
    if (it == channels_.end())
        return;
    // jack_connect takes the source first, and an input stream's own port is the destination.
    const bool input = direction == WaveDirection::Input;
    for (std::size_t k = 0; k < ports.size() && k < it->second.size(); ++k) {
        for (const std::string& other : it->second[k].connections) {
            // A connection the stream made itself is there already (EEXIST); one whose other end
            // has gone fails. Neither matters.
            if (input)
                jack_connect(client_, other.c_str(), ports[k].c_str());
            else
                jack_connect(client_, ports[k].c_str(), other.c_str());
        }
    }
}

} // namespace pf
