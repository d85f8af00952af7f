// The progress dialog (its bar, its animation, Cancel and the close box, and the adapter to a
// progress port), the about box, the splash window and the offer of the introduction that follows
// it on a start.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <limits>
#include <algorithm>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "appwindows/TAboutForm.h"
#include "appwindows/TInitialHelpForm.h"
#include "appwindows/TProgressForm.h"
#include "appwindows/TSplashForm.h"
#include "controls/Animate.h"
#include "engine/PFIOContraptionMakers.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFWaveExport.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "controls/ScreenGeometry.h"
#include "engine/SettingsStore.h"
#include "patch/testing/PFFakes.h"
#include "tests/appwindows/AppWindowsTestSupport.h"
#include "tests/support/StalledDisk.h"

namespace {

using namespace pf::test;

// ---- Progress dialog

TEST(ProgressDialog, BlocksOfTheBar)
{
    struct Case {
        int width;
        float progress;
        int blocks;
    } const cases[] = {
        {283, 0.5f, 18},  // 283 / 8 = 35; i = 0 .. 17 satisfy i < 17.5
        {283, 1.0f, 35},
        {283, 0.0f, 0},
        {283, 0.01f, 1},  // a started export shows at once
        {283, 1.5f, 35},  // never more than fit
        {283, -0.25f, 0},
        {283, std::numeric_limits<float>::quiet_NaN(), 0},
        {7, 1.0f, 0},
        {16, 0.5f, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TProgressForm::FilledBlocks(c.width, c.progress), c.blocks) << c.width << " " << c.progress;
}

TEST(ProgressDialog, TheBarIsPaintedAsBlocksOfSixPixelsAtAPitchOfEight)
{
    TProgressForm form;
    form.StartProgress();
    ASSERT_EQ(form.PaintBox1()->width(), 283);
    form.SetProgress(0.5f);
    const QImage bar = form.PaintBox1()->grab().toImage();
    const QColor fill = form.PaintBox1()->palette().color(QPalette::Highlight);
    const int y = bar.height() / 2;
    for (int i = 0; i < 35; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bar.pixelColor(1 + 8 * i, y) == fill, i < 18);
        EXPECT_EQ(bar.pixelColor(6 + 8 * i, y) == fill, i < 18);
        EXPECT_NE(bar.pixelColor(7 + 8 * i, y), fill);  // the gap
        EXPECT_NE(bar.pixelColor(8 * i, y), fill);
    }
    EXPECT_NE(bar.pixelColor(3, 0), fill);  // a pixel's margin above and below
    EXPECT_NE(bar.pixelColor(3, bar.height() - 1), fill);
    EXPECT_EQ(bar.pixelColor(3, 1), fill);
    form.EndProgress();
}

TEST(ProgressDialog, StartSetAndEnd)
{
    TProgressForm form;
    EXPECT_EQ(form.Button1()->text(), "Cancel");
    EXPECT_TRUE(form.Button1()->isDefault());
    EXPECT_EQ(form.size(), QSize(374, 136));
    EXPECT_FALSE(form.Animate1()->Active());

    form.StartProgress();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(form.Progress(), 0.0f);
    EXPECT_FALSE(form.Cancelled());
    EXPECT_TRUE(form.Animate1()->Active());
    EXPECT_EQ(form.Animate1()->ResName(), "FileGenerationAvi");
    EXPECT_EQ(form.Animate1()->FrameCount(), 27);
    EXPECT_EQ(form.Animate1()->StopFrame(), 27);
    EXPECT_LE(form.Animate1()->Repetitions(), 0);  // endlessly

    form.SetProgress(0.4f);
    EXPECT_FLOAT_EQ(form.Progress(), 0.4f);
    EXPECT_TRUE(form.Animate1()->Active());
    form.SetProgress(1.0f);
    EXPECT_FALSE(form.Animate1()->Active());
    form.SetProgress(1.0f);  // further calls keep painting
    EXPECT_TRUE(form.isVisible());

    form.EndProgress();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Animate1()->Active());
}

TEST(ProgressDialog, CancelEscapeAndTheCloseBoxOnlySetTheFlag)
{
    enum class Way { CancelButton, CloseBox, Escape };
    for (Way way : {Way::CancelButton, Way::CloseBox, Way::Escape}) {
        SCOPED_TRACE(static_cast<int>(way));
        TProgressForm form;
        form.StartProgress();
        switch (way) {
        case Way::CancelButton:
            QTest::mouseClick(form.Button1(), Qt::LeftButton);
            break;
        case Way::CloseBox:
            form.close();
            break;
        case Way::Escape:
            QTest::keyClick(&form, Qt::Key_Escape);
            break;
        }
        EXPECT_TRUE(form.Cancelled());
        EXPECT_TRUE(form.isVisible());  // the caller ends it
        EXPECT_TRUE(form.Animate1()->Active());
        form.EndProgress();
        // The next run starts afresh.
        form.StartProgress();
        EXPECT_FALSE(form.Cancelled());
        form.EndProgress();
    }
}

