// The bass line, measured through its processor on a song clock the test sets: its maker and
// properties, the gate envelope's attack and release on the ticks, the volume's square law, the
// pitch of its notes and the slide between tied notes, the transport stop, the mute taken at the
// bar start, the inlet in place of the oscillator, and the values only edited documents bring.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "modules/sources/NoteTables.h"
#include "modules/sources/PFBassline.h"
#include "patch/PFContraption.h"
#include "tests/support/GoldenSnapshot.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SignalMeasures.h"

namespace {

using namespace pf::test;

// Runs the bass line's processor in a harness and compares its outlet samples and state with
// values worked out by hand. Bassline builds a harness with a pattern; GatedDc turns it into a
// meter for gate and level, since a constant input leaves only the envelopes to see. The golden
// test renders one busy pattern against a stored table. At 44100 Hz and 120 bpm a beat is 22050
// samples, and 24 ticks to the beat give 918.75. A step is 6 ticks, a bar 96 ticks or 88200
// samples. Outlets are cleared at a known frame, so that an index into them can be turned into a
// tick.
constexpr double kTick = 918.75; // samples per tick at 120 bpm

// A harness around a new bass line at 120 bpm with the pattern given; transport stopped at 0.
std::unique_ptr<ProcessorHarness> Bassline(int gates, int ties = 0, int note = 57)
{
    auto h = ProcessorHarness::Make<PFBassline>();
    PFBassline& b = h->As<PFBassline>();
    // Bit n of gates and ties belongs to step n, so 0x0003 plays steps 0 and 1 only and 0x5555 the
    // even steps.
    b.gates.SetValue(gates);
    b.ties.SetValue(ties);
    for (int n = 0; n < PFBassline::kSteps; ++n)
        b.SetNote(n, note);
    // A new bass line has volume 0; left there, every check for silence would pass whatever the
    // gates, notes or clock did.
    b.volume.SetValue(1.0);
    h->SetTempo(120.0);
    h->SetSongPosition(0.0);
    return h;
}

// The clocked filter on a DC input of 0.5, the filter wide open and the envelope still, after a
// stopped pre-roll in which the filter and the volume's glide settle; then played from 0.
std::unique_ptr<ProcessorHarness> GatedDc(int gates, double volume = 1.0)
{
    auto h = Bassline(gates);
    PFBassline& b = h->As<PFBassline>();
    b.cutoffFreq.SetValue(1.0);
    b.envMod.SetValue(0.0);
    b.volume.SetValue(volume);
    h->Connect(0, Constant(0.5f));
    h->Run(20);
    // Drops the 5120 samples of the pre-roll, so that index 0 is the sample of tick 0 and a test
    // can find a tick at its number times kTick.
    h->ClearOutlets();
    h->SetSongPosition(0.0);
    h->Play();
    return h;
}

TEST(BasslineType, MakerAndPropertyTable)
{
    PFContraptionMaker& maker = pf::BasslineMaker();
    EXPECT_EQ(maker.TypeName(), "Bassline");
    EXPECT_EQ(maker.Category(), "Signal Generators");
    EXPECT_EQ(maker.HelpContext(), 1006);
    EXPECT_FALSE(maker.HasUniqueNames());
    std::unique_ptr<PFContraption> c(maker.CreateContraption(""));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->InletCount(), 1);
    EXPECT_EQ(c->OutletCount(), 1);
    EXPECT_EQ(c->Processor().Context(), nullptr);

