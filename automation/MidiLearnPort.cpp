/*
 * Registers a callback under the port's own address, then arms one server at a time to post
 * learned keys to that address.
 */
#include "automation/MidiLearnPort.h"

#include "appwindows/SoundfilePreview.h"
#include "patch/PFMidiControl.h"

namespace pf {

MidiLearnPort::MidiLearnPort(UiPostReceivers* receivers, std::function<void(int key)> learned)
    : receivers_(receivers)
{
    if (receivers_) {
        receivers_->Register(WindowId(), [learned = std::move(learned)](const UiPostMessage& message) {
            if (message.code == kUiMidiLearn)
                learned(static_cast<int>(message.first));
        });
    }
}

MidiLearnPort::~MidiLearnPort()
{
    // Unregistering comes first, so the dialog's callback is gone before the server is disarmed.
    if (receivers_)
        receivers_->Unregister(WindowId());
    Disarm();
}

void MidiLearnPort::Arm(PFMidiControlServer& server)
{
    Disarm();
    armed_ = &server;
    armed_->SetLearnWindow(WindowId());
}

void MidiLearnPort::Disarm()
{
    // Another port may have armed this server since; its registration must stay.
    if (armed_ && armed_->LearnWindow() == WindowId())
        armed_->ClearLearnWindow();
    armed_ = nullptr;
}

} // namespace pf
