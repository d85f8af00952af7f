#include "engine/KSWaveStream.h"

#include "platform/Clock.h"
#include "platform/Contracts.h"
#include "platform/RealTime.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr int kRate = 44100;
// Priority of the stream's threads: the lowest real-time priority, above every ordinary thread
// but below the sound server and its clients' period threads (JACK runs them at its own priority
// less 5, that is 5 by default), among them the one that hands the devices their buffers: those
// must never wait for a block computation.
constexpr int kThreadPriority = 1;
// The longest wait of the stream's threads for a device: between two waits they look whether
// the devices have stopped (KSWaveStream::DeviceTrouble).
constexpr int kWatchMs = 200;

std::chrono::milliseconds WatchWait(int bufferMs)
{
    return std::chrono::milliseconds(std::clamp(2 * bufferMs, 1, kWatchMs));
}

using Clock = std::chrono::steady_clock;

} // namespace

// ---- KSWaveBufferQueue ----------------------------------------------------------------------

void KSWaveBufferQueue::Configure(int count, int size, int channels)
{
    Free();
    count_ = std::max(count, 0);
    size_ = std::max(size, 0);
    channels_ = std::max(channels, 1);
}

void KSWaveBufferQueue::Allocate()
{
    if (headers_ || count_ == 0)
        return;
    const std::size_t samples = static_cast<std::size_t>(size_ / 4) * channels_;
    data_.assign(samples * count_, 0);
    headers_ = std::make_unique<pf::WaveHeader[]>(count_);
    for (int i = 0; i < count_; ++i) {
        pf::WaveHeader& h = headers_[i];
        h.data = data_.data() + samples * i;
        h.bufferLength = static_cast<uint32_t>(samples * 2);
        h.user = i;
        h.flags.store(0);
    }
}

void KSWaveBufferQueue::Free()
{
    headers_.reset();
    data_.clear();
    data_.shrink_to_fit();
}

pf::WaveHeader& KSWaveBufferQueue::Header(int index)
{
    Allocate();
    return headers_[index];
}

int16_t* KSWaveBufferQueue::Data(int index)
{
    Allocate();
    return headers_[index].data;
}

void KSWaveBufferQueue::FadeIn(int index)
{
    int16_t* p = Data(index);
    const int frames = std::min(Frames(), KSWaveStream::kFadeFrames);
    float gain = 0.0f;
    for (int f = 0; f < frames; ++f, gain += 1.0f / 256.0f)
        for (int c = 0; c < channels_; ++c, ++p)
            *p = static_cast<int16_t>(static_cast<float>(*p) * gain);
}

void KSWaveBufferQueue::FadeOut(int index)
{
    const int frames = std::min(Frames(), KSWaveStream::kFadeFrames);
    int16_t* p = Data(index) + static_cast<std::size_t>(Frames() - frames) * channels_;
    float gain = 1.0f;
    for (int f = 0; f < frames; ++f, gain -= 1.0f / 256.0f)
        for (int c = 0; c < channels_; ++c, ++p)
            *p = static_cast<int16_t>(static_cast<float>(*p) * gain);
}

// ---- KSWaveStream: construction and settings -------------------------------------------------

KSWaveStream::KSWaveStream(std::shared_ptr<pf::WaveSystem> devices) : devices_(std::move(devices))
{
    inChannels_.fill(2);
    outChannels_.fill(2);
    inDuration_ = Duration(inSize_);
    outDuration_ = Duration(outSize_);
    TakeDeviceLists();
    for (int i = 0; i < kSlots; ++i) {
        inSems_.push_back(&inSem_[i]);
        outSems_.push_back(&outSem_[i]);
    }
}

void KSWaveStream::TakeDeviceLists()
{
    // The slots' devices by name: where a device stands in the lists may change.
    std::array<std::string, kSlots> inChosen;
    std::array<std::string, kSlots> outChosen;
    for (int s = 0; s < kSlots; ++s) {
        if (inDevice_[s] > 0 && inDevice_[s] < static_cast<int>(inNames_.size()))
            inChosen[s] = inNames_[inDevice_[s]];
        if (outDevice_[s] > 0 && outDevice_[s] < static_cast<int>(outNames_.size()))
            outChosen[s] = outNames_[outDevice_[s]];
    }
    inInfo_.assign(1, {"(None)", 0, -1});
    outInfo_.assign(1, {"(None)", 0, -1});
    if (devices_) {
        for (auto& d : devices_->Devices(pf::WaveDirection::Input))
            inInfo_.push_back(d);
        for (auto& d : devices_->Devices(pf::WaveDirection::Output))
            outInfo_.push_back(d);
    }
    inNames_.clear();
    outNames_.clear();
    for (auto& d : inInfo_)
        inNames_.push_back(d.name);
    for (auto& d : outInfo_)
        outNames_.push_back(d.name);
    for (int s = 0; s < kSlots; ++s) {
        inDevice_[s] = inChosen[s].empty() ? 0 : FindInputDevice(inChosen[s]);
        outDevice_[s] = outChosen[s].empty() ? 0 : FindOutputDevice(outChosen[s]);
    }
}

bool KSWaveStream::RefreshDevices()
{
    if (Running() || !devices_)
        return false;
    devices_->Refresh();
    TakeDeviceLists();
    return true;
}

