#include "engine/RealTimeEng.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/RealTimeEngPreview.h"
#include "engine/SoundfilePath.h"
#include "patch/PFMidiControl.h"
#include "platform/Clock.h"
#include "platform/Contracts.h"
#include "signal/SGDynSigContext.h"

namespace pf {

SGMutex& GraphOnlyDocument::GraphLock()
{
    return context_.Mutex();
}

void GraphOnlyDocument::ProcessBlock()
{
    context_.ProcessBlock();
}

double GraphOnlyDocument::Tempo() const
{
    return TempoOfSamplesPerTick(context_.SamplesPerTick());
}

bool GraphOnlyDocument::IsPlaying() const
{
    return context_.IsRunning();
}

double GraphOnlyDocument::SongPosition() const
{
    return context_.SongPosition();
}

void GraphOnlyDocument::SetSongPosition(double ticks)
{
    context_.SetSongPosition(ticks);
}

double GraphOnlyDocument::SamplesPerTick() const
{
    return context_.SamplesPerTick();
}

void GraphOnlyDocument::SetSamplesPerTick(double samplesPerTick)
{
    context_.SetSamplesPerTick(samplesPerTick);
}

void GraphOnlyDocument::Play()
{
    context_.SetRunning(true);
}

void GraphOnlyDocument::Stop()
{
    context_.SetRunning(false);
}

} // namespace pf

namespace {

constexpr int kFrames = static_cast<int>(SGBlockLength);

int WholeTicks(double position)
{
    if (!(position == position))
        return 0;
    if (position >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (position <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(position);
}

std::vector<int> ChannelCounts(int listSize, int (KSWaveStream::*count)(int) const, const KSWaveStream& stream)
{
    std::vector<int> counts(static_cast<size_t>(std::max(listSize, 1)), 2);
    for (int i = 1; i < listSize; ++i)
        counts[static_cast<size_t>(i)] = (stream.*count)(i);
    return counts;
}

// The routing of the used pairs onto the stream's devices as it lists them now.
template <class Devices, class Used>
pf::EngineRouting RouteOnStream(const KSWaveStream& stream, const Devices& inDevice, const Devices& outDevice,
                                const Used& usedIn, const Used& usedOut)
{
    const std::vector<int> inChannels = ChannelCounts(static_cast<int>(stream.InputDeviceNames().size()),
                                                      &KSWaveStream::GetInputDeviceChannelCount, stream);
    const std::vector<int> outChannels = ChannelCounts(static_cast<int>(stream.OutputDeviceNames().size()),
                                                       &KSWaveStream::GetOutputDeviceChannelCount, stream);
    pf::DirectionRequest inRequest;
    inRequest.device = inDevice;
    inRequest.used = usedIn;
    inRequest.deviceChannels = inChannels;
    pf::DirectionRequest outRequest;
    outRequest.device = outDevice;
    outRequest.used = usedOut;
    outRequest.deviceChannels = outChannels;
    return pf::ComputeEngineRouting(inRequest, outRequest);
}

} // namespace

// Hands the controllers input's channel messages to the MIDI control server.
class TRealTimeEngine::ServerHandler final : public KSMidiMessageHandler {
public:
    explicit ServerHandler(TRealTimeEngine& engine) : engine_(engine) {}
    void MidiMessage(uint8_t status, uint8_t data1, uint8_t data2) override
    {
        engine_.Server().MidiMessage(status, data1, data2);
    }

private:
    TRealTimeEngine& engine_;
};

TRealTimeEngine::TRealTimeEngine(std::shared_ptr<pf::WaveSystem> waveDevices)
    : TRealTimeEngine(std::move(waveDevices), pf::ListMidiInputs())
{
    midiLister_ = [] { return pf::ListMidiInputs(); };
}

TRealTimeEngine::TRealTimeEngine(std::shared_ptr<pf::WaveSystem> waveDevices, std::vector<pf::MidiPortInfo> midiDevices)
    : stream_(std::make_unique<KSWaveStream>(std::move(waveDevices))),
      controllersInput_(std::make_unique<KSMidiIn>(midiDevices)),
      syncInput_(std::make_unique<KSMidiIn>(std::move(midiDevices))),
      handler_(std::make_unique<ServerHandler>(*this))
{
    inDevice[0] = stream_->InputDeviceNames().size() > 1 ? 1 : 0;
    outDevice[0] = stream_->OutputDeviceNames().size() > 1 ? 1 : 0;
    firstListed_ = {inDevice[0] == 0, outDevice[0] == 0};
    sameMidiDevice_.store(controllersInput_->DeviceIndex() == syncInput_->DeviceIndex());
    meterRing_.Reset(false, 100.0);
    slotChannels_.fill(2);
}

TRealTimeEngine::~TRealTimeEngine()
{
    try {
        stream_->Stop();
    } catch (const std::exception&) {
        // Closing failed devices at exit: nothing left to tell.
    }
    controllersInput_->SetHandler(nullptr);
    controllersInput_->Close();
    syncInput_->Close();
}

PFIOContraptionPool& TRealTimeEngine::Pool() const
{
    return pool_ ? *pool_ : PFIOContraptionPool::Instance();
}

PFMidiControlServer& TRealTimeEngine::Server() const
{
    return server_ ? *server_ : MidiControlServer();
}

// ---------------------------------------------------------------------------------------------
// Settings

pf::RealTimeEngSettings TRealTimeEngine::CurrentSettings() const
{
    pf::RealTimeEngSettings s;
    const std::vector<std::string>& inNames = stream_->InputDeviceNames();
    const std::vector<std::string>& outNames = stream_->OutputDeviceNames();
    for (int pair = 0; pair < kPairs; ++pair) {
        const int in = inDevice[pair];
        const int out = outDevice[pair];
        s.inDevice[pair] = in > 0 && in < static_cast<int>(inNames.size()) ? inNames[in] : missingInDevice_[pair];
        s.outDevice[pair] = out > 0 && out < static_cast<int>(outNames.size()) ? outNames[out] : missingOutDevice_[pair];
    }
    s.inputBufferSize = stream_->InputBufferSize();
    s.inputBufferCount = stream_->InputBufferCount();
    s.outputBufferSize = stream_->OutputBufferSize();
    s.outputBufferCount = stream_->OutputBufferCount();
    s.overdrive = stream_->Overdrive();
    // A MIDI input: its device's name, the name of its device that is missing today, or "" for
    // none. With no device listed there was nothing to choose: no choice.
    auto midiName = [](const KSMidiIn& input, const std::string& missing) -> std::optional<std::string> {
        const int index = input.DeviceIndex();
        if (index >= 0 && index < static_cast<int>(input.DeviceNames().size()))
            return input.DeviceNames()[index];
        if (!missing.empty())
            return missing;
        if (input.DeviceNames().empty())
            return std::nullopt;
        return std::string();
    };
    s.controllersDevice = midiName(*controllersInput_, missingControllersDevice_);
    s.syncInDevice = midiName(*syncInput_, missingSyncDevice_);
    s.syncOffset = syncOffset_.load();
    return s;
}

void TRealTimeEngine::ReadSettings(const pf::SettingsStore& store)
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    pf::RealTimeEngSettings s = CurrentSettings();
    pf::RealTimeEngDeviceLists lists;
    lists.inputDevices = stream_->InputDeviceNames();
    lists.outputDevices = stream_->OutputDeviceNames();
    lists.controllersDevices = controllersInput_->DeviceNames();
    lists.syncDevices = syncInput_->DeviceNames();
    pf::ReadRealTimeEngSettings(store, lists, s);

    // Each device by name; one that is not listed today plays through no device and keeps its
    // name for the next start.
    if (!s.inDevice[0].empty())
        firstListed_[0] = false;
    if (!s.outDevice[0].empty())
        firstListed_[1] = false;
    FindWaveDevices(s);
    stream_->SetInputBuffers(s.inputBufferCount, s.inputBufferSize);
    stream_->SetOutputBuffers(s.outputBufferCount, s.outputBufferSize);
    stream_->SetOverdrive(s.overdrive);
    if (stream_->OutputBufferSize() > stream_->InputBufferSize())
        stream_->SetInputBuffers(stream_->InputBufferCount(), stream_->OutputBufferSize());
    // A MIDI input without a choice keeps its device; "" is none, and a name not listed today is
    // no device (never another one).
    auto midiIndex = [](const KSMidiIn& input, const std::optional<std::string>& name) {
        if (!name)
            return input.DeviceIndex();
        return name->empty() ? -1 : input.FindDevice(*name);
    };
    const int controllers = midiIndex(*controllersInput_, s.controllersDevice);
    const int sync = midiIndex(*syncInput_, s.syncInDevice);
    if (controllers != controllersInput_->DeviceIndex() || sync != syncInput_->DeviceIndex())
        SetMidiDevices(controllers, sync);
    missingControllersDevice_ = controllers < 0 ? s.controllersDevice.value_or(std::string()) : std::string();
    missingSyncDevice_ = sync < 0 ? s.syncInDevice.value_or(std::string()) : std::string();
    syncOffset_.store(s.syncOffset);
}

void TRealTimeEngine::FindWaveDevices(const pf::RealTimeEngSettings& s)
{
    for (int pair = 0; pair < kPairs; ++pair) {
        inDevice[pair] = stream_->FindInputDevice(s.inDevice[pair]);
        missingInDevice_[pair] = inDevice[pair] == 0 ? s.inDevice[pair] : std::string();
        outDevice[pair] = stream_->FindOutputDevice(s.outDevice[pair]);
        missingOutDevice_[pair] = outDevice[pair] == 0 ? s.outDevice[pair] : std::string();
    }
}

void TRealTimeEngine::RefreshDevices()
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    const pf::RealTimeEngSettings s = CurrentSettings();
    if (stream_->RefreshDevices()) {
        FindWaveDevices(s);
        if (firstListed_[0] && inDevice[0] == 0 && stream_->InputDeviceNames().size() > 1) {
            inDevice[0] = 1;
            firstListed_[0] = false;
        }
        if (firstListed_[1] && outDevice[0] == 0 && stream_->OutputDeviceNames().size() > 1) {
            outDevice[0] = 1;
            firstListed_[1] = false;
        }
    }
    RefreshMidiDevices(s);
}

