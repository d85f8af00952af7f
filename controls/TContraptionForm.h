#pragma once
// The base of every contraption's editor window. A derived window only declares its controls and
// binds each to a property of its contraption by name; the base gives it the rest:
//  - the title strip: the contraption's name, the preset button (the preset grid below it), help
//    and close; dragging by the strip moves the window on a 10-pixel grid;
//  - F1 anywhere in the window (a click in it gives it the focus) opens the contraption's help
//    page, as the help button does, the open list of one of its combo boxes included;
//  - placement inside the properties pane: a never-placed window takes the first free place on
//    the grid, a reopened one its saved place; every move, resize, open and close marks the
//    document modified, since the window's place is part of the document;
//  - the bindings (PFPropertyControlBinding.h): a user edit writes the property, shows the value
//    hint, runs the binding's update group's handler, clears the current preset and marks the
//    document modified; a change made elsewhere (MIDI, automation, a preset recall) reaches the
//    control on the next refresh tick (RefreshContraptionForms) and is never a user edit;
//  - the parameter menu on every bound control and on the window's background.
//
//     class TEchoForm : public TContraptionForm {
//     public:
//         explicit TEchoForm(PFContraption& c) : TContraptionForm(c)
//         {
//             SetClientSize(200, 80);
//             BindKnob(Add<KSDWKnob>(10, 25, 35, 35), "Delay", 1);
//             BindCheckBox(Add<QCheckBox>(60, 25, 80, 17, "Sync"), "Sync");
//             SetUpdateGroupHandler(1, [this] { delayView_->update(); });
//         }
//     };
//
// A bound control's events (OnChange, OnMouseDown, OnMouseUp, clicked) belong to its binding;
// react to edits in the group handler. Binding a name the processor does not have throws
// std::logic_error naming the window and the name.
//
// Threads: all of it is user-interface thread only. The audio thread never touches a window: it
// marks properties dirty in the contraption's editor-window state, and the refresh takes the
// marks (each mark is cleared before its property is read, so no change is lost).

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QFrame>
#include <QPointer>

class KSDWKnob;
class KSDWSlider;
class KSFlatButton;
class KSNumberEdit;
class KSRangeSlider;
class PFContraption;
class PFEditorWindows;
class PFPropertyControlBinding;
class PFValueHintWindow;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class SGProperty;
class SGPropertyInfo;
class SGSignalProcessor;

class TContraptionForm : public QFrame {
    Q_OBJECT

public:
    static constexpr int kGrid = 10;
    static constexpr int kStripHeight = 17;
    // A window's client size before a derived window sets its own (it becomes 640 x 240).
    static constexpr int kBaseWidth = 632;
    static constexpr int kBaseHeight = 235;

    enum class MenuItem { SetValue, SetupModulation, QuickMap, Automate };

    explicit TContraptionForm(PFContraption& contraption);
    ~TContraptionForm() override;
    TContraptionForm(const TContraptionForm&) = delete;
    TContraptionForm& operator=(const TContraptionForm&) = delete;

    // None once the contraption is gone (a window closing while its contraption is deleted).
    PFContraption* Contraption() const { return contraption_; }
    SGSignalProcessor& Processor() const;
    // The processor as its own class, for direct reads and writes; throws std::logic_error when
    // the window was made for another type.
    template <class P>
    P& ProcessorAs() const
    {
        if (auto* p = dynamic_cast<P*>(&Processor()))
            return *p;
        throw std::logic_error(std::string(metaObject()->className()) + ": the processor is of another type");
    }

    // ---- Building a derived window (its constructor)

    // A control of type W (built from args, then given the window as parent) at (x, y), w x h.
    template <class W, class... Args>
    W* Add(int x, int y, int w, int h, Args&&... args)
    {
        W* control = new W(std::forward<Args>(args)...);
        control->setParent(this);
        control->setGeometry(x, y, w, h);
        return control;
    }
    // The window's size; rounded up to the grid.
    void SetClientSize(int width, int height);

