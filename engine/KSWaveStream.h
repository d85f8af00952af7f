#pragma once
// The wave stream: moves 16-bit PCM audio at 44100 Hz between the program and up to 8 input and
// 8 output sound devices. Each open slot has a ring of buffers; an output thread computes every
// output buffer through the block callback and queues it, an input thread keeps the input devices
// supplied with empty buffers. The stream knows nothing about the patch: the engine chooses the
// devices, installs the block callback and starts and stops the stream.
//
// Buffer sizes are bytes of stereo audio (4 bytes a frame); a slot with more channels gets
// proportionally larger buffers holding the same number of frames.

#include "platform/Clock.h"
#include "platform/SGMutex.h"
#include "platform/Sync.h"
#include "platform/devices/WaveDevice.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A failing wave call; the message is the system's text for the result code.
class EWaveError : public std::runtime_error {
public:
    EWaveError(int code, const std::string& message) : std::runtime_error(message), ErrorCode(code) {}
    int ErrorCode;
};

class EWaveInError : public EWaveError {
public:
    using EWaveError::EWaveError;
    explicit EWaveInError(int code) : EWaveError(code, pf::WaveResultText(code)) {}
};

class EWaveOutError : public EWaveError {
public:
    using EWaveError::EWaveError;
    explicit EWaveOutError(int code) : EWaveError(code, pf::WaveResultText(code)) {}
};

// One ring of buffers of one slot and direction.
class KSWaveBufferQueue {
public:
    KSWaveBufferQueue() = default;
    ~KSWaveBufferQueue() { Free(); }
    KSWaveBufferQueue(const KSWaveBufferQueue&) = delete;
    KSWaveBufferQueue& operator=(const KSWaveBufferQueue&) = delete;

    // Count of buffers, size in bytes of stereo audio, channels. Frees existing buffers; the next
    // Header or Data allocates.
    void Configure(int count, int size, int channels);
    void Allocate();
    void Free();

    pf::WaveHeader& Header(int index);
    int16_t* Data(int index);

    // Fades of one buffer, all channels of a frame alike, each sample times a float gain truncated
    // toward zero: FadeIn over the first min(256, frames) frames from gain 0 up by 1/256 a frame;
    // FadeOut over the last min(256, frames) frames from 1 down by 1/256 a frame.
    void FadeIn(int index);
    void FadeOut(int index);

    int Count() const { return count_; }
    int Size() const { return size_; }
    int Channels() const { return channels_; }
    int Frames() const { return size_ / 4; }
    int DataBytes() const { return size_ / 2 * channels_; }

private:
    int count_ = 0;
    int size_ = 0;
    int channels_ = 2;
    std::vector<int16_t> data_;
    std::unique_ptr<pf::WaveHeader[]> headers_;
};

class KSWaveStream;

// The block callback: the stream; per input slot the next unread frame of the current input
// buffer (null when the slot is not open); per output slot the buffer to fill (null when not
// open); the frames of one output buffer; the millisecond clock (pf::ms32), 0 during preroll.
// Runs on the output thread, inside the stream lock.
using KSWaveStreamBlockEvent =
    std::function<void(KSWaveStream& stream, const int16_t* const* inputs, int16_t* const* outputs,
                       int frames, uint32_t timeMs)>;

class KSWaveStream {
public:
    static constexpr int kSlots = 8;
    static constexpr int kMinBufferSize = 2048;  // bytes of stereo audio
    static constexpr int kMaxBufferSize = 65536;
    static constexpr int kBufferSizeStep = 1024; // whole 256-frame blocks
    static constexpr int kFadeFrames = 256;

    // Builds the device lists of `devices` (the system's devices by default).
    explicit KSWaveStream(std::shared_ptr<pf::WaveSystem> devices = pf::SystemWaveDevices());
    ~KSWaveStream();
    KSWaveStream(const KSWaveStream&) = delete;
    KSWaveStream& operator=(const KSWaveStream&) = delete;

    // Opens and starts every chosen device and the threads; true. Answers true at once when
    // already running. Throws EWaveInError / EWaveOutError; a failed start leaves nothing open or
    // running.
    bool Start();
    // Stops the threads and closes every device. Throws EWaveInError / EWaveOutError when closing
    // fails, after everything is closed.
    void Stop();
    bool Running() const { return running_.load(); }
    void SetActive(bool active);

    // The stream lock, taken from the user-interface thread around every change of state the
    // block callback reads. Not counted: a second Lock without Unlock does nothing, and the first
    // Unlock releases it. Code holds it through KSWaveStreamLock, which refuses to nest.
    void Lock();
    void Unlock();
    void SetLocked(bool locked) { locked ? Lock() : Unlock(); }
    bool Locked() const { return lockFlag_.load(); }

