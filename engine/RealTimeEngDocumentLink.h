/*
 * Lets the engine drive the patch document through its own document interface. Each override
 * forwards to the PFDocument method of the same name, adding no state, locking or checks.
 */
#pragma once
// The engine's view of the program's patch document.

#include "engine/RealTimeEng.h"
#include "patch/PFDocument.h"

namespace pf {

class PatchDocumentLink final : public RealTimeEngDocument {
public:
    explicit PatchDocumentLink(PFDocument& document) : document_(document) {}

    // Passes on a reference, so code locking through the link and code locking through the
    // document contend for one mutex.
    SGMutex& GraphLock() override { return document_.GraphLock(); }
    void ProcessBlock() override { document_.ProcessBlock(); }
    double Tempo() const override { return document_.Tempo(); }
    bool IsPlaying() const override { return document_.IsPlaying(); }
    double SongPosition() const override { return document_.SongPosition(); }
    void SetSongPosition(double ticks) override { document_.SetSongPosition(ticks); }
    double SamplesPerTick() const override { return document_.SamplesPerTick(); }
    void SetSamplesPerTick(double samplesPerTick) override { document_.SetSamplesPerTick(samplesPerTick); }
    void Play() override { document_.Play(); }
    void Stop() override { document_.Stop(); }

    PFDocument& Document() const { return document_; }

private:
    // Not owned: the document must outlive the link.
    PFDocument& document_;
};

} // namespace pf
