// Qt's file dialog lists a folder through a model whose file-information thread looks at every
// entry (stat). An entry on a share that stopped answering holds that thread in the call; the
// dialog must close, and the window go on, all the same. This program stands in for the C
// library's stat calls, so a test can hold them for the paths under one folder.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "appwindows/PFSoundfileDialog.h"
#include "controls/FileDialogs.h"
#include "tests/support/StallLimit.h"

namespace {

// The paths whose stat calls wait while the folder is stalled.
struct StalledFolder {
    std::mutex lock;
    std::condition_variable changed;
    std::string prefix;
    bool stalled = false;
    int waiting = 0;

    void Stall(const std::string& folder)
    {
        std::lock_guard<std::mutex> guard(lock);
        prefix = folder;
        stalled = true;
    }
    void Resume()
    {
        std::lock_guard<std::mutex> guard(lock);
        stalled = false;
        changed.notify_all();
    }
    int Waiting()
    {
        std::lock_guard<std::mutex> guard(lock);
        return waiting;
    }
    void Pass(const char* path)
    {
        if (path == nullptr)
            return;
        std::unique_lock<std::mutex> guard(lock);
        if (!stalled || std::strncmp(path, prefix.c_str(), prefix.size()) != 0)
            return;
        ++waiting;
        changed.notify_all();
        changed.wait(guard, [&] { return !stalled; });
        --waiting;
    }
};

StalledFolder& Folder()
{
    static StalledFolder folder;
    return folder;
}

template <class F>
F Real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// The C library's stat calls, held for the stalled folder's paths.
extern "C" {
int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buffer)
{
    static const auto real = Real<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    Folder().Pass(path);
    return real(dirfd, path, flags, mask, buffer);
}
int stat64(const char* path, struct stat64* buffer)
{
    static const auto real = Real<int (*)(const char*, struct stat64*)>("stat64");
    Folder().Pass(path);
    return real(path, buffer);
}
int lstat64(const char* path, struct stat64* buffer)
{
    static const auto real = Real<int (*)(const char*, struct stat64*)>("lstat64");
    Folder().Pass(path);
    return real(path, buffer);
}
int fstatat64(int dirfd, const char* path, struct stat64* buffer, int flags)
{
    static const auto real = Real<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
    Folder().Pass(path);
    return real(dirfd, path, buffer, flags);
}
}

namespace {

// Runs `run` (which shows a modal file dialog on `folder`) while the entry "share" of that folder
// does not answer: the dialog is cancelled once its file-information thread hangs looking at the
// entry. Returns whether the thread was seen hanging and whether the dialog closed without the
// watchdog letting the share go (a dialog that waited for its thread as it closed would need it).
struct StallRun {
    bool sawStuck = false;
    bool closedAlone = false;
};
template <class Run>
StallRun CancelWhileAnEntryHangs(const QString& folder, Run run)
{
    Folder().Stall(QDir(folder).filePath(QStringLiteral("share")).toStdString());
    StallRun result;
    {
        // The share goes on after a generous time: a dialog that waits for it fails instead of hanging.
        pf::test::StallLimit watchdog([] { Folder().Resume(); });
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            result.sawStuck = result.sawStuck || Folder().Waiting() > 0;
            if (result.sawStuck || watchdog.Fired())
                dialog->reject();
        });
        poll.start();
        run();
        poll.stop();
        result.closedAlone = !watchdog.Fired();
    }
    Folder().Resume();
    return result;
}

// A folder listed by a dialog holds an entry on a "share" that stopped answering: the dialog's
// file-information thread hangs looking at it. Cancelling the dialog returns at once: the document
// dialogs (open and save) and the soundfile dialogs (open and save), each in a folder of its own.
TEST(FileDialogStall, TheFileDialogsCloseWhileAnEntryTheyListDoesNotAnswer)
{
    enum Dialog { DocumentOpen, DocumentSave, SoundfileOpen, SoundfileSave };
    for (const Dialog which : {DocumentOpen, DocumentSave, SoundfileOpen, SoundfileSave}) {
        SCOPED_TRACE(which);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("share")));
        QFile(dir.filePath(QStringLiteral("song.pfz"))).open(QIODevice::WriteOnly);
        QFile(dir.filePath(QStringLiteral("take.wav"))).open(QIODevice::WriteOnly);
        bool chosen = true;
        const StallRun run = CancelWhileAnEntryHangs(dir.path(), [&] {
            if (which == DocumentOpen || which == DocumentSave) {
                pf::FileRequest request;
                request.mode = which == DocumentOpen ? pf::FileRequest::Open : pf::FileRequest::Save;
                request.caption = QStringLiteral("Open Document");
                request.directory = dir.path();
                request.filter = QStringLiteral("Documents (*.pfz);;All files (*)");
                pf::QtFileChooser chooser;
                chosen = chooser.Choose(nullptr, request).has_value();
            } else {
                std::unique_ptr<PFSoundfileDialog> dialog;
                if (which == SoundfileOpen)
                    dialog = std::make_unique<PFOpenSoundfileDialog>();
                else
                    dialog = std::make_unique<PFSaveSoundfileDialog>();
                dialog->FileName = dir.path() + QStringLiteral("/*.wav");
                chosen = dialog->Execute(nullptr);
            }
        });
        EXPECT_FALSE(chosen);
        EXPECT_TRUE(run.sawStuck) << "the dialog's thread never looked at the stalled entry";
        EXPECT_TRUE(run.closedAlone) << "the dialog waited for the stalled entry as it closed";
    }
}

} // namespace