    // Each binds a control to the property of that name (or index) and returns the control.
    // Knobs and sliders: double properties; range sliders: range properties; number edits: int
    // or double properties (an int gets the typed value truncated toward zero); check boxes: bool
    // properties, ticked meaning checkedMeans; combo boxes: int properties, item i meaning the
    // property's minimum + i. Group 0 is no group.
    KSDWKnob* BindKnob(KSDWKnob* knob, std::string_view name, int group = 0);
    KSDWSlider* BindSlider(KSDWSlider* slider, std::string_view name, int group = 0);
    KSRangeSlider* BindRangeSlider(KSRangeSlider* slider, std::string_view name, int group = 0);
    KSNumberEdit* BindNumberEdit(KSNumberEdit* edit, std::string_view name, int group = 0);
    QCheckBox* BindCheckBox(QCheckBox* box, std::string_view name, bool checkedMeans = true, int group = 0);
    QComboBox* BindComboBox(QComboBox* combo, std::string_view name, int group = 0);
    // handler(index) runs whenever the property must be shown (the window filled, a change made
    // outside the window).
    void BindNotifyEvent(std::function<void(int index)> handler, std::string_view name, int group = 0);
    // The property's changes only run its group's handler.
    void BindNull(std::string_view name, int group = 0);
    // The same by property index.
    KSDWKnob* BindKnob(KSDWKnob* knob, int index, int group = 0);
    KSDWSlider* BindSlider(KSDWSlider* slider, int index, int group = 0);
    KSRangeSlider* BindRangeSlider(KSRangeSlider* slider, int index, int group = 0);
    KSNumberEdit* BindNumberEdit(KSNumberEdit* edit, int index, int group = 0);
    QCheckBox* BindCheckBox(QCheckBox* box, int index, bool checkedMeans = true, int group = 0);
    QComboBox* BindComboBox(QComboBox* combo, int index, int group = 0);
    void BindNotifyEvent(std::function<void(int index)> handler, int index, int group = 0);
    void BindNull(int index, int group = 0);
    // Runs once after any property of the group changed, from its control or from outside. One
    // handler per group: a second registration for a group is ignored.
    void SetUpdateGroupHandler(int group, std::function<void()> handler);

    // Derived windows show here whatever no binding covers; called after a full refresh and
    // after a change of a property no control is bound to.
    virtual void UpdateFromContraption() {}
    // After an edit a derived window made on the processor itself: no current preset ("--"),
    // document modified.
    void PresetModified();
    // A derived window's own edit of a property no binding covers (a radio button's click): the
    // value written, then PresetModified, only when it differs from the property's value, so that
    // a click on the choice already made changes nothing. Whether the value changed.
    template <class Property, class Value>
    bool EditProperty(Property& property, Value value)
    {
        if (property.Get() == value)
            return false;
        property.SetValue(value);
        PresetModified();
        return true;
    }
    // For a derived window's handler that runs a nested event loop (a file dialog): runs fn and
    // answers whether the window is still with its contraption afterwards. A contraption deleted
    // meanwhile leaves the window inert, and the window is deleted once the loop has returned
    // (later, from the event loop), so the handler may still return through it but must act no
    // further.
    bool RunNestedLoop(const std::function<void()>& fn);

    // ---- Refresh

    // A property changed outside the window's controls: shown now, or at the next refresh tick.
    void PropertyChanged(SGProperty& property, bool now);
    void PropertyChanged(int index, bool now);
    // Everything may have changed.
    void RefreshControls(bool now);
    // Shows what the marks since the last refresh ask for.
    void RunPendingRefresh();
    void CallGroupHandler(int group);

    // ---- Parameter menu

    // The menu for a property that has no binding of its own (radio buttons, a parameter grid)
    // at a screen point. A window that passes setValueAllowed = false keeps "Set Value..."
    // disabled (it is offered only for double and range properties anyway).
    void PopupParameterMenu(QPoint screen, std::string_view name, bool setValueAllowed = true);
    void PopupParameterMenu(QPoint screen, int index, bool setValueAllowed = true);
    QMenu& ParameterMenu() const { return *menu_; }
    QAction* MenuAction(MenuItem item) const;
    // Sets the menu's items for a property (index -1: the window's background) as the menu would
    // show them; used before every showing.
    void PrepareParameterMenu(int index, bool setValueAllowed);

