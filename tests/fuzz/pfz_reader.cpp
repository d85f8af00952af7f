// Fuzz target of the document reader: any bytes, opened as a document file by the patch document
// (header, conversion of an old document, sections, contraption records, connections, controller
// tables) and read by the file layout alone, must end cleanly, whatever was read staying loaded.
#include "patch/DocumentUpgrade.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/PFDocumentFile.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"
#include "platform/SafeFile.h"
#include "tests/patch/docfile/FakeDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Dialogs of a user who never saves and never looks at messages.
class QuietDialogs : public pf::fake::DocDialogs {
public:
    bool AskSaveChanges(bool&) override { return false; }
    void ReportUnknownContraptions(const std::vector<std::string>&) override {}
    void ShowMessage(const std::string&, const std::string&) override {}
};

struct Patch {
    Patch()
    {
        PFContraptionFactory::Instance().RegisterMakers({&gen, &gain, &out, &pooled});
        document = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        path = pf::MakeTemporaryFile("pfzfuzz");
    }
    pf::fake::ScopedPorts ports;
    QuietDialogs dialogs;
    pf::test::TestMaker<pf::test::TestSource> gen{"TestGen", "Test"};
    pf::test::TestMaker<pf::test::TestProcessor> gain{"Gain", "Test"};
    pf::test::TestMaker<pf::test::TestSink> out{"Out", "Test"};
    pf::test::TestPooledMaker<pf::test::TestSource> pooled{"SoundIn"};
    PFDocument* document = nullptr;
    std::string path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once and never destroyed: at exit the document would otherwise be deleted after the
    // services its controllers unregister from (the MIDI control server) are gone.
    static Patch& patch = *new Patch;
    static const int removeAtExit = std::atexit([] { std::remove(patch.path.c_str()); });
    (void)removeAtExit;
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The patch document opens the bytes as a file.
    {
        std::ofstream file(patch.path, std::ios::binary | std::ios::trunc);
        file << text;
    }
    patch.document->Open(patch.path);

    // The layout alone, and what it read written out again.
    {
        pf::TextReader in(text);
        std::vector<std::string> temps;
        pf::HeaderReport header = pf::ReadDocumentHeader(in, temps);
        if (header.header == pf::DocumentHeader::Current) {
            pf::test::FakeDocument doc;
            pf::ReadDocumentSections(in, doc);
            pf::TextWriter out;
            pf::WriteDocumentText(out, doc);
        }
        for (const std::string& t : temps) {
            std::remove(t.c_str());
        }
    }

    // The converter alone, on the same bytes taken as the body of an old document.
    {
        pf::TextReader in(text);
        pf::TextWriter out;
        pf::ConvertDocument(in, out);
    }
    return 0;
}
