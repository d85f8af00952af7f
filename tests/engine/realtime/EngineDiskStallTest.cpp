// The running engine on a stalled disk: a SoundOut recording keeps the device periods coming, the
// window's meter update (which takes the stream lock) returns, and the recording loses nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include "EngineTestSupport.h"
#include "engine/SoundfileDisk.h"
#include "engine/WaveFile.h"
#include "tests/support/StalledDisk.h"

namespace pf {
namespace {

using enginetest::ConstantSource;
using enginetest::Rig;
using enginetest::Stereo;

TEST(EngineDiskStall, RecordingOnAStalledDiskKeepsThePaceAndTheMeters)
{
    const std::string path = ::testing::TempDir() + "pf-stall-" + std::to_string(::getpid()) + ".wav";
    Rig rig({}, Stereo(1, "out"));
    ConstantSource source(&rig.context, 0.5f, -0.5f);
    PFSoundOut* out = rig.SoundOut();
    rig.Connect(&source, out);
    {
        SGLock lock(rig.context.Mutex());
        out->outputFile.SetValue(path);
        out->fileMode.SetValue(PFSoundOut::kOverwrite);
        out->PropertiesChanged();
        ASSERT_EQ(out->CurrentState(), PFSoundOut::kStopped);
        out->action.SetValue(PFSoundOut::kRecord);
    }
    rig.SetTime(1000);
    rig.engine->outDevice[0] = 1;
    rig.engine->WaveStream().SetOutputBuffers(4, 4096);  // periods of 1024 frames
    rig.engine->EnableAudio();
    ASSERT_TRUE(rig.engine->WaveStream().Running());
    test::StalledDisk disk;
    disk.Stall();
    // Two seconds on the devices' clock while the disk answers nothing: every period comes back (a
    // stream waiting on the disk would hold its buffers) and every meter update returns.
    const int periods = 2 * 44100 / 1024 + 1;
    for (int p = 0; p < periods; ++p) {
        ASSERT_TRUE(rig.Step({0})) << "period " << p;
        rig.SetTime(1000 + static_cast<uint32_t>(p) * 23);
        (void)rig.engine->GetMeterSnapshot();
    }
    disk.WaitForWaiter();
    {
        SGLock lock(rig.context.Mutex());
        EXPECT_EQ(out->CurrentState(), PFSoundOut::kRecording);
    }
    disk.Resume();
    {
        SGLock lock(rig.context.Mutex());
        out->action.SetValue(PFSoundOut::kStop);
    }
    ASSERT_TRUE(rig.Step({0}));
    ASSERT_TRUE(rig.Step({0}));
    rig.Off();
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kStopped);
    EXPECT_EQ(out->WriteError(), WaveWriteError::None);
    const double recordedMs = out->length.Get();
    ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
    WaveFileStats st;
    ReadWaveFileStats(path.c_str(), st);
    ASSERT_TRUE(st.ok);
    EXPECT_GE(st.frameCount, static_cast<uint32_t>(periods - 4) * 1024u);
    EXPECT_NEAR(st.frameCount / 44.1, recordedMs, 1e-6) << "every frame recorded reached the file";
    std::remove(path.c_str());
}

} // namespace
} // namespace pf