bool KSWaveStream::RefreshDevicesWhileRunning()
{
    PF_EXPECT_UI_THREAD("the device lists are taken on the user-interface thread");
    if (!devices_)
        return false;
    devices_->Refresh();
    TakeDeviceLists();
    return true;
}

int KSWaveStream::AddOutput(int slot, int index, int channels)
{
    PF_EXPECT_UI_THREAD("the devices are opened and closed on the user-interface thread");
    if (!running_.load() || outGone_.load() || slot < 0 || slot >= kSlots || out_[slot].device ||
        index <= 0 || index >= static_cast<int>(outInfo_.size()) || uiOpenOut_.size() >= kSlots)
        return pf::kWaveInvalidParam;
    channels = std::clamp(channels + (channels & 1), 2, 64);
    const int k = static_cast<int>(uiOpenOut_.size());
    auto& q = out_[slot].queue;
    q.Configure(outCount_, outSize_, channels);
    while (outSem_[k].TryAcquire()) {
    }
    // An output opens playing silence until buffers come.
    const int rc = devices_->Open(pf::WaveDirection::Output, outInfo_[index].id, channels, &DoneProc, &outSem_[k],
                                  out_[slot].device);
    if (rc != pf::kWaveOk)
        return rc;
    for (int i = 0; i < q.Count(); ++i) {
        std::memset(q.Data(i), 0, q.DataBytes());
        if (const int prc = out_[slot].device->Prepare(q.Header(i))) {
            out_[slot].device->Close();
            out_[slot].device.reset();
            return prc;
        }
    }
    outDevice_[slot] = index;
    outChannels_[slot] = channels;
    outMask_ |= 1 << slot;
    uiOpenOut_.push_back(slot);
    SGLock guard(lock_);
    addedOut_.fetch_or(1u << slot);
    return pf::kWaveOk;
}

int KSWaveStream::AddInput(int slot, int index, int channels)
{
    PF_EXPECT_UI_THREAD("the devices are opened and closed on the user-interface thread");
    if (!running_.load() || inGone_.load() || inputFailed_.load() || slot < 0 || slot >= kSlots ||
        in_[slot].device || index <= 0 || index >= static_cast<int>(inInfo_.size()) || uiOpenIn_.size() >= kSlots)
        return pf::kWaveInvalidParam;
    // The first input of a stream that runs none starts the input thread.
    const bool first = uiOpenIn_.empty();
    if (first && inThread_.joinable())
        return pf::kWaveInvalidParam;
    channels = std::clamp(channels + (channels & 1), 2, 64);
    const int k = static_cast<int>(uiOpenIn_.size());
    const int ring = first ? std::max(inCount_, 2) + 2 : receivedCount_;
    auto& q = in_[slot].queue;
    q.Configure(inCount_, inSize_, channels);
    in_[slot].received.assign(static_cast<std::size_t>(ring + 1) * (inSize_ / 4) * channels, 0);
    while (inSem_[k].TryAcquire()) {
    }
    const int rc = devices_->Open(pf::WaveDirection::Input, inInfo_[index].id, channels, &DoneProc, &inSem_[k],
                                  in_[slot].device);
    if (rc != pf::kWaveOk)
        return rc;
    int failed = pf::kWaveOk;
    for (int i = 0; i < q.Count() && failed == pf::kWaveOk; ++i) {
        std::memset(q.Data(i), 0, q.DataBytes());
        failed = in_[slot].device->Prepare(q.Header(i));
    }
    // It records nothing until its buffers are queued.
    if (failed == pf::kWaveOk && !first)
        failed = in_[slot].device->Start();
    if (failed != pf::kWaveOk) {
        in_[slot].device->Close();
        in_[slot].device.reset();
        return failed;
    }
    inDevice_[slot] = index;
    inChannels_[slot] = channels;
    inMask_ |= 1 << slot;
    uiOpenIn_.push_back(slot);
    if (!first) {
        SGLock guard(lock_);
        addedIn_.fetch_or(1u << slot);
        return pf::kWaveOk;
    }
    {
        // The output thread reads the inputs only under the lock: from its next buffer on, it takes
        // the copies this input hands over (silence until the first).
        SGLock guard(lock_);
        receivedCount_ = ring;
        inSems_.clear();
        inSems_.push_back(&inSem_[0]);  // within the capacity reserved at construction
        openIn_.clear();
        openIn_.push_back(slot);
        for (int i = 0; i < q.Count(); ++i)
            if (const int qrc = in_[slot].device->Queue(q.Header(i)))
                lastResult_.store(qrc);
        requeueIndex_ = 0;
        receivedIndex_ = 0;
        receivedTotal_ = 0;
        takenInput_ = -1;
        repeats_ = 0;
        currentInput_ = 0;
        bytesLeft_ = 0;
        inPtr_[slot] = nullptr;
    }
    inGate_.Reset();
    inThread_ = std::thread([this] { InputThreadLoop(); });
    const int started = in_[slot].device->Start();
    inGate_.Set();
    if (started != pf::kWaveOk)
        lastResult_.store(started);
    return started;
}

