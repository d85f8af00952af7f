#pragma once
// Property controllers: the modulation state of one parameter of one contraption, or of its preset
// number. A controller maps the values of its MIDI source(s) through its limits and mapping curve
// into property values, glides toward them with its smoothing, plays (and may record) automation
// records while the transport runs, and keeps the place of its channel in the automation window.
//
// Controllers are created by their contraption's PFPropertyControllerTable and updated once per
// block on the audio thread, under the graph lock, before the graph processes the block. Their MIDI
// handlers run on the audio thread inside PFMidiControlServer::Dispatch (server lock inside the
// graph lock). The user-interface thread changes limits, curve points and smoothing under the
// server lock, and modes, panel fields and record lists under the graph lock.

#include "patch/PFAutomation.h"
#include "patch/PFMIDIMappingCurve.h"
#include "patch/PFMidiControl.h"
#include "signal/SGSignal.h"

#include <atomic>
#include <cstdint>

class SGMutex;
class SGProperty;
class SGPropertyInfo;
class SGPropertyTable;
class SGBoolProperty;
class SGIntProperty;
class SGDoubleProperty;
class SGRangeProperty;
class PFPropertyControllerTable;

namespace pf {
class TextReader;
class TextWriter;

// What the controllers need of the contraption that owns them. PFContraption serves it through
// its controller table; tests use a small double.
class ControllerHost {
public:
    virtual ~ControllerHost() = default;
    virtual SGPropertyTable& PropertyTable() = 0;
    virtual bool IsPresetStored(int slot) = 0;
    // Recalls a stored slot; nothing when it is already the current preset. May run on the audio
    // thread, which holds the graph lock.
    virtual void RecallPreset(int slot) = 0;
    virtual int CurrentPreset() = 0;
    // A controller changed a property (or, for RefreshForm, anything): the editor window refreshes
    // it later; safe on the audio thread.
    virtual void PropertyChanged(SGProperty& property, bool now) = 0;
    virtual void RefreshForm(bool now) = 0;
    // The lock of the graph the owner is in (the checks of the lock contract use it); none while
    // it is in no graph.
    virtual SGMutex* GraphLock() { return nullptr; }
};
} // namespace pf

enum PFAutomationMode : uint8_t {
    AutomationOff = 0,
    AutomationPlay = 2,
    AutomationMuted = 3,
    AutomationRecord = 4,
    AutomationMutedRecord = 5,
};

// The automation window's channel toggles. The "M" (mute) toggle, pressed, turns AutomationPlay
// into AutomationMuted and any other mode into AutomationMutedRecord; released, AutomationMuted
// into AutomationPlay and any other mode into AutomationRecord. The record toggle, pressed, turns
// AutomationMuted into AutomationMutedRecord and any other mode into AutomationRecord; released,
// AutomationMutedRecord into AutomationMuted and any other mode into AutomationPlay.
inline uint8_t AutomationModeAfterMute(uint8_t mode, bool down)
{
    if (down)
        return mode == AutomationPlay ? AutomationMuted : AutomationMutedRecord;
    return mode == AutomationMuted ? AutomationPlay : AutomationRecord;
}
inline uint8_t AutomationModeAfterRecord(uint8_t mode, bool down)
{
    if (down)
        return mode == AutomationMuted ? AutomationMutedRecord : AutomationRecord;
    return mode == AutomationMutedRecord ? AutomationMuted : AutomationPlay;
}

enum PFTransportState : int {
    TransportStopped = 0,
    TransportPlaying = 2,
    TransportRecording = 4,
};

class PFPropertyController {
public:
    virtual ~PFPropertyController();
    PFPropertyController(const PFPropertyController&) = delete;
    PFPropertyController& operator=(const PFPropertyController&) = delete;

