#pragma once
// The real-time engine: owns the wave stream and the two MIDI inputs, keeps their settings, routes
// the 8 input and 8 output pairs of the I/O contraption pool to device slots and channels, turns
// audio, MIDI controller input and MIDI clock chase on and off, plays soundfile previews, and runs
// the patch once per device buffer in its block callback (on the stream's output thread), handing
// the main window meter-and-clock snapshots and a dropout flag.
//
// Every operation except the block callbacks runs on the user-interface thread; checked builds
// check the operations that drive the engine and the callbacks. Whatever the callback reads is
// changed either while the stream is stopped (routing) or inside the stream's lock (preview, block
// hook, MIDI handler, event ring). Lock order: stream lock, graph lock, MIDI control server lock
// (see the README). The callback allocates nothing and posts to the user-interface thread only
// through the lock-free UI-post sink.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/KSMidiIn.h"
#include "engine/KSWaveStream.h"
#include "engine/PFSoundfileStream.h"
#include "engine/RealTimeEngChase.h"
#include "engine/RealTimeEngMeters.h"
#include "engine/RealTimeEngRouting.h"
#include "engine/RealTimeEngSettings.h"
#include "engine/WaveFile.h"
#include "platform/Clock.h"
#include "platform/UiPost.h"
#include "signal/SGSignal.h"

class PFIOContraptionPool;
class PFMidiControlServer;
class SGDynSigContext;
class SGMutex;

namespace pf {

// What the engine needs of the open document: its graph lock, its block step and its song clock.
class RealTimeEngDocument : public ChaseTransport {
public:
    virtual SGMutex& GraphLock() = 0;
    // One block of the whole patch: controllers, every processor in order, the song clock.
    virtual void ProcessBlock() = 0;
    virtual double Tempo() const = 0;  // beats per minute
    virtual bool IsPlaying() const = 0;
};

// A document that is only a graph: the block step runs the graph (no controllers). For tests,
// benchmarks and tools.
class GraphOnlyDocument final : public RealTimeEngDocument {
public:
    explicit GraphOnlyDocument(SGDynSigContext& context) : context_(context) {}
    SGMutex& GraphLock() override;
    void ProcessBlock() override;
    double Tempo() const override;
    bool IsPlaying() const override;
    double SongPosition() const override;
    void SetSongPosition(double ticks) override;
    double SamplesPerTick() const override;
    void SetSamplesPerTick(double samplesPerTick) override;
    void Play() override;
    void Stop() override;

private:
    SGDynSigContext& context_;
};

} // namespace pf

class TRealTimeEngine {
public:
    static constexpr int kPairs = 8;
    using BlockHook = std::function<void(TRealTimeEngine&)>;
    using PreviewStream = PFSoundfileStream<PFInterleavedBufferIterator<short>>;

    // Creates the wave stream over `waveDevices` and the two MIDI inputs over `midiDevices`
    // (the system's when not given). Input and output pair 0 take the first listed device.
    explicit TRealTimeEngine(std::shared_ptr<pf::WaveSystem> waveDevices = pf::SystemWaveDevices());
    TRealTimeEngine(std::shared_ptr<pf::WaveSystem> waveDevices, std::vector<pf::MidiPortInfo> midiDevices);
    ~TRealTimeEngine();
    TRealTimeEngine(const TRealTimeEngine&) = delete;
    TRealTimeEngine& operator=(const TRealTimeEngine&) = delete;

    // The document whose patch runs, the pool of its I/O processors and the MIDI control server
    // (the program's own ones unless set). Changed only while audio is off.
    void SetDocument(pf::RealTimeEngDocument* document)
    {
        document_ = document;
        MarkTransportChange();
    }
    void SetPool(PFIOContraptionPool* pool) { pool_ = pool; }
    void SetMidiControlServer(PFMidiControlServer* server) { server_ = server; }
    // The window told when the clock chase starts (kUiChaseStarted) and stops (kUiChaseStopped).
    void SetMainWindow(pf::UiWindowId window) { mainWindow_ = window; }