// Inputs added while running (input thread, under the stream lock): their buffers are queued from
// the next one to come back on, so that every input returns them in the same order; the output
// thread reads the copy in use of them, silent, from where the others stand in it.
void KSWaveStream::TakeAddedInputs()
{
    const unsigned added = addedIn_.exchange(0);
    if (added == 0)
        return;
    for (int s = 0; s < kSlots; ++s) {
        if (!(added >> s & 1) || !in_[s].device)
            continue;
        inSems_.push_back(&inSem_[openIn_.size()]);  // within the capacity reserved at construction
        openIn_.push_back(s);
        auto& q = in_[s].queue;
        for (int i = 0; i < q.Count(); ++i)
            if (const int rc = in_[s].device->Queue(q.Header((requeueIndex_ + i) % q.Count())))
                lastResult_.store(rc);
        inPtr_[s] = nullptr;
        if (bytesLeft_ > 0)
            inPtr_[s] = in_[s].Received(currentInput_) +
                        static_cast<std::size_t>((inSize_ - bytesLeft_) / 4) * q.Channels();
    }
}

// Outputs added while running join at the write index: their other buffers are queued first, as
// silence, so that each device returns its buffers in the order they are written.
void KSWaveStream::TakeAddedOutputs()
{
    const unsigned added = addedOut_.exchange(0);
    if (added == 0)
        return;
    for (int s = 0; s < kSlots; ++s) {
        if (!(added >> s & 1) || !out_[s].device)
            continue;
        outSems_.push_back(&outSem_[openOut_.size()]);  // within the capacity reserved at construction
        openOut_.push_back(s);
        auto& q = out_[s].queue;
        for (int i = 1; i < q.Count(); ++i)
            if (const int rc = out_[s].device->Queue(q.Header((writeIndex_ + i) % q.Count())))
                lastResult_.store(rc);
        if (rampEnds_)
            fadeInOut_ |= 1u << s;
    }
}

KSWaveStream::~KSWaveStream()
{
    try {
        Stop();
    } catch (const EWaveError&) {
        // Everything is closed; a device that failed to close has nothing more to tell.
    }
}

int KSWaveStream::LegalSize(int size)
{
    size = std::max(size - size % 4, 128); // bytes of whole stereo frames
    size -= size % kBufferSizeStep;        // whole 256-frame blocks, so no partial block is left
    return std::clamp(size, kMinBufferSize, kMaxBufferSize);
}

int KSWaveStream::Duration(int size)
{
    return static_cast<int>(static_cast<double>(size / 4) / kRate * 1000.0 + 1.0);
}

void KSWaveStream::Restart(bool wasRunning)
{
    if (wasRunning)
        Start();
}

// A setting the devices or the rings depend on: a running stream stops and starts again with it.
void KSWaveStream::Change(int& field, int value)
{
    if (field == value)
        return;
    const bool wasRunning = Running();
    Stop();
    field = value;
    Restart(wasRunning);
}

// The count, size and duration of one direction's buffers: clamped, and a running stream stops
// and starts again with them.
void KSWaveStream::SetBuffers(int& countField, int& sizeField, int& durationField, int count, int size)
{
    count = std::clamp(count, 1, 16);
    size = LegalSize(size);
    if (count == countField && size == sizeField)
        return;
    const bool wasRunning = Running();
    Stop();
    countField = count;
    sizeField = size;
    durationField = Duration(size);
    Restart(wasRunning);
}

void KSWaveStream::SetInputBuffers(int count, int size)
{
    SetBuffers(inCount_, inSize_, inDuration_, count, size);
}

void KSWaveStream::SetOutputBuffers(int count, int size)
{
    SetBuffers(outCount_, outSize_, outDuration_, count, size);
}

void KSWaveStream::SetInputDevice(int slot, int index)
{
    if (index < 0 || index >= static_cast<int>(inInfo_.size()))
        index = 0;
    Change(inDevice_[Slot(slot)], index);
}

void KSWaveStream::SetOutputDevice(int slot, int index)
{
    if (index < 0 || index >= static_cast<int>(outInfo_.size()))
        index = 0;
    Change(outDevice_[Slot(slot)], index);
}

void KSWaveStream::SetInputDeviceChannels(int slot, int channels)
{
    channels = std::clamp(channels + (channels & 1), 2, 64);
    Change(inChannels_[Slot(slot)], channels);
}

void KSWaveStream::SetOutputDeviceChannels(int slot, int channels)
{
    channels = std::clamp(channels + (channels & 1), 2, 64);
    Change(outChannels_[Slot(slot)], channels);
}

void KSWaveStream::SetInputDeviceMask(int mask)
{
    Change(inMask_, mask);
}

void KSWaveStream::SetOutputDeviceMask(int mask)
{
    Change(outMask_, mask);
}

void KSWaveStream::SetActive(bool active)
{
    if (active == Running())
        return;
    if (active)
        Start();
    else
        Stop();
}

int KSWaveStream::GetInputDeviceChannelCount(int index) const
{
    return index >= 0 && index < static_cast<int>(inInfo_.size()) ? inInfo_[index].channels : 0;
}

int KSWaveStream::GetOutputDeviceChannelCount(int index) const
{
    return index >= 0 && index < static_cast<int>(outInfo_.size()) ? outInfo_[index].channels : 0;
}

int KSWaveStream::InputDeviceId(int index) const
{
    return index >= 0 && index < static_cast<int>(inInfo_.size()) ? inInfo_[index].id : -1;
}

int KSWaveStream::OutputDeviceId(int index) const
{
    return index >= 0 && index < static_cast<int>(outInfo_.size()) ? outInfo_[index].id : -1;
}

