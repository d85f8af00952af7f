/*
 * Lists, finds and opens MIDI inputs from two systems: ALSA ports through RtMidi, JACK ports
 * through the session's own client. An entry's `api` decides which way Open takes, and a JACK
 * entry also carries a mark before its name. Open closes the previous input first, so either `in`
 * or `jack` is set, not both. Gone and Losses follow the JACK side alone, through `live`, which
 * other threads may read while Open and Close change it.
 */
#include "platform/devices/MidiInput.h"

#include "platform/Clock.h"
#include "platform/devices/JackSession.h"
#include "platform/devices/QuietAudioLibraries.h"
#include "platform/devices/WaveDevice.h"

#include <RtMidi.h>

#include <algorithm>
#include <atomic>

namespace pf {
namespace {

// The ALSA sequencer through the MIDI library, where it exists; a JACK server's MIDI goes through
// the program's own client (JackSession).
bool AlsaSequencer()
{
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), RtMidi::LINUX_ALSA) != apis.end() && AlsaSequencerAvailable();
}

struct ErrorSink {
    std::string text;
};

// Keeps the last message whatever its type, so a mere warning also leaves text behind.
void KeepError(RtMidiError::Type, const std::string& text, void* user)
{
    static_cast<ErrorSink*>(user)->text = text;
}

// A constructor failure arrives as an exception, since no error callback is set yet; later errors
// go to `sink` instead of being thrown. The input keeps the sink's address, so the sink must
// outlive it.
std::unique_ptr<RtMidiIn> MakeInput(RtMidi::Api api, ErrorSink& sink)
{
    QuietAudioLibraries();
    try {
        auto in = std::make_unique<RtMidiIn>(api, std::string(kOwnClientName) + " MIDI in", 100);
        in->setErrorCallback(&KeepError, &sink);
        return in;
    } catch (const RtMidiError& e) {
        sink.text = e.getMessage();
        return nullptr;
    }
}

} // namespace

std::vector<MidiPortInfo> MidiInputList(const std::vector<std::string>& alsa, const std::vector<std::string>& jack)
{
    std::vector<MidiPortInfo> list;
    for (const std::string& name : alsa)
        list.push_back({name, static_cast<int>(RtMidi::LINUX_ALSA)});
    for (const std::string& port : jack)
        list.push_back({kJackMidiMark + port, static_cast<int>(RtMidi::UNIX_JACK)});
    return list;
}

// Gives the full port name that OpenMidi expects. An ALSA name that happens to begin with the mark
// stays whole.
std::string MidiPortName(const MidiPortInfo& port)
{
    const std::string mark = kJackMidiMark;
    if (port.api == RtMidi::UNIX_JACK && port.name.compare(0, mark.size(), mark) == 0)
        return port.name.substr(mark.size());
    return port.name;
}

// An exact listed name wins over an unmarked JACK name, hence two passes: with the JACK port "X"
// (listed with its mark) at 0 and an ALSA port "X" at 1, "X" finds 1. Among duplicates the first
// is taken; no match gives -1.
int FindMidiInput(const std::vector<MidiPortInfo>& list, const std::string& name)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].name == name)
            return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].api == RtMidi::UNIX_JACK && MidiPortName(list[i]) == name)
            return static_cast<int>(i);
    }
    return -1;
}

// An ALSA failure leaves only that half empty. The JACK half may open a client and wait for the
// server; its result code is not asked for, so a missing server simply looks like no sources.
std::vector<MidiPortInfo> ListMidiInputs()
{
    std::vector<std::string> alsa;
    if (AlsaSequencer()) {
        ErrorSink sink;
        if (auto in = MakeInput(RtMidi::LINUX_ALSA, sink)) {
            const unsigned count = in->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                std::string name = in->getPortName(i);
                if (!name.empty())
                    alsa.push_back(std::move(name));
            }
        }
    }
    return MidiInputList(alsa, JackSession::Get().MidiSources());
}

