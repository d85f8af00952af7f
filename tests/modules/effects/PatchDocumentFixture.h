#pragma once
// A document for patches of effects fed from the sources: every source and effect type registered,
// with a sink the patch plays into (a contraption without outlets: the graph runs what leads to
// it), the noise sources seeded alike in every run, and helpers to make a contraption by type, set
// a double by name, render the outlets of some, edit a saved text, and copy a group of
// contraptions and paste it back.

#include <string>
#include <vector>

#include "engine/SoundfileLoader.h"
#include "modules/effects/EffectMakers.h"
#include "modules/sources/SourceMakers.h"
#include "patch/ContraptionClipboardText.h"
#include "signal/SGNoise.h"
#include "tests/modules/effects/EffectDocumentFixture.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace pf::test {

class PatchSink final : public SGSignalProcessor {
public:
    PatchSink() : SGSignalProcessor(nullptr, 4, 0) {}
    void Process() override {}
};

class PatchDocumentFixture : public EffectDocumentFixture {
protected:
    explicit PatchDocumentFixture(int64_t noiseSeconds) : noiseSeconds_(noiseSeconds) {}

    void SetUp() override
    {
        pf::SetNoiseSeedSeconds(noiseSeconds_);
        EffectDocumentFixture::SetUp();
    }
    void TearDown() override
    {
        EffectDocumentFixture::TearDown();
        pf::SetNoiseSeedSeconds(-1);
    }
    // The sources, the effects and the sink.
    std::vector<PFContraptionMaker*> Makers() override
    {
        std::vector<PFContraptionMaker*> makers = pf::SourceMakers();
        for (PFContraptionMaker* maker : pf::EffectMakers())
            makers.push_back(maker);
        makers.push_back(&sinkMaker);
        return makers;
    }

    PFContraption* Make(const std::string& type)
    {
        PFContraption* c = doc->CreateContraptionByType(type);
        EXPECT_NE(c, nullptr) << type;
        return c;
    }
    static void Set(PFContraption* c, const std::string& name, double value) { SetDouble(c->Processor(), name, value); }

    // Every outlet of the named contraptions, block after block, over some blocks of the document.
    std::vector<float> RenderOutlets(const std::vector<std::string>& names, int blocks)
    {
        std::vector<float> samples;
        for (int b = 0; b < blocks; ++b) {
            doc->ProcessBlock();
            pf::WaitForSoundfileLoads(); // a soundfile asked for in one block sounds from the next
            for (const std::string& name : names) {
                PFContraption* c = Find(name);
                EXPECT_NE(c, nullptr) << name;
                if (!c)
                    return samples;
                for (int k = 0; k < c->OutletCount(); ++k) {
                    const SGSignal& out = c->Processor().OutletSignal(k);
                    samples.insert(samples.end(), out.Samples(), out.Samples() + SGBlockLength);
                }
            }
        }
        return samples;
    }
    // Replaces the first `from` in a text (a test fails when there is none).
    static void ReplaceOnce(std::string& text, const std::string& from, const std::string& to)
    {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }

    // The named contraptions copied as a group and pasted into the document.
    pf::PastedContraptions CopyAndPaste(const std::vector<std::string>& names)
    {
        std::vector<pf::SelectedContraption> selection;
        for (const std::string& name : names)
            selection.push_back({Find(name), {10, 20}});
        const std::string text = pf::WriteContraptionsText(*doc, selection);
        return pf::PasteContraptionsText(*doc, text, {100, 100});
    }

    PFFormlessContraptionMakerTemplate<PatchSink> sinkMaker{"Sink", "Input / Output", 1001};

private:
    int64_t noiseSeconds_;
};

} // namespace pf::test
