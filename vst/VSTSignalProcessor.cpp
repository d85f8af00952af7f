/*
 * Runs an effect as a signal processor in the graph and shows its parameters as properties. Values
 * travel both ways: SendChangedParameters passes on properties marked as changed, and
 * TakeReportedValue stores what the plug-in reports, clearing the mark when nothing needs to go
 * back. The parameter table reads and writes the saved record, including the plug-in's chunk as
 * base64 text. A chunk that was read waits in pendingChunk_ until PropertiesChanged hands it over,
 * ahead of the parameter values. Edits the plug-in reports on another thread wait in a flag until
 * DeliverEditReport.
 */
#include "vst/VSTSignalProcessor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "patch/PFContraption.h"
#include "platform/SGMutex.h"
#include "signal/SGDynSigContext.h"
#include "vst/VSTHostCallback.h"
#include "vst/VSTPluginCalls.h"

namespace {

constexpr std::string_view kChunkPrefix = "chunk:";

// Skips one item of a record that no property takes: up to the next ',' or '}' outside quoted
// texts, which stays unread.
void SkipItem(pf::TextReader& in)
{
    for (;;) {
        // Only peeked at, so that the separator is still there for ReadValues, which decides by it
        // whether the record goes on.
        int c = in.Peek();
        if (c == pf::TextReader::kEnd || c == ',' || c == '}')
            return;
        in.Get();
        if (c == '"') {
            for (;;) {
                c = in.Get();
                if (c == pf::TextReader::kEnd)
                    return;
                // The character after a backslash is taken unseen, so an escaped quote does not
                // end the text.
                if (c == '\\')
                    in.Get();
                else if (c == '"')
                    break;
            }
        }
    }
}

// The text of a quoted item whose opening quote was taken; fails the stream at an unterminated one.
std::string ReadQuoted(pf::TextReader& in)
{
    std::string text;
    for (;;) {
        int c = in.Get();
        if (c == pf::TextReader::kEnd)
            return text; // Get failed the stream
        if (c == '"')
            return text;
        // A backslash stands for the next character as it is: \" gives a quote and \n gives the
        // letter n, not a line break.
        if (c == '\\') {
            c = in.Get();
            if (c == pf::TextReader::kEnd)
                return text;
        }
        text.push_back(static_cast<char>(c));
    }
}

} // namespace

// The parameters as a dynamic table, whose record also carries the plug-in's chunk.
class VSTSignalProcessor::ParameterTable final : public SGPropertyTable {
public:
    ParameterTable(VSTSignalProcessor& processor, const SGDynamicPropertyTable::ClassInfo& info)
        : processor_(processor), table_(info)
    {
    }

    // The property is entered twice: in table_ for lookup by name or index, and in properties_ for
    // reading and writing in order. Neither owns it; parameters_ of the processor does.
    void Add(SGProperty& property)
    {
        table_.AddProperty(property);
        properties_.push_back(&property);
    }

    SGProperty& GetProperty(int index) const override { return table_.GetProperty(index); }
    SGProperty& FindProperty(std::string_view name) const override { return table_.FindProperty(name); }
    int Count() const override { return table_.Count(); }
    int IndexOf(std::string_view name) const override { return table_.IndexOf(name); }
    std::string PropertyKey(int index) const override { return table_.PropertyKey(index); }
    const SGPropertyInfo& GetPropertyInfo(int index) const override { return table_.GetPropertyInfo(index); }

    // "{ ", values in parameter order, the chunk item when there is one, " }". Values beyond the
    // parameters are skipped; missing ones leave their parameters as they are. The values read are
    // brought into the parameters' range, as every table's are (a preset's too, so a preset filled
    // from these values reads back the same).
    void Read(pf::TextReader& in) const override
    {
        // ReadValues runs first, as an argument, so the properties already hold the new values
        // when they are clamped. Its count covers the leading parameters the record gave.
        pf::ClampSavedValues(*this, properties_, ReadValues(in));
    }

