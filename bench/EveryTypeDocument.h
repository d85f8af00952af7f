#pragma once
// The every-type document (bench/every-type.pfz): one contraption of every contraption type the
// program's libraries register - the sources and granulators, the effects, busses and mixers, the
// sound-card and auxiliary inputs and outputs, and the plug-in host with the test plug-in tp_gain -
// patched the way a user would: five mono lines (a source through its insert effects) trimmed and
// routed by the octal gain and the 8x8 matrix into a cascade of mono busses and mixers, the pan-pot
// mixers placing that cascade in the stereo field, the stereo sources (loop player, grain blower,
// the SoundIn file, the granulators, the spatialiser, the reverb on its send and the silent
// auxiliary inputs) in a cascade of stereo busses and mixers, the two cascades through the quad
// gain and the 4x4 matrix onto the crossfader, and the crossfader through the stereo equaliser, the
// stereo delay, the plug-in and the stereo gain to SoundOut. The auxiliary outputs take sends.
// Every contraption with outlets lies on a path to an output, so the graph runs all of them. The
// song runs at 120 beats a minute; the soundfile users name the shipped test soundfiles
// tests/data/loop.wav and grains.wav by their bare names, found through the soundfile search
// directories.
//
// The plug-in type is named by the library's file name, "tp_gain": any build of the project has
// it among the test plug-ins; the program knows it once tp_gain.so lies in its "VSTplugins" folder.
//
// EveryTypeMakers registers the makers (and unregisters them when it goes); BuildEveryTypeDocument
// fills a document with the patch; StartSoundInFile starts the SoundIn file as its play button
// does (a document opened leaves it stopped).

#include <dlfcn.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/PFIOContraptionMakers.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/SoundfilePath.h"
#include "engine/SoundfileSearchPaths.h"
#include "modules/effects/EffectMakers.h"
#include "modules/sources/SourceMakers.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "signal/SGProperty.h"
#include "signal/SGPropertyTable.h"
#include "tests/support/PropertyValues.h"
#include "tests/vst/plugins/TestPluginProbe.h"
#include "vst/VSTContraptionMaker.h"

namespace pf::bench {

inline constexpr const char* kEveryTypePlugin = "tp_gain";

// Every maker of the program's libraries and the test plug-in's maker, registered while it lives.
// A type registered already (a plug-in folder scanned before) keeps its maker.
class EveryTypeMakers {
public:
    explicit EveryTypeMakers(const std::string& pluginFolder)
        : plugin_(kEveryTypePlugin, pluginFolder + "/" + kEveryTypePlugin + ".so")
    {
        std::vector<PFContraptionMaker*> makers = {&pf::SoundInMaker(), &pf::SoundOutMaker()};
        for (PFContraptionMaker* maker : pf::AuxOutMakers())
            makers.push_back(maker);
        for (PFContraptionMaker* maker : pf::AuxInMakers())
            makers.push_back(maker);
        for (PFContraptionMaker* maker : pf::SourceMakers())
            makers.push_back(maker);
        for (PFContraptionMaker* maker : pf::EffectMakers())
            makers.push_back(maker);
        makers.push_back(&plugin_);
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        for (PFContraptionMaker* maker : makers) {
            if (PFContraptionMaker* known = factory.FindMaker(maker->TypeName())) {
                all_.push_back(known);
                continue;
            }
            if (factory.RegisterMaker(*maker) < 0)
                throw std::runtime_error("the type " + maker->TypeName() + " cannot be registered");
            registered_.push_back(maker);
            all_.push_back(maker);
        }
    }
    ~EveryTypeMakers()
    {
        for (PFContraptionMaker* maker : registered_)
            PFContraptionFactory::Instance().UnregisterMaker(*maker);
    }
    EveryTypeMakers(const EveryTypeMakers&) = delete;
    EveryTypeMakers& operator=(const EveryTypeMakers&) = delete;

    // Every type's maker.
    const std::vector<PFContraptionMaker*>& All() const { return all_; }

