#pragma once
// What the tests of the mapping dialogs share: the editor-window fixture's document with a
// contraption of the test type (a double with gain units, one with panning units, a frequency
// range, ints, bools, a text and a fixed property), its controllers got as the dialogs get them,
// and a post box that stands in for the program's UI-post sink: posts from any thread are kept
// and handed to the registered windows only when the test delivers them on its own thread.

#include <map>
#include <mutex>
#include <vector>

#include "appwindows/SoundfilePreview.h"
#include "patch/PFContraption.h"
#include "patch/PFPropertyController.h"
#include "patch/PFPropertyControllerTable.h"
#include "platform/UiPost.h"
#include "signal/SGDynSigPipe.h"
#include "tests/controls/forms/FormTestTypes.h"

namespace pf::test {

class PostBox final : public UiPost, public UiPostReceivers {
public:
    bool Post(const UiPostMessage& message) noexcept override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        queued_.push_back(message);
        return true;
    }
    void Register(UiWindowId window, Receiver receiver) override { receivers_[window] = std::move(receiver); }
    void Unregister(UiWindowId window) override { receivers_.erase(window); }

    // Hands every queued post to its window's receiver; the number delivered.
    int Deliver()
    {
        std::vector<UiPostMessage> posts;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            posts.swap(queued_);
        }
        int delivered = 0;
        for (const UiPostMessage& m : posts) {
            const auto it = receivers_.find(m.window);
            if (it != receivers_.end()) {
                const Receiver receiver = it->second;
                receiver(m);
                ++delivered;
            }
        }
        return delivered;
    }
    std::size_t Queued() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return queued_.size();
    }
    bool Registered(UiWindowId window) const { return receivers_.count(window) != 0; }

private:
    mutable std::mutex mutex_;
    std::vector<UiPostMessage> queued_;
    std::map<UiWindowId, Receiver> receivers_;
};

class ModulationFixture : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        MidiControlServer().ClearLearnWindow();
    }
    void TearDown() override
    {
        MidiControlServer().ClearLearnWindow();
        FormFixture::TearDown();
    }

    static int Index(PFContraption* c, const char* name) { return c->Properties().IndexOf(name); }
    // The property's controller, got (and made) under the graph lock as the dialogs do.
    static PFPropertyController* ControllerOf(PFContraption* c, const char* name)
    {
        SGLock lock(c->Processor().Context()->Mutex());
        return c->Controllers().GetController(Index(c, name));
    }
    static PFContinuousPropertyController* ContinuousOf(PFContraption* c, const char* name)
    {
        return dynamic_cast<PFContinuousPropertyController*>(ControllerOf(c, name));
    }
};

} // namespace pf::test
