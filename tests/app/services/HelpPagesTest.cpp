#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/services/HelpPages.h"
#include "engine/PFIOContraptionMakers.h"
#include "engine/PFWaveExport.h"
#include "signal/SGSignal.h"

namespace {

struct Shown {
    std::vector<QUrl> opened;
    std::vector<QString> messages;
};

pf::HelpPages Pages(const QString& folder, Shown& shown, bool viewer = true)
{
    return pf::HelpPages(
        folder,
        [&shown, viewer](const QUrl& url) {
            if (viewer)
                shown.opened.push_back(url);
            return viewer;
        },
        [&shown](const QString& title, const QString& text) {
            EXPECT_EQ(title, QStringLiteral("Pebblefuzz"));
            shown.messages.push_back(text);
        });
}

TEST(HelpPages, TopicsByContextNumber)
{
    QTemporaryDir folder;
    for (const char* name : {"index.html", "2000.html", "1000.html"})
        QFile(folder.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    Shown shown;
    pf::HelpPages help = Pages(folder.path(), shown);

    EXPECT_TRUE(help.ShowContents());
    EXPECT_TRUE(help.ShowTopic(pf::HelpPages::kIntroduction));
    help.ShowHelpContext(1000);  // a contraption type's help, through the model's port
    EXPECT_FALSE(help.ShowTopic(0));  // no topic: nothing at all
    ASSERT_EQ(shown.opened.size(), 3u);
    EXPECT_EQ(shown.opened[0], QUrl::fromLocalFile(folder.filePath(QStringLiteral("index.html"))));
    EXPECT_EQ(shown.opened[1], QUrl::fromLocalFile(folder.filePath(QStringLiteral("2000.html"))));
    EXPECT_EQ(shown.opened[2], QUrl::fromLocalFile(folder.filePath(QStringLiteral("1000.html"))));
    EXPECT_TRUE(shown.messages.empty());
}

TEST(HelpPages, MissingPageOrViewerIsReported)
{
    QTemporaryDir folder;
    QFile(folder.filePath(QStringLiteral("index.html"))).open(QIODevice::WriteOnly);
    Shown shown;
    pf::HelpPages help = Pages(folder.path(), shown);
    EXPECT_FALSE(help.ShowTopic(1234));
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_TRUE(shown.messages[0].contains(QStringLiteral("is missing")));
    EXPECT_TRUE(shown.messages[0].contains(folder.filePath(QStringLiteral("1234.html"))));
    EXPECT_TRUE(shown.opened.empty());

    Shown noViewer;
    pf::HelpPages without = Pages(folder.path(), noViewer, false);
    EXPECT_FALSE(without.ShowContents());
    ASSERT_EQ(noViewer.messages.size(), 1u);
    EXPECT_TRUE(noViewer.messages[0].startsWith(QStringLiteral("No program to show web pages")));
    EXPECT_TRUE(noViewer.messages[0].contains(folder.filePath(QStringLiteral("index.html"))));
}

// The pages shipped beside the program: the contents, the introduction, the pages of the
// parameter modulation, export and settings dialogs, and one page for every contraption type's
// context number; every link between them leads to a page that exists.
TEST(HelpPages, ShippedPagesAreCompleteAndLinked)
{
    const QDir folder(QStringLiteral(PF_HELP_DIR));
    PFSoundInMaker soundIn;
    PFSoundOutMaker soundOut;
    PFAuxInMaker auxIn(1);
    PFAuxOutMaker auxOut(1);
    std::set<int> contexts = {0, pf::HelpPages::kIntroduction, 2001, 2002, 2003, soundIn.HelpContext(),
                              soundOut.HelpContext(), auxIn.HelpContext(), auxOut.HelpContext()};
    // The test generator, the reverb, the stereo delay, the stereo, pan-pot and mono mixers, the
    // mono and stereo busses, Invert and the gains.
    for (int context : {1002, 1009, 1008, 1014, 1015, 1016, 1018, 1019, 1028, 1029})
        contexts.insert(context);
    // The crossfader, the matrices, the ring modulator, the flanger, the phaser and the five combs.
    for (int context : {1017, 1023, 1007, 1010, 1022, 1012})
        contexts.insert(context);
    // The ten-harmonic oscillator.
    contexts.insert(1005);
    // The bass line.
    contexts.insert(1006);
    // The spatialiser and the waveshaper.
    for (int context : {1020, 1027})
        contexts.insert(context);
    // The bit reducer and the equalisers.
    for (int context : {1026, 1013})
        contexts.insert(context);
    // The delay-line granulator and the bubble blower.
    contexts.insert(1011);
    contexts.insert(1021);
    // The loop player and the drum machine.
    for (int context : {1003, 1004})
        contexts.insert(context);
    const pf::HelpPages help(folder.path());
    for (int context : contexts)
        EXPECT_TRUE(QFileInfo(help.PagePath(context)).isFile()) << context;

    const QRegularExpression link(QStringLiteral("href=\"([^\"#]*)(#[^\"]*)?\""));
    for (const QString& name : folder.entryList({QStringLiteral("*.html")}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        QFile page(folder.filePath(name));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("<title>")));
        EXPECT_TRUE(text.contains(QStringLiteral("charset=\"utf-8\"")));
        for (QRegularExpressionMatchIterator it = link.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(1);
            if (target.isEmpty() || target.contains(QLatin1Char(':')))
                continue;  // a link within the page, or to the web
            EXPECT_TRUE(QFileInfo(folder.filePath(target)).isFile()) << target.toStdString();
        }
    }
}

// The export page says where recording starts: at the export's recording bar after a pre-roll,
// at bar 1 without one. Every sentence that names the recording bar names the pre-roll too.
TEST(HelpPages, TheExportPageSaysWhereRecordingStarts)
{
    QFile page(QDir(QStringLiteral(PF_HELP_DIR)).filePath(QStringLiteral("2002.html")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(page.readAll());
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text = text.simplified();
    const QString recordingBar =
        QStringLiteral("bar %1").arg(static_cast<int>(pf::kExportRecordingTick / pf::kTicksPerBar) + 1);
    // Sentences end at a full stop or a colon.
    const QStringList sentences = text.split(QRegularExpression(QStringLiteral("(?<=[.:])\\s")));
    auto naming = [&](const QString& bar) {
        const QRegularExpression names(QRegularExpression::escape(bar) + QStringLiteral("\\b"));
        QStringList found;
        for (const QString& sentence : sentences)
            if (sentence.contains(names))
                found.push_back(sentence);
        return found;
    };
    const QStringList withPreRoll = naming(recordingBar);
    EXPECT_FALSE(withPreRoll.isEmpty()) << "the page names " << recordingBar.toStdString();
    for (const QString& sentence : withPreRoll)
        EXPECT_TRUE(sentence.contains(QStringLiteral("pre-roll"), Qt::CaseInsensitive)) << sentence.toStdString();
    const QRegularExpression none(QStringLiteral("Pre-roll (is )?0\\b"));
    const QStringList withoutPreRoll = naming(QStringLiteral("bar 1"));
    EXPECT_TRUE(std::any_of(withoutPreRoll.begin(), withoutPreRoll.end(),
                            [&](const QString& sentence) { return sentence.contains(none); }))
        << "the page says that without a pre-roll recording starts at bar 1";
}

} // namespace
