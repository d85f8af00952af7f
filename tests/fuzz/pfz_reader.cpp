// Fuzz target of the document file: any bytes, opened as a document by the patch document (header,
// conversion of an old document, sections, contraption records of every built-in type and of two
// plug-ins, connections, controller tables), must end cleanly, whatever was read staying loaded.
// What was loaded must save, the saved file must open again whole, and a second save must write
// the very same text: a document that reads but writes back something else loses the user's work.
// The patch then plays a few blocks with the transport running, looping and recording, its MIDI
// controllers driven, so fuzzed connections, feedback loops, processors and controllers run. The
// layout alone (a document that only keeps the lines) and the converter of old documents get the
// same bytes.
//
// The fuzzed document names soundfiles: the harness lets the program open files for writing only
// inside its own scratch folder (every other such open fails as if the folder were read-only), and
// finds relative names there, where a small input file and an output file wait.
#include "engine/PFIOContraptionMakers.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/SoundfilePath.h"
#include "engine/WaveFileIO.h"
#include "modules/effects/EffectMakers.h"
#include "modules/sources/SourceMakers.h"
#include "patch/DocumentUpgrade.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFContraptionText.h"
#include "patch/PFDocument.h"
#include "patch/PFDocumentFile.h"
#include "patch/PFMidiControl.h"
#include "patch/PFPropertyControllerTable.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"
#include "platform/SafeFile.h"
#include "tests/patch/docfile/FakeDocument.h"
#include "tests/vst/plugins/TestPluginProbe.h"
#include "vst/VSTContraptionMaker.h"
#include "vst/VSTMessages.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Ends the run, saying what went wrong, when the condition does not hold.
void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "pfz_reader: %s\n", what);
        std::abort();
    }
}

std::string g_scratch;  // the harness's own folder, made once

// ---- Opening files for writing only inside the scratch folder

bool InsideScratch(const char* path)
{
    if (g_scratch.empty() || path == nullptr)
        return false;
    const std::string_view p(path);
    return p.size() > g_scratch.size() + 1 && p.substr(0, g_scratch.size()) == g_scratch &&
           p[g_scratch.size()] == '/' && p.find("/..") == std::string_view::npos;
}

} // namespace

// The library's opens (linked with --wrap=open) come here first.
extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
    if (writes && !InsideScratch(path)) {
        errno = EACCES;
        return -1;
    }
    return __real_open(path, flags, mode);
}

namespace {

// Dialogs of a user who never saves when asked and never looks at messages; saving as names the
// next scratch file. Counts what the reading of a document reports.
class QuietDialogs : public PFDocumentDialogs {
public:
    bool AskSaveChanges(bool&) override { return false; }
    bool ConfirmRevert() override { return false; }
    std::optional<std::string> ChooseOpenPath() override { return std::nullopt; }
    std::optional<std::string> ChooseSavePath() override { return savePath; }
    void ReportUnknownContraptions(const std::vector<std::string>&) override { ++reports; }
    void ShowMessage(const std::string&, const std::string&) override { ++reports; }

