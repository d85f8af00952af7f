/*
 * Writes a patch document as text and reads it back, knowing the document only through
 * DocumentFileSource and DocumentFileTarget. The text is a header line, then section names at the
 * start of a line, each followed by its lines with a leading tab, and last the word end. Reading
 * has two stages: ReadDocumentHeader must accept the version, converting a 0.5 document if needed,
 * before ReadDocumentSections clears the target and fills it. Damage is noted in the report, so a
 * bad line does not stop the load.
 */
#include "patch/PFDocumentFile.h"

#include "patch/DocumentUpgrade.h"
#include "patch/PFContraptionText.h"
#include "platform/FileLimits.h"
#include "platform/NumberText.h"
#include "platform/SafeFile.h"
#include "signal/SGProperty.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace pf {

namespace {

constexpr int kEnd = TextReader::kEnd;
// Bounds the header word, so that a file without a blank or line break is turned down after 99
// characters instead of being read whole.
constexpr std::size_t kMaxWordLength = 99;

} // namespace

std::vector<SectionLine> ReadSectionLines(TextReader& in, const std::string& name)
{
    const bool records = name == "contraptions:";
    std::vector<SectionLine> lines;
    // The tab marks a line as the section's own; the first line without one ends the section and
    // stays unread as the next section name.
    while (in.Peek() == '\t') {
        SectionLine line;
        line.offset = in.Position();
        in.Get();
        if (!(records ? ReadRecordLine(in, line.text) : in.ReadLine(line.text))) {
            line.text.clear();  // a tab at the very end of the text
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Takes the fields in the order WriteDocumentText puts them: A_1, 0, B_2, 1 with tabs between them
// means outlet 0 of A_1 to inlet 1 of B_2. One check at the end covers the four reads.
bool ReadConnectionLine(TextReader& line, ConnectionLine& connection)
{
    connection.source = ReadToken(line);
    line.ReadInt(connection.outlet);
    connection.destination = ReadToken(line);
    line.ReadInt(connection.inlet);
    return !line.Failed();
}

void WriteDocumentText(TextWriter& out, const DocumentFileSource& source)
{
    out << ".pfz 0.6" << kDocumentLineBreak;
    out << "tempo:" << kDocumentLineBreak << '\t' << source.Tempo() << kDocumentLineBreak;
    source.WriteAppSections(out);

    const int count = source.ContraptionCount();
    // Contraptions come before the connections and controllers that refer to them by name, because
    // sections are applied in file order on reading.
    out << "contraptions:" << kDocumentLineBreak;
    for (int i = 0; i < count; ++i) {
        out << '\t';
        source.WriteContraption(out, i);
        out << kDocumentLineBreak;
    }

    out << "connections:" << kDocumentLineBreak;
    for (int i = 0; i < count; ++i) {
        // Connections are listed from the receiving side, so one pass over the inputs is enough
        // and no list of outputs is needed.
        const std::string destination = source.ContraptionName(i);
        for (const DocumentConnection& c : source.InputConnections(i)) {
            out << '\t' << c.source << '\t' << c.outlet << '\t' << destination << '\t' << c.inlet << kDocumentLineBreak;
        }
    }

    out << "controllers:" << kDocumentLineBreak;
    for (int i = 0; i < count; ++i) {
        if (source.HasControllers(i)) {
            out << '\t' << source.ContraptionName(i) << '\t';
            source.WriteControllers(out, i);
            out << kDocumentLineBreak;
        }
    }
    // Its absence on reading shows that the text was cut short.
    out << "end" << kDocumentLineBreak;
}

HeaderReport ReadDocumentHeader(TextReader& in, std::vector<std::string>& tempFiles)
{
    HeaderReport report;
    // Goes round again after a conversion, to check the header of the converted text, and after an
    // old version line. At the end of the text the word is empty and the pass returns
    // NotADocument, so a run of old headers still comes to an end.
    for (;;) {
        // ".pfz", one blank, the version; the rest of the line is passed over.
        std::string word;
        int c = kEnd;
        while (word.size() < kMaxWordLength && (c = in.Get()) != kEnd && c != ' ' && c != '\n' && c != '\r') {
            word.push_back(static_cast<char>(c));
        }
        std::string rest;
        if (c == ' ') {
            in.ReadLine(rest);
        }
        TextReader versionText(rest);
        float version = 0;
        if (c != ' ' || word != ".pfz" || !versionText.ReadFloat(version)) {
            report.header = DocumentHeader::NotADocument;
            return report;
        }
        // The f suffixes matter: 0.6 read as a float is about 0.600000024, which compared with the
        // double 0.6 would count as newer.
        if (version > 0.6f) {
            report.header = DocumentHeader::NewerVersion;
            return report;
        }
        if (version == 0.6f) {
            report.header = DocumentHeader::Current;
            return report;
        }
        if (version == 0.5f) {
            if (report.converted) {
                // A converted document starts with the current header; anything else is not ours.
                report.header = DocumentHeader::NotADocument;
                return report;
            }
            std::string temp = MakeTemporaryFile("pf");
            if (temp.empty()) {
                report.header = DocumentHeader::CannotConvert;
                return report;
            }
            // Noted before the conversion, so the caller knows of the file even when the
            // conversion fails.
            tempFiles.push_back(temp);
            UpgradeResult result = UpgradeDocument(in, temp);
            if (result == UpgradeResult::CannotWrite) {
                report.header = DocumentHeader::CannotConvert;
                return report;
            }
            report.converted = true;
            report.conversionComplete = (result == UpgradeResult::Converted);
        }
        // Any other older version: the next line is read as a header.
    }
}

SectionsReport ReadDocumentSections(TextReader& in, DocumentFileTarget& target)
{
    SectionsReport report;
    target.Clear();
    bool damaged = false;
    std::string name;
    // Each section's lines are taken whole and each line is read on its own, so a malformed line
    // costs only that line: the sections and lines after it are still read.
    while (in.ReadLine(name)) {
        if (name == "end") {
            // Reaching the end line is not enough: one damaged line before it makes the document
            // incomplete.
            report.complete = !damaged;
            return report;
        }
        const std::vector<SectionLine> lines = ReadSectionLines(in, name);
        if (name == "tempo:") {
            if (!lines.empty()) {
                TextReader line(lines.front().text);
                double tempo = 0;
                if (line.ReadDouble(tempo)) {
                    target.SetTempo(tempo);
                } else {
                    damaged = true;
                }
            }
            continue;
        }
        // The document's own section names are not offered to the application, so it cannot take
        // one over.
        const bool model = name == "contraptions:" || name == "connections:" || name == "controllers:";
        if (!model) {
            // Rebuilt in the shape it has in the file, tab and line break included, but on its own
            // stream, so the application's reader cannot run on into the next section.
            std::string text;
            for (const SectionLine& line : lines) {
                text.append("\t").append(line.text).append(kDocumentLineBreak);
            }
            TextReader section(std::move(text));
            if (target.ReadAppSection(name, section)) {
                // A value the application could not read leaves its section failed: what it read
                // before stands, and the document is reported as damaged.
                damaged = damaged || section.Failed();
                continue;
            }
        }
        if (name == "contraptions:") {
            for (const SectionLine& text : lines) {
                TextReader line(text.text);
                target.ReadContraption(line, report.unknownTypes);
                damaged = damaged || line.Failed();
            }
        } else if (name == "connections:") {
            for (const SectionLine& text : lines) {
                TextReader line(text.text);
                ConnectionLine connection;
                if (!ReadConnectionLine(line, connection)) {
                    damaged = true;
                    continue;
                }
                target.Connect(connection.source, connection.outlet, connection.destination, connection.inlet);
            }
        } else if (name == "controllers:") {
            for (const SectionLine& text : lines) {
                TextReader line(text.text);
                std::string owner = ReadToken(line);
                if (!line.Failed()) {
                    target.ReadControllers(owner, line);
                }
                damaged = damaged || line.Failed();
            }
        }
        // Any other section is passed over with its lines.
    }
    return report;
}

std::string CannotSaveMessage(const std::string& reason)
{
    return pf::FailedWriteMessage(kCannotSaveMessage, reason);
}

// Keeps one entry per occurrence for the listed names but counts the others once each. With a
// limit of 2, the types A, B, A, C, D, C give A, B, A and then "and 2 more".
std::vector<std::string> UnknownTypesReport(const std::vector<std::string>& unknownTypes)
{
    std::vector<std::string> listed;  // distinct names, at most kMaxReportedTypes
    std::set<std::string> others;     // distinct names beyond them
    std::vector<std::string> report;
    for (const std::string& type : unknownTypes) {
        if (std::find(listed.begin(), listed.end(), type) != listed.end()) {
            report.push_back(type);
        } else if (listed.size() < kMaxReportedTypes) {
            listed.push_back(type);
            report.push_back(type);
        } else {
            others.insert(type);
        }
    }
    if (!others.empty()) {
        report.push_back("and " + FormatInt(static_cast<long long>(others.size())) + " more");
    }
    return report;
}

} // namespace pf
