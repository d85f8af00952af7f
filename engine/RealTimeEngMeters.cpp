#include "engine/RealTimeEngMeters.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Clock.h"

namespace pf {

namespace {
constexpr int kFrames = 256;
}

void MeterAndClockRing::Reset(bool playing, double tempo)
{
    read_ = 0;
    write_ = 0;
    countdown_ = 0;
    MeterAndClockSnapshot& first = entries_[0];
    first = MeterAndClockSnapshot{};
    first.playing = playing;
    first.tempo = tempo;
}

const MeterAndClockSnapshot& MeterAndClockRing::Take(uint32_t now)
{
    while (read_ != write_) {
        const int next = (read_ + 1) % kSize;
        if (!MsAtOrBefore(entries_[next].time, now))
            break;
        read_ = next;
    }
    return entries_[read_];
}

void ReadInputPair(const int16_t* samples, int offset, int channels, float* left, float* right,
                   float& peakLeft, float& peakRight)
{
    const int16_t* p = samples + (channels > 2 ? offset : 0);
    int16_t maxLeft = 0;
    int16_t maxRight = 0;
    for (int i = 0; i < kFrames; ++i, p += channels) {
        const int16_t l = p[0];
        const int16_t r = p[1];
        left[i] = static_cast<float>(l) * 0.000030517578125f;
        right[i] = static_cast<float>(r) * 0.000030517578125f;
        // Magnitudes in 16 bits: the negation of -32768 stays negative and never counts.
        const int16_t ml = static_cast<int16_t>(l < 0 ? static_cast<uint16_t>(-static_cast<uint16_t>(l)) : l);
        const int16_t mr = static_cast<int16_t>(r < 0 ? static_cast<uint16_t>(-static_cast<uint16_t>(r)) : r);
        if (ml > maxLeft)
            maxLeft = ml;
        if (mr > maxRight)
            maxRight = mr;
    }
    peakLeft = static_cast<float>(maxLeft) / 32766.0f;
    peakRight = static_cast<float>(maxRight) / 32766.0f;
}

void WriteOutputPair(int16_t* samples, int offset, int channels, const float* left, const float* right,
                     float& peakLeft, float& peakRight)
{
    int16_t* p = samples + offset;
    int maxLeft = 0;
    int maxRight = 0;
    if (channels == 2) {
        // The common stereo device: one run of interleaved pairs.
#if defined(__SSE2__)
        // Four frames at a time: the clamped values fit 16 bits, so the saturating pack only
        // narrows them; the magnitudes of -32767..32767 fit 16 bits too.
        const __m128 scale = _mm_set1_ps(32767.0f);
        const __m128 top = _mm_set1_ps(32767.0f);
        const __m128 bottom = _mm_set1_ps(-32767.0f);
        const auto convert = [&](const float* from) {
            __m128 v = _mm_mul_ps(_mm_loadu_ps(from), scale);
            v = _mm_and_ps(v, _mm_cmpeq_ps(v, v)); // not a number: 0
            v = _mm_max_ps(_mm_min_ps(v, top), bottom);
            return _mm_cvttps_epi32(v);
        };
        __m128i peaks = _mm_setzero_si128();
        for (int i = 0; i < kFrames; i += 4) {
            const __m128i l = convert(left + i);
            const __m128i r = convert(right + i);
            const __m128i frames = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), frames);
            const __m128i magnitude = _mm_max_epi16(frames, _mm_sub_epi16(_mm_setzero_si128(), frames));
            peaks = _mm_max_epi16(peaks, magnitude);
        }
        alignas(16) int16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), peaks);
        for (int k = 0; k < 8; k += 2) {
            maxLeft = std::max(maxLeft, static_cast<int>(lanes[k]));
            maxRight = std::max(maxRight, static_cast<int>(lanes[k + 1]));
        }
#else
        for (int i = 0; i < kFrames; ++i) {
            const int16_t l = FloatToDeviceSample(left[i]);
            const int16_t r = FloatToDeviceSample(right[i]);
            p[2 * i] = l;
            p[2 * i + 1] = r;
            maxLeft = std::max(maxLeft, std::abs(static_cast<int>(l)));
            maxRight = std::max(maxRight, std::abs(static_cast<int>(r)));
        }
#endif
    } else {
        for (int i = 0; i < kFrames; ++i, p += channels) {
            const int16_t l = FloatToDeviceSample(left[i]);
            const int16_t r = FloatToDeviceSample(right[i]);
            p[0] = l;
            p[1] = r;
            maxLeft = std::max(maxLeft, std::abs(static_cast<int>(l)));
            maxRight = std::max(maxRight, std::abs(static_cast<int>(r)));
        }
    }
    peakLeft = static_cast<float>(maxLeft) / 32768.0f;
    peakRight = static_cast<float>(maxRight) / 32768.0f;
}

} // namespace pf
