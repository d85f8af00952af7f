#pragma once
// The note chooser: a small tool window with a piano keyboard (single selection), a panel naming
// the key under the pointer and a Cancel button. ChooseNote shows it centred on a screen point,
// kept on the screen, and waits for the user: releasing a mouse button on the keyboard chooses
// the selected key; Cancel, Escape or the window losing activation (a click elsewhere) cancels.
//
// The result is kept apart from the dialog's Accepted/Rejected code, so no key number is ever
// mistaken for a cancel.
//
// Tests install a runner (SetNoteChooserRunner) that gets the shown, filled window instead of a
// modal loop and plays the user's part on it with real events; ChooseNote then returns what the
// window ended with, without ever blocking.
//
// User-interface thread only.

#include <functional>

#include <QDialog>

class KSPianoKeyboard;
class QLabel;
class QPushButton;

class TPianoNotes : public QDialog {
    Q_OBJECT

public:
    explicit TPianoNotes(QWidget* parent = nullptr);
    ~TPianoNotes() override;

    // Fills the window for a keyboard from bottomKey over keyRange keys with note selected, and
    // sizes it to the keyboard.
    void Prepare(int note, int bottomKey, int keyRange);
    // Moves the window so that its middle is at (x, y), kept on the screen.
    void PlaceAt(int x, int y);
    // The window's top-left corner for a wanted middle on a screen of that size.
    static QPoint Placement(QPoint middle, QSize window, QSize screen);

    // The chosen key, or -1 while nothing was chosen or after a cancel.
    int Result() const { return result_; }

    KSPianoKeyboard* Keyboard() const { return keyboard_; }
    QLabel* NamePanel() const { return name_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    bool event(QEvent* e) override;

private:
    void KeyboardChange();
    void Layout();

    KSPianoKeyboard* keyboard_;
    QLabel* name_;
    QPushButton* cancel_;
    int result_ = -1;
};

// Lets the user pick a note on a keyboard of keyRange keys from bottomKey, popping up centred on
// the screen point (x, y) with note selected. The chosen note, or -1 when cancelled.
int ChooseNote(int x, int y, int note, int bottomKey, int keyRange);

namespace pf {

// Plays the user's part on a shown note chooser; ChooseNote returns the window's result after it.
using NoteChooserRunner = std::function<void(TPianoNotes&)>;
// Installs a runner in place of the modal loop; an empty one restores the modal loop.
void SetNoteChooserRunner(NoteChooserRunner runner);

} // namespace pf