    // The order is checked too, as the loop compares by index. The pattern words and note strings
    // have the range 0 to 0, which does not bound their values: Gates starts at 0xFFFF.
    struct Row {
        const char* name;
        SGPropertyKind kind;
        double min, max;
    } const rows[] = {
        {"Volume", SGKindDouble, 0, 1},   {"Mute", SGKindBool, 0, 1},      {"Waveform", SGKindInt, 0, 1},
        {"CutoffFreq", SGKindDouble, 0, 1}, {"Resonance", SGKindDouble, 0, 1}, {"EnvMod", SGKindDouble, 0, 1},
        {"Decay", SGKindDouble, 0, 1},    {"Accent", SGKindDouble, 0, 1},  {"Overdrive", SGKindDouble, 0, 1},
        {"LFORate", SGKindDouble, 0, 1},  {"LFODepth", SGKindDouble, 0, 1}, {"Gates", SGKindInt, 0, 0},
        {"Accents", SGKindInt, 0, 0},     {"Ties", SGKindInt, 0, 0},       {"Notes_0", SGKind8Chars, 0, 0},
        {"Notes_1", SGKind8Chars, 0, 0},
    };
    SGPropertyTable& table = c->Properties();
    ASSERT_EQ(table.Count(), 16);
    for (int i = 0; i < 16; ++i) {
        const SGPropertyInfo& info = table.GetPropertyInfo(i);
        EXPECT_EQ(info.Name(), rows[i].name);
        EXPECT_EQ(info.Kind(), rows[i].kind) << rows[i].name;
        EXPECT_EQ(info.Minimum(), rows[i].min) << rows[i].name;
        EXPECT_EQ(info.Maximum(), rows[i].max) << rows[i].name;
        EXPECT_TRUE(info.IsSaved()) << rows[i].name;
        EXPECT_TRUE(table.GetProperty(i).IsChanged()) << rows[i].name;
    }
    auto& b = static_cast<PFBassline&>(c->Processor());
    EXPECT_EQ(b.volume.Get(), 0.0);
    EXPECT_EQ(b.cutoffFreq.Get(), 0.5);
    EXPECT_EQ(b.envMod.Get(), 0.5);
    EXPECT_EQ(b.decay.Get(), 0.5);
    EXPECT_EQ(b.lfoRate.Get(), 0.0);
    EXPECT_EQ(b.gates.Get(), 0xFFFF);
    EXPECT_EQ(b.accents.Get(), 0);
    EXPECT_EQ(b.ties.Get(), 0);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(b.Note(n), 36) << n;
}

TEST(BasslineTables, NoteFrequenciesAndWavetables)
{
    const auto& f = pf::NoteFrequencies();
    // Equal temperament around 440 Hz at note 69, where 12 notes double the frequency: note 57 is
    // 440 / 2 = 220 and note 127 is 440 x 2^(58/12) = 12543.85.
    EXPECT_NEAR(f[0], 8.1758, 1e-4);
    EXPECT_EQ(f[69], 440.0f);
    EXPECT_NEAR(f[57], 220.0, 1e-4);
    EXPECT_NEAR(f[127], 12543.85, 0.01);
    SGFunctionTable saw(1024), square(1024);
    pf::FillBassSaw(saw);
    pf::FillBassSquare(square);
    EXPECT_NEAR(saw[0], 1.05, 1e-6) << "the ramp's top; the sine adds 0 there";
    // Index 512 is half of the 1024-entry cycle, where the sine is zero and -0.7 is left; at 768
    // the sine stands at -1, which gives the -0.27 below.
    EXPECT_NEAR(saw[512], -0.7 + 0.27 * std::sin(M_PI), 1e-5);
    EXPECT_NEAR(saw[768], -0.27, 1e-5) << "the flat part carries only the sine";
    float peak = 0.0f;
    for (uint32_t i = 0; i < 1024; ++i)
        peak = std::fmax(peak, std::fabs(square[i]));
    EXPECT_NEAR(peak, 0.55f, 1e-6);
    EXPECT_GT(square[256], 0.5f);
    EXPECT_LT(square[768], -0.5f);
}

TEST(BasslineVoice, ANewBassLineIsSilent)
{
    auto h = Bassline(0xFFFF);
    // Replaces the 1.0 from Bassline before the first block is processed, so there is no glide
    // down from it to hear. The 400 blocks are longer than a bar, so all 16 gated steps come
    // round.
    h->As<PFBassline>().volume.SetValue(0.0);
    h->Play();
    h->Run(400);
    EXPECT_EQ(Peak(h->Outlet(0)), 0.0);
}

