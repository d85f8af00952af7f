#pragma once
// The program's settings between runs, over QSettings: organisation "Larkspurworks", application
// "Pebblefuzz", every key under the group "0.8" (on Linux the file
// ~/.config/Larkspurworks/Pebblefuzz.conf, or under $XDG_CONFIG_HOME). It serves the engine's keys
// ("WaveStream", "MidiAndSync") through the SettingsStore interface and the main window's keys
// through the optional reads below.
//
// A value that is missing, or whose text is not a number of the kind asked for, reads as missing:
// the optional reads answer none, HasValue answers false, and the interface's reads throw
// SettingsError, which the callers that go through the interface are prepared for. Nothing here
// writes while reading. Writes are kept in memory until Sync (or destruction), which creates the
// file and its folders when they do not exist yet. The file is written whole or not at all: the
// text is made and read back in full before a safe save (platform/SafeFile.h) puts it in place, so
// a full disk or a file size limit leaves the old file as it was, and Sync says why.
//
// A settings file that cannot be read as one (damaged) is copied, as it is, beside itself (the
// name with ".damaged", or ".damaged-2" and so on when that is taken) when the port opens it; the
// settings then start from their defaults and the next Sync writes the file anew. Notice() says so,
// for the user.
//
// User-interface thread only.

#include <memory>
#include <optional>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "engine/SettingsStore.h"

class QSettings;

namespace pf {

class SettingsPort final : public SettingsStore {
public:
    // The group every key lies in.
    static constexpr const char* kRoot = "0.8";

    // The program's own settings file.
    SettingsPort();
    // Settings in an ini file of their own (tests, tools).
    explicit SettingsPort(const QString& iniFile);
    ~SettingsPort() override;
    SettingsPort(const SettingsPort&) = delete;
    SettingsPort& operator=(const SettingsPort&) = delete;

    bool HasKey(std::string_view key) const override;
    bool HasValue(std::string_view key, std::string_view name) const override;
    long long ReadInteger(std::string_view key, std::string_view name) const override;
    double ReadFloat(std::string_view key, std::string_view name) const override;
    void WriteInteger(std::string_view key, std::string_view name, long long value) override;
    void WriteFloat(std::string_view key, std::string_view name, double value) override;
    std::string ReadText(std::string_view key, std::string_view name) const override;
    void WriteText(std::string_view key, std::string_view name, std::string value) override;
    void RemoveValue(std::string_view key, std::string_view name) override;

    // None for a missing value or one that is not a whole decimal integer (blanks around it
    // allowed).
    std::optional<long long> TryInteger(std::string_view key, std::string_view name) const;
    // None for a missing value or one that is not a finite number written with '.'.
    std::optional<double> TryFloat(std::string_view key, std::string_view name) const;
    std::optional<QString> TryText(std::string_view key, std::string_view name) const;
    void WriteText(std::string_view key, std::string_view name, const QString& value);

    // Writes the settings to the file when they differ from what it holds; false (with a message
    // for the user in *error) when the file could not be written, which then stays as it was.
    bool Sync(QString* error = nullptr);
    QString FileName() const;
    // What the user should be told about the file as it was found (damaged, and kept as a copy or
    // not), or empty.
    QString Notice() const { return notice_; }
    // Whether Sync can write the file (its folder can be made and written to, and nothing else
    // stands at its name); false with the reason in *error.
    bool CanWrite(QString* error = nullptr) const;
    // The settings object itself, for code that keeps a whole tree of values (toolbar positions,
    // under "0.8/<key>").
    QSettings& Settings() const { return *settings_; }

private:
    void Load();
    // True when the damaged file was kept as a copy (its values are then not taken).
    bool KeepDamagedFile();

    QString file_;                          // the settings file, absolute
    std::unique_ptr<QSettings> settings_;   // the values, in memory only
    QByteArray written_;                    // the file's contents as read or last written
    bool damaged_ = false;                  // the file was damaged and must be written anew
    QString damagedCopy_;  // where the damaged file was kept, or empty
    QString notice_;
};

} // namespace pf
