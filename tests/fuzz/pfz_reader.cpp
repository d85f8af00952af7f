// Fuzz target of the document reader: any bytes, read as a document file (header, conversion of
// an old document, sections and records) and as the body of an old document, must end cleanly.
#include "patch/DocumentUpgrade.h"
#include "patch/PFDocumentFile.h"
#include "tests/patch/docfile/FakeDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The whole reader, as a document is opened.
    {
        pf::TextReader in(text);
        std::vector<std::string> temps;
        pf::HeaderReport header = pf::ReadDocumentHeader(in, temps);
        if (header.header == pf::DocumentHeader::Current) {
            pf::test::FakeDocument doc;
            pf::ReadDocumentSections(in, doc);
            // What was read must write out again.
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