void TRealTimeEngine::RefreshMidiDevices(const pf::RealTimeEngSettings& s)
{
    if (!midiLister_ || controllersInput_->IsOpen() || syncInput_->IsOpen())
        return;
    const std::vector<pf::MidiPortInfo> sources = midiLister_();
    // Each input by the name it has (or misses); one that had nothing to choose takes the first.
    auto take = [&](KSMidiIn& input, const std::optional<std::string>& name, std::string& missing) {
        input.SetDevices(sources);
        const int index = !name ? (sources.empty() ? -1 : 0) : name->empty() ? -1 : input.FindDevice(*name);
        input.SetDeviceIndex(index);
        missing = index < 0 && name ? *name : std::string();
    };
    take(*controllersInput_, s.controllersDevice, missingControllersDevice_);
    take(*syncInput_, s.syncInDevice, missingSyncDevice_);
    sameMidiDevice_.store(controllersInput_->DeviceIndex() == syncInput_->DeviceIndex());
}

bool TRealTimeEngine::TakeArrivedMidiSources()
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    if (!midiLister_ || controllersInput_->IsOpen() || syncInput_->IsOpen())
        return false;
    if (missingControllersDevice_.empty() && missingSyncDevice_.empty() && !controllersInput_->DeviceNames().empty())
        return false;
    const std::vector<std::string> before = controllersInput_->DeviceNames();
    const int controllers = controllersInput_->DeviceIndex();
    const int sync = syncInput_->DeviceIndex();
    RefreshMidiDevices(CurrentSettings());
    return controllersInput_->DeviceNames() != before || controllersInput_->DeviceIndex() != controllers ||
           syncInput_->DeviceIndex() != sync;
}

