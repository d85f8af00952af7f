#pragma once
// What the tests on the JACK fixture share: waiting for a condition, measuring a sine in what a
// device gave back, a test client that listens to a port and keeps what it heard, a test client
// with one MIDI output port, one that plays a MIDI clock and control changes on it, and a loop-back
// device that can close and open again, and the fixture's server killed, stopped and started again.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace jacktest {

using Clock = std::chrono::steady_clock;

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Amplitude of frequency `hz` in `x` (Goertzel) sampled at `rate`, in the units of the samples.
template <class T>
double Amplitude(const T* x, std::size_t n, double hz, double rate = 44100.0)
{
    const double w = 2 * 3.14159265358979323846 * hz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = static_cast<double>(x[i]) + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

// The frequency of the strongest tone between `low` and `high` Hz in `x` sampled at `rate`, to a
// tenth of a hertz.
template <class T>
double StrongestTone(const T* x, std::size_t n, double rate, double low, double high)
{
    auto peak = [&](double from, double to, double step) {
        double best = from, level = -1;
        for (double hz = from; hz <= to; hz += step) {
            if (const double a = Amplitude(x, n, hz, rate); a > level) {
                level = a;
                best = hz;
            }
        }
        return best;
    };
    const double coarse = peak(low, high, 1.0);
    return peak(coarse - 1.0, coarse + 1.0, 0.05);
}

// A JACK client of the test with one input, connected to a port it names, keeping the last
// 2^19 frames it heard (almost six seconds).
class Ear {
public:
    static constexpr std::size_t kRing = 1 << 19;

    explicit Ear(const char* name)
    {
        jack_status_t status{};
        client_ = jack_client_open(name, JackNoStartServer, &status);
        if (!client_)
            return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Ear::Process, this);
        jack_set_client_registration_callback(client_, &Ear::ClientRegistered, this);
        if (!port_ || jack_activate(client_) != 0)
            Close();
    }
    ~Ear() { Close(); }
    Ear(const Ear&) = delete;
    Ear& operator=(const Ear&) = delete;

    bool Ok() const { return client_ != nullptr; }
    jack_client_t* Client() const { return client_; }
    bool Listen(const std::string& source) { return jack_connect(client_, source.c_str(), jack_port_name(port_)) == 0; }
    bool Hears(const std::string& source) const { return jack_port_connected_to(port_, source.c_str()) != 0; }
    // The full names of the ports connected to a port of the server.
    std::vector<std::string> ConnectionsOf(const std::string& port) const
    {
        std::vector<std::string> names;
        jack_port_t* p = jack_port_by_name(client_, port.c_str());
        const char** list = p ? jack_port_get_all_connections(client_, p) : nullptr;
        for (std::size_t i = 0; list && list[i]; ++i)
            names.emplace_back(list[i]);
        if (list)
            jack_free(list);
        return names;
    }
    uint64_t Frames() const { return frames_.load(std::memory_order_acquire); }
    // How many other clients the ear has seen leave the server (counted once the library's
    // notification thread is through with each departure).
    unsigned Departures() const { return departures_.load(); }

    // The last n frames heard (n at most half the ring, so the period callback does not write
    // into what is copied while it is copied).
    std::vector<float> Last(std::size_t n) const
    {
        const uint64_t end = Frames();
        std::vector<float> out(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = ring_[(end - n + i) % kRing];
        return out;
    }

    void Close()
    {
        if (client_)
            jack_client_close(client_);
        client_ = nullptr;
    }

private:
    static int Process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<Ear*>(arg);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->port_, frames));
        uint64_t at = self->frames_.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < frames; ++i)
            self->ring_[(at + i) % kRing] = in[i];
        self->frames_.store(at + frames, std::memory_order_release);
        return 0;
    }

    static void ClientRegistered(const char*, int registered, void* arg)
    {
        if (!registered)
            static_cast<Ear*>(arg)->departures_.fetch_add(1);
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::vector<float> ring_ = std::vector<float>(kRing, 0.0f);
    std::atomic<uint64_t> frames_{0};
    std::atomic<unsigned> departures_{0};
};

