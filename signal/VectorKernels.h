#pragma once
// The innermost loops of the signal library, where a patch's time goes: the combs' and allpasses'
// runs over their rings, the reverb's four combs side by side, noise, the block DC blocker, the
// wet/dry mix, the interpolated read of a ring, the test generator's phasor, the stereo delay's
// block and the conversion of a stereo block to 16-bit frames. They are built three times: for
// every x86-64 processor (SSE2, the baseline) and for processors with AVX2 and with AVX-512, whose
// vector registers hold two and four times the samples. The widest set the processor runs is
// chosen once, before the program's main function runs, and reached through plain function
// pointers. All sets compute every sample with the same operations in the same order (no fused
// multiply-add, no reassociation), so they give the same floats bit for bit; only the number of
// samples a step handles differs.
//
// The kernels take plain pointers and numbers: each wider set is compiled in a unit of its own,
// and nothing such a unit compiles may be shared with code that runs on every processor.
//
// Threads: any thread may run the kernels. The set in use is fixed at start-up; tests may switch
// it (UseVectorKernels) while nothing processes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pf {

// The four bodies of a comb or allpass run. With d the interpolated delayed sample, g the
// feedback gain and x the input:
//   CombSet     y = d                   ring = g d + x
//   CombAdd     y += outGain d          ring = g d + x
//   AllpassSet  y = d (1 - g g) - x     ring = d g + x
//   AllpassAdd  y += d (1 - g g) - x    ring = d g + x
enum class RecirculateKind : uint8_t { CombSet, CombAdd, AllpassSet, AllpassAdd };

// One run of a comb or allpass over a stretch of its ring that it does not write: for k < n,
// d = read[k] + (read[k + 1] - read[k]) x weight, the body above, and write[k] = the ring value.
// The gain is gains[k] while it glides (gains not null), else steadyGain. x and y may be one
// signal; read[0 .. n] and write[0 .. n - 1] must not overlap.
struct RecirculateRun {
    RecirculateKind kind;
    const float* read;
    float* write;
    const float* x;
    float* y;
    const float* gains;
    float steadyGain;
    float weight;
    float outGain;
    uint32_t n;
};

// Four combs with steady delays and gains over the same input, their delayed samples summed: for
// k < n and each comb c, d_c = from[c][k] + (from[c][k + 1] - from[c][k]) x weight[c],
// to[c][k] = gain[c] d_c + x[k], and y[k] = ((d_0 + d_1) + d_2) + d_3.
struct CombsRun {
    const float* from[4];
    float* to[4];
    float weight[4];
    float gain[4];
    const float* x;
    float* y;
    uint32_t n;
};

// Three allpasses with steady delays and gains in the reverb's chain: the first over x, its output
// scaled, the scaled signal through the second into y1 and through the third into y2. For k < n,
// with d_a = from[a][k] + (from[a][k + 1] - from[a][k]) x weight[a] and g_a = gain[a]:
//   v = (d_0 (1 - g_0 g_0) - x[k]) x scale      to[0][k] = d_0 g_0 + x[k]
//   y1[k] = d_1 (1 - g_1 g_1) - v               to[1][k] = d_1 g_1 + v
//   y2[k] = d_2 (1 - g_2 g_2) - v               to[2][k] = d_2 g_2 + v
// (the samples of three AllpassSet runs with the scale applied between them). A run may read back
// what it writes into a ring, but no sooner than 16 samples later (from[a] + k + 1 may be
// to[a] + k - 16 or earlier, never later). With dry not null
// both outputs are then mixed with it as the wet/dry kernel mixes: y[k] = y[k] x wetGain + dry[k] x
// dryGain (dry must not be y1 or y2).
struct AllpassChainRun {
    const float* from[3];
    float* to[3];
    float weight[3];
    float gain[3];
    float scale;
    const float* x;
    float* y1;
    float* y2;
    uint32_t n;
    const float* dry = nullptr;
    float wetGain = 1.0f;
    float dryGain = 0.0f;
};