std::vector<std::pair<bool, std::string>> TRealTimeEngine::WaitingDevices(const std::array<bool, kPairs>& usedIn,
                                                                        const std::array<bool, kPairs>& usedOut,
                                                                        bool& anyOutput) const
{
    std::vector<std::pair<bool, std::string>> waiting;
    for (int pair = 0; pair < kPairs; ++pair) {
        if (usedIn[pair] && inDevice[pair] == 0 && !missingInDevice_[pair].empty())
            waiting.emplace_back(true, missingInDevice_[pair]);
        if (usedOut[pair] && outDevice[pair] == 0 && !missingOutDevice_[pair].empty())
            waiting.emplace_back(false, missingOutDevice_[pair]);
    }
    anyOutput = usedOut[0] && outDevice[0] == 0 && missingOutDevice_[0].empty() && firstListed_[1];
    return waiting;
}

std::string TRealTimeEngine::WaitingText() const
{
    if (!audioWaiting_)
        return {};
    for (int pair = 0; pair < kPairs; ++pair) {
        if (usedOut_[pair] && !missingOutDevice_[pair].empty())
            return stream_->AbsentDeviceText(missingOutDevice_[pair]);
    }
    const std::string server = stream_->SoundServerText();
    return server.empty() ? "No sound device is chosen for the patch's outputs (Edit > Settings)." : server;
}

bool TRealTimeEngine::TakeArrivedDevices()
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    bool anyOutput = false;
    std::vector<std::pair<bool, std::string>> waiting;
    if (audioWaiting_) {
        // The patch may have changed while audio waited.
        std::array<bool, kPairs> in{};
        std::array<bool, kPairs> out{};
        CurrentUsedPairs(in, out);
        waiting = WaitingDevices(in, out, anyOutput);
    } else if (audioEnabled_) {
        waiting = WaitingDevices(usedIn_, usedOut_, anyOutput);
        anyOutput = false;
    }
    const bool midiMissing = midiLister_ && !controllersInput_->IsOpen() && !syncInput_->IsOpen() &&
                             (!missingControllersDevice_.empty() || !missingSyncDevice_.empty());
    const uint32_t now = clock_.load()->Now();
    if ((waiting.empty() && !anyOutput && !midiMissing) || (arrivalsAskedAt_ != 0 && now - arrivalsAskedAt_ < 1000))
        return false;
    arrivalsAskedAt_ = now == 0 ? 1 : now;
    const bool midiTaken = midiMissing && TakeArrivedMidiSources();
    bool arrived = anyOutput && stream_->DeviceArrived(false, std::string());
    for (const auto& [input, name] : waiting)
        arrived = arrived || stream_->DeviceArrived(input, name);
    if (!arrived)
        return midiTaken;
    if (audioWaiting_) {
        EnableAudio();
        return true;
    }
    if (AddArrivedDevices())
        return true;
    DisableAudio();
    EnableAudio();
    return true;
}

namespace {

// The routing of one direction after devices arrived (`next`, over today's lists), with every slot
// that is open (`old`, over the lists before) kept at its number: the same device and channels, the
// pairs it served on the same channels. A slot for a device that arrived takes a free number, listed
// in `added` (slot, device index). False when the open slots cannot stay as they are.
bool KeepOpenSlots(const pf::DirectionRouting& old, const std::vector<std::string>& oldNames,
                   const pf::DirectionRouting& next, const std::vector<std::string>& names,
                   pf::DirectionRouting& kept, std::array<int, pf::kRoutingSlots>& place,
                   std::vector<std::pair<int, int>>& added)
{
    auto name = [](const std::vector<std::string>& list, int index) {
        return index > 0 && index < static_cast<int>(list.size()) ? list[index] : std::string();
    };
    place.fill(-1);
    int free = old.slotCount;
    for (int slot = 0; slot < next.slotCount; ++slot) {
        const std::string device = name(names, next.slotDevice[slot]);
        for (int o = 0; o < old.slotCount; ++o) {
            if (name(oldNames, old.slotDevice[o]) != device)
                continue;
            if (next.slotChannels[slot] != old.slotChannels[o])
                return false;
            place[slot] = o;
        }
        if (place[slot] < 0) {
            if (free >= pf::kRoutingSlots)
                return false;
            place[slot] = free++;
            added.emplace_back(place[slot], next.slotDevice[slot]);
        }
    }
    kept = next;
    kept.mask = 0;
    kept.slotCount = free;
    kept.slotDevice.fill(0);
    kept.slotChannels.fill(2);
    for (int slot = 0; slot < next.slotCount; ++slot) {
        kept.slotDevice[place[slot]] = next.slotDevice[slot];
        kept.slotChannels[place[slot]] = next.slotChannels[slot];
        kept.mask |= 1u << place[slot];
    }
    for (int pair = 0; pair < pf::kRoutingPairs; ++pair) {
        if (next.slot[pair] >= 0)
            kept.slot[pair] = place[next.slot[pair]];
        if (old.slot[pair] >= 0 && (kept.slot[pair] != old.slot[pair] || kept.offset[pair] != old.offset[pair]))
            return false;
    }
    // Every open slot is still there.
    for (int o = 0; o < old.slotCount; ++o) {
        if (kept.slotDevice[o] == 0)
            return false;
    }
    return true;
}

} // namespace

