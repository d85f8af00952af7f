#include "engine/SoundfileLoader.h"

#include "engine/PFSoundfileStream.h"
#include "engine/SoundfileSearchPaths.h"
#include "engine/WaveFile.h"
#include "platform/Sync.h"
#include "signal/SGFunctionTable.h"
#include "signal/SGProperty.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace pf {

struct SoundfileSlot::Shared {
    explicit Shared(const SGCStringProperty& file, SoundfileLoadOptions opts) : source(&file), options(opts) {}
    ~Shared() { delete ready.load(std::memory_order_acquire); }

    std::atomic<int> refs{1};
    std::atomic<bool> queued{false};    // in the loader's request list (or about to be)
    std::atomic<bool> abandoned{false}; // the slot is gone
    std::atomic<uint64_t> generation{0};
    std::atomic<LoadedSoundfile*> ready{nullptr};
    std::mutex sourceLock;               // held only to copy the name's snapshot or to forget the source
    const SGCStringProperty* source;     // null once the slot is gone
    const SoundfileLoadOptions options;
    Shared* nextRequest = nullptr;
};

namespace {

// Frames read between two questions whether the load is still wanted.
constexpr uint32_t kChunkFrames = 65536;
// How often the loader thread looks for samples given up, when nothing wakes it.
constexpr std::chrono::milliseconds kRetiredLookMs{500};

// The program's loader thread. Requests and retired samples reach it through two lock-free lists
// (pushed one at a time, taken all at once, so a node is never taken while being pushed twice).
class Loader {
public:
    static Loader& Instance()
    {
        // Never destroyed: slots of documents freed at exit may still hand samples back.
        static Loader* loader = new Loader;
        return *loader;
    }

    void Request(SoundfileSlot::Shared* shared)
    {
        outstanding_.fetch_add(1, std::memory_order_acq_rel);
        shared->refs.fetch_add(1, std::memory_order_relaxed);
        shared->nextRequest = requests_.load(std::memory_order_relaxed);
        while (!requests_.compare_exchange_weak(shared->nextRequest, shared, std::memory_order_release,
                                                std::memory_order_relaxed)) {
        }
        wake_.Release();
    }

    // The audio thread does not wake the loader for this: the sample is freed at the loader's next
    // round (a request, or its periodic look), so the block that gave it up makes no system call.
    void Retire(LoadedSoundfile* sample, bool wake)
    {
        if (sample == nullptr)
            return;
        sample->nextRetired = retired_.load(std::memory_order_relaxed);
        while (!retired_.compare_exchange_weak(sample->nextRetired, sample, std::memory_order_release,
                                               std::memory_order_relaxed)) {
        }
        if (wake)
            wake_.Release();
    }

    bool Pending() const { return outstanding_.load(std::memory_order_acquire) != 0; }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(doneLock_);
        done_.wait(lock, [this] { return !Pending(); });
    }

    bool Wait(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(doneLock_);
        return done_.wait_for(lock, limit, [this] { return !Pending(); });
    }

    static void Release(SoundfileSlot::Shared* shared)
    {
        if (shared->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete shared;
    }

private:
    Loader() : thread_([this] { Run(); }) {}

    void Run()
    {
        for (;;) {
            wake_.TryAcquireFor(kRetiredLookMs);
            // Oldest request first.
            SoundfileSlot::Shared* list = requests_.exchange(nullptr, std::memory_order_acquire);
            SoundfileSlot::Shared* ordered = nullptr;
            while (list != nullptr) {
                SoundfileSlot::Shared* next = list->nextRequest;
                list->nextRequest = ordered;
                ordered = list;
                list = next;
            }
            while (ordered != nullptr) {
                SoundfileSlot::Shared* shared = ordered;
                ordered = ordered->nextRequest;
                Load(*shared);
                Release(shared);
                if (outstanding_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    std::lock_guard<std::mutex> lock(doneLock_);
                    done_.notify_all();
                }
            }
            // Last: giving large samples back to the system disturbs the other threads a little
            // (their address space changes), so it waits until the requests are served.
            FreeRetired();
        }
    }

    void FreeRetired()
    {
        LoadedSoundfile* sample = retired_.exchange(nullptr, std::memory_order_acquire);
        while (sample != nullptr) {
            LoadedSoundfile* next = sample->nextRetired;
            delete sample;
            sample = next;
        }
    }

    static void Load(SoundfileSlot::Shared& shared)
    {
        // A request made from here on queues the slot again and abandons this load.
        shared.queued.store(false, std::memory_order_seq_cst);
        const uint64_t generation = shared.generation.load(std::memory_order_acquire);
        std::shared_ptr<const std::string> name;
        {
            std::lock_guard<std::mutex> lock(shared.sourceLock);
            if (shared.source == nullptr)
                return;
            name = shared.source->Snapshot();
        }
        auto stale = [](void* context) {
            auto* s = static_cast<SoundfileSlot::Shared*>(context);
            return s->queued.load(std::memory_order_acquire) || s->abandoned.load(std::memory_order_acquire);
        };
        std::unique_ptr<LoadedSoundfile> result = LoadSoundfileNow(name->c_str(), shared.options, stale, &shared);
        if (!result)
            return;
        result->generation = generation;
        delete shared.ready.exchange(result.release(), std::memory_order_acq_rel);
    }

    std::atomic<SoundfileSlot::Shared*> requests_{nullptr};
    std::atomic<LoadedSoundfile*> retired_{nullptr};
    std::atomic<int> outstanding_{0};  // requests not yet finished
    Semaphore wake_;
    std::mutex doneLock_;
    std::condition_variable done_;
    std::thread thread_;  // last: started once everything above exists
};

// Reads the frames through a stream in chunks; false when the load was abandoned on the way.
template <class It>
bool ReadFrames(PFSoundfileStream<It>& stream, It* outputs, int outputCount, uint32_t frames,
                bool (*cancelled)(void*), void* context)
{
    for (uint32_t done = 0; done < frames;) {
        if (cancelled && cancelled(context))
            return false;
        const uint32_t n = std::min(kChunkFrames, frames - done);
        stream.Read(outputs, outputCount, n, 0.0);
        done += n;
    }
    return !(cancelled && cancelled(context));
}

} // namespace

