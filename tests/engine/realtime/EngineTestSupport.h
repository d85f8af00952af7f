#pragma once
// A test rig for the real-time engine: virtual sound devices, an engine over them, a bare graph as
// its document, its own I/O pool, and helpers to call the block callback with buffers of our own
// or to drive the running stream one device period at a time.

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/PFAux.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/PFSoundOut.h"
#include "engine/RealTimeEng.h"
#include "patch/PFMidiControl.h"
#include "platform/Clock.h"
#include "platform/devices/VirtualWave.h"
#include "platform/Contracts.h"
#include "signal/SGDynSigContext.h"
#include "tests/support/LockedPipe.h"

namespace pf::enginetest {

// A source with two outlets writing constants, and counting its blocks.
class ConstantSource final : public pf::test::LockedPipe {
public:
    explicit ConstantSource(SGDynSigContext* context, float l = 0.0f, float r = 0.0f)
        : LockedPipe(context, 0, 2), left(l), right(r)
    {
    }
    void Process() override
    {
        OutletSignal(0) = left;
        OutletSignal(1) = right;
        ++blocks;
    }
    float left;
    float right;
    int blocks = 0;
};

// A terminal pipe that copies what its two inlets read.
class Probe final : public pf::test::LockedPipe {
public:
    explicit Probe(SGDynSigContext* context) : LockedPipe(context, 2, 0) {}
    void Process() override
    {
        left.insert(left.end(), InletSignal(0).Samples(), InletSignal(0).Samples() + SGBlockLength);
        right.insert(right.end(), InletSignal(1).Samples(), InletSignal(1).Samples() + SGBlockLength);
    }
    std::vector<float> left;
    std::vector<float> right;
};

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

struct Rig {
    // The test's thread drives the engine as the user-interface thread does, and the checks of
    // checked builds hold it to that.
    pf::ScopedThreadRole uiRole{pf::ThreadRole::UserInterface};
    std::shared_ptr<VirtualWaveSystem> devices;
    SGDynSigContext context;
    GraphOnlyDocument document{context};
    PFIOContraptionPool pool;
    PFMidiControlServer server;
    // The time the block callback and the meter snapshots read, once a test sets it (SetTime).
    pf::ManualMsClock clock;
    std::unique_ptr<TRealTimeEngine> engine;

    // Inputs and outputs as (name, channels); list index = position + 1.
    Rig(std::vector<VirtualWaveSystem::DeviceSetup> inputs, std::vector<VirtualWaveSystem::DeviceSetup> outputs)
        : devices(std::make_shared<VirtualWaveSystem>(std::move(inputs), std::move(outputs))),
          engine(std::make_unique<TRealTimeEngine>(devices, std::vector<MidiPortInfo>{}))
    {
        engine->SetDocument(&document);
        engine->SetPool(&pool);
        engine->SetMidiControlServer(&server);
        engine->inDevice = {};
        engine->outDevice = {};
        // Short buffers: a stream that tests never advance stops quickly.
        engine->WaveStream().SetOutputBuffers(4, 2048);
        engine->WaveStream().SetInputBuffers(4, 2048);
    }
    ~Rig()
    {
        {
            Live live(*this);
            engine.reset();  // stops the stream before the graph goes
        }
        SGLock lock(context.Mutex());
        for (int i = 0; i < 7; ++i) {
            pool.ReleaseAuxIn(i);
            pool.ReleaseAuxOut(i);
        }
        pool.ReleaseSoundIn();
        pool.ReleaseSoundOut();
    }

    // From now on the engine reads the test's clock, standing at `now`.
    void SetTime(uint32_t now)
    {
        clock.Set(now);
        engine->SetClock(clock);
    }

    // Lets the virtual devices play in real time for a scope, so that a stream stopping meanwhile
    // drains at once instead of waiting for devices that never return its buffers.
    struct Live {
        explicit Live(Rig& rig) : devices(*rig.devices) { devices.RunRealTime(256); }
        ~Live() { devices.StopRealTime(); }
        VirtualWaveSystem& devices;
    };
    void Off()
    {
        Live live(*this);
        engine->DisableAudio();
    }

