// The system's sound devices over PortAudio's callback interface (ALSA and JACK host APIs).
// Each open device is one PortAudio stream at 44100 Hz, 16-bit interleaved, whose callback does
// nothing but copy between the stream's period and the queued buffers (WaveBufferPump). On a JACK
// server the ports of every stream keep their names and connections from one opening to the next
// (JackPortKeeper), and a device whose client goes away and comes back is connected again
// (JackGraphWatch).

#include "platform/devices/JackGraphWatch.h"
#include "platform/devices/JackPortKeeper.h"
#include "platform/devices/QuietAudioLibraries.h"
#include "platform/devices/WaveBufferPump.h"
#include "platform/devices/WaveDevice.h"

#include <pa_jack.h>
#include <portaudio.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pf {
namespace {

constexpr double kRate = 44100.0;

bool IsOwnClient(const std::string& name)
{
    const std::string own = kOwnClientName;
    if (name.compare(0, own.size(), own) != 0)
        return false;
    // A sound server makes a second client of the same name unique as "Name-01".
    return name.size() == own.size() || name[own.size()] == '-' || name[own.size()] == ' ';
}

class PortAudioDevice final : public WaveDevice {
public:
    // `keeper`: for a device on a JACK server, none for the others.
    PortAudioDevice(WaveDirection direction, int channels, WaveDoneProc done, void* context,
                    std::shared_ptr<JackPortKeeper> keeper, std::string name)
        : direction_(direction), pump_(direction, channels, done, context), keeper_(std::move(keeper)),
          name_(std::move(name))
    {
    }
    ~PortAudioDevice() override { Close(); }

    // On a JACK server: the watch that takes the device again once its client is back, and that
    // client's name.
    void Watch(std::shared_ptr<JackGraphWatch> watch, std::string client)
    {
        watch_ = std::move(watch);
        client_ = std::move(client);
    }

    int OpenStream(PaDeviceIndex index)
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info)
            return kWaveBadDeviceId;
        PaStreamParameters params{};
        params.device = index;
        params.channelCount = pump_.Channels();
        params.sampleFormat = paInt16;
        params.hostApiSpecificStreamInfo = nullptr;
        const bool input = direction_ == WaveDirection::Input;
        params.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
        std::set<std::string> before;
        if (keeper_)
            before = keeper_->StreamPorts();
        PaError err = Pa_OpenStream(&stream_, input ? &params : nullptr, input ? nullptr : &params,
                                    kRate, paFramesPerBufferUnspecified, paNoFlag, &Callback, this);
        if (err != paNoError) {
            stream_ = nullptr;
            return err == paInvalidChannelCount || err == paInvalidSampleRate ||
                           err == paSampleFormatNotSupported
                       ? kWaveBadFormat
                       : err;
        }
        if (keeper_)
            ports_ = keeper_->Adopt(direction_, name_, before);
        if (!input) {
            // An output device plays from the moment it opens (silence until buffers arrive).
            pump_.SetRunning(true);
            err = StartStream();
            if (err != paNoError) {
                Pa_CloseStream(stream_);
                stream_ = nullptr;
                return err;
            }
        }
        return kWaveOk;
    }

    WaveDirection Direction() const override { return direction_; }
    int Channels() const override { return pump_.Channels(); }

    int Queue(WaveHeader& header) override
    {
        if (!stream_)
            return kWaveInvalidHandle;
        return pump_.Queue(header);
    }

    int Start() override
    {
        if (!stream_)
            return kWaveInvalidHandle;
        pump_.SetRunning(true);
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
            pump_.SetRunning(false);
        return kWaveOk;
    }

    int Reset() override
    {
        if (!stream_)
            return kWaveInvalidHandle;
        const bool wasRunning = pump_.Running();
        int result = StopStream();
        pump_.ReturnAll();
        if (direction_ == WaveDirection::Output) {
            // The device stays open and playing silence; a paused device stays paused.
            pump_.SetRunning(wasRunning);
            const PaError err = StartStream();
            if (err != paNoError && result == kWaveOk)
                result = err;
        } else {
            pump_.SetRunning(false);
        }
        return result;
    }

    int Close() override
    {
        if (!stream_)
            return kWaveOk;
        int result = StopStream();
        pump_.DropAll();
        const PaError err = Pa_CloseStream(stream_);
        stream_ = nullptr;
        if (err != paNoError && result == kWaveOk)
            result = err;
        return result;
    }

    bool Missing() override { return watch_ && watchId_ != 0 && watch_->Missing(watchId_); }