    // Installs the block callback (taking the stream lock).
    void SetBlockCallback(KSWaveStreamBlockEvent callback);

    // Buffer settings. Counts are clamped to 1..16; sizes are rounded down to whole 256-frame
    // blocks (1024 bytes) within 2048..65536. A change restarts a running stream.
    void SetInputBuffers(int count, int size);
    void SetOutputBuffers(int count, int size);
    void SetInputBufferCount(int count) { SetInputBuffers(count, inSize_); }
    void SetInputBufferSize(int size) { SetInputBuffers(inCount_, size); }
    void SetOutputBufferCount(int count) { SetOutputBuffers(count, outSize_); }
    void SetOutputBufferSize(int size) { SetOutputBuffers(outCount_, size); }
    int InputBufferCount() const { return inCount_; }
    int InputBufferSize() const { return inSize_; }
    int OutputBufferCount() const { return outCount_; }
    int OutputBufferSize() const { return outSize_; }
    // Whole milliseconds of one buffer: trunc(frames / 44100 * 1000 + 1).
    int InputBufferDuration() const { return inDuration_; }
    int OutputBufferDuration() const { return outDuration_; }

    // Devices per slot as indices into the name lists (0 = "(None)"); channels per slot (even);
    // masks of the slots that may open. A change restarts a running stream.
    void SetInputDevice(int slot, int index);
    void SetOutputDevice(int slot, int index);
    void SetInputDeviceChannels(int slot, int channels);
    void SetOutputDeviceChannels(int slot, int channels);
    void SetInputDeviceMask(int mask);
    void SetOutputDeviceMask(int mask);
    int InputDevice(int slot) const { return inDevice_[Slot(slot)]; }
    int OutputDevice(int slot) const { return outDevice_[Slot(slot)]; }
    int InputDeviceChannels(int slot) const { return inChannels_[Slot(slot)]; }
    int OutputDeviceChannels(int slot) const { return outChannels_[Slot(slot)]; }
    int InputDeviceMask() const { return inMask_; }
    int OutputDeviceMask() const { return outMask_; }

    void SetPrerollUpdates(bool on) { preroll_ = on; }
    void SetRampEnds(bool on) { rampEnds_ = on; }
    void SetOverdrive(bool on) { overdrive_.store(on); }
    bool PrerollUpdates() const { return preroll_; }
    bool RampEnds() const { return rampEnds_; }
    bool Overdrive() const { return overdrive_.load(); }

    // Device lists: entry 0 is "(None)", then every device that takes 44.1 kHz 16-bit stereo.
    // Channel counts and the system's device numbers by list index. Taken at construction and
    // again by RefreshDevices.
    const std::vector<std::string>& InputDeviceNames() const { return inNames_; }
    const std::vector<std::string>& OutputDeviceNames() const { return outNames_; }
    int GetInputDeviceChannelCount(int index) const;
    int GetOutputDeviceChannelCount(int index) const;
    int InputDeviceId(int index) const;
    int OutputDeviceId(int index) const;
    // The list index of a device name, 0 when it is not listed.
    int FindInputDevice(const std::string& name) const;
    int FindOutputDevice(const std::string& name) const;
    // Takes the device lists again from the system (a sound server or device that appeared since);
    // the slots keep their devices by name (none where one is no longer listed). Only while the
    // stream does not run: false, and nothing changes, while it does.
    bool RefreshDevices();
    // Takes the device lists again while the stream runs (the slots keep their devices by name):
    // a device that arrived is listed, so that AddOutput can open it. False without devices.
    bool RefreshDevicesWhileRunning();
    // Opens output device `index` with `channels` channels on free slot `slot` of the running
    // stream, which takes it into the outputs it plays from its next buffer on: the device plays
    // silence until then, then what the buffers hold (the first faded in), a buffer queue later
    // than the others. The outputs that play go on without a gap. kWaveOk, or the device's error
    // (nothing changed then); kWaveInvalidParam when the stream does not run or the slot is taken.
    int AddOutput(int slot, int index, int channels);
    // Opens input device `index` with `channels` channels on free slot `slot` of the running
    // stream, whose input thread takes it in with its next buffer: the callback hears silence from
    // it until its first buffer has come. The devices that run go on as they are. kWaveOk, or the
    // device's error (nothing changed then); kWaveInvalidParam when the stream does not run or the
    // slot is taken. The first input of a stream that runs none starts the input thread.
    int AddInput(int slot, int index, int channels);
    // True when a device not in the lists is there now (WaveSystem::Arrived).
    bool DeviceArrived(bool input, const std::string& name) const
    {
        return devices_ && devices_->Arrived(input ? pf::WaveDirection::Input : pf::WaveDirection::Output, name);
    }
    // Why a sound server's devices are missing from the lists (the server is not running, or does
    // not answer), in the system's words, or "".
    std::string SoundServerText() const { return devices_ ? devices_->ServerText() : std::string(); }
    // Why a device chosen by name is not listed (the system's words).
    std::string AbsentDeviceText(const std::string& name) const
    {
        return devices_ ? devices_->AbsentText(name) : pf::WaveResultText(pf::kWaveBadDeviceId);
    }