    void Write(pf::TextWriter& out) const override
    {
        out << "{ ";
        for (std::size_t i = 0; i < properties_.size(); ++i) {
            if (i > 0)
                out << ", ";
            properties_[i]->Write(out);
        }
        std::optional<std::vector<uint8_t>> chunk;
        if (processor_.KeepsChunk()) {
            if (SGDynSigContext* context = processor_.Context()) {
                // The lock keeps the block step out while the plug-in hands out its state.
                // GetChunk returns a copy, so the encoding below can run after the lock is
                // released.
                SGLock lock(context->Mutex());
                chunk = processor_.GetChunk();
            } else {
                chunk = processor_.GetChunk();
            }
        }
        if (chunk) {
            if (!properties_.empty())
                out << ", ";
            out << "\"" << kChunkPrefix << pf::vst::EncodeChunk(*chunk) << "\"";
        }
        out << " }";
    }

private:
    // The record itself; answers how many parameters it gave a value (read whole or not).
    std::size_t ReadValues(pf::TextReader& in) const
    {
        // Counts parameter items only, so a chunk item does not shift the values around it,
        // wherever it stands.
        std::size_t index = 0;
        if (in.GetNonWhite() != '{') {
            in.SetFailed();
            return index;
        }
        int c = in.GetNonWhite();
        while (c != '}') {
            if (c == pf::TextReader::kEnd)
                break;
            if (c == '"') {
                std::string item = ReadQuoted(in);
                // The base64 length of the largest chunk accepted, with each started group of
                // three bytes taking four characters: 4 bytes would need (4 + 2) / 3 * 4 = 8.
                // Longer texts are dropped before any decoding.
                const std::size_t longest = kChunkPrefix.size() + (kMaxChunkBytes + 2) / 3 * 4;
                if (item.size() <= longest && item.compare(0, kChunkPrefix.size(), kChunkPrefix) == 0) {
                    // A chunk that does not decode is ignored and the rest of the record is still
                    // read. A good one is only stored here; PropertiesChanged sends it.
                    if (auto chunk = pf::vst::DecodeChunk(std::string_view(item).substr(kChunkPrefix.size())))
                        processor_.SetPendingChunk(std::move(*chunk));
                }
            } else {
                // The character taken was the first of the value itself, so it goes back for the
                // property's own Read.
                in.Unget();
                if (index < properties_.size())
                    properties_[index]->Read(in);
                else
                    SkipItem(in);
                ++index;
            }
            if (!in)
                break;
            c = in.GetNonWhite();
            if (c == ',') {
                // A closing brace right after a comma ends the loop as well, so a trailing comma
                // is accepted.
                c = in.GetNonWhite();
            } else if (c != '}') {
                in.SetFailed();
                break;
            }
        }
        // Surplus items were counted too: five values for three parameters answer 3.
        return std::min(index, properties_.size());
    }

    VSTSignalProcessor& processor_;
    SGDynamicPropertyTable table_;
    std::vector<SGProperty*> properties_;
};

namespace pf::vst {

// Answers whether property and plug-in now agree. A report of 0.5 is stored and its changed mark
// cleared, so it is not echoed. A report of 1.5 is stored as 1.0 and stays marked, so the next
// SendChangedParameters corrects the plug-in.
bool TakeReportedValue(SGDoubleProperty& property, float reported)
{
    if (std::isnan(reported)) {
        property.SetValue(property.Get()); // kept, and handed back
        return false;
    }
    const double kept = std::clamp(static_cast<double>(reported), 0.0, 1.0);
    property.SetValue(kept);
    if (kept != static_cast<double>(reported))
        return false;
    property.TestAndClearChanged();
    return true;
}

} // namespace pf::vst

// Must run on the user-interface thread, since the creating thread is remembered as that thread
// and PluginAutomated compares against it. The effect's channel counts must lie within 0 to
// kMaxChannels, the size of the pointer arrays in Process.
VSTSignalProcessor::VSTSignalProcessor(AEffect& effect, const SGDynamicPropertyTable::ClassInfo& info)
    : SGSignalProcessor(nullptr, effect.inputCount, effect.outputCount),
      effect_(&effect),
      table_(std::make_unique<ParameterTable>(*this, info)),
      inputCopies_(std::make_unique<SGSignal[]>(static_cast<std::size_t>(effect.inputCount))),
      uiThread_(std::this_thread::get_id())
{
    const int count = info.Count();
    parameters_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto property = std::make_unique<SGDoubleProperty>();
        // Each property starts from the plug-in's own value. One that had to be corrected stays
        // marked and goes back with the first SendChangedParameters.
        pf::vst::TakeReportedValue(*property, pf::vst::GetParameter(effect, i));
        table_->Add(*property);
        parameters_.push_back(std::move(property));
    }
}

VSTSignalProcessor::~VSTSignalProcessor()
{
    // The link goes first, because the plug-in may call the host while it is switched off or
    // closed, when this object is already being destroyed. Close comes last, and effect_ is not
    // used after it.
    if (linked_)
        pf::vst::UnlinkEffect(*effect_);
    pf::vst::Dispatch(*effect_, pf::vst::op::MainsChanged, 0, 0);
    pf::vst::Dispatch(*effect_, pf::vst::op::Close);
}

bool VSTSignalProcessor::HasEditor() const { return (effect_->flags & pf::vst::kVSTFlagHasEditor) != 0; }