int KSWaveStream::FindInputDevice(const std::string& name) const
{
    for (std::size_t i = 1; i < inNames_.size(); ++i)
        if (inNames_[i] == name)
            return static_cast<int>(i);
    return 0;
}

int KSWaveStream::FindOutputDevice(const std::string& name) const
{
    for (std::size_t i = 1; i < outNames_.size(); ++i)
        if (outNames_[i] == name)
            return static_cast<int>(i);
    return 0;
}

void KSWaveStream::Lock()
{
    PF_EXPECT_UI_THREAD("the stream lock is taken through Lock off the audio thread");
    if (lockFlag_.load())
        return;
    lock_.Lock();
    lockFlag_.store(true);
}

void KSWaveStream::Unlock()
{
    if (!lockFlag_.load())
        return;
    lockFlag_.store(false);
    lock_.Unlock();
}

void KSWaveStream::SetBlockCallback(KSWaveStreamBlockEvent callback)
{
    SGLock guard(lock_);
    callback_ = std::move(callback);
}

double KSWaveStream::GetCpuLoad() const
{
    double sum = 0;
    for (const auto& t : blockTimes_)
        sum += t.load(std::memory_order_relaxed);
    return sum * 0.2 / (static_cast<double>(outSize_ / 4) / kRate * 10000.0);
}

bool KSWaveStream::TakeDropoutFlag()
{
    return dropouts_.exchange(0) != 0;
}

bool KSWaveStream::TakeDeviceFailure(std::string* message)
{
    const int code = failure_.exchange(0);
    if (code == 0)
        return false;
    if (message) {
        const char* what = failureWhat_.load();
        *message = std::string(what ? what : "A sound device") + ": " +
                   (devices_ ? devices_->ErrorText(code) : pf::WaveResultText(code));
    }
    return true;
}

std::string KSWaveStream::OutputsFailedText() const
{
    if (!outGone_.load())
        return {};
    int code = outGoneCode_.load();
    if (code == 0) // let go at a drain: its buffers never came back, or the server went away
        code = devices_ && devices_->Lost() ? pf::kWaveServerStopped : pf::kWaveStalled;
    return std::string("Sound output: ") + (devices_ ? devices_->ErrorText(code) : pf::WaveResultText(code));
}

std::vector<KSWaveStream::MissingDevice> KSWaveStream::MissingDevices()
{
    PF_EXPECT_UI_THREAD("the devices are opened and closed on the user-interface thread");
    std::vector<MissingDevice> missing;
    if (!running_.load())
        return missing;
    for (int s : uiOpenOut_)
        if (out_[s].device && out_[s].device->Missing())
            missing.push_back({false, s, outNames_[outDevice_[s]]});
    for (int s : uiOpenIn_)
        if (in_[s].device && in_[s].device->Missing())
            missing.push_back({true, s, inNames_[inDevice_[s]]});
    return missing;
}

void KSWaveStream::ReportFailure(int code, const char* what)
{
    lastResult_.store(code);
    failureWhat_.store(what);
    failure_.store(code);
}

int KSWaveStream::DeviceTrouble(uint32_t lastReturn, int bufferMs) const
{
    if (devices_ && devices_->Lost())
        return pf::kWaveServerStopped;
    if (pf::MsDiff(WatchNow(), lastReturn) >= StallMs(bufferMs))
        return pf::kWaveStalled;
    return 0;
}

void KSWaveStream::DoneProc(void* context, pf::WaveHeader*)
{
    static_cast<pf::Semaphore*>(context)->Release();
}

void KSWaveStream::Throw(bool input, int code)
{
    lastResult_.store(code);
    const std::string text = devices_ ? devices_->ErrorText(code) : pf::WaveResultText(code);
    if (input)
        throw EWaveInError(code, text);
    throw EWaveOutError(code, text);
}

// ---- Start and Stop ------------------------------------------------------------------------

bool KSWaveStream::Start()
{
    PF_EXPECT_UI_THREAD("the stream is started off the audio thread");
    if (running_.load())
        return true;
    // An input buffer is handed to the engine in whole output buffers.
    if (outSize_ > inSize_)
        inSize_ = outSize_;
    if (inSize_ % outSize_ != 0)
        inSize_ = (inSize_ / outSize_ + 1) * outSize_;
    inDuration_ = Duration(inSize_);

    int ignored = 0;
    bool ignoredInput = false;
    CloseDevices(&ignored, &ignoredInput);
    try {
        StartDevices();
    } catch (...) {
        AbortStart();
        throw;
    }
    return true;
}

// Opens every chosen device, prepares its buffers, computes the preroll and starts the threads and
// the devices; throws on the first device that fails (Start then ends what was begun).
void KSWaveStream::StartDevices()
{
    if (!devices_)
        Throw(false, pf::kWaveNoDriver);
    OpenDevices();
    // Hold the outputs until every buffer is queued, so they all begin together.
    for (int s : openOut_)
        if (const int rc = out_[s].device->Pause())
            Throw(false, rc);
    PrepareBuffers();
    Preroll();
    for (int s : openIn_) {
        auto& q = in_[s].queue;
        for (int i = 0; i < q.Count(); ++i)
            if (const int rc = in_[s].device->Queue(q.Header(i)))
                Throw(true, rc);
    }
    inPtr_.fill(nullptr);

    running_.store(true);
    run_.store(true);
    failure_.store(0);
    inGone_.store(false);
    outGone_.store(false);
    outGoneCode_.store(0);
    if (!openIn_.empty())
        StartInput();
    StartOutput();
}