    // The mean of the last 5 block times over the duration of one output buffer (1.0: the
    // computation takes as long as the buffer plays).
    double GetCpuLoad() const;
    // True when a dropout (underrun or overload) happened since the last call.
    bool TakeDropoutFlag();
    // True when a device failed while running (stopped returning buffers, or refused a buffer, or
    // its sound server went away); the message says which. Cleared by the call.
    bool TakeDeviceFailure(std::string* message = nullptr);
    int LastResult() const { return lastResult_.load(); }
    // True from the moment the outputs stopped returning buffers (or their sound server went away)
    // until Stop: the stream plays nothing more, and Stop lets its devices go (WaveDevice::Abandon)
    // without waiting for them.
    bool OutputsFailed() const { return outGone_.load(); }
    // Why the outputs stopped (OutputsFailed), in words, whether or not TakeDeviceFailure has
    // taken the failure already.
    std::string OutputsFailedText() const;

    // The clock the device watch reads: a device that returns no buffer for StallMs of it has
    // stopped. The system's unless a test sets its own (which must outlive the stream's use of it).
    void SetClock(const pf::MsClock& clock) { clock_.store(&clock); }
    // A whole second, or three buffers' time where a buffer lasts longer.
    static int StallMs(int bufferMs) { return bufferMs * 3 > 1000 ? bufferMs * 3 : 1000; }

    // An open device whose client on the sound server has gone (pf::WaveDevice::Missing): its
    // slot plays into nothing until the device is back. User-interface thread.
    struct MissingDevice {
        bool input = false;
        int slot = 0;
        std::string name;
    };
    std::vector<MissingDevice> MissingDevices();

private:
    struct SlotState {
        std::unique_ptr<pf::WaveDevice> device;
        KSWaveBufferQueue queue;
        // Inputs: copies of the completed buffers (a ring of the buffer count and two more, at
        // least four), taken before a buffer goes back to the device, so the engine never reads a
        // buffer the device is filling again, and a copy stays unchanged for at least two input
        // buffers' time after it is handed over. After the ring, one buffer of silence, handed
        // over while the input has nothing to give.
        std::vector<int16_t> received;
        int16_t* Received(int index)
        {
            return received.data() + static_cast<std::size_t>(index) * (queue.Frames() * queue.Channels());
        }
    };

    static int Slot(int slot) { return slot < 0 ? 0 : slot >= kSlots ? kSlots - 1 : slot; }
    static void DoneProc(void* context, pf::WaveHeader* header);
    static int LegalSize(int size);
    static int Duration(int size);

    void TakeDeviceLists();
    void Restart(bool wasRunning);
    void Change(int& field, int value);
    void SetBuffers(int& countField, int& sizeField, int& durationField, int count, int size);
    void StartDevices();
    // The steps of StartDevices.
    void OpenDevices();
    void PrepareBuffers();
    void Preroll();
    void StartInput();
    void StartOutput();
    void AbortStart();
    void CloseDevices(int* firstError, bool* inputError);
    // The failure of devices that returned no buffer since `lastReturn` (a stamp of clock_), 0
    // while they may still be only late.
    int DeviceTrouble(uint32_t lastReturn, int bufferMs) const;
    uint32_t WatchNow() const { return clock_.load()->Now(); }
    [[noreturn]] void Throw(bool input, int code);
    void InputThreadLoop();
    void OutputThreadLoop();
    // The steps of one output buffer (OutputThreadLoop).
    enum class Played { Yes, NotYet, Stalled, End };
    Played AwaitPlayedBuffers(std::chrono::milliseconds timeout, uint32_t& lastReturn);
    bool ProduceBuffer();
    int TakeReturnedBuffers();
    void CoverUnderrun(int extra, bool last);
    void TakeNextInput();
    void TakeAddedOutputs();
    void TakeAddedInputs();
    void ComputeBuffer(uint32_t now, bool last);
    void PaceAfterBuffer();
    void Drain();
    int NextInputCopy();
    void ReportFailure(int code, const char* what);
    void SetOutputPriority(bool realTime);

