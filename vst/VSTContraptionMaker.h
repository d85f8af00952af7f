#pragma once
// The maker of one plug-in library's contraption type: category "VST Plugins", help context 1025,
// instances named by the type name, an underscore and the lowest free number. The scan of the
// plug-in folder (VSTPluginScan.h) makes one per library file.
//
// The library is loaded by the first creation and stays loaded, with its entry point, for the rest
// of the run (a failed load or lookup is tried again next time). Every creation runs the entry point,
// checks everything the effect record reports (a dispatcher, the magic word, the identify answer -
// the identify word, or the 0 of plug-ins that no longer answer it -, 0..32 inputs and outputs,
// 0..16384 parameters, as many parameters as the type's first instance had), opens and prepares the
// plug-in (open, mains off, 44100 Hz, 256-frame blocks, program 0, mains on) and wraps it in a
// VSTSignalProcessor inside a PFContraption. The first instance that passes describes the type's
// parameters (their names as the plug-in gives them, cut to eight characters, which may repeat;
// see SGDynamicPropertyTable for the keys that tell them apart) for every later one.
//
// Failures are reported through pf::ShowVSTMessage (the failing step's box, then "An error occured
// while creating a VST Plugin contraption.") and creation answers none; nothing is added to the
// patch. An exception thrown by the plug-in is such a failure.
//
// The slow part (loading, the entry point, opening) runs in PrepareContraption, which the document
// calls before it takes the graph lock, so the audio thread keeps going while a library loads;
// CreateContraption, under the lock, then only wraps the prepared plug-in. Called without a
// preparation, CreateContraption does all of it itself.
//
// User-interface thread only.

#include <memory>
#include <string>
#include <string_view>

#include "patch/PFContraptionMaker.h"
#include "signal/SGDynamicPropertyTable.h"
#include "vst/VSTMessages.h"
#include "vst/VSTPluginABI.h"

class VSTSignalProcessor;

class VSTContraptionMaker final : public PFContraptionMaker {
public:
    static constexpr int kHelpContext = 1025;
    static constexpr const char* kCategory = "VST Plugins";
    static constexpr const char* kFailureText = "An error occured while creating a VST Plugin contraption.";
    static constexpr const char* kFailureTitle = "Unsupported VST Plugin";

    VSTContraptionMaker(std::string typeName, std::string libraryPath);
    // Closes a prepared instance that was never used. The library stays loaded.
    ~VSTContraptionMaker() override;

    void PrepareContraption() override;
    PFContraption* CreateContraption(std::string_view requestedName) override;

    const std::string& LibraryPath() const { return path_; }
    bool IsLibraryLoaded() const { return library_ != nullptr; }
    const SGDynamicPropertyTable::ClassInfo& ParameterInfo() const { return classInfo_; }

private:
    enum class Preparation { None, Ready, Failed };

    // Loads, checks, opens and wraps one instance; none after a failure (reported).
    std::unique_ptr<VSTSignalProcessor> Instantiate();
    std::unique_ptr<VSTSignalProcessor> Fail(const pf::VSTMessage& step);
    std::unique_ptr<VSTSignalProcessor> FailAndClose(AEffect& effect, const pf::VSTMessage& step);

    SGDynamicPropertyTable::ClassInfo classInfo_;
    std::string path_;
    void* library_ = nullptr;
    VSTEntryProc entry_ = nullptr;
    Preparation preparation_ = Preparation::None;
    std::unique_ptr<VSTSignalProcessor> prepared_;
};
