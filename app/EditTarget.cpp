/*
 * Forwards edit commands to whichever of three Qt text controls a widget turns out to be. The
 * constructor tries all three casts, and since these classes do not derive from one another, at
 * most one pointer is set. With none set, or once the control is destroyed and its QPointer
 * clears, commands do nothing and the queries report read-only, no undo and no selection.
 */
#include "app/EditTarget.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace pf {

EditTarget::EditTarget(QWidget* widget)
    : line_(qobject_cast<QLineEdit*>(widget)),
      plain_(qobject_cast<QPlainTextEdit*>(widget)),
      rich_(qobject_cast<QTextEdit*>(widget))
{
}

bool EditTarget::ReadOnly() const
{
    if (line_)
        return line_->isReadOnly();
    if (plain_)
        return plain_->isReadOnly();
    if (rich_)
        return rich_->isReadOnly();
    return true;
}

bool EditTarget::CanUndo() const
{
    if (line_)
        return line_->isUndoAvailable();
    // The document keeps its undo history while the control is read-only, so that is tested
    // separately; QLineEdit's own query already includes it.
    if (plain_)
        return plain_->document()->isUndoAvailable() && !plain_->isReadOnly();
    if (rich_)
        return rich_->document()->isUndoAvailable() && !rich_->isReadOnly();
    return false;
}

bool EditTarget::HasSelection() const
{
    if (line_)
        return line_->hasSelectedText();
    if (plain_)
        return plain_->textCursor().hasSelection();
    if (rich_)
        return rich_->textCursor().hasSelection();
    return false;
}

void EditTarget::Undo()
{
    if (line_)
        line_->undo();
    else if (plain_)
        plain_->undo();
    else if (rich_)
        rich_->undo();
}

void EditTarget::Cut()
{
    if (line_)
        line_->cut();
    else if (plain_)
        plain_->cut();
    else if (rich_)
        rich_->cut();
}

void EditTarget::Copy()
{
    if (line_)
        line_->copy();
    else if (plain_)
        plain_->copy();
    else if (rich_)
        rich_->copy();
}

void EditTarget::Paste()
{
    if (line_)
        line_->paste();
    else if (plain_)
        plain_->paste();
    else if (rich_)
        rich_->paste();
}

void EditTarget::Clear()
{
    // Without a selection, QLineEdit::del would delete the character after the cursor, and edits
    // through a text cursor ignore the control's read-only flag.
    if (ReadOnly() || !HasSelection())
        return;
    if (line_)
        line_->del();
    else if (plain_)
        plain_->textCursor().removeSelectedText();
    else if (rich_)
        rich_->textCursor().removeSelectedText();
}

void EditTarget::SelectAll()
{
    if (line_)
        line_->selectAll();
    else if (plain_)
        plain_->selectAll();
    else if (rich_)
        rich_->selectAll();
}

} // namespace pf
