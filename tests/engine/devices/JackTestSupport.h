#pragma once
// What the tests on the JACK fixture share: waiting for a condition, measuring a sine in what a
// device gave back, and a test client with one MIDI output port.

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <thread>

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

// Amplitude of frequency `hz` in `x` (Goertzel), in the units of the samples.
template <class T>
double Amplitude(const T* x, std::size_t n, double hz)
{
    const double w = 2 * 3.14159265358979323846 * hz / 44100.0;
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

// A client of the test with one MIDI output port. The owner starts it with its period callback
// and closes it before anything that callback reads goes away.
class JackMidiOut {
public:
    JackMidiOut(const char* clientName, const char* portName)
    {
        jack_status_t status{};
        client_ = jack_client_open(clientName, JackNoStartServer, &status);
        if (client_)
            port_ = jack_port_register(client_, portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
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
        jack_activate(client_);
    }
    // When it returns, the period callback no longer runs.
    void Close()
    {
        if (client_)
            jack_client_close(client_);
        client_ = nullptr;
        port_ = nullptr;
    }

private:
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
};

} // namespace jacktest