private:
    // Starts the stream and gives its ports back their connections.
    PaError StartStream()
    {
        const PaError err = Pa_StartStream(stream_);
        if (err != paNoError)
            return err;
        active_ = true;
        if (keeper_)
            keeper_->Restore(direction_, name_, ports_);
        if (watch_ && watchId_ == 0)
            watchId_ = watch_->TrackConnections(ports_, client_);
        return paNoError;
    }

    // Stopping drops every connection of the stream's ports: they are remembered first.
    int StopStream()
    {
        if (!active_)
            return kWaveOk;
        if (watch_ && watchId_ != 0)
            watch_->Untrack(std::exchange(watchId_, 0));
        if (keeper_)
            keeper_->Remember(direction_, name_, ports_);
        active_ = false;
        const PaError err = Pa_AbortStream(stream_);
        return err == paNoError || err == paStreamIsStopped ? kWaveOk : err;
    }

    static int Callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user)
    {
        auto* self = static_cast<PortAudioDevice*>(user);
        if (self->direction_ == WaveDirection::Output)
            self->pump_.ProcessOutput(static_cast<int16_t*>(output), frames);
        else
            self->pump_.ProcessInput(static_cast<const int16_t*>(input), frames);
        return paContinue;
    }

    const WaveDirection direction_;
    WaveBufferPump pump_;
    const std::shared_ptr<JackPortKeeper> keeper_;
    const std::string name_;          // the device's name in the program's list
    std::vector<std::string> ports_;  // the stream's ports on a JACK server, in channel order
    std::shared_ptr<JackGraphWatch> watch_; // none off a JACK server
    std::string client_;                    // the device's client on the JACK server
    int watchId_ = 0;                       // the stream's entry in the watch while it runs
    PaStream* stream_ = nullptr;
    bool active_ = false;
};

class PortAudioSystem final : public WaveSystem {
public:
    PortAudioSystem()
    {
        QuietAudioLibraries();
        PaJack_SetClientName(kOwnClientName);
        initialised_ = Pa_Initialize() == paNoError;
        if (!initialised_)
            return;
        Enumerate(WaveDirection::Input, inputs_);
        Enumerate(WaveDirection::Output, outputs_);
        jackApi_ = Pa_HostApiTypeIdToHostApiIndex(paJACK);
        const char* client = nullptr;
        if (jackApi_ >= 0 && PaJack_GetClientName(&client) == paNoError && client) {
            jackPorts_ = std::make_shared<JackPortKeeper>(client);
            jackWatch_ = JackGraphWatch::Shared();
        }
    }

    ~PortAudioSystem() override
    {
        if (initialised_)
            Pa_Terminate();
    }

    std::vector<WaveDeviceInfo> Devices(WaveDirection direction) override
    {
        return direction == WaveDirection::Input ? inputs_ : outputs_;
    }

    int Open(WaveDirection direction, int id, int channels, WaveDoneProc done, void* context,
             std::unique_ptr<WaveDevice>& device) override
    {
        device.reset();
        if (!initialised_)
            return kWaveNoDriver;
        if (channels < 1 || channels > 64)
            return kWaveBadFormat;
        if (id < 0 || id >= Pa_GetDeviceCount())
            return kWaveBadDeviceId;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(id);
        const bool jack = info && jackApi_ >= 0 && info->hostApi == jackApi_;
        auto dev = std::make_unique<PortAudioDevice>(direction, channels, done, context,
                                                     jack ? jackPorts_ : nullptr, ListedName(direction, id));
        if (jack && info->name)
            dev->Watch(jackWatch_, info->name);
        const int result = dev->OpenStream(id);
        if (result != kWaveOk)
            return result;
        device = std::move(dev);
        return kWaveOk;
    }

    std::string ErrorText(int code) override
    {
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

private:
    std::string ListedName(WaveDirection direction, int id) const
    {
        for (const WaveDeviceInfo& device : direction == WaveDirection::Input ? inputs_ : outputs_) {
            if (device.id == id)
                return device.name;
        }
        const PaDeviceInfo* info = Pa_GetDeviceInfo(id);
        return info && info->name ? info->name : std::string();
    }

    static void Enumerate(WaveDirection direction, std::vector<WaveDeviceInfo>& list)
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
            std::string name = info->name;
            if (IsOwnClient(name))
                continue;
            PaStreamParameters params{};
            params.device = i;
            params.channelCount = 2;
            params.sampleFormat = paInt16;
            params.suggestedLatency = input ? info->defaultLowInputLatency
                                            : info->defaultLowOutputLatency;
            if (Pa_IsFormatSupported(input ? &params : nullptr, input ? nullptr : &params, kRate) !=
                paFormatIsSupported)
                continue;
            // Devices are remembered by name, so a name must not appear twice in a list.
            if (const int n = ++seen[name]; n > 1)
                name += " (" + std::to_string(n) + ")";
            list.push_back({name, maxChannels, i});
        }
    }

    bool initialised_ = false;
    PaHostApiIndex jackApi_ = -1;
    std::shared_ptr<JackPortKeeper> jackPorts_;  // none without a JACK server
    std::shared_ptr<JackGraphWatch> jackWatch_;  // none without a JACK server
    std::vector<WaveDeviceInfo> inputs_;
    std::vector<WaveDeviceInfo> outputs_;
};

} // namespace

std::shared_ptr<WaveSystem> SystemWaveDevices()
{
    static std::mutex mutex;
    static std::weak_ptr<WaveSystem> current;
    std::lock_guard lock(mutex);
    if (auto system = current.lock())
        return system;
    auto system = std::make_shared<PortAudioSystem>();
    current = system;
    return system;
}

} // namespace pf
