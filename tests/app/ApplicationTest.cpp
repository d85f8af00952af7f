// The application object as the program makes it: numbers with '.' whatever the user's locale, an
// exception escaping an event handler shown in a box while the program goes on, and the display
// check that comes before it all. The program's own main (this file's) makes the application
// object, as the program does, under a comma-decimal locale.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <stdexcept>

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>

#include "app/Application.h"
#include "app/testing/FakePrompter.h"

namespace {

class Throwing : public QObject {
protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("The sound device is busy.");
        return QObject::event(e);
    }
};

} // namespace

TEST(Application, NumbersAreWrittenWithAPointWhateverTheLocale)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 1.5);
    EXPECT_STREQ(text, "1.50");
    EXPECT_EQ(QLocale().toString(1.5).toStdString(), "1.5");
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral("."));
}

TEST(Application, AnExceptionFromAnEventHandlerIsShownAndTheProgramGoesOn)
{
    pf::fake::Prompter prompter;
    pf::SetPrompter(&prompter);
    Throwing object;
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&object, QEvent::User);
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].title.toStdString(), "Pebblefuzz");
    EXPECT_EQ(prompter.boxes[0].text.toStdString(), "The sound device is busy.");
    // Events keep flowing.
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&object, QEvent::User);
    EXPECT_EQ(prompter.boxes.size(), 2u);
    pf::SetPrompter(nullptr);
}

TEST(Application, ADisplayIsAnyOfX11WaylandOrANamedPlatform)
{
    EXPECT_FALSE(pf::HasDisplay(nullptr, nullptr, nullptr));
    EXPECT_FALSE(pf::HasDisplay("", "", ""));
    EXPECT_TRUE(pf::HasDisplay(":0", nullptr, nullptr));
    EXPECT_TRUE(pf::HasDisplay(nullptr, "wayland-0", nullptr));
    EXPECT_TRUE(pf::HasDisplay(nullptr, nullptr, "offscreen"));
    char program[] = "pebblefuzz";
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    char song[] = "song.pfz";
    char* named[] = {program, platform, offscreen, song};
    char* alone[] = {program, song, platform};  // no name after it
    EXPECT_TRUE(pf::NamesDisplay(4, named));
    EXPECT_FALSE(pf::NamesDisplay(3, alone));
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's locale, as a desktop session gives it.
    std::setlocale(LC_ALL, "");
    pf::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
