// The settings over QSettings: missing and damaged values read as missing, the engine's keys go
// through the port, and the file appears with its folder on the first write.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/SettingsPort.h"
#include "app/services/KSReloadManager.h"
#include "engine/RealTimeEngSettings.h"
#include "tests/support/FileSizeLimit.h"

namespace {

class SettingsPortTest : public ::testing::Test {
protected:
    QString File(const char* name = "settings.conf") const { return dir.filePath(name); }
    void WriteRaw(const QString& file, const QByteArray& text)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir dir;
};

// Settings of some 3 KB, as a day of use leaves them (recent documents, device names).
QByteArray LongSettings(const QString& file)
{
    {
        QSettings raw(file, QSettings::IniFormat);
        raw.setValue("0.8/Meters/InputMeters", "1");
        for (int i = 0; i < 40; ++i)
            raw.setValue(QStringLiteral("0.8/Recent/File%1").arg(i),
                         QStringLiteral("/home/someone/Music/Patches/evening session %1.pfz").arg(i));
    }
    QFile written(file);
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

QByteArray Contents(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(cannot be read)");
}

// In a child: a port on the file, one value changed and written. What Sync said, and whether the
// file still holds `old`.
std::string SyncAChange(const QString& file, const QByteArray& old)
{
    std::string report;
    {
        pf::SettingsPort port(file);
        port.WriteInteger("Meters", "InputMeters", 7);
        QString error;
        report = port.Sync(&error) ? "saved" : "failed: " + error.toStdString();
    }
    return report + (Contents(file) == old ? "; the file as it was" : "; the file changed");
}

bool WriteText(const char* path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// A small file system of its own mounted at `folder`, seen only by this (child) process; its
// error when the system allows none.
std::string MountSmallFileSystem(const std::string& folder)
{
    if (unshare(CLONE_NEWNS) != 0) {
        // Without the privilege: a user namespace of its own, where the child is root.
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no mount namespace: ") + std::strerror(errno);
        WriteText("/proc/self/setgroups", "deny");
        WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        return std::string("no tmpfs: ") + std::strerror(errno);
    return {};
}

// Fills the file system that holds `folder` until it takes no more.
bool FillUp(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(QDir(folder).filePath("filler")).constData(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        return false;
    const std::string block(1024, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    // The last part of a block.
    while (::write(fd, "x", 1) > 0) {
    }
    ::close(fd);
    return full;
}

} // namespace

// Settings that cannot be written whole are not written at all: under a file size limit smaller
// than the settings and on a full disk, the file stays exactly as it was and Sync says why, for
// the user. (Qt's own save kept the first 2 KB, or an empty file, and said nothing.)
TEST_F(SettingsPortTest, SettingsThatCannotBeWrittenWholeLeaveTheFileAsItWas)
{
    {
        SCOPED_TRACE("a file size limit of 2 KB");
        const QByteArray old = LongSettings(File());
        ASSERT_GT(old.size(), 2048);
        const pf::test::LimitedRun run = pf::test::RunWithFileSizeLimit(2048, [&] { return SyncAChange(File(), old); });
        ASSERT_TRUE(run.Survived()) << run.Failure();
        EXPECT_EQ(run.report, "failed: The settings could not be saved to " + File().toStdString() +
                                  ".\nThe file size limit was reached.\nThe settings file on the disk was left as it "
                                  "was.; the file as it was");
        EXPECT_EQ(Contents(File()), old);
    }
    {
        SCOPED_TRACE("a full disk");
        const QString folder = dir.filePath("small");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath("settings.conf");
        const QByteArray old = LongSettings(File("model.conf"));
        const pf::test::LimitedRun run = pf::test::RunWithFileSizeLimit(1 << 30, [&]() -> std::string {
            if (std::string why = MountSmallFileSystem(folder.toStdString()); !why.empty())
                return "skip: " + why;
            QFile seed(file);
            if (!seed.open(QIODevice::WriteOnly) || seed.write(old) != old.size() || !seed.flush())
                return "cannot seed the file";
            seed.close();
            if (!FillUp(folder))
                return "cannot fill the disk";
            return SyncAChange(file, old);
        });
        ASSERT_TRUE(run.Survived()) << run.Failure();
        if (run.report.rfind("skip: ", 0) == 0)
            GTEST_SKIP() << "a full disk cannot be made here (" << run.report << ")";
        EXPECT_EQ(run.report, "failed: The settings could not be saved to " + file.toStdString() +
                                  ".\nWrite failed: the disk is full.\nThe settings file on the disk was left as it "
                                  "was.; the file as it was");
    }
}

// Settings that were written whole are the values in memory, and a port with nothing new writes
// nothing.
TEST_F(SettingsPortTest, WrittenSettingsReadBackAsTheyWereInMemory)
{
    const QByteArray old = LongSettings(File());
    {
        pf::SettingsPort port(File());
        QString error;
        EXPECT_TRUE(port.Sync(&error)) << error.toStdString();
        port.WriteInteger("Meters", "InputMeters", 7);
        port.WriteText("Recent", "File3", std::string("/tmp/a\xff name.pfz"));
        EXPECT_TRUE(port.Sync(&error)) << error.toStdString();
    }
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(File()).constData(), &before), 0);
    pf::SettingsPort again(File());
    EXPECT_EQ(again.TryInteger("Meters", "InputMeters"), 7);
    EXPECT_EQ(again.ReadText("Recent", "File3"), "/tmp/a\xff name.pfz");
    EXPECT_EQ(again.TryText("Recent", "File39"), QStringLiteral("/home/someone/Music/Patches/evening session 39.pfz"));
    QString error;
    EXPECT_TRUE(again.Sync(&error)) << error.toStdString();
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(File()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "settings with nothing new were written again";
}

TEST_F(SettingsPortTest, ValuesThatAreNotNumbersReadAsMissing)
{
    WriteRaw(File(), "[0.8]\n"
                     "K\\Int=42\n"
                     "K\\Negative=-7\n"
                     "K\\Blanks=\" 12 \"\n"
                     "K\\Word=twelve\n"
                     "K\\Comma=\"1,5\"\n"
                     "K\\Trailing=12x\n"
                     "K\\Empty=\n"
                     "K\\Float=0.25\n"
                     "K\\Huge=99999999999999999999999\n");
    pf::SettingsPort port(File());
    EXPECT_TRUE(port.HasKey("K"));
    EXPECT_FALSE(port.HasKey("Other"));
    EXPECT_EQ(port.TryInteger("K", "Int"), 42);
    EXPECT_EQ(port.TryInteger("K", "Negative"), -7);
    EXPECT_EQ(port.TryInteger("K", "Blanks"), 12);
    EXPECT_EQ(port.TryFloat("K", "Float"), 0.25);
    for (const char* damaged : {"Word", "Comma", "Trailing", "Empty", "Missing"}) {
        SCOPED_TRACE(damaged);
        EXPECT_FALSE(port.HasValue("K", damaged));
        EXPECT_FALSE(port.TryInteger("K", damaged).has_value());
        EXPECT_FALSE(port.TryFloat("K", damaged).has_value());
        EXPECT_THROW(port.ReadInteger("K", damaged), pf::SettingsError);
        EXPECT_THROW(port.ReadFloat("K", damaged), pf::SettingsError);
    }
    // Numbers, but not integers of the range.
    EXPECT_FALSE(port.TryInteger("K", "Huge").has_value());
    EXPECT_FALSE(port.TryInteger("K", "Float").has_value());
}

TEST_F(SettingsPortTest, TheEngineKeysRoundTripAndAreReadOnlyWhenTheyExist)
{
    pf::RealTimeEngSettings written;
    written.inDevice[3] = "system in 2";
    written.outDevice[0] = "system out 1";
    written.outputBufferCount = 6;
    written.overdrive = false;
    written.syncOffset = -12.75;
    {
        pf::SettingsPort port(File());
        pf::WriteRealTimeEngSettings(port, written);
    }
    pf::SettingsPort port(File());
    pf::RealTimeEngDeviceLists counts;
    counts.inputDevices = {"(None)", "system in 1", "system in 2"};
    counts.outputDevices = {"(None)", "system out 1"};
    pf::RealTimeEngSettings read;
    pf::ReadRealTimeEngSettings(port, counts, read);
    EXPECT_EQ(read.inDevice, written.inDevice);
    EXPECT_EQ(read.outDevice, written.outDevice);
    EXPECT_EQ(read.outputBufferCount, 6);
    EXPECT_FALSE(read.overdrive);
    EXPECT_EQ(read.syncOffset, -12.75);

    // Nothing stored: nothing read, and nothing written by reading.
    pf::SettingsPort empty(File("none.conf"));
    pf::RealTimeEngSettings defaults;
    pf::ReadRealTimeEngSettings(empty, counts, defaults);
    EXPECT_EQ(defaults.outputBufferCount, 4);
    EXPECT_FALSE(QFile::exists(File("none.conf")));
}

// Settings files of earlier builds, through the program's own store, which gives every value back
// as text: device list positions are read as positions, and the "" one build wrote for a MIDI input
// (also when no port was listed) chooses nothing. "(None)" is written in a form none of them wrote.
TEST_F(SettingsPortTest, DeviceValuesOfEarlierBuildsReadAsTheyWereMeant)
{
    WriteRaw(File(), "[0.8]\n"
                     "WaveStream\\OutDevice0=1\n"
                     "WaveStream\\OutDevice1=-1\n"
                     "WaveStream\\InDevice0=2\n"
                     "MidiAndSync\\ControllersDevice=\"\"\n"
                     "MidiAndSync\\SyncInDevice=-1\n");
    pf::RealTimeEngDeviceLists lists;
    lists.inputDevices = {"(None)", "system in 1", "system in 2"};
    lists.outputDevices = {"(None)", "system out 1"};
    lists.controllersDevices = {"keys", "pads"};
    lists.syncDevices = {"keys", "pads"};
    pf::RealTimeEngSettings read;
    read.outDevice[1] = "before";
    {
        pf::SettingsPort port(File());
        pf::ReadRealTimeEngSettings(port, lists, read);
    }
    EXPECT_EQ(read.outDevice[0], "system out 1");
    EXPECT_EQ(read.outDevice[1], "");
    EXPECT_EQ(read.inDevice[0], "system in 2");
    EXPECT_EQ(read.controllersDevice, std::nullopt) << "an empty name is no choice";
    EXPECT_EQ(read.syncInDevice, std::optional<std::string>("")) << "-1 was \"(None)\"";

    // Ports listed at a later start: the controllers input takes its first one.
    read.controllersDevice = "pads";
    {
        pf::SettingsPort port(File());
        pf::WriteRealTimeEngSettings(port, read);
    }
    QSettings raw(File(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("0.8/MidiAndSync/SyncInDevice").toString(), "(None)");
    EXPECT_EQ(raw.value("0.8/WaveStream/OutDevice0").toString(), "system out 1");
    pf::SettingsPort port(File());
    pf::RealTimeEngSettings again;
    pf::ReadRealTimeEngSettings(port, lists, again);
    EXPECT_EQ(again.syncInDevice, std::optional<std::string>(""));
    EXPECT_EQ(again.controllersDevice, std::optional<std::string>("pads"));
    EXPECT_EQ(again.outDevice, read.outDevice);
}

TEST_F(SettingsPortTest, TheFileAndItsFoldersAppearOnTheFirstWrite)
{
    const QString file = dir.filePath("a/b/c/settings.conf");
    {
        pf::SettingsPort port(file);
        EXPECT_FALSE(port.TryInteger("Meters", "InputMeters").has_value());
        EXPECT_FALSE(QFile::exists(file));
        port.WriteInteger("Meters", "InputMeters", 5);
        QString error;
        EXPECT_TRUE(port.Sync(&error)) << error.toStdString();
    }
    ASSERT_TRUE(QFile::exists(file));
    QSettings raw(file, QSettings::IniFormat);
    EXPECT_EQ(raw.value("0.8/Meters/InputMeters").toString(), "5");
}

// A file that cannot be written is found out before the settings are written (to tell the user
// while the window shows), and reported by Sync, never thrown.
TEST_F(SettingsPortTest, AFileThatCannotBeWrittenIsReportedNotThrown)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("taken/settings.conf"));  // a folder where the file should be
    WriteRaw(File("plain"), "a file where a folder should be");
    for (const QString& file : {dir.filePath("taken/settings.conf"), dir.filePath("plain/sub/settings.conf")}) {
        SCOPED_TRACE(file.toStdString());
        pf::SettingsPort port(file);
        QString error;
        EXPECT_FALSE(port.CanWrite(&error));
        EXPECT_TRUE(error.startsWith("The settings cannot be saved: ")) << error.toStdString();
        port.WriteInteger("Meters", "InputMeters", 1);
        error.clear();
        EXPECT_FALSE(port.Sync(&error));
        EXPECT_FALSE(error.isEmpty());
    }
    pf::SettingsPort fine(dir.filePath("new/folder/settings.conf"));
    EXPECT_TRUE(fine.CanWrite());
    EXPECT_TRUE(fine.Notice().isEmpty());
}

// A damaged file is kept as it was, beside the new one (a second one beside the first copy), the
// notice names the copy, the settings start empty and the file is written anew.
TEST_F(SettingsPortTest, AGarbledFileIsKeptAsACopyAndWrittenAnew)
{
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk.append(static_cast<char>((i * 131 + 7) & 0xFF));
    for (const char* copy : {"settings.conf.damaged", "settings.conf.damaged-2"}) {
        SCOPED_TRACE(copy);
        WriteRaw(File(), junk);
        {
            pf::SettingsPort port(File());
            EXPECT_FALSE(port.HasKey("WaveStream"));
            EXPECT_FALSE(port.TryInteger("Meters", "InputMeters").has_value());
            pf::RealTimeEngSettings read;
            EXPECT_NO_THROW(pf::ReadRealTimeEngSettings(port, pf::RealTimeEngDeviceLists{}, read));
            EXPECT_TRUE(port.Notice().contains(File(copy))) << port.Notice().toStdString();
            EXPECT_TRUE(port.Notice().contains("start from their defaults")) << port.Notice().toStdString();
            port.WriteInteger("Meters", "InputMeters", 3);
            QString error;
            EXPECT_TRUE(port.Sync(&error)) << error.toStdString();
        }
        QFile kept(File(copy));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), junk);
        QSettings anew(File(), QSettings::IniFormat);
        EXPECT_EQ(anew.status(), QSettings::NoError);
        EXPECT_EQ(anew.allKeys(), QStringList{"0.8/Meters/InputMeters"});
    }
}

// A text value may be a path, whose bytes need not be valid text: the recent documents keep the
// exact names from one run to the next, and the file still holds plain text for the others.
TEST_F(SettingsPortTest, TextsKeepTheirBytesAcrossRuns)
{
    const std::vector<std::string> paths = {"/home/me/caf\xe9.pfz", "/home/me/songs\xfe/a.pfz", "/home/me/Übung.pfz",
                                            "/plain.pfz"};
    {
        pf::SettingsPort port(File());
        KSReloadManager recent(port);
        for (auto it = paths.rbegin(); it != paths.rend(); ++it)
            recent.Add(*it);
        recent.Save();
        port.WriteText("K", "Text", std::string("caf\xc3\xa9"));
    }
    pf::SettingsPort port(File());
    EXPECT_EQ(KSReloadManager(port).Entries(), paths);
    EXPECT_EQ(port.TryText("K", "Text"), QString::fromUtf8("caf\xc3\xa9"));
    QFile file(File());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("/plain.pfz")) << written.toStdString();
}