// Opens the devices, slot by slot, each with its semaphore in the order of opening.
void KSWaveStream::OpenDevices()
{
    openIn_.clear();
    openOut_.clear();
    inSems_.clear();
    outSems_.clear();
    uiOpenOut_.clear();
    addedOut_.store(0);
    uiOpenIn_.clear();
    addedIn_.store(0);
    fadeInOut_ = 0;
    for (int s = 0; s < kSlots; ++s) {
        if (inDevice_[s] != 0 && (inMask_ >> s & 1)) {
            const int k = static_cast<int>(openIn_.size());
            in_[s].queue.Configure(inCount_, inSize_, inChannels_[s]);
            receivedCount_ = std::max(inCount_, 2) + 2;
            in_[s].received.assign(
                static_cast<std::size_t>(receivedCount_ + 1) * (inSize_ / 4) * inChannels_[s], 0);
            const int rc = devices_->Open(pf::WaveDirection::Input, inInfo_[inDevice_[s]].id,
                                          inChannels_[s], &DoneProc, &inSem_[k], in_[s].device);
            if (rc != pf::kWaveOk)
                Throw(true, rc);
            openIn_.push_back(s);
            inSems_.push_back(&inSem_[k]);
            uiOpenIn_.push_back(s);
        }
        if (outDevice_[s] != 0 && (outMask_ >> s & 1)) {
            const int k = static_cast<int>(openOut_.size());
            out_[s].queue.Configure(outCount_, outSize_, outChannels_[s]);
            while (outSem_[k].TryAcquire()) {
            }
            const int rc = devices_->Open(pf::WaveDirection::Output, outInfo_[outDevice_[s]].id,
                                          outChannels_[s], &DoneProc, &outSem_[k], out_[s].device);
            if (rc != pf::kWaveOk)
                Throw(false, rc);
            openOut_.push_back(s);
            outSems_.push_back(&outSem_[k]);
            uiOpenOut_.push_back(s);
        }
    }
}

// Prepares every buffer of every open device (allocated and zeroed here, never on the threads).
void KSWaveStream::PrepareBuffers()
{
    for (int s : openIn_) {
        auto& q = in_[s].queue;
        for (int i = 0; i < q.Count(); ++i) {
            std::memset(q.Data(i), 0, q.DataBytes());
            if (const int rc = in_[s].device->Prepare(q.Header(i)))
                Throw(true, rc);
        }
    }
    for (int s : openOut_) {
        auto& q = out_[s].queue;
        for (int i = 0; i < q.Count(); ++i) {
            std::memset(q.Data(i), 0, q.DataBytes());
            if (const int rc = out_[s].device->Prepare(q.Header(i)))
                Throw(false, rc);
        }
    }
}

// With PrerollUpdates, the block callback computes every output buffer before the devices run (time
// stamp 0, the inputs reading their silent first copy), and with RampEnds the first fades in.
void KSWaveStream::Preroll()
{
    inPtr_.fill(nullptr);
    outPtr_.fill(nullptr);
    if (!preroll_)
        return;
    pf::ScopedThreadRole role(pf::ThreadRole::Audio);  // computing as the output thread will
    SGLock guard(lock_);
    for (int s : openIn_)
        inPtr_[s] = in_[s].Received(0);
    if (callback_) {
        for (int i = 0; i < outCount_; ++i) {
            for (int s : openOut_)
                outPtr_[s] = out_[s].queue.Data(i);
            callback_(*this, inPtr_.data(), outPtr_.data(), outSize_ / 4, 0);
        }
    }
    if (rampEnds_)
        for (int s : openOut_)
            out_[s].queue.FadeIn(0);
    outPtr_.fill(nullptr);
}

// The input thread and the input devices, from an empty hand-over ring.
void KSWaveStream::StartInput()
{
    requeueIndex_ = 0;
    receivedIndex_ = 0;
    receivedTotal_ = 0;
    takenInput_ = -1;
    repeats_ = 0;
    inputFailed_.store(false);
    currentInput_ = 0;
    bytesLeft_ = 0;
    for (pf::Semaphore* sem : inSems_)
        while (sem->TryAcquire()) {
        }
    inGate_.Reset();
    inThread_ = std::thread([this] { InputThreadLoop(); });
    for (int s : openIn_)
        if (const int rc = in_[s].device->Start())
            Throw(true, rc);
    inGate_.Set();
}

// The output thread, every output buffer queued, and then the output devices, all together.
void KSWaveStream::StartOutput()
{
    writeIndex_ = 0;
    dropouts_.store(0);
    fadeInPending_ = rampEnds_ && !preroll_;
    fadeOutRequest_.store(false);
    for (pf::Semaphore* sem : outSems_)
        while (sem->TryAcquire()) {
        }
    outGate_.Reset();
    outThread_ = std::thread([this] { OutputThreadLoop(); });

    for (int s : openOut_) {
        auto& q = out_[s].queue;
        for (int i = 0; i < q.Count(); ++i)
            if (const int rc = out_[s].device->Queue(q.Header(i)))
                Throw(false, rc);
    }
    outGate_.Set();
    for (int s : openOut_)
        if (const int rc = out_[s].device->Start())
            Throw(false, rc);
}

