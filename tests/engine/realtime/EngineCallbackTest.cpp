#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "EngineTestSupport.h"
#include "platform/Clock.h"
#include "platform/UiPost.h"

namespace pf {
namespace {

using enginetest::ConstantSource;
using enginetest::Probe;
using enginetest::Rig;
using enginetest::Stereo;

// Output pairs 0 and 2 on one stereo device, pair 1 on another: the first device receives the sum
// and both pairs' meters show the sum's peak.
TEST(EngineCallback, PairsSharingChannelsAreSummed)
{
    Rig rig({}, Stereo(2, "out"));
    ConstantSource a(&rig.context, 0.25f, -0.25f);
    ConstantSource b(&rig.context, 0.5f, 0.125f);
    ConstantSource c(&rig.context, -0.75f, 0.0f);
    rig.Connect(&a, rig.SoundOut());
    rig.Connect(&b, rig.AuxOut(2));
    rig.Connect(&c, rig.AuxOut(1));
    rig.engine->outDevice = {1, 2, 1, 0, 0, 0, 0, 0};
    rig.engine->EnableAudio();
    EXPECT_TRUE(rig.engine->WaveStream().Running());
    EXPECT_EQ(rig.engine->Routing().outOrder, (std::array<int, 8>{0, 2, 1, 7, 6, 5, 4, 3}));

    auto buffers = rig.MakeBuffers(512);
    rig.Call(buffers, 512);
    const auto& dev1 = buffers.out[0];
    const auto& dev2 = buffers.out[1];
    EXPECT_EQ(dev1[0], FloatToDeviceSample(0.75f));
    EXPECT_EQ(dev1[1], FloatToDeviceSample(-0.125f));
    EXPECT_EQ(dev1[1023], FloatToDeviceSample(-0.125f));
    EXPECT_EQ(dev2[0], FloatToDeviceSample(-0.75f));
    EXPECT_EQ(dev2[1], 0);

    rig.Off();
    rig.engine->EnableAudio();  // a fresh ring, then one callback: the snapshot of block 0
    rig.SetTime(6000);
    rig.Call(buffers, 512, 5000);
    const MeterAndClockSnapshot s = rig.engine->GetMeterSnapshot();
    EXPECT_FLOAT_EQ(s.out[0].left, 24575.0f / 32768.0f);
    EXPECT_EQ(s.out[2].left, s.out[0].left);
    EXPECT_EQ(s.out[2].right, s.out[0].right);
    EXPECT_FLOAT_EQ(s.out[1].left, 24575.0f / 32768.0f);
    EXPECT_EQ(s.out[1].right, 0.0f);
}

// A routed output pair whose contraption was deleted has no signals until the routing is next
// updated. Its device channels must still be written (with silence, or what the rest of its group
// sends): the device ring would otherwise replay whatever the buffer held last.
TEST(EngineCallback, ARoutedPairWithoutItsContraptionIsSilent)
{
    struct Case {
        const char* what;
        std::vector<int> deleted;  // output pairs whose contraption goes
        int16_t device1;           // pair 0 alone on device 1
        int16_t device2;           // pairs 1 and 2 summed on device 2
    };
    const int16_t a = FloatToDeviceSample(0.5f);
    const int16_t b = FloatToDeviceSample(0.25f);
    const int16_t c = FloatToDeviceSample(0.125f);
    const int16_t bc = FloatToDeviceSample(0.375f);
    const Case cases[] = {
        {"nothing deleted", {}, a, bc},
        {"a pair alone on its device", {0}, 0, bc},
        {"the last of a group", {2}, a, b},
        {"the first of a group", {1}, a, c},
        {"the whole group", {1, 2}, a, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig rig({}, Stereo(2, "out"));
        ConstantSource sa(&rig.context, 0.5f, 0.5f);
        ConstantSource sb(&rig.context, 0.25f, 0.25f);
        ConstantSource sc(&rig.context, 0.125f, 0.125f);
        rig.Connect(&sa, rig.SoundOut());
        rig.Connect(&sb, rig.AuxOut(1));
        rig.Connect(&sc, rig.AuxOut(2));
        rig.engine->outDevice = {1, 2, 2, 0, 0, 0, 0, 0};
        rig.engine->EnableAudio();
        for (int pair : k.deleted) {
            SGLock lock(rig.context.Mutex());
            if (pair == 0)
                rig.pool.ReleaseSoundOut();
            else
                rig.pool.ReleaseAuxOut(pair - 1);
        }
        auto buffers = rig.MakeBuffers(512, 1234);
        rig.Call(buffers, 512);
        for (std::size_t i = 0; i < 1024; ++i) {
            ASSERT_EQ(buffers.out[0][i], k.device1) << i;
            ASSERT_EQ(buffers.out[1][i], k.device2) << i;
        }
    }
}

TEST(EngineCallback, SixteenBlocksPerBufferAndASnapshotEveryEighth)
{
    Rig rig({}, Stereo(1, "out"));
    ConstantSource a(&rig.context, 0.5f, 0.5f);
    rig.Connect(&a, rig.SoundOut());
    rig.engine->outDevice[0] = 1;
    rig.context.SetRunning(true);
    rig.engine->EnableAudio();
    auto buffers = rig.MakeBuffers(4096);
    // A stamp just before a wrap of the clock, read a second later.
    const uint32_t stamp = 0xFFFFFFFFu - 20;
    rig.SetTime(stamp + 1000);
    rig.Call(buffers, 4096, stamp);
    EXPECT_EQ(a.blocks, 16);
    // Blocks 0 and 8 stored snapshots, stamped with their block times.
    const MeterAndClockSnapshot s = rig.engine->GetMeterSnapshot();
    EXPECT_EQ(s.time, stamp + 46u);  // 8 x 5.805 ms
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.tempo, 120.0);
    EXPECT_EQ(s.songPosition, static_cast<int>(9 * 256 / 918.75));
    EXPECT_FALSE(s.chasing);
}

// A snapshot carries the count of transport changes at its storing: one stored before a change
// tells itself apart from those stored after it. Setting a document counts as a change; so does
// enabling audio, whose fresh ring starts at the count.
TEST(EngineCallback, SnapshotsCarryTheTransportChangesAtTheirStoring)
{
    Rig rig({}, Stereo(1, "out"));
    rig.SoundOut();
    rig.engine->outDevice[0] = 1;
    const uint32_t beforeSet = rig.engine->TransportChanges();
    rig.engine->SetDocument(&rig.document);
    EXPECT_NE(rig.engine->TransportChanges(), beforeSet) << "a document set";
    rig.engine->EnableAudio();
    rig.SetTime(900);
    EXPECT_EQ(rig.engine->GetMeterSnapshot().transport, rig.engine->TransportChanges()) << "the fresh ring";
    // 8 blocks store one snapshot, here ahead of its time; a change comes before it is due.
    auto buffers = rig.MakeBuffers(2048);
    rig.Call(buffers, 2048, 1000);
    rig.engine->MarkTransportChange();
    rig.SetTime(2000);
    const MeterAndClockSnapshot before = rig.engine->GetMeterSnapshot();
    EXPECT_GE(before.time, 1000u);
    EXPECT_NE(before.transport, rig.engine->TransportChanges()) << "stored before the change";
    rig.Call(buffers, 2048, 2500);
    rig.SetTime(3000);
    const MeterAndClockSnapshot after = rig.engine->GetMeterSnapshot();
    EXPECT_GE(after.time, 2500u);
    EXPECT_EQ(after.transport, rig.engine->TransportChanges()) << "stored after it";
}

TEST(EngineCallback, PartialBlockIsNotProcessedButSilentChannelsAreWhole)
{
    // A four-channel device used only by pair 1, while pair 0 (not in use) names it too: pair 1
    // writes channels 2-3 and channels 0-1 are silenced in every frame.
    Rig rig({}, {{"quad", 4, true}});
    ConstantSource a(&rig.context, 0.5f, -0.5f);
    rig.Connect(&a, rig.AuxOut(1));
    rig.engine->outDevice = {1, 1, 0, 0, 0, 0, 0, 0};
    rig.engine->EnableAudio();
    ASSERT_EQ(rig.engine->Routing().out.slotChannels[0], 4);
    const int frames = 512 + 100;
    auto buffers = rig.MakeBuffers(frames, 1234);
    rig.Call(buffers, frames);
    EXPECT_EQ(a.blocks, 2);
    const auto& quad = buffers.out[0];
    for (int f = 0; f < frames; ++f) {
        ASSERT_EQ(quad[4 * f], 0) << f;
        ASSERT_EQ(quad[4 * f + 1], 0) << f;
        if (f < 512) {
            ASSERT_EQ(quad[4 * f + 2], 16383) << f;
            ASSERT_EQ(quad[4 * f + 3], -16383) << f;
        } else {
            ASSERT_EQ(quad[4 * f + 2], 1234) << f;  // the partial block keeps what it held
        }
    }
}

TEST(EngineCallback, InputPairsReachTheirOutlets)
{
    Rig rig(Stereo(2, "in"), Stereo(1, "out"));
    PFSoundIn* in = rig.SoundIn();
    PFAuxIn* aux1 = rig.AuxIn(1);
    PFAuxIn* aux2 = rig.AuxIn(2);  // routed to no device
    Probe probeIn(&rig.context);
    Probe probeAux1(&rig.context);
    Probe probeAux2(&rig.context);
    rig.Connect(in, &probeIn);
    rig.Connect(aux1, &probeAux1);
    rig.Connect(aux2, &probeAux2);
    rig.Connect(aux1, rig.SoundOut());
    rig.engine->inDevice = {1, 2, 0, 0, 0, 0, 0, 0};
    rig.engine->outDevice[0] = 1;
    rig.engine->EnableAudio();
    ASSERT_EQ(rig.engine->Routing().in.slotCount, 2);

    auto buffers = rig.MakeBuffers(256);
    for (int f = 0; f < 256; ++f) {
        buffers.in[0][2 * f] = 16384;
        buffers.in[0][2 * f + 1] = -16384;
        buffers.in[1][2 * f] = -32768;
        buffers.in[1][2 * f + 1] = 100;
    }
    aux2->OutletSignal(0) = 0.9f;
    rig.Call(buffers, 256);
    EXPECT_EQ(probeIn.left[10], 0.5f);
    EXPECT_EQ(probeIn.right[10], -0.5f);
    EXPECT_EQ(probeAux1.left[10], -1.0f);
    EXPECT_EQ(probeAux2.left[10], 0.0f);  // in use but routed nowhere: silence
    EXPECT_EQ(buffers.out[0][0], -32767);  // AuxIn1 played through SoundOut, clamped

    rig.Off();
    rig.engine->EnableAudio();
    rig.SetTime(2000);
    rig.Call(buffers, 256, 1000);
    const MeterAndClockSnapshot s = rig.engine->GetMeterSnapshot();
    EXPECT_FLOAT_EQ(s.in[0].left, 16384.0f / 32766.0f);
    EXPECT_EQ(s.in[1].left, 0.0f);  // a block of nothing but -32768 shows no peak
    EXPECT_FLOAT_EQ(s.in[1].right, 100.0f / 32766.0f);
    EXPECT_EQ(s.in[2].left, 0.0f);
}

TEST(EngineCallback, SoundInReadingItsFileRoutesNoInput)
{
    Rig rig(Stereo(1, "in"), Stereo(1, "out"));
    PFSoundIn* in = rig.SoundIn();
    Probe probe(&rig.context);
    rig.Connect(in, &probe);
    rig.SoundOut();
    rig.engine->inDevice[0] = 1;
    rig.engine->outDevice[0] = 1;
    in->useADC.SetValue(false);
    rig.engine->EnableAudio();
    EXPECT_FALSE(rig.engine->UsedInputPairs()[0]);
    EXPECT_EQ(rig.engine->Routing().in.slotCount, 0);

    // Switching back to the device input changes the pairs in use: audio restarts with it.
    const int opened = rig.devices->OpenCalls();
    in->useADC.SetValue(true);
    {
        Rig::Live live(rig);
        rig.engine->UpdateDeviceRouting();
    }
    EXPECT_TRUE(rig.engine->UsedInputPairs()[0]);
    EXPECT_EQ(rig.engine->Routing().in.slotCount, 1);
    EXPECT_GT(rig.devices->OpenCalls(), opened);
    const int reopened = rig.devices->OpenCalls();
    rig.engine->UpdateDeviceRouting();  // nothing changed: no restart
    EXPECT_EQ(rig.devices->OpenCalls(), reopened);
}

TEST(EngineCallback, OnlyInputPairsLeaveTheStreamStopped)
{
    Rig rig(Stereo(1, "in"), Stereo(1, "out"));
    rig.AuxIn(1);
    rig.engine->inDevice[1] = 1;
    rig.engine->outDevice[0] = 1;
    EXPECT_TRUE(rig.engine->EnableAudio());
    EXPECT_TRUE(rig.engine->IsAudioEnabled());
    EXPECT_FALSE(rig.engine->WaveStream().Running());
    EXPECT_FALSE(rig.engine->CanExportAsWave());
    rig.SoundOut();
    EXPECT_TRUE(rig.engine->CanExportAsWave());
}

TEST(EngineCallback, AudioCannotBeSwitchedWhileTheGraphLockIsHeld)
{
    Rig rig({}, Stereo(1, "out"));
    SGLock hold(rig.context.Mutex());
    EXPECT_THROW(rig.engine->EnableAudio(), std::logic_error);
    EXPECT_THROW(rig.engine->DisableAudio(), std::logic_error);
}

// What drives the engine belongs to the user-interface thread and the block callback to the audio
// thread: checked builds report a call from the other side (a block hook that drives the engine, a
// window that computes a buffer).
TEST(EngineCallback, ACallFromTheWrongThreadBreaksItsContract)
{
    if (!kContractChecks)
        GTEST_SKIP() << "this build does not check contracts";
    Rig rig({}, Stereo(1, "out"));
    struct Call {
        const char* name;
        std::function<void()> run;
    };
    const Call fromTheAudioThread[] = {
        {"GetMeterSnapshot", [&] { rig.engine->GetMeterSnapshot(); }},
        {"SetBlockHook", [&] { rig.engine->SetBlockHook(nullptr); }},
        {"StopSoundfilePreview", [&] { rig.engine->StopSoundfilePreview(); }},
        {"DisableAudio", [&] { rig.engine->DisableAudio(); }},
        {"UpdateDeviceRouting", [&] { rig.engine->UpdateDeviceRouting(); }},
        {"DisableMidiControllers", [&] { rig.engine->DisableMidiControllers(); }},
    };
    for (const Call& call : fromTheAudioThread) {
        ContractRecorder recorder;
        ScopedThreadRole audio(ThreadRole::Audio);
        call.run();
        EXPECT_GT(recorder.Count(), 0) << call.name;
    }
    Rig::Buffers b = rig.MakeBuffers(256);
    ContractRecorder recorder;
    rig.engine->ProcessDeviceBlock(rig.engine->WaveStream(), b.inPtr, b.outPtr, 256, 1000);
    const int broken = recorder.Count();
    EXPECT_GT(broken, 0) << "the callback called by the user-interface thread";
    rig.Call(b, 256);
    EXPECT_EQ(recorder.Count(), broken) << "the callback called as the stream calls it";
}

// MIDI events are spread over the blocks of a buffer by their arrival time, one output buffer
// behind the clock.
TEST(EngineCallback, MidiEventsAreDispatchedByArrivalTime)
{
    Rig rig({}, Stereo(1, "out"));
    rig.SoundOut();
    rig.engine->outDevice[0] = 1;
    rig.engine->EnableAudio();

    struct Recorder {
        int block = 0;  // the hook runs after the dispatch of its block
        std::vector<std::pair<int, int>> got;  // (block, value)
        void Handle(int value) { got.emplace_back(block, value); }
    } recorder;
    PFMidiControlCallback<Recorder> client(&recorder, &Recorder::Handle, &rig.server);
    client.SetSource(MidiSourceControl7, 0, 7);
    rig.engine->SetBlockHook([&recorder](TRealTimeEngine&) { ++recorder.block; });

    // Buffers of 512 frames last 12 ms: block k takes what arrived up to
    // trunc(now - 12 + 5.805 x (k + 1)): now - 7, now - 1, now + 5, ..., now + 34 (block 7), now + 40.
    ASSERT_EQ(rig.engine->WaveStream().OutputBufferDuration(), 12);
    const uint32_t now = 1000000;
    rig.SetTime(now);
    rig.server.MidiMessageAt(now - 7, 0xB0, 7, 1);    // the first block's last
    rig.server.MidiMessageAt(now - 6, 0xB0, 7, 2);    // the second block's first
    rig.server.MidiMessageAt(now + 34, 0xB0, 7, 3);   // the 8th block's last
    rig.server.MidiMessageAt(now + 35, 0xB0, 7, 4);   // the 9th block's first
    rig.server.MidiMessageAt(now + 500, 0xB0, 7, 5);  // a later buffer
    auto buffers = rig.MakeBuffers(4096);
    // The stream's stamp of the buffer lies a little earlier than the time the callback reads.
    rig.Call(buffers, 4096, now - 3);
    const std::vector<std::pair<int, int>> expected = {{0, 128}, {1, 256}, {7, 384}, {8, 512}};
    EXPECT_EQ(recorder.got, expected);
    client.SetSource(MidiSourceNone, 0, 0);
    rig.engine->SetBlockHook(nullptr);
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override { sink = std::make_unique<ScopedUiPostSink>(&posts); }
    std::string WriteMono(int frames, int16_t value)
    {
        // Named for the test and the process: ctest runs these cases side by side in one directory.
        const std::string path = ::testing::TempDir() + "pf-preview-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(frames) + ".wav";
        std::vector<int16_t> samples(static_cast<size_t>(frames), value);
        WriteWaveFile(path, 1, samples);
        return path;
    }
    static void WriteWaveFile(const std::string& path, int channels, const std::vector<int16_t>& samples)
    {
        auto put32 = [](std::string& s, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        auto put16 = [](std::string& s, uint16_t v) {
            s.push_back(static_cast<char>(v & 0xFF));
            s.push_back(static_cast<char>(v >> 8));
        };
        const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
        std::string h = "RIFF";
        put32(h, 36 + bytes);
        h += "WAVEfmt ";
        put32(h, 16);
        put16(h, 1);
        put16(h, static_cast<uint16_t>(channels));
        put32(h, 44100);
        put32(h, static_cast<uint32_t>(44100 * channels * 2));
        put16(h, static_cast<uint16_t>(channels * 2));
        put16(h, 16);
        h += "data";
        put32(h, bytes);
        std::ofstream out(path, std::ios::binary);
        out.write(h.data(), static_cast<std::streamsize>(h.size()));
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
    }

    FakeUiPost posts;
    std::unique_ptr<ScopedUiPostSink> sink;
};

TEST_F(PreviewTest, RefusedHeaderIsNeverPlayed)
{
    Rig rig({}, Stereo(1, "out"));
    const std::string path = ::testing::TempDir() + "pf-preview-garbage.wav";
    std::ofstream(path) << "RIFF but nothing else of a WAVE file";
    EXPECT_FALSE(rig.engine->StartSoundfilePreview(42, path, nullptr));
    EXPECT_FALSE(rig.engine->IsPreviewing());
    WaveFileStats refused;  // a record the caller failed to fill
    EXPECT_FALSE(rig.engine->StartSoundfilePreview(42, WriteMono(100, 5), &refused));
    EXPECT_FALSE(rig.engine->IsPreviewing());
    EXPECT_FALSE(rig.engine->WaveStream().Running());
}

TEST_F(PreviewTest, AReasonIsGivenWhenNothingCanPlay)
{
    Rig rig({}, Stereo(1, "out"));  // no pair names an output device
    std::string why;
    EXPECT_FALSE(rig.engine->StartSoundfilePreview(42, WriteMono(100, 5), nullptr, &why));
    EXPECT_EQ(why, "No output device is chosen for any output pair.");
    EXPECT_FALSE(rig.engine->IsPreviewing());
    const std::string path = ::testing::TempDir() + "pf-preview-not-wave.wav";
    std::ofstream(path) << "not a WAVE file";
    rig.engine->outDevice[0] = 1;
    EXPECT_FALSE(rig.engine->StartSoundfilePreview(42, path, nullptr, &why));
    EXPECT_EQ(why, "The file is not a PCM WAVE file that can be played.");
    EXPECT_FALSE(rig.engine->WaveStream().Running());
}

TEST_F(PreviewTest, MixedIntoRunningAudioAndEndsOnce)
{
    Rig rig({}, Stereo(1, "out"));
    ConstantSource a(&rig.context, 0.25f, 0.25f);
    rig.Connect(&a, rig.SoundOut());
    rig.engine->outDevice[0] = 1;
    rig.engine->EnableAudio();
    ASSERT_TRUE(rig.engine->StartSoundfilePreview(42, WriteMono(1000, 1000), nullptr));
    auto buffers = rig.MakeBuffers(512);
    rig.Call(buffers, 512);
    // A mono file is added to both channels of a stereo device.
    EXPECT_EQ(buffers.out[0][0], 8191 + 1000);
    EXPECT_EQ(buffers.out[0][1], 8191 + 1000);
    rig.Call(buffers, 512);
    EXPECT_EQ(buffers.out[0][2 * 487], 8191 + 1000);  // frame 999 of the file
    EXPECT_EQ(buffers.out[0][2 * 488], 8191);
    rig.Call(buffers, 512);
    const auto sent = posts.Posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].window, 42u);
    EXPECT_EQ(sent[0].code, kUiPreviewEnded);
    EXPECT_EQ(buffers.out[0][0], 8191);
    rig.engine->StopSoundfilePreview();
    EXPECT_FALSE(rig.engine->IsPreviewing());
}

// Audio counts as enabled while no output pair is routed, but the stream then does not run: a
// preview must take the devices as with audio off, or it would never play and never end.
TEST_F(PreviewTest, WithAudioOnButNoOutputRoutedThePreviewTakesTheDevices)
{
    Rig rig(Stereo(1, "in"), Stereo(1, "out"));
    rig.AuxIn(1);
    rig.engine->inDevice[1] = 1;
    rig.engine->outDevice[0] = 1;
    ASSERT_TRUE(rig.engine->EnableAudio());
    ASSERT_FALSE(rig.engine->WaveStream().Running());
    ASSERT_TRUE(rig.engine->StartSoundfilePreview(7, WriteMono(1000, 300), nullptr));
    EXPECT_TRUE(rig.engine->WaveStream().Running());
    EXPECT_TRUE(rig.engine->PreviewOwnsDevices());
    ASSERT_TRUE(rig.Step({0}));
    ASSERT_TRUE(rig.Step({0}));
    ASSERT_TRUE(enginetest::WaitUntil([&] { return rig.devices->Played(0).size() >= 2048; }));
    EXPECT_EQ(rig.devices->Played(0)[0], 300);
    {
        Rig::Live live(rig);
        rig.engine->StopSoundfilePreview();
    }
    EXPECT_FALSE(rig.engine->WaveStream().Running());
    EXPECT_TRUE(rig.engine->IsAudioEnabled());
}

TEST_F(PreviewTest, WithAudioOffThePreviewTakesTheDevices)
{
    Rig rig({}, Stereo(4, "out"));
    rig.engine->outDevice = {2, 3, 4, 1, 0, 0, 0, 0};
    // A mono file opens the first pair's device with 2 channels.
    ASSERT_TRUE(rig.engine->StartSoundfilePreview(7, WriteMono(44100, 300), nullptr));
    EXPECT_TRUE(rig.engine->PreviewOwnsDevices());
    EXPECT_TRUE(rig.engine->WaveStream().Running());
    EXPECT_TRUE(rig.devices->IsOpen(WaveDirection::Output, 1));
    EXPECT_FALSE(rig.devices->IsOpen(WaveDirection::Output, 2));
    EXPECT_EQ(rig.engine->WaveStream().OutputDeviceChannels(0), 2);
    ASSERT_TRUE(rig.Step({1}));
    ASSERT_TRUE(rig.Step({1}));
    ASSERT_TRUE(enginetest::WaitUntil([&] { return rig.devices->Played(1).size() >= 2048; }));
    const auto played = rig.devices->Played(1);
    EXPECT_EQ(played[0], 300);  // preroll computed the first buffers; no fade
    EXPECT_EQ(played[1], 300);
    {
        Rig::Live live(rig);
        rig.engine->StopSoundfilePreview();
    }
    EXPECT_FALSE(rig.engine->WaveStream().Running());

    // A six-channel file spans three stereo devices.
    const std::string six = ::testing::TempDir() + "pf-preview-six.wav";
    std::vector<int16_t> samples(6 * 1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i % 6 + 1);
    WriteWaveFile(six, 6, samples);
    ASSERT_TRUE(rig.engine->StartSoundfilePreview(7, six, nullptr));
    EXPECT_TRUE(rig.devices->IsOpen(WaveDirection::Output, 1));
    EXPECT_TRUE(rig.devices->IsOpen(WaveDirection::Output, 2));
    EXPECT_TRUE(rig.devices->IsOpen(WaveDirection::Output, 3));
    EXPECT_FALSE(rig.devices->IsOpen(WaveDirection::Output, 0));
    ASSERT_TRUE(rig.Step({1, 2, 3}));
    ASSERT_TRUE(enginetest::WaitUntil([&] { return rig.devices->Played(3).size() >= 2; }));
    EXPECT_EQ(rig.devices->Played(1)[0], 1);
    EXPECT_EQ(rig.devices->Played(2)[1], 4);
    EXPECT_EQ(rig.devices->Played(3)[1], 6);

    // Enabling audio takes the devices back for the patch; the preview goes on mixed.
    rig.SoundOut();
    {
        Rig::Live live(rig);
        rig.engine->EnableAudio();
    }
    EXPECT_FALSE(rig.engine->PreviewOwnsDevices());
    EXPECT_TRUE(rig.engine->IsPreviewing());
    EXPECT_TRUE(rig.devices->IsOpen(WaveDirection::Output, 1));
    EXPECT_FALSE(rig.devices->IsOpen(WaveDirection::Output, 2));
}

} // namespace
} // namespace pf
