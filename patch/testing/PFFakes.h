#pragma once
// Fakes of the user-interface ports for tests: scripted dialogs, application data, clipboard,
// help and editor windows. Header-only; nothing here is linked into the program.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "patch/PFDocument.h"
#include "patch/PFUiPorts.h"
#include "patch/TContraptionFormState.h"

namespace pf::fake {

// Answers come from queues filled by the test; every question is logged. An empty queue answers
// like a user who cancels.
class DocDialogs : public PFDocumentDialogs {
public:
    enum class Answer { Yes, No, Cancel };

    std::deque<Answer> saveChanges;
    std::deque<bool> confirmRevert;
    std::deque<std::optional<std::string>> openPaths;
    std::deque<std::optional<std::string>> savePaths;
    std::vector<std::string> log;
    std::vector<std::vector<std::string>> unknownReports;
    std::vector<std::pair<std::string, std::string>> messages; // text, title

    bool AskSaveChanges(bool& cancelled) override
    {
        log.push_back("AskSaveChanges");
        Answer answer = Take(saveChanges, Answer::Cancel);
        if (answer == Answer::Cancel)
            cancelled = true;
        return answer == Answer::Yes;
    }
    bool ConfirmRevert() override
    {
        log.push_back("ConfirmRevert");
        return Take(confirmRevert, false);
    }
    std::optional<std::string> ChooseOpenPath() override
    {
        log.push_back("ChooseOpenPath");
        return Take(openPaths, std::optional<std::string>());
    }
    std::optional<std::string> ChooseSavePath() override
    {
        log.push_back("ChooseSavePath");
        return Take(savePaths, std::optional<std::string>());
    }
    void ReportUnknownContraptions(const std::vector<std::string>& typeNames) override
    {
        log.push_back("ReportUnknownContraptions");
        unknownReports.push_back(typeNames);
    }
    void ShowMessage(const std::string& text, const std::string& title) override
    {
        log.push_back("ShowMessage");
        messages.emplace_back(text, title);
    }

private:
    template <typename T>
    static T Take(std::deque<T>& queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        T value = queue.front();
        queue.pop_front();
        return value;
    }
};

// Application data with one section of its own, "layout:", holding one tab line.
class AppData : public PFDocAppData {
public:
    int resets = 0;
    std::string layout = "0";

    void Reset() override
    {
        ++resets;
        layout.assign(1, '0');
    }
    bool ReadSection(const std::string& name, TextReader& in) override
    {
        if (name != "layout:")
            return false;
        std::string line;
        while (in.Peek() == '\t' && in.ReadLine(line))
            layout = line.substr(1);
        return true;
    }
    void WriteSections(TextWriter& out) override { out << "layout:\r\n\t" << layout << "\r\n"; }
};

class Clipboard : public PFClipboard {
public:
    std::optional<std::string> text;
    std::optional<std::string> GetText() override { return text; }
    void SetText(const std::string& value) override { text = value; }
};

class Help : public PFHelp {
public:
    std::vector<int> shown;
    void ShowHelpContext(int context) override { shown.push_back(context); }
};

// Editor windows without windows: a shown form is a dummy pointer; positions can be scripted.
class FormWindows : public PFFormWindows {
public:
    std::vector<std::string> log;
    int nextTop = 10;
    int nextLeft = 20;

    void ShowForm(TContraptionFormState& state) override
    {
        log.push_back("Show");
        if (!state.IsFormOpen())
            state.SetForm(reinterpret_cast<TContraptionForm*>(&state));
    }
    void DestroyForm(TContraptionFormState& state) override
    {
        log.push_back("Destroy");
        state.SetForm(nullptr);
    }
    void SaveFormPosition(TContraptionFormState& state) override
    {
        log.push_back("SavePosition");
        state.SetFormPosition(nextTop, nextLeft);
    }
};

// Installs fakes as the ports for the lifetime of the object.
class ScopedPorts {
public:
    ScopedPorts() { SetUiPorts(UiPorts{&clipboard, &help, &forms}); }
    ~ScopedPorts() { SetUiPorts(UiPorts{}); }
    ScopedPorts(const ScopedPorts&) = delete;
    ScopedPorts& operator=(const ScopedPorts&) = delete;

    Clipboard clipboard;
    Help help;
    FormWindows forms;
};

} // namespace pf::fake
