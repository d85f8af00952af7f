/*
 * Carries out how each kind of controller turns MIDI values and automation records into property
 * changes. For the integer, double and range kinds a MIDI handler merely sets a target; the next
 * Update moves a running value toward it, writes the property and tells the host. The preset and
 * bool handlers act at once. When a kind plays records, Update takes the value from its list
 * instead of the glide. Text is read and written in one fixed order: continuous part or
 * placeholder, base part, sources, record list; each Read must mirror its Write item for item.
 */
#include "patch/PFPropertyController.h"

#include "patch/PFContraption.h"
#include "patch/PFPropertyControllerTable.h"
#include "platform/Contracts.h"
#include "platform/SGMutex.h"
#include "signal/SGProperty.h"
#include "signal/SGPropertyTable.h"
#include "signal/SGSignal.h"
#include "signal/SGTextStream.h"

#include <algorithm>
#include <climits>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// Base

PFPropertyController::PFPropertyController(PFPropertyControllerTable* table, const SGPropertyInfo* info)
    : info_(info), table_(table)
{
}

PFPropertyController::~PFPropertyController() = default;

// Needs a table, since it is dereferenced unchecked; Server() and ExpectEdit() also accept none.
pf::ControllerHost& PFPropertyController::Host() const
{
    return table_->Host();
}

// Without a table the result is null, which a MIDI client takes to mean the program's own server.
PFMidiControlServer* PFPropertyController::Server() const
{
    return table_ ? table_->Server() : nullptr;
}

// The lock is checked only when the host reports one, so a contraption that is in no graph can be
// edited freely; the thread check applies either way. With contract checks switched off the body
// compiles to nothing.
void PFPropertyController::ExpectEdit([[maybe_unused]] const char* what) const
{
    if constexpr (pf::kContractChecks) {
        if (const SGMutex* lock = table_ ? table_->Host().GraphLock() : nullptr)
            PF_EXPECT_LOCKED(*lock, what);
        PF_EXPECT_UI_THREAD(what);
    }
}

void PFPropertyController::SetMode(uint8_t mode)
{
    ExpectEdit("a controller's mode changes under the graph lock, off the audio thread");
    // The mode must be stored before room is reserved: KeepRoomIn looks at Mode() and would return
    // without reserving while the old mode still stood.
    mode_.store(mode, std::memory_order_release);
    if (mode == AutomationRecord)
        KeepRecordingRoom();
}

void PFPropertyController::Read(pf::TextReader& in)
{
    // The starting values for height and index match the members' own defaults. Nothing is stored
    // until all four items have parsed, so a failed read leaves the controller as it was.
    int mode = 0, reserved = 0, height = 30, index = -1;
    in.ReadInt(mode);
    in.ReadInt(reserved);
    if (in.Good() && reserved != 0 && reserved != 1)
        in.SetFailed(); // a bool is written 0 or 1
    in.ReadInt(height);
    in.ReadInt(index);
    if (!in.Good())
        return;
    // Going through SetMode keeps the contract check and, for a mode of AutomationRecord, reserves
    // recording room at this point, before the derived kind has read its list.
    SetMode(static_cast<uint8_t>(mode));
    reserved_ = reserved == 1;
    panelHeight_ = height;
    panelIndex_ = index;
}

void PFPropertyController::Write(pf::TextWriter& out) const
{
    out << static_cast<int>(Mode()) << ' ' << (reserved_ ? 1 : 0) << ' ' << panelHeight_ << ' ' << panelIndex_ << ' ';
}

// Write is virtual, so streaming through a base reference gives the full text of the actual kind,
// not just the base part.
pf::TextWriter& operator<<(pf::TextWriter& out, const PFPropertyController& controller)
{
    controller.Write(out);
    return out;
}

pf::TextReader& operator>>(pf::TextReader& in, PFPropertyController& controller)
{
    controller.Read(in);
    return in;
}