    // The test plug-in keeps a log of its calls for the host's tests, which locks and allocates in
    // every block: off, once the library is loaded, so the render measures the host and not it.
    void QuietenPlugin() const
    {
        auto* maker = dynamic_cast<VSTContraptionMaker*>(PFContraptionFactory::Instance().FindMaker(kEveryTypePlugin));
        if (maker == nullptr)
            return;
        void* library = dlopen(maker->LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr)
            return;
        if (auto probe = reinterpret_cast<pf::test::TestPluginProbeProc>(dlsym(library, "tp_probe")))
            probe()->keepLog = false;
        dlclose(library); // the host's own reference keeps it loaded
    }

private:
    VSTContraptionMaker plugin_;
    std::vector<PFContraptionMaker*> all_;
    std::vector<PFContraptionMaker*> registered_;
};

// Relative soundfile names are looked for in the folder alone, as the program looks for them in its
// search directories; ForgetSoundfileFolder undoes it.
inline void FindSoundfilesIn(const std::string& folder)
{
    pf::SoundfileSearchState state;
    state.searchList = {folder + "/"};
    pf::SetSoundfileSearchState(state);
    pf::SetSoundfileResolver(pf::FindSoundfile);
}
inline void ForgetSoundfileFolder()
{
    pf::SetSoundfileResolver(nullptr);
    pf::SetSoundfileSearchState({});
}

// Starts the SoundIn contraption's file from its beginning, looping, as its play button does.
inline void StartSoundInFile(PFIOContraptionPool& pool)
{
    if (PFSoundIn* in = pool.GetSoundIn()) {
        in->location.SetValue(0.0);
        in->active.SetValue(true);
    }
}

namespace detail {

// An outlet of a contraption.
struct Out {
    PFContraption* c;
    int k;
};

class Builder {
public:
    explicit Builder(PFDocument& doc) : doc_(doc) {}

