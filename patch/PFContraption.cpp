/*
 * Ties the life of a contraption to one signal processor: the constructor links the processor back
 * to it, takes a name from the maker and registers with the factory, and the destructor undoes
 * this. Graph queries go straight to the processor, while property changes only set dirty marks in
 * the form state. Storing, recalling and clearing a preset change the slot under the graph mutex
 * and then the atomic current slot, where -1 means none. PresetClipboardText and
 * IsPastablePresetText must agree on one text layout.
 */
#include "patch/PFContraption.h"

#include <stdexcept>

#include "patch/PFContraptionFactory.h"
#include "patch/PFContraptionMaker.h"
#include "patch/PFPropertyControllerTable.h"
#include "patch/PFUiPorts.h"
#include "platform/SGMutex.h"
#include "signal/SGSignalProcessor.h"

namespace {
// Eight characters with the blank; IsPastablePresetText and PastePreset count on the type name
// starting at index 8.
constexpr std::string_view kPresetPrefix = "preset: ";
// The paste test looks at most at this many characters of the clipboard text.
constexpr std::size_t kPasteTestLength = 62;
} // namespace

PFContraption::PFContraption(PFContraptionMaker& maker, std::string_view requestedName, SGSignalProcessor* processor,
                             bool ownsProcessor)
    : maker_(&maker), processor_(processor), ownsProcessor_(ownsProcessor)
{
    processor_->SetOwner(this);
    SGPropertyTable& table = processor_->GetPropertyTable();
    for (auto& preset : presets_)
        preset = std::make_unique<SGPreset>(table);
    formState_ = std::make_unique<TContraptionFormState>(*this);
    controllers_ = std::make_unique<PFPropertyControllerTable>(static_cast<pf::ControllerHost&>(*this));
    std::optional<std::string> name = maker.MakeInstanceName(requestedName);
    if (!name) {
        // The destructor does not run after a throw from here, so the back link is cleared by
        // hand. The processor is not deleted, even with ownsProcessor, and stays with the caller.
        processor_->SetOwner(nullptr);
        throw PFNoInstanceNameError(maker.TypeName());
    }
    name_ = std::move(*name);
    PFContraptionFactory::Instance().RegisterContraption(*this);
}

PFContraption::~PFContraption()
{
    // Needs name_ intact and comes first, so that no lookup finds a contraption half torn down.
    PFContraptionFactory::Instance().UnregisterContraption(*this);
    maker_->ReleaseInstanceName(name_);
    // Reset by hand, since members would otherwise die after this body, when an owned processor
    // and the property table behind the presets are already gone.
    formState_.reset();
    controllers_.reset();
    for (auto it = presets_.rbegin(); it != presets_.rend(); ++it)
        it->reset();
    if (ownsProcessor_)
        delete processor_;
    else
        processor_->SetOwner(nullptr);
}

const std::string& PFContraption::TypeName() const { return maker_->TypeName(); }

SGPropertyTable& PFContraption::Properties() const { return processor_->GetPropertyTable(); }

TContraptionForm* PFContraption::CreateForm() { return maker_->CreateForm(*this); }

bool PFContraption::HasForm() const { return maker_->HasForm(); }

void PFContraption::PropertyChanged(SGProperty& property, bool)
{
    int index = Properties().IndexOfProperty(property);
    // A property outside this table has no index to mark, so the whole form is refreshed.
    if (index >= 0)
        formState_->MarkPropertyDirty(index);
    else
        formState_->MarkAllDirty();
}

void PFContraption::RefreshForm(bool) { formState_->MarkAllDirty(); }

void PFContraption::ShowHelp() const { maker_->ShowHelp(); }

int PFContraption::InletCount() const { return processor_->InletCount(); }

int PFContraption::OutletCount() const { return processor_->OutletCount(); }

int PFContraption::InputConnectionCount() const
{
    int count = 0;
    for (int i = 0; i < processor_->InletCount(); ++i)
        count += static_cast<int>(processor_->InletSources(i).size());
    return count;
}

bool PFContraption::GetInputConnection(int k, int& inlet, PFContraption*& source, int& sourceOutlet) const
{
    if (k < 0)
        return false;
    // k is counted down by the sources of each inlet passed. With 2 sources on inlet 0 and 3 on
    // inlet 1, k = 3 becomes 1 and picks the second source of inlet 1.
    for (int i = 0; i < processor_->InletCount(); ++i) {
        const auto& sources = processor_->InletSources(i);
        if (k < static_cast<int>(sources.size())) {
            inlet = i;
            source = sources[static_cast<std::size_t>(k)].pipe->Owner();
            sourceOutlet = sources[static_cast<std::size_t>(k)].outlet;
            return true;
        }
        k -= static_cast<int>(sources.size());
    }
    return false;
}

void PFContraption::GetPatcherPosition(int& left, int& top) const
{
    left = formState_->NodeLeft();
    top = formState_->NodeTop();
}

void PFContraption::SetPatcherPosition(int left, int top) { formState_->SetNodePosition(left, top); }

// ---- presets

SGMutex* PFContraption::GraphLock()
{
    SGDynSigContext* context = processor_->Context();
    return context ? &context->Mutex() : nullptr;
}

