#include "patch/ContraptionClipboardText.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFContraptionMaker.h"
#include "patch/PFContraptionText.h"
#include "patch/PFDocument.h"
#include "patch/PFDocumentFile.h"
#include "patch/PFUiPorts.h"
#include "platform/NumberText.h"
#include "platform/SGMutex.h"
#include "signal/SGSignalProcessor.h"

namespace pf {

namespace {

constexpr std::string_view kContraptions = "contraptions:";
constexpr std::string_view kConnections = "connections:";
constexpr std::string_view kClipEnd = "end";
// The paste test looks at this many characters.
constexpr std::size_t kTestedLength = 62;
// Names in messages are cut to this length.
constexpr std::size_t kShownNameLength = 40;
// The longest old name passed on as the requested name of a pasted contraption.
constexpr std::size_t kMaxRequestedName = 199;

// ---- the text as read

struct Record {
    int line = 0;
    std::string type;
    std::string name;  // the old instance name
    std::string body;  // the rest of the record
};

struct Link {
    int line = 0;
    std::string source;
    int outlet = 0;
    std::string destination;
    int inlet = 0;
};

struct Fragment {
    std::vector<Record> records;
    std::vector<Link> links;
};

// A name as a message shows it: printable ASCII only, cut when long.
std::string Shown(std::string_view name)
{
    std::string shown = "\"";
    for (std::size_t i = 0; i < name.size() && i < kShownNameLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        shown.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    }
    if (name.size() > kShownNameLength)
        shown.append("...");
    shown.push_back('"');
    return shown;
}

[[noreturn]] void Refuse(int line, const std::string& what)
{
    throw ClipboardTextError("Nothing was pasted: line " + FormatInt(line) + " of the clipboard text " + what + ".");
}

// A name that can be asked for as an instance name: printable, without blanks or quotes.
bool IsPlainName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxRequestedName)
        return false;
    for (char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f || c == '"')
            return false;
    }
    return true;
}

Record ReadRecord(int line, const std::string& text)
{
    TextReader in(text);
    Record record;
    record.line = line;
    record.type = ReadToken(in);
    record.name = ReadToken(in);
    if (in.Failed() || record.type.empty() || record.name.empty())
        Refuse(line, "is not a contraption record");
    record.body.assign(in.Rest());
    if (!PFContraptionFactory::Instance().FindMaker(record.type))
        Refuse(line, "names the contraption type " + Shown(record.type) + ", which is not available");
    return record;
}

Link ReadLink(int line, const std::string& text)
{
    TextReader in(text);
    ConnectionLine connection;
    if (!ReadConnectionLine(in, connection))
        Refuse(line, "is not a connection");
    return {line, std::move(connection.source), connection.outlet, std::move(connection.destination),
            connection.inlet};
}

// The number (from 1) of the line of the text on which a character stands, for the messages.
class LineNumbers {
public:
    explicit LineNumbers(std::string_view text) : text_(text) {}
    // Offsets asked for must not decrease.
    int At(std::size_t offset)
    {
        for (; counted_ < offset && counted_ < text_.size(); ++counted_) {
            const char c = text_[counted_];
            if (c == '\n' || (c == '\r' && (counted_ + 1 == text_.size() || text_[counted_ + 1] != '\n')))
                line_ = line_ < std::numeric_limits<int>::max() ? line_ + 1 : line_;
        }
        return line_;
    }

private:
    std::string_view text_;
    std::size_t counted_ = 0;
    int line_ = 1;
};

// The text is read section by section as a document is, so a record that holds a line break in a
// quoted text (a file name may) reads back whole.
Fragment ReadFragment(std::string_view text)
{
    TextReader in{std::string(text)};
    LineNumbers numbers(text);
    Fragment fragment;
    std::set<std::string, std::less<>> names;
    bool first = true;
    std::string section;
    while (in.ReadLine(section)) {
        if (first && section != kContraptions)
            throw ClipboardTextError("Nothing was pasted: the clipboard does not hold contraptions.");
        first = false;
        if (section == kClipEnd)
            break;
        const std::vector<SectionLine> lines = ReadSectionLines(in, section);
        if (section == kContraptions) {
            for (const SectionLine& line : lines) {
                const int number = numbers.At(line.offset);
                Record record = ReadRecord(number, line.text);
                if (!names.insert(record.name).second)
                    Refuse(number, "names the contraption " + Shown(record.name) + " a second time");
                fragment.records.push_back(std::move(record));
            }
        } else if (section == kConnections) {
            for (const SectionLine& line : lines)
                fragment.links.push_back(ReadLink(numbers.At(line.offset), line.text));
        }
        // Any other section is passed over with its lines.
    }
    if (first)
        throw ClipboardTextError("Nothing was pasted: the clipboard does not hold contraptions.");
    for (const Link& link : fragment.links) {
        for (const std::string* name : {&link.source, &link.destination}) {
            if (names.find(*name) == names.end())
                Refuse(link.line, "connects " + Shown(*name) + ", which is no contraption of the text");
        }
    }
    return fragment;
}