LoadedSoundfile::LoadedSoundfile() = default;
LoadedSoundfile::~LoadedSoundfile() = default;

std::unique_ptr<LoadedSoundfile> LoadSoundfileNow(const char* name, const SoundfileLoadOptions& options,
                                                  bool (*cancelled)(void*), void* context)
{
    auto result = std::make_unique<LoadedSoundfile>();
    if (name == nullptr || *name == '\0') {
        result->status = SoundfileStatus::NoFile;
        return result;
    }
    const std::string path = ResolveSoundfilePath(name);
    if (!IsFullSoundfilePath(path) || !FileExistsAt(path)) {
        result->status = SoundfileStatus::Missing;
        return result;
    }
    WaveFileStats stats;
    switch (ReadWaveFileStatsWhy(path.c_str(), stats)) {
    case WaveRefusal::None: break;
    // Samples the program does not read: compressed, of another size, or more channels or another rate.
    case WaveRefusal::Encoding:
    case WaveRefusal::SampleSize:
    case WaveRefusal::Layout: result->status = SoundfileStatus::NotPcm; return result;
    default: result->status = SoundfileStatus::Unreadable; return result;
    }

    result->status = SoundfileStatus::Unreadable;
    result->sampleRate = stats.sampleRate;
    result->fileChannels = stats.channels;
    uint32_t frames = stats.frameCount;
    if (options.maxSeconds > 0.0)
        frames = static_cast<uint32_t>(std::min<double>(frames, std::trunc(stats.sampleRate * options.maxSeconds)));

    try {
        if (options.form == SoundfileForm::Interleaved16) {
            using Stream = PFSoundfileStream<PFInterleavedBufferIterator<short>>;
            Stream stream(path.c_str(), stats);
            if (!stream.IsOpen())
                return result;
            frames = std::min(frames, stream.FrameCount());  // the file may have shrunk meanwhile
            const int channels = stats.channels == 2 ? 2 : 1;
            const std::size_t count = static_cast<std::size_t>(channels) * (static_cast<std::size_t>(frames) + 1);
            std::unique_ptr<int16_t[]> samples(new (std::nothrow) int16_t[count]);
            if (!samples)
                return result;
            PFInterleavedBufferIterator<short> outputs[2] = {{samples.get(), channels}, {samples.get() + 1, channels}};
            if (!ReadFrames(stream, outputs, channels, frames, cancelled, context))
                return nullptr;
            const std::size_t last = static_cast<std::size_t>(frames) * channels;
            for (int c = 0; c < channels; ++c)
                samples[last + c] = frames > 0 ? samples[c] : 0;
            result->channels = channels;
            result->samples = std::move(samples);
        } else {
            using Stream = PFSoundfileStream<PFIndexedBufferIterator<SGFunctionTable>>;
            Stream stream(path.c_str(), stats);
            if (!stream.IsOpen())
                return result;
            frames = std::min(frames, stream.FrameCount());
            auto table = std::make_unique<SGFunctionTable>(frames);
            PFIndexedBufferIterator<SGFunctionTable> output{table.get(), 0};
            if (!ReadFrames(stream, &output, 1, frames, cancelled, context))
                return nullptr;
            result->channels = 1;
            result->table = std::move(table);
        }
    } catch (const std::bad_alloc&) {
        result->samples.reset();
        result->table.reset();
        return result;
    }
    result->frames = frames;
    result->status = SoundfileStatus::Loaded;
    return result;
}

// ---------------------------------------------------------------------------------------------

SoundfileSlot::SoundfileSlot(const SGCStringProperty& file, SoundfileLoadOptions options)
    : shared_(new Shared(file, options))
{
    Loader::Instance();  // the thread starts here, never on the audio thread
}

SoundfileSlot::~SoundfileSlot()
{
    {
        std::lock_guard<std::mutex> lock(shared_->sourceLock);
        shared_->source = nullptr;
    }
    shared_->abandoned.store(true, std::memory_order_release);
    Loader::Instance().Retire(current_, true);
    Loader::Release(shared_);
}

bool SoundfileSlot::RequestIfChanged(SGCStringProperty& file)
{
    if (!file.TestAndClearChanged())
        return false;
    shared_->generation.store(++requested_, std::memory_order_release);
    status_.store(SoundfileStatus::Loading, std::memory_order_release);
    if (!shared_->queued.exchange(true, std::memory_order_seq_cst))
        Loader::Instance().Request(shared_);
    return true;
}

bool SoundfileSlot::TakeLoaded()
{
    LoadedSoundfile* next = shared_->ready.exchange(nullptr, std::memory_order_acq_rel);
    if (next == nullptr)
        return false;
    Loader::Instance().Retire(current_, false);
    current_ = next;
    status_.store(next->generation == requested_ ? next->status : SoundfileStatus::Loading, std::memory_order_release);
    return true;
}

bool SoundfileLoadsPending() { return Loader::Instance().Pending(); }

void WaitForSoundfileLoads() { Loader::Instance().Wait(); }

bool WaitForSoundfileLoads(std::chrono::milliseconds limit) { return Loader::Instance().Wait(limit); }

} // namespace pf
