// A writer thread and an audio-style reader on the same properties: values are published whole,
// a range is never seen torn, and text snapshots stay valid while the writer replaces them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "signal/SGPreset.h"
#include "TestProcessor.h"

TEST(PropertyThreads, WriterAndAudioReader)
{
    AllKindsProcessor p;
    SGPreset preset(p.GetPropertyTable());
    preset.Store();
    p.steps.Set({0, 0, 0, 0, 0, 0, 0, 0});
    std::atomic<bool> done{false};
    constexpr int kRounds = 20000;

    std::thread writer([&] {
        const std::string names[] = {"kick.wav", "a much longer file name for the snare drum.wav", ""};
        for (int i = 0; i < kRounds; ++i) {
            float x = static_cast<float>(i);
            p.band.SetValue(x, x + 1.0f);
            p.gain.SetValue(static_cast<double>(i));
            p.file.SetValue(names[i % 3]);
            int8_t c = static_cast<int8_t>(i);
            p.steps.Set({c, c, c, c, c, c, c, c});
            if (i % 1000 == 0)
                preset.Recall(); // a recall from the editor's thread
        }
        done.store(true);
    });

    int torn = 0;
    int badText = 0;
    while (!done.load()) {
        if (p.band.TestAndClearChanged()) {
            SGRange range = p.band.Get();
            if (range.high != range.low + 1.0f && !(range.low == 100.0f && range.high == 2000.0f))
                ++torn;
        }
        if (p.file.TestAndClearChanged()) {
            auto text = p.file.Snapshot();
            if (!text->empty() && text->back() != 'v')
                ++badText;
        }
        p.gain.TestAndClearChanged();
        (void)p.gain.Get();
        auto chars = p.steps.Get();
        for (int8_t c : chars) {
            if (c != chars[0])
                ++torn;
        }
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(badText, 0);
}
