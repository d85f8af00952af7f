#pragma once
// The program's ports on a JACK server outlive the streams behind them. PortAudio's JACK host API
// registers fresh ports for every stream it opens and numbers them by a counter that only grows
// ("out_0", "out_1", then "out_2", "out_3" for the next stream), and it drops every connection of
// a stream's ports whenever the stream stops. So each time audio restarts, whatever a user or a
// session manager connected to the program would be lost. The keeper gives the ports of a device's
// channels the names they had the first time that device was opened, remembers their connections
// before a stream stops and makes them again after it starts.
//
// It talks to the server through a client of its own that has no ports and is never activated (so
// nothing of it runs on a server thread). A device is known by its direction and its name; a
// channel's connections are kept under its device, so ports opened on another device never inherit
// the first device's routing.
//
// Threads: any thread but the streams' callbacks; calls are serialised inside. Nothing here runs
// on the audio thread.
//
// The keeper's client also hears at once when the server goes away (JACK's shutdown notification):
// it then tells its owner and never calls into that client again, not even to close it.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/devices/WaveDevice.h"

typedef struct _jack_client jack_client_t;

namespace pf {

class JackPortKeeper {
public:
    // `streamClient`: the name under which the streams' own client shows on the server.
    // `serverGone`: called once, on a thread of the JACK library, when the server goes away; it
    // must do no more than set a flag.
    explicit JackPortKeeper(std::string streamClient, std::function<void()> serverGone = {});
    ~JackPortKeeper();
    JackPortKeeper(const JackPortKeeper&) = delete;
    JackPortKeeper& operator=(const JackPortKeeper&) = delete;

    // Opens the keeper's client now, so that the loss of the server is heard before any stream
    // opens; false without a server.
    bool Watch();
    // True once the server went away.
    bool Gone() const { return gone_.load(); }

    // The full names of the streams' ports now; taken just before a stream opens.
    std::set<std::string> StreamPorts();

    // After a stream of `device` opened: its ports are those not in `before`, in channel order.
    // Each takes the name its channel had before (when that name is free); returns their full
    // names, as they are now.
    std::vector<std::string> Adopt(WaveDirection direction, const std::string& device,
                                   const std::set<std::string>& before);

    // Before the stream stops: what each of its ports is connected to.
    void Remember(WaveDirection direction, const std::string& device, const std::vector<std::string>& ports);
    // After it started: the remembered connections, made again (those whose other end is gone are
    // passed over).
    void Restore(WaveDirection direction, const std::string& device, const std::vector<std::string>& ports);

private:
    struct Channel {
        std::string shortName;                // the port's name without the client
        std::vector<std::string> connections; // full names of the ports at the other end
    };
    using Key = std::string;

    bool Connected();
    static void ServerGone(int code, const char* reason, void* self);
    static Key KeyOf(WaveDirection direction, const std::string& device);

    std::mutex mutex_;
    const std::string streamClient_;
    jack_client_t* client_ = nullptr;
    bool tried_ = false;
    const std::function<void()> serverGone_;
    std::atomic<bool> gone_{false};
    std::map<Key, std::vector<Channel>> channels_;
};

} // namespace pf