TEST(BasslineVoice, TheGateRisesOverThirtySamplesAtTheTickAndFallsOverSevenHundredHalfAStepLater)
{
    auto h = GatedDc(0x0001);
    h->Run(20);
    const std::vector<float>& out = h->Outlet(0);
    // The attack adds 1/30 a sample and its first sample is already at 1/30, so index 29 is the
    // first at full level and serves as the unit for the ratios.
    const double held = out[29];
    ASSERT_GT(held, 0.2);
    for (int n = 0; n < 30; ++n)
        EXPECT_NEAR(out[static_cast<std::size_t>(n)] / held, (n + 1) / 30.0, 1e-4) << n;
    // The note holds (the amplitude envelope sags slowly, block by block) up to tick 3.
    const std::size_t release = static_cast<std::size_t>(std::floor(3 * kTick)); // 2756
    for (std::size_t i = 30; i < release; ++i)
        ASSERT_GT(out[i], 0.9 * held) << i;
    // Step 0 is not tied, so its gate closes 3 ticks in, at 3 x 918.75 = 2756.25. The last sample
    // before that is the unit for the release, because the level has sagged below held by then.
    const double before = out[release - 1];
    for (int i = 0; i < 700; i += 50)
        EXPECT_NEAR(out[release + static_cast<std::size_t>(i)] / before, 1.0 - (i + 1) / 700.0, 2e-3) << i;
    for (std::size_t i = release + 700; i < out.size(); ++i)
        ASSERT_LE(std::fabs(out[i]), 1e-9 * held) << i;
    // The next bar plays the step again, on tick 96.
    h->ClearOutlets();
    // The first 20 blocks were cleared away, so tick 96, frame 88200, is found at index 88200 -
    // 5120 = 83080. These 330 blocks run on to frame 89600.
    h->Run(350 - 20);
    const std::vector<float>& bar2 = h->Outlet(0);
    const std::size_t at = static_cast<std::size_t>(std::floor(96 * kTick)) - 20 * SGBlockLength;
    EXPECT_LE(std::fabs(bar2[at - 1]), 1e-9);
    EXPECT_GT(bar2[at], 0.0f);
    // The ramp's 30th sample over its first, 30/30 to 1/30. A note begun one sample early would
    // give 15 instead.
    EXPECT_NEAR(bar2[at + 29] / bar2[at], 30.0, 0.01);
}

TEST(BasslineVoice, TheLevelFollowsTheSquareOfTheVolume)
{
    auto loud = GatedDc(0xFFFF, 1.0);
    auto soft = GatedDc(0xFFFF, 0.5);
    loud->Run(8);
    soft->Run(8);
    // These samples lie after the 30-sample attack and before the release at 2756, so the gate is
    // fully open in both and cancels out, leaving 1.0 squared over 0.5 squared = 4.
    for (std::size_t i : {1000u, 1500u, 2000u}) {
        EXPECT_NEAR(loud->Outlet(0)[i] / soft->Outlet(0)[i], 4.0, 0.04) << i;
    }
}

TEST(BasslineVoice, TiedNotesPlayTheirPitch)
{
    for (const int waveform : {PFBassline::kSaw, PFBassline::kSquare}) {
        // With every step gated and tied the note is never released, so the wave runs on unbroken
        // and its zero crossings can be counted.
        auto h = Bassline(0xFFFF, 0xFFFF, 57);
        h->As<PFBassline>().waveform.SetValue(waveform);
        h->As<PFBassline>().cutoffFreq.SetValue(1.0);
        h->Play();
        h->Run(172);
        h->ClearOutlets();
        h->Run(345); // two seconds
        EXPECT_NEAR(ZeroCrossingFrequency(h->Outlet(0)), 220.0, 2.0) << waveform;
        EXPECT_EQ(h->As<PFBassline>().CurrentPitch(), pf::NoteFrequencies()[57]);
    }
}

