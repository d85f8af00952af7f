#include "patch/DocumentUpgrade.h"

#include "platform/NumberText.h"
#include "signal/SGProperty.h"

#include <fstream>

namespace {

constexpr int kUpgradeEnd = pf::TextReader::kEnd;
constexpr int kPresetSlots = 20;

using RecordConverter = void (*)(pf::TextReader&, pf::TextWriter&);

// Reads characters up to a tab or a line break (which stays in the stream) or the end of the text.
std::string ReadField(pf::TextReader& in)
{
    std::string text;
    for (int c = in.Peek(); c != kUpgradeEnd && c != '\t' && c != '\n' && c != '\r'; c = in.Peek()) {
        text.push_back(static_cast<char>(in.Get()));
    }
    return text;
}

// Reads the opening brace of a record. True when a body follows (its first character stays in the
// stream); false when the record is empty ("{" and "}" with only white space between), which is
// written as "{  }", or when the stream failed (a record that does not start with a brace fails it).
bool OpenRecord(pf::TextReader& in, pf::TextWriter& out)
{
    if (in.GetNonWhite() != '{') {
        in.SetFailed();
        return false;
    }
    int c = in.GetNonWhite();
    if (c == kUpgradeEnd) {
        return false;
    }
    if (c == '}') {
        out << "{  }";
        return false;
    }
    in.Unget();
    return in.Good();
}

// Converts the rest of one contraption line of a converted type, from the tab after its type
// name up to the end of its preset list, into out.
bool ConvertContraptionRecords(pf::TextReader& in, pf::TextWriter& out, RecordConverter convert)
{
    if (in.Get() != '\t') {
        in.SetFailed();
        return false;
    }
    std::string name = ReadField(in);
    if (in.Get() != '\t') {
        in.SetFailed();
        return false;
    }
    out << '\t' << name << '\t';
    convert(in, out);
    if (in.Failed()) {
        return false;
    }
    if (in.GetNonWhite() != '{') {
        in.SetFailed();
        return false;
    }
    int c = in.GetNonWhite();
    if (c == '}') {
        // A preset list written empty stays empty.
        out << "\t{  }";
        return true;
    }
    in.Unget();
    out << "\t{ ";
    for (int slot = 0; slot < kPresetSlots; ++slot) {
        convert(in, out);
        if (slot < kPresetSlots - 1) {
            out << ", ";
        }
        // The ',' between slots or the closing '}', taken without a test.
        in.GetNonWhite();
        if (in.Failed()) {
            return false;
        }
    }
    out << " }";
    return true;
}

} // namespace

void ConvertSDelayRecord(pf::TextReader& in, pf::TextWriter& out)
{
    if (!OpenRecord(in, out)) {
        return;
    }
    int a = 0, b = 0, e = 0;
    double c = 0, d = 0;
    // The values are separated by one character each (a comma), which is skipped unread.
    bool ok = in.ReadInt(a) && in.GetNonWhite() != kUpgradeEnd && in.ReadInt(b) && in.GetNonWhite() != kUpgradeEnd &&
              in.ReadDouble(c) && in.GetNonWhite() != kUpgradeEnd && in.ReadDouble(d) &&
              in.GetNonWhite() != kUpgradeEnd && in.ReadInt(e);
    if (!ok || in.GetNonWhite() != '}') {
        in.SetFailed();
        return;
    }
    out << "{ " << e << ", " << a << ", " << b << ", " << c << ", " << d << " }";
}

void ConvertRangeRecord(pf::TextReader& in, pf::TextWriter& out)
{
    if (!OpenRecord(in, out)) {
        return;
    }
    float low = 0, high = 0;
    if (!in.ReadFloat(low) || in.GetNonWhite() == kUpgradeEnd || !in.ReadFloat(high)) {
        in.SetFailed();
        return;
    }
    pf::TextWriter text;
    text << "{ " << static_cast<double>(low) << " " << static_cast<double>(high);
    int c = in.GetNonWhite();
    if (c == '}') {
        // Nothing follows the pair.
        out << text.Text() << " }";
        return;
    }
    if (c == kUpgradeEnd) {
        return;
    }
    text << ", ";
    // The remaining values are copied as they stand, up to and including the closing brace; a
    // record never spans a line break.
    for (;;) {
        c = in.Get();
        if (c == kUpgradeEnd || c == '\n' || c == '\r') {
            in.SetFailed();
            return;
        }
        text << static_cast<char>(c);
        if (c == '}') {
            break;
        }
    }
    out << text.Text();
}

namespace pf {

UpgradeResult ConvertDocument(TextReader& in, TextWriter& out)
{
    out << ".pfz 0.6" << pf::kDocumentLineBreak;
    std::string name;
    while (in.ReadLine(name)) {
        if (name == "end") {
            out << "end" << pf::kDocumentLineBreak;
            return UpgradeResult::Converted;
        }
        out << name << pf::kDocumentLineBreak;
        const bool contraptions = (name == "contraptions:");
        // Each line is built whole before it is written, so a line that goes wrong leaves no trace.
        TextWriter line;
        for (int c = in.Get(); c == '\t'; c = in.Get()) {
            line.Clear();
            line << '\t';
            if (contraptions) {
                std::string type = ReadField(in);
                line << type;
                if (type == "SDelay" && !ConvertContraptionRecords(in, line, ConvertSDelayRecord)) {
                    break;
                }
                if ((type == "Phaser" || type == "Flanger") &&
                    !ConvertContraptionRecords(in, line, ConvertRangeRecord)) {
                    break;
                }
            }
            // The rest of the line is copied whole, however long it is; a contraption line ends
            // only at a line break outside its quoted texts.
            std::string rest;
            if (in.Failed()) {
                break;
            }
            if (!in.AtEnd() && !(contraptions ? ReadRecordLine(in, rest) : in.ReadLine(rest))) {
                break;
            }
            out << line.Text() << rest << pf::kDocumentLineBreak;
        }
        if (in.Failed()) {
            break;
        }
        // The first character of the next section name, read while looking for a tab.
        in.Unget();
    }
    return UpgradeResult::CutShort;
}

} // namespace pf

pf::UpgradeResult UpgradeDocument(pf::TextReader& in, const std::string& tempPath)
{
    pf::TextWriter out;
    pf::UpgradeResult result = pf::ConvertDocument(in, out);
    {
        std::ofstream file(tempPath, std::ios::binary | std::ios::trunc);
        file << out.Text();
        file.close();
        if (!file) {
            return pf::UpgradeResult::CannotWrite;
        }
    }
    std::optional<pf::TextReader> converted = pf::TextReader::FromFile(tempPath);
    if (!converted) {
        return pf::UpgradeResult::CannotWrite;
    }
    in = std::move(*converted);
    return result;
}
