#include "app/PebbleDocAppData.h"

#include <QPlainTextEdit>

#include "app/TMainForm.h"
#include "app/TNotesForm.h"

void PebbleDocAppData::Reset()
{
    window_.HideNotesWindow();
    window_.NotesForm()->Memo()->clear();
    window_.setUpdatesEnabled(false);
    if (window_.Services().automation)
        window_.Services().automation->RemoveAllChannels();
    window_.ClearPatcherPane();
    window_.setUpdatesEnabled(true);
}

bool PebbleDocAppData::ReadSection(const std::string&, pf::TextReader&)
{
    return false;
}

void PebbleDocAppData::WriteSections(pf::TextWriter&)
{
}