TEST(BasslineVoice, ATiedStepSlidesToTheNextNoteWithoutANewAttack)
{
    // Step 0 (110 Hz) tied into step 1 (220 Hz); nothing else plays.
    auto h = Bassline(0x0003, 0x0001, 45);
    PFBassline& b = h->As<PFBassline>();
    b.SetNote(1, 57);
    h->Play();
    const double from = pf::NoteFrequencies()[45];
    const double to = pf::NoteFrequencies()[57];
    const double z = PFBassline::SlideWeight();
    // At 120 bpm a block holds one tick at most; the pitch slides after every span: once a block,
    // and once more in a block with a tick. Tick 6 (the second step) falls in block 21.
    int slides = 0;
    for (int block = 0; block < 40; ++block) {
        // The block's start in ticks. A block is 256 / 918.75 = 0.279 ticks long, so block 21 runs
        // from 5.851 to 6.130 and holds tick 6.
        const double start = block * SGBlockLength / kTick;
        // Whether a whole tick lies in the block. A tick exactly on the block's end belongs to the
        // next one, which is why 1e-9 is taken off before the floor.
        const bool tick = std::floor(start + SGBlockLength / kTick - 1e-9) >= std::ceil(start);
        // True while the block starts at or before tick 6, so the condition below holds in block
        // 21 alone. Without it every later block would set the count back to 1.
        const bool sixHandled = std::ceil(start) <= 6.0;
        h->Run();
        if (start + SGBlockLength / kTick > 6.0 && sixHandled)
            slides = 1; // the span after tick 6
        else if (slides > 0)
            slides += tick ? 2 : 1;
        // Each slide leaves the fraction z of the distance to the target. Block 21 counts 1,
        // blocks 22 to 24 bring it to 4, and block 25, which holds tick 7, adds 2 and makes it 6.
        const double expected = slides > 0 ? to + (from - to) * std::pow(z, slides) : from;
        ASSERT_NEAR(b.CurrentPitch(), expected, 1e-9 * to) << "block " << block;
        // Without the tie, step 0 would be released at tick 3 and have faded out in block 13, well
        // before this window around tick 6.
        if (block >= 20 && block <= 25) {
            ASSERT_TRUE(b.NoteSounding()) << "no release or new attack at the tie, block " << block;
        }
    }
    EXPECT_EQ(b.TargetPitch(), to);
    EXPECT_FALSE(b.NoteSounding()) << "step 1 is not tied: released at tick 9";
}

TEST(BasslineVoice, StoppingTheTransportReleasesTheNoteWithin700Samples)
{
    // All steps are tied, so no gate end can release the note and the stop alone must do it.
    auto h = Bassline(0xFFFF, 0xFFFF);
    h->Play();
    h->Run(100);
    ASSERT_TRUE(h->As<PFBassline>().NoteSounding());
    h->Stop();
    // Cleared right after the stop, so that index 0 is the first sample of the release and the
    // ramp has to be over by index 700.
    h->ClearOutlets();
    h->Run(10);
    const std::vector<float>& out = h->Outlet(0);
    EXPECT_GT(Peak(out, 0, 100), 0.05) << "the release ramp";
    EXPECT_LE(Peak(out, 700), 1e-9);
    EXPECT_FALSE(h->As<PFBassline>().NoteSounding());
    // Nothing starts while stopped.
    h->ClearOutlets();
    // Longer than a bar, so a step clock that was still running would start notes here.
    h->Run(400);
    EXPECT_LE(Peak(h->Outlet(0)), 1e-9);
}

