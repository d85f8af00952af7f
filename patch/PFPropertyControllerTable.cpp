/*
 * Creates property controllers on demand, passes each audio block to them and streams them as
 * text. The host's property table decides how many slots there are and which controller class fits
 * each. GetController fills slots; Update, IsRecording, KeepRecordingRoom and Write walk them and
 * pass over empty ones. Read goes through GetPresetController and GetController, so loading text
 * creates controllers just as asking for them does.
 */
#include "patch/PFPropertyControllerTable.h"

#include "platform/Contracts.h"
#include "platform/SGMutex.h"
#include "signal/SGProperty.h"
#include "signal/SGPropertyTable.h"
#include "signal/SGTextStream.h"

PFPropertyControllerTable::PFPropertyControllerTable(pf::ControllerHost& host, PFMidiControlServer* server)
    : host_(&host), server_(server)
{
}

PFPropertyControllerTable::~PFPropertyControllerTable()
{
    // The preset controller goes first, then the slots from last to first. Resetting them one by
    // one fixes that order, which clear() alone would leave unspecified.
    preset_.reset();
    for (auto it = controllers_.rbegin(); it != controllers_.rend(); ++it)
        it->reset();
    controllers_.clear();
}

// The contract of the table's members (see the header): the graph lock held when the owner is in a
// graph, and the thread the member is meant for.
void PFPropertyControllerTable::ExpectLocked([[maybe_unused]] const char* what) const
{
    // With the checks switched off this body is discarded and the parameter has no use, hence
    // maybe_unused.
    if constexpr (pf::kContractChecks) {
        if (const SGMutex* lock = host_->GraphLock())
            PF_EXPECT_LOCKED(*lock, what);
    }
}

PFPresetPropertyController* PFPropertyControllerTable::GetPresetController()
{
    ExpectLocked("controllers are created under the graph lock");
    PF_EXPECT_UI_THREAD("controllers are created off the audio thread");
    // Created once and kept until the destructor, so later calls return the same object.
    if (!preset_)
        preset_ = std::make_unique<PFPresetPropertyController>(this);
    return preset_.get();
}

PFPropertyController* PFPropertyControllerTable::GetController(int index)
{
    ExpectLocked("controllers are created under the graph lock");
    PF_EXPECT_UI_THREAD("controllers are created off the audio thread");
    SGPropertyTable& properties = host_->PropertyTable();
    const int count = properties.Count();
    if (count <= 0 || index < 0 || index >= count)
        return nullptr;
    // The first valid request sizes the slots for the whole table: asking for index 3 of 10
    // properties makes ten slots and fills at most one. From then on HasControllers is true, even
    // if that property gets no controller.
    if (controllers_.empty())
        controllers_.resize(static_cast<std::size_t>(count));
    if (index >= static_cast<int>(controllers_.size()))
        return nullptr; // the table grew after the sequence was sized
    auto& slot = controllers_[static_cast<std::size_t>(index)];
    if (!slot) {
        const SGPropertyInfo& info = properties.GetPropertyInfo(index);
        SGProperty& property = properties.GetProperty(index);
        // A property fixed at one value, say 5 to 5, leaves a controller nothing to move, so its
        // slot stays empty.
        if (info.Minimum() != info.Maximum()) {
            // The mask strips any other bits of Kind() before the comparison. The casts then check
            // the object itself: if its class doesn't match the declared kind, the slot stays
            // empty.
            switch (info.Kind() & SGProperty::kKindMask) {
            case SGKindBool:
                if (auto* p = dynamic_cast<SGBoolProperty*>(&property))
                    slot = std::make_unique<PFBoolPropertyController>(this, &info, index, p);
                break;
            case SGKindInt:
                if (auto* p = dynamic_cast<SGIntProperty*>(&property))
                    slot = std::make_unique<PFIntegerPropertyController>(this, &info, index, p);
                break;
            case SGKindDouble:
                if (auto* p = dynamic_cast<SGDoubleProperty*>(&property))
                    slot = std::make_unique<PFDoublePropertyController>(this, &info, index, p);
                break;
            case SGKindRange:
                if (auto* p = dynamic_cast<SGRangeProperty*>(&property))
                    slot = std::make_unique<PFRangePropertyController>(this, &info, index, p);
                break;
            default:
                break; // text and eight-chars properties get no controller
            }
        }
    }
    return slot.get();
}

void PFPropertyControllerTable::Update(double time, PFTransportState state)
{
    ExpectLocked("controllers are updated under the graph lock");
    PF_EXPECT_AUDIO_THREAD("controllers are updated on the audio thread");
    if (preset_)
        preset_->Update(time, state);
    // Walks existing slots only and creates none, so this loop never changes the vector on the
    // audio thread.
    for (const auto& controller : controllers_) {
        if (controller)
            controller->Update(time, state);
    }
}