    std::string savePath;
    int reports = 0;
};

class QuietPluginMessages : public pf::VSTMessageSink {
public:
    void Show(const pf::VSTMessage&) override {}
};

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A 16-bit stereo 44.1 kHz WAVE file of `frames` frames of a ramp: what SoundOut reopens and
// SoundIn plays.
std::string SmallWave(uint32_t frames)
{
    std::string bytes(44 + frames * 4, '\0');
    auto* h = reinterpret_cast<uint8_t*>(bytes.data());
    std::memcpy(h, "RIFF", 4);
    pf::PutLE32(h + 4, static_cast<uint32_t>(bytes.size() - 8));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    pf::PutLE32(h + 16, 16);
    pf::PutLE16(h + 20, 1);
    pf::PutLE16(h + 22, 2);
    pf::PutLE32(h + 24, 44100);
    pf::PutLE32(h + 28, 44100 * 4);
    pf::PutLE16(h + 32, 4);
    pf::PutLE16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    pf::PutLE32(h + 40, frames * 4);
    for (uint32_t i = 0; i < frames * 2; ++i)
        pf::PutLE16(h + 44 + i * 2, static_cast<uint16_t>(i * 97));
    return bytes;
}

struct Patch {
    Patch()
    {
        // In memory where there is such a folder: every save syncs its file.
        std::error_code error;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "pfzfuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            g_scratch = pattern;
        pf::SetSoundfileResolver([](std::string_view name) -> std::optional<std::string> {
            const std::string path = g_scratch + "/" + std::string(name);
            std::error_code error;
            if (!std::filesystem::is_regular_file(path, error))
                return std::nullopt;
            return path;
        });
        pf::SetVSTMessageSink(&pluginMessages);

        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        pf::RegisterIOContraptionMakers();
        for (PFContraptionMaker* maker : pf::SourceMakers())
            factory.RegisterMaker(*maker);
        for (PFContraptionMaker* maker : pf::EffectMakers())
            factory.RegisterMaker(*maker);
        factory.RegisterMakers({&gain, &out});
        for (const char* plugin : {"tp_gain", "tp_synth"}) {
            plugins.push_back(
                std::make_unique<VSTContraptionMaker>(plugin, std::string(PF_TEST_PLUGIN_DIR) + "/" + plugin + ".so"));
            factory.RegisterMaker(*plugins.back());
        }
        document = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
    }

    std::string File(const char* name) const { return g_scratch + "/" + name; }