// Closes `other` and then the ear once it has seen `other` leave (or after a generous time). A
// client's close cancels the library's notification thread of the client wherever it is; the ear's
// thread takes a lock of the library's while it takes a departure, and cancelled inside it, it
// would leave every later client open and close of the process waiting forever.
template <class Other>
void CloseOneAfterTheOther(std::unique_ptr<Other>& other, std::unique_ptr<Ear>& ear)
{
    if (ear && ear->Ok() && other && other->Ok()) {
        const unsigned seen = ear->Departures();
        other.reset();
        WaitUntil([&] { return ear->Departures() > seen; }, std::chrono::seconds(20));
    }
    other.reset();
    ear.reset();
}

// A client of the test with one MIDI output port (or one of another type). The owner starts it with its period callback
// and closes it before anything that callback reads goes away.
class JackMidiOut {
public:
    JackMidiOut(const char* clientName, const char* portName, const char* type = JACK_DEFAULT_MIDI_TYPE)
    {
        jack_status_t status{};
        client_ = jack_client_open(clientName, JackNoStartServer, &status);
        if (client_)
            port_ = jack_port_register(client_, portName, type, JackPortIsOutput, 0);
    }
    ~JackMidiOut() { Close(); }
    JackMidiOut(const JackMidiOut&) = delete;
    JackMidiOut& operator=(const JackMidiOut&) = delete;

    bool Ok() const { return client_ && port_; }
    std::string PortName() const { return jack_port_name(port_); }
    jack_client_t* Client() const { return client_; }
    jack_port_t* Port() const { return port_; }

    void Start(JackProcessCallback process, void* arg)
    {
        if (!Ok())
            return;
        jack_set_process_callback(client_, process, arg);
        jack_set_xrun_callback(client_, &JackMidiOut::Xrun, this);
        jack_activate(client_);
    }
    // The periods the server reported late (any client's, the program's too) since the start.
    unsigned Xruns() const { return xruns_.load(); }
    // When it returns, the period callback no longer runs.
    void Close()
    {
        if (client_)
            jack_client_close(client_);
        client_ = nullptr;
        port_ = nullptr;
    }

private:
    static int Xrun(void* arg)
    {
        static_cast<JackMidiOut*>(arg)->xruns_.fetch_add(1);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::atomic<unsigned> xruns_{0};
};

// A JACK MIDI port that plays a MIDI clock: start, then clocks at a tempo, until stopped.
class ClockSender {
public:
    explicit ClockSender(const char* client = "pf_clock_sender") : out_(client, "clock")
    {
        out_.Start(&ClockSender::Process, this);
    }
    ~ClockSender() { out_.Close(); }
    bool Ok() const { return out_.Ok(); }
    std::string PortName() const { return out_.PortName(); }
    // Clocks at `bpm`, each at its exact frame at the server's rate.
    void Start(double bpm)
    {
        const jack_nframes_t rate = out_.Client() ? jack_get_sample_rate(out_.Client()) : 44100;
        framesPerClock_.store(static_cast<double>(rate) * 60.0 / (bpm * 24.0));
        command_.store(1);
    }
    void Stop() { command_.store(2); }
    // A control change on channel 1.
    void Control(uint8_t number, uint8_t value)
    {
        control_.store(static_cast<int>(number) << 8 | value);
        command_.store(3);
    }
    // How many control changes the period callback has written to the port.
    int ControlsSent() const { return controlsSent_.load(); }
    jack_port_t* Port() const { return out_.Port(); }
    // Disturbances of the clock's steady frames: periods the server reported late, and periods of
    // the sender's that did not follow on from the last one (a period it missed).
    unsigned Disturbances() const { return out_.Xruns() + gaps_.load(); }

private:
    static int Process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<ClockSender*>(arg);
        const jack_nframes_t first = jack_last_frame_time(self->out_.Client());
        if (self->running_ && first != self->expected_)
            self->gaps_.fetch_add(1);
        self->expected_ = first + frames;
        void* buffer = jack_port_get_buffer(self->out_.Port(), frames);
        jack_midi_clear_buffer(buffer);
        const int command = self->command_.exchange(0);
        if (command == 1) {
            const uint8_t start = 0xFA;
            jack_midi_event_write(buffer, 0, &start, 1);
            self->running_ = true;
            self->next_ = 1.0;
        } else if (command == 2) {
            const uint8_t stop = 0xFC;
            jack_midi_event_write(buffer, 0, &stop, 1);
            self->running_ = false;
        } else if (command == 3) {
            const int control = self->control_.load();
            const uint8_t message[3] = {0xB0, static_cast<uint8_t>(control >> 8), static_cast<uint8_t>(control & 0x7F)};
            if (jack_midi_event_write(buffer, 0, message, 3) == 0)
                self->controlsSent_.fetch_add(1);
        }
        if (self->running_) {
            while (self->next_ < frames) {
                const uint8_t clock = 0xF8;
                jack_midi_event_write(buffer, static_cast<jack_nframes_t>(self->next_), &clock, 1);
                self->next_ += self->framesPerClock_.load();
            }
            self->next_ -= frames;
        }
        return 0;
    }

