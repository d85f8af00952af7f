#pragma once
// The open button of a source window's file row: the soundfile dialog starts in the last soundfile
// directory (no file named yet) or at the named file; a file chosen becomes the last directory and
// the property's name, relative to the soundfile directories (the processor asks for it in its next
// block), the row (or the window's own control) shows it, and the window's preset becomes none.
// Nothing happens when the dialog is cancelled or the contraption was deleted while it was open.
//
// User-interface thread only.

#include <functional>
#include <string>

#include "appwindows/PFSoundfileDialog.h"
#include "appwindows/SoundfileRow.h"
#include "controls/FileDialogs.h"
#include "controls/TContraptionForm.h"
#include "engine/SoundfileSearchPaths.h"
#include "signal/SGProperty.h"

namespace pf {

// shown: called once the new name is stored, to show it.
inline void ChooseSoundfile(TContraptionForm& form, PFOpenSoundfileDialog& dialog, SGCStringProperty& file,
                            const std::function<void()>& shown)
{
    const std::string current = file.Get();
    dialog.FileName = current.empty() ? GetLastSoundfileDirectory() + QStringLiteral("/*.wav")
                                      : QString::fromStdString(ResolveSoundfilePath(current));
    bool chosen = false;
    if (!form.RunNestedLoop([&] { chosen = dialog.Execute(&form); }) || !chosen)
        return; // cancelled, or the contraption was deleted meanwhile
    SetLastSoundfileDirectory(dialog.FileName);
    file.SetValue(MakeRelativeSoundfilePath(dialog.FileName.toStdString()));
    shown();
    form.PresetModified();
}

inline void ChooseSoundfile(TContraptionForm& form, PFOpenSoundfileDialog& dialog, SGCStringProperty& file,
                            SoundfileRow& row)
{
    ChooseSoundfile(form, dialog, file, [&row] { row.Refresh(); });
}

} // namespace pf
