#include "app/SettingsPort.h"

#include <atomic>
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/FileLimits.h"
#include "platform/NumberText.h"
#include "platform/SafeFile.h"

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

// The values in memory live in settings of a name no file can have (below a device, not a
// folder): QSettings never writes them anywhere, as it would after every change and on its own
// schedule, and with no check that its write was whole. Each port has a name of its own, as
// QSettings shares the values of one name in a process.
QString MemoryOnlyName()
{
    static std::atomic<int> count{0};
    return QStringLiteral("/dev/null/pebblefuzz-settings-%1-%2.conf").arg(getpid()).arg(++count);
}

// Whether two values read the same from a settings file: a number or a word set in memory reads
// back from the file as its text.
bool SameValue(const QVariant& a, const QVariant& b)
{
    if (a.typeId() == b.typeId())
        return a == b;
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray)
        return a.toByteArray() == b.toByteArray();
    if (a.typeId() == QMetaType::QStringList || b.typeId() == QMetaType::QStringList)
        return a.toStringList() == b.toStringList();
    return a.canConvert<QString>() && b.canConvert<QString>() && a.toString() == b.toString();
}

// Why a settings text could not be made whole in a temporary file: a file size limit that the
// text reached, or a cause the program cannot see.
QString ScratchFailureReason(const QString& scratch)
{
    rlimit limit{};
    const qint64 size = QFileInfo(scratch).size();
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size >= static_cast<qint64>(limit.rlim_cur))
        return QString::fromStdString(WriteFailureReason(EFBIG));
    return QStringLiteral("the settings could not be written whole to a temporary file");
}

} // namespace

SettingsPort::SettingsPort()
    : SettingsPort(QSettings(QSettings::NativeFormat, QSettings::UserScope, "Larkspurworks", "Pebblefuzz").fileName())
{
}

SettingsPort::SettingsPort(const QString& iniFile)
    : file_(QFileInfo(iniFile).absoluteFilePath()),
      settings_(std::make_unique<QSettings>(MemoryOnlyName(), QSettings::IniFormat))
{
    Load();
}

void SettingsPort::Load()
{
    QFile onDisk(file_);
    if (onDisk.open(QIODevice::ReadOnly))
        written_ = onDisk.readAll();
    const QSettings file(file_, QSettings::IniFormat);
    // The file is read at the first look into it.
    const QStringList keys = file.allKeys();
    if (file.status() != QSettings::FormatError || !KeepDamagedFile()) {
        // What could be read of it (all of it, unless it is damaged and no copy could be kept).
        for (const QString& key : keys)
            settings_->setValue(key, file.value(key));
    }
}

bool SettingsPort::KeepDamagedFile()
{
    const QString& file = file_;
    damaged_ = true;
    for (int n = 1; n < 100 && damagedCopy_.isEmpty(); ++n) {
        const QString copy = file + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n));
        if (!QFileInfo::exists(copy) && QFile::copy(file, copy))
            damagedCopy_ = copy;
    }
    if (damagedCopy_.isEmpty()) {
        notice_ = QStringLiteral("The settings file %1 is damaged, and no copy of it could be kept. What could be "
                                 "read of it is used, and the file is written anew when the program ends.")
                      .arg(file);
        return false;
    }
    // What the damaged file seemed to hold is not taken for settings.
    notice_ = QStringLiteral("The settings file %1 is damaged. It was kept as %2; the settings start from their "
                             "defaults, and the file is written anew when the program ends.")
                  .arg(file, damagedCopy_);
    return true;
}

bool SettingsPort::CanWrite(QString* error) const
{
    const QFileInfo file(file_);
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
    const QFileInfo file(file_);
    // Worded as a document's save that failed: what, why, and that the file was kept.
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("The settings could not be saved to %1.\n%2%3.\nThe settings file on the disk was "
                                    "left as it was.")
                         .arg(file.absoluteFilePath(), why.left(1).toUpper(), why.mid(1));
        return false;
    };
    // Made here rather than by the save, so that a failure has a reason to give.
    if (!QDir().mkpath(file.absolutePath()))
        return fail(QStringLiteral("the folder %1 cannot be created").arg(file.absolutePath()));
    // The text of the settings, made in a temporary file and read back: QSettings says nothing of
    // a write it could not finish, so the file must hold every value, as it is in memory.
    QTemporaryDir scratchFolder;
    if (!scratchFolder.isValid())
        return fail(QStringLiteral("no temporary folder could be made"));
    const QString scratch = scratchFolder.filePath(QStringLiteral("settings.conf"));
    const QStringList keys = settings_->allKeys();
    {
        QSettings out(scratch, QSettings::IniFormat);
        for (const QString& key : keys)
            out.setValue(key, settings_->value(key));
        out.sync();
        if (out.status() != QSettings::NoError)
            return fail(ScratchFailureReason(scratch));
    }
    // No settings: no text (QSettings makes no file for them).
    QByteArray text;
    if (!keys.isEmpty()) {
        QFile made(scratch);
        if (!made.open(QIODevice::ReadOnly))
            return fail(ScratchFailureReason(scratch));
        text = made.readAll();
        // Read back under another name: QSettings would answer for the name it wrote from what it
        // meant to write.
        const QString check = scratchFolder.filePath(QStringLiteral("check.conf"));
        if (!QFile::link(scratch, check))
            return fail(QStringLiteral("the temporary file cannot be read back"));
        const QSettings back(check, QSettings::IniFormat);
        QStringList backKeys = back.allKeys();
        QStringList wanted = keys;
        backKeys.sort();
        wanted.sort();
        bool whole = back.status() == QSettings::NoError && backKeys == wanted;
        for (int i = 0; whole && i < keys.size(); ++i)
            whole = SameValue(back.value(keys[i]), settings_->value(keys[i]));
        if (!whole)
            return fail(ScratchFailureReason(scratch));
    }
    // Unchanged: the file stays as it is; no settings and no file: none is made. A damaged file is
    // always written anew.
    if (!damaged_ && text == written_ && (file.exists() || text.isEmpty()))
        return true;
    std::string reason;
    if (!SaveFileSafely(QFile::encodeName(file.absoluteFilePath()).toStdString(),
                        std::string_view(text.constData(), static_cast<std::size_t>(text.size())), &reason))
        return fail(QString::fromStdString(reason));
    written_ = text;
    damaged_ = false;
    return true;
}

QString SettingsPort::FileName() const
{
    return file_;
}

} // namespace pf
