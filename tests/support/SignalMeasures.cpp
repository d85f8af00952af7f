/*
 * Measures rendered float samples and compares sequences bit for bit. Functions that take a start
 * and a count clip them through Stretch, so the default count means "to the end" and a start past
 * the end gives an empty stretch. The per-window measures pass each whole window to Peak or
 * Energy. Sums and filter states are kept in double, and amplitude, frequency, correlation and
 * decay time answer 0 where there is too little signal to divide by.
 */
#include "tests/support/SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "signal/SGSignal.h"

namespace pf::test {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The stretch [first, first + count) clipped to the samples.
std::pair<std::size_t, std::size_t> Stretch(const std::vector<float>& samples, std::size_t first, std::size_t count)
{
    // Clipping first before subtracting keeps the unsigned difference from wrapping, and clipping
    // count keeps first + count from overflowing. With 10 samples, first 4 and the default count,
    // the result is {4, 10}.
    first = std::min(first, samples.size());
    count = std::min(count, samples.size() - first);
    return {first, first + count};
}

} // namespace

double GoertzelAmplitude(const std::vector<float>& samples, double hz, std::size_t first, std::size_t count)
{
    const auto [begin, end] = Stretch(samples, first, count);
    const std::size_t n = end - begin;
    if (n == 0)
        return 0.0;
    // Radians per sample; hz need not be a multiple of SGSampleRate / n, as the recurrence works
    // for any frequency.
    const double w = kTwoPi * hz / SGSampleRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        // A resonator tuned to hz: its last two states hold all that is needed for the magnitude,
        // so no sine or cosine is computed per sample.
        const double s = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // |X|^2 of the bin at exactly hz.
    const double re = s1 - s2 * std::cos(w);
    const double im = s2 * std::sin(w);
    // A real sine of amplitude A splits evenly between hz and -hz, giving |X| = A * n / 2, hence
    // the factor 2. At 0 Hz there is no such split, so a constant 0.3 reads as 0.6.
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

double ZeroCrossingFrequency(const std::vector<float>& samples, std::size_t first, std::size_t count)
{
    const auto [begin, end] = Stretch(samples, first, count);
    double firstCrossing = -1.0;
    double lastCrossing = -1.0;
    int crossings = 0;
    for (std::size_t i = begin + 1; i < end; ++i) {
        const double a = samples[i - 1];
        const double b = samples[i];
        // Strict on one side only, so a sample of exactly zero counts once: -1, 0, 1 is a single
        // crossing. It also keeps a - b below zero, so the division is defined.
        if (a < 0.0 && b >= 0.0) {
            // For a = -1 and b = 3 the crossing lies 1/4 of the way from sample i - 1 to sample i.
            const double t = static_cast<double>(i - 1) + a / (a - b);
            if (crossings == 0)
                firstCrossing = t;
            lastCrossing = t;
            ++crossings;
        }
    }
    if (crossings < 2 || lastCrossing <= firstCrossing)
        return 0.0;
    // Crossings at 10, 110 and 210 span two periods in 200 samples: 2 * 44100 / 200 = 441 Hz.
    return (crossings - 1) * SGSampleRate / (lastCrossing - firstCrossing);
}

std::vector<double> PeakPerWindow(const std::vector<float>& samples, std::size_t window)
{
    std::vector<double> peaks;
    // A window of 0 would never advance w, so it gives an empty result. Samples left over after
    // the last whole window are ignored.
    for (std::size_t w = 0; window > 0 && w + window <= samples.size(); w += window)
        peaks.push_back(Peak(samples, w, window));
    return peaks;
}

std::vector<double> RmsPerWindow(const std::vector<float>& samples, std::size_t window)
{
    std::vector<double> rms;
    for (std::size_t w = 0; window > 0 && w + window <= samples.size(); w += window)
        rms.push_back(std::sqrt(Energy(samples, w, window) / static_cast<double>(window)));
    return rms;
}

double Peak(const std::vector<float>& samples, std::size_t first, std::size_t count)
{
    const auto [begin, end] = Stretch(samples, first, count);
    double peak = 0.0;
    // A NaN sample is passed over, because std::max keeps its first argument when the comparison
    // is false.
    for (std::size_t i = begin; i < end; ++i)
        peak = std::max(peak, static_cast<double>(std::fabs(samples[i])));
    return peak;
}

double Energy(const std::vector<float>& samples, std::size_t first, std::size_t count)
{
    const auto [begin, end] = Stretch(samples, first, count);
    double sum = 0.0;
    // Widened before multiplying, so squares of very small or very large floats neither vanish nor
    // overflow.
    for (std::size_t i = begin; i < end; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return sum;
}

double Correlation(const std::vector<float>& a, const std::vector<float>& b)
{
    // Only the common length is compared; the tail of the longer sequence is ignored.
    const std::size_t n = std::min(a.size(), b.size());
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    // The mean is not removed, so two constant signals of the same sign correlate as 1. Silence on
    // either side gives 0.
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

std::vector<float> OctaveBand(const std::vector<float>& samples, double centreHz)
{
    // An octave wide: Q = sqrt(2) for the bandwidth of one octave between the -3 dB points.
    const double w = kTwoPi * centreHz / SGSampleRate;
    // centreHz must lie between 0 and half of SGSampleRate: there sin(w) is positive, which keeps
    // alpha positive and the filter stable.
    const double alpha = std::sin(w) / (2.0 * std::sqrt(2.0));
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0;
    const double a1 = -2.0 * std::cos(w) / a0;
    const double a2 = (1.0 - alpha) / a0;
    std::vector<float> out(samples.size());
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double x = samples[i];
        // The input coefficients are b0, 0 and -b0. They cancel for a constant input, so the
        // band-pass removes DC.
        const double y = b0 * x - b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[i] = static_cast<float>(y);
    }
    return out;
}

double Rt60Seconds(const std::vector<float>& ir)
{
    const std::size_t n = ir.size();
    if (n < 2)
        return 0.0;
    // Energy decay curve: the energy still to come from each sample on.
    std::vector<double> decay(n);
    double sum = 0.0;
    // Testing before decrementing lets the unsigned index reach 0 without wrapping.
    for (std::size_t i = n; i-- > 0;) {
        sum += static_cast<double>(ir[i]) * ir[i];
        decay[i] = sum;
    }
    // Written as a negation so that a NaN sum is turned away along with silence.
    if (!(sum > 0.0))
        return 0.0;
    const double total = decay[0];
    // Least squares of dB against time over the points between -5 and -35 dB.
    double st = 0.0, sd = 0.0, stt = 0.0, std_ = 0.0;
    std::size_t points = 0;
    bool reached = false;
    for (std::size_t i = 0; i < n; ++i) {
        // The curve holds energies, hence 10 and not 20 times the logarithm. Trailing zeros give
        // minus infinity, which counts as having passed -35 dB.
        const double db = 10.0 * std::log10(decay[i] / total);
        if (db > -5.0)
            continue;
        if (db < -35.0) {
            reached = true;
            // The curve never rises from one sample to the next, so no later point can return to
            // the fit range.
            break;
        }
        const double t = static_cast<double>(i) / SGSampleRate;
        st += t;
        sd += db;
        stt += t * t;
        std_ += t * db;
        ++points;
    }
    // A lone impulse followed by zeros drops from 0 dB straight past -35 dB, leaving no points for
    // a line, and so gives 0.
    if (!reached || points < 2)
        return 0.0;
    const double slope = (points * std_ - st * sd) / (points * stt - st * st); // dB per second
    // A slope of -30 dB per second gives 2 seconds.
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

std::optional<std::size_t> FirstBitDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t x, y;
        std::memcpy(&x, &a[i], sizeof x);
        std::memcpy(&y, &b[i], sizeof y);
        if (x != y)
            return i;
    }
    // All common samples match, so the first difference is the first index that only the longer
    // sequence has.
    if (a.size() != b.size())
        return n;
    return std::nullopt;
}

std::string DescribeBitDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    const std::optional<std::size_t> at = FirstBitDifference(a, b);
    if (!at)
        return "identical";
    std::ostringstream text;
    // Nine significant digits tell any two different finite floats apart, so values one ulp apart
    // do not print alike.
    text.precision(9);
    text << "first difference at " << *at << ": ";
    // The index can equal the length of the shorter sequence, which has no sample there to print.
    if (*at < a.size())
        text << a[*at];
    else
        text << "(end)";
    text << " vs ";
    if (*at < b.size())
        text << b[*at];
    else
        text << "(end)";
    return text.str();
}

std::vector<std::size_t> PulsesAbove(const std::vector<float>& samples, float threshold)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Strictly greater, so a sample exactly at the threshold is left out, and so is a NaN.
        if (std::fabs(samples[i]) > threshold)
            at.push_back(i);
    }
    return at;
}

} // namespace pf::test