using ProgressPort = pf::ExportProgress;

// A long job in chunks, as the export runs: progress after each chunk, then the event loop, then
// the question whether to go on. Returns the chunks done.
int RunChunks(ProgressPort& progress, int chunks)
{
    progress.Start("Exporting Wave File...", "Pre-rolling...", "");
    int done = 0;
    while (done < chunks) {
        ++done;
        progress.SetProgress(static_cast<double>(done) / chunks);
        progress.ProcessMessages();
        if (progress.Cancelled())
            break;
    }
    progress.End();
    return done;
}

TEST(ProgressDialog, DrivenThroughAProgressPortItCancelsAtTheNextChunk)
{
    TProgressForm form;
    TProgressFormPort<ProgressPort> port(form);
    QString caption;
    QString label1;
    float seen = -1.0f;
    // The user presses Cancel while the third chunk's events are processed.
    int chunk = 0;
    std::function<void()> watch = [&] {
        ++chunk;
        if (chunk == 1) {
            caption = form.windowTitle();
            label1 = form.Label1()->text();
        }
        if (chunk == 3) {
            seen = form.Progress();
            QTest::mouseClick(form.Button1(), Qt::LeftButton);
            return;
        }
        QTimer::singleShot(0, qApp, watch);
    };
    QTimer::singleShot(0, qApp, watch);
    EXPECT_EQ(RunChunks(port, 10), 3);
    EXPECT_EQ(caption, "Exporting Wave File...");
    EXPECT_EQ(label1, "Pre-rolling...");
    EXPECT_NEAR(seen, 0.3f, 1e-6);
    EXPECT_TRUE(form.Cancelled());
    EXPECT_FALSE(form.isVisible());

    port.Start("Exporting Wave File...", "Exporting to:", "/tmp/take.wav");
    EXPECT_FALSE(port.Cancelled());
    EXPECT_EQ(form.Label2()->text(), "/tmp/take.wav");
    port.SetLabels("Cancelling...", "");
    EXPECT_EQ(form.Label1()->text(), "Cancelling...");
    EXPECT_EQ(form.Label2()->text(), "");
    port.End();
}

// The render core's export, with the dialog as its progress window: it shows the export's
// texts and progress while the chunks render, and its Cancel button ends the export with no file.
class ExportThroughTheDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pf::RegisterIOContraptionMakers(), 0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        ASSERT_NE(doc->CreateContraptionByType("SoundOut"), nullptr);
        request.path = dir.filePath("export.wav").toStdString();
        request.kind = pf::ExportKind::TimedSegment;
        request.preRoll = 1.0;
        request.record = 15.0;  // five chunks and a part
    }
    void TearDown() override
    {
        PFDocument::DestroyInstance();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        while (factory.MakerCount() > 0)
            factory.UnregisterMaker(*factory.GetMaker(factory.MakerCount() - 1));
        PFIOContraptionPool::DestroyInstance();
    }
    // Watches the dialog at every turn of the window's event loop while the export runs; act runs
    // at the given turn.
    void Watch(int atChunk, std::function<void()> act)
    {
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [this, atChunk, act] {
            {
                std::lock_guard<std::mutex> guard(turnLock);
                ++turns;
            }
            turned.notify_all();
            if (!form.isVisible())
                return;
            ++chunks;
            labels.insert(form.Label1()->text() + " | " + form.Label2()->text());
            captions.insert(form.windowTitle());
            progress.push_back(form.Progress());
            if (chunks == atChunk && act)
                act();
        });
        watcher.start();
    }

    pf::fake::DocDialogs dialogs;
    pf::fake::ScopedPorts ports;
    PFDocument* doc = nullptr;
    QTemporaryDir dir;
    pf::ExportRequest request;
    TProgressForm form;
    TProgressFormPort<pf::ExportProgress> port{form};
    int chunks = 0;
    std::set<QString> labels;
    std::set<QString> captions;
    std::vector<float> progress;
    QTimer watcher;
    // The render runs on the export's own thread, faster than the window's loop turns: each of
    // its file writes waits (a while at most) for a turn of the loop, so that the dialog is seen
    // at every stage, as a slow render would show it.
    void OneTurnPerWrite()
    {
        disk.BeforeWrite([this](int, const std::string&, size_t) {
            std::unique_lock<std::mutex> guard(turnLock);
            ++writes;
            const int at = turns;
            turned.wait_for(guard, std::chrono::seconds(10), [&] { return turns > at; });
        });
    }
    pf::test::StalledDisk disk;
    std::mutex turnLock;
    std::condition_variable turned;
    int turns = 0;
    int writes = 0;  // the export's file writes so far (under turnLock)
};