bool PFPropertyControllerTable::IsRecording() const
{
    if (preset_ && preset_->Mode() == AutomationRecord)
        return true;
    for (const auto& controller : controllers_) {
        if (controller && controller->Mode() == AutomationRecord)
            return true;
    }
    return false;
}

void PFPropertyControllerTable::KeepRecordingRoom()
{
    ExpectLocked("recording room is kept under the graph lock");
    // No mode is tested here; whether there is anything to top up is left to each controller.
    for (const auto& controller : controllers_) {
        if (controller)
            controller->KeepRecordingRoom();
    }
}

pf::TextWriter& PFPropertyControllerTable::Write(pf::TextWriter& out) const
{
    // With no preset controller and three properties of which only the second has a controller,
    // the line is ". . ", that controller's text, then " . ". An untouched table gives ". *".
    if (preset_)
        preset_->Write(out);
    else
        out << ". ";
    if (controllers_.empty()) {
        out << '*';
        return out;
    }
    for (const auto& controller : controllers_) {
        if (controller) {
            controller->Write(out);
            out << ' ';
        } else {
            out << ". ";
        }
    }
    return out;
}

pf::TextReader& PFPropertyControllerTable::Read(pf::TextReader& in)
{
    ExpectLocked("a controller table is read under the graph lock");
    PF_EXPECT_UI_THREAD("a controller table is read off the audio thread");
    int c = in.GetNonWhite();
    if (!in.Good())
        return in;
    // One character decides: a dot is used up as the mark for "none", while anything else is put
    // back so the controller reads its text from the start.
    if (c != '.') {
        in.Unget();
        GetPresetController()->Read(in);
    }
    c = in.GetNonWhite();
    if (!in.Good() || c == '*')
        return in;
    in.Unget();
    // The number of entries comes from the host's property table, not from the text, so the host's
    // properties must be in place before reading.
    const int count = host_->PropertyTable().Count();
    // For two properties, ". . . " creates no controller; without this step it would be written
    // back as ". *".
    if (controllers_.empty() && count > 0)
        controllers_.resize(static_cast<std::size_t>(count)); // as asked for: the text reads back the same
    // A dot leaves its slot as it is, so a controller that already exists is kept. When the stream
    // goes bad, continue leads back to the loop condition, which ends the loop.
    for (int i = 0; i < count && in.Good(); ++i) {
        c = in.GetNonWhite();
        if (!in.Good() || c == '.')
            continue;
        in.Unget();
        // The entry's text must be consumed either way, or the next property would start reading
        // in the middle of it.
        if (PFPropertyController* controller = GetController(i))
            controller->Read(in);
        else
            SkipControllerText(in); // no controller for this property: pass its text over
    }
    return in;
}

namespace {

// Skips a brace-enclosed list with any nesting ("{ }", "{ {0,0}, {16384,1} }", a list of
// records).
void SkipBraceList(pf::TextReader& in)
{
    if (in.GetNonWhite() != '{') {
        in.SetFailed();
        return;
    }
    // Only braces count, the rest goes unchecked. For "{ {0,0}, {16384,1} }" the depth runs 1, 2,
    // 1, 2, 1, 0, and reading stops just past the outer closing brace.
    int depth = 1;
    while (depth > 0) {
        const int c = in.Get();
        if (c == pf::TextReader::kEnd)
            return; // Get failed the stream
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
    }
}

void SkipNumbers(pf::TextReader& in, int count)
{
    // The values are thrown away; only the advance through the text matters.
    double d = 0.0;
    for (int i = 0; i < count; ++i)
        in.ReadDouble(d);
}

} // namespace

void PFPropertyControllerTable::SkipControllerText(pf::TextReader& in)
{
    // Every kind: three numbers and a curve (or the placeholder "{ }"), the base part (four
    // numbers), one source (three numbers), a second source for the range kind, then a list.
    SkipNumbers(in, 3);
    SkipBraceList(in);
    SkipNumbers(in, 4 + 3);
    // A brace here means the final list follows at once; anything else starts the second source.
    // Peek leaves the character in place for whichever skip comes next.
    in.SkipWhite();
    if (in.Good() && in.Peek() != '{')
        SkipNumbers(in, 3);
    SkipBraceList(in);
}

pf::TextWriter& operator<<(pf::TextWriter& out, const PFPropertyControllerTable& table)
{
    return table.Write(out);
}

pf::TextReader& operator>>(pf::TextReader& in, PFPropertyControllerTable& table)
{
    return table.Read(in);
}
