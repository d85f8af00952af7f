/*
 * Builds the patch, scratch folder and file access that the fuzz targets run on. The first call of
 * Document or Dialogs constructs a single Patch, whose constructor installs the soundfile resolver
 * and the plug-in message sink and registers the contraption makers before it creates the
 * document. The scratch folder comes into being on the first request for its name; the resolver,
 * the wave writer and the replacement of open all go through that same name, so they agree on
 * where files live.
 */
#include "tests/fuzz/FuzzPatch.h"

#include "engine/PFIOContraptionMakers.h"
#include "engine/SoundfilePath.h"
#include "engine/WaveFileIO.h"
#include "modules/effects/EffectMakers.h"
#include "modules/sources/SourceMakers.h"
#include "patch/PFContraptionFactory.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"
#include "tests/vst/plugins/TestPluginProbe.h"
#include "vst/VSTContraptionMaker.h"
#include "vst/VSTMessages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>

namespace pf::fuzz {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        // abort does not run atexit handlers, so after a failed check the scratch folder stays on
        // disk.
        std::abort();
    }
}

void CheckSame(const std::string& expected, const std::string& actual, const char* what)
{
    if (expected == actual)
        return;
    // When one text is a prefix of the other, this ends at the length of the shorter.
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    // Both texts agree before the difference, so a line start found in one serves for both. With
    // "a\nbc" against "a\nbd" the difference is at 3, the newline at 1, and the lines printed are
    // "bc" and "bd".
    const std::size_t start = expected.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    auto line = [from](const std::string& text) {
        const std::size_t end = text.find('\n', from);
        return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    };
    std::fprintf(stderr, "first difference at byte %zu:\n- %s\n+ %s\n", at, line(expected).c_str(),
                 line(actual).c_str());
    Check(false, what);
}

namespace {

std::string MakeScratchFolder()
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "pffuzz-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so afterwards the pattern holds the real folder
    // name.
    Check(::mkdtemp(pattern.data()) != nullptr, "no scratch folder");
    // atexit takes a plain function pointer, so the lambda cannot capture the name and asks
    // ScratchFolder for it.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(ScratchFolder(), ignored);
    });
    return pattern;
}

bool InsideScratch(const char* path)
{
    const std::string& scratch = ScratchFolder();
    if (path == nullptr)
        return false;
    const std::string_view p(path);
    // The slash test keeps out siblings that share the prefix: for a folder ending in "-abc123", a
    // path through "-abc1234" has '4' there. The length test comes first so that this index is in
    // range.
    return p.size() > scratch.size() + 1 && p.substr(0, scratch.size()) == scratch && p[scratch.size()] == '/' &&
           p.find("/..") == std::string_view::npos;
}

// A 16-bit stereo 44.1 kHz WAVE file of a ramp.
std::string SmallWave(uint32_t frames)
{
    // The header takes 44 bytes and each frame 4, so 700 frames give 2844 bytes, with 2836 in the
    // RIFF size and 2800 in the data size.
    std::string bytes(44 + frames * 4, '\0');
    auto* h = reinterpret_cast<uint8_t*>(bytes.data());
    std::memcpy(h, "RIFF", 4);
    PutLE32(h + 4, static_cast<uint32_t>(bytes.size() - 8));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLE32(h + 16, 16);
    PutLE16(h + 20, 1);
    PutLE16(h + 22, 2);
    PutLE32(h + 24, 44100);
    PutLE32(h + 28, 44100 * 4);
    PutLE16(h + 32, 4);
    PutLE16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLE32(h + 40, frames * 4);
    // Counts samples, not frames, with left and right alternating. The cast wraps modulo 65536:
    // sample 676 is 65572, stored as 36.
    for (uint32_t i = 0; i < frames * 2; ++i)
        PutLE16(h + 44 + i * 2, static_cast<uint16_t>(i * 97));
    return bytes;
}

class QuietPluginMessages : public VSTMessageSink {
public:
    void Show(const VSTMessage&) override {}
};

struct Patch {
    Patch()
    {
        // A name that is no regular file in the scratch folder yields nullopt; the error code
        // overload keeps a failed lookup from throwing.
        SetSoundfileResolver([](std::string_view name) -> std::optional<std::string> {
            const std::string path = ScratchFile(name);
            std::error_code error;
            if (!std::filesystem::is_regular_file(path, error))
                return std::nullopt;
            return path;
        });
        SetVSTMessageSink(&pluginMessages);

        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        RegisterIOContraptionMakers();
        for (PFContraptionMaker* maker : SourceMakers())
            factory.RegisterMaker(*maker);
        for (PFContraptionMaker* maker : EffectMakers())
            factory.RegisterMaker(*maker);
        factory.RegisterMakers({&gain, &out, &windowed});
        for (const char* plugin : {"tp_gain", "tp_synth"}) {
            // Held by pointer, so growth of the vector does not move a maker the factory was given
            // by reference.
            plugins.push_back(
                std::make_unique<VSTContraptionMaker>(plugin, std::string(PF_TEST_PLUGIN_DIR) + "/" + plugin + ".so"));
            factory.RegisterMaker(*plugins.back());
        }
        document = PFDocument::CreateInstance(dialogs, std::make_unique<fake::AppData>());
    }

    fake::ScopedPorts ports;
    QuietDialogs dialogs;
    QuietPluginMessages pluginMessages;
    test::TestMaker<test::TestProcessor> gain{"Gain", "Test"};
    test::TestMaker<test::TestSink> out{"Out", "Test"};
    test::TestFormMaker<test::TestProcessor> windowed{"Windowed", "Test"};
    std::vector<std::unique_ptr<VSTContraptionMaker>> plugins;
    PFDocument* document = nullptr;
};

Patch& ThePatch()
{
    static Patch& patch = *new Patch;
    return patch;
}

} // namespace

const std::string& ScratchFolder()
{
    // Never destroyed: the removal at exit still needs the name.
    static const std::string& folder = *new std::string(MakeScratchFolder());
    return folder;
}

std::string ScratchFile(std::string_view name) { return ScratchFolder() + "/" + std::string(name); }

void WriteScratchSoundfiles()
{
    for (auto [name, frames] : {std::pair{"in.wav", 700u}, std::pair{"out.wav", 300u}}) {
        std::ofstream file(ScratchFile(name), std::ios::binary | std::ios::trunc);
        file << SmallWave(frames);
    }
}

QuietDialogs& Dialogs() { return ThePatch().dialogs; }
PFDocument& Document() { return *ThePatch().document; }

void ForgetPluginCalls()
{
    for (const auto& plugin : ThePatch().plugins) {
        // RTLD_NOLOAD yields a handle only if the plug-in is already loaded, so clearing its log
        // never loads it. A successful dlopen still adds a reference, which dlclose gives back.
        void* library = ::dlopen(plugin->LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            continue;
        if (auto probe = reinterpret_cast<test::TestPluginProbeProc>(::dlsym(library, "tp_probe")))
            probe()->ClearCalls();
        ::dlclose(library);
    }
}

} // namespace pf::fuzz

// The libraries' opens (the programs are linked with --wrap=open) come here first.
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
    // O_RDONLY is zero, so a plain read sets none of these bits and passes wherever the file lies.
    const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
    if (writes && !pf::fuzz::InsideScratch(path)) {
        // The ordinary way for open to fail, so callers see a permission error.
        errno = EACCES;
        return -1;
    }
    return __real_open(path, flags, mode);
}