    // A contraption of the type at a place in the patcher (column, row of a grid).
    PFContraption* Make(const std::string& type, int column, int row)
    {
        PFContraption* c = doc_.CreateContraptionByType(type);
        if (c == nullptr)
            throw std::runtime_error("no " + type + " could be made");
        c->SetPatcherPosition(20 + 130 * column, 20 + 50 * row);
        return c;
    }
    void Connect(Out from, PFContraption* to, int inlet)
    {
        if (!doc_.Connect(*from.c, from.k, *to, inlet))
            throw std::runtime_error("cannot connect " + from.c->Name() + " to " + to->Name());
    }
    // Numbers of every kind; a range's two ends; text.
    static SGProperty& Find(PFContraption* c, const std::string& name)
    {
        SGPropertyTable& table = c->Properties();
        for (int i = 0; i < table.Count(); ++i) {
            if (table.GetPropertyInfo(i).Name() == name)
                return table.GetProperty(i);
        }
        throw std::runtime_error(c->Name() + " has no value " + name);
    }
    static void Set(PFContraption* c, const std::string& name, double value)
    {
        if (!pf::test::SetNumber(Find(c, name), value))
            throw std::runtime_error(c->Name() + ": " + name + " is no number");
    }
    static void Set(PFContraption* c, const std::string& name, double low, double high)
    {
        SGProperty& p = Find(c, name);
        if (p.Kind() != SGKindRange)
            throw std::runtime_error(c->Name() + ": " + name + " is no range");
        static_cast<SGRangeProperty&>(p).SetValue(static_cast<float>(low), static_cast<float>(high));
    }
    static void SetText(PFContraption* c, const std::string& name, const char* text) { Find(c, name).SetValue(text); }

private:
    PFDocument& doc_;
};

} // namespace detail

// Clears the document and builds the patch in it; throws std::runtime_error naming what failed.
inline void BuildEveryTypeDocument(PFDocument& doc)
{
    using detail::Out;
    detail::Builder b(doc);
    auto set = [](PFContraption* c, std::initializer_list<std::pair<const char*, double>> values) {
        for (const auto& [name, value] : values)
            detail::Builder::Set(c, name, value);
    };
    doc.Clear();
    doc.SetTempo(120.0);

    // ---- Five mono lines: a source and its insert effects.
    PFContraption* bass = b.Make("Bassline", 0, 0);
    set(bass, {{"Volume", 0.5}, {"Waveform", 1}, {"CutoffFreq", 0.35}, {"Resonance", 0.6}, {"EnvMod", 0.5},
               {"Decay", 0.4}, {"Accent", 0.5}, {"Overdrive", 0.2}, {"LFORate", 0.3}, {"LFODepth", 0.2},
               {"Gates", 0x9B9B}, {"Accents", 0x0811}, {"Ties", 0x0102}});
    PFContraption* shaper = b.Make("Shaper", 1, 0);
    set(shaper, {{"InputGain", 0.7}, {"OutputGain", 0.6}, {"Weight_0", 1.0}, {"Weight_2", 0.3}, {"Weight_4", 0.1}});
    PFContraption* grunge = b.Make("DigiGrunge", 2, 0);
    set(grunge, {{"InputGain", 1.0}, {"BitDepth", 12}, {"Decimation", 2}});
    PFContraption* mEq = b.Make("MParaEQ", 3, 0);
    set(mEq, {{"LSGain", 4}, {"BP1CenterFrequency", 800}, {"BP1Bandwidth", 400}, {"BP1Gain", -6},
              {"HSGain", -3}});
    b.Connect({bass, 0}, shaper, 0);
    b.Connect({shaper, 0}, grunge, 0);
    b.Connect({grunge, 0}, mEq, 0);

    PFContraption* arp = b.Make("Arpeggiator", 0, 1);
    set(arp, {{"Volume", 0.4}, {"Osc2Transpose", 7}, {"Glide", 0.05}, {"Direction", 2}, {"Range", 2},
              {"Notes", 0x891}, {"Triggers", 0x5B5B5B5B}, {"Ties", 0x22222222}});
    PFContraption* flanger = b.Make("Flanger", 1, 1);
    set(flanger, {{"Rate", 0.25}, {"Feedback", 0.6}, {"WetDryMix", 0.5}});
    PFContraption* phaser = b.Make("Phaser", 2, 1);
    set(phaser, {{"Rate", 0.4}, {"Feedback", 0.5}, {"Depth", 0.8}});
    b.Connect({arp, 0}, flanger, 0);
    b.Connect({flanger, 0}, phaser, 0);

    PFContraption* harmonics = b.Make("10Harmonics", 0, 2);
    set(harmonics, {{"Frequency", 110}, {"Gain", 0.3}, {"Amp_0", 1.0}, {"Amp_1", 0.5}, {"Amp_2", 0.33},
                    {"Amp_4", 0.2}, {"Amp_6", 0.1}});
    PFContraption* combs = b.Make("5Combs", 1, 2);
    set(combs, {{"InputGain", 0.2}, {"ReverbTime_0", 0.8}, {"ReverbTime_1", 0.9}, {"ReverbTime_2", 1.0},
                {"ReverbTime_3", 1.1}, {"ReverbTime_4", 1.2}});
    PFContraption* rissetFilters = b.Make("RissetFilters", 2, 2);
    set(rissetFilters, {{"Rate", 0.2}, {"MaxFilters", 8}, {"FilterQ", 0.3}});
    b.Connect({harmonics, 0}, combs, 0);
    b.Connect({combs, 0}, rissetFilters, 0);

    PFContraption* testGen = b.Make("TestGen", 0, 3);
    set(testGen, {{"Amplitude", 0.2}, {"Frequency", 220}, {"Waveform", 1}});
    PFContraption* rissetTones = b.Make("RissetTones", 0, 4);
    set(rissetTones, {{"Rate", 0.2}, {"MaxOscillators", 12}});
    PFContraption* ring = b.Make("RingAM", 1, 3);
    PFContraption* invert = b.Make("Invert", 2, 3);
    PFContraption* mGain = b.Make("MGain", 3, 3);
    set(mGain, {{"Gain", 0.8}});
    b.Connect({testGen, 0}, ring, 0);
    b.Connect({rissetTones, 0}, ring, 1);
    b.Connect({ring, 0}, invert, 0);
    b.Connect({invert, 0}, mGain, 0);

    PFContraption* drums = b.Make("Drums", 0, 5);
    detail::Builder::SetText(drums, "File_0", "loop.wav");
    detail::Builder::SetText(drums, "File_1", "grains.wav");
    set(drums, {{"Volume", 0.7}, {"Volume_0", 0.8}, {"Volume_1", 0.4}, {"Gates_0", 0x11111111},
                {"Gates_1", 0x04440444}});

    // Their trims and the routing of the five lines (the drums also to two sends).
    PFContraption* oGain = b.Make("OGain", 4, 0);
    set(oGain, {{"Gain", 0.9}});
    PFContraption* matrix8 = b.Make("8x8Matrix", 5, 0);
    set(matrix8, {{"FadeTime", 20}, {"Gate1_1", 1}, {"Gate2_2", 1}, {"Gate3_3", 1}, {"Gate4_4", 1}, {"Gate5_5", 1},
                  {"Gate5_7", 1}, {"Gate2_8", 1}});
    const Out lines[] = {{mEq, 0}, {phaser, 0}, {rissetFilters, 0}, {mGain, 0}, {drums, 0}};
    for (int i = 0; i < 5; ++i) {
        b.Connect(lines[i], oGain, i);
        b.Connect({oGain, i}, matrix8, i);
    }
    std::vector<Out> mono;
    for (int i = 0; i < 5; ++i)
        mono.push_back({matrix8, i});

    // The mono cascade: each bus or mixer takes the one before it and one line more.
    Out cascade = mono[0];
    int next = 1;
    int column = 6;
    for (const char* type : {"M2Buss", "M3Buss", "M4Buss", "M6Buss", "M8Buss", "M12Buss"}) {
        PFContraption* buss = b.Make(type, column++, 0);
        b.Connect(cascade, buss, 0);
        b.Connect(mono[static_cast<std::size_t>(next++ % 5)], buss, 1);
        cascade = {buss, 0};
    }
    column = 6;
    for (const char* type : {"M2Mixer", "M3Mixer", "M4Mixer", "M6Mixer", "M8Mixer", "M12Mixer"}) {
        PFContraption* mixer = b.Make(type, column++, 1);
        // The busses add up: the first mixer brings the sum down.
        set(mixer, {{"MasterGain", 0.9}, {"Gain_0", type == std::string("M2Mixer") ? 0.3 : 0.9}, {"Gain_1", 0.4}});
        b.Connect(cascade, mixer, 0);
        b.Connect(mono[static_cast<std::size_t>(next++ % 5)], mixer, 1);
        cascade = {mixer, 0};
    }
    // The pan-pot mixers: the first places the mono cascade, each later one takes the one before
    // it hard left and right and places one line more.
    Out panLeft{}, panRight{};
    column = 6;
    for (const char* type : {"P2Mixer", "P3Mixer", "P4Mixer", "P6Mixer", "P8Mixer", "P12Mixer"}) {
        PFContraption* mixer = b.Make(type, column++, 2);
        int inlet = 0;
        if (panLeft.c == nullptr) {
            set(mixer, {{"MasterGain", 0.9}, {"Gain_0", 0.9}, {"Pan_0", 0.5}});
            b.Connect(cascade, mixer, inlet++);
        } else {
            set(mixer, {{"MasterGain", 0.9}, {"Gain_0", 0.9}, {"Pan_0", 0.0}, {"Gain_1", 0.9}, {"Pan_1", 1.0}});
            b.Connect(panLeft, mixer, inlet++);
            b.Connect(panRight, mixer, inlet++);
        }
        const double pan = 0.2 + 0.15 * (next % 5);
        detail::Builder::Set(mixer, "Gain_" + std::to_string(inlet), 0.3);
        detail::Builder::Set(mixer, "Pan_" + std::to_string(inlet), pan);
        b.Connect(mono[static_cast<std::size_t>(next++ % 5)], mixer, inlet);
        panLeft = {mixer, 0};
        panRight = {mixer, 1};
    }

    // ---- The stereo sources.
    std::vector<std::pair<Out, Out>> stereo;
    PFContraption* loop = b.Make("LoopPlayer", 0, 7);
    detail::Builder::SetText(loop, "File", "loop.wav");
    set(loop, {{"BarCount", 1}, {"Stretch", 1}});
    stereo.push_back({{loop, 0}, {loop, 1}});
    PFContraption* bubbles = b.Make("BubbleBlower", 0, 8);
    detail::Builder::SetText(bubbles, "File", "grains.wav");
    set(bubbles, {{"Density", 25}, {"MaxGrains", 12}});
    detail::Builder::Set(bubbles, "Amplitude", 0.3, 0.5);
    detail::Builder::Set(bubbles, "Panning", 0.2, 0.8);
    detail::Builder::Set(bubbles, "PitchScaler", 0.9, 1.1);
    stereo.push_back({{bubbles, 0}, {bubbles, 1}});
    PFContraption* soundIn = b.Make("SoundIn", 0, 9);
    detail::Builder::SetText(soundIn, "InputFile", "loop.wav");
    set(soundIn, {{"UseADC", 0}, {"Loop", 1}});
    stereo.push_back({{soundIn, 0}, {soundIn, 1}});
    // The granulators on two lines, as effects.
    PFContraption* dlGranulator = b.Make("DLGranulator", 1, 5);
    set(dlGranulator, {{"Feedback", 0.3}, {"WetDryMix", 0.6}, {"MaxGrains", 12}});
    detail::Builder::Set(dlGranulator, "Amplitude", 0.5, 0.7);
    detail::Builder::Set(dlGranulator, "DelayTime", 50, 400);
    b.Connect({drums, 0}, dlGranulator, 0);
    stereo.push_back({{dlGranulator, 0}, {dlGranulator, 1}});
    PFContraption* nebuliser = b.Make("Nebuliser", 3, 1);
    set(nebuliser, {{"WetDryMix", 0.7}, {"MaxGrains", 12}});
    detail::Builder::Set(nebuliser, "Amplitude", 0.5, 0.7);
    detail::Builder::Set(nebuliser, "DelayTime", 20, 300);
    detail::Builder::Set(nebuliser, "FilterFrequency", 300, 3000);
    b.Connect({phaser, 0}, nebuliser, 0);
    stereo.push_back({{nebuliser, 0}, {nebuliser, 1}});
    // The spatialiser moves the ten harmonics' line around; its send feeds the reverb.
    PFContraption* spat = b.Make("SSpat", 3, 2);
    set(spat, {{"Velocity", 0.3}});
    b.Connect({rissetFilters, 0}, spat, 0);
    stereo.push_back({{spat, 0}, {spat, 1}});
    PFContraption* reverb = b.Make("NastyReverb", 4, 2);
    set(reverb, {{"ReverbTime", 2.0}, {"WetDryMix", 1.0}});
    b.Connect({spat, 2}, reverb, 0);
    stereo.push_back({{reverb, 0}, {reverb, 1}});
    // The auxiliary inputs: silent without a device, but patched as a user's would be.
    int row = 10;
    for (PFContraptionMaker* maker : pf::AuxInMakers()) {
        PFContraption* in = b.Make(maker->TypeName(), 0, row++);
        stereo.push_back({{in, 0}, {in, 1}});
    }

    // The stereo cascade: each bus or mixer takes the one before it and one pair more.
    std::pair<Out, Out> pair = stereo[0];
    std::size_t source = 1;
    column = 6;
    for (const char* type : {"S2Buss", "S3Buss", "S4Buss", "S6Buss", "S8Buss", "S12Buss"}) {
        PFContraption* buss = b.Make(type, column++, 4);
        b.Connect(pair.first, buss, 0);
        b.Connect(pair.second, buss, 1);
        b.Connect(stereo[source % stereo.size()].first, buss, 2);
        b.Connect(stereo[source % stereo.size()].second, buss, 3);
        ++source;
        pair = {{buss, 0}, {buss, 1}};
    }
    column = 6;
    for (const char* type : {"S2Mixer", "S3Mixer", "S4Mixer", "S6Mixer", "S8Mixer", "S12Mixer"}) {
        PFContraption* mixer = b.Make(type, column++, 5);
        set(mixer, {{"MasterGain", 0.9}, {"Gain_0", type == std::string("S2Mixer") ? 0.25 : 0.9}, {"Gain_1", 0.3}});
        b.Connect(pair.first, mixer, 0);
        b.Connect(pair.second, mixer, 1);
        b.Connect(stereo[source % stereo.size()].first, mixer, 2);
        b.Connect(stereo[source % stereo.size()].second, mixer, 3);
        ++source;
        // The last mixer takes every pair left.
        for (int p = 2; type == std::string("S12Mixer") && source < stereo.size(); ++p, ++source) {
            detail::Builder::Set(mixer, "Gain_" + std::to_string(p), 0.3);
            b.Connect(stereo[source].first, mixer, 2 * p);
            b.Connect(stereo[source].second, mixer, 2 * p + 1);
        }
        pair = {{mixer, 0}, {mixer, 1}};
    }

    // ---- The master section.
    PFContraption* qGain = b.Make("QGain", 12, 2);
    set(qGain, {{"Gain", 0.8}});
    PFContraption* matrix4 = b.Make("4x4Matrix", 13, 2);
    set(matrix4, {{"FadeTime", 20}, {"Gate1_1", 1}, {"Gate2_2", 1}, {"Gate3_3", 1}, {"Gate4_4", 1}});
    PFContraption* fader = b.Make("Crossfader", 14, 2);
    set(fader, {{"Fade", 0.5}, {"MasterGain", 0.8}});
    b.Connect(pair.first, qGain, 0);
    b.Connect(pair.second, qGain, 1);
    b.Connect(panLeft, qGain, 2);
    b.Connect(panRight, qGain, 3);
    for (int i = 0; i < 4; ++i) {
        b.Connect({qGain, i}, matrix4, i);
        b.Connect({matrix4, i}, fader, i);
    }
    PFContraption* sEq = b.Make("SParaEQ", 15, 2);
    set(sEq, {{"LSCutoffFrequency", 80}, {"LSGain", 2}, {"HSCutoffFrequency", 8000}, {"HSGain", 1.5}});
    PFContraption* delay = b.Make("SDelay", 16, 2);
    set(delay, {{"LeftDelay", 375}, {"RightDelay", 250}, {"Feedback", 0.25}, {"WetDryMix", 0.3}});
    PFContraption* plugin = b.Make(kEveryTypePlugin, 17, 2);
    detail::Builder::Set(plugin, "Gain", 0.8);
    PFContraption* sGain = b.Make("SGain", 18, 2);
    set(sGain, {{"Gain", 2.0}});
    PFContraption* out = b.Make("SoundOut", 19, 2);
    PFContraption* chain[] = {fader, sEq, delay, plugin, sGain, out};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        b.Connect({chain[i], 0}, chain[i + 1], 0);
        b.Connect({chain[i], 1}, chain[i + 1], 1);
    }

    // ---- Sends to the auxiliary outputs.
    const std::pair<Out, Out> sends[] = {
        {{matrix8, 6}, {matrix8, 7}}, {{reverb, 0}, {reverb, 1}}, {{delay, 0}, {delay, 1}},
        {{loop, 0}, {loop, 1}},       {{bubbles, 0}, {bubbles, 1}}, {{panLeft}, {panRight}},
        {{fader, 0}, {fader, 1}}};
    row = 4;
    std::size_t send = 0;
    for (PFContraptionMaker* maker : pf::AuxOutMakers()) {
        PFContraption* aux = b.Make(maker->TypeName(), 19, row++);
        b.Connect(sends[send].first, aux, 0);
        b.Connect(sends[send].second, aux, 1);
        ++send;
    }
    doc.ResetProcessors();
}

} // namespace pf::bench
