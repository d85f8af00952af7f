/*
 * Simulates sound hardware in memory: a clock pass moves samples between an open device's buffer
 * queue and either a record of what was played or a generated signal. Open hands the caller a
 * Device and keeps a raw pointer to it in open_ until Close or Abandon takes it out, so the system
 * must outlive its devices. Advance, called by hand or by the clock thread, walks open_ with
 * mutex_ held, and that lock also stops Reset, Close and Abandon from emptying a queue in the
 * middle of a pass. The mutex is not recursive, so helpers that lock it are called before a method
 * locks it itself.
 */
#include "platform/devices/VirtualWave.h"

#include <chrono>

namespace pf {

// The pump does the queueing and copying; this class adds scripted failures, the lost mark and the
// closed state. The caller of Open owns the object.
class VirtualWaveSystem::Device final : public WaveDevice {
public:
    Device(VirtualWaveSystem& system, WaveDirection direction, int id, int channels,
           WaveDoneProc done, void* context)
        : system_(system), direction_(direction), id_(id), pump_(direction, channels, done, context)
    {
        // An output plays from the moment it is opened, whereas an input drops its samples until
        // Start.
        pump_.SetRunning(direction == WaveDirection::Output);
    }
    // Returns at once after an explicit Close or Abandon, because closed_ is set; otherwise the
    // pointer leaves open_ before the memory goes.
    ~Device() override { Close(); }

    WaveDirection Direction() const override { return direction_; }
    int Channels() const override { return pump_.Channels(); }
    int Id() const { return id_; }
    WaveBufferPump& Pump() { return pump_; }
    uint64_t& Frame() { return frame_; }

    int Queue(WaveHeader& header) override
    {
        if (closed_)
            return kWaveInvalidHandle;
        // kWaveOk is 0, so any other code set through SetFailure ends the call here, before the
        // header is touched.
        if (const int rc = system_.FailureOf(direction_, id_, Call::Queue))
            return rc;
        return pump_.Queue(header);
    }
    int Start() override
    {
        if (closed_)
            return kWaveInvalidHandle;
        CountIfLost();
        if (const int rc = system_.FailureOf(direction_, id_, Call::Start))
            return rc;
        pump_.SetRunning(true);
        return kWaveOk;
    }
    int Pause() override
    {
        if (closed_)
            return kWaveInvalidHandle;
        CountIfLost();
        if (const int rc = system_.FailureOf(direction_, id_, Call::Pause))
            return rc;
        // An input accepts the call but goes on recording.
        if (direction_ == WaveDirection::Output)
            pump_.SetRunning(false);
        return kWaveOk;
    }
    int Reset() override
    {
        if (closed_)
            return kWaveInvalidHandle;
        CountIfLost();
        if (const int rc = system_.FailureOf(direction_, id_, Call::Reset))
            return rc;
        // Holding the mutex keeps Advance out, which gives ReturnAll the stopped device thread it
        // requires. The done notifications then run on the calling thread with the mutex held.
        std::lock_guard lock(system_.mutex_);
        pump_.ReturnAll();
        // An input needs a new Start after this; an output keeps the running or paused state it
        // had.
        if (direction_ == WaveDirection::Input)
            pump_.SetRunning(false);
        return kWaveOk;
    }
    int Close() override
    {
        if (closed_)
            return kWaveOk;
        CountIfLost();
        // Fetched before the lock, as FailureOf locks the same mutex. The code is returned, but
        // the device is closed all the same.
        const int rc = system_.FailureOf(direction_, id_, Call::Close);
        std::lock_guard lock(system_.mutex_);
        pump_.DropAll();
        system_.Closed(this);
        closed_ = true;
        return rc;
    }

    // Does the work of Close without consulting the scripted failures or adding to callsOnLost_;
    // it counts in abandoned_ instead.
    void Abandon() override
    {
        if (closed_)
            return;
        std::lock_guard lock(system_.mutex_);
        pump_.DropAll();
        system_.Closed(this);
        closed_ = true;
        ++system_.abandoned_;
    }
    // Stalled for good: its server went away.
    bool lost = false;

private:
    // Looks at this device's own mark, not at lost_: a device opened before the server went is
    // still counted once the server is back, a newer one is not.
    void CountIfLost()
    {
        std::lock_guard lock(system_.mutex_);
        if (lost)
            ++system_.callsOnLost_;
    }

