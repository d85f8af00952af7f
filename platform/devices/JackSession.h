#pragma once
// The program's one client of a JACK server ("Pebblefuzz"), talking to libjack directly. A client
// lives as long as its server: a lifetime begins when a server answers and ends when the server
// shuts down (JACK's shutdown notification) or stops answering. The client holds the ports of
// every open wave device and of every open JACK MIDI input, and its period callback serves them
// all; its graph notifications take a device or a MIDI source that goes and comes back again.
// Wave devices exchange 44100 Hz frames on any server: the period callback converts them to and
// from the server's rate. A server whose rate changes while it runs ends the lifetime (the devices
// fall silent at once), so that its devices are opened again for the new rate.
//
// Every call that waits on the server (open, activate, register, connect, close) runs on the
// session's own worker thread, one after another; a caller waits for it at most kDeadline, and
// reads what the call found only when it ended in time. Past that the caller hears kWaveNoAnswer.
// A call that changes the server's graph (register, connect) past it takes the server as not
// answering: the lifetime is let go, and the worker closes the client once the call that waits
// returns (if ever). A question (the lists of clients and sources) or the open of a lifetime where
// none runs leaves the lifetime as it is: a slow server's late answer is taken by the next call
// (a client opened late is kept), and nothing is taken for absent meanwhile.
// Because the worker makes every call in order, every client of an ended lifetime is closed before
// the next lifetime's client is opened, as jack2's client table requires. The client of a server
// that shut down is closed once the library's thread that brought the notice has ended: a close
// cancels that thread wherever it is, and one cancelled inside a lock of the library's holds up
// every later open and close of the process for good.
//
// A worker held past the deadline in a client open (a slow server, or jack2's shared store in
// /dev/shm locked by a JACK program that ended while it held it) is left behind: a fresh worker
// serves the next calls, and the one left behind, if its open ever returns, makes what it opened
// the running lifetime and ends. Until then the JACK library opens no client in this process (its
// open holds a lock of its own), so none is tried and kWaveNoAnswer says so.
//
// Clients opened by another library (PortAudio's probe for a JACK server) are refused on a thread
// inside RefuseOtherClients: such a client could not outlive its server, and a locked store would
// hold the probe, and every ALSA device with it, for good.
//
// The period callback takes no lock and allocates nothing: the endpoints it serves sit in fixed
// slots of atomic pointers, and one taken out of its slot is freed only after the callback has
// left it.
//
// Threads: everything here from any thread but the period callback's; the functions given to a
// MIDI endpoint run on the period callback's thread.

#include "platform/devices/WaveBufferPump.h"
#include "platform/devices/WaveDevice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pf {

class JackSession {
public:
    // The longest a caller waits for the server.
    static constexpr std::chrono::milliseconds kDeadline{2000};
    // Open endpoints of one lifetime at most (of each kind).
    static constexpr int kWaveSlots = 64;
    static constexpr int kMidiSlots = 16;

    // The process's session (made on first use, kept until the process ends).
    static JackSession& Get();

    // Makes sure a lifetime runs, opening a client when none does (and closing first the one of
    // an ended lifetime). kWaveOk, kWaveServerDown (no server) or kWaveNoAnswer.
    int Begin();
    // A lifetime runs now (its server has not gone and has not stopped answering).
    bool Running() const;
    // The number of the lifetime that runs or ran last (0: none yet).
    uint64_t Lifetime() const;
    // True when lifetime `number` has ended.
    bool Ended(uint64_t number) const;

    // The message for kWaveNoAnswer ("The JACK server does not answer."): names jack2's store
    // only when a client open is held on a lock (the store's, left locked), and says when the
    // JACK library can open no client any more until the program is restarted.
    std::string NoAnswerText() const;
    // The message for kWaveBadRate: names the server's rate and the program's.
    std::string RateText() const;
    // The server's name (JACK_DEFAULT_SERVER, else "default") and the message for no server.
    static std::string ServerName();
    static std::string ServerDownText();

    // A client on the server with audio ports, in the server's order; the program's own clients
    // are left out. `sinks`: its input ports (a device to play to), `sources`: its outputs.
    struct AudioClient {
        std::string name;
        int sinks = 0;
        int sources = 0;
    };
    // Begins a lifetime when none runs. Empty without a server; `result` (when given) is then
    // Begin's code (kWaveServerDown, kWaveNoAnswer), else kWaveOk. A list the server does not
    // give within the deadline is empty with kWaveNoAnswer (never a part of it); the lifetime
    // goes on, and a later call has it.
    std::vector<AudioClient> AudioClients(int* result = nullptr);
    // The full names of the MIDI output ports of other clients (the MIDI sources); as above.
    std::vector<std::string> MidiSources(int* result = nullptr);

