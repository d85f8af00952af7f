/*
 * Carries control changes, program changes, channel pressure and pitch bend from the driver thread
 * to the clients registered for them. MidiMessageAt turns a message into keyed, time-stamped
 * events in the ring, and Dispatch later takes the due ones on the audio thread and looks up each
 * key in clients_. Queueing takes no lock, while lock_ guards clients_. A client's key is computed
 * from its kind, channel and number, so SetSource moves its entry when they change.
 */
#include "patch/PFMidiControl.h"

#include "platform/Clock.h"
#include "platform/Contracts.h"


// The ring is a single-producer single-consumer queue: the driver thread writes an entry and then
// publishes it by advancing the write index (release); the audio thread reads the entry after
// seeing the write index (acquire) and frees it by advancing the read index (release). A slot is
// always left empty, so full is "write + 1 == read" (modulo the size).

PFMidiControlServer::PFMidiControlServer() : ring_(new PFMidiControlEvent[kRingSize]) {}

PFMidiControlServer::~PFMidiControlServer()
{
    delete[] ring_;
    SGLock hold(lock_);
    clients_.clear();
}

PFMidiControlServer& MidiControlServer()
{
    // Never destroyed: controllers unregister from it in their destructors, and a document may
    // still be torn down while static objects are destroyed at exit.
    static PFMidiControlServer* server = new PFMidiControlServer;
    return *server;
}

namespace {
inline uint32_t NextIndex(uint32_t index)
{
    return index == PFMidiControlServer::kRingSize - 1 ? 0u : index + 1u;
}
} // namespace

void PFMidiControlServer::Queue(uint32_t time, uint16_t key, int value) noexcept
{
    const uint32_t w = writeIndex_.load(std::memory_order_relaxed);
    const uint32_t next = NextIndex(w);
    // A full ring drops the new event and counts it, so the driver thread does not wait and the
    // events already queued stay untouched.
    if (next == readIndex_.load(std::memory_order_acquire)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    PFMidiControlEvent& e = ring_[w];
    e.time = time;
    e.key = key;
    e.value = static_cast<int16_t>(value);
    writeIndex_.store(next, std::memory_order_release);
}

void PFMidiControlServer::MidiMessage(uint8_t status, uint8_t data1, uint8_t data2) noexcept
{
    MidiMessageAt(pf::ms32(), status, data1, data2);
}

void PFMidiControlServer::MidiMessageAt(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2) noexcept
{
    int learnKey = -1;
    if (status < 0xB0 || status >= 0xF0)
        return; // notes, polyphonic pressure and system messages are not control sources
    const int channel = status & 0x0F;
    if (status < 0xC0) {
        const int n = data1 & 0x7F;
        const int v = data2 & 0x7F;
        if (n > kMidiLastControl7)
            return;
        const uint16_t key7 = MidiControlKey(MidiSourceControl7, channel, n);
        Queue(time, key7, v * kMidi7BitStep);
        learnKey = key7;
        // A controller that is half of a 14-bit pair queues a second event under the pair's key.
        // Either half triggers it, joined with the last remembered value of the other: n =
        // kMidiControl14Pairs + 1 updates the low part of pair 1. Learning then gets the 14-bit
        // key instead of the 7-bit one.
        if (n < 2 * kMidiControl14Pairs) {
            controllerMemory_[channel][n] = static_cast<uint8_t>(v);
            const int msb = n >= kMidiControl14Pairs ? n - kMidiControl14Pairs : n;
            const uint16_t key14 = MidiControlKey(MidiSourceControl14, channel, msb);
            Queue(time, key14,
                  controllerMemory_[channel][msb] * kMidi7BitStep + controllerMemory_[channel][msb + kMidiControl14Pairs]);
            learnKey = key14;
        }
    } else if (status < 0xE0) {
        // Program change and channel pressure carry their value in data1 alone. The status byte
        // already holds the channel, so 0xC5 gives key 0xC500.
        const uint16_t key = static_cast<uint16_t>(status << 8);
        Queue(time, key, (data1 & 0x7F) * kMidi7BitStep);
        learnKey = key;
    } else {
        const uint16_t key = static_cast<uint16_t>(status << 8);
        // Pitch bend sends its low seven bits first, so data2 is the high part.
        Queue(time, key, (data2 & 0x7F) * kMidi7BitStep + (data1 & 0x7F));
        learnKey = key;
    }

    if (learnKey >= 0 && learnWindow_.load(std::memory_order_relaxed) != pf::kNoWindow) {
        // The exchange lets one message claim the window, so arming it once posts one key. The
        // result is tested again because the window may have been cleared since the load above.
        const pf::UiWindowId window = learnWindow_.exchange(pf::kNoWindow, std::memory_order_acq_rel);
        if (window != pf::kNoWindow)
            pf::PostToUi(window, pf::kUiMidiLearn, static_cast<uint64_t>(learnKey), 0);
    }
}

void PFMidiControlServer::Dispatch(uint32_t cutoff)
{
    PF_EXPECT_AUDIO_THREAD("MIDI events are dispatched on the audio thread");
    uint32_t r = readIndex_.load(std::memory_order_relaxed);
    // Tested before locking, so a call with nothing due never contends for lock_.
    if (r == writeIndex_.load(std::memory_order_acquire) || pf::MsBefore(cutoff, ring_[r].time))
        return;

    SGLock hold(lock_);
    for (;;) {
        if (r == writeIndex_.load(std::memory_order_acquire))
            break;
        const PFMidiControlEvent e = ring_[r];
        if (pf::MsBefore(cutoff, e.time))
            break; // stamped later than the cut-off: waits, and so do the events behind it
        // The lock is held while handlers run, which keeps other threads from changing clients_
        // during the walk. A handler that unregistered its own client here would invalidate the
        // iterator.
        const auto range = clients_.equal_range(static_cast<int>(e.key));
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second->Enabled())
                it->second->HandleValue(e.value);
        }
        r = NextIndex(r);
        // Published after the handlers have run, so an event still being handled counts as
        // pending.
        readIndex_.store(r, std::memory_order_release);
    }
}

