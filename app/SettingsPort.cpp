#include "app/SettingsPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "platform/NumberText.h"

namespace pf {

namespace {

QString Path(std::string_view key)
{
    return QString::fromLatin1(SettingsPort::kRoot) + QLatin1Char('/') +
           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

QString Path(std::string_view key, std::string_view name)
{
    return Path(key) + QLatin1Char('/') + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

std::optional<std::string> ValueText(const QSettings& settings, const QString& path)
{
    const QVariant value = settings.value(path);
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString().toStdString();
}

} // namespace

SettingsPort::SettingsPort()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Larkspurworks", "Pebblefuzz"))
{
    KeepDamagedFile();
}

SettingsPort::SettingsPort(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
    KeepDamagedFile();
}

void SettingsPort::KeepDamagedFile()
{
    // The file is read at the first look into it.
    settings_->contains(QString::fromLatin1(kRoot));
    if (settings_->status() != QSettings::FormatError)
        return;
    const QString file = QFileInfo(settings_->fileName()).absoluteFilePath();
    for (int n = 1; n < 100 && damagedCopy_.isEmpty(); ++n) {
        const QString copy = file + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n));
        if (!QFileInfo::exists(copy) && QFile::copy(file, copy))
            damagedCopy_ = copy;
    }
    if (damagedCopy_.isEmpty()) {
        notice_ = QStringLiteral("The settings file %1 is damaged, and no copy of it could be kept. What could be "
                                 "read of it is used, and the file is written anew when the program ends.")
                      .arg(file);
        return;
    }
    // What the damaged file seemed to hold is not taken for settings.
    settings_->clear();
    notice_ = QStringLiteral("The settings file %1 is damaged. It was kept as %2; the settings start from their "
                             "defaults, and the file is written anew when the program ends.")
                  .arg(file, damagedCopy_);
}

bool SettingsPort::CanWrite(QString* error) const
{
    const QFileInfo file(settings_->fileName());
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("The settings cannot be saved: %1 Changes to them are lost when the program ends.")
                         .arg(why);
        return false;
    };
    if (file.exists() && (!file.isFile() || !file.isWritable()))
        return fail(QStringLiteral("the settings file %1 cannot be written.").arg(file.absoluteFilePath()));
    // The nearest folder that exists must take the file (or the folders on the way to it).
    QFileInfo folder(file.absolutePath());
    while (!folder.exists() && !folder.isRoot() && folder.absoluteFilePath() != folder.absolutePath())
        folder = QFileInfo(folder.absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return fail(QStringLiteral("the folder %1 cannot be written to.").arg(folder.absoluteFilePath()));
    return true;
}

SettingsPort::~SettingsPort()
{
    Sync();
}

bool SettingsPort::HasKey(std::string_view key) const
{
    settings_->beginGroup(Path(key));
    const bool any = !settings_->childKeys().isEmpty() || !settings_->childGroups().isEmpty();
    settings_->endGroup();
    return any;
}

bool SettingsPort::HasValue(std::string_view key, std::string_view name) const
{
    return TryFloat(key, name).has_value();
}

long long SettingsPort::ReadInteger(std::string_view key, std::string_view name) const
{
    if (std::optional<long long> value = TryInteger(key, name))
        return *value;
    throw SettingsError(SettingsValueErrorText(key, name));
}

double SettingsPort::ReadFloat(std::string_view key, std::string_view name) const
{
    if (std::optional<double> value = TryFloat(key, name))
        return *value;
    throw SettingsError(SettingsValueErrorText(key, name));
}

void SettingsPort::WriteInteger(std::string_view key, std::string_view name, long long value)
{
    settings_->setValue(Path(key, name), QString::fromStdString(FormatInt(value)));
}

void SettingsPort::WriteFloat(std::string_view key, std::string_view name, double value)
{
    settings_->setValue(Path(key, name), QString::fromStdString(FormatNumber(value, 17)));
}

std::optional<long long> SettingsPort::TryInteger(std::string_view key, std::string_view name) const
{
    const std::optional<std::string> text = ValueText(*settings_, Path(key, name));
    return text ? ParseInt(*text) : std::nullopt;
}

std::optional<double> SettingsPort::TryFloat(std::string_view key, std::string_view name) const
{
    const std::optional<std::string> text = ValueText(*settings_, Path(key, name));
    return text ? ParseDouble(*text) : std::nullopt;
}

std::optional<QString> SettingsPort::TryText(std::string_view key, std::string_view name) const
{
    const QVariant value = settings_->value(Path(key, name));
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

void SettingsPort::WriteText(std::string_view key, std::string_view name, const QString& value)
{
    settings_->setValue(Path(key, name), value);
}

std::string SettingsPort::ReadText(std::string_view key, std::string_view name) const
{
    // Bytes that are not valid text (a path) were kept as such.
    const QVariant value = settings_->value(Path(key, name));
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().toStdString();
    if (std::optional<QString> text = TryText(key, name))
        return text->toStdString();
    throw SettingsError(SettingsValueErrorText(key, name));
}

void SettingsPort::WriteText(std::string_view key, std::string_view name, std::string value)
{
    // Valid text is written as text; other bytes (a file name the system allows) as bytes, which
    // text would change.
    const QString text = QString::fromStdString(value);
    if (text.toStdString() == value)
        WriteText(key, name, text);
    else
        settings_->setValue(Path(key, name), QByteArray::fromStdString(value));
}

void SettingsPort::RemoveValue(std::string_view key, std::string_view name)
{
    settings_->remove(Path(key, name));
}

bool SettingsPort::Sync(QString* error)
{
    // QSettings makes the file's folder itself, but says nothing when it cannot; make it here so
    // that a failure has a reason to give.
    const QFileInfo file(settings_->fileName());
    if (!QDir().mkpath(file.absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create the settings folder %1.").arg(file.absolutePath());
        return false;
    }
    settings_->sync();
    switch (settings_->status()) {
    case QSettings::NoError:
        return true;
    case QSettings::AccessError:
        if (error)
            *error = QStringLiteral("Cannot write the settings file %1.").arg(file.absoluteFilePath());
        return false;
    case QSettings::FormatError: {
        // The file was damaged when it was read (and kept as a copy then): written anew, it must
        // read back whole now.
        if (QSettings(file.absoluteFilePath(), QSettings::IniFormat).status() == QSettings::NoError)
            return true;
        if (error)
            *error = QStringLiteral("The settings file %1 is damaged and could not be written anew.")
                         .arg(file.absoluteFilePath());
        return false;
    }
    }
    return false;
}

QString SettingsPort::FileName() const
{
    return settings_->fileName();
}

} // namespace pf