    // While one lives, JACK clients that another library opens on this thread are refused (the
    // library finds no server), so that its probe neither opens a client nor waits on JACK.
    class RefuseOtherClients {
    public:
        RefuseOtherClients();
        ~RefuseOtherClients();
        RefuseOtherClients(const RefuseOtherClients&) = delete;
        RefuseOtherClients& operator=(const RefuseOtherClients&) = delete;
    };

    // Tests: runs on the worker just before each client open (to hold it there as a locked store
    // would). Empty: none.
    void SetBeforeOpen(std::function<void()> hook);
    // Tests: runs on the worker in each list of clients or sources, once the list's first entry
    // is taken (to hold it there as a slow server would). Empty: none.
    void SetInQuery(std::function<void()> hook);
    // Tests: runs on the JACK library's notification thread after each notice of the server's
    // (graph, rate, shutdown) has been taken, to hold the thread there as a slow notice would.
    // Empty: none.
    void SetOnNotice(std::function<void()> hook);

    // One open wave device's ports.
    class Wave;
    // Opens ports for `channels` channels of `device` (a client's name), connected to its ports
    // in order and to whatever the same device's ports were connected to before (in this run of
    // the program, on any server). An output plays from the pump (silence while it is not
    // running), an input fills it; the pump's frames are at 44100 Hz on any server, converted
    // (band-limited) to and from the server's rate. kWaveOk or a code (kWaveBadRate where that
    // conversion cannot be made).
    int OpenWave(WaveDirection direction, const std::string& device, int channels, WaveDoneProc done,
                 void* context, std::shared_ptr<Wave>& wave);

    // One open JACK MIDI input.
    class Midi;
    // `time`: the time of the message's frame (the time of the period's first frame and the
    // message's place in the period at the server's rate), in pf::ms32's clock.
    using MidiProc = void (*)(void* context, const uint8_t* bytes, std::size_t size, uint32_t time);
    // Opens an input port connected to `source` (a full port name). It stays open across server
    // restarts: once a server answers again it is taken again (as soon as the server is seen back,
    // or at Begin). Answers null and the reason in `error` when it cannot be opened.
    std::shared_ptr<Midi> OpenMidi(const std::string& source, MidiProc proc, void* context, std::string& error);

    // What the worker and the period callback keep (defined with the session).
    struct Impl;

private:
    JackSession();
    Impl* impl_; // kept until the process ends
    friend class Wave;
    friend class Midi;
};

class JackSession::Wave {
public:
    ~Wave();
    Wave(const Wave&) = delete;
    Wave& operator=(const Wave&) = delete;

    WaveBufferPump& Pump();
    int Channels() const;
    // Takes the pump out of the period callback and puts it back: between the two, the pump is
    // not touched by the callback (for Reset). Never waits on the server.
    void Hold();
    void Resume();
    // Between Hold and Resume: forgets what an output's rate conversion keeps ready from buffers
    // already returned, so that none of it plays after a reset.
    void ForgetConverted();
    // Takes the ports away (the pump is out of the callback when it returns); never waits on the
    // server. `remember`: their connections are kept for the next opening of the device.
    void Close(bool remember);
    // The device misses a connection it had (its client has gone, or is back and not connected
    // yet).
    bool Missing() const;
    // The lifetime the ports belong to has ended.
    bool Ended() const;

    struct State; // what the worker and the period callback share

private:
    friend class JackSession;
    Wave(WaveDirection direction, int channels, WaveDoneProc done, void* context);

    uint64_t lifetime_ = 0;
    int slot_ = -1;
    bool closed_ = false;
    std::shared_ptr<State> state_;
};

class JackSession::Midi {
public:
    ~Midi();
    Midi(const Midi&) = delete;
    Midi& operator=(const Midi&) = delete;
    // When it returns, the function given is not running and will not be called again. Never
    // waits on the server.
    void Close();
    // The source has gone (or its server has): nothing arrives until it is back.
    bool Gone() const;
    // How many times the source has gone since the input opened.
    unsigned Losses() const;

    struct State; // what the worker and the period callback share

private:
    friend class JackSession;
    Midi() = default;
    std::shared_ptr<State> state_;
};

} // namespace pf
