// The system's sound devices: ALSA's over PortAudio's callback interface, and a JACK server's
// through the program's own client (JackSession).
//
// PortAudio is made to find no JACK server (JackSession::RefuseOtherClients): its probe would open
// a client of its own, which cannot outlive its server, and could wait on JACK for good. The lists
// are taken again on Refresh (ALSA's only while no ALSA stream is open, as PortAudio must start
// again for that); a device keeps its number from one list to the next. An ALSA device is one PortAudio stream at 44100 Hz, 16-bit
// interleaved, whose callback does nothing but copy between the stream's period and the queued
// buffers (WaveBufferPump). A JACK device is a set of ports of the program's client, served by
// that client's period callback through the same pump; they keep their names and connections
// from one opening to the next, and a device whose client goes away and comes back is connected
// again.

#include "platform/devices/AlsaCards.h"
#include "platform/devices/JackSession.h"
#include "platform/devices/QuietAudioLibraries.h"
#include "platform/devices/WaveBufferPump.h"
#include "platform/devices/WaveDevice.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pf {
namespace {

constexpr double kRate = 44100.0;
// The numbers of a JACK server's devices begin here; ALSA's are PortAudio's own.
constexpr int kJackIds = 1 << 20;

class PortAudioDevice final : public WaveDevice {
public:
    // `streams`: the count of ALSA streams open (or let go without a close), kept by each device.
    PortAudioDevice(WaveDirection direction, int channels, WaveDoneProc done, void* context,
                    std::shared_ptr<std::atomic<int>> streams)
        : direction_(direction), channels_(channels),
          side_(std::make_unique<CallbackSide>(direction, channels, done, context)), streams_(std::move(streams))
    {
    }
    ~PortAudioDevice() override { Close(); }

    int OpenStream(PaDeviceIndex index)
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info)
            return kWaveBadDeviceId;
        PaStreamParameters params{};
        params.device = index;
        params.channelCount = channels_;
        params.sampleFormat = paInt16;
        params.hostApiSpecificStreamInfo = nullptr;
        const bool input = direction_ == WaveDirection::Input;
        params.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
        PaError err = Pa_OpenStream(&stream_, input ? &params : nullptr, input ? nullptr : &params, kRate,
                                    paFramesPerBufferUnspecified, paNoFlag, &Callback, side_.get());
        if (err != paNoError) {
            stream_ = nullptr;
            return err == paInvalidChannelCount || err == paInvalidSampleRate || err == paSampleFormatNotSupported
                       ? kWaveBadFormat
                       : err;
        }
        streams_->fetch_add(1);
        if (!input) {
            // An output device plays from the moment it opens (silence until buffers arrive).
            side_->pump.SetRunning(true);
            err = StartStream();
            if (err != paNoError) {
                Pa_CloseStream(stream_);
                stream_ = nullptr;
                streams_->fetch_sub(1);
                return err;
            }
        }
        return kWaveOk;
    }

    WaveDirection Direction() const override { return direction_; }
    int Channels() const override { return channels_; }

    int Queue(WaveHeader& header) override
    {
        if (!stream_)
            return kWaveInvalidHandle;
        return side_->pump.Queue(header);
    }

    int Start() override
    {
        if (!stream_)
            return kWaveInvalidHandle;
        side_->pump.SetRunning(true);
        if (!active_) {
            const PaError err = StartStream();
            if (err != paNoError)
                return err;
        }
        return kWaveOk;
    }

    int Pause() override
    {
        if (!stream_)
            return kWaveInvalidHandle;
        if (direction_ == WaveDirection::Output)
            side_->pump.SetRunning(false);
        return kWaveOk;
    }

    int Reset() override
    {
        if (!stream_)
            return kWaveInvalidHandle;
        WaveBufferPump& pump = side_->pump;
        const bool wasRunning = pump.Running();
        int result = StopStream();
        pump.ReturnAll();
        if (direction_ == WaveDirection::Output) {
            // The device stays open and playing silence; a paused device stays paused.
            pump.SetRunning(wasRunning);
            const PaError err = StartStream();
            if (err != paNoError && result == kWaveOk)
                result = err;
        } else {
            pump.SetRunning(false);
        }
        return result;
    }

    int Close() override
    {
        if (!stream_)
            return kWaveOk;
        int result = StopStream();
        side_->pump.DropAll();
        const PaError err = Pa_CloseStream(stream_);
        stream_ = nullptr;
        streams_->fetch_sub(1);
        if (err != paNoError && result == kWaveOk)
            result = err;
        return result;
    }

    // The stream is neither stopped nor closed: either could wait for a period callback that never
    // comes. The callback's side is left behind, silent, for a callback that might still come.
    void Abandon() override
    {
        if (!stream_)
            return;
        side_->abandoned.store(true, std::memory_order_release);
        side_.release();  // NOLINT(bugprone-unused-return-value): left to a callback that may come
        stream_ = nullptr;
        active_ = false;
    }

