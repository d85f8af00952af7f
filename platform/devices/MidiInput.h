#pragma once
// The program's MIDI input device layer: the ALSA sequencer (over RtMidi) where it exists, else a
// JACK server's MIDI ports (through the program's own JACK client, which takes an open port again
// after the server restarts). Ports are listed by name; an open port hands every message (channel
// messages and clock, start, continue, stop and song position; no system exclusive, no active
// sensing) to a function on the MIDI driver's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pf {

struct MidiPortInfo {
    std::string name;
    int api = 0; // the MIDI library's interface (ALSA sequencer or JACK)
};

// The MIDI input ports of the system now. Empty when there is no MIDI system; never prints.
std::vector<MidiPortInfo> ListMidiInputs();

class MidiInput {
public:
    // Called on the driver thread with one complete message and its time (pf::ms32's clock): for
    // a JACK port the time of its own frame in the server's period, else the time it arrived.
    using Proc = void (*)(void* context, const uint8_t* bytes, std::size_t size, uint32_t time);

    MidiInput();
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // Opens the port of that name. On failure answers false and leaves the reason in `error`.
    bool Open(const MidiPortInfo& port, Proc proc, void* context, std::string& error);
    // Closes the port; when it returns, `proc` is not running and will not be called again.
    void Close();
    bool IsOpen() const;
    // The open port has gone away; it is taken again when it is back. Any thread.
    bool Gone() const;
    // How many times an open port has gone away since this input was made. Any thread.
    unsigned Losses() const;

private:
    struct Impl;

    std::unique_ptr<Impl> impl_;
};

} // namespace pf
