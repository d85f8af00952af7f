#pragma once
// What DSP tests measure on rendered samples: the amplitude of one frequency (Goertzel), the
// frequency of a tone from its zero crossings, peaks and RMS per window, the decay time of an
// impulse response (Schroeder's backward integration), correlation and energy, and bit-exact
// comparison. Plain functions over float samples at SGSampleRate; no state.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pf::test {

// The amplitude of the sinusoid at hz in samples[first .. first + count): 2 |X(hz)| / count, so a
// sine of amplitude A over a whole number of periods gives A.
double GoertzelAmplitude(const std::vector<float>& samples, double hz, std::size_t first = 0,
                         std::size_t count = std::size_t(-1));

// The frequency of a tone from its upward zero crossings, located between samples by linear
// interpolation: (crossings - 1) periods over the time from the first to the last crossing.
// 0 when there are fewer than two crossings.
double ZeroCrossingFrequency(const std::vector<float>& samples, std::size_t first = 0,
                             std::size_t count = std::size_t(-1));

// The largest magnitude, and the root mean square, of each whole window of `window` samples.
std::vector<double> PeakPerWindow(const std::vector<float>& samples, std::size_t window);
std::vector<double> RmsPerWindow(const std::vector<float>& samples, std::size_t window);
double Peak(const std::vector<float>& samples, std::size_t first = 0, std::size_t count = std::size_t(-1));

// The sum of squares.
double Energy(const std::vector<float>& samples, std::size_t first = 0, std::size_t count = std::size_t(-1));
// The normalised correlation of two equally long stretches (1 for equal shapes, 0 for unrelated).
double Correlation(const std::vector<float>& a, const std::vector<float>& b);

// The samples through a band-pass section (second order, constant 0 dB peak gain) of the octave
// around centreHz, for measures taken in one band.
std::vector<float> OctaveBand(const std::vector<float>& samples, double centreHz);

// The time in seconds an impulse response takes to fall by 60 dB: the energy decay curve from
// Schroeder's backward integration, a least-squares line through its points between -5 dB and
// -35 dB, extrapolated to -60 dB. 0 when the response never falls to -35 dB.
double Rt60Seconds(const std::vector<float>& impulseResponse);

// The first index where the two sequences differ bit for bit (lengths included: the shorter
// one's end counts as a difference), or none when they are identical. NaNs compare by their bits.
std::optional<std::size_t> FirstBitDifference(const std::vector<float>& a, const std::vector<float>& b);
// A short account of the first difference, for test messages ("identical" when there is none).
std::string DescribeBitDifference(const std::vector<float>& a, const std::vector<float>& b);

// The indices of samples whose magnitude exceeds threshold.
std::vector<std::size_t> PulsesAbove(const std::vector<float>& samples, float threshold);

} // namespace pf::test
