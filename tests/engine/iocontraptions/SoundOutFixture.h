#pragma once
// The fixture of the SoundOut tests: a SoundOut from the pool in a graph, fed by a test source.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IOTestSupport.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/PFSoundOut.h"
#include "engine/SoundfileDisk.h"

namespace pf {

class SoundOutTest : public ::testing::Test {
public:
    void SetUp() override
    {
        pool = &PFIOContraptionPool::Instance();
        out = pool->AcquireSoundOut();
        out->SetContext(&context);
        source = std::make_unique<iotest::TestSource>(&context);
        context.Connect(source.get(), 0, out, 0);
        context.Connect(source.get(), 1, out, 1);
    }
    void TearDown() override
    {
        pool->ReleaseSoundOut();
        if (pool->GetSoundIn())
            pool->ReleaseSoundIn();
        source.reset();
        PFIOContraptionPool::DestroyInstance();
        SoundfileDisk::Instance().WaitIdle();  // the file finished before the folder goes
    }

    void Open(const std::string& path)
    {
        out->outputFile.SetValue(path);
        out->PropertiesChanged();
    }
    // Runs blocks until the processor stops (at most `limit`); returns how many ran.
    int RunUntilStopped(int limit = 100000)
    {
        int blocks = 0;
        do {
            context.ProcessBlock();
            ++blocks;
        } while (out->CurrentState() != PFSoundOut::kStopped && blocks < limit);
        return blocks;
    }
    void Run(int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            context.ProcessBlock();
    }

    iotest::ScratchDir dir;
    SGDynSigContext context;
    SGLock hold{context.Mutex()}; // edits hold the graph lock
    PFIOContraptionPool* pool = nullptr;
    PFSoundOut* out = nullptr;
    std::unique_ptr<iotest::TestSource> source;
};

} // namespace pf