// A start that failed part of the way: end every thread begun, close every device opened.
void KSWaveStream::AbortStart()
{
    run_.store(false);
    inGate_.Set();
    outGate_.Set();
    if (outThread_.joinable())
        outThread_.join();
    for (int s : openIn_)
        if (in_[s].device)
            in_[s].device->Reset();
    for (pf::Semaphore* sem : inSems_)
        sem->Release();
    if (inThread_.joinable())
        inThread_.join();
    int ignored = 0;
    bool ignoredInput = false;
    CloseDevices(&ignored, &ignoredInput);
    running_.store(false);
}

void KSWaveStream::CloseDevices(int* firstError, bool* inputError)
{
    // Devices that stopped, or whose server went away, are let go: closing them could wait forever.
    const bool lost = devices_ && devices_->Lost();
    const bool abandonIn = lost || inGone_.load();
    const bool abandonOut = lost || outGone_.load();
    for (int s = 0; s < kSlots; ++s) {
        if (auto& dev = in_[s].device; dev && abandonIn) {
            dev->Abandon();
            dev.reset();
        }
        if (auto& dev = out_[s].device; dev && abandonOut) {
            dev->Abandon();
            dev.reset();
        }
        if (auto& dev = in_[s].device) {
            auto& q = in_[s].queue;
            for (int i = 0; i < q.Count(); ++i)
                dev->Unprepare(q.Header(i));
            const int rc = dev->Close();
            if (rc && !*firstError) {
                *firstError = rc;
                *inputError = true;
            }
            dev.reset();
        }
        if (auto& dev = out_[s].device) {
            auto& q = out_[s].queue;
            for (int i = 0; i < q.Count(); ++i)
                dev->Unprepare(q.Header(i));
            const int rc = dev->Close();
            if (rc && !*firstError) {
                *firstError = rc;
                *inputError = false;
            }
            dev.reset();
        }
    }
}

void KSWaveStream::Stop()
{
    PF_EXPECT_UI_THREAD("the stream is stopped off the audio thread");
    int firstError = 0;
    bool inputError = false;
    if (!running_.load()) {
        CloseDevices(&firstError, &inputError);
        running_.store(false);
        return;
    }
    if (lockFlag_.load()) {
        // The caller holds the stream lock: the output thread cannot finish another buffer.
        run_.store(false);
        Unlock();
    } else if (rampEnds_) {
        fadeOutRequest_.store(true);
    } else {
        run_.store(false);
    }
    outGate_.Set();
    if (outThread_.joinable())
        outThread_.join();
    run_.store(false);

    if (!uiOpenIn_.empty()) {
        if (!inGone_.load() && !(devices_ && devices_->Lost())) {
            SGLock guard(lock_);
            for (int s : openIn_) {
                const int rc = in_[s].device->Reset();
                if (rc && !firstError) {
                    firstError = rc;
                    inputError = true;
                }
            }
        }
        // Every input's semaphore, not the list of them that the input thread may still be
        // growing (an input added a moment ago); a start drains them again.
        for (pf::Semaphore& sem : inSem_)
            sem.Release();
    }
    inGate_.Set();
    if (inThread_.joinable())
        inThread_.join();

    CloseDevices(&firstError, &inputError);
    inGone_.store(false);
    outGone_.store(false);
    outGoneCode_.store(0);
    running_.store(false);
    if (firstError)
        Throw(inputError, firstError);
}

// ---- The threads -------------------------------------------------------------------------

void KSWaveStream::InputThreadLoop()
{
    pf::ScopedThreadRole role(pf::ThreadRole::Audio);
    inGate_.Wait();
    if (!run_.load())
        return;
    pf::RaiseToRealTime(kThreadPriority);
    const auto timeout = WatchWait(inDuration_);
    uint32_t lastReturn = WatchNow();
    while (true) {
        const bool all = pf::AcquireAll(inSems_, timeout);
        if (!run_.load())
            return;
        if (!all) {
            if (const int trouble = DeviceTrouble(lastReturn, inDuration_)) {
                ReportFailure(trouble, "Sound input");
                inGone_.store(true);
                inputFailed_.store(true);
                return;
            }
            continue;
        }
        lastReturn = WatchNow();
        SGLock guard(lock_);
        if (!run_.load())
            return;
        for (int s : openIn_) {
            auto& q = in_[s].queue;
            std::memcpy(in_[s].Received(receivedIndex_), q.Data(requeueIndex_), q.DataBytes());
            const int rc = in_[s].device->Queue(q.Header(requeueIndex_));
            if (rc != pf::kWaveOk) {
                // No more input comes: from the next output buffer on, the callback hears silence.
                inputFailed_.store(true);
                ReportFailure(rc, "Sound input");
                return;
            }
        }
        requeueIndex_ = (requeueIndex_ + 1) % inCount_;
        receivedIndex_ = (receivedIndex_ + 1) % receivedCount_;
        ++receivedTotal_;
        TakeAddedInputs();
    }
}

void KSWaveStream::SetOutputPriority(bool realTime)
{
    if (realTime)
        outRealTime_ = pf::RaiseToRealTime(kThreadPriority);
    else {
        pf::SetNormalPriority();
        outRealTime_ = false;
    }
}