void PFMidiControlServer::ClearEvents() noexcept
{
    readIndex_.store(0, std::memory_order_relaxed);
    writeIndex_.store(0, std::memory_order_relaxed);
}

void PFMidiControlServer::SetLearnWindow(pf::UiWindowId window) noexcept
{
    learnWindow_.store(window, std::memory_order_release);
}

void PFMidiControlServer::ClearLearnWindow() noexcept
{
    learnWindow_.store(pf::kNoWindow, std::memory_order_release);
}

void PFMidiControlServer::Register(PFMidiControlClient* client, int key)
{
    SGLock hold(lock_);
    clients_.emplace(key, client); // after the key's existing entries: registration order
}

void PFMidiControlServer::Unregister(PFMidiControlClient* client, int key)
{
    SGLock hold(lock_);
    const auto range = clients_.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        // Removes one entry per call; a client not found under this key changes nothing.
        if (it->second == client) {
            clients_.erase(it);
            return;
        }
    }
}

int PFMidiControlServer::PendingEvents() const noexcept
{
    const int r = static_cast<int>(readIndex_.load(std::memory_order_acquire));
    const int w = static_cast<int>(writeIndex_.load(std::memory_order_acquire));
    // A write index behind the read index has wrapped: read at kRingSize - 2 and write at 3 give 5
    // pending events.
    return w >= r ? w - r : w + kRingSize - r;
}

int PFMidiControlServer::ClientCount(int key)
{
    SGLock hold(lock_);
    return static_cast<int>(clients_.count(key));
}

PFMidiControlClient::PFMidiControlClient(PFMidiControlServer* server)
    : server_(server ? server : &MidiControlServer())
{
}

PFMidiControlClient::~PFMidiControlClient()
{
    if (kind_ != MidiSourceNone)
        server_->Unregister(this, MidiControlKey(kind_, channel_, number_));
}

void PFMidiControlClient::SetSource(uint8_t kind, int channel, int number)
{
    // The old entry must go before the fields change, since its key is computed from them;
    // otherwise it would stay behind, pointing at this client. MidiSourceNone as the new kind
    // leaves the client unregistered.
    if (kind_ != MidiSourceNone)
        server_->Unregister(this, MidiControlKey(kind_, channel_, number_));
    kind_ = kind;
    channel_ = channel;
    number_ = number;
    if (kind_ != MidiSourceNone)
        server_->Register(this, MidiControlKey(kind_, channel_, number_));
}
