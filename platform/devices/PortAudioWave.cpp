// The system's sound devices over PortAudio's callback interface (ALSA and JACK host APIs).
// Each open device is one PortAudio stream at 44100 Hz, 16-bit interleaved, whose callback does
// nothing but copy between the stream's period and the queued buffers (WaveBufferPump). On a JACK
// server the ports of every stream keep their names and connections from one opening to the next
// (JackPortKeeper), and a device whose client goes away and comes back is connected again
// (JackGraphWatch).
//
// A JACK server that goes away leaves PortAudio's state holding a client of the dead server:
// stopping or closing a stream then waits for a period callback that never comes, and terminating
// the library asserts or crashes inside the dead client. So once the server has gone (the port
// keeper's client hears of it at once), nothing of that state is called again: its streams are
// let go and the state is left as it is. The next device opened loads the library afresh, as a
// private copy of its file, with state of its own and a client of the server that runs now.

#include "platform/devices/JackGraphWatch.h"
#include "platform/devices/JackPortKeeper.h"
#include "platform/devices/QuietAudioLibraries.h"
#include "platform/devices/WaveBufferPump.h"
#include "platform/devices/WaveDevice.h"

#include <pa_jack.h>
#include <portaudio.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace pf {
namespace {

constexpr double kRate = 44100.0;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCanLoadCopies = false;  // the sanitizers' runtimes refuse a library bound to itself
#else
constexpr bool kCanLoadCopies = true;
#endif

// One loaded PortAudio: the calls this file makes, and the state of that load. The first is the
// library the program is linked with; later ones are private copies (LoadCopy).
struct PaLibrary {
    decltype(&Pa_Initialize) Initialize = &Pa_Initialize;
    decltype(&Pa_Terminate) Terminate = &Pa_Terminate;
    decltype(&Pa_GetDeviceCount) GetDeviceCount = &Pa_GetDeviceCount;
    decltype(&Pa_GetDeviceInfo) GetDeviceInfo = &Pa_GetDeviceInfo;
    decltype(&Pa_HostApiTypeIdToHostApiIndex) HostApiIndex = &Pa_HostApiTypeIdToHostApiIndex;
    decltype(&Pa_IsFormatSupported) IsFormatSupported = &Pa_IsFormatSupported;
    decltype(&Pa_OpenStream) OpenStream = &Pa_OpenStream;
    decltype(&Pa_StartStream) StartStream = &Pa_StartStream;
    decltype(&Pa_AbortStream) AbortStream = &Pa_AbortStream;
    decltype(&Pa_CloseStream) CloseStream = &Pa_CloseStream;
    decltype(&Pa_GetErrorText) GetErrorText = &Pa_GetErrorText;
    decltype(&Pa_GetLastHostErrorInfo) GetLastHostErrorInfo = &Pa_GetLastHostErrorInfo;
    decltype(&PaJack_SetClientName) SetJackClientName = &PaJack_SetClientName;
    decltype(&PaJack_GetClientName) GetJackClientName = &PaJack_GetClientName;

    bool initialised = false;
    PaHostApiIndex jackApi = -1;
    std::shared_ptr<JackPortKeeper> keeper;  // none without a JACK server
    // Set when the server went away (on the keeper's notification thread) or a stream of this load
    // was let go: nothing of this load is called again.
    std::shared_ptr<std::atomic<bool>> lost = std::make_shared<std::atomic<bool>>(false);

    bool Lost() const { return lost->load(); }

    // Initialises the load and opens its port keeper, which watches the server.
    void Start()
    {
        SetJackClientName(kOwnClientName);
        initialised = Initialize() == paNoError;
        if (!initialised)
            return;
        jackApi = HostApiIndex(paJACK);
        const char* client = nullptr;
        if (jackApi >= 0 && GetJackClientName(&client) == paNoError && client) {
            keeper = std::make_shared<JackPortKeeper>(client, [flag = lost] { flag->store(true); });
            keeper->Watch();
        }
    }