bool VSTSignalProcessor::KeepsChunk() const { return (effect_->flags & pf::vst::kVSTFlagProgramsAreChunks) != 0; }

SGPropertyTable& VSTSignalProcessor::GetPropertyTable() { return *table_; }

void VSTSignalProcessor::SendChangedParameters()
{
    const int count = ParameterCount();
    for (int i = 0; i < count; ++i) {
        SGDoubleProperty& property = *parameters_[static_cast<std::size_t>(i)];
        // The mark is cleared before the value is read. A value set between the two steps is
        // marked again and goes out once more next time, instead of being lost.
        if (property.TestAndClearChanged())
            pf::vst::SetParameter(*effect_, i, static_cast<float>(property.Get()));
    }
}

void VSTSignalProcessor::Reset()
{
    // Off is sent before on so that the second request is a real change of state, whatever state
    // the plug-in was in.
    pf::vst::Dispatch(*effect_, pf::vst::op::MainsChanged, 0, 0);
    pf::vst::Dispatch(*effect_, pf::vst::op::MainsChanged, 0, 1);
    SendChangedParameters();
}

void VSTSignalProcessor::PropertiesChanged()
{
    if (pendingChunk_) {
        // Taken out before use, so that a chunk is applied once at most; it is dropped when the
        // plug-in keeps no chunks.
        std::vector<uint8_t> chunk = std::move(*pendingChunk_);
        pendingChunk_.reset();
        if (KeepsChunk() && !chunk.empty()) {
            // The chunk goes before the parameter values because it replaces the plug-in's state
            // and would overwrite values sent earlier.
            pf::vst::Dispatch(*effect_, pf::vst::op::SetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data());
            TakeParametersFromPlugin();
        }
    }
    SendChangedParameters();
}

void VSTSignalProcessor::TakeParametersFromPlugin()
{
    // The chunk is the plug-in's state. A value read beside it that is only the plug-in's own value
    // as the text keeps it (rounded) would move the plug-in away from the chunk: the parameter takes
    // the plug-in's exact value. A value that says something else (a plug-in that keeps that
    // parameter outside its chunk) still goes to the plug-in.
    const int count = ParameterCount();
    for (int i = 0; i < count; ++i) {
        SGDoubleProperty& property = *parameters_[static_cast<std::size_t>(i)];
        const float reported = pf::vst::GetParameter(*effect_, i);
        if (property.IsChanged()) {
            pf::TextWriter read;
            pf::TextWriter held;
            property.Write(read);
            held << static_cast<double>(reported);
            // Texts are compared, not numbers, to see past the rounding of the saved form. If 0.3
            // was read and the plug-in's 0.300000012 is also written as 0.3, the plug-in's value
            // is taken. If the texts differ, the property stays marked and PropertiesChanged sends
            // it.
            if (read.Take() != held.Take())
                continue;
        }
        pf::vst::TakeReportedValue(property, reported);
    }
}

void VSTSignalProcessor::Process()
{
    // Sent before the block is processed, so that the block already sounds with the newest values.
    SendChangedParameters();

    float* inputs[kMaxChannels] = {};
    float* outputs[kMaxChannels] = {};
    const int inputCount = InletCount();
    const int outputCount = OutletCount();
    for (int k = 0; k < inputCount; ++k) {
        // The interface passes inputs as writable pointers, so the plug-in gets copies; whatever
        // it writes there does not reach the signal of the inlet.
        inputCopies_[k] = InletSignal(k);
        inputs[k] = inputCopies_[k].Samples();
    }
    for (int k = 0; k < outputCount; ++k)
        outputs[k] = OutletSignal(k).Samples();

    // The flag alone is not enough, as the routine's pointer may still be null; the accumulating
    // routine is used then.
    const bool replacing = (effect_->flags & pf::vst::kVSTFlagCanReplace) != 0 && effect_->processReplacing;
    if (!replacing) {
        // The accumulating routine adds to what the outlets hold, so without this the previous
        // contents would be mixed into the block.
        for (int k = 0; k < outputCount; ++k)
            OutletSignal(k) = 0.0f;
    }
    if (!pf::vst::Process(*effect_, replacing, inputs, outputs, static_cast<int32_t>(SGBlockLength))) {
        // A routine that threw may have filled the outlets partly; the block becomes silence
        // instead.
        for (int k = 0; k < outputCount; ++k)
            OutletSignal(k) = 0.0f;
    }
}

void VSTSignalProcessor::LinkToHost()
{
    if (linked_)
        return;
    pf::vst::LinkEffect(*effect_, *this);
    // Tells the destructor that there is a link to undo, and makes a repeated call harmless.
    linked_ = true;
}