    // The MIDI source(s) the dialogs read and bind; none where the kind has none.
    virtual PFMidiControlClient* PrimaryClient() { return nullptr; }
    virtual PFMidiControlClient* SecondaryClient() { return nullptr; }
    // Mode off, then the record list emptied.
    virtual void ClearAutomation() = 0;
    // Audio thread, once per block: time in ticks of the block, transport state of the document.
    virtual void Update(double time, PFTransportState state) = 0;
    // Adds a record holding the present value at the time; its index, or -1 when nothing is added.
    virtual int AddBreakpoint(double time) = 0;
    // The controller text (each item followed by one blank). The base reads and writes the base
    // part: mode, reserved flag, panel height, panel index.
    virtual void Read(pf::TextReader& in);
    virtual void Write(pf::TextWriter& out) const;

    // Recording on the audio thread adds records only within room reserved in the record list,
    // so that it never allocates: while recording is armed (mode AutomationRecord) the kinds that
    // record keep room for a minute of one record a block. Arming and reading reserve it; the
    // user interface calls KeepRecordingRoom under the graph lock while recording runs (through
    // PFDocument::KeepRecordingRoom), which tops it up once half is used. A record that finds no
    // room is left out and counted.
    static constexpr int kRecordingRoom = static_cast<int>(60.0 * pf::kBlockRate) + 1;
    virtual void KeepRecordingRoom() {}
    uint32_t DroppedRecords() const { return droppedRecords_.load(std::memory_order_relaxed); }

    uint8_t Mode() const { return mode_.load(std::memory_order_acquire); }
    // Under the graph lock, on the user-interface thread.
    void SetMode(uint8_t mode);
    bool ReservedFlag() const { return reserved_; }
    void SetReservedFlag(bool flag) { reserved_ = flag; }
    int PanelHeight() const { return panelHeight_; }
    void SetPanelHeight(int height) { panelHeight_ = height; }
    int PanelIndex() const { return panelIndex_; }
    void SetPanelIndex(int index) { panelIndex_ = index; }
    // The property's description; none for the preset controller.
    const SGPropertyInfo* PropertyInfo() const { return info_; }
    PFPropertyControllerTable* Table() const { return table_; }

protected:
    PFPropertyController(PFPropertyControllerTable* table, const SGPropertyInfo* info);
    pf::ControllerHost& Host() const;
    PFMidiControlServer* Server() const;
    // The contract of a change of the mode or the record list: the graph lock held (when the
    // owner is in a graph), off the audio thread.
    void ExpectEdit(const char* what) const;
    // Plays only in mode 2 while the transport runs.
    bool Playing(PFTransportState state) const
    {
        return (state == TransportPlaying || state == TransportRecording) && Mode() == AutomationPlay;
    }
    bool Recording(PFTransportState state) const
    {
        return state == TransportRecording && Mode() == AutomationRecord;
    }
    // Inserts a recorded record within the list's room (audio thread), or counts it dropped.
    template <class R>
    void Record(PFAutomationList<R>& list, const R& r)
    {
        if (list.InsertWithinRoom(r) < 0)
            droppedRecords_.fetch_add(1, std::memory_order_relaxed);
    }
    // Reserves the room while armed (KeepRecordingRoom of the kinds that record).
    template <class R>
    void KeepRoomIn(PFAutomationList<R>& list)
    {
        if (Mode() != AutomationRecord || list.Room() >= kRecordingRoom / 2)
            return;
        ExpectEdit("record lists grow under the graph lock, off the audio thread");
        list.Reserve(list.Count() + kRecordingRoom);
    }

private:
    std::atomic<uint8_t> mode_{AutomationOff};
    std::atomic<uint32_t> droppedRecords_{0};
    bool reserved_ = false;
    int panelHeight_ = 30;
    int panelIndex_ = -1;
    const SGPropertyInfo* info_;
    PFPropertyControllerTable* table_;
};

// The contraption's preset number: a program change selects a preset slot, and preset timepoints
// recall slots as playback passes them.
class PFPresetPropertyController final : public PFPropertyController {
public:
    explicit PFPresetPropertyController(PFPropertyControllerTable* table);

    PFMidiControlClient* PrimaryClient() override { return &source_; }
    void ClearAutomation() override;
    void Update(double time, PFTransportState state) override;
    int AddBreakpoint(double time) override;
    void Read(pf::TextReader& in) override;
    void Write(pf::TextWriter& out) const override;