    // A fresh private copy of the linked library: its file copied into memory and loaded bound to
    // itself, so that its calls stay inside the copy. Null where that cannot be done.
    static std::shared_ptr<PaLibrary> LoadCopy()
    {
        if (!kCanLoadCopies)
            return nullptr;
        void* linked = dlopen("libportaudio.so.2", RTLD_LAZY | RTLD_NOLOAD);
        link_map* map = nullptr;
        if (!linked || dlinfo(linked, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name)
            return nullptr;
        const int in = open(map->l_name, O_RDONLY | O_CLOEXEC);
        dlclose(linked);
        if (in < 0)
            return nullptr;
        const int copy = memfd_create("portaudio", MFD_CLOEXEC);
        bool copied = copy >= 0;
        char buffer[65536];
        for (ssize_t n; copied && (n = read(in, buffer, sizeof buffer)) != 0;) {
            copied = n > 0 && write(copy, buffer, static_cast<std::size_t>(n)) == n;
        }
        close(in);
        void* handle = nullptr;
        if (copied) {
            const std::string path = "/proc/self/fd/" + std::to_string(copy);
            handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        }
        if (copy >= 0)
            close(copy);
        if (!handle)
            return nullptr;
        auto library = std::make_shared<PaLibrary>();
        bool all = true;
        const auto bind = [&](auto& call, const char* name) {
            void* address = dlsym(handle, name);
            all = all && address;
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(address);
        };
        bind(library->Initialize, "Pa_Initialize");
        bind(library->Terminate, "Pa_Terminate");
        bind(library->GetDeviceCount, "Pa_GetDeviceCount");
        bind(library->GetDeviceInfo, "Pa_GetDeviceInfo");
        bind(library->HostApiIndex, "Pa_HostApiTypeIdToHostApiIndex");
        bind(library->IsFormatSupported, "Pa_IsFormatSupported");
        bind(library->OpenStream, "Pa_OpenStream");
        bind(library->StartStream, "Pa_StartStream");
        bind(library->AbortStream, "Pa_AbortStream");
        bind(library->CloseStream, "Pa_CloseStream");
        bind(library->GetErrorText, "Pa_GetErrorText");
        bind(library->GetLastHostErrorInfo, "Pa_GetLastHostErrorInfo");
        bind(library->SetJackClientName, "PaJack_SetClientName");
        bind(library->GetJackClientName, "PaJack_GetClientName");
        // The copy stays loaded for good: a stream of it may still be known to the server.
        return all ? library : nullptr;
    }
};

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
    PortAudioDevice(std::shared_ptr<PaLibrary> library, WaveDirection direction, int channels, WaveDoneProc done,
                    void* context, std::shared_ptr<JackPortKeeper> keeper, std::string name)
        : library_(std::move(library)), direction_(direction), channels_(channels),
          side_(std::make_unique<CallbackSide>(direction, channels, done, context)), keeper_(std::move(keeper)),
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
        const PaDeviceInfo* info = library_->GetDeviceInfo(index);
        if (!info)
            return kWaveBadDeviceId;
        PaStreamParameters params{};
        params.device = index;
        params.channelCount = channels_;
        params.sampleFormat = paInt16;
        params.hostApiSpecificStreamInfo = nullptr;
        const bool input = direction_ == WaveDirection::Input;
        params.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
        std::set<std::string> before;
        if (keeper_)
            before = keeper_->StreamPorts();
        PaError err = library_->OpenStream(&stream_, input ? &params : nullptr, input ? nullptr : &params, kRate,
                                           paFramesPerBufferUnspecified, paNoFlag, &Callback, side_.get());
        if (err != paNoError) {
            stream_ = nullptr;
            if (library_->Lost())
                return kWaveServerStopped;
            return err == paInvalidChannelCount || err == paInvalidSampleRate ||
                           err == paSampleFormatNotSupported
                       ? kWaveBadFormat
                       : err;
        }
        if (keeper_)
            ports_ = keeper_->Adopt(direction_, name_, before);
        if (!input) {
            // An output device plays from the moment it opens (silence until buffers arrive).
            side_->pump.SetRunning(true);
            err = StartStream();
            if (err != paNoError) {
                if (library_->Lost()) {
                    Abandon();
                    return kWaveServerStopped;
                }
                library_->CloseStream(stream_);
                stream_ = nullptr;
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
        if (library_->Lost())
            return kWaveServerStopped;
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
        if (library_->Lost()) {
            Abandon();
            return kWaveOk;
        }
        int result = StopStream();
        side_->pump.DropAll();
        const PaError err = library_->CloseStream(stream_);
        stream_ = nullptr;
        if (err != paNoError && result == kWaveOk)
            result = err;
        return result;
    }

    bool Missing() override { return watch_ && watchId_ != 0 && watch_->Missing(watchId_); }

    // The stream is neither stopped nor closed: either could wait for a period callback that never
    // comes. The library's state is given up with it, and the callback's side is left behind,
    // silent, for a callback that might still come.
    void Abandon() override
    {
        if (!stream_)
            return;
        library_->lost->store(true);
        side_->abandoned.store(true, std::memory_order_release);
        side_.release();  // NOLINT(bugprone-unused-return-value): left to a callback that may come
        stream_ = nullptr;
        active_ = false;
        if (watch_ && watchId_ != 0)
            watch_->Untrack(std::exchange(watchId_, 0));
    }

private:
    // What the stream's callback reads.
    struct CallbackSide {
        CallbackSide(WaveDirection direction, int channels, WaveDoneProc done, void* context)
            : pump(direction, channels, done, context)
        {
        }
        WaveBufferPump pump;
        std::atomic<bool> abandoned{false};
    };

    // Starts the stream and gives its ports back their connections.
    PaError StartStream()
    {
        const PaError err = library_->StartStream(stream_);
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
        const PaError err = library_->AbortStream(stream_);
        return err == paNoError || err == paStreamIsStopped ? kWaveOk : err;
    }

    static int Callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user)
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