private:
    struct CallbackSide {
        CallbackSide(WaveDirection direction, int channels, WaveDoneProc done, void* context)
            : pump(direction, channels, done, context)
        {
        }
        WaveBufferPump pump;
        std::atomic<bool> abandoned{false};
    };

    PaError StartStream()
    {
        const PaError err = Pa_StartStream(stream_);
        if (err == paNoError)
            active_ = true;
        return err;
    }

    int StopStream()
    {
        if (!active_)
            return kWaveOk;
        active_ = false;
        const PaError err = Pa_AbortStream(stream_);
        return err == paNoError || err == paStreamIsStopped ? kWaveOk : err;
    }

    static int Callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user)
    {
        auto* side = static_cast<CallbackSide*>(user);
        const bool out = side->pump.Channels() > 0 && output;
        if (side->abandoned.load(std::memory_order_acquire)) {
            if (out)
                std::fill_n(static_cast<int16_t*>(output), frames * static_cast<unsigned long>(side->pump.Channels()), 0);
            return paContinue;
        }
        if (output)
            side->pump.ProcessOutput(static_cast<int16_t*>(output), frames);
        else
            side->pump.ProcessInput(static_cast<const int16_t*>(input), frames);
        return paContinue;
    }

    const WaveDirection direction_;
    const int channels_;
    std::unique_ptr<CallbackSide> side_; // none once let go
    PaStream* stream_ = nullptr;
    bool active_ = false;
    std::shared_ptr<std::atomic<int>> streams_;
};

// A device of a JACK server: ports of the program's client.
class JackDevice final : public WaveDevice {
public:
    JackDevice(WaveDirection direction, std::shared_ptr<JackSession::Wave> wave)
        : direction_(direction), wave_(std::move(wave))
    {
        if (direction_ == WaveDirection::Output)
            wave_->Pump().SetRunning(true); // plays from the moment it opens
    }
    ~JackDevice() override { Close(); }

    WaveDirection Direction() const override { return direction_; }
    int Channels() const override { return wave_ ? wave_->Channels() : 0; }

    int Queue(WaveHeader& header) override { return wave_ ? wave_->Pump().Queue(header) : kWaveInvalidHandle; }

    int Start() override
    {
        if (!wave_)
            return kWaveInvalidHandle;
        wave_->Pump().SetRunning(true);
        return kWaveOk;
    }

    int Pause() override
    {
        if (!wave_)
            return kWaveInvalidHandle;
        if (direction_ == WaveDirection::Output)
            wave_->Pump().SetRunning(false);
        return kWaveOk;
    }

    int Reset() override
    {
        if (!wave_)
            return kWaveInvalidHandle;
        if (wave_->Ended())
            return kWaveServerStopped;
        WaveBufferPump& pump = wave_->Pump();
        const bool wasRunning = pump.Running();
        wave_->Hold();
        pump.ReturnAll();
        wave_->ForgetConverted();
        // An output stays open and playing silence (a paused one stays paused); an input stops.
        pump.SetRunning(direction_ == WaveDirection::Output && wasRunning);
        wave_->Resume();
        return kWaveOk;
    }

    int Close() override
    {
        if (!wave_)
            return kWaveOk;
        const bool ended = wave_->Ended();
        wave_->Close(!ended);
        wave_->Pump().DropAll();
        wave_.reset();
        return kWaveOk;
    }

    bool Missing() override { return wave_ && wave_->Missing(); }

    void Abandon() override
    {
        if (!wave_)
            return;
        wave_->Close(false);
        wave_->Pump().DropAll();
        wave_.reset();
    }

private:
    const WaveDirection direction_;
    std::shared_ptr<JackSession::Wave> wave_;
};