struct MidiInput::Impl {
    ErrorSink sink;
    std::unique_ptr<RtMidiIn> in;
    Proc proc = nullptr;
    void* context = nullptr;
    MidiPortInfo port;
    // A JACK server's port, taken again after the server's restarts. Read from any thread through
    // `live`; every one opened is kept as long as the input, for a reader that still holds it.
    std::shared_ptr<JackSession::Midi> jack;
    std::atomic<JackSession::Midi*> live{nullptr};
    std::atomic<unsigned> lossesBefore{0}; // of the ports closed
    std::vector<std::shared_ptr<JackSession::Midi>> retired;

    // Runs on the library's thread. The library's delta time is dropped and the message is stamped
    // on arrival with the clock JACK messages use.
    static void Received(double, std::vector<unsigned char>* message, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        if (message && !message->empty())
            self->proc(self->context, message->data(), message->size(), ms32());
    }

    // Opens `port` by its name: ports come and go, and their numbers with them.
    std::unique_ptr<RtMidiIn> OpenPort(std::string& error)
    {
        // Text left from an earlier attempt would make the check after openPort refuse a good
        // port.
        sink.text.clear();
        auto in = MakeInput(static_cast<RtMidi::Api>(port.api), sink);
        if (!in) {
            error = sink.text.empty() ? "The MIDI system is not available." : sink.text;
            return nullptr;
        }
        const unsigned count = in->getPortCount();
        unsigned index = count;
        for (unsigned i = 0; i < count; ++i) {
            if (in->getPortName(i) == port.name) {
                index = i;
                break;
            }
        }
        if (index == count) {
            error = "The MIDI input \"" + port.name + "\" is not available.";
            return nullptr;
        }
        in->ignoreTypes(true, false, true); // keep clock and song position; drop sysex and sensing
        // Set before the port opens, so that the first message already goes to the receiver and
        // not to the library's queue.
        in->setCallback(&Impl::Received, this);
        in->openPort(index, "in");
        if (!in->isPortOpen() || !sink.text.empty()) {
            error = sink.text.empty() ? "The MIDI input \"" + port.name + "\" could not be opened." : sink.text;
            in->cancelCallback();
            return nullptr;
        }
        return in;
    }
};

MidiInput::MidiInput() : impl_(std::make_unique<Impl>()) {}

MidiInput::~MidiInput()
{
    Close();
}

bool MidiInput::Open(const MidiPortInfo& port, Proc proc, void* context, std::string& error)
{
    // Comes before any check, so a refused Open still leaves the previous input closed.
    Close();
    if (!proc) {
        error = "No receiver for the MIDI input.";
        return false;
    }
    if (port.api == RtMidi::UNIX_JACK) {
        impl_->jack = JackSession::Get().OpenMidi(MidiPortName(port), proc, context, error);
        impl_->live.store(impl_->jack.get());
        return impl_->jack != nullptr;
    }
    if (port.api != RtMidi::LINUX_ALSA || !AlsaSequencer()) {
        error = "The MIDI input \"" + port.name + "\" cannot be opened: its MIDI system is not running.";
        return false;
    }
    // Set before the library starts its thread, which reads them.
    impl_->proc = proc;
    impl_->context = context;
    impl_->port = port;
    impl_->in = impl_->OpenPort(error);
    return impl_->in != nullptr;
}

void MidiInput::Close()
{
    if (impl_->jack) {
        impl_->live.store(nullptr);
        impl_->jack->Close();
        // Carries the count over to later inputs: 2 losses here and 1 on the next JACK input make
        // Losses answer 3.
        impl_->lossesBefore.fetch_add(impl_->jack->Losses());
        impl_->retired.push_back(std::move(impl_->jack));
    }
    if (!impl_->in)
        return;
    impl_->in->closePort();
    impl_->in->cancelCallback();
    impl_->in.reset();
}

bool MidiInput::IsOpen() const
{
    return impl_->in != nullptr || impl_->jack != nullptr;
}

// False for an ALSA input and when nothing is open, as `live` is null then.
bool MidiInput::Gone() const
{
    const JackSession::Midi* jack = impl_->live.load();
    return jack && jack->Gone();
}

unsigned MidiInput::Losses() const
{
    const JackSession::Midi* jack = impl_->live.load();
    return impl_->lossesBefore.load() + (jack ? jack->Losses() : 0);
}

} // namespace pf
