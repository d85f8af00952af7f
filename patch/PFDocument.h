#pragma once
// The one patch document of the running program. It owns the signal graph (the graph context with
// its lock, its pipes and its song clock) and the application-data object, is the only way the
// rest of the program creates, connects, disconnects, deletes and processes contraptions (every
// change of the graph happens under the graph lock and marks the document modified), exposes the
// transport and the tempo, and runs the block step the engine calls for every 256-frame block.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "patch/KSDocument.h"
#include "patch/PFPropertyController.h"
#include "signal/SGDynSigContext.h"
#include "signal/SGTextStream.h"

class PFContraption;

class PFDocumentDialogs : public KSDocumentDialogs {
public:
    // Shows the type names that no maker provides, one entry per occurrence in the file; past
    // pf::kMaxReportedTypes distinct names the list ends with one entry "and N more".
    virtual void ReportUnknownContraptions(const std::vector<std::string>& typeNames) = 0;
    // A plain message box with an OK button.
    virtual void ShowMessage(const std::string& text, const std::string& title) = 0;
};

// The application's part of the document: its window layout sections.
class PFDocAppData {
public:
    virtual ~PFDocAppData() = default;
    // Restores the application's view state for an empty document.
    virtual void Reset() = 0;
    // When the name is one of the application's sections, reads its lines and answers true (the
    // stream then stands at the next section name); otherwise reads nothing and answers false.
    virtual bool ReadSection(const std::string& name, pf::TextReader& in) = 0;
    // Writes all of the application's sections.
    virtual void WriteSections(pf::TextWriter& out) = 0;
};

class PFDocument : public KSDocument {
public:
    // Tempo limits: anything else (0, negative, NaN, infinite) is refused.
    static constexpr double kMinTempo = 1.0;
    static constexpr double kMaxTempo = 999.0;

    // Creates the one document unless it exists; returns it.
    static PFDocument* CreateInstance(PFDocumentDialogs& dialogs, std::unique_ptr<PFDocAppData> appData);
    // The one document, or none.
    static PFDocument* Instance() { return instance_.load(std::memory_order_acquire); }
    // Deletes the one document (the main window, as it closes; tests).
    static void DestroyInstance();

    // Deletes every contraption newest first, then the graph and the application data.
    ~PFDocument() override;

    SGDynSigContext& Graph() { return *graph_; }
    SGMutex& GraphLock() { return graph_->Mutex(); }
    PFDocAppData& AppData() { return *appData_; }
    PFDocumentDialogs& DocumentDialogs() { return *dialogs_; }

    // Makers, for the "New" menu.
    int MakerCount() const;
    bool GetMakerInfo(int index, std::string& typeName, std::string& category) const;
    bool MakerCanCreate(int index) const;

    // Graph edits (user-interface thread). Each takes the graph lock and marks the document
    // modified when it changed something.
    PFContraption* CreateContraptionByIndex(int index);
    // PFUnknownContraptionTypeError for a type that no maker provides (the lock is released and the
    // document is not marked).
    PFContraption* CreateContraptionByType(std::string_view typeName, std::string_view requestedName = {});
    PFContraption* ReadContraption(pf::TextReader& in);
    bool Connect(PFContraption& source, int outlet, PFContraption& destination, int inlet);
    bool Disconnect(PFContraption& source, int outlet, PFContraption& destination, int inlet);
    void DeleteContraption(PFContraption* contraption);
    int ContraptionCount() const;
    PFContraption* GetContraption(int index) const;

    // Processing.
    void ResetProcessors() { graph_->ResetAll(); }
    // One block of the whole patch: under the graph lock every contraption's controllers are
    // updated from the song position and the transport state, then the graph processes the block
    // and the song clock advances. Allocates nothing.
    void ProcessBlock();

    // Transport and tempo.
    void Play() { graph_->SetRunning(true); }
    void Stop() { graph_->SetRunning(false); }
    bool IsPlaying() const { return graph_->IsRunning(); }
    void EnableLoop() { graph_->SetLooping(true); }
    void DisableLoop() { graph_->SetLooping(false); }
    bool IsLooping() const { return graph_->IsLooping(); }
    // Under the graph lock.
    void SetLoopRange(double start, double end);
    void GetLoopRange(double& start, double& end) const;
    double SongPosition() const { return graph_->SongPosition(); }
    void SetSongPosition(double ticks) { graph_->SetSongPosition(ticks); }
    double SamplesPerTick() const { return graph_->SamplesPerTick(); }
    // Set by the clock chase (any thread); kept within the tempo limits, non-finite values ignored.
    // Does not mark the document modified.
    void SetSamplesPerTick(double samplesPerTick);
    // Beats a minute.
    double Tempo() const;
    // False (nothing changes) for a tempo that is not finite or outside the limits; else sets the
    // samples per tick and marks the document modified.
    bool SetTempo(double beatsPerMinute);
    void EnableAutomationPlay() { automationPlay_.store(true); }
    void DisableAutomationPlay() { automationPlay_.store(false); }
    bool IsAutomationPlayEnabled() const { return automationPlay_.load(); }
    void EnableAutomationRecord() { automationRecord_.store(true); }
    void DisableAutomationRecord() { automationRecord_.store(false); }
    bool IsAutomationRecordEnabled() const { return automationRecord_.load(); }
    bool IsAnyControllerRecording() const;
    // While a controller is armed to record, keeps room in its record list for the audio thread
    // to record into (see PFPropertyController::KeepRecordingRoom). User-interface thread, while
    // recording runs, at least every few seconds (the main window's meter timer); takes the graph
    // lock only when a controller is armed.
    void KeepRecordingRoom();
    // The transport state the controllers see now.
    PFTransportState TransportState() const;

    // KSDocument: under the graph lock deletes every contraption newest first; stops the transport
    // at position 0; tempo 120; the application data resets. The loop is kept.
    void Clear() override;

    // The whole document as a save writes it, made under the graph lock. For a copy kept elsewhere
    // than the document's file.
    std::string WholeText();

protected:
    PFDocument(PFDocumentDialogs& dialogs, std::unique_ptr<PFDocAppData> appData);

    bool Read(const std::string& path, bool& touched) override;
    bool Write(const std::string& path) override;

private:
    void DeleteAllContraptions();

    static std::atomic<PFDocument*> instance_;

    PFDocumentDialogs* dialogs_;
    std::unique_ptr<SGDynSigContext> graph_;
    std::unique_ptr<PFDocAppData> appData_;
    std::atomic<bool> automationPlay_{true};
    std::atomic<bool> automationRecord_{false};
};