void KSWaveStream::OutputThreadLoop()
{
    pf::ScopedThreadRole role(pf::ThreadRole::Audio);
    outGate_.Wait();
    // No outputs, or a start that failed: nothing was computed, so nothing waits to be heard (the
    // devices, perhaps never started, are closed with their queues).
    if (openOut_.empty() || !run_.load())
        return;
    SetOutputPriority(true);
    pf::EnableDenormalFlush();

    const auto timeout = WatchWait(outDuration_);
    uint32_t lastReturn = WatchNow();
    outReturned_ = std::chrono::steady_clock::now();
    while (true) {
        // 1. One buffer played on every output.
        const Played played = AwaitPlayedBuffers(timeout, lastReturn);
        if (played == Played::NotYet)
            continue;
        if (played == Played::Stalled)
            return;
        if (played == Played::End)
            break;
        // 2 to 12 under the stream lock.
        bool last = false;
        {
            SGLock hold(lock_);
            last = ProduceBuffer();
        }
        if (last)
            break;
        // 13. Overload.
        PaceAfterBuffer();
    }
    Drain();
}

// Step 1: waits until every output has played a buffer. Between short waits it watches the
// devices: when their server went away, or none returned a buffer for StallMs of the stream's
// clock, the failure is reported and the thread ends, so that Stop cannot hang. A stop asked for
// ends the wait once two buffers' time passed without a buffer (in real time: a stop never waits
// for a clock that a test holds still).
KSWaveStream::Played KSWaveStream::AwaitPlayedBuffers(std::chrono::milliseconds timeout, uint32_t& lastReturn)
{
    if (!pf::AcquireAll(outSems_, timeout)) {
        if (const int trouble = DeviceTrouble(lastReturn, outDuration_)) {
            // The failure first: whoever sees OutputsFailed finds it reported.
            outGoneCode_.store(trouble);
            ReportFailure(trouble, "Sound output");
            outGone_.store(true);
            return Played::Stalled;
        }
        if (!run_.load())
            return Played::End;
        if (fadeOutRequest_.load() && std::chrono::steady_clock::now() - outReturned_ >=
                                          std::chrono::milliseconds(2 * outDuration_))
            return Played::End;
        return Played::NotYet;
    }
    lastReturn = WatchNow();
    outReturned_ = std::chrono::steady_clock::now();
    return run_.load() ? Played::Yes : Played::End;
}

// Steps 2 to 12 of one output buffer, under the stream lock. True when it was the faded-out last
// buffer.
bool KSWaveStream::ProduceBuffer()
{
    // Stop asks for the fade without the lock: read the request once, so that the buffer that
    // fades out is the one that ends the stream.
    const bool last = fadeOutRequest_.load();

    // 2, 3. The buffers that came back meanwhile; repeated when the devices ran dry.
    CoverUnderrun(TakeReturnedBuffers(), last);
    // Outputs added since the last buffer play from this one on.
    TakeAddedOutputs();

    // 4, 5. The time, and the next input buffer once the current one is used up.
    const uint32_t now = pf::ms32();
    TakeNextInput();

    // 6, 7. Compute the buffer (before queuing it, with more than two buffers).
    const auto started = Clock::now();
    if (callback_ && outCount_ > 2) {
        ComputeBuffer(now, last);
    } else if (!callback_) {
        for (int s : openOut_)
            std::memset(out_[s].queue.Data(writeIndex_), 0, out_[s].queue.DataBytes());
    }

    // 8. Queue it.
    for (int s : openOut_)
        if (const int rc = out_[s].device->Queue(out_[s].queue.Header(writeIndex_)))
            lastResult_.store(rc);

    // 9. With two buffers the device still plays the other one: compute after queuing.
    if (callback_ && outCount_ == 2)
        ComputeBuffer(now, last);

    // 10, 11. The next buffer, and the time this one took.
    bytesLeft_ -= outSize_;
    writeIndex_ = (writeIndex_ + 1) % outCount_;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    blockTimes_[blockIndex_].store(static_cast<int>(std::min<int64_t>(elapsed / 100, 1 << 30)),
                                   std::memory_order_relaxed);
    blockIndex_ = (blockIndex_ + 1) % 5;

    // 12. The faded-out buffer was the last.
    if (!last)
        return false;
    run_.store(false);
    return true;
}

// Step 2: takes the buffers that came back on every output since the wait, at most all but one.
int KSWaveStream::TakeReturnedBuffers()
{
    int extra = 0;
    while (extra < outCount_ - 1 && pf::AcquireAll(outSems_, std::chrono::milliseconds(0)))
        ++extra;
    return extra;
}

// Step 3: when every buffer came back, the devices ran dry: a dropout, and each returned buffer is
// queued again as a copy of the last one. Otherwise the returned buffers are given back to the
// next waits.
void KSWaveStream::CoverUnderrun(int extra, bool last)
{
    if (last || extra < outCount_ - 1 || extra == 0) {
        for (int e = 0; e < extra; ++e)
            for (pf::Semaphore* sem : outSems_)
                sem->Release();
        return;
    }
    dropouts_.fetch_add(1);
    for (int e = 0; e < extra; ++e) {
        const int last = (writeIndex_ + outCount_ - 1) % outCount_;
        for (int s : openOut_) {
            auto& q = out_[s].queue;
            std::memcpy(q.Data(writeIndex_), q.Data(last), q.DataBytes());
            if (const int rc = out_[s].device->Queue(q.Header(writeIndex_)))
                lastResult_.store(rc);
        }
        writeIndex_ = (writeIndex_ + 1) % outCount_;
    }
}

