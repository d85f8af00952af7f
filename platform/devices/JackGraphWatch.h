#pragma once
// Watches a JACK server for ports that go away and come back, and takes them again. When the client
// behind a device restarts (or is killed and started again), its ports vanish and every connection
// to them goes with them; the server makes none of them again when the ports return. The watch
// follows two kinds of entries:
//
//  - the ports of an open audio stream: every connection they have is remembered; when the port at
//    the other end of one returns, the connection is made again. A connection that a user removes
//    while both ends stay is forgotten (once the server has been quiet for a moment, so that a port
//    still being taken down is not mistaken for a deliberate disconnection);
//  - a port the program reads from (a MIDI source): its owner is told when it goes; when it is
//    back, the program's ports it fed are connected to it again and the owner is told so.
//
// The server's notifications (port registration, client registration, connections) only wake the
// watch's own thread; every query and every connection is made there, never on a server thread.
//
// Threads: Track*, Untrack and Missing from any thread but the watch's own; the functions given to
// TrackPort run on the watch's thread and must not call back into the watch. Nothing here runs on
// the audio thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

typedef struct _jack_client jack_client_t;

namespace pf {

class JackGraphWatch {
public:
    // Called on the watch's thread: false when the port has gone, true when it is back and
    // connected to the program again.
    using PortChange = std::function<void(bool present)>;

    // The watch of the running JACK server, shared by its users; none when no server runs. A
    // watch whose server has shut down is replaced by a new one once a server runs again.
    static std::shared_ptr<JackGraphWatch> Shared();
    ~JackGraphWatch();
    JackGraphWatch(const JackGraphWatch&) = delete;
    JackGraphWatch& operator=(const JackGraphWatch&) = delete;

    // The ports of one stream (full names, in channel order) whose connections are kept;
    // `deviceClient`: the client of the device they play to or record from. Their connections
    // now are remembered at once. Answers the entry's id.
    int TrackConnections(const std::vector<std::string>& ports, const std::string& deviceClient);
    // A port to follow, connected now to ports of the program whose full names begin with
    // `ownPrefix`: those are the ones connected to it again. Answers the entry's id.
    int TrackPort(const std::string& port, const std::string& ownPrefix, PortChange change);
    // Forgets an entry; when it returns, nothing of it runs any more.
    void Untrack(int id);
    // An entry of TrackConnections misses a connection to its device that it had (the device has
    // gone, or has come back and is not connected yet).
    bool Missing(int id);

    // False once the server has shut down.
    bool Alive() const;

private:
    struct Connections {
        std::vector<std::string> ports;
        std::string devicePrefix;                                // "client:"
        std::map<std::string, std::set<std::string>> wanted;     // port -> other ends
        std::set<std::pair<std::string, std::string>> gone;      // other end seen absent
        bool missing = false;
    };
    struct Port {
        std::string name;
        std::string ownPrefix;
        PortChange change;
        std::set<std::string> own; // the program's ports it feeds
        bool present = true;
        int refusals = 0;                             // connections refused in a row
        std::chrono::steady_clock::time_point retry{}; // the next try after a refusal
    };

    JackGraphWatch() = default;
    bool Start();
    void Run();
    // One look at the server after a batch of notifications; `registered`: ports registered
    // since the last look. True when it must look again soon: a disconnection waits for the
    // server to be quiet, or a connection was refused.
    bool Reconcile(const std::set<std::string>& registered, bool quiet);
    bool ReconcileConnections(Connections& entry, const std::set<std::string>& registered, bool quiet);
    // True when a connection was refused and is to be tried again.
    bool ReconcilePort(Port& entry, const std::set<std::string>& registered);
    bool Exists(const std::string& port);
    std::vector<std::string> ConnectionsOf(const std::string& port);

    static void PortRegistered(unsigned id, int registered, void* arg);
    static void ClientRegistered(const char* name, int registered, void* arg);
    static void PortConnected(unsigned a, unsigned b, int connected, void* arg);
    static void Shutdown(void* arg);
    void Wake();

    jack_client_t* client_ = nullptr;
    std::thread thread_;
    std::atomic<bool> dead_{false}; // the server shut down (set by its notification)

    // Between the server's notifications and the watch's thread.
    std::mutex eventMutex_;
    std::condition_variable eventCondition_;
    bool stop_ = false;
    bool events_ = false;
    std::set<std::string> registered_;
    std::chrono::steady_clock::time_point lastEvent_{};

    // The entries; held by the watch's thread through a whole look.
    std::mutex trackMutex_;
    int nextId_ = 1;
    std::map<int, Connections> connections_;
    std::map<int, Port> ports_;
};

} // namespace pf
