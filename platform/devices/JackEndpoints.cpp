// JACK session: endpoints. The ports of open wave devices and of open MIDI inputs, opened and
// closed on the worker, and the handles their users hold.

#include "platform/devices/JackSessionImpl.h"

#include <algorithm>

namespace pf {

// ---- on the worker

jack_port_t* JackSession::Impl::PortByName(Life& life, const std::string& name)
{
    return jack_port_by_name(life.client, name.c_str());
}

// An unregistered port gives an empty list, the same answer as a port without connections;
// ReconcileWave therefore looks up the other end by name before it decides what an absent
// connection means.
std::vector<std::string> JackSession::Impl::ConnectionsOf(Life& life, const std::string& name)
{
    jack_port_t* port = PortByName(life, name);
    return port ? Names(jack_port_get_all_connections(life.client, port)) : std::vector<std::string>{};
}

// The audio ports of a client that take sound (`sinks`) or give it, in the server's order.
std::vector<std::string> JackSession::Impl::DevicePorts(Life& life, const std::string& device, bool sinks)
{
    std::vector<std::string> ports;
    // JACK's full port names read "client:port". With the colon in the prefix, device "synth"
    // takes "synth:out_1" but not "synth2:out_1".
    const std::string prefix = device + ":";
    // The name pattern stays null because JACK reads it as a regular expression, where a dot or
    // bracket in a client's name would have a meaning of its own; the literal prefix test does the
    // filtering.
    for (std::string& name : Names(jack_get_ports(life.client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                  sinks ? JackPortIsInput : JackPortIsOutput))) {
        if (StartsWith(name, prefix))
            ports.push_back(std::move(name));
    }
    return ports;
}

// Runs in the worker's job. Each failure return comes before the slot is marked taken and the
// state is published, so a failed opening has no slot to give back, only ports, which
// UnregisterWave releases.
int JackSession::Impl::OpenWave(Life& life, const std::shared_ptr<WaveState>& wave, int channels)
{
    if (life.ended.load() || !life.client)
        return kWaveServerStopped;
    const bool output = wave->direction == WaveDirection::Output;
    // Directions are seen from the server: to play, the device must have ports that take sound, so
    // an output looks for JACK input ports.
    const std::vector<std::string> device = DevicePorts(life, wave->device, output);
    if (device.empty())
        return kWaveBadDeviceId;
    // The lowest free slot is found through waveTaken, not through a null in waves: Hold empties
    // waves[slot] while the endpoint still owns it, and CloseWave alone gives the number back.
    int slot = -1;
    for (int s = 0; s < kWaveSlots && slot < 0; ++s) {
        if (!life.waveTaken[static_cast<std::size_t>(s)])
            slot = s;
    }
    if (slot < 0)
        return kWaveNoMemory;
    wave->rate = life.rate.load();
    // A converter is made only when the server runs at another rate than the program; otherwise
    // none is set here, and ForgetConverted has nothing to clear.
    if (wave->rate != RateConverter::kProgramRate) {
        std::string error;
        wave->converter = RateConverter::Make(channels, wave->rate, error);
        if (!wave->converter) {
            std::lock_guard lock(keptMutex);
            rateText = error;
            return kWaveBadRate;
        }
        wave->frames.assign(kChunk * static_cast<std::size_t>(channels), 0.0f);
    }
    // Port names and connections are kept per key, so opening the same device in the same
    // direction again reuses both.
    std::vector<Channel>& known = this->channels[wave->key];
    for (int c = 0; c < channels; ++c) {
        // With nextOut at 5, a first stereo output gets out_5 and out_6 and leaves nextOut at 7.
        // Opened again under the same key with four channels, it keeps those two and adds out_7
        // and out_8.
        if (c >= static_cast<int>(known.size()))
            known.push_back({(output ? "out_" + std::to_string(nextOut++) : "in_" + std::to_string(nextIn++)), {}});
        Channel& channel = known[static_cast<std::size_t>(c)];
        jack_port_t* port = jack_port_register(life.client, channel.shortName.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                               output ? JackPortIsOutput : JackPortIsInput, 0);
        if (!port) {
            // If the second channel is refused, the first one's port is already registered and has
            // to go too.
            UnregisterWave(life, *wave);
            return life.ended.load() ? kWaveServerStopped : kWaveError;
        }
        wave->ports.push_back(port);
        // The server's full name is kept, not the short one: connecting and looking up by name
        // both need the client part.
        wave->names.emplace_back(jack_port_name(port));
    }
    wave->buffers.assign(wave->ports.size(), nullptr);
    wave->scratch.assign(kChunk * wave->ports.size(), 0);
    wave->life = &life;
    wave->slot = slot;
    wave->devicePrefix = wave->device + ":";
    life.waveTaken[static_cast<std::size_t>(slot)] = true;
    // Publishes a raw pointer to the period callback, which may read the state from this moment.
    // The ports, buffers, scratch space and converter must therefore be complete before this
    // store.
    life.waves[static_cast<std::size_t>(slot)].store(wave.get(), std::memory_order_seq_cst);
    for (std::size_t c = 0; c < wave->names.size(); ++c) {
        const std::string& own = wave->names[c];
        // The set merges the remembered connections with the device's port at the same index, so a
        // port found in both is connected once.
        std::set<std::string> others(known[c].connections.begin(), known[c].connections.end());
        // Four channels on a two-port device: channels 0 and 1 are paired with device ports, while
        // 2 and 3 get just the connections they had before.
        if (c < device.size())
            others.insert(device[c]);
        for (const std::string& other : others) {
            // One whose other end has gone fails; that does not matter here.
            if (output)
                jack_connect(life.client, own.c_str(), other.c_str());
            else
                jack_connect(life.client, other.c_str(), own.c_str());
        }
        // The server is asked what was really connected, so an attempt that failed above does not
        // enter the list that ReconcileWave restores.
        for (const std::string& other : ConnectionsOf(life, own))
            wave->wanted[own].insert(other);
    }
    waves.push_back(wave);
    return kWaveOk;
}

// The callers have the state out of its slot, or have not put it there yet. When the server has
// ended, JACK is not called; the lists are cleared all the same so that no stale port pointer
// stays behind.
void JackSession::Impl::UnregisterWave(Life& life, WaveState& wave)
{
    if (life.client && !life.ended.load()) {
        for (jack_port_t* port : wave.ports)
            jack_port_unregister(life.client, port);
    }
    wave.ports.clear();
    wave.names.clear();
}

void JackSession::Impl::CloseWave(const std::shared_ptr<WaveState>& wave, bool remember)
{
    waves.erase(std::remove(waves.begin(), waves.end(), wave), waves.end());
    Life* owner = wave->life;
    // A state whose opening failed comes here as well, through its handle's destructor, and
    // belongs to no lifetime.
    if (!owner)
        return;
    if (owner->client && !owner->ended.load()) {
        // Must come before UnregisterWave, which drops the connections and clears the names needed
        // to ask for them. The saved list replaces the old one, so a connection removed meanwhile
        // is not restored at the next opening, except the device's own port, which OpenWave adds
        // again.
        if (remember) {
            std::vector<Channel>& known = channels[wave->key];
            for (std::size_t c = 0; c < wave->names.size() && c < known.size(); ++c)
                known[c].connections = ConnectionsOf(*owner, wave->names[c]);
        }
        UnregisterWave(*owner, *wave);
    }
    // The slot is given back even when the server has ended, and last, after the ports are gone.
    if (wave->slot >= 0)
        owner->waveTaken[static_cast<std::size_t>(wave->slot)] = false;
}

// Registers the input's port on `life` and connects it to its source, when that is there.
void JackSession::Impl::TakeMidi(Life& life, MidiState& midi)
{
    // Midi::Close sets this flag on the user's thread, possibly while the state is still listed
    // here; a closed input must not take a new port and slot.
    if (midi.closed.load())
        return;
    int slot = -1;
    for (int s = 0; s < kMidiSlots && slot < 0; ++s) {
        if (!life.midiTaken[static_cast<std::size_t>(s)])
            slot = s;
    }
    // Failure is not reported: a new state simply keeps its null port, which is how the job in
    // OpenMidi recognises it.
    if (slot < 0)
        return;
    // Out of the slot of the lifetime it had (whose client is closed by now).
    if (Life* old = midi.life.load(); old && old != &life && midi.slot.load() >= 0)
        old->midis[static_cast<std::size_t>(midi.slot.load())].store(nullptr, std::memory_order_seq_cst);
    // Slot 0 gives "MIDI in 1". As a slot has one holder at a time, the names do not clash within
    // a lifetime.
    const std::string shortName = "MIDI in " + std::to_string(slot + 1);
    jack_port_t* port =
        jack_port_register(life.client, shortName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!port)
        return;
    midi.portName = jack_port_name(port);
    midi.port.store(port);
    life.midiTaken[static_cast<std::size_t>(slot)] = true;
    midi.slot.store(slot);
    // Stored after the slot number, because Midi::Close reads the lifetime first and the slot
    // second: whoever sees the new lifetime also sees the slot that goes with it.
    midi.life.store(&life);
    midi.refusals = 0;
    // A refused connection does not fail the opening. The port stays, and the gone flag makes
    // ReconcileMidi try again once the source is there.
    const bool connected = jack_connect(life.client, midi.source.c_str(), midi.portName.c_str()) == 0;
    life.midis[static_cast<std::size_t>(slot)].store(&midi, std::memory_order_seq_cst);
    // The exchange counts a loss on the change from present to gone: two failures in a row add one
    // to losses, and a success between them makes it two.
    if (connected)
        midi.gone.store(false);
    else if (!midi.gone.exchange(true))
        midi.losses.fetch_add(1);
}

void JackSession::Impl::CloseMidi(const std::shared_ptr<MidiState>& midi)
{
    midis.erase(std::remove(midis.begin(), midis.end(), midi), midis.end());
    Life* owner = midi->life.load();
    if (!owner)
        return;
    // Exchanging the pointer for null lets one call unregister the port; a later one finds nothing
    // to do.
    if (jack_port_t* port = midi->port.exchange(nullptr); port && owner->client && !owner->ended.load())
        jack_port_unregister(owner->client, port);
    // Freed after the port is unregistered, because the next input in this slot registers the same
    // short name.
    if (const int slot = midi->slot.load(); slot >= 0)
        owner->midiTaken[static_cast<std::size_t>(slot)] = false;
}

// Keeps what the period callback may still read.
void JackSession::Impl::Keep(std::shared_ptr<void> state)
{
    // Called both from users' threads (Hold, the open calls) and from the worker's jobs, hence the
    // lock.
    std::lock_guard lock(keptMutex);
    kept.push_back(std::move(state));
}

// ---- wave endpoints

JackSession::Wave::Wave(WaveDirection direction, int channels, WaveDoneProc done, void* context)
    : state_(std::make_shared<State>(direction, channels, done, context))
{
}

int JackSession::OpenWave(WaveDirection direction, const std::string& device, int channels, WaveDoneProc done,
                          void* context, std::shared_ptr<Wave>& wave)
{
    wave.reset();
    // A nonzero answer is an error code and goes straight to the caller, with the handle already
    // reset to null.
    if (const int rc = Begin())
        return rc;
    std::shared_ptr<Wave> opened(new Wave(direction, channels, done, context));
    std::shared_ptr<WaveState> state = opened->state_;
    state->device = device;
    // The direction is part of the key so that a client used both ways keeps separate channel
    // lists, and an input does not inherit an "out_" name.
    state->key = (direction == WaveDirection::Input ? "in:" : "out:") + device;
    // Shared, not a local variable: a job that gave no answer in time may still write its result
    // after this call has returned.
    auto result = std::make_shared<int>(kWaveNoAnswer);
    Impl* impl = impl_;
    const bool answered = impl_->Run([impl, state, channels, result](const Job& job) {
        Life* life = impl->life.load();
        if (!life || job.abandoned.load()) {
            *result = kWaveServerStopped;
            return;
        }
        *result = impl->OpenWave(*life, state, channels);
        if (*result == kWaveOk && job.abandoned.load()) {
            // Its caller gave up on it meanwhile.
            life->waves[static_cast<std::size_t>(state->slot)].store(nullptr);
            impl->CloseWave(state, false);
        }
    });
    if (!answered) {
        // The worker may still open the ports: whatever it opens belongs to the lifetime let go.
        impl_->Keep(state);
        return kWaveNoAnswer;
    }
    if (*result != kWaveOk)
        return *result;
    opened->lifetime_ = state->life ? state->life->number : 0;
    opened->slot_ = state->slot;
    wave = std::move(opened);
    return kWaveOk;
}

// Connections are remembered only through an earlier Close(true); this call then does nothing, as
// the handle is already closed.
JackSession::Wave::~Wave()
{
    Close(false);
}

// Empties the slot, then waits for a callback that may have read the pointer before. The slot
// number stays reserved, so Resume can put the state back in the same place.
void JackSession::Wave::Hold()
{
    if (closed_ || !state_->life)
        return;
    state_->life->waves[static_cast<std::size_t>(slot_)].store(nullptr, std::memory_order_seq_cst);
    if (!state_->life->Quiet()) {
        // A callback that does not leave: the pump is let go with it, and its ports are taken away.
        Impl* impl = JackSession::Get().impl_;
        // Kept because the callback may still be reading the state after the handle has gone.
        impl->Keep(state_);
        closed_ = true;
        std::shared_ptr<State> state = state_;
        impl->Post([impl, state](const Job&) { impl->CloseWave(state, false); });
    }
}

void JackSession::Wave::Resume()
{
    if (closed_ || !state_->life)
        return;
    state_->life->waves[static_cast<std::size_t>(slot_)].store(state_.get(), std::memory_order_seq_cst);
}

// Neither takes a lock nor empties the slot: a caller that wants the period callback away from the
// converter calls Hold first.
void JackSession::Wave::ForgetConverted()
{
    if (closed_ || !state_->converter)
        return;
    state_->converter->Clear();
}

// When the callback does not leave, `remember` has no effect: Hold has already posted a closing
// that saves no connections.
void JackSession::Wave::Close(bool remember)
{
    if (closed_)
        return;
    Hold();
    if (closed_)
        return; // the period callback did not leave: Hold has let the ports go
    closed_ = true;
    std::shared_ptr<State> state = state_;
    Impl* impl = JackSession::Get().impl_;
    // The job captures the state and not the handle, which may be destroyed before the worker gets
    // to it.
    impl->Post([impl, state, remember](const Job&) { impl->CloseWave(state, remember); });
}

bool JackSession::Wave::Ended() const
{
    return JackSession::Get().Ended(lifetime_);
}

WaveBufferPump& JackSession::Wave::Pump()
{
    return state_->pump;
}

int JackSession::Wave::Channels() const
{
    return state_->pump.Channels();
}

bool JackSession::Wave::Missing() const
{
    // Written by ReconcileWave. Only ports of the wave's own device count; a lost connection to
    // another client leaves it false.
    return state_->missing.load();
}

// ---- MIDI endpoints

std::shared_ptr<JackSession::Midi> JackSession::OpenMidi(const std::string& source, MidiProc proc, void* context,
                                                         std::string& error)
{
    const int rc = Begin();
    if (rc == kWaveNoAnswer) {
        error = "The MIDI input \"" + source + "\" cannot be opened: " + NoAnswerText();
        return nullptr;
    }
    if (rc != kWaveOk) {
        error = "The MIDI input \"" + source + "\" cannot be opened: the JACK sound server is not running.";
        return nullptr;
    }
    auto state = std::make_shared<Midi::State>();
    state->source = source;
    state->proc = proc;
    state->context = context;
    auto result = std::make_shared<int>(0); // 0 taken, 1 no source, 2 no port, 3 no server
    Impl* impl = impl_;
    const bool answered = impl_->Run([impl, state, result](const Job& job) {
        Life* life = impl->life.load();
        if (!life || life->ended.load() || !life->client || job.abandoned.load()) {
            *result = 3;
            return;
        }
        // Tested here because TakeMidi accepts an absent source and waits for its return, whereas
        // a first opening is to fail.
        if (!Impl::PortByName(*life, state->source)) {
            *result = 1;
            return;
        }
        impl->midis.push_back(state);
        impl->TakeMidi(*life, *state);
        if (!state->port.load()) {
            impl->midis.pop_back();
            *result = 2;
            return;
        }
        if (job.abandoned.load()) {
            // The caller has given up, so nobody will close this input: the same steps as
            // Midi::Close are taken here, flag first, then slot, then port.
            state->closed.store(true);
            if (const int slot = state->slot.load(); slot >= 0)
                life->midis[static_cast<std::size_t>(slot)].store(nullptr);
            impl->CloseMidi(state);
        }
    });
    if (!answered) {
        impl_->Keep(state);
        error = "The MIDI input \"" + source + "\" cannot be opened: " + NoAnswerText();
        return nullptr;
    }
    switch (*result) {
    case 1: error = "The MIDI input \"" + source + "\" is not available."; return nullptr;
    case 2: error = "The MIDI input \"" + source + "\" could not be opened."; return nullptr;
    case 3:
        error = "The MIDI input \"" + source + "\" cannot be opened: the JACK sound server is not running.";
        return nullptr;
    default: break;
    }
    // The handle is made after the last failure return, so a failed opening runs no Midi
    // destructor and posts no closing.
    std::shared_ptr<Midi> midi(new Midi());
    midi->state_ = state;
    return midi;
}

// Takes an input's state out of its slot of `life`, when it is there.
static bool Leave(Life* life, MidiState& state)
{
    const int slot = state.slot.load();
    if (!life || slot < 0)
        return false;
    MidiState* expected = &state;
    // Compare and exchange, since the slot may have passed to another input or been emptied
    // already; a plain store of null could silence that other input.
    return life->midis[static_cast<std::size_t>(slot)].compare_exchange_strong(expected, nullptr,
                                                                               std::memory_order_seq_cst);
}

JackSession::Midi::~Midi()
{
    Close();
}

void JackSession::Midi::Close()
{
    // The exchange lets one caller through, so an explicit Close followed by the destructor closes
    // once.
    if (!state_ || state_->closed.exchange(true, std::memory_order_seq_cst))
        return;
    Impl* impl = JackSession::Get().impl_;
    // From here the period callback calls the function no more. The state leaves its slot first;
    // a callback that read the flag or the slot before has entered its period before, and is
    // waited for on whichever lifetime it may run: after that none reads the state.
    std::shared_ptr<State> state = state_;
    Life* owner = state->life.load();
    Leave(owner, *state);
    // Two lifetimes are waited on because the worker may have replaced the one the input was on,
    // and a callback of either could still hold the state.
    for (Life* life : {owner, impl->life.load()}) {
        if (life && !life->Quiet())
            impl->Keep(state);
    }
    impl->Post([impl, state](const Job&) {
        // The worker may have put it into a new lifetime's slot meanwhile (before it saw the flag).
        if (Life* now = state->life.load(); now && Leave(now, *state) && !now->Quiet())
            impl->Keep(state);
        impl->CloseMidi(state);
    });
}

bool JackSession::Midi::Gone() const
{
    return state_ && state_->gone.load();
}

unsigned JackSession::Midi::Losses() const
{
    // The count shows a source that went and came back between two looks, when Gone reads false
    // both times.
    return state_ ? state_->losses.load() : 0;
}

} // namespace pf
