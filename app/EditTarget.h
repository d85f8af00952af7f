#pragma once
// The text control that the Edit menu's commands act on when the patcher pane does not have the
// focus: a line edit (also the inner edit of a number box), a plain-text edit (the notes) or a
// rich-text edit. Any other widget is no target.
//
// User-interface thread only.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace pf {

class EditTarget {
public:
    // The widget as a target, or an empty target.
    explicit EditTarget(QWidget* widget);

    bool Valid() const { return line_ || plain_ || rich_; }
    bool ReadOnly() const;
    bool CanUndo() const;
    bool HasSelection() const;

    void Undo();
    void Cut();
    void Copy();
    void Paste();
    // The selection replaced by nothing, as one step the control can undo.
    void Clear();
    void SelectAll();

private:
    QPointer<QLineEdit> line_;
    QPointer<QPlainTextEdit> plain_;
    QPointer<QTextEdit> rich_;
};

} // namespace pf
