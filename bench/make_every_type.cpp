// Writes the every-type document (EveryTypeDocument.h) to the file given, or to bench/every-type.pfz
// of the source tree: the patch built through the document model and saved as the program saves.
// Run it again after a contraption type is added or the patch changes, and commit the file.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "EveryTypeDocument.h"
#include "patch/testing/PFFakes.h"

namespace {

// The program's window layout is its own: the document holds none.
class NoAppData final : public PFDocAppData {
public:
    void Reset() override {}
    bool ReadSection(const std::string&, pf::TextReader&) override { return false; }
    void WriteSections(pf::TextWriter&) override {}
};

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : std::string(PF_SOURCE_DIR) + "/bench/every-type.pfz";
    try {
        pf::bench::EveryTypeMakers makers(PF_TEST_PLUGIN_DIR);
        pf::fake::DocDialogs dialogs;
        pf::fake::ScopedPorts ports;
        PFDocument* doc = PFDocument::CreateInstance(dialogs, std::make_unique<NoAppData>());
        pf::bench::BuildEveryTypeDocument(*doc);
        dialogs.savePaths.push_back(path);
        const bool saved = doc->SaveAs();
        const int count = doc->ContraptionCount();
        PFDocument::DestroyInstance();
        if (!saved) {
            std::fprintf(stderr, "could not save %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %d contraptions\n", path.c_str(), count);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
