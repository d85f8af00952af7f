#pragma once
// The program's MIDI input device layer: the ALSA sequencer's ports (over RtMidi) and a JACK
// server's MIDI ports (through the program's own JACK client, which takes an open port again after
// the server restarts), both where both run. Ports are listed by name, a JACK port's marked
// ("JACK: client:port") so that the two kinds can be told apart; an open port hands every message (channel
// messages and clock, start, continue, stop and song position; no system exclusive, no active
// sensing) to a function on the MIDI driver's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pf {

struct MidiPortInfo {
    std::string name; // as listed
    int api = 0;      // the MIDI library's interface (ALSA sequencer or JACK)
};

// The mark of a JACK port's listed name.
inline constexpr const char* kJackMidiMark = "JACK: ";
// The port's name on its own side: a JACK port's full name (without the mark), else the name.
std::string MidiPortName(const MidiPortInfo& port);

// The MIDI input ports of the system now: the ALSA sequencer's, then a JACK server's. Empty when
// there is no MIDI system; never prints.
std::vector<MidiPortInfo> ListMidiInputs();
// The same from given lists (ALSA port names, JACK full port names).
std::vector<MidiPortInfo> MidiInputList(const std::vector<std::string>& alsa, const std::vector<std::string>& jack);
// The index in `list` of the port stored as `name`, -1 when none: its listed name, or a JACK
// port's name without the mark (as stored before both kinds were listed).
int FindMidiInput(const std::vector<MidiPortInfo>& list, const std::string& name);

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
