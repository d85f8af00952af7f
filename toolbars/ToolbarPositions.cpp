/*
 * Carries tool window placement between live widgets and a key/value store. The two Custom
 * functions hold the layout rules and reach the store only through reader and writer callbacks;
 * the Load and Save functions build such callbacks over a QSettings, and the Try variant turns
 * exceptions into a result. A window's name is its section, so a window without a name makes
 * loading and saving throw. Windows handled before the throw have by then already been moved or
 * written.
 */
#include "toolbars/ToolbarPositions.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <QSettings>

#include "platform/NumberText.h"
#include "toolbars/Dock.h"

namespace pf {

namespace {

// Returns a separate vector, so callers can reparent and show windows without iterating over the
// list behind All(). The pointers are borrowed.
std::vector<TCustomToolWindowKS*> ToolWindowsOf(QWidget* form)
{
    std::vector<TCustomToolWindowKS*> out;
    for (TCustomToolWindowKS* w : TCustomToolWindowKS::All())
        if (w->Form() == form)
            out.push_back(w);
    return out;
}

const char* kNoName = "Cannot save tool window's position because Name property is not set";

std::unique_ptr<QSettings> ProgramSettings()
{
    return std::make_unique<QSettings>("Larkspurworks", "Pebblefuzz");
}

} // namespace

int ReadPositionNumber(const QString& text, bool present, int def)
{
    if (!present)
        return def;
    const QString t = text.trimmed();
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        bool ok = false;
        // Parsed as 64 bits so that a value beyond int is noticed instead of wrapping:
        // "0xFFFFFFFF" becomes 4294967295, exceeds INT_MAX and gives def, not -1.
        const qlonglong v = t.mid(2).toLongLong(&ok, 16);
        if (!ok || v > INT_MAX || v < INT_MIN)
            return def;
        return static_cast<int>(v);
    }
    const auto v = ParseInt(t.toStdString());
    if (!v || *v > INT_MAX || *v < INT_MIN)
        return def;
    return static_cast<int>(*v);
}

void CustomLoadToolbarPositions(QWidget* form, const PositionReader& reader)
{
    std::vector<TDockKS*> docks;
    for (TDockKS* d : form->findChildren<TDockKS*>())
        docks.push_back(d);
    for (TDockKS* d : docks)
        d->BeginUpdate();
    // Ends the updates from a destructor, so the docks are released even when a nameless window
    // makes the loop throw.
    struct EndUpdates {
        std::vector<TDockKS*>& docks;
        ~EndUpdates()
        {
            for (auto it = docks.rbegin(); it != docks.rend(); ++it)
                (*it)->EndUpdate();
        }
    } endUpdates{docks};

    const std::vector<TCustomToolWindowKS*> windows = ToolWindowsOf(form);
    // The highest row accepted: with three windows a saved DockRow of 900 becomes 3.
    const int maxRow = static_cast<int>(windows.size());
    for (TCustomToolWindowKS* w : windows) {
        const QString section = w->Name();
        if (section.isEmpty())
            throw std::runtime_error(kNoName);
        if (reader.readInt(section, "Rev", 0) != 2)
            continue;
        // Applied before the dock is looked up, so visibility is restored even if the checks below
        // leave the window where it is.
        w->SetVisible(reader.readInt(section, "Visible", w->Visible() ? 1 : 0) != 0);
        const QString dockedTo = reader.readString(section, "DockedTo", "");
        if (dockedTo.isEmpty())
            continue;
        TDockKS* dock = nullptr;
        // For "+" dock stays null, which means floating further down. An unknown dock name, or a
        // dock that refuses dragging, skips the rest of the section.
        if (dockedTo != "+") {
            for (TDockKS* d : docks)
                if (d->objectName() == dockedTo)
                    dock = d;
            if (!dock || !dock->AllowDrag())
                continue;
        }
        w->SetDockRow(std::clamp(reader.readInt(section, "DockRow", w->DockRow()), 0, maxRow));
        w->SetDockPos(std::clamp(reader.readInt(section, "DockPos", w->DockPos()), -8, 32767));
        // The clamp only bounds the number; a floating window still has to pass MoveOnScreen at
        // the end.
        const int floatLeft = std::clamp(reader.readInt(section, "FloatLeft", 0), -100000, 100000);
        const int floatTop = std::clamp(reader.readInt(section, "FloatTop", 0), -100000, 100000);
        w->LoadPositionData(reader, section);
        if (dock) {
            w->SetFloatPos(floatLeft, floatTop);
            w->SetParent(dock);
        } else {
            w->SetFloatPos(floatLeft, floatTop);
            w->SetParent(form);
            w->SetFloatPos(floatLeft, floatTop);
        }
        w->ArrangeControls();
        w->AfterLoadPosition();
        if (w->Floating())
            w->MoveOnScreen(true);
    }
}

