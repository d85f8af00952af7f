#pragma once
// The controllers of one contraption: the controller of its preset number and one controller per
// property, each created when first asked for (the parameter menu, the modulation dialogs, the
// automation window, the document reader). Only bool, int, double and range properties whose
// minimum differs from their maximum get a controller; every caller of GetController is ready for
// none.
//
// Threads: Update runs on the audio thread under the graph lock (the document's block step).
// GetController, GetPresetController and Read run on the user-interface thread while holding the
// graph lock (also while no block is processed), since they change what Update walks. Checked
// builds check both, through the host's graph lock.
//
// Table text (one line of the document's "controllers:" section, without the line break): the
// preset controller's text or ". ", then "*" when no property controller was ever asked for, else
// for each property in order its controller's text and " ", or ". " where it has none.

#include "patch/PFPropertyController.h"

#include <memory>
#include <vector>

class PFPropertyControllerTable {
public:
    // A table over its host: the owning contraption (whose constructor builds the table), or a
    // test double. server: where the controllers' MIDI clients register (none: the program's
    // MidiControlServer()).
    explicit PFPropertyControllerTable(pf::ControllerHost& host, PFMidiControlServer* server = nullptr);
    ~PFPropertyControllerTable();
    PFPropertyControllerTable(const PFPropertyControllerTable&) = delete;
    PFPropertyControllerTable& operator=(const PFPropertyControllerTable&) = delete;

    // True when the preset controller exists or some property controller was asked for; the
    // document writes a line only for such tables.
    bool HasControllers() const { return preset_ != nullptr || !controllers_.empty(); }

    // The preset controller, created when absent.
    PFPresetPropertyController* GetPresetController();
    // The controller of property i, created when absent; none for an index outside the property
    // table, a property whose minimum equals its maximum, or a text or eight-chars property.
    PFPropertyController* GetController(int index);

    // Without creating anything.
    PFPresetPropertyController* PresetController() const { return preset_.get(); }
    PFPropertyController* ExistingController(int index) const
    {
        return index >= 0 && index < static_cast<int>(controllers_.size())
                   ? controllers_[static_cast<std::size_t>(index)].get()
                   : nullptr;
    }
    int SlotCount() const { return static_cast<int>(controllers_.size()); }

    // Audio thread, once per block: the preset controller, then every controller in property order.
    void Update(double time, PFTransportState state);
    // True when the preset controller or any property controller is in mode 4 (record).
    bool IsRecording() const;
    // Tops up the recording room of every controller armed to record (user-interface thread,
    // under the graph lock; see PFPropertyController::KeepRecordingRoom).
    void KeepRecordingRoom();

    pf::TextReader& Read(pf::TextReader& in);
    pf::TextWriter& Write(pf::TextWriter& out) const;

    pf::ControllerHost& Host() const { return *host_; }
    PFMidiControlServer* Server() const { return server_; }

    // Skips one controller text of any kind without a controller to read it (a document may hold
    // one for a property that gets none). Fails the stream on text of no known shape.
    static void SkipControllerText(pf::TextReader& in);

private:
    void ExpectLocked(const char* what) const;

    pf::ControllerHost* host_;
    PFMidiControlServer* server_ = nullptr;
    std::unique_ptr<PFPresetPropertyController> preset_;
    std::vector<std::unique_ptr<PFPropertyController>> controllers_;
};

pf::TextWriter& operator<<(pf::TextWriter& out, const PFPropertyControllerTable& table);
pf::TextReader& operator>>(pf::TextReader& in, PFPropertyControllerTable& table);
