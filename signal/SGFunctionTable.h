#pragma once
// A sampled function: N regular entries and a guard entry at N, so that interpolated reads at any
// position in 0..N stay inside the table. Wavetables, pan laws, transfer curves, envelopes and
// loaded samples use it.

#include <cstdint>
#include <string>

#include "platform/SGOpt.h"

class SGFunctionTable {
public:
    explicit SGFunctionTable(uint32_t count); // N + 1 entries, all 0
    ~SGFunctionTable();
    SGFunctionTable(const SGFunctionTable&) = delete;
    SGFunctionTable& operator=(const SGFunctionTable&) = delete;

    uint32_t Count() const { return count_; }
    float* Data() { return data_; }
    const float* Data() const { return data_; }
    float& operator[](uint32_t i) { return data_[i]; }
    const float& operator[](uint32_t i) const { return data_[i]; }

    void Clear();             // all N + 1 entries 0
    void WrapGuardPoint();    // entry N = entry 0 (periodic tables)
    void ExtendGuardPoint();  // entry N = entry N - 1

    // Scales entries 0..N - 1 so that the largest magnitude becomes peak (an all-zero table stays
    // zero); then entry N = entry 0.
    void Normalize(float peak);
    // Adds amplitude x sin(2 pi harmonic i / N + phase) + offset to entries 0..N - 1; entry N =
    // entry 0.
    void AddSinePartial(float harmonic, float amplitude, float phaseDegrees, float offset);
    // cos x (sin x + cos x) for x from 0 to pi/2 over entries 0..N: 1.0 at 0 and at N/2, about
    // 1.207 at N/4 and 0 at N. One side of a pan reads it at p, the other at 1 - p.
    void FillPanCurve();
    void FillEqualPower() { FillPanCurve(); }
    void FillSquareRoot(); // sqrt(i / N) over entries 0..N
    // Sets count entries from first to value; never writes past the guard entry.
    void Fill(uint32_t first, uint32_t count, float value);

    // Fills the table from one channel of raw little-endian 16-bit frames of a file, starting at
    // the given frame after dataOffset bytes; entries without a whole frame become 0 and the guard
    // is not touched. Returns 0 (table unchanged) when the file cannot be opened or the channel
    // does not exist in a frame, else 1.
    int ReadRaw16(const std::string& path, uint32_t startFrame, int channel, int channelsPerFrame,
                  uint32_t dataOffset);

    // A lookup safe for any position: below 0 reads entry 0, at or above N reads entry N.
    float LookupClamped(float position) const
    {
        if (!(position > 0.0f))
            return data_[0];
        if (position >= static_cast<float>(count_))
            return data_[count_];
        return SGInterpLookup(data_, position);
    }

private:
    uint32_t count_;
    float* data_;
};