    VirtualWaveSystem& system_;
    const WaveDirection direction_;
    const int id_;
    WaveBufferPump pump_;
    uint64_t frame_ = 0; // under the system's mutex
    bool closed_ = false;
};

VirtualWaveSystem::VirtualWaveSystem(std::vector<DeviceSetup> inputs, std::vector<DeviceSetup> outputs)
    : inputs_(std::move(inputs)), outputs_(std::move(outputs))
{
}

VirtualWaveSystem::~VirtualWaveSystem()
{
    // The clock thread uses this object's members, and destroying a std::thread that is still
    // joinable ends the program.
    StopRealTime();
}

void VirtualWaveSystem::SetPresent(WaveDirection direction, int id, bool present)
{
    std::lock_guard lock(mutex_);
    present_[{direction == WaveDirection::Input ? 0 : 1, id}] = present;
}

// Copies the flags from present_ onto the list entries. Entries are not moved or removed, so an id
// stays the same index; ids outside the list are ignored.
void VirtualWaveSystem::Refresh()
{
    std::lock_guard lock(mutex_);
    for (const auto& [key, present] : present_) {
        auto& list = key.first == 0 ? inputs_ : outputs_;
        if (key.second >= 0 && key.second < static_cast<int>(list.size()))
            list[static_cast<std::size_t>(key.second)].present = present;
    }
}

// Searches present_ rather than the flags in the lists, so it can answer true before Refresh has
// run. A device that SetPresent was not called for is not found.
bool VirtualWaveSystem::Arrived(WaveDirection direction, const std::string& device)
{
    std::lock_guard lock(mutex_);
    const auto& list = direction == WaveDirection::Input ? inputs_ : outputs_;
    for (const auto& [key, present] : present_) {
        if (present && key.first == (direction == WaveDirection::Input ? 0 : 1) && key.second >= 0 &&
            key.second < static_cast<int>(list.size()) && (device.empty() || list[static_cast<std::size_t>(key.second)].name == device))
            return true;
    }
    return false;
}

std::vector<WaveDeviceInfo> VirtualWaveSystem::Devices(WaveDirection direction)
{
    std::lock_guard lock(mutex_);
    const auto& devicesOfDirection = direction == WaveDirection::Input ? inputs_ : outputs_;
    std::vector<WaveDeviceInfo> list;
    for (std::size_t i = 0; i < devicesOfDirection.size(); ++i) {
        // The id is the index in the full list, not in the filtered one: if output 0 is absent and
        // output 1 qualifies, the first entry returned has id 1.
        if (devicesOfDirection[i].present && devicesOfDirection[i].takesCdFormat && devicesOfDirection[i].channels >= 2)
            list.push_back({devicesOfDirection[i].name, devicesOfDirection[i].channels, static_cast<int>(i)});
    }
    return list;
}

int VirtualWaveSystem::Open(WaveDirection direction, int id, int channels, WaveDoneProc done,
                            void* context, std::unique_ptr<WaveDevice>& device)
{
    // Has to come before the lock: destroying an old device runs its Close, which takes the mutex.
    // The assignment at the end then finds an empty pointer and destroys nothing under the lock.
    device.reset();
    const auto& devicesOfDirection = direction == WaveDirection::Input ? inputs_ : outputs_;
    if (id < 0 || id >= static_cast<int>(devicesOfDirection.size()))
        return kWaveBadDeviceId;
    if (!devicesOfDirection[id].takesCdFormat || channels < 1 || channels > devicesOfDirection[id].channels)
        return kWaveBadFormat;
    if (const int rc = FailureOf(direction, id, Call::Open))
        return rc;
    if (lost_.load())
        return kWaveServerDown;
    auto dev = std::make_unique<Device>(*this, direction, id, channels, done, context);
    std::lock_guard lock(mutex_);
    open_.push_back(dev.get());
    // The record restarts with each open; after a close it stays readable until then or until
    // ClearPlayed.
    if (direction == WaveDirection::Output)
        played_[id].clear();
    ++openCalls_;
    device = std::move(dev);
    return kWaveOk;
}

// The caller holds mutex_. A pointer that is not in the list is ignored.
void VirtualWaveSystem::Closed(Device* device)
{
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (*it == device) {
            open_.erase(it);
            return;
        }
    }
}

// Locks mutex_ itself, so the caller must not hold it. A combination without an entry succeeds.
int VirtualWaveSystem::FailureOf(WaveDirection direction, int id, Call call) const
{
    std::lock_guard lock(mutex_);
    auto it = failures_.find({static_cast<int>(direction), id, static_cast<int>(call)});
    return it == failures_.end() ? kWaveOk : it->second;
}

void VirtualWaveSystem::SetFailure(WaveDirection direction, int id, Call call, int code)
{
    std::lock_guard lock(mutex_);
    failures_[{static_cast<int>(direction), id, static_cast<int>(call)}] = code;
}