bool TRealTimeEngine::AddArrivedDevices()
{
    if (!stream_->Running() || stream_->OutputsFailed())
        return false;
    const pf::RealTimeEngSettings s = CurrentSettings();
    const std::vector<std::string> oldOut = stream_->OutputDeviceNames();
    const std::vector<std::string> oldIn = stream_->InputDeviceNames();
    const pf::EngineRouting old = routing_;
    if (!stream_->RefreshDevicesWhileRunning())
        return false;
    FindWaveDevices(s);
    const std::vector<std::string>& outNames = stream_->OutputDeviceNames();
    const std::vector<std::string>& inNames = stream_->InputDeviceNames();
    const pf::EngineRouting next = RouteOnStream(*stream_, inDevice, outDevice, usedIn_, usedOut_);

    // The open slots stay as they are; the devices that arrived take free ones.
    pf::EngineRouting routing = next;
    std::array<int, pf::kRoutingSlots> inPlace{};
    std::array<int, pf::kRoutingSlots> outPlace{};
    std::vector<std::pair<int, int>> addedIn;
    std::vector<std::pair<int, int>> addedOut;
    if (!KeepOpenSlots(old.in, oldIn, next.in, inNames, routing.in, inPlace, addedIn) ||
        !KeepOpenSlots(old.out, oldOut, next.out, outNames, routing.out, outPlace, addedOut))
        return false;
    // A device that arrived but is not in the lists open devices allow (an ALSA card's, listed
    // only once every stream is closed): audio starts again as a whole to take it.
    if (addedIn.empty() && addedOut.empty())
        return false;
    for (int i = 0; i < routing.silentCount; ++i)
        routing.silent[i].slot = outPlace[next.silent[i].slot];

    // The pairs of a new slot read and write it once the stream has taken it (until then the
    // block callback finds no buffer for it).
    {
        KSWaveStreamLock hold(*stream_);
        routing_ = routing;
        for (int slot = 0; slot < KSWaveStream::kSlots; ++slot)
            slotChannels_[slot] = routing.out.slotChannels[slot];
    }
    // A device that does not open, or an input where none runs yet: audio starts again as a
    // whole (and says why).
    for (const auto& [slot, device] : addedIn) {
        if (stream_->AddInput(slot, device, routing.in.slotChannels[slot]) != pf::kWaveOk)
            return false;
    }
    for (const auto& [slot, device] : addedOut) {
        if (stream_->AddOutput(slot, device, routing.out.slotChannels[slot]) != pf::kWaveOk)
            return false;
    }
    return true;
}

void TRealTimeEngine::ChooseInputDevice(int pair, int index)
{
    if (pair < 0 || pair >= kPairs)
        return;
    if (pair == 0)
        firstListed_[0] = false;
    inDevice[pair] = index >= 0 && index < static_cast<int>(stream_->InputDeviceNames().size()) ? index : 0;
    missingInDevice_[pair].clear();
}

void TRealTimeEngine::ChooseOutputDevice(int pair, int index)
{
    if (pair < 0 || pair >= kPairs)
        return;
    if (pair == 0)
        firstListed_[1] = false;
    outDevice[pair] = index >= 0 && index < static_cast<int>(stream_->OutputDeviceNames().size()) ? index : 0;
    missingOutDevice_[pair].clear();
}

const std::string& TRealTimeEngine::MissingInputDevice(int pair) const
{
    static const std::string none;
    return pair >= 0 && pair < kPairs && inDevice[pair] == 0 ? missingInDevice_[pair] : none;
}

const std::string& TRealTimeEngine::MissingOutputDevice(int pair) const
{
    static const std::string none;
    return pair >= 0 && pair < kPairs && outDevice[pair] == 0 ? missingOutDevice_[pair] : none;
}

void TRealTimeEngine::WriteSettings(pf::SettingsStore& store)
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    StopSoundfilePreview();
    stream_->Stop();
    pf::WriteRealTimeEngSettings(store, CurrentSettings());
}

// ---------------------------------------------------------------------------------------------
// Audio on and off

void TRealTimeEngine::CurrentUsedPairs(std::array<bool, kPairs>& in, std::array<bool, kPairs>& out) const
{
    PFIOContraptionPool& pool = Pool();
    for (int pair = 0; pair < kPairs; ++pair) {
        in[pair] = pool.IsInputInUse(pair);
        out[pair] = pool.IsOutputInUse(pair);
    }
    PFSoundIn* soundIn = pool.GetSoundIn();
    in[0] = soundIn && soundIn->useADC.Get();
}

bool TRealTimeEngine::EnableAudio()
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    if (document_ && document_->GraphLock().HeldByCurrentThread())
        throw std::logic_error("Audio cannot be started while the graph lock is held.");
    if (stream_->Running())
        stream_->Stop();  // a preview had the devices, or audio runs already: configure anew
    audioEnabled_ = false;
    audioWaiting_ = false;
    RefreshDevices();

    MarkTransportChange();
    meterRing_.Reset(document_ && document_->IsPlaying(), document_ ? document_->Tempo() : 120.0, TransportChanges());
    inMeters_ = {};
    outMeters_ = {};
    dropoutFlag_.store(false);
    chase_.Reset();

    CurrentUsedPairs(usedIn_, usedOut_);

    routing_ = RouteOnStream(*stream_, inDevice, outDevice, usedIn_, usedOut_);

    for (int slot = 0; slot < KSWaveStream::kSlots; ++slot) {
        const bool inUsed = slot < routing_.in.slotCount;
        stream_->SetInputDevice(slot, inUsed ? routing_.in.slotDevice[slot] : 0);
        stream_->SetInputDeviceChannels(slot, inUsed ? routing_.in.slotChannels[slot] : 2);
        const bool outUsed = slot < routing_.out.slotCount;
        stream_->SetOutputDevice(slot, outUsed ? routing_.out.slotDevice[slot] : 0);
        stream_->SetOutputDeviceChannels(slot, outUsed ? routing_.out.slotChannels[slot] : 2);
        slotChannels_[slot] = outUsed ? routing_.out.slotChannels[slot] : 2;
    }
    stream_->SetInputDeviceMask(static_cast<int>(routing_.in.mask));
    stream_->SetOutputDeviceMask(static_cast<int>(routing_.out.mask));

    stream_->SetRampEnds(true);
    stream_->SetPrerollUpdates(false);
    stream_->SetBlockCallback([this](KSWaveStream& s, const int16_t* const* in, int16_t* const* out, int frames,
                                     uint32_t stamp) { ProcessDeviceBlock(s, in, out, frames, stamp); });

    // The driver thread must not queue while the ring is emptied.
    if (controllersEnabled_)
        controllersInput_->SetHandler(nullptr);
    Server().ClearEvents();
    if (controllersEnabled_)
        controllersInput_->SetHandler(handler_.get());

    if (routing_.out.mask == 0 && std::find(usedOut_.begin(), usedOut_.end(), true) != usedOut_.end()) {
        // Outputs in use with no device to play on: audio waits for one, and says why when the
        // devices chosen are absent.
        audioWaiting_ = true;
        for (int pair = 0; pair < kPairs; ++pair) {
            if (usedOut_[pair] && !missingOutDevice_[pair].empty())
                throw EWaveOutError(pf::kWaveBadDeviceId, stream_->AbsentDeviceText(missingOutDevice_[pair]));
        }
        return false;
    }
    if (routing_.out.mask != 0)
        stream_->Start();
    audioEnabled_ = true;
    previewOwnsDevices_ = false;
    return true;
}