// Initialises PortAudio for ALSA alone; false when it could not. Never waits on JACK.
bool InitialiseAlsaOnly()
{
    JackSession::RefuseOtherClients refuse;
    return Pa_Initialize() == paNoError;
}

// The number of `name` in `names`, which only grows: a device keeps its number for the program's
// run, whatever the lists taken since.
int StableNumber(std::vector<std::string>& names, const std::string& name)
{
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end())
        it = names.insert(names.end(), name);
    return static_cast<int>(it - names.begin());
}

class SystemDevices final : public WaveSystem {
public:
    SystemDevices()
    {
        QuietAudioLibraries();
        Initialise();
        List();
    }

    void Refresh() override
    {
        std::lock_guard lock(mutex_);
        // PortAudio lists the ALSA devices when it starts, and must not stop under an open stream.
        if (streams_->load() == 0) {
            if (initialised_)
                Pa_Terminate();
            Initialise();
        }
        List();
    }

    // A JACK server's client, or a device of an ALSA card plugged in since ALSA's list was taken
    // (that list is taken again only with every ALSA stream closed).
    bool Arrived(WaveDirection direction, const std::string& device) override
    {
        for (const JackSession::AudioClient& client : JackSession::Get().AudioClients()) {
            if ((device.empty() || client.name == device) && (direction == WaveDirection::Input ? client.sources : client.sinks) >= 2)
                return true;
        }
        const std::vector<std::string> cards = AlsaCardNames();
        std::lock_guard lock(mutex_);
        // Told once for one set of cards: a restart that could not take the list again (a stream
        // still open) is not asked for again and again.
        const bool more = device.empty() && cards.size() > alsaCards_.size();
        if (cards == alsaCardsTold_ || (!more && !AlsaCardArrived(alsaCards_, cards, device)))
            return false;
        alsaCardsTold_ = cards;
        return true;
    }

    std::string ServerText() override
    {
        std::lock_guard lock(mutex_);
        if (jackResult_ == kWaveServerDown)
            return JackSession::ServerDownText();
        if (jackResult_ == kWaveNoAnswer)
            return JackSession::Get().NoAnswerText();
        return {};
    }

    std::string AbsentText(const std::string& device) override
    {
        std::lock_guard lock(mutex_);
        if (jackResult_ == kWaveServerDown)
            return JackSession::ServerDownText();
        if (jackResult_ == kWaveNoAnswer)
            return JackSession::Get().NoAnswerText();
        return WaveSystem::AbsentText(device);
    }

    ~SystemDevices() override
    {
        if (initialised_)
            Pa_Terminate();
    }

    std::vector<WaveDeviceInfo> Devices(WaveDirection direction) override
    {
        std::lock_guard lock(mutex_);
        return direction == WaveDirection::Input ? inputs_ : outputs_;
    }

    int Open(WaveDirection direction, int id, int channels, WaveDoneProc done, void* context,
             std::unique_ptr<WaveDevice>& device) override
    {
        device.reset();
        std::unique_lock lock(mutex_);
        missing_.clear();
        if (channels < 1 || channels > 64)
            return kWaveBadFormat;
        if (id >= kJackIds) {
            const auto k = static_cast<std::size_t>(id - kJackIds);
            if (k >= jackNames_.size())
                return kWaveBadDeviceId;
            const std::string name = jackNames_[k];
            lock.unlock(); // the session answers within its deadline; the lists stay usable meanwhile
            std::shared_ptr<JackSession::Wave> wave;
            JackSession& session = JackSession::Get();
            const int rc = session.OpenWave(direction, name, channels, done, context, wave);
            lock.lock();
            if (rc == kWaveBadDeviceId)
                missing_ = name;
            if (rc != kWaveOk)
                return rc;
            lifetime_.store(session.Lifetime());
            device = std::make_unique<JackDevice>(direction, std::move(wave));
            return kWaveOk;
        }
        if (!initialised_)
            return kWaveNoDriver;
        const auto known = id >= 0 && id < static_cast<int>(alsaNames_.size())
                               ? alsaIndex_.find(alsaNames_[static_cast<std::size_t>(id)])
                               : alsaIndex_.end();
        if (known == alsaIndex_.end())
            return kWaveBadDeviceId;
        auto dev = std::make_unique<PortAudioDevice>(direction, channels, done, context, streams_);
        const int result = dev->OpenStream(known->second);
        if (result != kWaveOk)
            return result;
        device = std::move(dev);
        return kWaveOk;
    }

