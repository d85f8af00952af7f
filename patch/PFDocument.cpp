/*
 * Keeps the program's single patch document and guards its signal graph. Edits go through the
 * contraption factory or the graph while holding the graph lock, and set the modified flag after
 * letting it go. Creating a contraption has two steps: its maker prepares without the lock, then
 * the contraption is made and joined to the graph under it. For an audio block, ProcessBlock first
 * brings the controllers to the song position and then runs the graph.
 */
#include "patch/PFDocument.h"

#include <cmath>

#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFContraptionMaker.h"
#include "patch/PFContraptionText.h"
#include "patch/PFPropertyControllerTable.h"
#include "platform/SGMutex.h"
#include "signal/SGSignal.h"
#include "signal/SGSignalProcessor.h"

std::atomic<PFDocument*> PFDocument::instance_{nullptr};

// Does nothing while no document exists, so callers need not check.
void MarkDocumentModified()
{
    if (PFDocument* document = PFDocument::Instance())
        document->SetModified();
}

PFDocument* PFDocument::CreateInstance(PFDocumentDialogs& dialogs, std::unique_ptr<PFDocAppData> appData)
{
    // A second call changes nothing: the dialogs it passes are ignored and its application data is
    // destroyed with the parameter.
    if (PFDocument* existing = Instance())
        return existing;
    PFDocument* document = new PFDocument(dialogs, std::move(appData));
    // Release pairs with the acquire in Instance(), so a thread that sees the pointer also sees
    // the finished document.
    instance_.store(document, std::memory_order_release);
    return document;
}

void PFDocument::DestroyInstance()
{
    PFDocument* document = instance_.load(std::memory_order_acquire);
    if (!document)
        return;
    delete document; // the destructor clears the instance once the contraptions are gone
}

PFDocument::PFDocument(PFDocumentDialogs& dialogs, std::unique_ptr<PFDocAppData> appData)
    : KSDocument(dialogs), dialogs_(&dialogs), graph_(std::make_unique<SGDynSigContext>()), appData_(std::move(appData))
{
}

PFDocument::~PFDocument()
{
    // Has to come before graph_.reset(), because it locks the mutex that lives in the graph. The
    // instance is still set meanwhile, for code that looks it up during the deletions.
    DeleteAllContraptions();
    if (instance_.load(std::memory_order_acquire) == this)
        instance_.store(nullptr, std::memory_order_release);
    graph_.reset();
    appData_.reset();
}

void PFDocument::DeleteAllContraptions()
{
    SGLock lock(graph_->Mutex());
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    // Counting down from the end keeps the lower indices valid when a deletion takes its entry out
    // of the list.
    for (int i = factory.ContraptionCount() - 1; i >= 0; --i)
        delete factory.GetContraption(i);
}

// ---- makers

int PFDocument::MakerCount() const { return PFContraptionFactory::Instance().MakerCount(); }

bool PFDocument::GetMakerInfo(int index, std::string& typeName, std::string& category) const
{
    PFContraptionMaker* maker = PFContraptionFactory::Instance().GetMaker(index);
    if (!maker)
        return false;
    typeName = maker->TypeName();
    category = maker->Category();
    return true;
}

bool PFDocument::MakerCanCreate(int index) const
{
    PFContraptionMaker* maker = PFContraptionFactory::Instance().GetMaker(index);
    // A type may be creatable and still have run out of instance numbers, so both are asked.
    return maker && maker->CanCreate() && maker->CanNameAnother();
}

// ---- graph edits

PFContraption* PFDocument::CreateContraptionByIndex(int index)
{
    if (PFContraptionMaker* maker = PFContraptionFactory::Instance().GetMaker(index))
        maker->PrepareContraption();
    PFContraption* contraption = nullptr;
    {
        SGLock lock(graph_->Mutex());
        contraption = PFContraptionFactory::Instance().CreateContraptionByIndex(index);
        // Joined under the same lock as the creation, so that no other holder of the lock meets
        // the contraption outside the graph.
        if (contraption)
            contraption->Processor().SetContext(graph_.get());
    }
    if (contraption)
        SetModified();
    return contraption;
}

PFContraption* PFDocument::CreateContraptionByType(std::string_view typeName, std::string_view requestedName)
{
    if (PFContraptionMaker* maker = PFContraptionFactory::Instance().FindMaker(typeName))
        maker->PrepareContraption();
    PFContraption* contraption = nullptr;
    {
        SGLock lock(graph_->Mutex());
        contraption = PFContraptionFactory::Instance().CreateContraptionByType(typeName, requestedName);
        if (contraption)
            contraption->Processor().SetContext(graph_.get());
    }
    if (contraption)
        SetModified();
    return contraption;
}