void VirtualWaveSystem::SetStalled(WaveDirection direction, int id, bool stalled)
{
    std::lock_guard lock(mutex_);
    stalled_[{static_cast<int>(direction), id}] = stalled;
}

// Passing false clears only lost_, so new opens can succeed again while the devices marked earlier
// keep their mark.
void VirtualWaveSystem::SetLost(bool lost)
{
    std::lock_guard lock(mutex_);
    if (lost) {
        for (Device* dev : open_)
            dev->lost = true;
    }
    lost_.store(lost);
}

void VirtualWaveSystem::SetInputSignal(InputSignal signal)
{
    std::lock_guard lock(mutex_);
    signal_ = std::move(signal);
}

// The mutex is held for the whole pass, including the done notifications sent from it. A
// notification that called Queue, Reset or Close on a device of this system would lock it a second
// time on the same thread, which std::mutex does not permit.
void VirtualWaveSystem::Advance(std::size_t frames)
{
    std::lock_guard lock(mutex_);
    std::vector<int16_t> period;
    for (Device* dev : open_) {
        // The frame count of a skipped device stands still, though now_ moves on.
        if (dev->lost || stalled_[{static_cast<int>(dev->Direction()), dev->Id()}])
            continue;
        const int channels = dev->Channels();
        period.assign(frames * channels, 0);
        if (dev->Direction() == WaveDirection::Output) {
            // Silence is recorded too: a paused or empty output still adds frames * channels
            // samples to its record.
            dev->Pump().ProcessOutput(period.data(), frames);
            auto& played = played_[dev->Id()];
            played.insert(played.end(), period.begin(), period.end());
        } else {
            // With 2 channels, frame 3 of channel 1 lands in period[3 * 2 + 1], sample 7. Without
            // a signal the zeros from assign are recorded.
            if (signal_) {
                for (std::size_t f = 0; f < frames; ++f)
                    for (int c = 0; c < channels; ++c)
                        period[f * channels + c] = signal_(dev->Id(), c, dev->Frame() + f);
            }
            dev->Pump().ProcessInput(period.data(), frames);
        }
        // Also counts while an input is not started, so the signal's position runs from the open
        // and not from Start.
        dev->Frame() += frames;
    }
    now_ += frames;
}

void VirtualWaveSystem::RunRealTime(std::size_t periodFrames)
{
    // Assigning to a std::thread that is still joinable would end the program, so an earlier clock
    // is joined first.
    StopRealTime();
    clockRun_ = true;
    clock_ = std::thread([this, periodFrames] {
        using namespace std::chrono;
        const auto start = steady_clock::now();
        uint64_t done = 0;
        while (clockRun_.load()) {
            Advance(periodFrames);
            done += periodFrames;
            // The deadline comes from the total since the start, so rounding and late wake-ups do
            // not add up: periods of 512 frames fall due at 11609 and 23219 microseconds.
            std::this_thread::sleep_until(start + microseconds(done * 1000000 / 44100));
        }
    });
}

// Waits until the thread has finished its pass and its sleep. The caller must not hold mutex_,
// which Advance needs to finish. Does nothing when no clock runs.
void VirtualWaveSystem::StopRealTime()
{
    clockRun_ = false;
    if (clock_.joinable())
        clock_.join();
}

std::vector<int16_t> VirtualWaveSystem::Played(int id) const
{
    std::lock_guard lock(mutex_);
    auto it = played_.find(id);
    return it == played_.end() ? std::vector<int16_t>{} : it->second;
}

void VirtualWaveSystem::ClearPlayed()
{
    std::lock_guard lock(mutex_);
    for (auto& [id, samples] : played_)
        samples.clear();
}

std::size_t VirtualWaveSystem::Queued(WaveDirection direction, int id) const
{
    std::lock_guard lock(mutex_);
    // Open does not refuse an id that is already open; the earliest opened match answers.
    for (Device* dev : open_)
        if (dev->Direction() == direction && dev->Id() == id)
            return dev->Pump().QueuedCount();
    return 0;
}

bool VirtualWaveSystem::IsOpen(WaveDirection direction, int id) const
{
    std::lock_guard lock(mutex_);
    for (Device* dev : open_)
        if (dev->Direction() == direction && dev->Id() == id)
            return true;
    return false;
}

bool VirtualWaveSystem::IsRunning(WaveDirection direction, int id) const
{
    std::lock_guard lock(mutex_);
    for (Device* dev : open_)
        if (dev->Direction() == direction && dev->Id() == id)
            return dev->Pump().Running();
    return false;
}

int VirtualWaveSystem::OpenDeviceCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(open_.size());
}

} // namespace pf
