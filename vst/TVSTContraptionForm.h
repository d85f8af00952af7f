#pragma once
// The editor window of every plug-in contraption. It has one of two faces, chosen by the plug-in:
//  - a plug-in with an editor of its own gets it embedded: the window hands the plug-in a native
//    child window (an X11 window on Linux) to open its editor in, sizes itself to the editor's
//    rectangle (again once the editor is open, when the plug-in knew no size before) with the
//    editor centred in what the window's grid leaves over, and gives the editor an idle call at an
//    interactive rate while it is open (an editor on X11 handles its events in that call, so a
//    slow rate makes it answer late);
//  - any other plug-in gets a grid of its parameters (name, value text, unit label) and one slider
//    for the selected parameter; the grid always selects a whole parameter by its first column, and
//    a right click on a parameter opens the parameter menu.
// Either way the window sends parameter changes to the plug-in under the graph lock and reports the
// user's edits (and the plug-in's own) as preset modifications.
//
// The plug-in's editor is closed as the window leaves its contraption, whatever the road (closed by
// the user, or destroyed with its contraption), while the native window still exists and before
// the plug-in itself is closed.
//
// User-interface thread only.

#include <functional>
#include <memory>

#include <QPointer>

#include "controls/TContraptionForm.h"
#include "vst/VSTSignalProcessor.h"

class KSDWSlider;
class QLabel;
class QTableWidget;

// What paces the idle calls of a plug-in's own editor: the window starts it when the editor opens
// and stops it when the editor closes. The program's runs on a QTimer; tests install one that runs
// on a clock they set (SetVSTIdleTimerFactory).
class VSTIdleTimer {
public:
    virtual ~VSTIdleTimer() = default;
    // Calls tick every intervalMs milliseconds until Stop.
    virtual void Start(int intervalMs, std::function<void()> tick) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

namespace pf {
// Where editor windows take their idle timers from; none (the default) gives the QTimer one. Set
// it before the windows are made.
using VSTIdleTimerFactory = std::function<std::unique_ptr<VSTIdleTimer>()>;
void SetVSTIdleTimerFactory(VSTIdleTimerFactory factory);
} // namespace pf

class TVSTContraptionForm : public TContraptionForm, public VSTEditorWindow {
    Q_OBJECT

public:
    // The editor's idle rate: fast enough that it answers the pointer at once.
    static constexpr int kIdleIntervalMs = 30;
    // The largest editor side taken from a plug-in's rectangle.
    static constexpr int kMaxEditorSide = 4096;
    static constexpr int kGridRowHeight = 15;

    // Throws std::logic_error when the contraption is not a plug-in's.
    explicit TVSTContraptionForm(PFContraption& contraption);
    ~TVSTContraptionForm() override;

    // The plug-in changed a parameter itself.
    void PluginEdited() override { PresetModified(); }
    // Editor face: the controllers, automation or a preset changed properties the window shows no
    // control for: they go to the plug-in now.
    void UpdateFromContraption() override;

    // Grid face: shows parameter i's value text (and on the slider when selected), after sending it
    // to the plug-in if it changed.
    void ParameterChanged(int index);
    // Grid face: the slider moved to value.
    void ValueSliderChange(double value);
    // Editor face: the idle timer's call.
    void VSTIdleTimerTimer();

    bool ShowsPluginEditor() const { return editorOpen_; }
    // Panel1: the container of the grid face, and the parent of the plug-in's own editor.
    QWidget* EditorPanel() const { return panel_; }
    // What the window leaves for the panel: the area below its title strip.
    QRect EditorArea() const;
    QTableWidget* ParametersGrid() const { return grid_; }
    QLabel* ParameterNameLabel() const { return nameLabel_; }
    QLabel* ValueLabel() const { return valueLabel_; }
    QLabel* UnitLabel() const { return unitLabel_; }
    KSDWSlider* ValueSlider() const { return slider_; }
    VSTIdleTimer& IdleTimer() const { return *idleTimer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void FormClosing() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildEditorFace();
    void BuildGridFace();
    // The editor's rectangle as the plug-in gives it: width and height, 0 x 0 when it gives none.
    QSize AskEditorSize() const;
    // Sizes the window and places the panel for an editor of that size; false for 0 x 0.
    bool SizeToEditor(QSize editor);
    void SelectCell(int row, int column);
    // Widens the grid's columns to their texts (never below the design), and the labels beside it
    // to the widest text they may show; the labels and the slider keep their places beside the
    // grid, and the window grows around them.
    void FitGridToTexts();
    // A value text of the grid changed: fits the grid again only when the text needs more room
    // than its column or the labels give it.
    void FitValueText(const QString& text);
    void CloseEditor();
    int ParameterCount() const;
    template <typename Fn>
    void UnderGraphLock(Fn&& fn);

    VSTSignalProcessor* processor_;
    QWidget* panel_;
    QTableWidget* grid_;
    QLabel* nameLabel_;
    QLabel* valueLabel_;
    QLabel* unitLabel_;
    KSDWSlider* slider_;
    std::unique_ptr<VSTIdleTimer> idleTimer_;
    bool built_ = false;
    bool editorOpen_ = false;
    bool closed_ = false;
    bool selecting_ = false;
};