// Step 5: the input the callback reads: the next copy once the current one is used up, and silence
// once the input has failed.
void KSWaveStream::TakeNextInput()
{
    if (openIn_.empty())
        return;
    if (inputFailed_.load()) {
        currentInput_ = receivedCount_;
        for (int s : openIn_)
            inPtr_[s] = in_[s].Received(currentInput_);
        bytesLeft_ = outSize_;
    } else if (bytesLeft_ <= 0) {
        currentInput_ = NextInputCopy();
        for (int s : openIn_)
            inPtr_[s] = in_[s].Received(currentInput_);
        bytesLeft_ = inSize_;
    }
}

// Steps 6, 7 and 9: the block callback computes the buffer at the write index; the input moves on
// by one output buffer; the last buffer before a stop fades out, the first after the start in.
void KSWaveStream::ComputeBuffer(uint32_t now, bool last)
{
    const int frames = outSize_ / 4;
    for (int s : openOut_)
        outPtr_[s] = out_[s].queue.Data(writeIndex_);
    callback_(*this, inPtr_.data(), outPtr_.data(), frames, now);
    for (int s : openIn_)
        if (inPtr_[s])  // an input taken in since the copy in use has none until the next
            inPtr_[s] += static_cast<std::size_t>(frames) * in_[s].queue.Channels();
    if (last) {
        for (int s : openOut_)
            out_[s].queue.FadeOut(writeIndex_);
    } else if (fadeInPending_) {
        for (int s : openOut_)
            out_[s].queue.FadeIn(writeIndex_);
        fadeInPending_ = false;
    } else if (fadeInOut_ != 0) {
        for (int s : openOut_)
            if (fadeInOut_ >> s & 1)
                out_[s].queue.FadeIn(writeIndex_);
    }
    fadeInOut_ = 0;
}

// Step 13, after the stream lock is released: an overloaded buffer is a dropout; the thread drops to
// normal priority (unless Overdrive) and pauses a quarter of a buffer, so that the rest of the system
// keeps running. Below full load the thread returns to its real-time priority.
void KSWaveStream::PaceAfterBuffer()
{
    if (GetCpuLoad() > 1.0) {
        dropouts_.fetch_add(1);
        if (!overdrive_.load() && outRealTime_)
            SetOutputPriority(false);
        const int frames = outSize_ / 4;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(static_cast<int>(static_cast<double>(frames) / kRate * 25)));
    } else if (!outRealTime_) {
        SetOutputPriority(true);
    }
}

// The input copy for the next output buffers (under the stream lock). When the input and the
// output devices finish a buffer in the same period, the input thread (making the copy) and the
// output thread (taking one) race; taking simply the newest copy would then hand over one input
// buffer twice and leave out the next whenever the order of the two threads changes. So the copy
// after the one used last is taken: the same one again only while the next is not there yet (which
// happens at most once while the two threads settle), the newest when the next lies more than one
// copy behind it (the output fell behind, or the input device runs faster), so the input is never
// more than one buffer later than it must be. Silence (the entry after the ring) before the first
// copy, and whenever the same copy would be taken a third time in a row: an input that keeps
// returning nothing has stalled, and its last buffer must not be heard on a loop.
int KSWaveStream::NextInputCopy()
{
    const int64_t newest = receivedTotal_ - 1;
    const int64_t maxLag = 1;
    int64_t next = takenInput_ + 1;
    if (takenInput_ < 0 || newest - next > maxLag)
        next = newest;
    else if (next > newest)
        next = takenInput_;
    if (next < 0)
        return receivedCount_;
    if (next == takenInput_) {
        if (++repeats_ > 1)
            return receivedCount_;
    } else {
        repeats_ = 0;
    }
    takenInput_ = next;
    return static_cast<int>(next % receivedCount_);
}

// Waits until every queued output buffer has played, or for as long as they all should take
// and a second more: a device that stopped returning buffers must not hold the stop up. Every
// buffer a device hands back releases its semaphore, so the wait ends as soon as the last one
// comes back; a wait never lasts longer than a buffer, in case a buffer leaves the queue without
// a notification. Devices whose server went away are not waited for at all, and those that kept
// buffers past the wait are let go rather than closed.
void KSWaveStream::Drain()
{
    if (devices_ && devices_->Lost()) {
        outGone_.store(true);
        return;
    }
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(outCount_ * outDuration_ + 1000);
    const auto longest = std::chrono::milliseconds(std::max(1, outDuration_));
    for (std::size_t k = 0; k < openOut_.size(); ++k) {
        auto& q = out_[openOut_[k]].queue;
        const auto pending = [&q] {
            for (int i = 0; i < q.Count(); ++i)
                if (!q.Header(i).IsDone() && (q.Header(i).flags.load() & pf::kWaveHeaderInQueue))
                    return true;
            return false;
        };
        while (pending()) {
            const auto now = Clock::now();
            if (now >= deadline || (devices_ && devices_->Lost())) {
                // Buffers that do not come back in all that time never will: the device is let go.
                outGone_.store(true);
                return;
            }
            outSems_[k]->TryAcquireUntil(std::min(deadline, now + longest));
        }
    }
}