TEST(BasslineVoice, MuteTakesEffectAtTheNextBarStartOnly)
{
    auto h = Bassline(0xFFFF);
    PFBassline& b = h->As<PFBassline>();
    h->Play();
    const int64_t barFrames = static_cast<int64_t>(96 * kTick); // 88200
    h->RunFrames(barFrames / 2);
    b.mute.SetValue(true);
    h->ClearOutlets();
    // Read back from the harness, because half a bar, 44100 frames, is not a whole number of
    // 256-sample blocks. The outlet indices below count from this frame.
    const int64_t first = h->Frame();
    h->RunFrames(barFrames + barFrames / 2 - first + 10 * SGBlockLength);
    const std::vector<float>& out = h->Outlet(0);
    const std::size_t barStart = static_cast<std::size_t>(barFrames - first);
    // The window covers frames 84200 to 87200 and takes in step 15 before its release at tick 93,
    // frame 85443.75.
    EXPECT_GT(Peak(out, barStart - 4000, 3000), 0.05) << "the rest of the bar still plays";
    // The 800 samples leave room for a full 700-sample release after the bar start.
    EXPECT_LE(Peak(out, barStart + 800), 1e-9) << "silent from the bar start on";
    EXPECT_TRUE(b.MuteLatched());
    // Unmuted mid-bar: silent up to the next bar start.
    b.mute.SetValue(false);
    h->ClearOutlets();
    const int64_t second = h->Frame();
    // Runs 2000 frames past the bar start at tick 192, far more than the 30 samples a note needs
    // to rise.
    h->RunFrames(2 * barFrames + 2000 - second);
    const std::size_t nextBar = static_cast<std::size_t>(std::floor(192 * kTick)) - static_cast<std::size_t>(second);
    EXPECT_LE(Peak(h->Outlet(0), 0, nextBar), 1e-9);
    EXPECT_GT(Peak(h->Outlet(0), nextBar), 0.05);
}

TEST(BasslineVoice, WithTheInletConnectedTheWaveformDoesNothing)
{
    std::vector<float> heard[2];
    for (int w : {0, 1}) {
        auto h = Bassline(0x5555);
        h->As<PFBassline>().waveform.SetValue(w);
        h->Connect(0, Sine(330.0, 0.5));
        h->Play();
        h->Run(200);
        heard[w] = h->Outlet(0);
    }
    EXPECT_GT(Peak(heard[0]), 0.05);
    // Compared bit for bit, so even a trace of the oscillator mixed into the inlet's signal would
    // show.
    EXPECT_EQ(heard[0], heard[1]) << DescribeBitDifference(heard[0], heard[1]);
}

TEST(BasslineVoice, TheLfoRunsAtItsRateOncePerBlock)
{
    // The three pairs fit 0.02 + 10 x rate squared: a rate of 0.1 gives 0.02 + 10 x 0.01 = 0.12
    // Hz.
    struct Case {
        double rate, hz;
    } const cases[] = {{0.0, 0.02}, {0.1, 0.12}, {1.0, 10.02}};
    for (const Case& c : cases) {
        auto h = Bassline(0);
        h->As<PFBassline>().lfoRate.SetValue(c.rate);
        h->Run();
        // A cycle is 1024 positions and 44100 / 256 = 172.27 blocks pass in a second, so 10.02 Hz
        // moves 1024 x 10.02 / 172.27 = 59.56 positions a block.
        EXPECT_NEAR(h->As<PFBassline>().LfoIncrement(), 1024.0 / ((44100.0 / 256.0) / c.hz), 1e-9) << c.rate;
    }
}

TEST(BasslineVoice, AccentLiftsTheLevelOfAnAccentedStep)
{
    auto plain = GatedDc(0x0001);
    auto lifted = GatedDc(0x0001);
    // Set after the pre-roll but before the first played block, so step 0 already starts accented
    // at tick 0.
    lifted->As<PFBassline>().accents.SetValue(0x0001);
    lifted->As<PFBassline>().accent.SetValue(1.0);
    plain->Run(8);
    lifted->Run(8);
    EXPECT_EQ(lifted->As<PFBassline>().AccentAmount(), 1.0);
    // From the block after the start: (0.16 + 0.7) / 0.7.
    EXPECT_NEAR(lifted->Outlet(0)[1000] / plain->Outlet(0)[1000], 0.86 / 0.7, 1e-3);
}