void VSTSignalProcessor::PluginAutomated(int32_t index, float value)
{
    // An index outside the parameters changes no property, but the edit is still reported below.
    if (index >= 0 && index < ParameterCount())
        pf::vst::TakeReportedValue(Parameter(index), value);
    if (std::this_thread::get_id() == uiThread_) {
        ReportEdit();
    } else {
        // The flag is set before the notice goes out, so that a delivery prompted by it finds the
        // report. Several edits before one delivery merge into a single report.
        editReportPending_.store(true, std::memory_order_release);
        pf::vst::NoteVSTEditReportPending();
    }
}

bool VSTSignalProcessor::DeliverEditReport()
{
    // Testing and clearing are one step, so an edit that arrives while ReportEdit runs sets the
    // flag anew and gets its own delivery. Call this on the user-interface thread, as it goes on
    // to the editor window or the contraption.
    if (!editReportPending_.exchange(false, std::memory_order_acq_rel))
        return false;
    ReportEdit();
    return true;
}

void VSTSignalProcessor::ReportEdit()
{
    // An open editor window is told of the edit and the contraption is then left alone here;
    // without a window its current preset is cleared directly.
    if (VSTEditorWindow* window = EditorWindow())
        window->PluginEdited();
    else if (PFContraption* contraption = Owner())
        contraption->ClearCurrentPreset();
}

std::optional<std::vector<uint8_t>> VSTSignalProcessor::GetChunk()
{
    if (!KeepsChunk())
        return std::nullopt;
    void* data = nullptr;
    const intptr_t size = pf::vst::Dispatch(*effect_, pf::vst::op::GetChunk, 0, 0, &data);
    // The sign is tested before the cast, which would turn a negative size into a huge one. A
    // plug-in that threw ends here too, since Dispatch then answers 0.
    if (!data || size <= 0 || static_cast<std::size_t>(size) > kMaxChunkBytes)
        return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The memory belongs to the plug-in, so the bytes are copied at once and the pointer is not
    // kept.
    return std::vector<uint8_t>(bytes, bytes + size);
}

// ---- chunk text

namespace pf::vst {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // The padding sign lands here too, so DecodeChunk refuses it wherever it has not accepted it
    // as padding.
    return -1;
}
} // namespace

std::string EncodeChunk(const std::vector<uint8_t>& chunk)
{
    std::string text;
    text.reserve((chunk.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= chunk.size(); i += 3) {
        // Three bytes form 24 bits, read as four groups of six: 1, 2, 3 give 0x010203, the groups
        // 0, 16, 8, 3 and the text "AQID".
        const uint32_t v = (uint32_t{chunk[i]} << 16) | (uint32_t{chunk[i + 1]} << 8) | chunk[i + 2];
        text.push_back(kAlphabet[(v >> 18) & 63]);
        text.push_back(kAlphabet[(v >> 12) & 63]);
        text.push_back(kAlphabet[(v >> 6) & 63]);
        text.push_back(kAlphabet[v & 63]);
    }
    const std::size_t rest = chunk.size() - i;
    if (rest > 0) {
        // One or two bytes left over are filled up with zero bits, and "=" marks the characters
        // that carry no data: a single 0xFF gives the groups 63 and 48 and the text "/w==".
        uint32_t v = uint32_t{chunk[i]} << 16;
        if (rest == 2)
            v |= uint32_t{chunk[i + 1]} << 8;
        text.push_back(kAlphabet[(v >> 18) & 63]);
        text.push_back(kAlphabet[(v >> 12) & 63]);
        text.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

std::optional<std::vector<uint8_t>> DecodeChunk(std::string_view text)
{
    // The encoder writes whole groups of four, so any other length is refused. Empty text passes
    // and gives an empty chunk, which PropertiesChanged does not send.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<uint8_t> chunk;
    chunk.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int s[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            // Padding may stand only in the third and fourth place of the last group. "AB=C" fails
            // at the C, because data follows padding.
            if (c == '=' && last && k >= 2) {
                s[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) // data after padding
                return std::nullopt;
            s[k] = Sextet(c);
            if (s[k] < 0)
                return std::nullopt;
        }
        const uint32_t v = (static_cast<uint32_t>(s[0]) << 18) | (static_cast<uint32_t>(s[1]) << 12) |
                           (static_cast<uint32_t>(s[2]) << 6) | static_cast<uint32_t>(s[3]);
        // Each padding sign takes one byte off the group: "/w==" gives 0xFF0000 with two signs, so
        // only the 0xFF is kept.
        chunk.push_back(static_cast<uint8_t>(v >> 16));
        if (padding < 2)
            chunk.push_back(static_cast<uint8_t>(v >> 8));
        if (padding < 1)
            chunk.push_back(static_cast<uint8_t>(v));
    }
    return chunk;
}

} // namespace pf::vst
