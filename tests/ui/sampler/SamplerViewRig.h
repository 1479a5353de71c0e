// The main processor prepared at 44.1 kHz, 512 samples, 120 BPM 4/4, whose
// pads' players the sampler views show; ways to fill a pad's clip without a
// file and to render a pad's blocks off the message thread.
#pragma once

#include "engine/KettlerunProcFixture.h"
#include "sampler/SamplePlayer.h"
#include "support/AudioBuffers.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace testing_support
{
struct SamplerViewRig
{
    SamplerViewRig()
    {
        for (auto* p : rig.proc->players)
            p->setPlayHead (&rig.proc->sharedData->playHead);
    }

    SamplePlayer& pad (int i = 0) { return *rig.proc->players[i]; }

    // Puts audio straight into the clip as a finished load leaves it, with its overview.
    static void fillClip (SamplePlayer& p, int length, const std::function<float (int, int)>& value)
    {
        {
            const juce::ScopedLock sl (p.clip->lock);
            p.clip->buffer = makeBuffer (2, length, value);
            p.clip->publishLength();
        }

        p.clip->computeLevels();
        p.shifter.setClip (&p.clip->buffer, p.clip.get());
    }

    static void fillClip (SamplePlayer& p, int length, float level = 0.5f)
    {
        fillClip (p, length, [level] (int, int) { return level; });
    }

    // One block of a pad alone; returns the node's output. Call it off the message thread.
    static juce::AudioBuffer<float> runBlock (SamplePlayer& p, int n = 512)
    {
        juce::AudioBuffer<float> block (2, n);
        block.clear();
        juce::MidiBuffer midi;
        p.processBlock (block, midi);
        juce::AudioBuffer<float> out;
        out.makeCopyOf (p.node.getBuffer());
        return out;
    }

    // Loads on the message thread and waits for the read and the loaded-clip handling.
    static void loadAndWait (SamplePlayer& p, const juce::File& file)
    {
        runOnMessageThread ([&] { p.loadFile (file.getFullPathName()); });
        waitFor ([&p] { return ! p.clip->loading.load() && ! p.clip->isThreadRunning(); }, 20000);
        settle();
    }

    static void settle()
    {
        waitFor ([] { return ! ParameterNotifier::isPending(); }, 5000);
        drainMessageQueue();
    }

    RunningKettlerun rig;
};

// A test of the views of the first pad.
class FirstPadViewTest : public ::testing::Test
{
protected:
    SamplerViewRig rig;
    SamplePlayer& player = rig.pad (0);
};

// A view shown in a real window on the test display, its parts kept on the message thread.
template <typename View>
struct ShownSamplerView
{
    template <typename... Args>
    ShownSamplerView (juce::Rectangle<int> screenBounds, Args&&... args)
    {
        runOnMessageThread ([&]
        {
            view = std::make_unique<View> (std::forward<Args> (args)...);
            view->setSize (screenBounds.getWidth(), screenBounds.getHeight());
            shown = std::make_unique<ShownView> (*view, screenBounds);
        });
    }

    ~ShownSamplerView()
    {
        runOnMessageThread ([&]
        {
            juce::PopupMenu::dismissAllActiveMenus();
            shown.reset();
            view.reset();
        });
    }

    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, view->getWidth()), juce::jmax (1, view->getHeight()),
                           true, juce::SoftwareImageType());
        juce::Graphics g (image);
        view->paintEntireComponent (g, true);
        return image;
    }

    // The view's own paint, without its children.
    juce::Image renderOwnPaint()
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, view->getWidth()), juce::jmax (1, view->getHeight()),
                           true, juce::SoftwareImageType());
        juce::Graphics g (image);
        view->paint (g);
        return image;
    }

    std::unique_ptr<View> view;
    std::unique_ptr<ShownView> shown;
};

inline bool imageIsBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}
} // namespace testing_support