TEST(BasslineEdges, NoteBytesBelowZeroPlayAsOff)
{
    // The volume is 1 and all 16 gates are on, so only the note value can keep it silent.
    auto h = Bassline(0xFFFF, 0, -100);
    h->Play();
    h->Run(400);
    EXPECT_EQ(Peak(h->Outlet(0)), 0.0);
}

TEST(BasslineEdges, TheHardestDriveStaysWithinTheCurvesPeak)
{
    auto h = Bassline(0xFFFF, 0xAAAA, 30);
    PFBassline& b = h->As<PFBassline>();
    b.cutoffFreq.SetValue(1.0);
    b.resonance.SetValue(1.0);
    b.envMod.SetValue(1.0);
    b.overdrive.SetValue(1.0);
    b.accent.SetValue(1.0);
    b.accents.SetValue(0xFFFF);
    b.waveform.SetValue(1);
    h->Play();
    h->Run(800);
    // At most 2 / D (D = 2) times the level 1.0 x (0.16 + 0.7).
    EXPECT_LE(Peak(h->Outlet(0)), 0.86 * 1.0001);
    // Keeps the bound above from passing on silence.
    EXPECT_GT(Peak(h->Outlet(0)), 0.3);
}

TEST(BasslineEdges, AClockThatCannotBeWalkedPlaysNoTicks)
{
    // A walk that adds a zero or negative length would never reach the end of the block, and NaN
    // fails every ordered comparison.
    for (double samplesPerTick : {0.0, -5.0, double(NAN), double(INFINITY)}) {
        auto h = Bassline(0xFFFF);
        h->Play();
        h->SetSamplesPerTick(samplesPerTick);
        h->Run(50);
        EXPECT_EQ(Peak(h->Outlet(0)), 0.0) << samplesPerTick;
    }
}

TEST(BasslineEdges, AResetBassLinePlaysThePatternAsANewOne)
{
    // The export resets the patch before it renders from the song's start.
    auto used = Bassline(0x6DB6, 0x1111, 40);
    auto fresh = Bassline(0x6DB6, 0x1111, 40);
    for (auto* h : {used.get(), fresh.get()}) {
        PFBassline& b = h->As<PFBassline>();
        b.SetNote(5, 52);
        b.accents.SetValue(0x0421);
        b.accent.SetValue(0.8);
        b.lfoDepth.SetValue(0.7);
        b.resonance.SetValue(0.4);
    }
    used->Play();
    used->KeepOutlets(false);
    used->Run(517); // a bar and a half: a note sounding, the envelopes and LFO moved
    used->Graph().ResetAll();
    // Both bass lines now start from tick 0 with the same settings, so state that survived the
    // reset shows up as a difference in the samples.
    used->SetSongPosition(0.0);
    used->KeepOutlets(true);
    used->ClearOutlets();
    fresh->Play();
    used->Run(400);
    fresh->Run(400);
    EXPECT_GT(Peak(fresh->Outlet(0)), 0.05);
    EXPECT_EQ(used->Outlet(0), fresh->Outlet(0)) << DescribeBitDifference(used->Outlet(0), fresh->Outlet(0));
}

// ---- Golden snapshot

constexpr int kKept = 128;
using Snapshot = std::array<float, kKept>;

