// A main processor driven by the analysis rig, its pads coloured as the main
// editor colours them, and one analysis view in a real window on the test
// display. The view is built, shown, painted and destroyed on the message thread.
#pragma once

#include "engine/AnalysisRig.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <functional>
#include <set>
#include <memory>

namespace testing_support
{
// The pad colours the main editor derives: hue + 0.07 x pad + 0.3, lightness 0.75, saturation 0.66.
inline juce::Colour analysisPadColour (int pad)
{
    return juce::Colour::fromHSL (std::fmod (0.07f * (float) pad + 0.3f, 1.0f), 0.66f, 0.75f, 1.0f);
}

// Renders a component with its children into a software image. Message thread.
inline juce::Image renderAnalysisView (juce::Component& view)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, view.getWidth()), juce::jmax (1, view.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    view.paintEntireComponent (g, true);
    return image;
}

// Different colours in the rectangle.
inline int countAnalysisColours (const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<juce::uint32> colours;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());

    return (int) colours.size();
}

template <typename View>
class AnalysisStage
{
public:
    AnalysisRig rig;
    std::unique_ptr<juce::Component> holder; // the window's content, the view inside it
    std::unique_ptr<View> view;
    std::unique_ptr<ShownView> shown;

    AnalysisStage()
    {
        rig.prepare();

        for (int pad = 0; pad < KettlerunProc::numPads; ++pad)
            rig.proc->correlator.getPad (pad)->colour = analysisPadColour (pad).getARGB();
    }

    ~AnalysisStage()
    {
        runOnMessageThread ([this]
        {
            shown.reset();
            view.reset();
            holder.reset();
        });
        drainMessageQueue();
    }

    KettlerunProc& proc() { return *rig.proc; }

    // Builds the view with make, gives it size, and shows it margin pixels inside a window.
    void show (std::function<View*()> make, juce::Rectangle<int> size, int margin = 20)
    {
        runOnMessageThread ([&]
        {
            holder = std::make_unique<juce::Component>();
            holder->setSize (size.getWidth() + 2 * margin, size.getHeight() + 2 * margin);
            view.reset (make());
            holder->addAndMakeVisible (*view);
            view->setBounds (margin, margin, size.getWidth(), size.getHeight());
            shown = std::make_unique<ShownView> (*holder, juce::Rectangle<int> (40, 40, holder->getWidth(), holder->getHeight()));
        });
    }

    juce::Image render()
    {
        juce::Image image;
        runOnMessageThread ([&] { image = renderAnalysisView (*view); });
        return image;
    }

    void onMessageThread (std::function<void()> fn) { runOnMessageThread (std::move (fn)); }
};
} // namespace testing_support