// ---- positions

int Clamped(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, -kMaxPatcherCoordinate, kMaxPatcherCoordinate));
}

PatcherPoint Moved(PatcherPoint point, int dx, int dy)
{
    return {Clamped(static_cast<long long>(point.x) + dx), Clamped(static_cast<long long>(point.y) + dy)};
}

// ---- the paste, made undoable until it is committed

struct Made {
    PFContraption* contraption;
    bool openWindow;
};

class PasteInProgress {
public:
    explicit PasteInProgress(PFDocument& document) : document_(document) {}
    ~PasteInProgress()
    {
        if (committed_ || made_.empty())
            return;
        SGLock lock(document_.GraphLock());
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            delete it->contraption;
    }
    PasteInProgress(const PasteInProgress&) = delete;
    PasteInProgress& operator=(const PasteInProgress&) = delete;

    // Creates the record's contraption in the graph and reads its record into it, as the document
    // reader does (under the graph lock, since the audio thread runs the processor from then on);
    // none when its type makes no contraption now. The contraption stays unconnected until the
    // commit.
    PFContraption* Create(const Record& record)
    {
        // The slow part of making one (loading and opening a plug-in) runs before the lock is
        // taken, so the audio thread goes on meanwhile.
        if (PFContraptionMaker* maker = PFContraptionFactory::Instance().FindMaker(record.type))
            maker->PrepareContraption();
        SGLock lock(document_.GraphLock());
        PFContraption* contraption = PFContraptionFactory::Instance().CreateContraptionByType(
            record.type, IsPlainName(record.name) ? std::string_view(record.name) : std::string_view());
        if (!contraption)
            return nullptr;
        made_.push_back({contraption, false});
        contraption->Processor().SetContext(&document_.Graph());
        TextReader body(record.body);
        ReadContraptionBody(body, *contraption, &made_.back().openWindow);
        if (body.Failed())
            Refuse(record.line, "holds a damaged record of " + Shown(record.name));
        return contraption;
    }

    // Every connection is made in one hold of the lock.
    void Commit(const std::vector<PastedContraptions::Connection>& connections)
    {
        {
            SGLock lock(document_.GraphLock());
            for (const PastedContraptions::Connection& c : connections) {
                document_.Graph().Connect(&c.source->Processor(), c.outlet, &c.destination->Processor(), c.inlet);
            }
        }
        committed_ = true;
        document_.SetModified();
    }

    const std::vector<Made>& MadeSoFar() const { return made_; }

private:
    PFDocument& document_;
    std::vector<Made> made_;
    bool committed_ = false;
};

void CheckPorts(const Link& link, PFContraption& source, PFContraption& destination)
{
    if (link.outlet < 0 || link.outlet >= source.OutletCount()) {
        Refuse(link.line, "connects outlet " + FormatInt(link.outlet) + " of " + Shown(link.source) + ", which has " +
                              FormatInt(source.OutletCount()) + " outlets");
    }
    if (link.inlet < 0 || link.inlet >= destination.InletCount()) {
        Refuse(link.line, "connects inlet " + FormatInt(link.inlet) + " of " + Shown(link.destination) +
                              ", which has " + FormatInt(destination.InletCount()) + " inlets");
    }
}

} // namespace

bool IsContraptionsText(std::string_view text)
{
    const std::string_view tested = text.substr(0, kTestedLength);
    return tested.size() > kContraptions.size() && tested.substr(0, kContraptions.size()) == kContraptions;
}

std::string WriteContraptionsText(PFDocument& document, const std::vector<SelectedContraption>& selection,
                                  PatcherPoint* topLeft)
{
    std::vector<SelectedContraption> nodes;
    std::set<PFContraption*> selected;
    for (const SelectedContraption& node : selection) {
        if (node.contraption && selected.insert(node.contraption).second)
            nodes.push_back(node);
    }
    if (nodes.empty())
        return {};
    PatcherPoint corner = nodes.front().position;
    for (const SelectedContraption& node : nodes) {
        corner.x = std::min(corner.x, node.position.x);
        corner.y = std::min(corner.y, node.position.y);
    }
    if (topLeft)
        *topLeft = corner;

    TextWriter out;
    out << kContraptions << '\n';
    SGLock lock(document.GraphLock());
    for (const SelectedContraption& node : nodes) {
        // The record carries the position relative to the corner; the contraption keeps its own.
        PFContraption& contraption = *node.contraption;
        contraption.SetPatcherPosition(Clamped(static_cast<long long>(node.position.x) - corner.x),
                                       Clamped(static_cast<long long>(node.position.y) - corner.y));
        out << '\t';
        WriteContraption(out, contraption);
        out << '\n';
        contraption.SetPatcherPosition(node.position.x, node.position.y);
    }
    out << kConnections << '\n';
    for (const SelectedContraption& node : nodes) {
        PFContraption& destination = *node.contraption;
        for (int k = 0; k < destination.InputConnectionCount(); ++k) {
            int inlet = 0;
            int outlet = 0;
            PFContraption* source = nullptr;
            if (destination.GetInputConnection(k, inlet, source, outlet) && selected.count(source) != 0) {
                out << '\t' << source->Name() << '\t' << outlet << '\t' << destination.Name() << '\t' << inlet
                    << '\n';
            }
        }
    }
    out << kClipEnd << '\n';
    return out.Take();
}