PFContraption* PFDocument::ReadContraption(pf::TextReader& in)
{
    {
        // The record starts with the type name: its maker prepares before the lock is taken.
        pf::TextReader ahead(std::string(in.Rest().substr(0, pf::kMaxTokenLength + 64)));
        // Reads from a copy of at most 1087 characters (1023 + 64), so the real stream still
        // stands at the start of the record. A failed token only skips the preparation; the
        // factory is still given the record.
        std::string typeName = pf::ReadToken(ahead);
        if (ahead) {
            if (PFContraptionMaker* maker = PFContraptionFactory::Instance().FindMaker(typeName))
                maker->PrepareContraption();
        }
    }
    PFContraption* contraption = nullptr;
    {
        SGLock lock(graph_->Mutex());
        contraption = PFContraptionFactory::Instance().ReadContraption(in, graph_.get());
    }
    if (contraption)
        SetModified();
    return contraption;
}

bool PFDocument::Connect(PFContraption& source, int outlet, PFContraption& destination, int inlet)
{
    bool connected = false;
    {
        SGLock lock(graph_->Mutex());
        connected = graph_->Connect(&source.Processor(), outlet, &destination.Processor(), inlet);
    }
    if (connected)
        SetModified();
    return connected;
}

bool PFDocument::Disconnect(PFContraption& source, int outlet, PFContraption& destination, int inlet)
{
    bool done = false;
    {
        SGLock lock(graph_->Mutex());
        done = graph_->Disconnect(&source.Processor(), outlet, &destination.Processor(), inlet);
    }
    if (done)
        SetModified();
    return done;
}

void PFDocument::DeleteContraption(PFContraption* contraption)
{
    if (!contraption)
        return;
    {
        SGLock lock(graph_->Mutex());
        delete contraption;
    }
    SetModified();
}

int PFDocument::ContraptionCount() const { return PFContraptionFactory::Instance().ContraptionCount(); }

PFContraption* PFDocument::GetContraption(int index) const
{
    return PFContraptionFactory::Instance().GetContraption(index);
}

// ---- processing

PFTransportState PFDocument::TransportState() const
{
    // Automation play switched off counts as stopped even while the graph runs, and record matters
    // only once both hold: running with play off and record on gives TransportStopped.
    if (!automationPlay_.load(std::memory_order_relaxed) || !graph_->IsRunning())
        return TransportStopped;
    return automationRecord_.load(std::memory_order_relaxed) ? TransportRecording : TransportPlaying;
}

void PFDocument::ProcessBlock()
{
    {
        SGLock lock(graph_->Mutex());
        // Position and state are taken once, so that the whole pass works from the same values.
        // The lock covers this pass and is let go before the graph's own ProcessBlock is called.
        const double position = graph_->SongPosition();
        const PFTransportState state = TransportState();
        for (PFContraption* contraption : PFContraptionFactory::Instance().Contraptions())
            contraption->Controllers().Update(position, state);
    }
    graph_->ProcessBlock();
}

bool PFDocument::IsAnyControllerRecording() const
{
    for (PFContraption* contraption : PFContraptionFactory::Instance().Contraptions()) {
        if (contraption->Controllers().IsRecording())
            return true;
    }
    return false;
}

void PFDocument::KeepRecordingRoom()
{
    // Asked before locking, so that a call with nothing armed does not make the audio thread wait.
    if (!IsAnyControllerRecording())
        return;
    SGLock lock(graph_->Mutex());
    for (PFContraption* contraption : PFContraptionFactory::Instance().Contraptions())
        contraption->Controllers().KeepRecordingRoom();
}

// ---- transport and tempo

void PFDocument::SetLoopRange(double start, double end)
{
    SGLock lock(graph_->Mutex());
    graph_->SetLoopRange(start, end);
}

void PFDocument::GetLoopRange(double& start, double& end) const
{
    start = graph_->LoopStart();
    end = graph_->LoopEnd();
}

void PFDocument::SetSamplesPerTick(double samplesPerTick)
{
    // NaN fails both comparisons below and would slip through the limits, so it is dropped first.
    if (!std::isfinite(samplesPerTick))
        return;
    // Samples per tick fall as the tempo rises, so the highest tempo gives the lower bound. A
    // chase at 1200 beats a minute is held at the value for 999.
    const double fewest = pf::SamplesPerTick(kMaxTempo);
    const double most = pf::SamplesPerTick(kMinTempo);
    if (samplesPerTick < fewest)
        samplesPerTick = fewest;
    if (samplesPerTick > most)
        samplesPerTick = most;
    graph_->SetSamplesPerTick(samplesPerTick);
}

double PFDocument::Tempo() const { return pf::TempoOfSamplesPerTick(graph_->SamplesPerTick()); }

bool PFDocument::SetTempo(double beatsPerMinute)
{
    // Out of range is refused here, not clamped: 999 is accepted, 1000 leaves the tempo as it was.
    if (!std::isfinite(beatsPerMinute) || beatsPerMinute < kMinTempo || beatsPerMinute > kMaxTempo)
        return false;
    graph_->SetSamplesPerTick(pf::SamplesPerTick(beatsPerMinute));
    SetModified();
    return true;
}

// ---- document

void PFDocument::Clear()
{
    DeleteAllContraptions();
    Stop();
    SetSongPosition(0.0);
    // 120 lies within the limits, so this is not refused; like any SetTempo that succeeds, it
    // marks the document modified.
    SetTempo(120.0);
    appData_->Reset();
}