namespace {

// Writes the three numbers ReadSource expects, in the same order, each followed by a blank.
void WriteSource(pf::TextWriter& out, const PFMidiControlClient& client)
{
    out << static_cast<int>(client.Kind()) << ' ' << client.Channel() << ' ' << client.Number() << ' ';
}

// Reads kind, channel and number and binds the client. A source no MIDI message can produce (an
// unknown kind, a channel outside 0..15, a number outside the kind's range) leaves it unbound.
void ReadSource(pf::TextReader& in, PFMidiControlClient& client)
{
    int kind = 0, channel = 0, number = 0;
    in.ReadInt(kind);
    in.ReadInt(channel);
    in.ReadInt(number);
    if (!in.Good())
        return;
    // Stays -1 for an unknown kind, so that the test below refuses every number. Program, pressure
    // and pitch bend carry no number of their own and accept only 0.
    int maxNumber = -1;
    switch (kind) {
    case MidiSourceNone: maxNumber = INT_MAX; break;
    case MidiSourceControl7: maxNumber = kMidiLastControl7; break;
    case MidiSourceControl14: maxNumber = kMidiControl14Pairs - 1; break;
    case MidiSourceProgram:
    case MidiSourcePressure:
    case MidiSourcePitchBend: maxNumber = 0; break;
    default: break;
    }
    // A refused source is bound to none rather than skipped, so a binding the client had before
    // the read does not survive. For example controller 98 exceeds 97 and unbinds, while a 14-bit
    // source accepts 31 at most.
    if (kind == MidiSourceNone || channel < 0 || channel >= kMidiChannels || number < 0 || number > maxNumber)
        client.SetSource(MidiSourceNone, 0, 0);
    else
        client.SetSource(static_cast<uint8_t>(kind), channel, number);
}

// The placeholder in the place of the continuous part of the preset and bool kinds.
void WritePlaceholder(pf::TextWriter& out)
{
    // Stands for limits of -1 and -1, a smoothing of 0 and an empty pair of braces where the curve
    // would be. The blanks matter, because ReadPlaceholder consumes three numbers and then two
    // separate characters.
    out << "-1 -1 0 { } ";
}

// Consumes the same five items as WritePlaceholder writes and throws the values away, leaving the
// reader at the base part.
void ReadPlaceholder(pf::TextReader& in)
{
    double d = 0.0;
    float f = 0.0f;
    in.ReadDouble(d);
    in.ReadDouble(d);
    in.ReadFloat(f);
    in.GetNonWhite();
    in.GetNonWhite();
}

// Compares exactly, with no tolerance: the range Update tells its own last write from somebody
// else's by whether the property still holds the very same numbers.
bool Differs(float a, float b)
{
    return a != b;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Preset

PFPresetPropertyController::PFPresetPropertyController(PFPropertyControllerTable* table)
    : PFPropertyController(table, nullptr),
      source_(this, &PFPresetPropertyController::HandleMidiValue, Server())
{
}

void PFPresetPropertyController::HandleMidiValue(int value)
{
    // Program p selects slot p: slots 0..19 are programs 0..19.
    if (value < 0 || value >= PFContraption::kPresetCount * kMidi7BitStep)
        return;
    // A program number arrives multiplied by 128, so program 5 comes as 640 and 640 / 128 gives
    // slot 5. The check above has already limited the result to the existing slots.
    const int slot = value / kMidi7BitStep;
    pf::ControllerHost& host = Host();
    // A program change to an empty slot is ignored and the present settings stay.
    if (host.IsPresetStored(slot)) {
        host.RecallPreset(slot);
        host.RefreshForm(false);
    }
}

// SetMode also checks the editing contract, which covers the clearing of the list after it. The
// time of the last update is kept.
void PFPresetPropertyController::ClearAutomation()
{
    SetMode(AutomationOff);
    list_.Clear();
}

// Recalls a preset when playback crosses a timepoint, not in every block, so a preset chosen by
// hand between two timepoints stays until the next one is passed.
void PFPresetPropertyController::Update(double t, PFTransportState state)
{
    // Returning here leaves lastUpdateTime_ untouched. After a stop or a muted stretch the next
    // playing block therefore compares its time with the last block that really played.
    if (!Playing(state) || list_.Empty())
        return;
    const double last = lastUpdateTime_;
    int preset = -1;
    const int n = list_.Count();
    if (t > last) {
        // The latest timepoint passed since the last block: last < time <= t.
        int i = -1;
        if (list_.Ordered()) {
            // Finds the first record later than t; the one before it is the latest at or before t.
            // With records at 0, 480 and 960, last = 470 and t = 490, it points at index 2, so i
            // becomes 1, and 480 > 470 lets it through.
            auto it = std::upper_bound(list_.begin(), list_.end(), t,
                                       [](double v, const PFPresetTimepoint& r) { return v < r.time; });
            i = static_cast<int>(it - list_.begin()) - 1;
            // A record at or before the last block's time has already had its turn and must not be
            // recalled again.
            if (i >= 0 && !(list_[i].time > last))
                i = -1;
        } else {
            // Binary search needs sorted times, so an unordered list is scanned in full; the
            // highest index inside the interval wins.
            for (int k = n - 1; k >= 0; --k) {
                if (last < list_[k].time && list_[k].time <= t) {
                    i = k;
                    break;
                }
            }
        }
        if (i >= 0)
            preset = list_[i].preset;
    } else {
        // A jump back (or a loop wrap, or no movement): the preset in effect at t, when a timepoint
        // lies in t < time <= last.
        int i = -1;
        if (list_.Ordered()) {
            auto it = std::upper_bound(list_.begin(), list_.end(), t,
                                       [](double v, const PFPresetTimepoint& r) { return v < r.time; });
            // With records at 0, 480 and 960, last = 1000 and t = 500, the first later record is
            // index 2 and 960 <= 1000, so a timepoint was jumped over and index 1, at 480, is in
            // effect. If t equals last no record can satisfy both conditions and nothing is
            // recalled.
            if (it != list_.end() && it->time <= last)
                i = static_cast<int>(it - list_.begin());
        } else {
            for (int k = 0; k < n; ++k) {
                if (t < list_[k].time && list_[k].time <= last) {
                    i = k;
                    break;
                }
            }
        }
        // Index 0 means that t lies before the first record, where no preset is in effect, so the
        // current one is left alone.
        if (i > 0)
            preset = list_[i - 1].preset;
    }
    if (preset >= 0) {
        pf::ControllerHost& host = Host();
        if (host.IsPresetStored(preset)) {
            host.RecallPreset(preset);
            host.RefreshForm(false);
        }
    }
    // Advances in every block that plays a non-empty list, whether or not a preset was found;
    // otherwise the next block would look at the same stretch again.
    lastUpdateTime_ = t;
}

int PFPresetPropertyController::AddBreakpoint(double t)
{
    ExpectEdit("breakpoints are added under the graph lock, off the audio thread");
    const int current = Host().CurrentPreset();
    // With no current preset there is no slot number to store, so no record is made.
    if (current == -1)
        return -1;
    return list_.Insert({t, current});
}

void PFPresetPropertyController::Read(pf::TextReader& in)
{
    ReadPlaceholder(in);
    PFPropertyController::Read(in);
    ReadSource(in, source_);
    ReadBreakpointList(in, list_);
}

void PFPresetPropertyController::Write(pf::TextWriter& out) const
{
    WritePlaceholder(out);
    PFPropertyController::Write(out);
    WriteSource(out, source_);
    WriteBreakpointList(out, list_);
}

// ---------------------------------------------------------------------------------------------
// Bool

PFBoolPropertyController::PFBoolPropertyController(PFPropertyControllerTable* table, const SGPropertyInfo* info,
                                                   int index, SGBoolProperty* property)
    : PFPropertyController(table, info),
      source_(this, &PFBoolPropertyController::HandleMidiValue, Server()),
      index_(index),
      property_(property)
{
}

void PFBoolPropertyController::HandleMidiValue(int value)
{
    // A 7-bit controller at 64 arrives as 8192 and switches on; at 63 it arrives as 8064 and
    // switches off. Repeated values on the same side cause neither a write nor a refresh.
    const bool b = value > kMidiValueMidpoint;
    if (property_->Get() != b) {
        property_->SetValue(b);
        Host().PropertyChanged(*property_, false);
    }
}

void PFBoolPropertyController::ClearAutomation()
{
    SetMode(AutomationOff);
    list_.Clear();
}

// Playing drives the property from the list; recording does the reverse and leaves the property
// alone. Both share cursor_, which carries the segment position from block to block.
void PFBoolPropertyController::Update(double t, PFTransportState state)
{
    if (state != TransportPlaying && state != TransportRecording)
        return;
    if (Mode() == AutomationPlay) {
        if (list_.Empty())
            return; // nothing to play: the property keeps its value
        const bool v = EvaluateBoolTimepoints(list_, t, cursor_);
        if (property_->Get() != v) {
            property_->SetValue(v);
            Host().PropertyChanged(*property_, false);
        }
    } else if (Recording(state)) {
        const bool p = property_->Get();
        // A record is added only when the list would give a different value from the property, so
        // the list grows with the changes and not with the number of blocks.
        if (EvaluateBoolTimepoints(list_, t, cursor_) != p)
            Record(list_, PFBoolTimepoint{t, p});
    }
}

int PFBoolPropertyController::AddBreakpoint(double t)
{
    ExpectEdit("breakpoints are added under the graph lock, off the audio thread");
    return list_.Insert({t, property_->Get()});
}

void PFBoolPropertyController::Read(pf::TextReader& in)
{
    ReadPlaceholder(in);
    PFPropertyController::Read(in);
    ReadSource(in, source_);
    ReadBreakpointList(in, list_);
    // The base part set the mode before the list was read, so the room is checked again now that
    // the list holds its records.
    KeepRecordingRoom();
}

void PFBoolPropertyController::Write(pf::TextWriter& out) const
{
    WritePlaceholder(out);
    PFPropertyController::Write(out);
    WriteSource(out, source_);
    WriteBreakpointList(out, list_);
}

// ---------------------------------------------------------------------------------------------
// Continuous

PFContinuousPropertyController::PFContinuousPropertyController(PFPropertyControllerTable* table,
                                                               const SGPropertyInfo* info)
    : PFPropertyController(table, info)
{
    SetSmoothing(0.0f);
}

PFContinuousPropertyController::~PFContinuousPropertyController() = default;

// Turns the time into the share of the old value that is kept per block, from 0 (jump) toward 1
// (hardly moves). The time itself is stored as given, so the text keeps the number that was set
// even where the weight is limited.
void PFContinuousPropertyController::SetSmoothing(float seconds)
{
    smoothing_.store(seconds, std::memory_order_release);
    double a = 0.0;
    if (seconds > 0.0f) {
        // A one-pole low-pass at 1/s Hz run at the block rate, with pi as documents were made with.
        constexpr double pi = pf::kTruncatedPi;
        // The cutoff as an angle per block. It exceeds pi when the time is shorter than two
        // blocks, which is where the limit below sets in.
        double w = (1.0 / seconds) * 2.0 * pi / pf::kBlockRate;
        // Past half the block rate the cosine folds back: a shorter time would glide slower, and a
        // time of one block would hardly move at all. Such short times glide as fast as the block
        // rate allows.
        if (!(w <= pi))
            w = pi;
        // The kept share for angle w. For w = 0.1, b is about 1.0050 and a about 0.905, so each
        // block covers some 9.5 % of the remaining distance; at the limit w = pi, b is 3 and a
        // about 0.17.
        const double b = 2.0 - std::cos(w);
        a = b - std::sqrt(b * b - 1.0);
    }
    stateWeight_.store(a, std::memory_order_release);
}

void PFContinuousPropertyController::Read(pf::TextReader& in)
{
    double lower = -1.0, upper = -1.0;
    float smoothing = 0.0f;
    in.ReadDouble(lower);
    in.ReadDouble(upper);
    in.ReadFloat(smoothing);
    // Limits and smoothing are taken together or not at all, so a text that breaks off cannot
    // leave a new lower limit beside an old upper one.
    if (in.Good()) {
        lower_ = lower;
        upper_ = upper;
        SetSmoothing(smoothing);
    }
    curveRepaired_ = !ReadBreakpointList(in, curve_);
    PFPropertyController::Read(in);
}

void PFContinuousPropertyController::Write(pf::TextWriter& out) const
{
    out << lower_ << ' ' << upper_ << ' ' << static_cast<double>(SmoothingTime()) << ' ';
    WriteBreakpointList(out, curve_);
    PFPropertyController::Write(out);
}

void PFContinuousPropertyController::DefaultLimitsFromInfo()
{
    // Both limits must be -1 to count as unset; a pair such as -1 and 1 is kept as it is. The
    // derived kinds call this straight after the continuous part is read.
    if (lower_ == -1.0 && upper_ == -1.0 && PropertyInfo()) {
        lower_ = PropertyInfo()->Minimum();
        upper_ = PropertyInfo()->Maximum();
    }
}

// ---------------------------------------------------------------------------------------------
// Integer

double PFIntegerPropertyController::Round(double x)
{
    double whole = 0.0;
    // modf gives the fraction the sign of x, so a negative number never reaches 0.5 and goes to
    // floor: 2.5 gives 3, 2.4 gives 2, -2.3 gives -3.
    const double fraction = std::modf(x, &whole);
    return fraction >= 0.5 ? std::ceil(x) : std::floor(x);
}

namespace {
// Converting a double outside the int32 range is undefined in C++, so the ends are clamped first.
// The negated comparison also catches a NaN, which becomes INT32_MIN.
int32_t ToInt32(double x)
{
    if (!(x >= static_cast<double>(INT32_MIN)))
        return INT32_MIN;
    if (x > static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(x);
}
} // namespace

PFIntegerPropertyController::PFIntegerPropertyController(PFPropertyControllerTable* table,
                                                         const SGPropertyInfo* info, int index,
                                                         SGIntProperty* property)
    : PFContinuousPropertyController(table, info),
      source_(this, &PFIntegerPropertyController::HandleMidiValue, Server()),
      index_(index),
      property_(property)
{
    lower_ = info->Minimum();
    upper_ = info->Maximum();
    // Starting with target, running value and property all equal means the first Update has
    // nothing to glide.
    target_ = current_ = property_->Get();
}

void PFIntegerPropertyController::HandleMidiValue(int value)
{
    // Sets the goal only; of several messages delivered before one Update, the last one counts.
    target_ = Map(value);
}

void PFIntegerPropertyController::ClearAutomation()
{
    SetMode(AutomationOff);
    list_.Clear();
}

void PFIntegerPropertyController::Update(double, PFTransportState)
{
    // The integer kind has no playback: only the MIDI glide, whatever the transport does.
    const double p = property_->Get();
    // current_ keeps its fraction while the property holds the rounded number, so the comparison
    // rounds first: 3.4 against a property of 3 is still our own value.
    if (p != Round(current_)) {
        current_ = target_ = p; // someone else set the property: adopt it
        return;
    }
    if (current_ != target_) {
        const double sw = StateWeight();
        // With a kept share of 0.9, a glide from 0 to 10 passes 1.0, then 1.9, and the property
        // shows 1, then 2. A share of 0 lands on the target in one block.
        current_ = target_ * (1.0 - sw) + current_ * sw;
        const double n = Round(current_);
        // Once both round to the same integer the rest of the glide would be invisible, so it ends
        // here; otherwise the same number would be written again block after block.
        if (Round(target_) == n)
            current_ = target_;
        // Limits may lie beyond the int32 range, hence the clamp. If the property then holds
        // something other than n, the next Update adopts that value and ends the glide.
        property_->SetValue(ToInt32(n));
        Host().PropertyChanged(*property_, false);
    }
}

// Integer records are not played, so none are added here; those found in a document are still read
// and written back.
int PFIntegerPropertyController::AddBreakpoint(double)
{
    return -1;
}

void PFIntegerPropertyController::Read(pf::TextReader& in)
{
    PFContinuousPropertyController::Read(in);
    DefaultLimitsFromInfo();
    ReadSource(in, source_);
    ReadBreakpointList(in, list_);
}

void PFIntegerPropertyController::Write(pf::TextWriter& out) const
{
    PFContinuousPropertyController::Write(out);
    WriteSource(out, source_);
    WriteBreakpointList(out, list_);
}

// ---------------------------------------------------------------------------------------------
// Double

PFDoublePropertyController::PFDoublePropertyController(PFPropertyControllerTable* table,
                                                       const SGPropertyInfo* info, int index,
                                                       SGDoubleProperty* property)
    : PFContinuousPropertyController(table, info),
      source_(this, &PFDoublePropertyController::HandleMidiValue, Server()),
      index_(index),
      property_(property)
{
    lower_ = info->Minimum();
    upper_ = info->Maximum();
    target_ = current_ = property_->Get();
}

void PFDoublePropertyController::HandleMidiValue(int value)
{
    target_ = Map(value);
}

void PFDoublePropertyController::ClearAutomation()
{
    SetMode(AutomationOff);
    list_.Clear();
}

void PFDoublePropertyController::Update(double t, PFTransportState state)
{
    if (Playing(state)) {
        if (!list_.Empty()) {
            const double v = EvaluateDoubleBreakpoints(list_, t, cursor_);
            if (property_->Get() != v) {
                property_->SetValue(v);
                Host().PropertyChanged(*property_, false);
            }
        }
        // In play mode the list owns the property, and even an empty list keeps the glide out.
        // current_ is not updated meanwhile, so the first block afterwards normally sees a
        // different property value, adopts it and drops a target that MIDI set during playback.
        return;
    }

    const double p = property_->Get();
    if (p != current_) {
        current_ = target_ = p; // someone else set the property: adopt it, drop the glide
        return;
    }
    if (current_ != target_) {
        const double sw = StateWeight();
        current_ = target_ * (1.0 - sw) + current_ * sw;
        // The glide approaches the target without reaching it, so it snaps once the relative
        // distance is under 1e-9. With a kept share of 0.9, going from 0 to 1 takes about 197
        // blocks.
        const double rel = (target_ - current_) / target_;
        if (-1e-9 < rel && rel < 1e-9)
            current_ = target_;
        property_->SetValue(current_);
        Host().PropertyChanged(*property_, false);
    }

    // Comes after the glide so that the record holds this block's value. An empty list stays empty
    // here: recording extends a list that already has a breakpoint, unlike the bool kind, which
    // has no such condition.
    if (Recording(state) && !list_.Empty()) {
        const double v = EvaluateDoubleBreakpoints(list_, t, cursor_);
        const double now = property_->Get();
        if (now != v)
            Record(list_, PFDoubleBreakpoint{t, now});
    }
}

int PFDoublePropertyController::AddBreakpoint(double t)
{
    ExpectEdit("breakpoints are added under the graph lock, off the audio thread");
    return list_.Insert({t, property_->Get()});
}

void PFDoublePropertyController::Read(pf::TextReader& in)
{
    PFContinuousPropertyController::Read(in);
    DefaultLimitsFromInfo();
    ReadSource(in, source_);
    ReadBreakpointList(in, list_);
    KeepRecordingRoom();
}

void PFDoublePropertyController::Write(pf::TextWriter& out) const
{
    PFContinuousPropertyController::Write(out);
    WriteSource(out, source_);
    WriteBreakpointList(out, list_);
}

// ---------------------------------------------------------------------------------------------
// Range

PFRangePropertyController::PFRangePropertyController(PFPropertyControllerTable* table, const SGPropertyInfo* info,
                                                     int index, SGRangeProperty* property)
    : PFContinuousPropertyController(table, info),
      centreSource_(this, &PFRangePropertyController::HandleCentreValue, Server()),
      widthSource_(this, &PFRangePropertyController::HandleWidthValue, Server()),
      index_(index),
      property_(property)
{
    lower_ = info->Minimum();
    upper_ = info->Maximum();
    // The limits must be set before this call, which normalises by them.
    CentreAndWidthFromProperty();
    const SGRange r = property_->Get();
    targetLow_ = currentLow_ = r.low;
    targetHigh_ = currentHigh_ = r.high;
}

// Expresses the property's range as fractions of the limits. With limits 0 and 10 and a range of 2
// to 6, a is 0.2, w is 0.4 and the centre 0.4. With the limits reversed, 10 and 0, the width comes
// out as -0.4 and the centre as 0.6.
void PFRangePropertyController::CentreAndWidthFromProperty()
{
    const SGRange r = property_->Get();
    const double span = upper_ - lower_;
    if (span == 0.0 || !std::isfinite(span)) {
        // No usable span to normalise by (equal limits from a document): a centred, empty range.
        centre_ = 0.5f;
        width_ = 0.0f;
        return;
    }
    const double a = (r.low - lower_) / span;
    const double w = (r.high - lower_) / span - a;
    width_ = static_cast<float>(w);
    centre_ = static_cast<float>(a + w * 0.5);
}

// Clips each end separately instead of shifting the range: centre 0.9 with width 0.4 gives 0.7 to
// 1.1, cut to 0.7 to 1.0. The ends then become the 14-bit positions 11468 and 16383 and go through
// the curve and the limits like any MIDI value.
void PFRangePropertyController::RecomputeTargets()
{
    float lo = centre_ - width_ * 0.5f;
    float hi = centre_ + width_ * 0.5f;
    // A negative width, which reversed limits produce, puts the ends in the wrong order.
    if (lo > hi)
        std::swap(lo, hi);
    // Written as a negation so that a NaN also ends up at the limit. The two checks further down
    // handle a range lying wholly beyond one side, which collapses onto that side.
    if (!(lo >= 0.0f))
        lo = 0.0f;
    if (!(hi <= 1.0f))
        hi = 1.0f;
    if (lo > 1.0f)
        lo = 1.0f;
    if (hi < 0.0f)
        hi = 0.0f;
    constexpr float kMax = static_cast<float>(kMidiValueMax);
    targetLow_ = static_cast<float>(Map(static_cast<int>(std::trunc(lo * kMax))));
    targetHigh_ = static_cast<float>(Map(static_cast<int>(std::trunc(hi * kMax))));
}

// Replaces the centre and keeps the stored width; HandleWidthValue does the opposite. The two
// sources can therefore send in either order, and the targets always combine the latest of both.
void PFRangePropertyController::HandleCentreValue(int value)
{
    centre_ = static_cast<float>(value) * (1.0f / static_cast<float>(kMidiValueMax));
    RecomputeTargets();
}

void PFRangePropertyController::HandleWidthValue(int value)
{
    width_ = static_cast<float>(value) * (1.0f / static_cast<float>(kMidiValueMax));
    RecomputeTargets();
}

void PFRangePropertyController::ClearAutomation()
{
    SetMode(AutomationOff);
    list_.Clear();
}

// Plays or glides like the double kind, but adds no records of its own while the transport
// records.
void PFRangePropertyController::Update(double t, PFTransportState state)
{
    if (Playing(state)) {
        if (!list_.Empty()) {
            const SGRange now = property_->Get();
            float lo = now.low, hi = now.high;
            EvaluateRangeBreakpoints(list_, t, lo, hi, cursor_);
            if (Differs(lo, now.low) || Differs(hi, now.high)) {
                property_->SetValue(lo, hi);
                Host().PropertyChanged(*property_, false);
            }
        }
        return;
    }

    const SGRange p = property_->Get();
    // A foreign change to either end adopts both ends, so a glide of the other end is dropped too.
    if (Differs(p.low, currentLow_) || Differs(p.high, currentHigh_)) {
        currentLow_ = targetLow_ = p.low;
        currentHigh_ = targetHigh_ = p.high;
        return;
    }
    const double sw = StateWeight();
    const double tw = 1.0 - sw;
    bool changed = false;
    // Moves one end by one step, calculating in double and storing a float. Either end may finish
    // first; changed collects whether any end moved, so both go to the property in a single write.
    auto glide = [&](float target, float& current) {
        if (current == target)
            return;
        current = static_cast<float>(target * tw + current * sw);
        const float rel = (target - current) / target;
        if (-1e-7f < rel && rel < 1e-7f)
            current = target;
        changed = true;
    };
    glide(targetLow_, currentLow_);
    glide(targetHigh_, currentHigh_);
    if (changed) {
        property_->SetValue(currentLow_, currentHigh_);
        Host().PropertyChanged(*property_, false);
    }
}

int PFRangePropertyController::AddBreakpoint(double t)
{
    ExpectEdit("breakpoints are added under the graph lock, off the audio thread");
    const SGRange r = property_->Get();
    return list_.Insert({t, r.low, r.high});
}

void PFRangePropertyController::Read(pf::TextReader& in)
{
    PFContinuousPropertyController::Read(in);
    DefaultLimitsFromInfo();
    ReadSource(in, centreSource_);
    ReadSource(in, widthSource_);
    ReadBreakpointList(in, list_);
    // The limits may have changed with the text, so the fractions are worked out again from the
    // property's present range.
    CentreAndWidthFromProperty();
}

void PFRangePropertyController::Write(pf::TextWriter& out) const
{
    PFContinuousPropertyController::Write(out);
    WriteSource(out, centreSource_);
    WriteSource(out, widthSource_);
    WriteBreakpointList(out, list_);
}
