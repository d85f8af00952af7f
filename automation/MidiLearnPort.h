#pragma once
// Where a mapping dialog learns a MIDI source: the port arms the MIDI control server with its
// window id, and the control key the server posts for that id (from the MIDI driver's thread,
// through the program's UI-post sink) is handed to the dialog on the user-interface thread.
// Disarming goes through the server that was armed, never through a controller, which may be
// gone by then; the port disarms as it goes.
//
// User-interface thread only (the post itself comes from any thread).

#include <functional>

#include "platform/UiPost.h"

class PFMidiControlServer;

namespace pf {

class UiPostReceivers;

class MidiLearnPort {
public:
    // receivers: where the posts for this port arrive (none: the owner calls learned itself).
    MidiLearnPort(UiPostReceivers* receivers, std::function<void(int key)> learned);
    ~MidiLearnPort();
    MidiLearnPort(const MidiLearnPort&) = delete;
    MidiLearnPort& operator=(const MidiLearnPort&) = delete;

    UiWindowId WindowId() const { return reinterpret_cast<UiWindowId>(this); }
    // The next learnable message on the server is posted to this port, once.
    void Arm(PFMidiControlServer& server);
    // Nothing more is posted here (a post already on its way still arrives).
    void Disarm();

private:
    UiPostReceivers* receivers_;
    PFMidiControlServer* armed_ = nullptr;
};

} // namespace pf
