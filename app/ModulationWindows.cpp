/*
 * Builds the command that owns both MIDI mapping dialogs and lends them to the shared parameter
 * menu services while it exists. A menu entry or the command's own Run prepares a dialog for its
 * target and then passes it to the current dialog runner. The dialogs query the engine through a
 * captured reference, so the engine must outlive the command.
 */
#include "app/ModulationWindows.h"

#include "app/DialogRunner.h"
#include "automation/TQuickMapMIDIForm.h"
#include "controls/PFParameterMenuServices.h"
#include "engine/RealTimeEng.h"

namespace pf {

namespace {

class ModulationCommand final : public DialogCommand {
public:
    ModulationCommand(TRealTimeEngine& engine, UiPostReceivers& receivers, AutomationChannels channels)
        : quickMap_([&engine] { return engine.IsMidiControllersEnabled(); }, &receivers),
          modulation_([&engine] { return engine.IsMidiControllersEnabled(); }, &receivers)
    {
        modulation_.SetAutomationChannels(std::move(channels));
        // Only the two entries are ours: what else is installed stays.
        ParameterMenuServices services = GetParameterMenuServices();
        // Both entries capture this, so they must not be called once the command is gone; the
        // destructor clears them.
        services.setupModulation = [this](PFContraption& contraption, int index) { Open(&contraption, index); };
        services.quickMap = [this](PFContraption& contraption, int index, const SGPropertyInfo& info) {
            // When Prepare returns false the dialog is not run.
            if (quickMap_.Prepare(contraption, index, info))
                CurrentDialogRunner().Run(quickMap_);
        };
        SetParameterMenuServices(std::move(services));
    }
    ~ModulationCommand() override
    {
        // The set is read afresh, not restored from a copy taken at construction, so other entries
        // changed meanwhile survive. This body runs before the dialog members are destroyed.
        ParameterMenuServices services = GetParameterMenuServices();
        services.setupModulation = nullptr;
        services.quickMap = nullptr;
        SetParameterMenuServices(std::move(services));
    }

    void Run(QWidget*) override { Open(nullptr, -1); }

private:
    void Open(PFContraption* contraption, int index)
    {
        modulation_.Prepare(contraption, index);
        CurrentDialogRunner().Run(modulation_);
    }

    TQuickMapMIDIForm quickMap_;
    TConfigAutomationForm modulation_;
};

} // namespace

std::unique_ptr<DialogCommand> MakeModulationCommand(TRealTimeEngine& engine, UiPostReceivers& receivers,
                                                     AutomationChannels channels)
{
    return std::make_unique<ModulationCommand>(engine, receivers, std::move(channels));
}

AutomationChannels ChannelsOf(AutomationView* automation)
{
    AutomationChannels channels;
    if (automation) {
        channels.add = [automation](PFPropertyController& c) { automation->AddChannel(c); };
        channels.remove = [automation](PFPropertyController& c) { automation->RemoveChannel(c); };
    }
    return channels;
}

} // namespace pf