template <typename Fn>
void PFContraption::UnderGraphLock(Fn&& fn) const
{
    // Without a context there is no mutex, so fn runs unlocked. RecallPreset may get here on a
    // thread already holding the mutex, which therefore has to allow nested locking.
    if (SGDynSigContext* context = processor_->Context()) {
        SGLock lock(context->Mutex());
        fn();
    } else {
        fn();
    }
}

SGPreset& PFContraption::Preset(int slot) const
{
    if (slot < 0 || slot >= kPresetCount)
        throw std::out_of_range("preset slot");
    return *presets_[static_cast<std::size_t>(slot)];
}

bool PFContraption::IsPresetStored(int slot)
{
    if (slot < 0 || slot >= kPresetCount)
        return false;
    return presets_[static_cast<std::size_t>(slot)]->IsSet();
}

void PFContraption::StorePreset(int slot)
{
    if (slot < 0 || slot >= kPresetCount)
        return;
    UnderGraphLock([&] { presets_[static_cast<std::size_t>(slot)]->Store(); });
    // The stored slot is now current, so RecallPreset on it does nothing until the current slot
    // changes.
    currentPreset_.store(slot, std::memory_order_release);
    MarkDocumentModified();
}

void PFContraption::RecallPreset(int slot)
{
    if (slot < 0 || slot >= kPresetCount || slot == CurrentPreset())
        return;
    UnderGraphLock([&] {
        presets_[static_cast<std::size_t>(slot)]->Recall();
        // Within the same lock as the recall, so no other thread taking the graph mutex meets the
        // new values before the processor was told of them.
        processor_->PropertiesChanged();
    });
    currentPreset_.store(slot, std::memory_order_release);
    formState_->MarkAllDirty();
    MarkDocumentModified();
}

void PFContraption::ClearPreset(int slot)
{
    if (slot < 0 || slot >= kPresetCount)
        return;
    UnderGraphLock([&] { presets_[static_cast<std::size_t>(slot)]->Clear(); });
    // Forgets the current slot only if it is this one: with 5 current, clearing 3 leaves 5. The
    // single atomic step keeps a concurrent recall from being overwritten.
    int expected = slot;
    currentPreset_.compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
    MarkDocumentModified();
}

std::string PFContraption::PresetClipboardText(int slot) const
{
    pf::TextWriter out;
    out << kPresetPrefix << TypeName() << ' ';
    if (slot >= 0 && slot < kPresetCount)
        presets_[static_cast<std::size_t>(slot)]->Write(out);
    else
        out << "{  }";
    return out.Take();
}

void PFContraption::CopyPreset(int slot)
{
    if (slot < 0 || slot >= kPresetCount)
        return;
    if (PFClipboard* clipboard = pf::GetUiPorts().clipboard)
        clipboard->SetText(PresetClipboardText(slot));
}

void PFContraption::CutPreset(int slot)
{
    if (slot < 0 || slot >= kPresetCount)
        return;
    CopyPreset(slot);
    ClearPreset(slot);
}

bool PFContraption::IsPastablePresetText(std::string_view text) const
{
    const std::string& type = TypeName();
    // The shortest match is prefix, type and blank: 16 characters for "Flanger", whose blank is at
    // index 15. This also keeps the indexing below in range.
    if (text.size() <= type.size() + 8)
        return false;
    if (text.substr(0, 7) != kPresetPrefix.substr(0, 7)) // the eighth character is not examined
        return false;
    // The type name ends at a blank: "FlangerX" is another type than "Flanger".
    return text.substr(8, type.size()) == type && text[8 + type.size()] == ' ';
}

bool PFContraption::CanPastePreset() const
{
    PFClipboard* clipboard = pf::GetUiPorts().clipboard;
    if (!clipboard)
        return false;
    std::optional<std::string> text = clipboard->GetText();
    if (!text)
        return false;
    return IsPastablePresetText(std::string_view(*text).substr(0, kPasteTestLength));
}

void PFContraption::PastePreset(int slot)
{
    if (slot < 0 || slot >= kPresetCount)
        return;
    PFClipboard* clipboard = pf::GetUiPorts().clipboard;
    if (!clipboard)
        return;
    std::optional<std::string> text = clipboard->GetText();
    if (!text || !IsPastablePresetText(*text))
        return;
    // The test found a blank behind the type name. With no blank inside the name the search stops
    // there: at 15 for "Flanger", so the record starts at 16.
    std::size_t blank = text->find(' ', 8);
    std::string record = blank == std::string::npos ? std::string() : text->substr(blank + 1);
    // Read into a scratch copy of the slot, so a bad text leaves the slot as it was, then swap it
    // in under the graph lock; the old values are freed after the lock is released.
    auto scratch = std::make_unique<SGPreset>(Properties());
    scratch->CopyFrom(*presets_[static_cast<std::size_t>(slot)]);
    pf::TextReader in(record);
    scratch->Read(in);
    if (!in)
        return;
    UnderGraphLock([&] { presets_[static_cast<std::size_t>(slot)].swap(scratch); });
    scratch.reset();
    // The properties still have their old values, so the slot stops being current and RecallPreset
    // can load the pasted ones.
    int expected = slot;
    currentPreset_.compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
    MarkDocumentModified();
}

void PFContraption::ClearCurrentPreset()
{
    currentPreset_.store(-1, std::memory_order_release);
    MarkDocumentModified();
}
