// Golden snapshots of the composite DSP: the reverb, the peak limiter, the guard of a feedback
// outlet (dither, DC blocker, limiter), the combs with a gliding delay and the oscillators each run
// on a fixed input through a warm-up, and the next 128 samples must match the table kept here.
// The tables guard the arithmetic of the hand-vectorised loops (the reverb's four combs side by
// side, the combs' runs over their rings) against any rewrite or optimisation: an analytic test
// only sees that they ring.
//
// Each table is checked with every set of kernels the processor runs.
//
// After a change meant to alter the sound, run the test program with PF_GOLDEN_PRINT=1: it prints
// every table afresh, ready to be pasted over the old one.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "signal/SGCmixReverb.h"
#include "signal/SGComb.h"
#include "signal/SGDynSigPipe.h"
#include "signal/SGFunctionTable.h"
#include "signal/SGLimiter.h"
#include "signal/SGOscillator.h"
#include "signal/SGQuadratureOscillator.h"
#include "signal/SGSignal.h"
#include "signal/VectorKernels.h"
#include "tests/support/GoldenSnapshot.h"

namespace {

// Functions without parameters build their processors from scratch, drive them block by block with
// a computed input, and return the first 128 samples of the last block as a Snapshot. The case
// list ties each function to its table and a name. A single parameterised test hands the function
// itself, not its result, to the shared helper, which can then run it again for each set of
// kernels. This works because a run leaves nothing behind: noise seeds, sample counters and filter
// states are all local to the function.
constexpr int kKept = 128;
using Snapshot = std::array<float, kKept>;

// A fixed input: uniform noise from a small linear congruential generator, so the tables do not
// depend on any noise source of the program.
class TestNoise {
public:
    // The seed fixes the whole sequence, so two runs with the same seed get the same input. The
    // functions use different seeds to keep their inputs apart.
    explicit TestNoise(uint32_t seed) : state_(seed) {}
    float Next()
    {
        // The unsigned product wraps at 2^32, which is well defined and part of the generator.
        // Changing either constant changes the input and with it the tables that rest on noise.
        state_ = state_ * 1664525u + 1013904223u;
        // The low 8 bits are dropped because they are the least random ones of such a generator,
        // and the remaining 24 fit a float exactly. The scale maps them to -1 up to just below 1.
        // Seed 1 gives a first state of 1015568748, which shifts down to 3967065 and yields about
        // -0.527.
        return static_cast<float>(state_ >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }
    // Takes one draw per sample, in order. An additional draw anywhere would shift all the noise
    // that follows and so change the table.
    void Fill(SGSignal& signal, float amplitude)
    {
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            signal[i] = amplitude * Next();
    }

private:
    uint32_t state_;
};

// Copies the samples out, because the signals they come from are locals of the calling function
// and end with it. The pointer must lead to at least 128 samples; a block of 256 covers that.
Snapshot Kept(const float* samples)
{
    Snapshot s{};
    std::copy(samples, samples + kKept, s.begin());
    return s;
}

// ---- The processors on their inputs

// Noise for 8 blocks, then silence; the reverb time changes at block 20, so that the combs run one
// by one while their gains glide and side by side otherwise; block 40 is kept, well after every
// ring has passed its end.
Snapshot Reverb(int output)
{
    SGCmixReverb reverb;
    TestNoise noise(1);
    SGSignal in(0.0f), out1, out2;
    // The loop includes block 40, so 41 blocks run and the kept samples are numbers 10240 to
    // 10367, about 0.23 s in. The noise ends at sample 2048, so what is kept is purely the
    // network's decay, and an error in the recirculation has had many passes to grow.
    for (int b = 0; b <= 40; ++b) {
        if (b < 8)
            noise.Fill(in, 0.5f);
        else
            in = 0.0f;
        // The new time is set before block 20 is processed, so the gains glide during that block.
        // Moving this line or the block number changes both reverb tables.
        if (b == 20)
            reverb.SetReverbTime(2.5);
        reverb.Process(in, out1, out2);
    }
    // Both outputs come from the same kind of run; the parameter picks which one is returned.
    return Kept(output == 0 ? out1.Samples() : out2.Samples());
}

// These wrappers exist because a case holds a pointer to a function without parameters. The reverb
// is run in full for each output.
Snapshot ReverbFirstOutput() { return Reverb(0); }
Snapshot ReverbSecondOutput() { return Reverb(1); }

// A comb and an allpass whose delay glides every block, over a ring passed several times.
Snapshot GlidingComb()
{
    // 0.05 s is 2205 samples, which gives a ring of 8 + 1 blocks, or 2304 samples. The largest
    // delay asked for below is 1506, so the glides stay within it.
    SGComb comb(0.05);
    SGAllpass allpass(0.05);
    // These first targets set where the glides start: block 0 moves the comb from 700.5 to 637.75.
    comb.delay.SetTarget(700.5, SGBlockLength);
    comb.gain.SetTarget(0.85, SGBlockLength);
    allpass.delay.SetTarget(300.25, SGBlockLength);
    allpass.gain.SetTarget(0.6, SGBlockLength);
    TestNoise noise(2);
    SGSignal in, mid, out;
    double target = 600.0;
    for (int b = 0; b <= 30; ++b) {
        noise.Fill(in, 0.3f);
        // The target climbs by 37.75 a block from 637.75 and reaches 1506 in block 23. Block 24
        // then drops it to 600, a fall of 906 samples within 256, so the read head runs several
        // samples forward per sample. In block 30, the one kept, it goes from 788.75 to 826.5.
        target = target > 1500.0 ? 600.0 : target + 37.75;
        comb.delay.SetTarget(target, SGBlockLength);
        comb.Process(in, mid);
        // The allpass glides to half the comb's delay, at most 753 samples, so the two read
        // positions move at different speeds.
        allpass.delay.SetTarget(target * 0.5, SGBlockLength);
        // ProcessAdd adds to what is in the buffer, so it has to be cleared for the kept block to
        // be the allpass output alone.
        out = 0.0f;
        allpass.ProcessAdd(mid, out);
    }
    return Kept(out.Samples());
}

// A sine that swells from 0.2 to 3 times full scale, through short attack, hold and release.
Snapshot Limiter()
{
    SGLimiter limiter;
    // The three lengths are well below one block of 256, so gain changes begin and end inside
    // blocks instead of lining up with their borders.
    limiter.attackLength = 64;
    limiter.holdLength = 32;
    limiter.releaseLength = 128;
    SGSignal in, out;
    // Counts on across the blocks so that the sine and its swell run without a jump at the
    // borders. The kept samples are n = 1536 to 1663.
    uint32_t n = 0;
    for (int b = 0; b <= 6; ++b) {
        for (uint32_t i = 0; i < SGBlockLength; ++i, ++n) {
            // The swell reaches its low point of 0.2 about every 785 samples, where 0.004 n is a
            // multiple of pi. One of these lies near n = 1571, inside the kept part, so the table
            // shows the limiter just after a loud passage.
            const double swell = 0.2 + 2.8 * std::fabs(std::sin(n * 0.004));
            in[i] = static_cast<float>(swell * std::sin(n * 0.05));
        }
        limiter.Process(in, out);
    }
    return Kept(out.Samples());
}

// A loud signal with a DC offset through the guard of a feedback outlet, its dither seeded.
Snapshot OutletGuard()
{
    SGDynSigContext::OutletLimiter guard(nullptr, 0);
    // Must be set before the first block. With a fixed seed the dither is the same in each run;
    // without it the table would depend on whatever seed a new guard starts with.
    guard.dither.seed = 12345;
    TestNoise noise(3);
    SGSignal signal;
    uint32_t n = 0;
    for (int b = 0; b <= 8; ++b) {
        // The input runs from about -2.2 to 3.0, off centre because of the 0.4 offset, so both the
        // DC blocker and the limiter have work to do. The noise is drawn once per sample, in step
        // with n.
        for (uint32_t i = 0; i < SGBlockLength; ++i, ++n)
            signal[i] = 0.4f + 2.5f * static_cast<float>(std::sin(n * 0.031)) + 0.1f * noise.Next();
        // The guard works in place, which is why the signal is filled anew for each block and the
        // last block can be kept directly.
        guard.Process(signal);
    }
    return Kept(signal.Samples());
}

// A wavetable of three partials read at 440 Hz.
Snapshot WavetableOscillator()
{
    // The oscillator is given a pointer to the table, so the table is declared first and outlives
    // it.
    SGFunctionTable table(4096);
    table.AddSinePartial(1.0f, 0.7f, 0.0f, 0.0f);
    table.AddSinePartial(3.0f, 0.2f, 30.0f, 0.0f);
    table.AddSinePartial(7.0f, 0.05f, 90.0f, 0.01f);
    SGOscillator oscillator(&table);
    // The step is in table points per output sample: with 4096 points, 440 x 4096 / 44100 is about
    // 40.87. A cycle then takes about 100.2 samples, and the kept 128 cover a little more than
    // one.
    oscillator.increment = 440.0 * table.Count() / SGSampleRate;
    oscillator.SetPhase(0.125);
    SGSignal out;
    for (int b = 0; b <= 10; ++b)
        oscillator.Fill(out.Samples(), SGBlockLength);
    return Kept(out.Samples());
}

// Frequency modulation through zero: the table is read forwards and backwards.
Snapshot FMOscillator()
{
    SGFunctionTable table(1024);
    table.AddSinePartial(1.0f, 1.0f, 0.0f, 0.0f);
    table.AddSinePartial(2.0f, 0.3f, 45.0f, 0.0f);
    SGFMOscillator oscillator(&table);
    SGSignal out;
    uint32_t n = 0;
    for (int b = 0; b <= 4; ++b) {
        for (uint32_t i = 0; i < SGBlockLength; ++i, ++n) {
            // The increment changes before each sample and runs from -25 to 35, below 0 wherever
            // sin(0.01 n) is under -1/6. The kept samples, n = 1024 to 1151, lie wholly in a
            // backward stretch, with increments between about -16.8 and -25. The forward reading
            // and the turns happen in the warm-up and show in the table through the phase they
            // leave behind.
            oscillator.increment = 30.0 * std::sin(n * 0.01) + 5.0;
            out[i] = oscillator.NextSample();
        }
    }
    return Kept(out.Samples());
}

// The recursive sine at 1 kHz, renormalised once a block as its users do.
Snapshot QuadratureOscillator()
{
    SGQuadratureOscillator oscillator;
    // The angle per sample, about 0.1425 radians. The oscillator turns by it before it puts out a
    // value, so the first kept sample, after 50 blocks, is sin(12801 x step), or 0.99037, and
    // agrees with the table.
    oscillator.SetStep(2.0 * 3.141592653589793 * 1000.0 / SGSampleRate);
    SGSignal out;
    for (int b = 0; b <= 50; ++b) {
        oscillator.Process(out);
        // The recursion multiplies its own rounding errors on, so the amplitude would slowly drift
        // without this. It comes after Process, so that each block starts from a corrected state;
        // moving it would change the last digits.
        oscillator.Renormalise();
    }
    return Kept(out.Samples());
}

// ---- The tables

// clang-format off
const Snapshot kReverbFirstOutput = {
    -0.0425671f, 0.017530078f, 0.061380964f, 0.026365519f, 0.0007120983f, 0.03441497f,
    0.08252752f, 0.06317299f, 0.031008773f, -0.0055301087f, 0.013594227f, 0.048978947f,
    0.055285618f, 0.025707975f, -0.042618405f, -0.095375225f, -0.061157957f, -0.028462354f,
    -0.028371947f, 0.010440858f, -0.00082493667f, 0.069006786f, 0.09911974f, 0.08733856f,
    0.10359594f, 0.08513288f, 0.05792552f, 0.018325562f, 0.023269262f, 0.0126049705f,
    -0.018703794f, -0.034638517f, -0.008176793f, 0.019476257f, 0.07716827f, 0.1152689f,
    0.09411335f, 0.084605865f, 0.019588044f, 0.000354195f, -0.07018013f, -0.12410807f,
    -0.16768053f, -0.08746489f, -0.026832018f, 0.003902221f, -0.02547028f, -0.08900004f,
    -0.004257209f, 0.0185254f, 0.0035260431f, 0.046782922f, 0.061863117f, 0.016934467f,
    -2.5281915e-05f, 0.03086064f, 0.043858808f, 0.046704657f, 0.04923045f, 0.039876875f,
    0.05507447f, 0.06434984f, 0.041886628f, 0.048386056f, 0.062151514f, 0.08584327f,
    0.020205304f, -0.033126965f, -0.06208183f, -0.04446152f, -0.04459311f, -0.074410334f,
    -0.038450137f, -0.021359872f, -0.081400305f, -0.06525078f, -0.023117196f, -0.017695758f,
    -0.012825727f, 0.038080312f, -0.00059426203f, -0.032037046f, -0.023853874f, 0.03509071f,
    0.0210266f, -0.029251121f, -0.06262642f, -0.009678934f, 0.029365843f, 0.003207f,
    -0.030831931f, -0.04449368f, -0.013610678f, -0.00552762f, -0.0031876292f, 0.00030008517f,
    -0.038141694f, -0.04037143f, -0.004333902f, -0.04932395f, -0.0809041f, 0.00033713505f,
    0.04701936f, 0.007850017f, 0.0074585155f, -0.002110891f, -0.041564137f, -0.030027496f,
    0.018787157f, 0.02262874f, -0.035603214f, -0.056565773f, -0.01621653f, 0.0005535595f,
    -0.0011418872f, 0.00025943946f, -0.013883965f, 0.005164764f, 0.029409286f, -0.0040470716f,
    -0.07551121f, -0.057213336f, -0.023298448f, -0.005596436f, 0.011417227f, 0.051827714f,
    0.032779947f, -0.014176883f,
};
// Taken from the same 128 sample times as the first output. The two tables have a similar outline
// but differ from value to value, since the outputs part at their last allpass.
const Snapshot kReverbSecondOutput = {
    -0.043734904f, 0.008855904f, 0.05937291f, 0.028356038f, -0.0233271f, 0.055953354f,
    0.076430455f, 0.04752187f, 0.020893695f, 0.008283354f, 0.011709943f, 0.039964095f,
    0.019164652f, 0.040555593f, 0.021458857f, -0.07143031f, -0.074037455f, -0.009921501f,
    -0.014806937f, -0.008215621f, -0.02235198f, 0.025317267f, 0.08918661f, 0.0994214f,
    0.12471505f, 0.10371055f, 0.026839359f, -0.023121238f, -0.010886026f, 0.008602727f,
    0.018381674f, 0.020173606f, 0.03249828f, 0.032486517f, 0.05411814f, 0.106834106f,
    0.060561128f, 0.059287146f, 0.043436166f, 0.02136744f, -0.04934512f, -0.078499354f,
    -0.10806827f, -0.11140743f, -0.080463566f, -0.019605437f, -0.03421641f, -0.08933361f,
    -0.051894013f, -0.023823366f, 0.013634967f, 0.070713416f, 0.08027424f, 0.018615924f,
    0.005846918f, 0.032818638f, 0.061926283f, 0.055716082f, 0.022943545f, 0.002303142f,
    0.048206612f, 0.08319299f, 0.08856003f, 0.05284059f, 0.08271213f, 0.119892836f,
    0.047205605f, -0.03069865f, -0.06845727f, -0.072370455f, -0.07065433f, -0.068927206f,
    -0.056587387f, -0.03474341f, -0.05871449f, -0.07580873f, -0.03658307f, -0.010332652f,
    -0.007538583f, 0.008975718f, 0.017075047f, -0.021623684f, -0.047058158f, 0.01220713f,
    0.027764097f, -0.010544876f, -0.05270925f, -0.05105102f, 0.014444066f, 0.038770664f,
    -0.01400004f, -0.045046616f, 0.0075663216f, 0.0005557812f, -0.00832876f, -0.02461942f,
    -0.055442207f, -0.042633094f, -0.007736504f, -0.02961424f, -0.069328256f, -0.037041128f,
    0.010362365f, -0.014379522f, -0.01232673f, 0.008859135f, 0.0022623502f, 0.014982704f,
    0.048922833f, 0.038708054f, -0.024425443f, -0.07874629f, -0.047294088f, -0.002506785f,
    0.009866009f, -0.0072131604f, 0.006994376f, 0.039785348f, 0.02911991f, -0.024505341f,
    -0.069711804f, -0.0689114f, -0.043354504f, -0.024007082f, -0.02966077f, 0.039145738f,
    0.05315779f, 0.014429431f,
};
// A table pasted with too few values still compiles, because the rest of the array is filled with
// zeros; one with too many does not. A mismatch that starts partway through, against zeros, points
// to the first case.
const Snapshot kGlidingComb = {
    0.45978913f, 0.1951923f, 0.2336809f, 0.2742154f, -0.09557715f, -0.21632795f,
    -0.09729364f, -0.1274761f, -0.2992368f, 0.11672169f, -0.0024515046f, -0.11728057f,
    -0.052146994f, -0.059059873f, -0.34264845f, 0.026656479f, -0.22091231f, -0.20458673f,
    -0.2721577f, -0.20379259f, -0.051138133f, -0.4755326f, -0.34179202f, -0.14675592f,
    0.017273007f, 0.13059674f, 0.16907704f, -0.075965635f, 0.14170294f, 0.04710187f,
    -0.3644159f, -0.45936906f, -0.5613344f, -0.50707555f, -0.20202485f, -0.3319158f,
    -0.25377908f, -0.2590624f, 0.08490431f, -0.020454295f, -0.36060286f, -0.19204488f,
    -0.13420686f, -0.33021414f, -0.24584392f, 0.13295199f, 0.45014703f, 0.1337561f,
    -0.2671677f, 0.2191559f, 0.25980136f, 0.26292145f, 0.35451764f, 0.3129395f,
    0.016189232f, 0.4631445f, 0.2118486f, -0.19793451f, -0.3375545f, -0.3781835f,
    -0.35718477f, -0.048867583f, 0.20031911f, -0.005200617f, -0.04246348f, -0.09689433f,
    -0.2683134f, -0.28443265f, -0.17119636f, -0.2095095f, -0.020231366f, -0.34453055f,
    -0.46120524f, -0.26513952f, -0.11195512f, 0.1124386f, 0.16646928f, 0.092042334f,
    0.32038254f, 0.34314215f, 0.08832097f, 0.007153999f, 0.35757086f, 0.41950932f,
    0.53411925f, 0.633773f, 0.28952718f, -0.12592767f, -0.076138966f, -0.13125806f,
    -0.16491674f, 0.13581523f, 0.2527788f, 0.16640104f, 0.09934764f, 0.2958966f,
    0.11630019f, -0.07589573f, 0.12085902f, 0.2181438f, 0.10840438f, 0.12345916f,
    -0.012013771f, -0.22716331f, 0.07655622f, 0.19123842f, 0.24573661f, 0.07214625f,
    -0.032920472f, 0.14467636f, 0.32619083f, 0.52801585f, 0.24938259f, 0.10440403f,
    0.007103067f, -0.030803725f, 0.059178084f, -0.20164144f, -0.04257931f, -0.03750205f,
    -0.24052824f, -0.09436368f, 0.33009154f, -0.024620345f, -0.10797636f, 0.15425049f,
    0.2917976f, 0.120642215f,
};
// The kept samples catch the gain recovering. At n = 1536 the input is 0.580 and the table holds
// 0.371, a gain of 0.64; at n = 1663 an input of 1.203 gives 1.191, a gain of 0.99. The sign
// changes between samples 34 and 35, where the input's does too, so the output is not delayed.
const Snapshot kLimiter = {
    0.37126726f, 0.36898267f, 0.3656326f, 0.3612497f, 0.3558703f, 0.34953448f,
    0.34228542f, 0.33416978f, 0.32523698f, 0.3155395f, 0.30513236f, 0.2940728f,
    0.28242043f, 0.27023655f, 0.25758424f, 0.24452792f, 0.23113312f, 0.2174662f,
    0.20359415f, 0.18958424f, 0.17550372f, 0.16141962f, 0.14739843f, 0.13350582f,
    0.11980638f, 0.10636333f, 0.09323828f, 0.080490924f, 0.06817884f, 0.056357194f,
    0.045078553f, 0.0343926f, 0.02434595f, 0.014981944f, 0.0063404418f, -0.0015779481f,
    -0.009882181f, -0.019103268f, -0.029226145f, -0.040231f, -0.052093282f, -0.06478369f,
    -0.07826825f, -0.09250831f, -0.107460655f, -0.123077594f, -0.13930704f, -0.15609267f,
    -0.17337409f, -0.1910869f, -0.20916307f, -0.22753085f, -0.24611534f, -0.26483843f,
    -0.28361917f, -0.30237406f, -0.32101732f, -0.33946115f, -0.35761598f, -0.37539095f,
    -0.3926941f, -0.40943274f, -0.4255138f, -0.4408443f, -0.45533136f, -0.46888316f,
    -0.4814086f, -0.49281818f, -0.5030243f, -0.5119414f, -0.51948655f, -0.5255798f,
    -0.5301444f, -0.5331072f, -0.5343992f, -0.5339557f, -0.5317166f, -0.5276269f,
    -0.5216368f, -0.5137021f, -0.5037846f, -0.49185222f, -0.4778793f, -0.46184662f,
    -0.44374204f, -0.42356035f, -0.4013036f, -0.3769811f, -0.3506097f, -0.3222138f,
    -0.2918255f, -0.25948456f, -0.2252385f, -0.18914251f, -0.15125957f, -0.11166026f,
    -0.070422724f, -0.027632572f, 0.016617253f, 0.062226653f, 0.10908855f, 0.1565257f,
    0.20463482f, 0.25328353f, 0.30233547f, 0.35165057f, 0.40108573f, 0.45049492f,
    0.49972984f, 0.54864025f, 0.5970744f, 0.64487964f, 0.6919027f, 0.73799026f,
    0.7829894f, 0.82674813f, 0.8691159f, 0.90994394f, 0.94908583f, 0.9863982f,
    1.0217406f, 1.0546262f, 1.084735f, 1.1119757f, 1.1362674f, 1.1575412f,
    1.175739f, 1.1908138f,
};
// The samples start at n = 2048. The input's crest, about 2.9 near sample 30, comes out at about
// 1.05, and near the end an input of about -2.1 comes out at about -0.83. The roughness from one
// value to the next comes from the added noise.
const Snapshot kOutletGuard = {
    0.68886834f, 0.76053894f, 0.76851547f, 0.791921f, 0.8181636f, 0.8091218f,
    0.80830723f, 0.88334256f, 0.8397388f, 0.92195874f, 0.93529177f, 0.95500696f,
    0.9730346f, 0.9789127f, 0.9296909f, 0.946265f, 1.0195996f, 1.0048287f,
    1.049139f, 1.0096833f, 1.0106258f, 1.0541158f, 1.0789021f, 1.0156064f,
    1.0359042f, 1.0526958f, 1.0740613f, 1.0792848f, 1.0491799f, 1.0539659f,
    1.0634781f, 1.0642322f, 1.0523264f, 1.033313f, 1.0160563f, 1.0259975f,
    1.0456951f, 1.0387166f, 1.0204759f, 0.9956715f, 1.0306361f, 1.0241169f,
    0.9449855f, 0.9904243f, 0.9715266f, 0.90183747f, 0.9138755f, 0.88579065f,
    0.88013285f, 0.8884208f, 0.88379556f, 0.8259931f, 0.8117201f, 0.75815976f,
    0.7736319f, 0.7544194f, 0.74251753f, 0.70468974f, 0.64801884f, 0.6421437f,
    0.6265005f, 0.58768857f, 0.56359404f, 0.5811479f, 0.5572695f, 0.5298507f,
    0.48554868f, 0.40901107f, 0.44234872f, 0.39663082f, 0.38531107f, 0.32526252f,
    0.31820604f, 0.29035813f, 0.26214892f, 0.1931692f, 0.20897807f, 0.1863562f,
    0.0876301f, 0.102441944f, 0.07803137f, 0.024903463f, -0.0061786105f, 0.009071447f,
    -0.028637288f, -0.11004928f, -0.09992152f, -0.17152515f, -0.13773097f, -0.21794435f,
    -0.22172278f, -0.24391718f, -0.28079736f, -0.34464055f, -0.36586517f, -0.365586f,
    -0.35238013f, -0.4359879f, -0.39791563f, -0.46175566f, -0.47199675f, -0.5146206f,
    -0.56417215f, -0.5526725f, -0.5981215f, -0.61084485f, -0.5977727f, -0.6203317f,
    -0.61729115f, -0.6944925f, -0.657366f, -0.6644706f, -0.7427082f, -0.75433874f,
    -0.7769543f, -0.7481743f, -0.78366965f, -0.78091013f, -0.8243123f, -0.81987256f,
    -0.77961344f, -0.8376252f, -0.8307359f, -0.8215717f, -0.8454854f, -0.8677156f,
    -0.8788358f, -0.82838136f,
};
// As a check by eye, sample 100 (-0.527) nearly repeats sample 0 (-0.520), as it should with a
// cycle of 100.2 samples.
const Snapshot kWavetableOscillator = {
    -0.5203743f, -0.48969287f, -0.46049666f, -0.4377063f, -0.42541292f, -0.426203f,
    -0.44073433f, -0.46764457f, -0.5038029f, -0.544865f, -0.5860206f, -0.62279797f,
    -0.65177405f, -0.67106366f, -0.6804992f, -0.68147373f, -0.67648363f, -0.6684639f,
    -0.6600508f, -0.6529188f, -0.64732087f, -0.6419275f, -0.6339983f, -0.61985785f,
    -0.59558725f, -0.5578012f, -0.50436336f, -0.43490243f, -0.35102862f, -0.25620183f,
    -0.15528007f, -0.05381623f, 0.04276341f, 0.12995313f, 0.20478517f, 0.26617098f,
    0.31490067f, 0.35330904f, 0.38467953f, 0.41249853f, 0.4397089f, 0.46810496f,
    0.49798435f, 0.5281208f, 0.5560637f, 0.5787006f, 0.5929777f, 0.5966289f,
    0.5887753f, 0.570272f, 0.54372954f, 0.5131999f, 0.48357913f, 0.45983255f,
    0.44618338f, 0.44541582f, 0.45841786f, 0.48404953f, 0.5193586f, 0.5601042f,
    0.6014879f, 0.63896006f, 0.6689488f, 0.6893792f, 0.69989055f, 0.70171654f,
    0.69725835f, 0.68943805f, 0.68096226f, 0.6736429f, 0.6679082f, 0.6626062f,
    0.6551383f, 0.6419036f, 0.61897206f, 0.58285797f, 0.53125334f, 0.46356893f,
    0.38118985f, 0.2873838f, 0.18688159f, 0.08519619f, -0.012189482f, -0.10062828f,
    -0.17695549f, -0.23986258f, -0.28993687f, -0.32936463f, -0.36135662f, -0.3894148f,
    -0.41657805f, -0.44479504f, -0.47454065f, -0.5047524f, -0.5330947f, -0.55649644f,
    -0.5718588f, -0.57679206f, -0.57023644f, -0.55284274f, -0.5270322f, -0.4967187f,
    -0.46673873f, -0.4420909f, -0.42712146f, -0.42480758f, -0.43626544f, -0.46058065f,
    -0.49498537f, -0.5353513f, -0.5769032f, -0.61502403f, -0.645999f, -0.66756576f,
    -0.67916894f, -0.68187755f, -0.6779896f, -0.6704046f, -0.66189027f, -0.6543889f,
    -0.64850265f, -0.6432582f, -0.6362043f, -0.6238231f, -0.60218364f, -0.56771207f,
    -0.517934f, -0.45204484f,
};
const Snapshot kFMOscillator = {
    -0.26969686f, -0.42775422f, -0.58249617f, -0.72994006f, -0.8660591f, -0.98695844f,
    -1.0890176f, -1.1690679f, -1.2245691f, -1.2537526f, -1.255714f, -1.2305185f,
    -1.1792089f, -1.1038128f, -1.0072675f, -0.8932874f, -0.76617026f, -0.63062215f,
    -0.49146688f, -0.3533965f, -0.22069897f, -0.09702254f, 0.014865875f, 0.11319816f,
    0.1973156f, 0.26766995f, 0.32573077f, 0.3738374f, 0.41494069f, 0.45230287f,
    0.4891581f, 0.5283498f, 0.5719906f, 0.62116706f, 0.67572254f, 0.73413587f,
    0.7935243f, 0.8497726f, 0.89778507f, 0.93186086f, 0.94614655f, 0.9351539f,
    0.89429146f, 0.82034767f, 0.71195406f, 0.5698535f, 0.3970639f, 0.19886085f,
    -0.01742767f, -0.24282248f, -0.4672189f, -0.680049f, -0.87100255f, -1.030762f,
    -1.1516763f, -1.2283218f, -1.2578712f, -1.2403582f, -1.1785692f, -1.0778317f,
    -0.94554263f, -0.7905513f, -0.62240374f, -0.45059264f, -0.28377667f, -0.12913984f,
    0.008107983f, 0.12504229f, 0.22107655f, 0.29780033f, 0.35859823f, 0.40809405f,
    0.4514785f, 0.49378955f, 0.5392206f, 0.59052837f, 0.6486041f, 0.7122509f,
    0.77819633f, 0.84133935f, 0.8952088f, 0.93259174f, 0.9462683f, 0.9297815f,
    0.8781653f, 0.7885563f, 0.66063726f, 0.49685934f, 0.30240676f, 0.084929526f,
    -0.1459487f, -0.37929332f, -0.60364944f, -0.8078797f, -0.9819561f, -1.1177089f,
    -1.2093217f, -1.2537638f, -1.2508628f, -1.2032064f, -1.1158829f, -0.9959286f,
    -0.8517292f, -0.69232035f, -0.52668047f, -0.36307266f, -0.20849061f, -0.068254896f,
    0.054246992f, 0.15758562f, 0.24221538f, 0.31016657f, 0.3646812f, 0.40973884f,
    0.4495508f, 0.4880751f, 0.5285854f, 0.5733216f, 0.623266f, 0.67803836f,
    0.73592716f, 0.7940342f, 0.84853125f, 0.89498675f, 0.9287365f, 0.9452762f,
    0.9406395f, 0.9117079f,
};
// The values are those of a plain sine at 1 kHz, so a wrong entry can be found by calculation,
// unlike in the reverb or comb tables.
const Snapshot kQuadratureOscillator = {
    0.99037117f, 0.9606789f, 0.91151834f, 0.8438859f, 0.75915205f, 0.65903395f,
    0.54556054f, 0.4210313f, 0.28796983f, 0.14907266f, 0.0071545243f, -0.1349086f,
    -0.27423778f, -0.4080095f, -0.5335129f, -0.6482046f, -0.74976045f, -0.83612233f,
    -0.90554017f, -0.95660716f, -0.98828846f, -0.999942f, -0.9913317f, -0.962632f,
    -0.9144245f, -0.8476861f, -0.7637694f, -0.6643748f, -0.55151665f, -0.42748195f,
    -0.29478437f, -0.15611295f, -0.01427789f, 0.12784651f, 0.26738006f, 0.40149516f,
    0.5274739f, 0.64276344f, 0.74502724f, 0.832193f, 0.90249443f, 0.9545067f,
    0.9871758f, 0.9998398f, 0.9922419f, 0.96453625f, 0.9172842f, 0.8514433f,
    0.76834786f, 0.66968185f, 0.5574447f, 0.4339109f, 0.3015839f, 0.16314526f,
    0.021400496f, -0.12077795f, -0.26050884f, -0.39496046f, -0.5214082f, -0.6372896f,
    -0.7402562f, -0.82822144f, -0.8994028f, -0.9523577f, -0.98601305f, -0.9996868f,
    -0.9931018f, -0.96639156f, -0.9200973f, -0.85515726f, -0.7728874f, -0.67495495f,
    -0.5633445f, -0.44031787f, -0.30836815f, -0.17016934f, -0.02852206f, 0.11370321f,
    0.25362426f, 0.38840562f, 0.5153159f, 0.63178325f, 0.73544747f, 0.82420784f,
    0.89626557f, 0.9501604f, 0.9848002f, 0.999483f, 0.9939112f, 0.96819776f,
    0.9228637f, 0.8588278f, 0.77738774f, 0.68019384f, 0.5692158f, 0.44670254f,
    0.31513685f, 0.1771849f, 0.03564228f, -0.10662261f, -0.24672678f, -0.38183102f,
    -0.5091974f, -0.62624484f, -0.73060143f, -0.82015234f, -0.8930828f, -0.94791484f,
    -0.9835374f, -0.9992285f, -0.99467015f, -0.9699548f, -0.92558324f, -0.8624547f,
    -0.7818485f, -0.6853981f, -0.57505804f, -0.45306438f, -0.3218894f, -0.1841913f,
    -0.04276058f, 0.09953668f, 0.23981681f, 0.37523705f, 0.50305307f, 0.62067467f,
    0.72571826f, 0.8160552f,
};
// clang-format on

struct GoldenCase {
    // Serves both as the name of the generated test and as the label given to the snapshot helper.
    // GoogleTest wants such names unique and made of letters, digits and underscores.
    const char* name;
    // A plain function pointer, so a runner can take no parameters and capture nothing; it must
    // build all its state itself to give the same samples each time it is called.
    Snapshot (*run)();
    // Points to a table above, which lives as long as the program; copying a case copies the
    // pointer and not the 128 values.
    const Snapshot* expected;
};

// A row is the sole link between a runner and its table. Since all the tables have the same type,
// two swapped ones would compile and show up just as failing tests.
const GoldenCase kCases[] = {
    {"ReverbFirstOutput", ReverbFirstOutput, &kReverbFirstOutput},
    {"ReverbSecondOutput", ReverbSecondOutput, &kReverbSecondOutput},
    {"GlidingComb", GlidingComb, &kGlidingComb},
    {"Limiter", Limiter, &kLimiter},
    {"OutletGuard", OutletGuard, &kOutletGuard},
    {"WavetableOscillator", WavetableOscillator, &kWavetableOscillator},
    {"FMOscillator", FMOscillator, &kFMOscillator},
    {"QuadratureOscillator", QuadratureOscillator, &kQuadratureOscillator},
};

// GoogleTest finds this function through the namespace of its argument, so it must stay next to
// GoldenCase. Without it a failing case would be printed as the raw bytes of the struct, which are
// mostly pointers.
void PrintTo(const GoldenCase& c, std::ostream* out)
{
    *out << c.name;
}

// The fixture holds no state; it exists to carry the case as the test's parameter.
class Golden : public testing::TestWithParam<GoldenCase> {};

// Every set of kernels the processor runs (the baseline, and the wider ones it has) must give the
// table.
TEST_P(Golden, TheSamplesAfterTheWarmUpMatchTheTable)
{
    const GoldenCase& c = GetParam();
    // The length passed here must equal the size of the Snapshot the runner returns and of the
    // table, which is why all three come from kKept.
    pf::test::ExpectGoldenWithEveryKernelSet(c.name, c.run, c.expected->data(), kKept);
}

// ValuesIn makes one test per row, so a new case needs just a runner, a table and a row. The
// lambda names the tests after the cases, where GoogleTest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(CompositeDsp, Golden, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

} // namespace