bool TRealTimeEngine::DisableAudio()
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    if (document_ && document_->GraphLock().HeldByCurrentThread())
        throw std::logic_error("Audio cannot be stopped while the graph lock is held.");
    audioEnabled_ = false;
    audioWaiting_ = false;
    stream_->Stop();
    return true;
}

void TRealTimeEngine::UpdateDeviceRouting()
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    if (!audioEnabled_)
        return;
    std::array<bool, kPairs> in{};
    std::array<bool, kPairs> out{};
    CurrentUsedPairs(in, out);
    if (in == usedIn_ && out == usedOut_)
        return;
    DisableAudio();
    EnableAudio();
}

bool TRealTimeEngine::CanExportAsWave() const
{
    return Pool().IsOutputInUse(0);
}

// ---------------------------------------------------------------------------------------------
// MIDI inputs

bool TRealTimeEngine::CanEnableMidiControllers() const
{
    return !controllersInput_->DeviceNames().empty() && controllersInput_->DeviceIndex() != -1;
}

bool TRealTimeEngine::CanChaseSync() const
{
    return !syncInput_->DeviceNames().empty() && syncInput_->DeviceIndex() != -1;
}

bool TRealTimeEngine::EnableMidiControllers()
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    if (controllersEnabled_)
        return true;
    // A device chosen by name that was not there may have come since.
    if (!missingControllersDevice_.empty())
        RefreshDevices();
    {
        KSWaveStreamLock hold(*stream_);
        Server().ClearEvents();
    }
    controllersInput_->SetHandler(handler_.get());
    if (!controllersInput_->Open()) {
        controllersInput_->SetHandler(nullptr);
        return false;
    }
    controllersEnabled_ = true;
    return true;
}

bool TRealTimeEngine::DisableMidiControllers()
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    if (!controllersEnabled_)
        return true;
    {
        KSWaveStreamLock hold(*stream_);
        controllersInput_->SetHandler(nullptr);
        Server().ClearEvents();
    }
    if (!(chaseEnabled_.load() && sameMidiDevice_.load()))
        controllersInput_->Close();
    controllersEnabled_ = false;
    return true;
}

bool TRealTimeEngine::EnableChaseSync()
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    if (chaseEnabled_.load())
        return true;
    if (!missingSyncDevice_.empty())
        RefreshDevices();
    KSMidiIn& source = sameMidiDevice_.load() ? *controllersInput_ : *syncInput_;
    if (!source.Open())
        return false;
    chaseEnabled_.store(true);
    return true;
}

bool TRealTimeEngine::DisableChaseSync()
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    if (!chaseEnabled_.load())
        return true;
    chaseEnabled_.store(false);
    if (sameMidiDevice_.load()) {
        if (!controllersEnabled_)
            controllersInput_->Close();
    } else {
        syncInput_->Close();
    }
    return true;
}

std::string TRealTimeEngine::MidiEnableError(bool controllers) const
{
    const KSMidiIn& input = controllers || sameMidiDevice_.load() ? *controllersInput_ : *syncInput_;
    const std::string& missing = controllers ? missingControllersDevice_ : missingSyncDevice_;
    if (!input.ErrorText().empty())
        return input.ErrorText();
    if (!missing.empty())
        return "The MIDI input \"" + missing + "\" is not connected.";
    if (input.DeviceNames().empty())
        return "There is no MIDI input: neither the ALSA sequencer nor a JACK server is running.";
    return "No MIDI input is chosen (Edit > Settings..., MIDI & Sync).";
}

std::string TRealTimeEngine::GoneDevicesText()
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    std::string text;
    auto add = [&](const std::string& sentence) {
        if (!text.empty())
            text += ' ';
        text += sentence;
    };
    for (const KSWaveStream::MissingDevice& device : stream_->MissingDevices()) {
        const auto& names = device.input ? stream_->InputDeviceNames() : stream_->OutputDeviceNames();
        const auto& chosen = device.input ? inDevice : outDevice;
        std::string pairs;
        for (int pair = 0; pair < kPairs; ++pair) {
            const int index = chosen[pair];
            if (index <= 0 || index >= static_cast<int>(names.size()) || names[index] != device.name)
                continue;
            if (!pairs.empty())
                pairs += ", ";
            pairs += pair == 0 ? (device.input ? "SoundIn" : "SoundOut")
                               : (device.input ? "AuxIn" : "AuxOut") + std::to_string(pair);
        }
        add("The sound device \"" + device.name + "\"" + (pairs.empty() ? "" : " (" + pairs + ")") +
            " has gone: silent until it is back.");
    }
    auto midi = [&](const KSMidiIn& input) {
        if (input.IsGone()) {
            const int index = input.DeviceIndex();
            const std::string name = index >= 0 && index < static_cast<int>(input.DeviceNames().size())
                                         ? input.DeviceNames()[static_cast<std::size_t>(index)]
                                         : std::string();
            add("The MIDI input \"" + name + "\" has gone: it is taken again once it is back.");
        }
    };
    midi(*controllersInput_);
    if (!sameMidiDevice_.load())
        midi(*syncInput_);
    return text;
}