void CustomSaveToolbarPositions(QWidget* form, const PositionWriter& writer)
{
    for (TCustomToolWindowKS* w : ToolWindowsOf(form)) {
        const QString section = w->Name();
        if (section.isEmpty())
            throw std::runtime_error(kNoName);
        QString dockedTo;
        // Only a dock that allows dragging needs a name. For a fixed dock the empty text is
        // stored, which loading takes as "leave it there".
        if (TDockKS* d = w->DockedTo()) {
            if (d->AllowDrag()) {
                dockedTo = d->objectName();
                if (dockedTo.isEmpty())
                    throw std::runtime_error(
                        "Cannot save tool window's position because DockedTo's Name property not set");
            }
        } else if (w->Floating()) {
            dockedTo = "+";
        }
        writer.writeInt(section, "Rev", 2);
        writer.writeInt(section, "Visible", w->Visible() ? 1 : 0);
        writer.writeString(section, "DockedTo", dockedTo);
        writer.writeInt(section, "DockRow", w->DockRow());
        writer.writeInt(section, "DockPos", w->DockPos());
        writer.writeInt(section, "FloatLeft", w->FloatLeft());
        writer.writeInt(section, "FloatTop", w->FloatTop());
        w->SavePositionData(writer, section);
    }
}

// Loading and saving must build the same key: "Toolbars", "LooksToolbar" and "Rev" give
// "0.8/Toolbars/LooksToolbar/Rev".
static QString Key(const QString& keyPath, const QString& section, const QString& name)
{
    return "0.8/" + keyPath + "/" + section + "/" + name;
}

void LoadToolbarPositions(QWidget* form, const QString& keyPath, QSettings* settings)
{
    // Owns the default settings until the function returns; settings points either here or at the
    // caller's object, which is not deleted.
    std::unique_ptr<QSettings> own;
    if (!settings) {
        own = ProgramSettings();
        settings = own.get();
    }
    PositionReader reader;
    reader.readInt = [&](const QString& section, const QString& name, int def) {
        const QString key = Key(keyPath, section, name);
        const QVariant v = settings->value(key);
        return ReadPositionNumber(v.toString(), v.isValid(), def);
    };
    reader.readString = [&](const QString& section, const QString& name, const QString& def) {
        const QVariant v = settings->value(Key(keyPath, section, name));
        return v.isValid() ? v.toString() : def;
    };
    CustomLoadToolbarPositions(form, reader);
}

void SaveToolbarPositions(QWidget* form, const QString& keyPath, QSettings* settings)
{
    std::unique_ptr<QSettings> own;
    if (!settings) {
        own = ProgramSettings();
        settings = own.get();
    }
    PositionWriter writer;
    writer.writeInt = [&](const QString& section, const QString& name, int value) {
        settings->setValue(Key(keyPath, section, name), QString::fromStdString(FormatInt(value)));
    };
    writer.writeString = [&](const QString& section, const QString& name, const QString& value) {
        settings->setValue(Key(keyPath, section, name), value);
    };
    CustomSaveToolbarPositions(form, writer);
    settings->sync();
}

// Catches what derives from std::exception, including the errors for unnamed windows and docks.
// error may be null if the caller needs only the result.
bool TrySaveToolbarPositions(QWidget* form, const QString& keyPath, QSettings* settings, QString* error)
{
    try {
        SaveToolbarPositions(form, keyPath, settings);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace pf
