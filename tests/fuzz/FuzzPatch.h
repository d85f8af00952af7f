#pragma once
// What the fuzz targets of documents and clipboard texts share: the one patch document with every
// contraption type a document may hold (the sound-card and aux types, the sources, the effects,
// two plug-ins of the plug-in tests, "tp_gain" and "tp_synth", and the plain test types "Gain",
// "Out" and "Windowed"), quiet dialogs, and a scratch folder.
//
// Fuzzed texts name soundfiles. The programs are linked with --wrap=open, and every open of the
// libraries that would write a file (create, truncate, write or update) fails unless the file is
// in the scratch folder, as if the rest of the file system were read-only. Relative soundfile names
// are found in the scratch folder, where WriteScratchSoundfiles puts "in.wav" and "out.wav".
//
// One thread; made once and never destroyed (at exit the document's controllers would otherwise
// unregister from services that are already gone).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patch/PFDocument.h"

namespace pf::fuzz {

// Ends the run with a message when the condition does not hold.
void Check(bool condition, const char* what);
// Ends the run with a message and the first line where the two texts differ, unless they are equal.
void CheckSame(const std::string& expected, const std::string& actual, const char* what);

// The scratch folder (in memory where /dev/shm exists), made on first use and removed at exit.
const std::string& ScratchFolder();
std::string ScratchFile(std::string_view name);

// (Re)writes "in.wav" (16-bit stereo 44.1 kHz, 700 frames) and "out.wav" (the same, 300 frames)
// in the scratch folder.
void WriteScratchSoundfiles();

// A user who never saves when asked and never looks at a message; "save as" picks savePath.
class QuietDialogs : public PFDocumentDialogs {
public:
    bool AskSaveChanges(bool&) override { return false; }
    bool ConfirmRevert() override { return false; }
    std::optional<std::string> ChooseOpenPath() override { return std::nullopt; }
    std::optional<std::string> ChooseSavePath() override { return savePath; }
    void ReportUnknownContraptions(const std::vector<std::string>&) override { ++reports; }
    void ShowMessage(const std::string&, const std::string&) override { ++reports; }

    std::optional<std::string> savePath;
    int reports = 0;  // unknown-type reports and messages
};

// The one document over every type, with the fake application data (a "layout:" section).
QuietDialogs& Dialogs();
PFDocument& Document();

// The test plug-ins log every call they get: forget the calls after each input, or a long run fills
// the memory.
void ForgetPluginCalls();

} // namespace pf::fuzz