void TRealTimeEngine::SetMidiDevices(int controllersIndex, int syncIndex)
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    // A new choice forgets the name of a device that was missing.
    if (controllersIndex != controllersInput_->DeviceIndex())
        missingControllersDevice_.clear();
    if (syncIndex != syncInput_->DeviceIndex())
        missingSyncDevice_.clear();
    bool controllersWereOn = false;
    bool chaseWasOn = false;
    // Which input serves the chase depends on whether both name one device. When that changes,
    // the chase moves over: off on the input that served it, on again on the other.
    if (chaseEnabled_.load() && (controllersIndex == syncIndex) != sameMidiDevice_.load()) {
        chaseWasOn = true;
        DisableChaseSync();
    }
    if (controllersIndex != controllersInput_->DeviceIndex()) {
        controllersWereOn = controllersEnabled_;
        DisableMidiControllers();
        // With chase on the same device, the controllers input may still be open for the sync
        // state: the chase moves over with the device change below.
        if (chaseEnabled_.load() && sameMidiDevice_.load()) {
            chaseWasOn = true;
            DisableChaseSync();
        }
        controllersInput_->Close();
        controllersInput_->SetDeviceIndex(controllersIndex);
    }
    if (syncIndex != syncInput_->DeviceIndex()) {
        chaseWasOn = chaseWasOn || chaseEnabled_.load();
        DisableChaseSync();
        syncInput_->SetDeviceIndex(syncIndex);
    }
    sameMidiDevice_.store(controllersInput_->DeviceIndex() == syncInput_->DeviceIndex());
    if (controllersWereOn)
        EnableMidiControllers();
    if (chaseWasOn)
        EnableChaseSync();
}

KSMidiIn& TRealTimeEngine::SyncSource()
{
    return sameMidiDevice_.load(std::memory_order_relaxed) ? *controllersInput_ : *syncInput_;
}

// ---------------------------------------------------------------------------------------------
// Meters, hook

pf::MeterAndClockSnapshot TRealTimeEngine::GetMeterSnapshot()
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    KSWaveStreamLock hold(*stream_);
    return meterRing_.Take(clock_.load(std::memory_order_acquire)->Now());
}

void TRealTimeEngine::SetBlockHook(BlockHook hook)
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    {
        KSWaveStreamLock hold(*stream_);
        blockHook_.swap(hook);
    }
    // The old hook goes with the argument, after the lock is released.
}

