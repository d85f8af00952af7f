// The test plug-ins: one source built into many small libraries, each a compile definition away
// from the others (see CMakeLists.txt beside it). Well-behaved ones: a gain, a summing gain without
// the replacing routine, a synthesiser with an editor of its own and a chunk (in one variant a chunk
// that holds its whole state), one without parameters, one whose long parameter names are alike in
// their first eight characters, one that does nothing (for the benchmark). Misbehaving ones: no entry point, an entry
// point that answers none, a record without a dispatcher, a wrong magic word, a wrong identify
// answer (or the older 0, which is fine), start values outside 0..1, absurd parameter or channel counts, a parameter count that changes between instances,
// calls to the host before it is opened, an exception or a long stall while it opens, floating-point
// exceptions unmasked as it loads, and automation from the audio thread.

#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/vst/plugins/TestPluginProbe.h"

#if defined(TP_X11)
#include <X11/Xlib.h>
#endif

namespace {

using pf::test::TestPluginCall;
using pf::test::TestPluginProbe;
namespace op = pf::vst::op;

// ---- The variant's description

struct Config {
    int32_t inputs = 2;
    int32_t outputs = 2;
    int32_t parameters = 0;
    int32_t flags = pf::vst::kVSTFlagCanReplace;
    int32_t uniqueId = pf::vst::FourCharCode('T', 'p', 'X', 'x');
    int32_t magic = pf::vst::kVSTMagic;
    int32_t identify = pf::vst::kVSTIdentifyAnswer;
    bool dispatcher = true;
    bool entryAnswersNone = false;
    bool growingParameters = false;
    bool callsHostEarly = false;
    bool throwsOnOpen = false;
    int stallOnOpenMs = 0;
    bool answersEditorRect = true;
    const char* const* names = nullptr;
    int nameCount = 0;
};

#if defined(TP_GAIN)
// The last name is longer than any text field of the interface: the host must survive it.
const char* const kNames[] = {"Gain", "Pan", "  Long Name X that goes on far beyond every buffer a careless host "
                                             "might give it, and then some more to be sure"};
Config MakeConfig()
{
    Config c;
    c.parameters = 3;
    c.uniqueId = pf::vst::FourCharCode('T', 'p', 'G', 'n');
    c.names = kNames;
    c.nameCount = 3;
    return c;
}
#elif defined(TP_WIDE)
// Texts as long as the host takes them: names of up to eight letters, values of nine characters.
const char* const kNames[] = {"Damping", "Feedback", "Mixture"};
Config MakeConfig()
{
    Config c;
    c.parameters = 3;
    c.uniqueId = pf::vst::FourCharCode('T', 'p', 'W', 'd');
    c.names = kNames;
    c.nameCount = 3;
    return c;
}
#elif defined(TP_ACCUM)
const char* const kNames[] = {"Level"};
Config MakeConfig()
{
    Config c;
    c.inputs = 1;
    c.outputs = 1;
    c.parameters = 1;
    c.flags = 0;
    c.uniqueId = pf::vst::FourCharCode('T', 'p', 'A', 'c');
    c.names = kNames;
    c.nameCount = 1;
    return c;
}
#elif defined(TP_COLLIDE)
// Long names that are alike in their first eight characters, and one that looks like a repeat's key.
const char* const kNames[] = {"Threshold Low", "Threshold High", "Threshold Knee", "Frequency 1",
                              "Gain #2",       "Frequency 2",    "Gain",           "Gain"};
Config MakeConfig()
{
    Config c;
    c.parameters = 8;
    c.uniqueId = pf::vst::FourCharCode('T', 'p', 'C', 'o');
    c.names = kNames;
    c.nameCount = 8;
    return c;
}
#elif defined(TP_SYNTH)
const char* const kNames[] = {"Freq", "Level"};
Config MakeConfig()
{
    Config c;
    c.inputs = 0;
    c.outputs = 2;
    c.parameters = 2;
    c.flags = pf::vst::kVSTFlagCanReplace | pf::vst::kVSTFlagHasEditor | pf::vst::kVSTFlagProgramsAreChunks;
    c.uniqueId = pf::vst::FourCharCode('T', 'p', 'S', 'y');
    c.names = kNames;
    c.nameCount = 2;
#if defined(TP_NO_RECT)
    c.answersEditorRect = false;
#endif
    return c;
}
#elif defined(TP_NULL)
const char* const kNames[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
Config MakeConfig()
{
    Config c;
    c.parameters = 8;
    c.uniqueId = pf::vst::FourCharCode('T', 'p', 'N', 'l');
    c.names = kNames;
    c.nameCount = 8;
    return c;
}
#else
const char* const kNames[] = {"One"};
Config MakeConfig()
{
    Config c;
    c.parameters = 1;
    c.names = kNames;
    c.nameCount = 1;
#if defined(TP_PARAMETERS)
    c.parameters = TP_PARAMETERS;
#endif
#if defined(TP_INPUTS)
    c.inputs = TP_INPUTS;
#endif
#if defined(TP_OUTPUTS)
    c.outputs = TP_OUTPUTS;
#endif
#if defined(TP_NO_DISPATCHER)
    c.dispatcher = false;
#endif
#if defined(TP_NULL_RECORD)
    c.entryAnswersNone = true;
#endif
#if defined(TP_BAD_MAGIC)
    c.magic = 0x12345678;
#endif
#if defined(TP_IDENTIFY)
    c.identify = TP_IDENTIFY;
#endif
#if defined(TP_GROWING)
    c.growingParameters = true;
#endif
#if defined(TP_EARLY)
    c.callsHostEarly = true;
#endif
#if defined(TP_THROWS)
    c.throwsOnOpen = true;
#endif
#if defined(TP_STALL_MS)
    c.stallOnOpenMs = TP_STALL_MS;
#endif
    return c;
}
#endif

const Config kConfig = MakeConfig();

TestPluginProbe& Probe()
{
    static TestPluginProbe probe;
    return probe;
}

// ---- One instance

constexpr int kStoredParameters = 8;

struct Instance {
    AEffect effect{};
    VSTHostCallbackProc host = nullptr;
    float parameters[kStoredParameters] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    VSTEditorRect rect{0, 0, 0, 0};
    bool editorOpen = false;
    double phase = 0.0;
    std::string patchName = "Init";
    std::string chunk;
#if defined(TP_X11)
    Display* display = nullptr;
    Window window = 0;
#endif
};

#if defined(TP_X11)
// The editor as a real X window: a child of the parent window the host hands over. Drawing into the
// destroyed window of a careless host would end the process (Xlib's default error handler).
void OpenXEditor(Instance& self, void* parent)
{
    if (!Probe().useX11.load() || !parent)
        return;
    self.display = XOpenDisplay(nullptr);
    if (!self.display)
        return;
    self.window = XCreateSimpleWindow(self.display, static_cast<Window>(reinterpret_cast<uintptr_t>(parent)), 0, 0,
                                      300, 200, 0, 0, 0x336699);
    XMapWindow(self.display, self.window);
    XSync(self.display, False);
    Probe().xWindow = self.window;
}

bool xRequestFailed = false;

int NoteXError(Display*, XErrorEvent*)
{
    xRequestFailed = true;
    return 0;
}

void CloseXEditor(Instance& self)
{
    if (!self.display)
        return;
    // Whether the window is still there, asked without letting an error end the process.
    XSync(self.display, False);
    auto previous = XSetErrorHandler(&NoteXError);
    xRequestFailed = false;
    XWindowAttributes attributes;
    XGetWindowAttributes(self.display, self.window, &attributes);
    XSync(self.display, False);
    Probe().xWindowAliveAtClose = !xRequestFailed;
    XDestroyWindow(self.display, self.window);
    XSync(self.display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(self.display);
    self.display = nullptr;
    self.window = 0;
}
#endif

Instance& Of(AEffect* effect) { return *static_cast<Instance*>(effect->pluginObject); }

void Log(AEffect* effect, int32_t what, int32_t index = 0, intptr_t value = 0, float opt = 0.0f, void* ptr = nullptr)
{
    Probe().Log(TestPluginCall{what, index, value, opt, ptr, effect});
}

void CopyText(void* ptr, const std::string& text)
{
    // Writes the whole text, however long: the host's buffer must be big enough.
    std::memcpy(ptr, text.c_str(), text.size() + 1);
}

std::string FormatValue(float value)
{
    char text[32];
#if defined(TP_WIDE)
    std::snprintf(text, sizeof text, "%.7f", static_cast<double>(value));
#else
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
#endif
    return text;
}

intptr_t Dispatch(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    Log(effect, opcode, index, value, opt, ptr);
    if (Probe().onRequest)
        Probe().onRequest(opcode, Probe().onRequestContext);
    Instance& self = Of(effect);
    switch (opcode) {
    case op::Open:
        if (kConfig.callsHostEarly && self.host) {
            Probe().idAnswerInOpen = self.host(effect, pf::vst::host::CurrentId, 0, 0, nullptr, 0.0f);
            self.host(effect, pf::vst::host::Automate, 0, 0, nullptr, 0.25f);
        }
        if (kConfig.stallOnOpenMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(kConfig.stallOnOpenMs));
        if (kConfig.throwsOnOpen)
            throw std::runtime_error("the test plug-in refuses to open");
        return 0;
#if defined(TP_CHUNK_PARAMETERS)
    case op::MainsChanged:
        if (value == 1)
            self.phase = 0.0; // switched on, it starts its sound from the beginning: deterministic
        return 0;
#endif
    case op::Close:
#if defined(TP_X11)
        CloseXEditor(self); // a plug-in closed with its editor open takes its window down too
#endif
        return 0;
    case op::Identify:
        return kConfig.identify;
    case op::GetParameterName:
        if (index >= 0 && index < kConfig.nameCount)
            CopyText(ptr, kConfig.names[index]);
        else
            CopyText(ptr, "P" + std::to_string(index));
        return 0;
    case op::GetParameterDisplay:
        CopyText(ptr, index >= 0 && index < kStoredParameters ? FormatValue(self.parameters[index]) : "?");
        return 0;
    case op::GetParameterLabel:
        CopyText(ptr, index == 0 ? "  units  " : "");
        return 0;
    case op::EditorGetRect:
        if (!kConfig.answersEditorRect)
            return 0;
        *static_cast<VSTEditorRect**>(ptr) = &self.rect;
        return 1;
    case op::EditorOpen:
        Probe().lastParent = ptr;
        self.editorOpen = true;
        if (self.rect.right == 0 && self.rect.bottom == 0)
            self.rect = VSTEditorRect{0, 0, 200, 300}; // known only once open
#if defined(TP_X11)
        OpenXEditor(self, ptr);
#endif
        return 1;
    case op::EditorClose:
        self.editorOpen = false;
#if defined(TP_X11)
        CloseXEditor(self);
#endif
        return 0;
    case op::GetChunk:
        if (!(kConfig.flags & pf::vst::kVSTFlagProgramsAreChunks))
            return 0;
#if defined(TP_CHUNK_PARAMETERS)
        // The whole state: the parameters exactly as the plug-in holds them, then the patch name.
        self.chunk = "TPSY2:";
        self.chunk.append(reinterpret_cast<const char*>(self.parameters), sizeof self.parameters);
        self.chunk += self.patchName;
        *static_cast<void**>(ptr) = self.chunk.data();
        return static_cast<intptr_t>(self.chunk.size());
#endif
        self.chunk = "TPSY1:" + self.patchName;
        *static_cast<void**>(ptr) = self.chunk.data();
        return static_cast<intptr_t>(self.chunk.size());
    case op::SetChunk:
        if (!(kConfig.flags & pf::vst::kVSTFlagProgramsAreChunks) || value < 6 || !ptr)
            return 0;
        {
            std::string data(static_cast<const char*>(ptr), static_cast<std::size_t>(value));
#if defined(TP_CHUNK_PARAMETERS)
            if (data.size() < 6 + sizeof self.parameters || data.compare(0, 6, "TPSY2:") != 0)
                return 0;
            std::memcpy(self.parameters, data.data() + 6, sizeof self.parameters);
            self.patchName = data.substr(6 + sizeof self.parameters);
            return 1;
#endif
            if (data.compare(0, 6, "TPSY1:") != 0)
                return 0;
            self.patchName = data.substr(6);
        }
        return 1;
    default:
        return 0;
    }
}

void SetParameter(AEffect* effect, int32_t index, float value)
{
    Log(effect, pf::test::kCallSetParameter, index, 0, value);
    if (Probe().onSetParameter)
        Probe().onSetParameter(Probe().onSetParameterContext);
    if (index >= 0 && index < kStoredParameters)
        Of(effect).parameters[index] = value;
}

float GetParameter(AEffect* effect, int32_t index)
{
    return index >= 0 && index < kStoredParameters ? Of(effect).parameters[index] : 0.0f;
}

[[maybe_unused]] void AutomateFromProcess(AEffect* effect)
{
    const int32_t index = Probe().automateInProcessIndex.load();
    if (index >= 0)
        Of(effect).host(effect, pf::vst::host::Automate, index, 0, nullptr, Probe().automateInProcessValue.load());
}

void Remember(float** inputs, float** outputs)
{
    for (int k = 0; k < 2; ++k) {
        Probe().lastInputs[k] = k < kConfig.inputs ? inputs[k] : nullptr;
        Probe().lastOutputs[k] = k < kConfig.outputs ? outputs[k] : nullptr;
    }
}

void ProcessReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    Instance& self = Of(effect);
    Probe().framesProcessed += frames;
#if defined(TP_NULL)
    (void)self;
    (void)inputs;
    (void)outputs;
    return;
#else
    Log(effect, pf::test::kCallProcessReplacing, 0, frames);
    Remember(inputs, outputs);
    AutomateFromProcess(effect);
    if (Probe().throwInProcess.load())
        throw std::runtime_error("the test plug-in fails while processing");
#if defined(TP_SYNTH)
    const double frequency = 100.0 + 900.0 * self.parameters[0];
    const float level = self.parameters[1];
    for (int32_t i = 0; i < frames; ++i) {
        const float v = level * static_cast<float>(std::sin(self.phase));
        self.phase += 2.0 * 3.141592653589793 * frequency / 44100.0;
        for (int32_t k = 0; k < kConfig.outputs; ++k)
            outputs[k][i] = v;
    }
#else
    // A gain: every output is its input times the first parameter.
    const float gain = self.parameters[0];
    for (int32_t k = 0; k < kConfig.outputs; ++k) {
        const float* in = k < kConfig.inputs ? inputs[k] : nullptr;
        for (int32_t i = 0; i < frames; ++i)
            outputs[k][i] = in ? in[i] * gain : 0.0f;
    }
    if (Probe().scribbleOnInputs.load()) {
        for (int32_t k = 0; k < kConfig.inputs; ++k) {
            for (int32_t i = 0; i < frames; ++i)
                inputs[k][i] = 12345.0f;
        }
    }
#endif
#endif
}

void ProcessAccumulating(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    Log(effect, pf::test::kCallProcessAccumulating, 0, frames);
    Remember(inputs, outputs);
    Probe().framesProcessed += frames;
    const float gain = Of(effect).parameters[0];
    for (int32_t k = 0; k < kConfig.outputs; ++k) {
        const float* in = k < kConfig.inputs ? inputs[k] : nullptr;
        for (int32_t i = 0; i < frames; ++i)
            outputs[k][i] += in ? in[i] * gain : 0.0f;
    }
}

// ---- Handles for the tests

intptr_t CallHost(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, float opt)
{
    return Of(effect).host(effect, opcode, index, value, nullptr, opt);
}

float OwnParameter(AEffect* effect, int32_t index) { return GetParameter(effect, index); }

void SetEditorSize(AEffect* effect, int width, int height)
{
    Of(effect).rect = VSTEditorRect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
}

void SetPatchName(AEffect* effect, const char* name) { Of(effect).patchName = name; }

void EditParameter(AEffect* effect, int32_t index, float value)
{
    Instance& self = Of(effect);
    if (index >= 0 && index < kStoredParameters)
        self.parameters[index] = value;
    self.host(effect, pf::vst::host::Automate, index, 0, nullptr, value);
}

const char* PatchName(AEffect* effect) { return Of(effect).patchName.c_str(); }

// Instances live as long as the library: the host never hands a record back for freeing.
std::vector<std::unique_ptr<Instance>>& Instances()
{
    static std::vector<std::unique_ptr<Instance>> instances;
    return instances;
}

[[maybe_unused]] AEffect* Create(VSTHostCallbackProc host)
{
    TestPluginProbe& probe = Probe();
    probe.callHost = &CallHost;
    probe.parameter = &OwnParameter;
    probe.setEditorSize = &SetEditorSize;
    probe.setPatchName = &SetPatchName;
    probe.editParameter = &EditParameter;
    probe.patchName = &PatchName;
    const int32_t entryCalls = ++probe.entryCalls;
    probe.Log(TestPluginCall{pf::test::kCallEntry, entryCalls, 0, 0.0f, nullptr, nullptr});
    if (kConfig.callsHostEarly && host) {
        probe.versionAnswerInEntry = host(nullptr, pf::vst::host::Version, 0, 0, nullptr, 0.0f);
        probe.idAnswerInEntry = host(nullptr, pf::vst::host::CurrentId, 0, 0, nullptr, 0.0f);
        probe.automateAnswerInEntry = host(nullptr, pf::vst::host::Automate, 0, 0, nullptr, 0.75f);
    }
    if (kConfig.entryAnswersNone)
        return nullptr;
    auto instance = std::make_unique<Instance>();
    instance->host = host;
    AEffect& e = instance->effect;
    e.magic = kConfig.magic;
    e.dispatcher = kConfig.dispatcher ? &Dispatch : nullptr;
    e.process = &ProcessAccumulating;
    e.setParameter = &SetParameter;
    e.getParameter = &GetParameter;
    e.programCount = 1;
    e.parameterCount = kConfig.growingParameters ? kConfig.parameters + entryCalls - 1 : kConfig.parameters;
    e.inputCount = kConfig.inputs;
    e.outputCount = kConfig.outputs;
    e.flags = kConfig.flags;
    e.pluginObject = instance.get();
    e.uniqueId = kConfig.uniqueId + entryCalls - 1; // every instance its own id
    e.processReplacing = &ProcessReplacing;
    for (int i = 0; i < kStoredParameters; ++i)
        instance->parameters[i] = 0.5f + 0.0625f * static_cast<float>(i);
#if defined(TP_WILD_START)
    // Start values no parameter may hold.
    instance->parameters[0] = 1.5f;
    instance->parameters[1] = -0.25f;
    instance->parameters[2] = std::nanf("");
#endif
    Instances().push_back(std::move(instance));
    return &e;
}

#if defined(TP_FPE)
// Unmasks a floating-point exception while the library loads, as some careless libraries do.
struct UnmaskOnLoad {
    UnmaskOnLoad() { feenableexcept(FE_DIVBYZERO); }
} unmaskOnLoad;
#endif

} // namespace

extern "C" {

__attribute__((visibility("default"))) TestPluginProbe* tp_probe() { return &Probe(); }

#if defined(TP_NO_ENTRY)
// No entry point at all.
#elif defined(TP_MAIN_ONLY)
// Only the older entry name, "main".
__attribute__((visibility("default"))) AEffect* tp_main_entry(VSTHostCallbackProc host) __asm__("main");
AEffect* tp_main_entry(VSTHostCallbackProc host) { return Create(host); }
#else
__attribute__((visibility("default"))) AEffect* VSTPluginMain(VSTHostCallbackProc host) { return Create(host); }
#endif

} // extern "C"