PastedContraptions PasteContraptionsText(PFDocument& document, std::string_view text, PatcherPoint origin)
{
    const Fragment fragment = ReadFragment(text);

    PasteInProgress paste(document);
    std::map<std::string, PFContraption*, std::less<>> byOldName;
    for (const Record& record : fragment.records) {
        if (PFContraption* contraption = paste.Create(record))
            byOldName.emplace(record.name, contraption);
    }

    PastedContraptions result;
    for (const Link& link : fragment.links) {
        auto source = byOldName.find(link.source);
        auto destination = byOldName.find(link.destination);
        if (source == byOldName.end() || destination == byOldName.end())
            continue;  // an end that was passed over (a one-instance type in use)
        CheckPorts(link, *source->second, *destination->second);
        result.connections.push_back({source->second, link.outlet, destination->second, link.inlet});
    }

    for (const Made& made : paste.MadeSoFar()) {
        int left = 0;
        int top = 0;
        made.contraption->GetPatcherPosition(left, top);
        const PatcherPoint at = Moved(origin, left, top);
        made.contraption->SetPatcherPosition(at.x, at.y);
        result.contraptions.push_back(made.contraption);
    }
    paste.Commit(result.connections);
    for (const Made& made : paste.MadeSoFar()) {
        if (made.openWindow)
            made.contraption->ShowForm();
    }
    return result;
}

// ---- the commands

PFClipboard* ContraptionCopyPaste::Clipboard() const { return clipboard_ ? clipboard_ : GetUiPorts().clipboard; }

bool ContraptionCopyPaste::CanPaste() const
{
    PFClipboard* clipboard = Clipboard();
    if (!clipboard)
        return false;
    std::optional<std::string> text = clipboard->GetText();
    return text && IsContraptionsText(*text);
}

std::string ContraptionCopyPaste::CopyText(PFDocument& document, const std::vector<SelectedContraption>& selection,
                                           PatcherPoint& topLeft)
{
    PFClipboard* clipboard = Clipboard();
    if (!clipboard)
        return {};
    std::string text = WriteContraptionsText(document, selection, &topLeft);
    if (!text.empty())
        clipboard->SetText(text);
    return text;
}

void ContraptionCopyPaste::Copy(PFDocument& document, const std::vector<SelectedContraption>& selection)
{
    PatcherPoint topLeft;
    if (!CopyText(document, selection, topLeft).empty())
        origin_ = Moved(topLeft, kStep, kStep);
}

bool ContraptionCopyPaste::Cut(PFDocument& document, const std::vector<SelectedContraption>& selection)
{
    PatcherPoint topLeft;
    const std::string text = CopyText(document, selection, topLeft);
    if (text.empty())
        return false;
    // The selection goes once this returns true, so the clipboard must give its text back whole and
    // a paste must be able to read it.
    const std::optional<std::string> held = Clipboard()->GetText();
    if (!held || *held != text)
        throw ClipboardTextError("Nothing was cut: the clipboard did not keep the text of the selection.");
    try {
        ReadFragment(*held);
    } catch (const ClipboardTextError& error) {
        throw ClipboardTextError(std::string("Nothing was cut: the text of the selection does not read back (") +
                                 error.what() + ")");
    }
    origin_ = topLeft;
    return true;
}

PastedContraptions ContraptionCopyPaste::Paste(PFDocument& document) { return PasteFrom(document, origin_); }

PastedContraptions ContraptionCopyPaste::PasteAt(PFDocument& document, PatcherPoint point)
{
    return PasteFrom(document, point);
}

PastedContraptions ContraptionCopyPaste::PasteFrom(PFDocument& document, PatcherPoint point)
{
    PFClipboard* clipboard = Clipboard();
    if (!clipboard)
        return {};
    std::optional<std::string> text = clipboard->GetText();
    if (!text || !IsContraptionsText(*text))
        return {};
    PastedContraptions pasted = PasteContraptionsText(document, *text, point);
    origin_ = Moved(point, kStep, kStep);
    return pasted;
}

} // namespace pf