    std::string ErrorText(int code) override
    {
        if (code == kWaveNoAnswer)
            return JackSession::Get().NoAnswerText();
        if (code == kWaveBadRate)
            return JackSession::Get().RateText();
        std::lock_guard lock(mutex_);
        if (code == kWaveBadDeviceId && !missing_.empty())
            return "The sound device \"" + missing_ + "\" is not there (any more).";
        if (code >= 0)
            return WaveResultText(code);
        std::string text = Pa_GetErrorText(code);
        if (code == paUnanticipatedHostError) {
            const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
            if (host && host->errorText && *host->errorText)
                text += std::string(": ") + host->errorText;
        }
        return text;
    }

    bool Lost() const override
    {
        const uint64_t lifetime = lifetime_.load();
        return lifetime != 0 && JackSession::Get().Ended(lifetime);
    }

private:
    // Takes the lists: ALSA's (from PortAudio as it started), then the JACK server's.
    void List()
    {
        inputs_.clear();
        outputs_.clear();
        alsaIndex_.clear();
        if (initialised_) {
            EnumerateAlsa(WaveDirection::Input, inputs_);
            EnumerateAlsa(WaveDirection::Output, outputs_);
        }
        for (const JackSession::AudioClient& client : JackSession::Get().AudioClients(&jackResult_)) {
            const int id = kJackIds + StableNumber(jackNames_, client.name);
            if (client.sources >= 2)
                inputs_.push_back({client.name, client.sources, id});
            if (client.sinks >= 2)
                outputs_.push_back({client.name, client.sinks, id});
        }
    }

    void EnumerateAlsa(WaveDirection direction, std::vector<WaveDeviceInfo>& list)
    {
        const bool input = direction == WaveDirection::Input;
        std::map<std::string, int> seen;
        const int count = Pa_GetDeviceCount();
        for (int i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info || !info->name)
                continue;
            const int maxChannels = input ? info->maxInputChannels : info->maxOutputChannels;
            if (maxChannels < 2)
                continue;
            PaStreamParameters params{};
            params.device = i;
            params.channelCount = 2;
            params.sampleFormat = paInt16;
            params.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
            if (Pa_IsFormatSupported(input ? &params : nullptr, input ? nullptr : &params, kRate) != paFormatIsSupported)
                continue;
            // Devices are remembered by name, so a name must not appear twice in a list.
            std::string name = info->name;
            if (const int n = ++seen[name]; n > 1)
                name += " (" + std::to_string(n) + ")";
            alsaIndex_[name] = i;
            list.push_back({name, maxChannels, StableNumber(alsaNames_, name)});
        }
    }

    std::mutex mutex_; // the lists and names below
    // Starts PortAudio for ALSA and notes the cards it lists the devices of.
    void Initialise()
    {
        alsaCards_ = AlsaCardNames();
        initialised_ = InitialiseAlsaOnly();
    }

    bool initialised_ = false;
    std::vector<std::string> alsaCards_;      // the ALSA cards as PortAudio last started
    std::vector<std::string> alsaCardsTold_;  // the cards when an arrival was last told
    std::shared_ptr<std::atomic<int>> streams_ = std::make_shared<std::atomic<int>>(0);
    int jackResult_ = kWaveOk;            // of the last listing of the JACK server
    std::vector<std::string> jackNames_;  // every JACK client listed so far, by id - kJackIds
    std::vector<std::string> alsaNames_;  // every ALSA device listed so far, by id
    std::map<std::string, int> alsaIndex_; // PortAudio's number of each ALSA device listed now
    std::vector<WaveDeviceInfo> inputs_;
    std::vector<WaveDeviceInfo> outputs_;
    std::atomic<uint64_t> lifetime_{0}; // the JACK lifetime of the devices opened last
    std::string missing_;               // the device that was not there at the last Open
};

} // namespace

std::shared_ptr<WaveSystem> SystemWaveDevices()
{
    static std::mutex mutex;
    static std::weak_ptr<WaveSystem> current;
    std::lock_guard lock(mutex);
    if (auto system = current.lock())
        return system;
    auto system = std::make_shared<SystemDevices>();
    current = system;
    return system;
}

} // namespace pf