    // Settings ("WaveStream", "MidiAndSync"). Reading applies what it read to the stream and the
    // MIDI inputs; a value that is missing or damaged keeps its default. Devices are kept by name:
    // a saved device that is not listed today is not opened (its pair has none, its MIDI input no
    // device) and its name is written back, so that it is taken again once it is back. A MIDI
    // input set to none stays none; one with no stored choice keeps its first device. Writing
    // stops the stream first.
    void ReadSettings(const pf::SettingsStore& store);
    void WriteSettings(pf::SettingsStore& store);

    bool CanEnableAudio() const { return true; }
    // Audio is on: the stream plays on a device (or the patch has no output in use).
    bool IsAudioEnabled() const { return audioEnabled_; }
    // Audio was asked for and cannot run for want of a device: the outputs in use have no device
    // chosen, or only devices that are not there. Audio is off meanwhile; TakeArrivedDevices
    // starts it once a device for them is there. DisableAudio ends the wait.
    bool IsAudioWaiting() const { return audioWaiting_; }
    // Why audio waits, in the system's words ("" while it does not wait): the sound server that
    // does not run, the device chosen that is not there, or none chosen.
    std::string WaitingText() const;
    // Takes the device lists again (RefreshDevices), routes the pairs in use, configures and
    // starts the stream (only when an output pair is routed); true. Stream failures propagate as
    // EWaveInError / EWaveOutError, audio then off. Outputs in use with no device to play on leave
    // audio off and waiting for one (IsAudioWaiting): false, or, when devices are chosen and all
    // absent (the sound server is not running, or the device is not there), EWaveOutError saying so.
    bool EnableAudio();
    // Takes the sound and MIDI device lists again: a sound server, device or MIDI source that
    // appeared since is offered, and a device or source chosen by name and absent until now is
    // taken. The sound lists only while the stream does not run, the MIDI lists only while
    // neither MIDI input is open.
    void RefreshDevices();
    // The watch for devices, called often from the user-interface thread; at most once a second it
    // asks the system, and only while something is missing. While audio waits (IsAudioWaiting): a
    // device for an output in use that is there now starts audio (true). While audio is on: a
    // device chosen by name for a pair in use that was not there and is there now is taken (true),
    // joining the devices that play without stopping them. A MIDI input's source chosen by name
    // that appears is taken (TakeArrivedMidiSources; true). Throws as EnableAudio does.
    bool TakeArrivedDevices();
    // Takes the MIDI lists again when neither MIDI input is open and a source chosen by name is
    // missing, or none is listed: true when a missing source was taken or the lists changed.
    bool TakeArrivedMidiSources();
    // Where the MIDI lists come from (the system's, or the list given at construction).
    void SetMidiLister(std::function<std::vector<pf::MidiPortInfo>()> lister) { midiLister_ = std::move(lister); }
    bool DisableAudio();
    // After a patch edit: restarts audio when the set of pairs in use changed.
    void UpdateDeviceRouting();

    bool CanEnableMidiControllers() const;
    bool CanChaseSync() const;
    bool IsMidiControllersEnabled() const { return controllersEnabled_; }
    bool IsChaseSyncEnabled() const { return chaseEnabled_.load(); }
    // Enabling an input whose device chosen by name is missing takes the lists again first.
    bool EnableMidiControllers();
    bool DisableMidiControllers();
    bool EnableChaseSync();
    bool DisableChaseSync();
    void SetMidiDevices(int controllersIndex, int syncIndex);

    // Why the last EnableMidiControllers (`controllers`) or EnableChaseSync failed, in words.
    std::string MidiEnableError(bool controllers) const;
    // What has gone away while in use, in words, or "": an open sound device whose client left
    // the sound server (the pairs on it are silent until it is back) and a MIDI input in use whose
    // port went away (taken again once it is back).
    std::string GoneDevicesText();

    double GetSyncOffset() const { return syncOffset_.load(); }
    void SetSyncOffset(double offset) { syncOffset_.store(offset); }