    const std::shared_ptr<PaLibrary> library_;
    const WaveDirection direction_;
    const int channels_;
    std::unique_ptr<CallbackSide> side_;  // none once let go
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
        // The linked library, unless an earlier system gave it up.
        std::shared_ptr<PaLibrary> library;
        if (LinkedGivenUp().load())
            library = PaLibrary::LoadCopy();
        if (!library)
            library = std::make_shared<PaLibrary>();
        library->Start();
        if (library->initialised) {
            Enumerate(*library, WaveDirection::Input, inputs_);
            Enumerate(*library, WaveDirection::Output, outputs_);
        }
        Use(std::move(library));
    }

    ~PortAudioSystem() override
    {
        // A load whose server went away is left as it is (see the top of this file); so is one
        // whose server is found gone only now, before its keeper heard of it.
        for (const std::shared_ptr<PaLibrary>& library : libraries_) {
            if (!library->initialised)
                continue;
            if (!library->Lost() && library->jackApi >= 0 && !JackServerRunning())
                library->lost->store(true);
            if (library->Lost()) {
                if (library->Initialize == &Pa_Initialize)
                    LinkedGivenUp().store(true);
                continue;
            }
            library->keeper.reset();
            library->Terminate();
        }
    }

    std::vector<WaveDeviceInfo> Devices(WaveDirection direction) override
    {
        return direction == WaveDirection::Input ? inputs_ : outputs_;
    }

    int Open(WaveDirection direction, int id, int channels, WaveDoneProc done, void* context,
             std::unique_ptr<WaveDevice>& device) override
    {
        device.reset();
        if (Current().Lost()) {
            if (const int rc = Renew())
                return rc;
        }
        PaLibrary& library = Current();
        if (!library.initialised)
            return kWaveNoDriver;
        if (channels < 1 || channels > 64)
            return kWaveBadFormat;
        const int index = IndexNow(direction, id);
        if (index < 0 || index >= library.GetDeviceCount())
            return kWaveBadDeviceId;
        const PaDeviceInfo* info = library.GetDeviceInfo(index);
        const bool jack = info && library.jackApi >= 0 && info->hostApi == library.jackApi;
        auto dev = std::make_unique<PortAudioDevice>(libraries_.back(), direction, channels, done, context,
                                                     jack ? library.keeper : nullptr, ListedName(direction, id));
        if (jack && info->name)
            dev->Watch(JackGraphWatch::Shared(), info->name);
        const int result = dev->OpenStream(index);
        if (result != kWaveOk)
            return result;
        device = std::move(dev);
        return kWaveOk;
    }