    void HandleMidiValue(int value);

    PFPresetTimepointList& Timepoints() { return list_; }
    const PFPresetTimepointList& Timepoints() const { return list_; }
    double LastUpdateTime() const { return lastUpdateTime_; }

private:
    PFMidiControlCallback<PFPresetPropertyController> source_;
    PFPresetTimepointList list_;
    double lastUpdateTime_ = 0.0;
};

class PFBoolPropertyController final : public PFPropertyController {
public:
    PFBoolPropertyController(PFPropertyControllerTable* table, const SGPropertyInfo* info, int index,
                             SGBoolProperty* property);

    PFMidiControlClient* PrimaryClient() override { return &source_; }
    void ClearAutomation() override;
    void Update(double time, PFTransportState state) override;
    int AddBreakpoint(double time) override;
    void Read(pf::TextReader& in) override;
    void Write(pf::TextWriter& out) const override;

    void HandleMidiValue(int value);
    void KeepRecordingRoom() override { KeepRoomIn(list_); }

    PFBoolTimepointList& Timepoints() { return list_; }
    const PFBoolTimepointList& Timepoints() const { return list_; }
    int PropertyIndex() const { return index_; }
    SGBoolProperty* Property() const { return property_; }

private:
    PFMidiControlCallback<PFBoolPropertyController> source_;
    PFBoolTimepointList list_;
    int cursor_ = 0; // audio thread: the segment played last
    int index_;
    SGBoolProperty* property_;
};

// Limits, mapping curve and smoothing shared by the integer, double and range kinds.
class PFContinuousPropertyController : public PFPropertyController {
public:
    ~PFContinuousPropertyController() override;

    // Lower limit: the property value for curve output 0; upper: for output 1 (may be below the
    // lower limit). The dialogs change them under the server lock.
    double LowerLimit() const { return lower_; }
    double UpperLimit() const { return upper_; }
    void SetLimits(double lower, double upper)
    {
        lower_ = lower;
        upper_ = upper;
    }
    PFMIDIMappingCurve& Curve() { return curve_; }
    const PFMIDIMappingCurve& Curve() const { return curve_; }

    // Smoothing time in seconds: a one-pole glide at 1/s Hz run at the block rate; 0 (or less, or
    // not a number) jumps at once. The two weights are published as one value.
    void SetSmoothing(float seconds);
    float SmoothingTime() const { return smoothing_.load(std::memory_order_acquire); }
    double StateWeight() const { return stateWeight_.load(std::memory_order_acquire); }
    double TargetWeight() const { return 1.0 - StateWeight(); }

    // Reads and writes the continuous part (limits, smoothing, curve) followed by the base part.
    void Read(pf::TextReader& in) override;
    void Write(pf::TextWriter& out) const override;

    // Whether the last curve read from a document was refused (and the default curve kept).
    bool CurveWasRepaired() const { return curveRepaired_; }

protected:
    PFContinuousPropertyController(PFPropertyControllerTable* table, const SGPropertyInfo* info);
    // lower + curve(value) x (upper - lower)
    double Map(int midiValue) const { return lower_ + curve_.Evaluate(midiValue) * (upper_ - lower_); }
    // After a read: limits of -1 and -1 stand for the property's minimum and maximum.
    void DefaultLimitsFromInfo();

    double lower_ = -1.0;
    double upper_ = -1.0;
    PFMIDIMappingCurve curve_;

private:
    std::atomic<float> smoothing_{0.0f};
    std::atomic<double> stateWeight_{0.0};
    bool curveRepaired_ = false;
};

class PFIntegerPropertyController final : public PFContinuousPropertyController {
public:
    PFIntegerPropertyController(PFPropertyControllerTable* table, const SGPropertyInfo* info, int index,
                                SGIntProperty* property);