    PFSoundOut* SoundOut()
    {
        SGLock lock(context.Mutex()); // edits hold the graph lock
        PFSoundOut* p = pool.AcquireSoundOut();
        p->SetContext(&context);
        return p;
    }
    PFSoundIn* SoundIn()
    {
        SGLock lock(context.Mutex()); // edits hold the graph lock
        PFSoundIn* p = pool.AcquireSoundIn();
        p->SetContext(&context);
        return p;
    }
    PFAuxOut* AuxOut(int pair)
    {
        SGLock lock(context.Mutex()); // edits hold the graph lock
        PFAuxOut* p = pool.AcquireAuxOut(pair - 1);
        p->SetContext(&context);
        return p;
    }
    PFAuxIn* AuxIn(int pair)
    {
        SGLock lock(context.Mutex()); // edits hold the graph lock
        PFAuxIn* p = pool.AcquireAuxIn(pair - 1);
        p->SetContext(&context);
        return p;
    }
    void Connect(SGDynSigPipe* from, SGDynSigPipe* to)
    {
        SGLock lock(context.Mutex());
        context.Connect(from, 0, to, 0);
        context.Connect(from, 1, to, 1);
    }

    // One call of the block callback with buffers of our own, laid out as the routing says.
    struct Buffers {
        std::vector<std::vector<int16_t>> in = std::vector<std::vector<int16_t>>(8);
        std::vector<std::vector<int16_t>> out = std::vector<std::vector<int16_t>>(8);
        const int16_t* inPtr[8] = {};
        int16_t* outPtr[8] = {};
    };
    Buffers MakeBuffers(int frames, int16_t outFill = 0, int16_t inFill = 0)
    {
        Buffers b;
        const RoutingSnapshot r = Routing();
        for (int s = 0; s < 8; ++s) {
            if (s < r.inSlots) {
                b.in[s].assign(static_cast<size_t>(frames) * r.inChannels[s], inFill);
                b.inPtr[s] = b.in[s].data();
            }
            if (s < r.outSlots) {
                b.out[s].assign(static_cast<size_t>(frames) * r.outChannels[s], outFill);
                b.outPtr[s] = b.out[s].data();
            }
        }
        return b;
    }
    // As the stream's output thread calls it.
    void Call(Buffers& b, int frames, uint32_t stamp = 1000)
    {
        pf::ScopedThreadRole audio(pf::ThreadRole::Audio);
        engine->ProcessDeviceBlock(engine->WaveStream(), b.inPtr, b.outPtr, frames, stamp);
    }

    struct RoutingSnapshot {
        int inSlots = 0;
        int outSlots = 0;
        int inChannels[8] = {};
        int outChannels[8] = {};
    };
    RoutingSnapshot Routing() const
    {
        RoutingSnapshot r;
        const EngineRouting& e = engine->Routing();
        r.inSlots = e.in.slotCount;
        r.outSlots = e.out.slotCount;
        for (int s = 0; s < 8; ++s) {
            r.inChannels[s] = e.in.slotChannels[s];
            r.outChannels[s] = e.out.slotChannels[s];
        }
        return r;
    }

    // Running stream: waits until every open device has its buffers back, then plays one period.
    bool Settled(const std::vector<int>& outs, const std::vector<int>& ins)
    {
        KSWaveStream& s = engine->WaveStream();
        for (int id : outs)
            if (devices->Queued(WaveDirection::Output, id) != static_cast<size_t>(s.OutputBufferCount()))
                return false;
        for (int id : ins)
            if (devices->Queued(WaveDirection::Input, id) != static_cast<size_t>(s.InputBufferCount()))
                return false;
        return true;
    }
    bool Step(const std::vector<int>& outs, const std::vector<int>& ins = {})
    {
        if (!WaitUntil([&] { return Settled(outs, ins); }))
            return false;
        { KSWaveStreamLock hold(engine->WaveStream()); }  // the output thread has left its buffer
        devices->Advance(static_cast<size_t>(engine->WaveStream().OutputBufferSize() / 4));
        return true;
    }
};

inline std::vector<VirtualWaveSystem::DeviceSetup> Stereo(int n, const char* prefix)
{
    std::vector<VirtualWaveSystem::DeviceSetup> v;
    for (int i = 0; i < n; ++i)
        v.push_back({std::string(prefix) + std::to_string(i + 1), 2, true});
    return v;
}

} // namespace pf::enginetest