void TRealTimeEngine::SetClock(const pf::MsClock& clock)
{
    clock_.store(&clock, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Soundfile preview

bool TRealTimeEngine::StartSoundfilePreview(pf::UiWindowId window, const std::string& path,
                                            const WaveFileStats* stats, std::string* why)
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    StopSoundfilePreview();
    const std::optional<std::string> file = pf::SoundfilePathToOpen(path);
    if (!file)
        return false;  // no path, or a relative name no search path finds
    WaveFileStats own;
    if (!stats) {
        ReadWaveFileStats(file->c_str(), own);
        stats = &own;
    }
    if (!stats->ok || stats->channels < 1) {
        if (why)
            *why = "The file is not a PCM WAVE file that can be played.";
        return false;  // a refused header is never played
    }
    auto preview = std::make_unique<PreviewStream>(file->c_str(), *stats, &pf::SoundfileDisk::Instance());

    // Mixed into the patch's outputs while they play. Audio enabled without an output pair leaves
    // the stream stopped: the preview then takes the devices as with audio off.
    if (audioEnabled_ && stream_->Running()) {
        KSWaveStreamLock hold(*stream_);
        previewStream_ = std::move(preview);
        previewWindow_ = window;
        previewFinished_ = false;
        return true;
    }

    const int slots = ChoosePreviewDevices(stats->channels);
    if (slots == 0) {
        if (why)
            *why = "No output device is chosen for any output pair.";
        return false;
    }
    StartPreviewOnDevices(std::move(preview), window, slots);
    return true;
}

// The preview takes the output devices of the pairs, in pair order, until every channel of a file
// of `channels` channels has a place (each device once); they go into the stream's first slots.
// The number of slots taken; none (and the stream unchanged) when no pair names an output device.
int TRealTimeEngine::ChoosePreviewDevices(int channels)
{
    const int needed = (channels + 1) & ~1;
    int assigned = 0;
    int slots = 0;
    std::array<int, KSWaveStream::kSlots> devices{};
    for (int pair = 0; pair < kPairs && assigned < needed && slots < KSWaveStream::kSlots; ++pair) {
        const int device = outDevice[pair];
        if (device <= 0 || device >= static_cast<int>(stream_->OutputDeviceNames().size()))
            continue;
        if (std::find(devices.begin(), devices.begin() + slots, device) != devices.begin() + slots)
            continue;
        int slotChannels = stream_->GetOutputDeviceChannelCount(device) & ~1;
        slotChannels = std::max(2, std::min(slotChannels, needed - assigned));
        devices[slots] = device;
        stream_->SetOutputDevice(slots, device);
        stream_->SetOutputDeviceChannels(slots, slotChannels);
        slotChannels_[slots] = slotChannels;
        assigned += slotChannels;
        ++slots;
    }
    if (slots == 0)
        return 0;
    for (int slot = slots; slot < KSWaveStream::kSlots; ++slot) {
        stream_->SetOutputDevice(slot, 0);
        slotChannels_[slot] = 2;
    }
    return slots;
}

// Starts the stream on the chosen output slots, no inputs, with the preview as the block callback
// (computed ahead, no fades). A failed start forgets the preview and throws.
void TRealTimeEngine::StartPreviewOnDevices(std::unique_ptr<PreviewStream> preview, pf::UiWindowId window,
                                            int slots)
{
    stream_->SetOutputDeviceMask((1 << slots) - 1);
    stream_->SetInputDeviceMask(0);
    previewStream_ = std::move(preview);
    previewWindow_ = window;
    previewFinished_ = false;
    previewOwnsDevices_ = true;
    stream_->SetRampEnds(false);
    stream_->SetPrerollUpdates(true);
    stream_->SetBlockCallback([this](KSWaveStream& s, const int16_t* const* in, int16_t* const* out, int frames,
                                     uint32_t stamp) { ProcessPreviewBlock(s, in, out, frames, stamp); });
    try {
        stream_->Start();
    } catch (...) {
        stream_->SetRampEnds(true);
        stream_->SetPrerollUpdates(false);
        previewOwnsDevices_ = false;
        previewStream_.reset();
        previewWindow_ = pf::kNoWindow;
        throw;
    }
    stream_->SetRampEnds(true);
    stream_->SetPrerollUpdates(false);
}

void TRealTimeEngine::StopSoundfilePreview()
{
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    if (previewOwnsDevices_ && stream_->Running())
        stream_->Stop();
    std::unique_ptr<PreviewStream> old;  // freed after the lock is released
    if (previewStream_) {
        KSWaveStreamLock hold(*stream_);
        old = std::move(previewStream_);
        previewWindow_ = pf::kNoWindow;
        previewFinished_ = false;
    }
    previewOwnsDevices_ = false;
}

uint64_t TRealTimeEngine::PreviewMissedFrames() const
{
    // The stream is replaced only on this thread; its count is an atomic the audio thread adds to.
    PF_EXPECT_UI_THREAD("the engine is driven from the user-interface thread");
    return previewStream_ ? previewStream_->MissedFrames() : 0;
}

void TRealTimeEngine::MixPreview(int16_t* const* out, int frames, bool add)
{
    pf::PreviewDestinationList list;
    const int count = pf::ListPreviewDestinations(out, slotChannels_.data(), list);
    PFInterleavedBufferIterator<short> destinations[pf::kMaxPreviewDestinations];
    for (int i = 0; i < count; ++i) {
        destinations[i].ptr = list[i].ptr;
        destinations[i].stride = list[i].stride;
    }
    if (add)
        previewStream_->ReadAdd(destinations, count, static_cast<uint32_t>(frames), SGSampleRate);
    else
        previewStream_->Read(destinations, count, static_cast<uint32_t>(frames), SGSampleRate);
}

void TRealTimeEngine::ProcessPreviewBlock(KSWaveStream&, const int16_t* const*, int16_t* const* out, int frames,
                                          uint32_t)
{
    PF_EXPECT_AUDIO_THREAD("block callbacks run on the audio thread");
    if (frames <= 0)
        return;
    if (!previewStream_) {
        for (int slot = 0; slot < KSWaveStream::kSlots; ++slot)
            if (out[slot])
                std::fill(out[slot], out[slot] + static_cast<size_t>(frames) * slotChannels_[slot], int16_t{0});
        return;
    }
    MixPreview(out, frames, false);
    if (previewStream_->AtEnd() && previewWindow_ != pf::kNoWindow) {
        pf::PostToUi(previewWindow_, pf::kUiPreviewEnded);
        previewWindow_ = pf::kNoWindow;
    }
}

// ---------------------------------------------------------------------------------------------
// The block callback

void TRealTimeEngine::ChaseSync(int frames, uint32_t stamp)
{
    KSMidiIn& source = SyncSource();
    pf::SyncReading reading;
    reading.sourceOpen = chaseEnabled_.load(std::memory_order_relaxed) && source.IsOpen();
    if (reading.sourceOpen)
        reading.running = source.GetSyncState(reading.tempo, reading.position, reading.time);
    switch (chase_.Run(frames, stamp, syncOffset_.load(std::memory_order_relaxed), reading, *document_)) {
    case pf::ChaseEvent::Started:
        pf::PostToUi(mainWindow_, pf::kUiChaseStarted);
        break;
    case pf::ChaseEvent::Stopped:
        pf::PostToUi(mainWindow_, pf::kUiChaseStopped);
        break;
    case pf::ChaseEvent::None:
        break;
    }
}

void TRealTimeEngine::ProcessDeviceBlock(KSWaveStream& stream, const int16_t* const* in, int16_t* const* out,
                                         int frames, uint32_t stamp)
{
    PF_EXPECT_AUDIO_THREAD("block callbacks run on the audio thread");
    if (frames <= 0)
        return;
    const uint32_t now = clock_.load(std::memory_order_acquire)->Now();
    // Events of one output buffer's duration are spread over its blocks by arrival time.
    const double dispatchBase = -static_cast<double>(stream.OutputBufferDuration());
    if (!dropoutFlag_.load(std::memory_order_relaxed) && stream.TakeDropoutFlag())
        dropoutFlag_.store(true, std::memory_order_relaxed);

    if (document_) {
        SGLock graphLock(document_->GraphLock());
        ChaseSync(frames, stamp);
        const bool chasing = chase_.Chasing();
        const int blocks = frames / kFrames;
        for (int k = 0; k < blocks; ++k) {
            if (chasing)
                document_->SetSamplesPerTick(chase_.Entry(k));
            const double cutoff = std::floor(dispatchBase + pf::kBlockMs * (k + 1));
            Server().Dispatch(now + static_cast<uint32_t>(static_cast<int32_t>(cutoff)));
            if (blockHook_)
                blockHook_(*this);
            ReadInputs(in, k * kFrames);
            document_->ProcessBlock();
            WriteOutputGroups(out, k * kFrames);
            StoreSnapshot(stamp, k);
        }
    }
    SilenceUnroutedChannels(out, frames);
    MixPreviewIntoOutputs(out, frames);
}

// The sound-in contraption and the aux-in pairs take one block from their device channels, from
// frame `frame` of the input buffers on, and meter it. A pair without a device reads silence.
void TRealTimeEngine::ReadInputs(const int16_t* const* in, int frame)
{
    PFIOContraptionPool& pool = Pool();
    const pf::DirectionRouting& ri = routing_.in;
    if (pool.IsInputInUse(0)) {
        PFSoundIn* soundIn = pool.GetSoundIn();
        const int slot = ri.slot[0];
        float pl = 0.0f;
        float pr = 0.0f;
        if (slot >= 0 && in[slot]) {
            const int channels = ri.slotChannels[slot];
            soundIn->ProcessDeviceInput(in[slot] + static_cast<size_t>(frame) * channels, ri.offset[0], channels, pl,
                                        pr);
        } else {
            soundIn->ProcessDeviceInput(nullptr, 0, 2, pl, pr);
        }
        pf::UpdateMeter(inMeters_[0].left, pl);
        pf::UpdateMeter(inMeters_[0].right, pr);
    }
    for (int pair = 1; pair < kPairs; ++pair) {
        SGSignal* left = nullptr;
        SGSignal* right = nullptr;
        if (!pool.GetInputSignals(pair, left, right))
            continue;
        const int slot = ri.slot[pair];
        float pl = 0.0f;
        float pr = 0.0f;
        if (slot >= 0 && in[slot]) {
            const int channels = ri.slotChannels[slot];
            pf::ReadInputPair(in[slot] + static_cast<size_t>(frame) * channels, ri.offset[pair], channels,
                              left->Samples(), right->Samples(), pl, pr);
        } else {
            *left = 0.0f;
            *right = 0.0f;
        }
        pf::UpdateMeter(inMeters_[pair].left, pl);
        pf::UpdateMeter(inMeters_[pair].right, pr);
    }
}

// The sound-out and aux-out pairs write one block to their device channels from frame `frame` on,
// with their peak meters. Pairs routed to the same channels form a group (neighbours in the
// routing's output order) whose signals are summed; every member shows the group's meter.
void TRealTimeEngine::WriteOutputGroups(int16_t* const* out, int frame)
{
    PFIOContraptionPool& pool = Pool();
    const pf::DirectionRouting& ro = routing_.out;
    int pos = 0;
    while (pos < kPairs && ro.slot[routing_.outOrder[pos]] >= 0) {
        const int p = routing_.outOrder[pos];
        const int slot = ro.slot[p];
        int end = pos + 1;
        while (end < kPairs) {
            const int q = routing_.outOrder[end];
            if (ro.slot[q] != slot || ro.offset[q] != ro.offset[p])
                break;
            ++end;
        }
        const SGSignal* left = nullptr;
        const SGSignal* right = nullptr;
        if (!pool.GetOutputBuffers(p, left, right)) {
            if (end - pos > 1) {
                ++pos;  // the next member leads the group
                continue;
            }
            // Its contraption is gone and the routing not yet updated: the channels still
            // get silence, or the device would replay what the buffer held last.
            left = &SGSilentSignal;
            right = &SGSilentSignal;
        }
        if (end - pos > 1)
            SumOutputGroup(pos, end, left, right);
        float pl = 0.0f;
        float pr = 0.0f;
        if (out[slot]) {
            const int channels = ro.slotChannels[slot];
            pf::WriteOutputPair(out[slot] + static_cast<size_t>(frame) * channels, ro.offset[p], channels,
                                left->Samples(), right->Samples(), pl, pr);
        }
        pf::UpdateMeter(outMeters_[p].left, pl);
        pf::UpdateMeter(outMeters_[p].right, pr);
        for (int m = pos + 1; m < end; ++m)
            outMeters_[routing_.outOrder[m]] = outMeters_[p];
        pos = end;
    }
}

// The sum of a group's signals, leader (at `pos`, whose signals come in) first, then every further
// member in output order that still has its contraption. Left and right then name the sum.
void TRealTimeEngine::SumOutputGroup(int pos, int end, const SGSignal*& left, const SGSignal*& right)
{
    PFIOContraptionPool& pool = Pool();
    sumLeft_ = *left;
    sumRight_ = *right;
    for (int m = pos + 1; m < end; ++m) {
        const SGSignal* ml = nullptr;
        const SGSignal* mr = nullptr;
        if (pool.GetOutputBuffers(routing_.outOrder[m], ml, mr)) {
            sumLeft_ += *ml;
            sumRight_ += *mr;
        }
    }
    left = &sumLeft_;
    right = &sumRight_;
}

// Every 8th block: the meters and the song clock after block `block` of the buffer stamped `stamp`.
void TRealTimeEngine::StoreSnapshot(uint32_t stamp, int block)
{
    if (!meterRing_.CountBlock())
        return;
    pf::MeterAndClockSnapshot& s = meterRing_.Store();
    // The count first: a change the window makes meanwhile is counted after it is made, so an
    // entry that reads the old transport always carries the old count.
    s.transport = TransportChanges();
    s.in = inMeters_;
    s.out = outMeters_;
    s.songPosition = WholeTicks(document_->SongPosition());
    s.tempo = document_->Tempo();
    s.playing = document_->IsPlaying();
    s.chasing = chase_.Chasing();
    s.time = stamp + static_cast<uint32_t>(pf::kBlockMs * block);
}

// Channels of open devices that no pair writes get silence over the whole buffer.
void TRealTimeEngine::SilenceUnroutedChannels(int16_t* const* out, int frames)
{
    for (int i = 0; i < routing_.silentCount; ++i) {
        const pf::SilentChannelPair& silent = routing_.silent[i];
        int16_t* p = out[silent.slot];
        if (!p)
            continue;
        const int channels = routing_.out.slotChannels[silent.slot];
        p += silent.firstChannel;
        for (int frame = 0; frame < frames; ++frame, p += channels) {
            p[0] = 0;
            p[1] = 0;
        }
    }
}

// A playing preview is added to the outputs; at its end the window is told once. The stream is
// freed by the user-interface thread, never here.
void TRealTimeEngine::MixPreviewIntoOutputs(int16_t* const* out, int frames)
{
    if (!previewStream_ || previewFinished_)
        return;
    MixPreview(out, frames, true);
    if (previewStream_->AtEnd()) {
        previewFinished_ = true;
        if (previewWindow_ != pf::kNoWindow) {
            pf::PostToUi(previewWindow_, pf::kUiPreviewEnded);
            previewWindow_ = pf::kNoWindow;
        }
    }
}
