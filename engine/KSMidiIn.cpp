#include "engine/KSMidiIn.h"

#include "platform/Clock.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace {

// MIDI clock messages come 24 to a beat; a tempo in beats a minute is 60000 ms over 24 mean intervals.
constexpr double kClocksPerBeat = 24.0;
constexpr double kMsPerMinute = 60000.0;

} // namespace

KSMidiIn::KSMidiIn() : KSMidiIn(pf::ListMidiInputs()) {}

KSMidiIn::KSMidiIn(std::vector<pf::MidiPortInfo> devices)
{
    SetDevices(std::move(devices));
    deviceIndex_ = devices_.empty() ? -1 : 0;
    Publish({-1, 0, defaultTempo_});
}

void KSMidiIn::SetDevices(std::vector<pf::MidiPortInfo> devices)
{
    if (open_.load())
        return;
    devices_ = std::move(devices);
    names_.clear();
    for (const auto& d : devices_)
        names_.push_back(d.name);
    deviceIndex_ = -1;
}

KSMidiIn::~KSMidiIn()
{
    Close();
}

int KSMidiIn::FindDevice(const std::string& name) const
{
    return pf::FindMidiInput(devices_, name);
}

void KSMidiIn::SetDefaultTempo(double tempo)
{
    if (tempo > 0)
        defaultTempo_ = std::clamp(tempo, kMinTempo, kMaxTempo);
}

bool KSMidiIn::Open()
{
    if (open_.load())
        return true;
    error_.clear();
    if (deviceIndex_ < 0 || deviceIndex_ >= static_cast<int>(devices_.size())) {
        if (deviceIndex_ >= 0)
            error_ = "The MIDI input device does not exist.";
        return false;
    }
    BeginReceiving(pf::ms32());
    if (!input_.Open(devices_[deviceIndex_], &KSMidiIn::Received, this, error_)) {
        open_.store(false);
        running_.store(false);
        return false;
    }
    return true;
}

void KSMidiIn::Close()
{
    if (!open_.load())
        return;
    input_.Close(); // the driver thread ends here
    open_.store(false);
    running_.store(false);
}

bool KSMidiIn::Toggle()
{
    if (open_.load()) {
        Close();
        return false;
    }
    return Open();
}

void KSMidiIn::SetHandler(KSMidiMessageHandler* handler)
{
    handler_.store(handler, std::memory_order_seq_cst);
    // Wait until no call of the previous handler is still running on the driver thread.
    while (handlerCalls_.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

void KSMidiIn::BeginReceiving(uint32_t timeBase)
{
    timeBase_ = timeBase;
    running_.store(false);
    clocks_ = 0;
    intervalIndex_ = 0;
    intervals_.fill(0);
    lastClock_ = 0;
    Publish({-1, 0, defaultTempo_});
    open_.store(true);
}

void KSMidiIn::Received(void* context, const uint8_t* bytes, std::size_t size, uint32_t time)
{
    auto* self = static_cast<KSMidiIn*>(context);
    self->ProcessMessage(bytes, size, time - self->timeBase_);
}

// The record last published. Only the writer calls it, so no retry is needed.
MidiSyncState KSMidiIn::Active() const
{
    const Record& r = records_[active_.load(std::memory_order_relaxed)];
    return {r.position.load(std::memory_order_relaxed), r.time.load(std::memory_order_relaxed),
            r.tempo.load(std::memory_order_relaxed)};
}

// Writes the inactive record and makes it the active one. The sequence number around the write
// lets a reader that was overtaken by two messages notice it and copy again.
void KSMidiIn::Publish(const MidiSyncState& state)
{
    const int next = 1 - active_.load(std::memory_order_relaxed);
    Record& r = records_[next];
    const uint32_t seq = r.sequence.load(std::memory_order_relaxed);
    // Each field is stored with release, so a reader that sees any new field also sees the odd
    // sequence number stored before it.
    r.sequence.store(seq + 1, std::memory_order_relaxed);
    r.position.store(state.position, std::memory_order_release);
    r.time.store(state.time, std::memory_order_release);
    r.tempo.store(state.tempo, std::memory_order_release);
    r.sequence.store(seq + 2, std::memory_order_release);
    active_.store(next, std::memory_order_release);
}

bool KSMidiIn::GetSyncState(double& tempo, int& position, uint32_t& time) const
{
    if (!open_.load() || !running_.load() || input_.Losses() != runningSince_.load())
        return false;
    while (true) {
        const Record& r = records_[active_.load(std::memory_order_acquire)];
        const uint32_t before = r.sequence.load(std::memory_order_acquire);
        if (before & 1) {
            std::this_thread::yield();
            continue;
        }
        const int p = r.position.load(std::memory_order_acquire);
        const uint32_t t = r.time.load(std::memory_order_acquire);
        const double bpm = r.tempo.load(std::memory_order_acquire);
        if (r.sequence.load(std::memory_order_relaxed) == before) {
            tempo = bpm;
            position = p;
            time = t;
            return true;
        }
    }
}

void KSMidiIn::ProcessMessage(const uint8_t* bytes, std::size_t size, uint32_t stamp)
{
    if (size == 0)
        return;
    const uint8_t status = bytes[0];
    const uint8_t data1 = size > 1 ? bytes[1] : 0;
    const uint8_t data2 = size > 2 ? bytes[2] : 0;
    const uint32_t time = timeBase_ + stamp;

    if (status < 0xF0) {
        if (status < 0x80)
            return; // a stray data byte
        handlerCalls_.fetch_add(1, std::memory_order_seq_cst);
        if (KSMidiMessageHandler* handler = handler_.load(std::memory_order_seq_cst))
            handler->MidiMessage(status, data1, data2);
        handlerCalls_.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }

    const MidiSyncState active = Active();
    switch (status) {
    case 0xF8: { // clock
        if (clocks_ > 0) {
            intervals_[intervalIndex_] = pf::MsDiff(stamp, lastClock_);
            intervalIndex_ = (intervalIndex_ + 1) % kIntervals;
        }
        lastClock_ = stamp;
        if (clocks_ < (1 << 30))
            ++clocks_;
        MidiSyncState next{active.position + 1, time, active.tempo};
        if (active.position == std::numeric_limits<int>::max())
            next.position = active.position;
        if (clocks_ > 12) {
            const int n = std::min(clocks_ - 1, kIntervals);
            double sum = 0;
            for (int i = 0; i < n; ++i)
                sum += intervals_[i];
            if (n < kIntervals)
                sum += (kIntervals - n) * (1000.0 / (defaultTempo_ * kClocksPerBeat / 60.0));
            // A burst of clocks in the same millisecond gives no usable interval.
            if (sum > 0)
                next.tempo = std::clamp(kMsPerMinute / kClocksPerBeat / (sum / kIntervals), kMinTempo, kMaxTempo);
        }
        Publish(next);
        break;
    }
    case 0xFA: // start
        clocks_ = 0;
        intervalIndex_ = 0;
        Publish({-1, time, active.tempo});
        runningSince_.store(input_.Losses());
        running_.store(true);
        break;
    case 0xFB: // continue
        clocks_ = 0;
        Publish({active.position, time, active.tempo});
        runningSince_.store(input_.Losses());
        running_.store(true);
        break;
    case 0xFC: // stop
        running_.store(false);
        clocks_ = 0;
        intervalIndex_ = 0;
        break;
    case 0xF2: // song position pointer, in sixteenth notes
        Publish({(data2 * 128 + data1) * 6, time, active.tempo});
        break;
    default:
        break;
    }
}
