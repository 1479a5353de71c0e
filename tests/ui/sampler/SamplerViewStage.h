// A sampler view shown in a real window over a live, prepared main processor
// (44.1 kHz, 512 samples, 120 bpm 4/4), with the system's look installed.
// Build and use the view on the message thread; the test body runs elsewhere.
#pragma once

#include "engine/KettlerunProcFixture.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/look/StyleSheet.h"

#include <memory>

namespace testing_support
{
inline void installStyleSheet()
{
    if (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()) == nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel (new StyleSheet()); // deleted at shutdown
}

// Mouse and time for a view shown at screen position (40, 40).
template <typename View>
struct SamplerViewStage
{
    SamplerViewStage() { drainMessageQueue(); }

    ~SamplerViewStage()
    {
        runOnMessageThread ([this]
        {
            shown.reset();
            view.reset();
        });
        drainMessageQueue();
    }

    // Message thread: shows the view made by `make` at its own size.
    template <typename Make>
    void show (Make&& make)
    {
        installStyleSheet();
        view = make();
        shown = std::make_unique<ShownView> (*view, juce::Rectangle<int> (40, 40, view->getWidth(), view->getHeight()));
    }

    RunningKettlerun kettle;
    std::unique_ptr<View> view;
    std::unique_ptr<ShownView> shown;
};
} // namespace testing_support