    // The test plug-ins log every call they get: forget them, or a long run fills the memory.
    void ForgetPluginCalls()
    {
        for (const auto& plugin : plugins) {
            void* library = ::dlopen(plugin->LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
            if (!library)
                continue;
            if (auto probe = reinterpret_cast<pf::test::TestPluginProbeProc>(::dlsym(library, "tp_probe")))
                probe()->ClearCalls();
            ::dlclose(library);
        }
    }

    pf::fake::ScopedPorts ports;
    QuietDialogs dialogs;
    QuietPluginMessages pluginMessages;
    pf::test::TestMaker<pf::test::TestProcessor> gain{"Gain", "Test"};
    pf::test::TestMaker<pf::test::TestSink> out{"Out", "Test"};
    std::vector<std::unique_ptr<VSTContraptionMaker>> plugins;
    PFDocument* document = nullptr;
};

// Saves the document as `path` and answers the text written.
std::string SaveAs(Patch& patch, const std::string& path)
{
    patch.dialogs.savePath = path;
    Check(patch.document->SaveAs(), "a loaded document could not be saved");
    return ReadWhole(path);
}

// One message for each MIDI source a controller of the contraption listens to.
void SendToControllers(PFContraption& contraption, uint8_t value)
{
    PFPropertyControllerTable& table = contraption.Controllers();
    std::vector<PFPropertyController*> controllers;
    if (PFPropertyController* preset = table.PresetController())
        controllers.push_back(preset);
    for (int i = 0; i < table.SlotCount(); ++i) {
        if (PFPropertyController* c = table.ExistingController(i))
            controllers.push_back(c);
    }
    for (PFPropertyController* c : controllers) {
        for (PFMidiControlClient* client : {c->PrimaryClient(), c->SecondaryClient()}) {
            if (!client || client->Kind() == MidiSourceNone)
                continue;
            const uint8_t kind = client->Kind() == MidiSourceControl14 ? uint8_t{MidiSourceControl7} : client->Kind();
            const auto status = static_cast<uint8_t>(kind | (client->Channel() & 0x0F));
            const auto number = static_cast<uint8_t>(client->Number() & 0x7F);
            client->Server().MidiMessageAt(0, status, number, value);
            if (client->Kind() == MidiSourceControl14 && number < 32)
                client->Server().MidiMessageAt(0, status, static_cast<uint8_t>(number + 32), value ^ 0x55);
        }
    }
}

// A few blocks of the loaded patch with the transport running around a short loop; `knob` picks
// automation recording and the values sent to the controllers.
void Play(Patch& patch, uint8_t knob)
{
    PFDocument& document = *patch.document;
    document.SetLoopRange(0.0, 0.3 + (knob & 0x0F) * 0.2);  // in ticks; a block is about 0.28
    document.EnableLoop();
    if (knob & 0x10)
        document.EnableAutomationRecord();
    document.Play();
    for (int block = 0; block < 6; ++block) {
        for (int i = 0; i < document.ContraptionCount(); ++i)
            SendToControllers(*document.GetContraption(i), static_cast<uint8_t>((knob * 37 + block * 29) & 0x7F));
        {
            SGLock lock(document.GraphLock());
            MidiControlServer().Dispatch(0);
            if (PFSoundIn* soundIn = PFIOContraptionPool::Instance().GetSoundIn()) {
                float left = 0.0f;
                float right = 0.0f;
                soundIn->ProcessDeviceInput(nullptr, 0, 2, left, right);
            }
        }
        document.ProcessBlock();
    }
    document.Stop();
    document.DisableAutomationRecord();
    document.DisableLoop();
    MidiControlServer().ClearEvents();
}

// A document that keeps the lines as they stand and, like the patch document, refuses a record
// whose type or instance name is not one plain token (records write names unquoted).
class LayoutDocument : public pf::test::FakeDocument {
public:
    void ReadContraption(pf::TextReader& line, std::vector<std::string>& unknownTypes) override
    {
        pf::TextReader ahead{std::string(line.Rest())};
        const std::string type = pf::ReadToken(ahead);
        const std::string name = pf::ReadToken(ahead);
        if (!ahead || !pf::IsRecordName(type) || !pf::IsRecordName(name)) {
            line.SetFailed();
            return;
        }
        FakeDocument::ReadContraption(line, unknownTypes);
    }
};

// The file layout alone: read into a document that keeps the lines as they stand, written, read
// again and written again to the same text, the application's sections among them.
void LayoutRoundTrip(const std::string& text)
{
    pf::TextReader in(text);
    std::vector<std::string> temps;
    const pf::HeaderReport header = pf::ReadDocumentHeader(in, temps);
    if (header.header == pf::DocumentHeader::Current) {
        LayoutDocument doc;
        const bool complete = pf::ReadDocumentSections(in, doc).complete;
        pf::TextWriter first;
        pf::WriteDocumentText(first, doc);

        pf::TextReader again(first.Text());
        std::vector<std::string> none;
        Check(pf::ReadDocumentHeader(again, none).header == pf::DocumentHeader::Current, "the layout wrote a bad header");
        LayoutDocument reread;
        // The double keeps a damaged line as it stands, so only what read whole must read whole again.
        Check(pf::ReadDocumentSections(again, reread).complete || !complete,
              "the layout wrote sections it cannot read");
        pf::TextWriter second;
        pf::WriteDocumentText(second, reread);
        Check(second.Text() == first.Text(), "the layout wrote another text the second time");
    }
    for (const std::string& t : temps)
        std::remove(t.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once and never destroyed: at exit the document would otherwise be deleted after the
    // services its controllers unregister from (the MIDI control server) are gone.
    static Patch& patch = *new Patch;
    static const int removeAtExit = std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(g_scratch, error);
    });
    (void)removeAtExit;
    Check(!g_scratch.empty(), "no scratch folder");
    const std::string text(reinterpret_cast<const char*>(data), size);

    WriteWhole(patch.File("in.wav"), SmallWave(700));
    WriteWhole(patch.File("out.wav"), SmallWave(300));
    WriteWhole(patch.File("input.pfz"), text);

    // The patch document opens the bytes as a file; what it read saves, opens again whole and
    // saves again to the same text.
    patch.document->Open(patch.File("input.pfz"));
    const std::string first = SaveAs(patch, patch.File("first.pfz"));
    patch.dialogs.reports = 0;
    Check(patch.document->Open(patch.File("first.pfz")) && patch.dialogs.reports == 0 &&
              patch.document->GetPath() == patch.File("first.pfz"),
          "a saved document did not open again whole");
    const std::string second = SaveAs(patch, patch.File("second.pfz"));
    Check(second == first, "a saved document, opened and saved again, wrote another text");

    Play(patch, size > 0 ? data[size - 1] : 0);
    patch.ForgetPluginCalls();

    LayoutRoundTrip(text);

    // The converter alone, on the same bytes taken as the body of an old document.
    {
        pf::TextReader in(text);
        pf::TextWriter out;
        pf::ConvertDocument(in, out);
    }
    return 0;
}
