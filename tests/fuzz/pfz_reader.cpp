// Fuzz target of the document file: any bytes, opened as a document by the patch document (header,
// conversion of an old document, sections, contraption records of every built-in type and of two
// plug-ins, connections, controller tables), must end cleanly, whatever was read staying loaded.
// What was loaded must save, the saved file must open again whole, and a second save must write
// the very same text: a document that reads but writes back something else loses the user's work.
// The patch then plays a few blocks with the transport running, looping and recording, its MIDI
// controllers driven, so fuzzed connections, feedback loops, processors and controllers run; played,
// it must save and open again whole. The layout alone (a document that only keeps the lines) and the converter of old documents get the
// same bytes.
//
// The fuzzed document names soundfiles: see FuzzPatch.h for where they are found and written.
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "patch/DocumentUpgrade.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionText.h"
#include "patch/PFDocument.h"
#include "patch/PFDocumentFile.h"
#include "patch/PFMidiControl.h"
#include "patch/PFPropertyControllerTable.h"
#include "tests/fuzz/FuzzPatch.h"
#include "tests/patch/docfile/FakeDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using pf::fuzz::Check;

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Saves the document as `path` and answers the text written.
std::string SaveAs(const std::string& path)
{
    pf::fuzz::Dialogs().savePath = path;
    Check(pf::fuzz::Document().SaveAs(), "a loaded document could not be saved");
    return ReadWhole(path);
}

// One message for each MIDI source a controller of the contraption listens to.
void SendToControllers(PFContraption& contraption, uint8_t value)
{
    PFPropertyControllerTable& table = contraption.Controllers();
    std::vector<PFPropertyController*> controllers;
    if (PFPropertyController* preset = table.PresetController())
        controllers.push_back(preset);
    for (int i = 0; i < table.SlotCount(); ++i) {
        if (PFPropertyController* c = table.ExistingController(i))
            controllers.push_back(c);
    }
    for (PFPropertyController* c : controllers) {
        for (PFMidiControlClient* client : {c->PrimaryClient(), c->SecondaryClient()}) {
            if (!client || client->Kind() == MidiSourceNone)
                continue;
            PFMidiControlServer& server = client->Server();
            const auto channel = static_cast<uint8_t>(client->Channel() & 0x0F);
            const auto number = static_cast<uint8_t>(client->Number() & 0x7F);
            switch (client->Kind()) {
            case MidiSourceControl14:  // the MSB controller, then its LSB
                server.MidiMessageAt(0, 0xB0 | channel, number, value);
                server.MidiMessageAt(0, 0xB0 | channel, static_cast<uint8_t>((number + 32) & 0x7F), value ^ 0x55);
                break;
            case MidiSourceControl7:
                server.MidiMessageAt(0, 0xB0 | channel, number, value);
                break;
            default:  // program change, channel pressure, pitch bend: the value is the first data byte
                server.MidiMessageAt(0, static_cast<uint8_t>(client->Kind() | channel), value, value);
                break;
            }
        }
    }
}

// A few blocks of the loaded patch with the transport running around a short loop; `knob` picks
// automation recording and the values sent to the controllers.
void Play(uint8_t knob)
{
    PFDocument& document = pf::fuzz::Document();
    document.SetLoopRange(0.0, 0.3 + (knob & 0x0F) * 0.2);  // in ticks; a block is about 0.28
    document.EnableLoop();
    if (knob & 0x10)
        document.EnableAutomationRecord();
    document.Play();
    for (int block = 0; block < 6; ++block) {
        for (int i = 0; i < document.ContraptionCount(); ++i)
            SendToControllers(*document.GetContraption(i), static_cast<uint8_t>((knob * 37 + block * 29) & 0x7F));
        {
            SGLock lock(document.GraphLock());
            MidiControlServer().Dispatch(0);
            if (PFSoundIn* soundIn = PFIOContraptionPool::Instance().GetSoundIn()) {
                float left = 0.0f;
                float right = 0.0f;
                soundIn->ProcessDeviceInput(nullptr, 0, 2, left, right);
            }
        }
        document.ProcessBlock();
    }
    document.Stop();
    document.DisableAutomationRecord();
    document.DisableLoop();
    MidiControlServer().ClearEvents();
}

