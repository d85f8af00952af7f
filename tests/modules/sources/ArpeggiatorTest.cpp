// The arpeggiator through the processor harness: its type and property table, the tone it holds
// with the transport stopped, the notes it plays on the song clock (the four directions, range and
// cycle transpose, skips and repeats, restarts, an empty or one-key set), ties and the glide, the
// mute latch, the second oscillator's transposition, values beyond the ranges, and a golden
// snapshot.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "modules/sources/PFArpeggiator.h"
#include "signal/SGNoise.h"
#include "signal/SGTextStream.h"
#include "tests/modules/sources/SourceTypeCheck.h"
#include "tests/support/GoldenSnapshot.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SignalMeasures.h"

namespace {

using namespace pf::test;

constexpr double kSamplesPerTick = 918.75; // at 120 beats per minute
constexpr double kStepSamples = 6 * kSamplesPerTick;

double NoteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// An arpeggiator at 120 beats per minute, heard at full volume through oscillator 1 alone as a
// sine, its pitch jumping to each note (the least glide).
std::unique_ptr<ProcessorHarness> Pure()
{
    auto h = ProcessorHarness::Make<PFArpeggiator>();
    PFArpeggiator& a = h->As<PFArpeggiator>();
    a.volume.SetValue(1.0);
    a.osc1Waveform.SetValue(0);
    a.oscBalance.SetValue(0.0);
    a.glide.SetValue(0.0001);
    h->SetTempo(120.0);
    return h;
}

// Arpeggiators made while it lives draw from a known seed (a draw of exactly 0 would repeat a note
// even at RandomRepeat 0).
struct FixedSeed {
    FixedSeed() { pf::SetNoiseSeedSeconds(ProcessorHarness::kDefaultNoiseSeconds); }
    ~FixedSeed() { pf::SetNoiseSeedSeconds(-1); }
};

// The notes of `count` walk moves from a new arpeggiator with the given settings.
template <class Setup>
std::vector<int> Walk(int count, Setup setup)
{
    FixedSeed seed;
    PFArpeggiator a;
    setup(a);
    std::vector<int> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back(a.NextNote());
    return notes;
}

TEST(ArpeggiatorProcessor, MakerAndPropertyTable)
{
    ExpectMaker(pf::ArpeggiatorMaker(), "Arpeggiator", "Beta", 0);
    PFArpeggiator a;
    EXPECT_EQ(a.InletCount(), 0);
    EXPECT_EQ(a.OutletCount(), 1);
    const SGPropertyUnits* u = &SGAbstractUnits::Instance();
    const SGPropertyUnits* f = &SGFractionUnits::Instance();
    ExpectPropertyTable(a.GetPropertyTable(), {
        {"Volume", SGKindDouble, u, 0, 1, "0"},         {"Mute", SGKindBool, u, 0, 1, "0"},
        {"Osc1Waveform", SGKindInt, u, 0, 2, "1"},      {"Osc2Waveform", SGKindInt, u, 0, 2, "1"},
        {"Osc2Transpose", SGKindDouble, u, 0, 24, "0"}, {"DetuneAmount", SGKindDouble, u, 0, 1, "0.05"},
        {"OscBalance", SGKindDouble, u, 0, 1, "0.5"},   {"OscFeedback", SGKindDouble, u, 0, 1, "0"},
        {"Glide", SGKindDouble, u, 0.0001, 1, "0.2"},   {"Direction", SGKindInt, u, 0, 3, "0"},
        {"BaseOctave", SGKindInt, u, 1, 8, "4"},        {"CycleTranspose", SGKindInt, u, 1, 12, "12"},
        {"Range", SGKindInt, u, 1, 8, "1"},             {"RandomSkip", SGKindDouble, f, 0, 1, "0"},
        {"RandomRepeat", SGKindDouble, f, 0, 1, "0"},   {"CycleLength", SGKindInt, u, 0, 1024, "0"},
        {"Notes", SGKindInt, u, 0, 0, "145"},           {"Triggers", SGKindInt, u, 0, 0, "-1"},
        {"Ties", SGKindInt, u, 0, 0, "0"},
    });
}

TEST(ArpeggiatorProcessor, NewIsSilentThenHoldsA440HzToneWhileTheTransportIsStopped)
{
    auto h = ProcessorHarness::Make<PFArpeggiator>();
    h->SetTempo(120.0);
    h->Run(100);
    EXPECT_EQ(Peak(h->Outlet(0)), 0.0) << "Volume 0";
    auto p = Pure();
    p->Run(4 * 173); // the 1 Hz volume glide settles
    p->ClearOutlets();
    p->Run(173);
    EXPECT_NEAR(ZeroCrossingFrequency(p->Outlet(0)), 440.0, 0.05);
    EXPECT_NEAR(Peak(p->Outlet(0)), 1.0, 0.03);
    EXPECT_EQ(p->As<PFArpeggiator>().Pitch(), 440.0f) << "no note is triggered while stopped";
}

// The default set (keys 0, 4, 7) from octave 4 upwards: the first move starts from key 0.
TEST(ArpeggiatorProcessor, DefaultsWalkUpTheTriadOneNotePerSixteenth)
{
    auto h = Pure();
    h->Play();
    h->RunFrames(static_cast<int64_t>(7 * kStepSamples));
    const std::vector<float>& out = h->Outlet(0);
    const int expected[] = {52, 55, 48, 52, 55, 48, 52};
    for (int step = 0; step < 7; ++step) {
        const auto from = static_cast<std::size_t>(step * kStepSamples + 200);
        const double hz = ZeroCrossingFrequency(out, from, 5000);
        EXPECT_NEAR(hz, NoteHz(expected[step]), NoteHz(expected[step]) * 0.003) << "step " << step;
    }
}

TEST(ArpeggiatorProcessor, EachDirectionWalksAsItShould)
{
    struct Case {
        const char* what;
        int direction, range, transpose;
        double skip, repeat;
        int32_t notes;
        std::vector<int> walk;
    };
    const Case cases[] = {
        {"up, two octaves a fifth apart", 0, 2, 7, 0, 0, 145, {52, 55, 55, 59, 62, 48, 52, 55}},
        {"down", 1, 1, 12, 0, 0, 145, {55, 52, 48, 55, 52, 48}},
        {"down, two octaves", 1, 2, 12, 0, 0, 145, {67, 64, 60, 55, 52, 48, 67}},
        {"up and down, ends not repeated", 2, 1, 12, 0, 0, 145, {52, 55, 52, 48, 52, 55, 52, 48}},
        {"up and down, two octaves", 2, 2, 12, 0, 0, 145, {52, 55, 60, 64, 67, 64, 60, 55, 52, 48, 52}},
        {"up, two keys a move", 0, 1, 12, 1.0, 0, 145, {55, 52, 48, 55}},
        {"repeat always: key 0, in the set or not", 0, 1, 12, 0, 1.0, 16, {48, 48, 48, 48}},
        {"an empty set stops at its step limit", 0, 1, 12, 0, 0, 0, {50, 52, 54}},
        {"two octaves of the full set", 0, 2, 12, 0, 0, 0xFFFFFF, {49, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> notes = Walk(static_cast<int>(c.walk.size()), [&](PFArpeggiator& a) {
            a.direction.SetValue(c.direction);
            a.range.SetValue(c.range);
            a.cycleTranspose.SetValue(c.transpose);
            a.randomSkip.SetValue(c.skip);
            a.randomRepeat.SetValue(c.repeat);
            a.notes.SetValue(c.notes);
        });
        EXPECT_EQ(notes, c.walk);
    }
}

TEST(ArpeggiatorProcessor, RandomPicksAnotherKeyOfTheSetEachTime)
{
    FixedSeed seed;
    PFArpeggiator a;
    a.direction.SetValue(PFArpeggiator::kRandom);
    a.range.SetValue(2);
    const std::set<int> allowed = {48, 52, 55, 60, 64, 67};
    std::set<int> heard;
    int last = -1;
    for (int i = 0; i < 300; ++i) {
        const int note = a.NextNote();
        EXPECT_TRUE(allowed.count(note)) << note;
        EXPECT_NE(note, last) << "never the current place again";
        heard.insert(note);
        last = note;
    }
    EXPECT_EQ(heard, allowed);

    // One key in one octave: the search for another place gives up, the walk goes on.
    PFArpeggiator one;
    one.direction.SetValue(PFArpeggiator::kRandom);
    one.notes.SetValue(1 << 5);
    for (int i = 0; i < 100; ++i) {
        const int note = one.NextNote();
        EXPECT_GE(note, 48);
        EXPECT_LE(note, 48 + 31);
    }
}

// With a cycle length the walk starts again every so many steps (counted from song position 0).
TEST(ArpeggiatorProcessor, ACycleLengthRestartsTheWalk)
{
    struct Case {
        int direction;
        int32_t notes;
        int first, second;
    };
    // Down starts from above the top key of the top octave, so key 31 is its first note.
    const Case cases[] = {{PFArpeggiator::kUp, 145, 52, 55},
                          {PFArpeggiator::kDown, 145, 67, 64},
                          {PFArpeggiator::kDown, static_cast<int32_t>(145u | (1u << 31)), 91, 67},
                          {PFArpeggiator::kUpDown, 145, 52, 55}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        auto h = Pure();
        PFArpeggiator& a = h->As<PFArpeggiator>();
        a.cycleLength.SetValue(2);
        a.direction.SetValue(c.direction);
        a.range.SetValue(2);
        a.notes.SetValue(c.notes);
        h->Play();
        for (int step = 0; step < 8; ++step) {
            h->RunFrames(static_cast<int64_t>((step + 1) * kStepSamples) - h->Frame() - 300);
            EXPECT_NEAR(a.TargetPitch(), NoteHz(step % 2 == 0 ? c.first : c.second), 0.01) << step;
        }
    }
}

// Step n plays when bit n of Triggers is set, on tick 6n of the two-bar cycle; nothing while
// the transport is stopped.
TEST(ArpeggiatorProcessor, OnlyTriggeredStepsPlayAndOnlyWhileRunning)
{
    auto h = Pure();
    PFArpeggiator& a = h->As<PFArpeggiator>();
    a.triggers.SetValue((1 << 3) | (1 << 17));
    h->Play();
    std::vector<std::pair<int, float>> changes;
    float last = a.TargetPitch();
    while (h->Frame() < static_cast<int64_t>(2 * 192 * kSamplesPerTick)) {
        h->Run(1);
        if (a.TargetPitch() != last) {
            last = a.TargetPitch();
            changes.push_back({static_cast<int>(h->Frame() / kStepSamples), last});
        }
    }
    // Steps 3 and 17 of two cycles: 52, 55, then 48, 52 (the block that holds the tick).
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].first, 3);
    EXPECT_EQ(changes[1].first, 17);
    EXPECT_EQ(changes[2].first, 32 + 3);
    EXPECT_EQ(changes[3].first, 32 + 17);
    EXPECT_FLOAT_EQ(changes[0].second, static_cast<float>(NoteHz(52)));
    EXPECT_FLOAT_EQ(changes[3].second, static_cast<float>(NoteHz(52)));

    h->Stop();
    h->SetSongPosition(3 * 6 - 0.5);
    h->Run(20);
    EXPECT_EQ(a.TargetPitch(), last) << "stopped: no trigger";
}

// A tie glides into the next step's note; without one the pitch jumps. The glide is a one-pole
// lag with its corner at 1 / (0.25 Glide + 0.0001) Hz.
TEST(ArpeggiatorProcessor, TiesGlideAndStepZeroTiesFromStepThirtyOne)
{
    auto h = Pure();
    PFArpeggiator& a = h->As<PFArpeggiator>();
    a.glide.SetValue(1.0);
    a.triggers.SetValue(static_cast<int32_t>(1u | (1u << 31)));
    a.ties.SetValue(static_cast<int32_t>(1u << 31));
    h->Play();
    h->SetSongPosition(-0.1); // step 0's tick in the first block
    h->Run(1);
    EXPECT_FLOAT_EQ(a.TargetPitch(), static_cast<float>(NoteHz(52)));
    EXPECT_GT(a.Pitch(), 400.0f) << "tied from step 31: a glide from 440 Hz";
    h->SetSongPosition(186.0 - 0.1); // step 31
    h->Run(1);
    EXPECT_FLOAT_EQ(a.TargetPitch(), static_cast<float>(NoteHz(55)));
    EXPECT_FLOAT_EQ(a.Pitch(), a.TargetPitch()) << "no tie into step 31: a jump";
    // Step 0 of the next cycle glides from step 31's note (55) to 48.
    h->SetSongPosition(192.0 - 0.1); // the tick at sample 91
    h->Run(1);
    const double from = NoteHz(55);
    const double to = NoteHz(48);
    EXPECT_FLOAT_EQ(a.TargetPitch(), static_cast<float>(to));
    const double b = 2.0 - std::cos(2.0 * 3.1415926 / 0.2501 / 44100.0);
    const double c = b - std::sqrt(b * b - 1.0);
    for (int blocks : {1, 20, 100}) {
        const double n = 165.0 + 256.0 * (blocks - 1); // samples since the tick
        const double expected = to + (from - to) * std::pow(c, n);
        EXPECT_NEAR(a.Pitch(), expected, std::fabs(from - to) * 0.003) << blocks << " blocks";
        h->Run(blocks == 1 ? 19 : 80);
    }
}

// Mute silences the tone from the first tick of the next two-bar cycle, not at once; the walk
// stands still meanwhile.
TEST(ArpeggiatorProcessor, MuteTakesEffectAtTheCycleStart)
{
    auto h = Pure();
    PFArpeggiator& a = h->As<PFArpeggiator>();
    h->Run(4 * 173);
    h->Play();
    h->SetSongPosition(100.0);
    a.mute.SetValue(true);
    h->ClearOutlets();
    h->Run(static_cast<int>(91 * kSamplesPerTick / 256)); // up to tick 191
    EXPECT_GT(Peak(h->Outlet(0)), 0.9) << "still sounding in the cycle";
    EXPECT_FALSE(a.MuteLatched());
    h->Run(6);
    EXPECT_TRUE(a.MuteLatched());
    const PFArpeggiator::Walk before = a.Position();
    h->ClearOutlets();
    h->Run(400);
    EXPECT_EQ(Peak(h->Outlet(0)), 0.0);
    EXPECT_EQ(a.Position().key, before.key) << "muted: no step moves the walk";
    a.mute.SetValue(false);
    h->Stop();
    h->SetSongPosition(0.0); // the latch follows at tick 0, also while stopped
    h->Run(1);
    EXPECT_FALSE(a.MuteLatched());
}

// Oscillator 2 runs Osc2Transpose semitones above oscillator 1, detuned by up to one more.
TEST(ArpeggiatorProcessor, TheSecondOscillatorIsTransposedAndDetuned)
{
    struct Case {
        double transpose, detune, hz;
    };
    for (const Case c : {Case{12, 0, 880}, Case{7, 0, 440 * 1.4983070768766815}, Case{0, 1, 440 * 1.059463094359},
                         Case{24, 0.5, 1760 * 1.0297315471795}}) {
        auto h = Pure();
        PFArpeggiator& a = h->As<PFArpeggiator>();
        a.osc2Waveform.SetValue(0);
        a.oscBalance.SetValue(1.0);
        a.osc2Transpose.SetValue(c.transpose);
        a.detuneAmount.SetValue(c.detune);
        h->Run(4 * 173);
        h->ClearOutlets();
        h->Run(173);
        EXPECT_NEAR(ZeroCrossingFrequency(h->Outlet(0)), c.hz, c.hz * 1e-4) << c.transpose << " " << c.detune;
    }
}

// Values set in code beyond the ranges (a document's are clamped as they are read) give notes
// inside 0..127 and finite sound; the pattern words may hold any bits.
TEST(ArpeggiatorProcessor, ValuesBeyondTheRangesPlayNotesInsideTheTable)
{
    auto h = Pure();
    PFArpeggiator& a = h->As<PFArpeggiator>();
    a.baseOctave.SetValue(100);
    a.cycleTranspose.SetValue(-5);
    a.range.SetValue(0);
    a.direction.SetValue(9);
    a.cycleLength.SetValue(-3);
    a.glide.SetValue(-1.0);
    a.oscFeedback.SetValue(50.0);
    a.volume.SetValue(3.0);
    a.notes.SetValue(-1);
    h->Play();
    h->Run(2000);
    for (float x : h->Outlet(0))
        ASSERT_TRUE(std::isfinite(x));
    EXPECT_LE(Peak(h->Outlet(0)), 1.5);
    EXPECT_LE(a.TargetPitch(), static_cast<float>(NoteHz(127)));
    EXPECT_GE(a.TargetPitch(), static_cast<float>(NoteHz(116)));

    PFArpeggiator read;
    pf::TextReader in("{ 2, 1, 7, -3, 99, -1, 9, 4, 0, 8, 0, 40, 99, 2, -2, 5000, 3, 5, 7 }");
    read.GetPropertyTable().Read(in);
    ASSERT_FALSE(in.Failed());
    pf::TextWriter out;
    read.GetPropertyTable().Write(out);
    EXPECT_EQ(out.Take(), "{ 1, 1, 2, 0, 24, 0, 1, 1, 0.0001, 3, 1, 12, 8, 1, 0, 1024, 3, 5, 7 }");
}

// Two bars of a tied, skipping, fed-back arpeggio on saw and square; 128 samples of a late block.
TEST(ArpeggiatorProcessor, GoldenSnapshot)
{
    const float kArpeggiator[] = {
        -0.090745136f, -0.10694006f, -0.12330185f, -0.13980423f, -0.1564206f, -0.17312555f,
        -0.18989085f, -0.20669033f, -0.22349735f, 0.09541462f, 0.08634881f, 0.07574058f,
        0.06506161f, 0.054344296f, 0.04361025f, 0.03287985f, 0.02217276f, 0.01150965f,
        0.00090861396f, -0.009613133f, -0.020038543f, -0.030352632f, -0.04054128f, -0.050590906f,
        -0.060491223f, -0.07023082f, -0.07980044f, -0.0891925f, -0.09839979f, -0.10741864f,
        -0.116243795f, -0.12487328f, -0.13330552f, -0.14153929f, -0.14957792f, -0.1574216f,
        -0.16507459f, -0.17254128f, -0.17982595f, -0.18693611f, -0.19387779f, -0.20066129f,
        -0.20729212f, -0.21378292f, -0.22014154f, -0.22637998f, -0.23250854f, -0.2385397f,
        -0.24448442f, -0.2503551f, -0.25616568f, -0.26192677f, -0.26765174f, -0.27335364f,
        -0.27904412f, -0.28473592f, -0.29044217f, -0.29617408f, -0.30194256f, -0.3077596f,
        -0.31363666f, -0.3195834f, -0.32560924f, -0.3317241f, -0.3379364f, -0.34425387f,
        -0.35068393f, -0.35723332f, -0.3639077f, -0.37071222f, -0.37765124f, -0.38472852f,
        -0.39194646f, -0.39930746f, -0.40681234f, -0.41446158f, -0.42225492f, -0.43019125f,
        -0.4382686f, 0.035682023f, 0.465325f, 0.4413364f, 0.40704703f, 0.37310714f,
        0.3395956f, 0.30651134f, 0.27384925f, 0.2416016f, 0.20975909f, 0.17831017f,
        0.14724275f, 0.11654178f, 0.08619231f, 0.056177452f, 0.026479293f, -0.0029197447f,
        -0.03139746f, -0.038371354f, -0.045222215f, -0.052061662f, -0.05888966f, -0.06570645f,
        -0.072511315f, -0.07930433f, -0.086085714f, -0.09285585f, -0.099614926f, -0.10636407f,
        -0.11310476f, -0.11983853f, -0.12656751f, -0.13329297f, -0.14001739f, -0.14674431f,
        -0.15347558f, -0.16021478f, -0.16696626f, -0.17373249f, -0.18051954f, -0.1873295f,
        -0.19416767f, -0.20103925f, -0.20794703f, -0.21489795f, -0.2218961f, -0.22894603f,
        -0.23605247f, -0.24322015f,
    };
    auto run = [] {
        auto h = ProcessorHarness::Make<PFArpeggiator>();
        PFArpeggiator& a = h->As<PFArpeggiator>();
        h->SetTempo(133.0);
        a.volume.SetValue(0.8);
        a.osc2Transpose.SetValue(7.0);
        a.oscFeedback.SetValue(0.3);
        a.oscBalance.SetValue(0.35);
        a.glide.SetValue(0.05);
        a.direction.SetValue(PFArpeggiator::kUpDown);
        a.range.SetValue(3);
        a.cycleTranspose.SetValue(5);
        a.randomSkip.SetValue(0.3);
        a.notes.SetValue(0x891);
        a.triggers.SetValue(0x5B5B5B5B);
        a.ties.SetValue(0x22222222);
        h->Play();
        h->Run(300);
        const SGSignal& last = h->LastBlock(0);
        return std::vector<float>(last.Samples(), last.Samples() + 128);
    };
    ExpectGoldenWithEveryKernelSet("Arpeggiator", run, kArpeggiator, 128);
}

} // namespace