TEST_F(ExportThroughTheDialog, TheDialogShowsTheExportsTextsAndProgress)
{
    OneTurnPerWrite();
    Watch(0, {});
    const pf::ExportResult result = pf::ExportAsWave(*doc, PFIOContraptionPool::Instance(), request, port);
    ASSERT_EQ(result.status, pf::ExportStatus::Done);
    EXPECT_EQ(result.framesWritten, 15u * 44100u);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(request.path)));
    EXPECT_FALSE(form.isVisible());
    EXPECT_GE(chunks, 6);
    EXPECT_EQ(captions, (std::set<QString>{"Exporting Wave File..."}));
    EXPECT_TRUE(labels.count("Pre-rolling... | "));
    EXPECT_TRUE(labels.count("Exporting to: | " + QString::fromStdString(request.path)));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.back(), 0.5f);
    EXPECT_FALSE(form.Animate1()->Active());
}

TEST_F(ExportThroughTheDialog, ItsCancelButtonEndsTheExportWithNoFile)
{
    OneTurnPerWrite();
    Watch(3, [this] { QTest::mouseClick(form.Button1(), Qt::LeftButton); });
    const pf::ExportResult result = pf::ExportAsWave(*doc, PFIOContraptionPool::Instance(), request, port);
    EXPECT_EQ(result.status, pf::ExportStatus::Cancelled);
    EXPECT_TRUE(form.Cancelled());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
    // It ended at the click, not after the whole render (whose file takes 11 writes).
    std::lock_guard<std::mutex> guard(turnLock);
    EXPECT_LT(writes, 8);
}

// ---- About box

TEST(AboutBox, TextsAndClosing)
{
    TAboutForm about;
    EXPECT_EQ(about.windowTitle(), "About Pebblefuzz");
    EXPECT_EQ(about.size(), QSize(338, 293));
    const QStringList lines = about.Memo1()->toPlainText().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "Pebblefuzz");
    EXPECT_TRUE(lines[1].endsWith(" Version 0.9b2"));
    EXPECT_TRUE(about.Memo1()->isReadOnly());
    EXPECT_EQ(about.Memo1()->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(about.IconImage()->pixmap().isNull());
    EXPECT_EQ(about.Button1()->text(), "OK");

    for (bool closeBox : {false, true}) {
        WhenNested([&] {
            ASSERT_TRUE(about.isVisible());
            if (closeBox)
                about.close();
            else
                QTest::mouseClick(about.Button1(), Qt::LeftButton);
        });
        EXPECT_EQ(about.exec(), QDialog::Accepted) << closeBox;
        EXPECT_FALSE(about.isVisible());
    }
}

// ---- Splash window and the offer of the introduction

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { pf::SetScreenGeometry(&screen); }
    void TearDown() override
    {
        pf::SetInitialHelpRunner({});
        if (TSplashForm* splash = pf::SplashWindow()) {
            splash->HideSplashTimer().stop();
            delete splash;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pf::SetScreenGeometry(nullptr);
    }

    pf::FixedScreenGeometry screen{QSize(1280, 1024)};
    pf::MemorySettingsStore settings;
    pf::fake::ScopedPorts ports;
};

TEST_F(StartupTest, TheSplashShowsItsVersionCentredOnTopForTwoSeconds)
{
    TSplashForm* splash = pf::ShowSplashWindow(settings);
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(pf::SplashWindow(), splash);
    EXPECT_EQ(pf::ShowSplashWindow(settings), splash);  // one splash only
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->size(), QSize(565, 297));
    EXPECT_EQ(splash->pos(), QPoint((1280 - 565) / 2, (1024 - 297) / 2));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(splash->VersionLabel()->text(), "Version 0.7a3");
    EXPECT_FALSE(splash->Image1()->pixmap().isNull());
    EXPECT_TRUE(splash->HideSplashTimer().isActive());
    EXPECT_TRUE(splash->HideSplashTimer().isSingleShot());
    EXPECT_EQ(splash->HideSplashTimer().interval(), 2000);
}

