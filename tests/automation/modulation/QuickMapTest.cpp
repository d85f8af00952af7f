// The quick-map dialog over a real document and the program's MIDI control server: the source
// rows edited by hand, and learning from messages that the MIDI driver's thread hands to the
// server, posted back and delivered on the test's (user-interface) thread.

#include <gtest/gtest.h>

#include <thread>

#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include "automation/MidiSourceRow.h"
#include "automation/TQuickMapMIDIForm.h"
#include "controls/KSNumberEdit.h"
#include "tests/automation/modulation/ModulationTestSupport.h"
#include "toolbars/ToolbarButton.h"

namespace {

using pf::MidiSourceRow;

// Each test gets a fresh contraption and a dialog that is built but not yet opened. Learning runs
// from a driver thread into the MIDI control server, from there as a post into box, and reaches
// the dialog when the test calls Deliver.
class QuickMap : public pf::test::ModulationFixture {
protected:
    void SetUp() override
    {
        ModulationFixture::SetUp();
        c = NewContraption();
        // The lambda captures this and reads midiOn at each call, so a test can switch the input
        // off or on before it opens the dialog again.
        dialog = std::make_unique<TQuickMapMIDIForm>([this] { return midiOn; }, &box);
    }
    void TearDown() override
    {
        // The dialog was handed a reference to the contraption by Prepare, so it goes before the
        // base fixture takes its document down.
        dialog.reset();
        ModulationFixture::TearDown();
    }

    // Returns Prepare's own answer: false means the property cannot be mapped and the dialog
    // should not be shown.
    bool Open(const char* name)
    {
        const int i = Index(c, name);
        return dialog->Prepare(*c, i, c->Properties().GetPropertyInfo(i));
    }
    // Channel messages from the MIDI driver's thread, then what was posted delivered here.
    void FromDriver(std::vector<std::array<uint8_t, 3>> messages)
    {
        std::thread driver([&] {
            for (const auto& m : messages)
                MidiControlServer().MidiMessage(m[0], m[1], m[2]);
        });
        // Joining before Deliver makes sure that the posts of all the messages are in the box.
        // Deliver swaps the queue out first, so a post made by a receiver meanwhile waits for the
        // next call.
        driver.join();
        box.Deliver();
    }
    static void Pick(QComboBox* combo, int item)
    {
        // setCurrentIndex alone does not emit activated, which Qt keeps for a choice by the user,
        // so the signal is emitted by hand.
        combo->setCurrentIndex(item);
        emit combo->activated(item);
    }
    static std::tuple<int, int, int> Source(PFMidiControlClient* client)
    {
        // Channels count from 0 here: a source on channel 3 shows as "4" in the channel box.
        return {client->Kind(), client->Channel(), client->Number()};
    }