    std::shared_ptr<pf::WaveSystem> devices_;
    std::vector<pf::WaveDeviceInfo> inInfo_, outInfo_; // entry 0: none
    std::vector<std::string> inNames_, outNames_;

    int inCount_ = 4, inSize_ = 16384, outCount_ = 4, outSize_ = 16384;
    int inDuration_ = 0, outDuration_ = 0;
    std::array<int, kSlots> inDevice_{}, outDevice_{};
    std::array<int, kSlots> inChannels_{}, outChannels_{};
    int inMask_ = -1, outMask_ = -1;
    bool preroll_ = false, rampEnds_ = true;
    std::atomic<bool> overdrive_{true};

    std::atomic<bool> running_{false};
    std::atomic<bool> lockFlag_{false};
    std::atomic<int> lastResult_{0};
    std::atomic<int> failure_{0};
    std::atomic<const char*> failureWhat_{nullptr};
    std::atomic<const pf::MsClock*> clock_{&pf::SystemMsClock()};
    // The devices of a direction stopped (or their server went away): let go, not closed.
    std::atomic<bool> inGone_{false};
    std::atomic<bool> outGone_{false};
    std::atomic<int> outGoneCode_{0}; // the failure that stopped the outputs, when one was reported

    std::array<SlotState, kSlots> in_, out_;
    std::array<pf::Semaphore, kSlots> inSem_, outSem_; // by order of opening
    std::vector<int> openIn_, openOut_;                 // slots opened, in order
    // Outputs added while running (AddOutput): opened by the user-interface thread, taken into
    // openOut_ by the output thread under the stream lock.
    std::atomic<unsigned> addedOut_{0};
    std::atomic<unsigned> addedIn_{0}; // the same for inputs, taken by the input thread
    std::vector<int> uiOpenIn_;
    std::vector<int> uiOpenOut_; // the output slots opened, as the user-interface thread knows them
    unsigned fadeInOut_ = 0;     // output thread: slots whose first buffer fades in
    std::vector<pf::Semaphore*> inSems_, outSems_;

    SGMutex lock_;
    KSWaveStreamBlockEvent callback_;

    // Output thread.
    std::thread outThread_;
    pf::ManualResetEvent outGate_;
    int writeIndex_ = 0;
    bool fadeInPending_ = false;
    std::atomic<bool> fadeOutRequest_{false};
    std::atomic<bool> run_{false};
    std::atomic<int> dropouts_{0};
    std::array<std::atomic<int>, 5> blockTimes_{}; // 0.1 ms
    int blockIndex_ = 0;
    bool outRealTime_ = false;
    std::chrono::steady_clock::time_point outReturned_{};  // the last buffers back, in real time

    // Input thread.
    std::thread inThread_;
    pf::ManualResetEvent inGate_;
    int requeueIndex_ = 0;  // under the stream lock
    int receivedIndex_ = 0;     // next copy to write, under the stream lock
    int receivedCount_ = 4;     // copies in the ring
    int64_t receivedTotal_ = 0; // copies made since the start, under the stream lock
    int64_t takenInput_ = -1;   // output thread: number of the copy in use, -1 before the first
    int repeats_ = 0;           // output thread: times in a row the copy in use was taken again
    std::atomic<bool> inputFailed_{false}; // the input thread ended on a device failure
    int currentInput_ = 0;
    int bytesLeft_ = 0;
    std::array<const int16_t*, kSlots> inPtr_{};
    std::array<int16_t*, kSlots> outPtr_{};
};

// Holds the stream lock for a scope (user-interface thread). Since the stream lock does not count,
// a guard made while the lock is already held would be released by its own end, and with it the
// outer hold: such a guard refuses, throwing std::logic_error, and leaves the outer hold as it was.
class KSWaveStreamLock {
public:
    explicit KSWaveStreamLock(KSWaveStream& stream) : stream_(stream)
    {
        if (stream_.Locked())
            throw std::logic_error("The wave stream lock is already held.");
        stream_.Lock();
    }
    ~KSWaveStreamLock() { stream_.Unlock(); }
    KSWaveStreamLock(const KSWaveStreamLock&) = delete;
    KSWaveStreamLock& operator=(const KSWaveStreamLock&) = delete;

private:
    KSWaveStream& stream_;
};