    bool CanExportAsWave() const;
    // The newest snapshot whose time has come (under the stream lock).
    pf::MeterAndClockSnapshot GetMeterSnapshot();
    // A snapshot is stored ahead of its time (when its block will be heard), so one stored before a
    // change the user made to the transport (stop, a jump, a document replaced) may come due after
    // it. The window counts each such change here, after making it; the engine counts a document
    // set and audio enabled itself. Snapshots carry the count at their storing: one whose count
    // differs from TransportChanges() is older than the last change, and its clock is not shown.
    void MarkTransportChange() { transportChanges_.fetch_add(1, std::memory_order_acq_rel); }
    uint32_t TransportChanges() const { return transportChanges_.load(std::memory_order_acquire); }
    // The dropout flag, cleared by the call.
    bool TakeDropoutFlag() { return dropoutFlag_.exchange(false); }

    // Plays a soundfile: mixed into the outputs while audio runs, else (audio off, or on with no
    // output pair routed) on the output devices of the pairs. `stats` may be null (the header is
    // read here). False, and nothing plays, when the file's header was refused or no pair names an
    // output device; `why`, when given, then says which. Message kUiPreviewEnded goes once to
    // `window` at the end. Device failures throw EWaveOutError as EnableAudio does.
    bool StartSoundfilePreview(pf::UiWindowId window, const std::string& path, const WaveFileStats* stats,
                               std::string* why = nullptr);
    void StopSoundfilePreview();
    bool IsPreviewing() const { return previewStream_ != nullptr; }
    // Output frames the preview has played as silence so far because the disk had not delivered
    // them (0 while none plays). Read while the audio thread plays it.
    uint64_t PreviewMissedFrames() const;
    bool PreviewOwnsDevices() const { return previewOwnsDevices_; }

    void SetBlockHook(BlockHook hook);
    // The clock the block callback spreads MIDI events by and the meter snapshots are taken by:
    // the system's unless a test sets its own (which must outlive its use here).
    void SetClock(const pf::MsClock& clock);

    // The block callbacks (called by the stream with its lock held; tests may call them directly).
    void ProcessDeviceBlock(KSWaveStream& stream, const int16_t* const* in, int16_t* const* out, int frames,
                            uint32_t stamp);
    void ProcessPreviewBlock(KSWaveStream& stream, const int16_t* const* in, int16_t* const* out, int frames,
                             uint32_t stamp);

    KSWaveStream& WaveStream() { return *stream_; }
    KSMidiIn& ControllersInput() { return *controllersInput_; }
    KSMidiIn& SyncInput() { return *syncInput_; }

    // Device choice per pair (index into the stream's device lists, 0 = none); read and written by
    // the settings dialog; takes effect at the next EnableAudio. A pair left at 0 keeps the name of
    // a saved device that is missing today; ChooseInputDevice and ChooseOutputDevice set a pair
    // and forget that name (SetMidiDevices does the same for a MIDI input whose device changes).
    std::array<int, kPairs> inDevice{};
    std::array<int, kPairs> outDevice{};
    void ChooseInputDevice(int pair, int index);
    void ChooseOutputDevice(int pair, int index);
    // The saved device of a pair at 0 (none) that is missing today, or "".
    const std::string& MissingInputDevice(int pair) const;
    const std::string& MissingOutputDevice(int pair) const;
    const std::string& MissingControllersDevice() const { return missingControllersDevice_; }
    const std::string& MissingSyncDevice() const { return missingSyncDevice_; }

    // The routing of the last EnableAudio.
    const pf::EngineRouting& Routing() const { return routing_; }
    const std::array<bool, kPairs>& UsedInputPairs() const { return usedIn_; }
    const std::array<bool, kPairs>& UsedOutputPairs() const { return usedOut_; }
    bool IsChasing() const { return chase_.Chasing(); }

private:
    class ServerHandler;

