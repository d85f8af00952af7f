#pragma once
// A document that only records what the document file reader tells it and writes back what it
// holds, so that the file layout can be tested apart from the patch model.

#include "patch/PFContraptionText.h"
#include "patch/PFDocumentFile.h"

#include <string>
#include <vector>

namespace pf::test {

class FakeDocument : public DocumentFileSource, public DocumentFileTarget {
public:
    struct Contraption {
        std::string type;
        std::string name;
        std::string body;         // the rest of the record, kept as it stands
        std::string controllers;  // controller-table text, empty for none
        std::vector<DocumentConnection> inputs;
    };

    double tempo = 120;
    int clears = 0;
    int tempoSets = 0;
    std::vector<std::string> appSections;  // name and text of every section the application took
    std::vector<Contraption> contraptions;
    std::vector<std::string> log;          // every call, in order

    // DocumentFileSource
    double Tempo() const override { return tempo; }
    void WriteAppSections(TextWriter& out) const override
    {
        for (const std::string& s : appSections) {
            out << s;
        }
    }
    int ContraptionCount() const override { return static_cast<int>(contraptions.size()); }
    std::string ContraptionName(int index) const override { return contraptions[index].name; }
    void WriteContraption(TextWriter& out, int index) const override
    {
        const Contraption& c = contraptions[index];
        out << c.type << '\t' << c.name << '\t' << c.body;
    }
    std::vector<DocumentConnection> InputConnections(int index) const override { return contraptions[index].inputs; }
    bool HasControllers(int index) const override { return !contraptions[index].controllers.empty(); }
    void WriteControllers(TextWriter& out, int index) const override { out << contraptions[index].controllers; }

    // DocumentFileTarget
    void Clear() override
    {
        ++clears;
        tempo = 120;
        appSections.clear();
        contraptions.clear();
        log.push_back("clear");
    }
    void SetTempo(double bpm) override
    {
        ++tempoSets;
        tempo = bpm;
        log.push_back("tempo");
    }
    bool ReadAppSection(const std::string& name, TextReader& in) override
    {
        if (name != "splitter:" && name != "visual1:" && name != "visual2:" && name != "notes:") {
            return false;
        }
        std::string text = name + "\r\n";
        std::string line;
        while (!in.AtEnd() && in.ReadLine(line)) {
            text += line + "\r\n";
        }
        appSections.push_back(text);
        log.push_back("app " + name);
        return true;
    }
    void ReadContraption(TextReader& line, std::vector<std::string>& unknownTypes) override
    {
        std::string type = ReadToken(line);
        std::string name = ReadToken(line);
        if (line.Failed()) {
            return;
        }
        if (type.rfind("Unknown", 0) == 0) {
            unknownTypes.push_back(type);
            return;
        }
        if (line.Get() != '\t') {
            line.SetFailed();
        }
        // A record must end with its tab; anything else counts as malformed.
        std::string body(line.Rest());
        if (body.empty() || body.back() != '\t') {
            line.SetFailed();
        }
        contraptions.push_back({type, name, body, "", {}});
        log.push_back("contraption " + name);
    }
    void Connect(const std::string& source, int outlet, const std::string& destination, int inlet) override
    {
        log.push_back("connect " + source + " " + std::to_string(outlet) + " " + destination + " " +
                      std::to_string(inlet));
        // As in the document, both contraptions must exist.
        bool sourceFound = false;
        for (const Contraption& c : contraptions) {
            sourceFound = sourceFound || c.name == source;
        }
        for (Contraption& c : contraptions) {
            if (sourceFound && c.name == destination) {
                c.inputs.push_back({source, outlet, inlet});
                return;
            }
        }
    }
    void ReadControllers(const std::string& name, TextReader& line) override
    {
        log.push_back("controllers " + name);
        if (line.Get() != '\t') {
            line.SetFailed();
            return;
        }
        for (Contraption& c : contraptions) {
            if (c.name == name) {
                c.controllers = std::string(line.Rest());
                return;
            }
        }
    }
};

} // namespace pf::test