// A document that keeps the lines as they stand and, like the patch document, refuses a record
// whose type or instance name is not one plain token (records write names unquoted).
class LayoutDocument : public pf::test::FakeDocument {
public:
    void ReadContraption(pf::TextReader& line, std::vector<std::string>& unknownTypes) override
    {
        pf::TextReader ahead{std::string(line.Rest())};
        const std::string type = pf::ReadToken(ahead);
        const std::string name = pf::ReadToken(ahead);
        if (!ahead || !pf::IsRecordName(type) || !pf::IsRecordName(name)) {
            line.SetFailed();
            return;
        }
        FakeDocument::ReadContraption(line, unknownTypes);
    }
};

// The file layout alone: read into a document that keeps the lines as they stand, written, read
// again and written again to the same text, the application's sections among them.
void LayoutRoundTrip(const std::string& text)
{
    pf::TextReader in(text);
    std::vector<std::string> temps;
    const pf::HeaderReport header = pf::ReadDocumentHeader(in, temps);
    if (header.header == pf::DocumentHeader::Current) {
        LayoutDocument doc;
        const bool complete = pf::ReadDocumentSections(in, doc).complete;
        pf::TextWriter first;
        pf::WriteDocumentText(first, doc);

        // The double keeps a damaged line as it stands, so only what read whole must read whole
        // again, to the same text.
        if (complete) {
            pf::TextReader again(first.Text());
            std::vector<std::string> none;
            Check(pf::ReadDocumentHeader(again, none).header == pf::DocumentHeader::Current,
                  "the layout wrote a bad header");
            LayoutDocument reread;
            Check(pf::ReadDocumentSections(again, reread).complete, "the layout wrote sections it cannot read");
            pf::TextWriter second;
            pf::WriteDocumentText(second, reread);
            pf::fuzz::CheckSame(first.Text(), second.Text(), "the layout wrote another text the second time");
        }
    }
    for (const std::string& t : temps)
        std::remove(t.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PFDocument& document = pf::fuzz::Document();
    const std::string text(reinterpret_cast<const char*>(data), size);
    pf::fuzz::WriteScratchSoundfiles();
    const std::string input = pf::fuzz::ScratchFile("input.pfz");
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file << text;
    }

    // The patch document opens the bytes as a file; what it read saves, opens again whole and
    // saves again to the same text.
    document.Open(input);
    const std::string firstPath = pf::fuzz::ScratchFile("first.pfz");
    const std::string first = SaveAs(firstPath);
    pf::fuzz::Dialogs().reports = 0;
    Check(document.Open(firstPath) && pf::fuzz::Dialogs().reports == 0 && document.GetPath() == firstPath,
          "a saved document did not open again whole");
    const std::string second = SaveAs(pf::fuzz::ScratchFile("second.pfz"));
    pf::fuzz::CheckSame(first, second, "a saved document, opened and saved again, wrote another text");

    // The played patch (values set by its controllers, automation recorded) saves and opens again
    // whole. (Reading it may bring values that controllers set beyond a property's range back into
    // it, as every read does, so the text it then saves may differ.)
    Play(size > 0 ? data[size - 1] : 0);
    const std::string playedPath = pf::fuzz::ScratchFile("played.pfz");
    SaveAs(playedPath);
    pf::fuzz::Dialogs().reports = 0;
    Check(document.Open(playedPath) && pf::fuzz::Dialogs().reports == 0,
          "a played document did not open again whole");
    document.New();  // nothing left over for the next input, or for the leak check at exit
    pf::fuzz::ForgetPluginCalls();

    LayoutRoundTrip(text);

    // The converter alone, on the same bytes taken as the body of an old document.
    {
        pf::TextReader in(text);
        pf::TextWriter out;
        pf::ConvertDocument(in, out);
    }
    return 0;
}