    PFMidiControlClient* PrimaryClient() override { return &source_; }
    void ClearAutomation() override;
    void Update(double time, PFTransportState state) override;
    int AddBreakpoint(double time) override;
    void Read(pf::TextReader& in) override;
    void Write(pf::TextWriter& out) const override;

    void HandleMidiValue(int value);

    PFIntegerBreakpointList& Breakpoints() { return list_; }
    const PFIntegerBreakpointList& Breakpoints() const { return list_; }
    int PropertyIndex() const { return index_; }
    SGIntProperty* Property() const { return property_; }
    double Target() const { return target_; }
    double Current() const { return current_; }

    // Rounds half up for positive values and always down for negative ones.
    static double Round(double x);

private:
    PFMidiControlCallback<PFIntegerPropertyController> source_;
    PFIntegerBreakpointList list_;
    int index_;
    SGIntProperty* property_;
    double target_ = 0.0;
    double current_ = 0.0;
};

class PFDoublePropertyController final : public PFContinuousPropertyController {
public:
    PFDoublePropertyController(PFPropertyControllerTable* table, const SGPropertyInfo* info, int index,
                               SGDoubleProperty* property);

    PFMidiControlClient* PrimaryClient() override { return &source_; }
    void ClearAutomation() override;
    void Update(double time, PFTransportState state) override;
    int AddBreakpoint(double time) override;
    void Read(pf::TextReader& in) override;
    void Write(pf::TextWriter& out) const override;

    void HandleMidiValue(int value);
    void KeepRecordingRoom() override { KeepRoomIn(list_); }

    PFDoubleBreakpointList& Breakpoints() { return list_; }
    const PFDoubleBreakpointList& Breakpoints() const { return list_; }
    int PropertyIndex() const { return index_; }
    SGDoubleProperty* Property() const { return property_; }
    double Target() const { return target_; }
    double Current() const { return current_; }

private:
    PFMidiControlCallback<PFDoublePropertyController> source_;
    PFDoubleBreakpointList list_;
    int cursor_ = 0; // audio thread: the segment played last
    int index_;
    SGDoubleProperty* property_;
    double target_ = 0.0;
    double current_ = 0.0;
};

// A range property driven by two sources: the centre and the width of the range, each normalised
// to the limits.
class PFRangePropertyController final : public PFContinuousPropertyController {
public:
    PFRangePropertyController(PFPropertyControllerTable* table, const SGPropertyInfo* info, int index,
                              SGRangeProperty* property);

    PFMidiControlClient* PrimaryClient() override { return &centreSource_; }
    PFMidiControlClient* SecondaryClient() override { return &widthSource_; }
    void ClearAutomation() override;
    void Update(double time, PFTransportState state) override;
    int AddBreakpoint(double time) override;
    void Read(pf::TextReader& in) override;
    void Write(pf::TextWriter& out) const override;

    void HandleCentreValue(int value);
    void HandleWidthValue(int value);

    PFRangeBreakpointList& Breakpoints() { return list_; }
    const PFRangeBreakpointList& Breakpoints() const { return list_; }
    int PropertyIndex() const { return index_; }
    SGRangeProperty* Property() const { return property_; }
    float Centre() const { return centre_; }
    float Width() const { return width_; }
    float TargetLow() const { return targetLow_; }
    float TargetHigh() const { return targetHigh_; }

private:
    void CentreAndWidthFromProperty();
    void RecomputeTargets();

    PFMidiControlCallback<PFRangePropertyController> centreSource_;
    PFMidiControlCallback<PFRangePropertyController> widthSource_;
    PFRangeBreakpointList list_;
    int cursor_ = 0; // audio thread: the segment played last
    int index_;
    SGRangeProperty* property_;
    float centre_ = 0.5f;
    float width_ = 0.0f;
    float targetLow_ = 0.0f;
    float targetHigh_ = 0.0f;
    float currentLow_ = 0.0f;
    float currentHigh_ = 0.0f;
};

pf::TextWriter& operator<<(pf::TextWriter& out, const PFPropertyController& controller);
pf::TextReader& operator>>(pf::TextReader& in, PFPropertyController& controller);