    JackMidiOut out_;
    std::atomic<int> command_{0};
    std::atomic<double> framesPerClock_{918.75};
    std::atomic<int> control_{0};
    std::atomic<int> controlsSent_{0};
    std::atomic<unsigned> gaps_{0};
    bool running_ = false;
    double next_ = 0.0;
    jack_nframes_t expected_ = 0;  // the first frame of the next period, when none is missed
};

// A JACK client of the test with one output that plays a sine of `hz` at the server's rate.
class ToneClient {
public:
    ToneClient(const char* name, double hz) : out_(name, "out", JACK_DEFAULT_AUDIO_TYPE), hz_(hz)
    {
        rate_ = out_.Client() ? jack_get_sample_rate(out_.Client()) : 44100;
        out_.Start(&ToneClient::Process, this);
    }
    ~ToneClient() { out_.Close(); }
    bool Ok() const { return out_.Ok(); }
    bool Play(const std::string& sink)
    {
        return jack_connect(out_.Client(), out_.PortName().c_str(), sink.c_str()) == 0;
    }
    void Close() { out_.Close(); }

private:
    static int Process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<ToneClient*>(arg);
        auto* out = static_cast<float*>(jack_port_get_buffer(self->out_.Port(), frames));
        const double step = 2 * 3.14159265358979323846 * self->hz_ / self->rate_;
        for (jack_nframes_t i = 0; i < frames; ++i) {
            out[i] = static_cast<float>(0.4 * std::sin(self->phase_));
            self->phase_ = std::fmod(self->phase_ + step, 2 * 3.14159265358979323846);
        }
        return 0;
    }

    JackMidiOut out_;
    double hz_;
    double rate_ = 44100;
    double phase_ = 0;
};

// Sends a message again and again, a few times a second, until its effect is seen: one period
// the server drops on a loaded machine can lose a message between two JACK clients, but not ten.
template <class Send, class Seen>
bool SendUntilSeen(Send send, Seen seen, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        send();
        if (WaitUntil(seen, std::chrono::milliseconds(300)))
            return true;
    }
    return false;
}

