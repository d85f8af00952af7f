// Reading and writing the patch document's file: PFDocument's side of the document file layout.
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFContraptionText.h"
#include "patch/PFDocument.h"
#include "patch/PFDocumentFile.h"
#include "patch/PFPropertyControllerTable.h"
#include "platform/SafeFile.h"
#include "signal/SGSignalProcessor.h"

#include <cstdio>

namespace {

// The document as the writer sees it.
class DocumentSource : public pf::DocumentFileSource {
public:
    explicit DocumentSource(PFDocument& document) : document_(document) {}

    double Tempo() const override { return document_.Tempo(); }
    void WriteAppSections(pf::TextWriter& out) const override { document_.AppData().WriteSections(out); }
    int ContraptionCount() const override { return document_.ContraptionCount(); }
    std::string ContraptionName(int index) const override { return document_.GetContraption(index)->Name(); }
    void WriteContraption(pf::TextWriter& out, int index) const override
    {
        ::WriteContraption(out, *document_.GetContraption(index));
    }
    std::vector<pf::DocumentConnection> InputConnections(int index) const override
    {
        PFContraption& destination = *document_.GetContraption(index);
        std::vector<pf::DocumentConnection> connections;
        const int count = destination.InputConnectionCount();
        for (int k = 0; k < count; ++k) {
            int inlet = 0;
            int outlet = 0;
            PFContraption* source = nullptr;
            if (destination.GetInputConnection(k, inlet, source, outlet) && source) {
                connections.push_back({source->Name(), outlet, inlet});
            }
        }
        return connections;
    }
    bool HasControllers(int index) const override
    {
        return document_.GetContraption(index)->Controllers().HasControllers();
    }
    void WriteControllers(pf::TextWriter& out, int index) const override
    {
        document_.GetContraption(index)->Controllers().Write(out);
    }

private:
    PFDocument& document_;
};

// The document as the reader fills it: every change of the graph under the graph lock.
class DocumentTarget : public pf::DocumentFileTarget {
public:
    explicit DocumentTarget(PFDocument& document) : document_(document) {}

    void Clear() override { document_.Clear(); }
    void SetTempo(double beatsPerMinute) override
    {
        // A tempo the document refuses (not finite, or outside its limits) keeps the tempo of
        // the Clear.
        document_.SetTempo(beatsPerMinute);
    }
    bool ReadAppSection(const std::string& name, pf::TextReader& in) override
    {
        return document_.AppData().ReadSection(name, in);
    }
    void ReadContraption(pf::TextReader& line, std::vector<std::string>& unknownTypes) override
    {
        try {
            document_.ReadContraption(line);
        } catch (const PFUnknownContraptionTypeError& error) {
            unknownTypes.push_back(error.TypeName());
        }
    }
    void Connect(const std::string& source, int outlet, const std::string& destination, int inlet) override
    {
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        PFContraption* from = factory.FindContraption(source);
        PFContraption* to = factory.FindContraption(destination);
        if (from && to && outlet >= 0 && inlet >= 0) {
            document_.Connect(*from, outlet, *to, inlet);
        }
    }
    void ReadControllers(const std::string& name, pf::TextReader& line) override
    {
        PFContraption* contraption = PFContraptionFactory::Instance().FindContraption(name);
        if (!contraption) {
            return;
        }
        SGLock lock(document_.GraphLock());
        contraption->Controllers().Read(line);
    }

private:
    PFDocument& document_;
};

// Removes the temporary files of a conversion however the reading ends.
class TemporaryFiles {
public:
    ~TemporaryFiles()
    {
        for (const std::string& path : paths) {
            std::remove(path.c_str());
        }
    }
    std::vector<std::string> paths;
};

} // namespace

bool PFDocument::Read(const std::string& path, bool& touched)
{
    TemporaryFiles temps;
    std::optional<pf::TextReader> in = pf::TextReader::FromFile(path);
    if (!in) {
        DocumentDialogs().ShowMessage(pf::kCannotOpenMessage, pf::kProgramTitle);
        return false;
    }
    pf::HeaderReport header = pf::ReadDocumentHeader(*in, temps.paths);
    switch (header.header) {
    case pf::DocumentHeader::Current:
        break;
    case pf::DocumentHeader::NotADocument:
        DocumentDialogs().ShowMessage(pf::kNotADocumentMessage, pf::kReadErrorTitle);
        return false;
    case pf::DocumentHeader::NewerVersion:
        DocumentDialogs().ShowMessage(pf::kNewerVersionMessage, pf::kReadErrorTitle);
        return false;
    case pf::DocumentHeader::CannotConvert:
        DocumentDialogs().ShowMessage(pf::kCannotOpenMessage, pf::kProgramTitle);
        return false;
    }

    // The sections reader clears the document before it reads anything.
    touched = true;
    DocumentTarget target(*this);
    pf::SectionsReport sections = pf::ReadDocumentSections(*in, target);
    in.reset();
    if (header.converted) {
        // The document now exists only in the older format: it opens modified, so the user is
        // asked to save it in the current one.
        KeepModifiedAfterRead();
    }

    bool whole = true;
    if (!sections.unknownTypes.empty()) {
        DocumentDialogs().ReportUnknownContraptions(pf::UnknownTypesReport(sections.unknownTypes));
        whole = false;
    }
    if (!sections.complete || !header.conversionComplete) {
        DocumentDialogs().ShowMessage(pf::kDamagedMessage, pf::kReadErrorTitle);
        whole = false;
    }
    return whole;
}

std::string PFDocument::WholeText()
{
    // The text is made under the graph lock, so that nothing the audio thread changes (values set
    // by controllers, recorded breakpoints) is read half-written.
    pf::TextWriter out;
    SGLock lock(GraphLock());
    DocumentSource source(*this);
    pf::WriteDocumentText(out, source);
    return out.Text();
}

bool PFDocument::Write(const std::string& path)
{
    // The file is written once the text is made, outside the graph lock.
    const std::string text = WholeText();
    std::string reason;
    if (!pf::SaveFileSafely(path, text, &reason)) {
        DocumentDialogs().ShowMessage(pf::CannotSaveMessage(reason), pf::kProgramTitle);
        return false;
    }
    return true;
}