    // The settings as they stand (the values "WaveStream" and "MidiAndSync" keep).
    pf::RealTimeEngSettings CurrentSettings() const;
    // The pairs' devices by the names in `s` (a name not listed: none, kept as missing).
    void FindWaveDevices(const pf::RealTimeEngSettings& s);
    // While the stream plays: devices that arrived for pairs in use join the running stream, the
    // devices that play going on as they are (true). False when they cannot join so (channels of
    // an open device to add, an input where none runs yet): audio then starts again as a whole.
    bool AddArrivedDevices();
    // The MIDI lists again, each input by the name it has or misses in `s`.
    void RefreshMidiDevices(const pf::RealTimeEngSettings& s);
    // The pairs of `used` (in, out) whose device chosen by name is missing; `anyOutput`: pair 0
    // of the outputs has none and takes the first output device listed.
    std::vector<std::pair<bool, std::string>> WaitingDevices(const std::array<bool, kPairs>& usedIn,
                                                             const std::array<bool, kPairs>& usedOut,
                                                             bool& anyOutput) const;
    PFIOContraptionPool& Pool() const;
    PFMidiControlServer& Server() const;
    void CurrentUsedPairs(std::array<bool, kPairs>& in, std::array<bool, kPairs>& out) const;
    KSMidiIn& SyncSource();
    void ChaseSync(int frames, uint32_t stamp);
    void MixPreview(int16_t* const* out, int frames, bool add);
    int ChoosePreviewDevices(int channels);
    void StartPreviewOnDevices(std::unique_ptr<PreviewStream> preview, pf::UiWindowId window, int slots);
    // The steps of ProcessDeviceBlock.
    void ReadInputs(const int16_t* const* in, int frame);
    void WriteOutputGroups(int16_t* const* out, int frame);
    void SumOutputGroup(int pos, int end, const SGSignal*& left, const SGSignal*& right);
    void StoreSnapshot(uint32_t stamp, int block);
    void SilenceUnroutedChannels(int16_t* const* out, int frames);
    void MixPreviewIntoOutputs(int16_t* const* out, int frames);

    std::unique_ptr<KSWaveStream> stream_;
    std::unique_ptr<KSMidiIn> controllersInput_;
    std::unique_ptr<KSMidiIn> syncInput_;
    std::unique_ptr<ServerHandler> handler_;

    pf::RealTimeEngDocument* document_ = nullptr;
    PFIOContraptionPool* pool_ = nullptr;
    PFMidiControlServer* server_ = nullptr;
    pf::UiWindowId mainWindow_ = pf::kNoWindow;

    bool audioEnabled_ = false;
    bool audioWaiting_ = false;
    bool controllersEnabled_ = false;
    std::atomic<bool> chaseEnabled_{false};
    std::atomic<bool> sameMidiDevice_{true};  // both inputs name one device: it serves both
    std::atomic<double> syncOffset_{0.0};
    std::atomic<bool> dropoutFlag_{false};
    std::atomic<uint32_t> transportChanges_{0};

    // Saved devices that are not listed today, kept for the next start.
    std::array<std::string, kPairs> missingInDevice_{};
    std::array<std::string, kPairs> missingOutDevice_{};
    std::string missingControllersDevice_;
    std::string missingSyncDevice_;
    // Pair 0 had no device to take at construction and none was chosen since: it takes the first
    // one listed later (inputs, outputs).
    std::array<bool, 2> firstListed_{};
    std::function<std::vector<pf::MidiPortInfo>()> midiLister_;
    uint32_t arrivalsAskedAt_ = 0; // the clock's ms of the last TakeArrivedDevices that asked

    std::array<bool, kPairs> usedIn_{};
    std::array<bool, kPairs> usedOut_{};
    pf::EngineRouting routing_;

    // Audio thread (and EnableAudio while the stream is stopped).
    std::array<pf::MeterPair, kPairs> inMeters_{};
    std::array<pf::MeterPair, kPairs> outMeters_{};
    pf::MeterAndClockRing meterRing_;
    pf::ClockChase chase_;
    SGSignal sumLeft_{0.0f};
    SGSignal sumRight_{0.0f};
    BlockHook blockHook_;
    std::atomic<const pf::MsClock*> clock_{&pf::SystemMsClock()};

    // Preview: changed under the stream lock.
    std::unique_ptr<PreviewStream> previewStream_;
    pf::UiWindowId previewWindow_ = pf::kNoWindow;
    bool previewOwnsDevices_ = false;
    bool previewFinished_ = false;  // played to its end; freed off the audio thread
    // Channels of each open output slot of the stream's current configuration (changed while the
    // stream is stopped).
    std::array<int, KSWaveStream::kSlots> slotChannels_{};
};
