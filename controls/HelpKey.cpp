/*
 * Runs one help callback on F1 by two routes: an action's shortcut on the window, and an event
 * filter on each combo box's list view. Both hold copies of the callback, and Qt's parent
 * ownership frees the action and the filters.
 */
#include "controls/HelpKey.h"

#include <utility>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QWidget>

namespace pf {

namespace {

// Dynamic property set on a combo box once its list has a filter, so repeated calls don't stack
// filters.
constexpr const char* kServed = "pfHelpKeyServed";

// Sits on a combo box's list (as its child, so it goes with it) and takes F1 there.
class ComboListHelpKey : public QObject {
public:
    ComboListHelpKey(QObject* list, std::function<void()> showHelp) : QObject(list), showHelp_(std::move(showHelp))
    {
        list->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !IsHelpKey(*static_cast<QKeyEvent*>(event)))
            return QObject::eventFilter(watched, event);
        if (showHelp_)
            showHelp_();
        // Consumed even when the callback is empty, so the list itself doesn't handle F1.
        return true;
    }

private:
    std::function<void()> showHelp_;
};

} // namespace

bool IsHelpKey(const QKeyEvent& key)
{
    // The keypad flag is masked out first: F1 carrying only that flag still counts, Shift+F1 does
    // not.
    return key.key() == Qt::Key_F1 && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

QAction* AddHelpKey(QWidget& window, std::function<void()> showHelp)
{
    auto* f1 = new QAction(&window);
    f1->setObjectName(QStringLiteral("HelpKey"));
    f1->setShortcut(QKeySequence(Qt::Key_F1));
    // Copied, not moved: the combo lists below need showHelp too.
    QObject::connect(f1, &QAction::triggered, &window, showHelp);
    window.addAction(f1);
    AddHelpKeyToComboLists(window, showHelp);
    return f1;
}

void AddHelpKeyToComboLists(QWidget& within, const std::function<void()>& showHelp)
{
    for (QComboBox* combo : within.findChildren<QComboBox*>()) {
        if (combo->property(kServed).toBool())
            continue;
        combo->setProperty(kServed, true);
        new ComboListHelpKey(combo->view(), showHelp);
    }
}

} // namespace pf