// The stereo delay's block after the lines' read positions are known, in one pass. For k < n:
//   l = (left[k + 1] - left[k]) x leftFraction + left[k]       (the left line's read)
//   r = (right[k + 1] - right[k]) x rightFraction + right[k]   (the right line's read)
//   t = dither[k] + feedback x r
//   toRight[k] = x0[k] + t            toLeft[k] = x1[k] + t
//   out0[k] = l x wetGain + x0[k] x dryGain
//   out1[k] = r x wetGain + x1[k] x dryGain
// x1 may be x0; nothing written may overlap what is read.
struct DelayBlockRun {
    const float* left;
    const float* right;
    float leftFraction;
    float rightFraction;
    const float* x0;
    const float* x1;
    const float* dither;
    float feedback;
    float wetGain;
    float dryGain;
    float* toRight;
    float* toLeft;
    float* out0;
    float* out1;
    uint32_t n;
};

// How noise values are made from the 15 bits v of each seed (see SGNoise): Exact in float, v x step
// + offset in float where that gives the very values of the double formula; StepInDouble, v x step +
// offset in double; Generic, v x 2^-15 x scale + offset in double.
enum class NoiseFormula : uint8_t { ExactInFloat, StepInDouble, Generic };

struct VectorKernels {
    const char* name;
    void (*recirculate)(const RecirculateRun& run);
    void (*combs)(const CombsRun& run);
    void (*allpassChain)(const AllpassChainRun& run);
    // One block of noise: out[i] = base[i] + value (base not null) or value, the values those of
    // SGBlockLength steps of the generator from seed. Returns the seed after the block. step is
    // scale / 32768 for the first two formulas, scale itself for Generic.
    uint32_t (*noise)(uint32_t seed, NoiseFormula formula, double step, double offset, const float* base,
                      float* out);
    // The DC blocker over one block, sixteen stretches of sixteen samples side by side (see
    // DCBlockerProcessBlock); x1 and y1 are its state. in and out may be one signal.
    void (*dcBlock)(float& x1, float& y1, const float* in, float* out);
    // wet[i] = wet[i] x wetGain + dry[i] x dryGain over one block.
    void (*wetDry)(float wetGain, float dryGain, const float* dry, float* wet);
    // out[k] = (read[k + 1] - read[k]) x fraction + read[k] for k < n.
    void (*interpolate)(const float* read, float fraction, float* out, uint32_t n);
    // One block of a rotating phasor (x, y) turned by the powers of its step:
    // out[n] = gain x (x sines[n] + cosines[n] y).
    void (*rotate)(const float* cosines, const float* sines, float x, float y, float gain, float* out);
    void (*delayBlock)(const DelayBlockRun& run);
    // One block of a stereo pair as interleaved 16-bit frames: each sample x 32767, truncated,
    // limited to -32767 .. 32767 (not a number: 0); the largest magnitude of each side.
    void (*stereoToPcm16)(const float* left, const float* right, int16_t* frames, int& peakLeft,
                          int& peakRight);
};

namespace detail {
extern std::atomic<const VectorKernels*> activeVectorKernels;
} // namespace detail

// The set in use.
inline const VectorKernels& Kernels()
{
    return *detail::activeVectorKernels.load(std::memory_order_relaxed);
}

// The baseline set, which every processor runs.
const VectorKernels& BaselineKernels();
// The AVX2 and AVX-512 sets; null where the processor or the build has none.
const VectorKernels* Avx2Kernels();
const VectorKernels* Avx512Kernels();
// Every set the processor runs, narrowest first (the last one is the one chosen at start-up).
std::vector<const VectorKernels*> AvailableVectorKernels();
// Makes a set the one in use (tests).
void UseVectorKernels(const VectorKernels& set);

// Asks the processor to bring the bytes from p on into its nearest cache, to be written. A
// processor that will write a ring's block (or a buffer's) after other work calls it first: the
// lines, last touched long ago, arrive meanwhile, and the stores need not wait for them.
inline void PrefetchForWrite(const void* p, std::size_t bytes)
{
#if defined(__GNUC__)
    for (std::size_t at = 0; at < bytes; at += 64)
        __builtin_prefetch(static_cast<const char*>(p) + at, 1, 3);
#else
    (void)p;
    (void)bytes;
#endif
}

} // namespace pf