    std::string ErrorText(int code) override
    {
        if (code >= 0)
            return WaveResultText(code);
        PaLibrary& library = Current();
        std::string text = library.GetErrorText(code);
        if (code == paUnanticipatedHostError) {
            const PaHostErrorInfo* host = library.GetLastHostErrorInfo();
            if (host && host->errorText && *host->errorText)
                text += std::string(": ") + host->errorText;
        }
        return text;
    }

    bool Lost() const override { return current_.load()->Lost(); }

private:
    PaLibrary& Current() { return *current_.load(); }

    // True once the linked library's state was left behind: it cannot be initialised again.
    static std::atomic<bool>& LinkedGivenUp()
    {
        static std::atomic<bool> givenUp{false};
        return givenUp;
    }

    void Use(std::shared_ptr<PaLibrary> library)
    {
        current_.store(library.get());
        libraries_.push_back(std::move(library));
    }

    // After the server went away: a fresh load of the library, once a server runs again. 0, or why
    // not.
    int Renew()
    {
        const PaLibrary& old = Current();
        if (old.jackApi >= 0 && !JackServerRunning())
            return kWaveServerDown;
        std::shared_ptr<PaLibrary> library = PaLibrary::LoadCopy();
        if (!library)
            return old.jackApi >= 0 ? kWaveServerDown : kWaveNoDriver;
        library->Start();
        if (!library->initialised)
            return kWaveNoDriver;
        std::vector<WaveDeviceInfo> inputs, outputs;
        Enumerate(*library, WaveDirection::Input, inputs);
        Enumerate(*library, WaveDirection::Output, outputs);
        indexNow_.clear();
        for (const auto& [direction, list] : {std::pair{WaveDirection::Input, &inputs},
                                              std::pair{WaveDirection::Output, &outputs}}) {
            for (const WaveDeviceInfo& now : *list)
                indexNow_[{direction == WaveDirection::Input, now.name}] = now.id;
        }
        Use(std::move(library));
        return 0;
    }

    // The library's number now for a device of the lists (which keep the numbers of the first
    // load); -1 when that device is not there now.
    int IndexNow(WaveDirection direction, int id) const
    {
        if (libraries_.size() == 1)
            return id;
        const auto it = indexNow_.find({direction == WaveDirection::Input, ListedName(direction, id)});
        return it == indexNow_.end() ? -1 : it->second;
    }

    std::string ListedName(WaveDirection direction, int id) const
    {
        for (const WaveDeviceInfo& device : direction == WaveDirection::Input ? inputs_ : outputs_) {
            if (device.id == id)
                return device.name;
        }
        const PaDeviceInfo* info = libraries_.front()->initialised ? libraries_.front()->GetDeviceInfo(id) : nullptr;
        return info && info->name ? info->name : std::string();
    }

    static void Enumerate(PaLibrary& library, WaveDirection direction, std::vector<WaveDeviceInfo>& list)
    {
        const bool input = direction == WaveDirection::Input;
        std::map<std::string, int> seen;
        const int count = library.GetDeviceCount();
        for (int i = 0; i < count; ++i) {
            const PaDeviceInfo* info = library.GetDeviceInfo(i);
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
            if (library.IsFormatSupported(input ? &params : nullptr, input ? nullptr : &params, kRate) !=
                paFormatIsSupported)
                continue;
            // Devices are remembered by name, so a name must not appear twice in a list.
            if (const int n = ++seen[name]; n > 1)
                name += " (" + std::to_string(n) + ")";
            list.push_back({name, maxChannels, i});
        }
    }

    // Every load made; the last is the one in use (current_, read by Lost on any thread).
    std::vector<std::shared_ptr<PaLibrary>> libraries_;
    std::atomic<PaLibrary*> current_{nullptr};
    std::map<std::pair<bool, std::string>, int> indexNow_;  // (input, listed name): number in the load in use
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