    pf::test::PostBox box;
    // Declared after box because it takes its address; members are destroyed in reverse order, so
    // the sink goes while the box still exists.
    pf::ScopedUiPostSink sink{&box};
    bool midiOn = true;
    PFContraption* c = nullptr;
    std::unique_ptr<TQuickMapMIDIForm> dialog;
};

TEST_F(QuickMap, TheKindOfSourceDecidesItsNumberAndWhatCanBeEdited)
{
    struct Case {
        const char* what;
        int fromNumber;
        int item;
        uint8_t kind;
        int number;
        bool channel;
        bool numbered;
        double max;
    };
    // 14 bit sources are numbered 0 to 31, and a low partner lies 32 above its controller. So 40
    // becomes 40 - 32 = 8, 5 stays, and 70, which is in neither half, falls back to 0. Kinds
    // without a number also end at 0.
    const Case cases[] = {
        {"14 bit from 40: its pair", 40, 2, MidiSourceControl14, 8, true, true, 31.0},
        {"14 bit from 70: none", 70, 2, MidiSourceControl14, 0, true, true, 31.0},
        {"14 bit from 5 keeps it", 5, 2, MidiSourceControl14, 5, true, true, 31.0},
        {"7 bit keeps the number", 70, 1, MidiSourceControl7, 70, true, true, 97.0},
        {"program change", 70, 3, MidiSourceProgram, 0, true, false, 0.0},
        {"channel pressure", 70, 4, MidiSourcePressure, 0, true, false, 0.0},
        {"pitch bend", 70, 5, MidiSourcePitchBend, 0, true, false, 0.0},
        {"none", 70, 0, MidiSourceNone, 0, false, false, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PFPropertyController* gain = ControllerOf(c, "Gain");
        // Sets the starting source anew before each Open, so the item picked in the previous row
        // has no influence on this one.
        gain->PrimaryClient()->SetSource(MidiSourceControl7, 3, k.fromNumber);
        ASSERT_TRUE(Open("Gain"));
        Saved();
        MidiSourceRow* row = dialog->PrimaryRow();
        EXPECT_EQ(row->ControllerComboBox()->currentIndex(), 1);
        EXPECT_EQ(row->ChannelComboBox()->currentText(), "4");
        Pick(row->ControllerComboBox(), k.item);
        // The channel stays 3 in every row, even for "none", where the channel box is disabled.
        EXPECT_EQ(Source(gain->PrimaryClient()), std::make_tuple(int(k.kind), k.kind ? 3 : 3, k.number));
        EXPECT_EQ(row->ControlNumberEdit()->Value(), k.number);
        EXPECT_EQ(row->ChannelComboBox()->isEnabled(), k.channel);
        EXPECT_EQ(row->ControlNumberEdit()->isEnabled(), k.numbered);
        if (k.numbered)
            EXPECT_EQ(row->ControlNumberEdit()->Max(), k.max);
        EXPECT_TRUE(doc->IsModified());
    }
    // The channel and the number by hand.
    PFPropertyController* gain = ControllerOf(c, "Gain");
    gain->PrimaryClient()->SetSource(MidiSourceControl7, 0, 10);
    ASSERT_TRUE(Open("Gain"));
    Saved();
    Pick(dialog->PrimaryRow()->ChannelComboBox(), 15);
    EXPECT_EQ(Source(gain->PrimaryClient()), std::make_tuple(int(MidiSourceControl7), 15, 10));
    EXPECT_TRUE(doc->IsModified());
    Saved();
    // 64.9 must give 64: the edit's fractional value is cut off, not rounded.
    dialog->PrimaryRow()->ControlNumberEdit()->OnChange(dialog->PrimaryRow()->ControlNumberEdit(), 64.9);
    EXPECT_EQ(Source(gain->PrimaryClient()), std::make_tuple(int(MidiSourceControl7), 15, 64));
    EXPECT_TRUE(doc->IsModified());
    // The server files its clients by kind, channel and number. A change of number must move the
    // client, so the new key has one and the old key none.
    EXPECT_EQ(MidiControlServer().ClientCount(MidiControlKey(MidiSourceControl7, 15, 64)), 1);
    EXPECT_EQ(MidiControlServer().ClientCount(MidiControlKey(MidiSourceControl7, 15, 10)), 0);
}

TEST_F(QuickMap, TheNextControllerMovedBecomesTheSourceAndTheDialogCloses)
{
    struct Case {
        const char* what;
        std::array<uint8_t, 3> message;
        uint8_t kind;
        int channel;
        int number;
        const char* item;
    };
    // The low four bits of the status byte are the channel, so 0xB2 is a control change on channel
    // 2, shown as 3. Controllers 0 to 31 are learned as 14 bit, and 39 leads to 39 - 32 = 7. 80
    // belongs to no pair and becomes a 7 bit source.
    const Case cases[] = {
        {"controller 7 on channel 3", {0xB2, 7, 100}, MidiSourceControl14, 2, 7, "14 bit Control Change"},
        {"its low partner 39: the same source", {0xB2, 39, 5}, MidiSourceControl14, 2, 7, "14 bit Control Change"},
        {"controller 80", {0xB0, 80, 1}, MidiSourceControl7, 0, 80, "7 bit Control Change"},
        {"pitch bend on channel 16", {0xEF, 0, 64}, MidiSourcePitchBend, 15, 0, "Pitch Bend"},
    };
    // Gain is not reset between the cases, so the second one learns the source that the first has
    // already set, and the document must still count as modified.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(Open("Gain"));
        EXPECT_EQ(dialog->ParameterNameLabel()->text().toStdString(), c->Name() + ".Gain");
        EXPECT_EQ(dialog->height(), 145);
        Saved();
        dialog->show();
        // Showing the dialog is enough to start learning: the primary row's button is down and the
        // server names this window without a click.
        EXPECT_TRUE(dialog->AutoLearn());
        EXPECT_TRUE(dialog->PrimaryRow()->LearnDown());
        EXPECT_EQ(MidiControlServer().LearnWindow(), dialog->WindowId());
        // Nothing reaches the dialog until the post is delivered on this thread.
        std::thread driver([&] { MidiControlServer().MidiMessage(k.message[0], k.message[1], k.message[2]); });
        driver.join();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(box.Queued(), 1u);
        // A count of 1 also proves that the dialog's window was registered, since Deliver leaves
        // out posts without a receiver.
        EXPECT_EQ(box.Deliver(), 1);
        PFPropertyController* gain = ControllerOf(c, "Gain");
        EXPECT_EQ(Source(gain->PrimaryClient()), std::make_tuple(int(k.kind), k.channel, k.number));
        EXPECT_EQ(dialog->PrimaryRow()->ControllerComboBox()->currentText().toStdString(), k.item);
        EXPECT_EQ(dialog->PrimaryRow()->ChannelComboBox()->currentIndex(), k.channel);
        EXPECT_EQ(dialog->PrimaryRow()->ControlNumberEdit()->Value(), k.number);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(doc->IsModified());
        EXPECT_EQ(MidiControlServer().LearnWindow(), pf::kNoWindow);
    }
    // Controllers above 97 are never learned.
    ASSERT_TRUE(Open("Gain"));
    dialog->show();
    // Both numbers are passed over without ending the learning, so the window stays the server's
    // learn window until the dialog is hidden.
    FromDriver({{0xB0, 100, 1}, {0xB0, 121, 0}});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(MidiControlServer().LearnWindow(), dialog->WindowId());
    dialog->hide();
    EXPECT_EQ(MidiControlServer().LearnWindow(), pf::kNoWindow);
}

TEST_F(QuickMap, ARangeLearnsItsCentreThenAfterTheDelayItsWidth)
{
    ASSERT_TRUE(Open("Band"));
    // A range shows a second row, so the dialog is taller than the 145 of a single value.
    EXPECT_EQ(dialog->height(), 263);
    EXPECT_EQ(dialog->PrimaryRow()->title(), "MIDI Control Source ( Center Value )");
    EXPECT_EQ(dialog->SecondaryRow()->title(), "MIDI Control Source ( Width )");
    dialog->show();
    PFPropertyController* band = ControllerOf(c, "Band");

    FromDriver({{0xB0, 70, 1}});
    EXPECT_EQ(Source(band->PrimaryClient()), std::make_tuple(int(MidiSourceControl7), 0, 70));
    EXPECT_TRUE(dialog->isVisible());
    // With a second source still to learn, the first one starts the delay and the dialog stays
    // open, where a single value would have closed it.
    EXPECT_TRUE(dialog->QuickMapDelay()->isActive());
    // During the delay nothing is learned.
    FromDriver({{0xB0, 71, 1}, {0xB0, 72, 1}});
    EXPECT_EQ(Source(band->SecondaryClient()), std::make_tuple(int(MidiSourceNone), 0, 0));
    // The timer's handler is called directly, so the test neither waits nor depends on the length
    // of the delay.
    dialog->QuickMapDelayTimer();
    EXPECT_FALSE(dialog->QuickMapDelay()->isActive());
    EXPECT_TRUE(dialog->SecondaryRow()->LearnDown());
    FromDriver({{0xB1, 73, 1}});
    EXPECT_EQ(Source(band->SecondaryClient()), std::make_tuple(int(MidiSourceControl7), 1, 73));
    EXPECT_EQ(Source(band->PrimaryClient()), std::make_tuple(int(MidiSourceControl7), 0, 70));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // A change by hand ends the automatic flow: a learned centre leaves the dialog open.
    ASSERT_TRUE(Open("Band"));
    dialog->show();
    Pick(dialog->SecondaryRow()->ChannelComboBox(), 4);
    EXPECT_FALSE(dialog->AutoLearn());
    FromDriver({{0xB0, 75, 1}});
    EXPECT_EQ(band->PrimaryClient()->Number(), 75);
    EXPECT_FALSE(dialog->QuickMapDelay()->isActive());
    EXPECT_TRUE(dialog->isVisible());
    // The learn toggles by hand: one down releases the other; the pressed one learns.
    dialog->SecondaryRow()->QuickMapButton()->Click();
    EXPECT_TRUE(dialog->SecondaryRow()->LearnDown());
    dialog->PrimaryRow()->QuickMapButton()->Click();
    EXPECT_TRUE(dialog->PrimaryRow()->LearnDown());
    EXPECT_FALSE(dialog->SecondaryRow()->LearnDown());
    // A second click on the pressed toggle lets it go and ends learning altogether, so the server
    // has no learn window left.
    dialog->PrimaryRow()->QuickMapButton()->Click();
    EXPECT_EQ(MidiControlServer().LearnWindow(), pf::kNoWindow);
    dialog->SecondaryRow()->QuickMapButton()->Click();
    FromDriver({{0xB3, 76, 1}});
    EXPECT_EQ(Source(band->SecondaryClient()), std::make_tuple(int(MidiSourceControl7), 3, 76));
    // Learning the width closed the dialog in the automatic flow; after a click by hand it stays
    // open.
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
}

TEST_F(QuickMap, WithTheControllersInputOffOrTheDialogGoneNothingIsLearned)
{
    midiOn = false;
    ASSERT_TRUE(Open("Band"));
    dialog->show();
    EXPECT_FALSE(dialog->PrimaryRow()->QuickMapButton()->isEnabled());
    EXPECT_FALSE(dialog->SecondaryRow()->QuickMapButton()->isEnabled());
    EXPECT_FALSE(dialog->AutoLearn());
    EXPECT_EQ(MidiControlServer().LearnWindow(), pf::kNoWindow);
    FromDriver({{0xB0, 70, 1}});
    // The message is not even posted, because no window is set to learn.
    EXPECT_EQ(box.Queued(), 0u);
    dialog->hide();

    // A key posted just before the dialog went is not taken by it afterwards.
    midiOn = true;
    ASSERT_TRUE(Open("Gain"));
    dialog->show();
    std::thread driver([] { MidiControlServer().MidiMessage(0xB0, 80, 1); });
    driver.join();
    // The order matters: the post is queued while the dialog learns and delivered after it is
    // hidden. Deliver still returns 1, so the receiver is called and the dialog itself has to
    // ignore the message.
    dialog->hide();
    EXPECT_EQ(box.Deliver(), 1);
    EXPECT_EQ(ControllerOf(c, "Gain")->PrimaryClient()->Kind(), MidiSourceNone);

    // Properties without a controller open nothing.
    EXPECT_FALSE(Open("Path"));
    EXPECT_FALSE(Open("Fixed"));
}

} // namespace
