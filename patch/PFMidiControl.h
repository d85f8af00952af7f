#pragma once
// The MIDI control server: turns the channel messages of the controllers MIDI input into control
// events, keeps them in a fixed ring between the MIDI driver's thread and the audio thread, and
// delivers them once per audio block to the clients registered on each event's control key. It
// also serves MIDI learn: a dialog arms it with a window, and the control key of the next suitable
// message is posted once to that window.
//
// Threads: MidiMessage runs on the driver's thread (no lock, no allocation); Dispatch runs on the
// audio thread inside the graph lock; Register/Unregister (through PFMidiControlClient::SetSource)
// and the editing of controller mappings run on the user-interface thread under Lock().
//
// Control key: ((kind | channel) << 8) | number. Event values are 14-bit, 0..16383, for every kind.

#include "platform/SGMutex.h"
#include "platform/UiPost.h"

#include <atomic>
#include <cstdint>
#include <map>

class PFMidiControlClient;

// The kind of a MIDI source; the values are MIDI status nibbles, 0xF0 stands for a paired 14-bit
// controller (MSB controller n, LSB controller n + 32).
enum PFMidiSourceKind : uint8_t {
    MidiSourceNone = 0x00,
    MidiSourceControl7 = 0xB0,
    MidiSourceControl14 = 0xF0,
    MidiSourceProgram = 0xC0,
    MidiSourcePressure = 0xD0,
    MidiSourcePitchBend = 0xE0,
};

// The limits of MIDI sources and values, in one place. Every value is carried as 14 bits; a 7-bit
// value v is carried as v x 128. A source's channel is 0..15. Controllers 0..97 are 7-bit sources
// (98 and up are the parameter-number and channel-mode messages, no sources); a 14-bit source n,
// 0..31, pairs controller n (the high seven bits) with controller n + 32 (the low seven bits).
inline constexpr int kMidiValueMax = 16383;
inline constexpr int kMidiValueMidpoint = 8191;  // a bool is on above it
inline constexpr int kMidi7BitStep = 128;
inline constexpr int kMidiChannels = 16;
inline constexpr int kMidiLastControl7 = 97;
inline constexpr int kMidiControl14Pairs = 32;

inline uint16_t MidiControlKey(uint8_t kind, int channel, int number)
{
    return static_cast<uint16_t>((((kind | channel) & 0xFF) << 8) | (number & 0xFF));
}

// The source a learned control key stands for (the MIDI-learn handlers of the dialogs).
inline void DecodeMidiControlKey(int key, uint8_t& kind, int& channel, int& number)
{
    kind = static_cast<uint8_t>((key >> 8) & 0xF0);
    channel = (key >> 8) & 0x0F;
    number = key & 0xFF;
}

struct PFMidiControlEvent {
    uint32_t time = 0;  // ms32 stamp of arrival
    uint16_t key = 0;
    int16_t value = 0;  // 0..kMidiValueMax
};

class PFMidiControlServer {
public:
    static constexpr int kRingSize = 2000; // holds at most kRingSize - 1 events

    PFMidiControlServer();
    ~PFMidiControlServer();
    PFMidiControlServer(const PFMidiControlServer&) = delete;
    PFMidiControlServer& operator=(const PFMidiControlServer&) = delete;

    // Driver thread: one channel message, stamped with pf::ms32() (or with the given stamp).
    void MidiMessage(uint8_t status, uint8_t data1, uint8_t data2) noexcept;
    void MidiMessageAt(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2) noexcept;

    // Audio thread, once per block: delivers, in arrival order, every queued event stamped at or
    // before the cut-off (wrap-safe). Takes the server lock only when an event is due.
    void Dispatch(uint32_t cutoff);

    // Empties the ring. Only while neither MidiMessage nor Dispatch can run.
    void ClearEvents() noexcept;

    // MIDI learn: the next message with a learn key posts kUiMidiLearn (first = control key) to
    // the window through the installed UI-post sink, once, and disarms.
    void SetLearnWindow(pf::UiWindowId window) noexcept;
    void ClearLearnWindow() noexcept;
    pf::UiWindowId LearnWindow() const noexcept { return learnWindow_.load(std::memory_order_acquire); }

    // Client map; called through PFMidiControlClient::SetSource and the client's destructor.
    void Register(PFMidiControlClient* client, int key);
    void Unregister(PFMidiControlClient* client, int key);

    // The server lock: guards the client map and, by convention, the controllers' limits, curves
    // and smoothing. Lock order: graph lock, then this lock.
    SGMutex& Mutex() { return lock_; }
    void Lock() { lock_.Lock(); }
    void Unlock() { lock_.Unlock(); }

    // Events dropped because the ring was full, since construction.
    uint64_t DroppedEvents() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    // Number of queued, undelivered events (a snapshot).
    int PendingEvents() const noexcept;
    // Number of clients registered under a key (takes the lock).
    int ClientCount(int key);

private:
    void Queue(uint32_t time, uint16_t key, int value) noexcept;

    SGMutex lock_;
    std::multimap<int, PFMidiControlClient*> clients_;
    uint8_t controllerMemory_[kMidiChannels][2 * kMidiControl14Pairs] = {};  // driver thread only
    std::atomic<pf::UiWindowId> learnWindow_{pf::kNoWindow};
    PFMidiControlEvent* ring_;
    alignas(64) std::atomic<uint32_t> readIndex_{0};
    alignas(64) std::atomic<uint32_t> writeIndex_{0};
    std::atomic<uint64_t> dropped_{0};
};

// The one server of the program, created on first use.
PFMidiControlServer& MidiControlServer();

// A receiver of the values of one MIDI source. Registered with its server exactly while its kind
// is not MidiSourceNone.
class PFMidiControlClient {
public:
    // server: the server to register with; none means the program's MidiControlServer().
    explicit PFMidiControlClient(PFMidiControlServer* server = nullptr);
    virtual ~PFMidiControlClient();
    PFMidiControlClient(const PFMidiControlClient&) = delete;
    PFMidiControlClient& operator=(const PFMidiControlClient&) = delete;

    // Audio thread, inside PFMidiControlServer::Dispatch: value 0..16383.
    virtual void HandleValue(int value) = 0;

    void GetSource(uint8_t& kind, int& channel, int& number) const
    {
        kind = kind_;
        channel = channel_;
        number = number_;
    }
    // Re-binds the client: unregisters the old key (when the old kind was not none), stores the
    // new source and registers the new key (when the new kind is not none). Arguments are not
    // checked: channel 0..15, number within the kind's range.
    void SetSource(uint8_t kind, int channel, int number);

    uint8_t Kind() const { return kind_; }
    int Channel() const { return channel_; }
    int Number() const { return number_; }
    bool Enabled() const { return enabled_; }
    PFMidiControlServer& Server() const { return *server_; }

private:
    PFMidiControlServer* server_;
    bool enabled_ = true;
    uint8_t kind_ = MidiSourceNone;
    int channel_ = 0;
    int number_ = 0;
};

// A client that forwards each value to a member operation of its owner.
template <class T>
class PFMidiControlCallback final : public PFMidiControlClient {
public:
    using Handler = void (T::*)(int);
    PFMidiControlCallback(T* owner, Handler handler, PFMidiControlServer* server = nullptr)
        : PFMidiControlClient(server), owner_(owner), handler_(handler)
    {
    }
    void HandleValue(int value) override { (owner_->*handler_)(value); }

private:
    T* owner_;
    Handler handler_;
};
