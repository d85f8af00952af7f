#include "platform/devices/MidiInput.h"

#include "platform/devices/JackGraphWatch.h"
#include "platform/devices/QuietAudioLibraries.h"
#include "platform/devices/WaveDevice.h"

#include <RtMidi.h>

#include <atomic>

namespace pf {
namespace {

// The interface to use: the ALSA sequencer on desktops, JACK where that is what runs.
RtMidi::Api ChooseApi()
{
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    auto compiled = [&](RtMidi::Api api) {
        for (RtMidi::Api a : apis)
            if (a == api)
                return true;
        return false;
    };
    if (compiled(RtMidi::LINUX_ALSA) && AlsaSequencerAvailable())
        return RtMidi::LINUX_ALSA;
    if (compiled(RtMidi::UNIX_JACK) && JackServerRunning())
        return RtMidi::UNIX_JACK;
    return RtMidi::UNSPECIFIED;
}

struct ErrorSink {
    std::string text;
};

void KeepError(RtMidiError::Type, const std::string& text, void* user)
{
    static_cast<ErrorSink*>(user)->text = text;
}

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

std::vector<MidiPortInfo> ListMidiInputs()
{
    std::vector<MidiPortInfo> list;
    const RtMidi::Api api = ChooseApi();
    if (api == RtMidi::UNSPECIFIED)
        return list;
    ErrorSink sink;
    auto in = MakeInput(api, sink);
    if (!in)
        return list;
    const unsigned count = in->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        std::string name = in->getPortName(i);
        if (!name.empty())
            list.push_back({name, static_cast<int>(api)});
    }
    return list;
}

struct MidiInput::Impl {
    ErrorSink sink;
    std::unique_ptr<RtMidiIn> in;
    Proc proc = nullptr;
    void* context = nullptr;
    MidiPortInfo port;
    // Set by the watch's thread: the port has gone, and how often it went.
    std::atomic<bool> gone{false};
    std::atomic<unsigned> losses{0};
    std::shared_ptr<JackGraphWatch> watch;
    int watchId = 0;

    static void Received(double, std::vector<unsigned char>* message, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        if (message && !message->empty())
            self->proc(self->context, message->data(), message->size());
    }

    // Opens `port` by its name: ports come and go, and their numbers with them.
    std::unique_ptr<RtMidiIn> OpenPort(std::string& error)
    {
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
    Close();
    if (!proc) {
        error = "No receiver for the MIDI input.";
        return false;
    }
    if (port.api == RtMidi::UNSPECIFIED || port.api != ChooseApi()) {
        error = port.api == RtMidi::UNIX_JACK
                    ? "The MIDI input \"" + port.name + "\" cannot be opened: the JACK sound server is not running."
                    : "The MIDI input \"" + port.name + "\" cannot be opened: its MIDI system is not running.";
        return false;
    }
    // Set before the library starts its thread, which reads them.
    impl_->proc = proc;
    impl_->context = context;
    impl_->port = port;
    impl_->in = impl_->OpenPort(error);
    if (!impl_->in)
        return false;
    impl_->gone.store(false);
    if (port.api == RtMidi::UNIX_JACK) {
        impl_->watch = JackGraphWatch::Shared();
        if (impl_->watch)
            impl_->watchId = impl_->watch->TrackPort(port.name, std::string(kOwnClientName) + " MIDI in",
                                                     [impl = impl_.get()](bool present) {
                                                         if (!present)
                                                             impl->losses.fetch_add(1);
                                                         impl->gone.store(!present);
                                                     });
    }
    return true;
}

void MidiInput::Close()
{
    // The watch first: when Untrack returns, it no longer reports on the port.
    if (impl_->watch) {
        impl_->watch->Untrack(impl_->watchId);
        impl_->watch.reset();
        impl_->watchId = 0;
    }
    impl_->gone.store(false);
    if (!impl_->in)
        return;
    impl_->in->closePort();
    impl_->in->cancelCallback();
    impl_->in.reset();
}

bool MidiInput::IsOpen() const
{
    return impl_->in != nullptr;
}

bool MidiInput::Gone() const
{
    return impl_->gone.load();
}

unsigned MidiInput::Losses() const
{
    return impl_->losses.load();
}

} // namespace pf