TEST_F(StartupTest, TheOfferFollowsTheSplashUntilItIsDeclinedForGood)
{
    enum class Answer { Yes, No, CloseBox };
    struct Case {
        bool declinedBefore;
        bool tick;
        Answer answer;
        bool offered;
        bool helpShown;
        bool declinedAfter;
    } const cases[] = {
        {true, false, Answer::Yes, false, false, true},
        {false, true, Answer::No, true, false, true},
        {false, false, Answer::Yes, true, true, false},
        {false, true, Answer::Yes, true, true, true},
        {false, false, Answer::No, true, false, false},
        {false, false, Answer::CloseBox, true, false, false},
        {false, true, Answer::CloseBox, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        pf::MemorySettingsStore store;
        if (c.declinedBefore)
            store.WriteInteger(pf::kDontRequestInitialHelpKey, "Declined", 1);
        ports.help.shown.clear();
        int offers = 0;
        int result = -1;
        pf::SetInitialHelpRunner([&](TInitialHelpForm& dialog) {
            ++offers;
            dialog.NoFutureCheckBox()->setChecked(c.tick);
            switch (c.answer) {
            case Answer::Yes:
                dialog.Button1Click();
                break;
            case Answer::No:
                dialog.Button2Click();
                break;
            case Answer::CloseBox:
                dialog.close();
                break;
            }
            result = dialog.result();
            return result;
        });
        QPointer<TSplashForm> splash = pf::ShowSplashWindow(store);
        splash->HideSplashTimerTimer();
        // The splash goes first, whatever follows.
        EXPECT_EQ(pf::SplashWindow(), nullptr);
        EXPECT_FALSE(splash->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(splash.isNull());

        EXPECT_EQ(offers, c.offered ? 1 : 0);
        EXPECT_EQ(ports.help.shown, c.helpShown ? std::vector<int>{2000} : std::vector<int>{});
        EXPECT_EQ(store.HasKey(pf::kDontRequestInitialHelpKey), c.declinedAfter);
        if (c.offered) {
            EXPECT_EQ(result, c.answer == Answer::Yes ? QDialog::Accepted : QDialog::Rejected);
        }

        // Once the splash is gone there is nothing more to close or offer.
        pf::CloseSplashAndOfferHelp();
        EXPECT_EQ(offers, c.offered ? 1 : 0);
    }
}

// The splash's timer fires while a box shown as the program starts waits for an answer ("Error
// Reading Document" for a damaged document), inside the box's own event loop. The splash goes, but
// the offer waits until no box is open: it comes from the event loop after the box's own loop has
// ended (in the program: once the main window shows), never on top of a box. Before, it opened on
// top of the box, and the box waited behind it. Cases: one box; a second box over the first (the
// offer waits for both); the main window closed while the offer waits (no offer at all).
TEST_F(StartupTest, TheOfferWaitsUntilNoBoxIsOpen)
{
    enum class Boxes { One, Two, ClosedMeanwhile };
    for (const Boxes boxes : {Boxes::One, Boxes::Two, Boxes::ClosedMeanwhile}) {
        SCOPED_TRACE(static_cast<int>(boxes));
        pf::MemorySettingsStore store;
        int offers = 0;
        QWidget* openWhenOffered = nullptr;
        pf::SetInitialHelpRunner([&](TInitialHelpForm& dialog) {
            ++offers;
            openWhenOffered = QApplication::activeModalWidget();
            dialog.Button2Click();
            return dialog.result();
        });
        QPointer<TSplashForm> splash = pf::ShowSplashWindow(store);
        QMessageBox first(QMessageBox::Warning, QStringLiteral("Pebblefuzz"), QStringLiteral("Error Reading Document"));
        QMessageBox second(QMessageBox::Warning, QStringLiteral("Pebblefuzz"), QStringLiteral("Another box"));
        bool waitedInside = false;
        bool waitedAfterTheSecond = false;
        WhenNested([&] {
            ASSERT_TRUE(first.isVisible());
            const auto fire = [&] {
                // The splash's timer, two seconds after it showed.
                splash->HideSplashTimerTimer();
                EXPECT_EQ(pf::SplashWindow(), nullptr) << "the splash goes at its time";
                waitedInside = offers == 0 && pf::InitialHelpOfferWaiting();
            };
            if (boxes == Boxes::Two) {
                QTimer::singleShot(0, qApp, [&] {
                    fire();
                    second.accept();
                });
                second.exec();
                QCoreApplication::sendPostedEvents();  // the first box's loop goes on
                waitedAfterTheSecond = offers == 0 && pf::InitialHelpOfferWaiting();
            } else {
                fire();
            }
            if (boxes == Boxes::ClosedMeanwhile)
                pf::CloseSplashWithoutOffer();  // the main window closed
            first.accept();
        });
        first.exec();
        EXPECT_TRUE(waitedInside) << "offered on top of the box";
        if (boxes == Boxes::Two) {
            EXPECT_TRUE(waitedAfterTheSecond) << "offered on top of the first box";
        }
        EXPECT_EQ(offers, 0) << "offered inside the box's own loop";
        QCoreApplication::sendPostedEvents();  // the event loop after the box's
        EXPECT_EQ(offers, boxes == Boxes::ClosedMeanwhile ? 0 : 1);
        EXPECT_EQ(openWhenOffered, nullptr);
        EXPECT_FALSE(pf::InitialHelpOfferWaiting());
        // Nothing more comes.
        QCoreApplication::sendPostedEvents();
        pf::CloseSplashAndOfferHelp();
        EXPECT_EQ(offers, boxes == Boxes::ClosedMeanwhile ? 0 : 1);
    }
}

TEST_F(StartupTest, TheOfferIsAModalDialogWithItsTexts)
{
    QString title;
    QStringList lines;
    QString tick;
    QString yes;
    QString no;
    bool yesIsDefault = false;
    pf::ShowSplashWindow(settings);
    WhenNested([&] {
        auto* dialog = VisibleWindow<TInitialHelpForm>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isModal());
        title = dialog->windowTitle();
        lines = dialog->Memo1()->toPlainText().split('\n');
        tick = dialog->NoFutureCheckBox()->text();
        yes = dialog->Button1()->text();
        no = dialog->Button2()->text();
        yesIsDefault = dialog->Button1()->isDefault();
        QTest::mouseClick(dialog->Button2(), Qt::LeftButton);
    });
    pf::CloseSplashAndOfferHelp();
    EXPECT_EQ(title, "Welcome to Pebblefuzz");
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains("Pebblefuzz"));
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "The help file contains an introductory section to help you get started ");
    EXPECT_EQ(lines[3], "using  Pebblefuzz. Would you like to view the introduction now?");
    EXPECT_EQ(tick, "Don't display this message in the future");
    EXPECT_EQ(yes, "&Yes");
    EXPECT_EQ(no, "&No");
    EXPECT_TRUE(yesIsDefault);
    EXPECT_FALSE(settings.HasKey(pf::kDontRequestInitialHelpKey));
    EXPECT_TRUE(ports.help.shown.empty());
}