// A loop-back device of the test's own, like the fixture's: a client with two inputs and two
// outputs that copies what comes in to the outputs. Closing it takes its ports away, as a device
// whose program ends; opening it again brings them back under the same names.
class LoopClient {
public:
    explicit LoopClient(const char* name)
    {
        jack_status_t status{};
        client_ = jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                                   &status);
        if (!client_)
            return;
        for (int c = 0; c < 2; ++c) {
            in_[c] = jack_port_register(client_, ("in_" + std::to_string(c + 1)).c_str(),
                                        JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            out_[c] = jack_port_register(client_, ("out_" + std::to_string(c + 1)).c_str(),
                                         JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        }
        jack_set_process_callback(client_, &LoopClient::Process, this);
        if (!in_[0] || !in_[1] || !out_[0] || !out_[1] || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~LoopClient()
    {
        if (client_)
            jack_client_close(client_);
    }
    LoopClient(const LoopClient&) = delete;
    LoopClient& operator=(const LoopClient&) = delete;
    bool Ok() const { return client_ != nullptr; }

private:
    static int Process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<LoopClient*>(arg);
        for (int c = 0; c < 2; ++c)
            std::memcpy(jack_port_get_buffer(self->out_[c], frames), jack_port_get_buffer(self->in_[c], frames),
                        sizeof(float) * frames);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::array<jack_port_t*, 2> in_{};
    std::array<jack_port_t*, 2> out_{};
};

// Keeps a test's client of a server that died for good, never closed and never used again: the
// JACK library frees such clients itself at the process's next client open. Kept where the leak
// checker sees it.
template <class T>
void LeaveToTheLibrary(std::unique_ptr<T>& object)
{
    static auto* kept = new std::vector<void*>(); // never destroyed
    kept->push_back(object.release());
}

// The fixture's JACK server, killed by its process id as a crash ends it (or stopped, as a server
// that hangs), and started again under the same name with its loop-back devices by the fixture's
// own script. A test that kills or stops it starts it again before it ends, so the tests after it
// have their server. The test's ctest entry gives the script, its folder and the loop-back
// program in PF_JACK_FIXTURE_SCRIPT, PF_JACK_FIXTURE_DIR and PF_JACK_LOOPDEV.
//
// Given a name (`own`, a letter or two: the JACK library fails on server names much longer than 20
// characters), it is instead a server of the test's own, named and kept in a folder apart from the
// fixture's by it, to which the process's JACK clients go from here on (so it is made
// before anything opens a client). It runs from Restart, at the rate and period asked, until the
// object ends.
class FixtureServer {
public:
    explicit FixtureServer(const std::string& own = {}) : own_(own)
    {
        for (auto [name, field] : {std::pair{"PF_JACK_FIXTURE_SCRIPT", &script_}, std::pair{"PF_JACK_FIXTURE_DIR", &dir_},
                                   std::pair{"PF_JACK_LOOPDEV", &loopdev_}, std::pair{"JACK_DEFAULT_SERVER", &name_}}) {
            const char* value = std::getenv(name);
            *field = value ? value : "";
        }
        if (!own_.empty() && Known()) {
            name_ += "_" + own_;
            dir_ += "/own_" + own_;
            setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        }
    }
    ~FixtureServer()
    {
        if (!own_.empty()) {
            Shut();
            return;
        }
        if (stopped_)
            Signal(SIGCONT);
        if (killed_)
            Restart();
    }
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    bool Known() const { return !script_.empty() && !dir_.empty() && !loopdev_.empty() && !name_.empty(); }

    bool Kill()
    {
        killed_ = true;
        return Signal(SIGKILL);
    }
    // The server stops answering, and answers again.
    bool Stop()
    {
        stopped_ = true;
        return Signal(SIGSTOP);
    }
    bool Continue()
    {
        stopped_ = false;
        return Signal(SIGCONT);
    }

    // A start that does not finish in a generous time is ended and tried once more (the script
    // first stops what the last try left).
    bool Restart(int rate = 44100, int period = 256)
    {
        const std::string command = "mkdir -p '" + dir_ + "' && timeout -k 5 120 bash '" + script_ + "' start '" +
                                    dir_ + "' '" + name_ + "' '" + loopdev_ + "' " + std::to_string(rate) + " " +
                                    std::to_string(period) + " >>'" + dir_ + "/restart.log' 2>&1";
        bool up = false;
        for (int attempt = 0; attempt < 2 && !up; ++attempt)
            up = std::system(command.c_str()) == 0;
        killed_ = !up;
        return up;
    }

    // Stops the server and its devices by their process ids, as the fixture does at the end.
    void Shut()
    {
        const std::string command = "timeout -k 5 60 bash '" + script_ + "' stop '" + dir_ + "' '" + name_ + "' >>'" +
                                    dir_ + "/restart.log' 2>&1";
        if (Known() && std::system(command.c_str()) != 0)
            std::fprintf(stderr, "the test's own server %s did not stop cleanly\n", name_.c_str());
    }

private:
    bool Signal(int signal) const
    {
        std::ifstream file(dir_ + "/jackd.pid");
        pid_t pid = 0;
        if (!(file >> pid) || pid <= 0)
            return false;
        return ::kill(pid, signal) == 0;
    }

    std::string own_, script_, dir_, loopdev_, name_;
    bool killed_ = false;
    bool stopped_ = false;
};

} // namespace jacktest