    // ---- Value hint (bindings use it)
    PFValueHintWindow& ValueHint() const { return *hint_; }

    // ---- Window

    // Moves and sizes on the grid (a position in the pane's scrolled coordinates, never left of or
    // above its origin; sizes rounded up) and marks the document modified.
    void SetBounds(int left, int top, int width, int height);
    // Stores the window's position in its contraption's state.
    void SaveFormPosition();
    // Closes the window: its place is saved, the state forgets it, and it is deleted.
    void Close();
    KSFlatButton* PresetButton() const { return presetButton_; }
    KSFlatButton* HelpButton() const { return helpButton_; }
    KSFlatButton* CloseButton() const { return closeButton_; }
    QLabel* NameLabel() const { return nameLabel_; }
    QWidget* TitleStrip() const { return strip_; }
    // The bindings, in the order they were made.
    const std::vector<std::unique_ptr<PFPropertyControlBinding>>& Bindings() const { return bindings_; }

    // Where a never-placed window of that size goes, in scrolled coordinates: the first free place
    // of the grid in the visible area (row by row), else the first place along the diagonal where
    // no other window's left or top lines up, else (0, 0). others: the other windows' bounds in
    // visible-area coordinates.
    static QPoint FindPlace(QSize window, int hs, int vs, int clientWidth, int clientHeight,
                            const std::vector<QRect>& others);
    // The grid's rule for one coordinate: not below 0, down to a multiple of 10.
    static int SnapPosition(int v);
    static int SnapSize(int v);

    // Every live editor window, in the order they were made.
    static const std::vector<TContraptionForm*>& LiveForms();

protected:
    // Called once as the window leaves its contraption (closed by the user, or destroyed with its
    // contraption), while the contraption's processor still exists. Nothing by default.
    virtual void FormClosing() {}

    void setVisible(bool visible) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PFEditorWindows;
    friend class PFPropertyControlBinding;
    class NestedLoop;

    int IndexOf(std::string_view name) const;
    PFPropertyControlBinding& Adopt(std::unique_ptr<PFPropertyControlBinding> binding);
    PFPropertyControlBinding* BindingOf(int index) const;
    void Place();
    void LayOutStrip();
    void ShowContraptionHelp() const;
    void PresetButtonPressed();
    void ShowPresetNumber();
    // Shows the menu for a property (-1: the background) and runs the chosen entry.
    void RunParameterMenu(QPoint screen, int index, bool setValueAllowed);
    void RunMenuItem(MenuItem item, int index);
    void StripPress(QPoint p);
    void StripMove(QPoint p, bool leftHeld);
    // Leaves the state, the list and the hint; the window is then inert.
    void Detach();
    // The contraption is being deleted: a window in a nested loop is deleted when the loop ends.
    void DestroyFromState();

    PFContraption* contraption_;
    PFEditorWindows* host_ = nullptr;
    QWidget* strip_;
    QLabel* nameLabel_;
    QWidget* buttonPanel_;
    KSFlatButton* presetButton_;
    KSFlatButton* helpButton_;
    KSFlatButton* closeButton_;
    QMenu* menu_;
    QAction* items_[4];
    PFValueHintWindow* hint_;
    std::vector<std::unique_ptr<PFPropertyControlBinding>> bindings_;
    std::map<int, PFPropertyControlBinding*> byIndex_; // the first binding of each property
    std::map<int, std::function<void()>> groupHandlers_;
    int menuIndex_ = -1;
    int chosenItem_ = -1;
    QPoint dragLast_;
    QPoint dragAccumulator_;
    bool detached_ = false;
    // Set when the window itself is shown; its next show event places it. A show that reaches it
    // through its pane (the pane shown again, the main window restored) leaves it where it is.
    bool placeOnShow_ = false;
    int nestedLoops_ = 0;
    bool deleteAfterLoops_ = false;
};

// Runs every live window's pending refresh, in the order the windows were made. The main window's
// refresh timer calls it.
void RefreshContraptionForms();

// The form factory of a window type, for PFContraptionMaker::SetFormFactory.
template <class F>
TContraptionForm* MakeContraptionForm(PFContraption& contraption)
{
    return new F(contraption);
}