// Whatever the desktop's font, the offer shows its whole text without wrapping or scrolling and
// its whole check box beside the buttons.
TEST_F(StartupTest, TheOfferFitsItsTextsInTheDesktopsFont)
{
    for (int points : {8, 11, 16}) {
        SCOPED_TRACE(points);
        QFont font = QApplication::font();
        font.setPointSize(points);
        const QFont previous = QApplication::font();
        QApplication::setFont(font);
        TInitialHelpForm dialog;
        QApplication::setFont(previous);
        dialog.show();
        const QFontMetrics metrics(dialog.Memo1()->font());
        const QStringList lines = dialog.Memo1()->toPlainText().split('\n');
        const int margin = static_cast<int>(dialog.Memo1()->document()->documentMargin());
        const QRect text = dialog.Memo1()->viewport()->rect().adjusted(margin, margin, -margin, -margin);
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), text.width()) << line.toStdString();
        EXPECT_LE(lines.size() * metrics.lineSpacing(), text.height());
        const QRect tick = dialog.NoFutureCheckBox()->geometry();
        EXPECT_GE(tick.width(), dialog.NoFutureCheckBox()->sizeHint().width());
        EXPECT_LT(tick.right(), dialog.Button1()->geometry().left());
        EXPECT_LT(dialog.Memo1()->geometry().bottom(), dialog.Button1()->geometry().top());
        for (QWidget* w : {static_cast<QWidget*>(dialog.Memo1()), static_cast<QWidget*>(dialog.Button2()),
                           static_cast<QWidget*>(dialog.NoFutureCheckBox())})
            EXPECT_TRUE(dialog.rect().contains(w->geometry())) << w->metaObject()->className();
        EXPECT_GE(dialog.width(), 434);
        EXPECT_GE(dialog.height(), 141);
    }
}

} // namespace
