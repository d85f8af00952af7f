/*
 * Turns a contraption into one text record and back. WriteContraption puts the type and the name
 * first; ReadContraptionBody starts after those two, so its caller must take them off the stream
 * beforehand. Errors travel as the stream's failed state, not as return values, and what was read
 * before a failure stays in the contraption.
 */
#include "patch/PFContraptionText.h"

#include "patch/PFContraption.h"
#include "platform/SGMutex.h"
#include "signal/SGSignalProcessor.h"

#include <mutex>

namespace pf {

std::string ReadToken(TextReader& in)
{
    in.SkipWhite();
    std::string token;
    int c = in.Peek();
    if (c == TextReader::kEnd) {
        in.SetFailed();
        return {};
    }
    if (c == '"') {
        in.Get();
        for (;;) {
            c = in.Get();
            if (c == TextReader::kEnd)
                return {};
            if (c == '"')
                break;
            // Tested before the append, so a token of exactly 1023 characters is accepted and the
            // 1024th fails the stream.
            if (token.size() >= kMaxTokenLength) {
                in.SetFailed();
                return {};
            }
            token.push_back(static_cast<char>(c));
        }
        return token;
    }
    while ((c = in.Peek()) != TextReader::kEnd && !IsTextWhite(c)) {
        if (token.size() >= kMaxTokenLength) {
            in.SetFailed();
            return {};
        }
        token.push_back(static_cast<char>(in.Get()));
    }
    return token;
}

bool IsRecordName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxTokenLength)
        return false;
    for (char c : name) {
        // Where char is signed, a byte above 0x7F would be negative and pass for a control
        // character; unsigned, 0xC3 is 195 and is allowed.
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7F || u == '"')
            return false;
    }
    return true;
}

bool HasPrefix(std::string_view a, std::string_view b)
{
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    return a.substr(0, n) == b.substr(0, n);
}

} // namespace pf

void WriteContraption(pf::TextWriter& out, PFContraption& contraption)
{
    out << contraption.TypeName() << '\t' << contraption.Name() << '\t';
    contraption.Processor().WriteProperties(out);
    out << '\t' << "{ ";
    for (int slot = 0; slot < PFContraption::kPresetCount; ++slot) {
        if (slot > 0)
            out << ", ";
        contraption.Preset(slot).Write(out);
    }
    out << " }" << "{ }";
    WriteContraptionFormState(out, contraption.FormState());
    out << '\t';
}

namespace {

// The twenty preset slots after their opening brace, each followed by ',' and the last by '}'. A
// contraption in a graph reads them under the graph lock: a recall on the audio thread reads the
// slots.
void ReadPresetSlots(pf::TextReader& in, PFContraption& contraption)
{
    std::unique_lock<SGMutex> hold;
    if (SGDynSigContext* context = contraption.Processor().Context())
        hold = std::unique_lock<SGMutex>(context->Mutex());
    for (int slot = 0; slot < PFContraption::kPresetCount && in; ++slot) {
        contraption.Preset(slot).Read(in);
        int separator = in.GetNonWhite();
        // With twenty slots, 0 to 18 must be followed by a comma and slot 19 by the closing brace,
        // so a shorter or longer list fails.
        if (separator != (slot + 1 < PFContraption::kPresetCount ? ',' : '}'))
            in.SetFailed();
    }
}

} // namespace

void ReadContraptionBody(pf::TextReader& in, PFContraption& contraption, bool* openLater)
{
    contraption.Processor().ReadProperties(in);
    // Done even after a failed read, since some properties may have changed already and no longer
    // match the preset.
    contraption.ForgetCurrentPreset();
    if (!in)
        return;
    if (in.GetNonWhite() != '{') {
        in.SetFailed();
        return;
    }
    int c = in.GetNonWhite();
    if (c != '}') {
        // The character already belongs to the first preset, so it goes back before the slots are
        // read.
        in.Unget();
        ReadPresetSlots(in, contraption);
        if (!in)
            return;
    }
    if (in.GetNonWhite() != '{' || in.GetNonWhite() != '}') {
        in.SetFailed();
        return;
    }
    ReadContraptionFormState(in, contraption.FormState(), openLater);
}