// A pattern of slides, accents and rests with every sound value moved off its default, played
// from bar 0 at 120 bpm; 128 samples of block 150 (bar 1, a slide into an accented step) are kept.
Snapshot PatternSnapshot()
{
    // The lowest bit is step 0: steps 2, 5, 8, 11 and 14 rest, and the ties on 0, 3, 6, 9 and 12
    // each lead into a gated step.
    auto h = Bassline(0b1011'0110'1101'1011, 0b0001'0010'0100'1001, 40);
    PFBassline& b = h->As<PFBassline>();
    const int notes[16] = {40, 52, 43, 0, 47, 35, 55, 40, 38, 50, 0, 45, 33, 57, 41, 48};
    for (int n = 0; n < 16; ++n)
        b.SetNote(n, notes[n]);
    // Of the accented steps only 0 and 6 are gated; 2, 5, 11 and 14 are rests.
    b.accents.SetValue(0b0100'1000'0110'0101);
    b.volume.SetValue(0.8);
    b.waveform.SetValue(PFBassline::kSquare);
    b.cutoffFreq.SetValue(0.35);
    b.resonance.SetValue(0.6);
    b.envMod.SetValue(0.7);
    b.decay.SetValue(0.3);
    b.accent.SetValue(0.9);
    b.overdrive.SetValue(0.4);
    b.lfoRate.SetValue(0.5);
    b.lfoDepth.SetValue(0.6);
    h->Play();
    h->Run(150);
    const SGSignal& last = h->LastBlock(0);
    Snapshot s{};
    // Copied out by value because the harness, which owns the block, is destroyed when this
    // function returns.
    std::copy(last.Samples(), last.Samples() + kKept, s.begin());
    return s;
}

// The expected result of PatternSnapshot. It depends on every setting and on the block count
// there, so a deliberate change to either needs a new table.
const Snapshot kPattern = {
    0.0229427f, -0.026813734f, -0.08286513f, -0.14363272f, -0.20741779f, -0.2724318f,
    -0.3368798f, -0.44584402f, -0.57260257f, -0.6507369f, -0.69553596f, -0.69885236f,
    -0.6922602f, -0.6852925f, -0.6780193f, -0.6704151f, -0.66256136f, -0.65160686f,
    -0.630628f, -0.59660745f, -0.54539907f, -0.47183076f, -0.3720386f, -0.33187914f,
    -0.289959f, -0.2474187f, -0.20546287f, -0.16522594f, -0.12783612f, -0.094294526f,
    -0.06553315f, -0.04230782f, -0.025256729f, -0.014806603f, -0.011237084f, -0.014600795f,
    -0.024791945f, -0.04148598f, -0.06420676f, -0.092289284f, -0.1249442f, -0.16124023f,
    -0.20016553f, -0.24062553f, -0.28149998f, -0.3216514f, -0.35997468f, -0.436539f,
    -0.51286334f, -0.5669481f, -0.60352963f, -0.62652326f, -0.6387452f, -0.6418513f,
    -0.63629127f, -0.6213658f, -0.59520274f, -0.5548754f, -0.49649894f, -0.41565394f,
    -0.35232407f, -0.31459036f, -0.2755351f, -0.23626241f, -0.19784163f, -0.1613526f,
    -0.12777893f, -0.09805778f, -0.07297699f, -0.053232227f, -0.039327934f, -0.031646844f,
    -0.03035399f, -0.035482913f, -0.04684065f, -0.06410962f, -0.08676413f, -0.114175625f,
    -0.14554372f, -0.18000337f, -0.21656674f, -0.254232f, -0.2919309f, -0.32863876f,
    -0.36332405f, -0.43557894f, -0.5038493f, -0.55255586f, -0.5854907f, -0.6057602f,
    -0.6155008f, -0.6158445f, -0.60686725f, -0.587621f, -0.55618346f, -0.50974673f,
    -0.44489807f, -0.3679283f, -0.33445954f, -0.29910246f, -0.26288858f, -0.22676839f,
    -0.19182192f, -0.1589077f, -0.12906829f, -0.10290192f, -0.08149179f, -0.05999805f,
    -0.029474432f, 0.008806348f, 0.054000642f, 0.104645595f, 0.15947062f, 0.21681644f,
    0.2751984f, 0.33291006f, 0.41769427f, 0.5405809f, 0.62087977f, 0.6704262f,
    0.6955456f, 0.6887493f, 0.6816531f, 0.67420095f, 0.66649437f, 0.65848583f,
    0.64281046f, 0.6157477f,
};

TEST(BasslineGolden, APatternOfSlidesAndAccents)
{
    // Takes the function, not its result, so the render can be repeated. Each call builds its own
    // harness and carries no state over from the one before.
    ExpectGoldenWithEveryKernelSet("Pattern", PatternSnapshot, kPattern.data(), kKept);
}

} // namespace
