// The main processor as a host makes it, prepared at 44.1 kHz, with the
// window its createEditor gives shown as a real top-level window on the test
// display. Built, shown and torn down on the message thread. The editor's web
// requests go to a loopback stand-in.
#pragma once

#include "ui/editor/AP_Editor.h"
#include "ui/editor/EditorStage.h"
#include "ui/editor/Kettlefold_Editor.h"

#include "support/ShownView.h"
#include "web/support/ClientTestSupport.h"

namespace testing_support
{
// Counts the host's notices of one parameter, and keeps the last value.
struct KettlefoldHostNotices : juce::AudioProcessorListener
{
    explicit KettlefoldHostNotices (int watched) : index (watched) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override
    {
        if (parameterIndex == index)
        {
            last = newValue;
            ++notices;
        }
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    const int index;
    std::atomic<int> notices { 0 };
    std::atomic<float> last { -1.0f };
};

class KettlefoldStageTest : public EditorStageTest
{
protected:
    StandInServer server;
    ScopedServiceRoot serviceRoot { server.getRoot() };

    void TearDown() override
    {
        closeEditor();
        EditorStageTest::TearDown();
    }

    // createEditor's frame in a window; the main editor inside it.
    void openEditor()
    {
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            frame.reset (dynamic_cast<AP_Editor*> (proc->createEditor()));
            ASSERT_NE (frame, nullptr);
            editor = dynamic_cast<Kettlefold_Editor*> (frame->layout.getView());
            ASSERT_NE (editor, nullptr);
            shown = std::make_unique<ShownView> (*frame, juce::Rectangle<int> (30, 30, frame->getWidth(), frame->getHeight()));
        }));
        drainMessageQueue();
    }

    void closeEditor()
    {
        runOnMessageThread ([this]
        {
            shown.reset();
            editor = nullptr;
            frame.reset();
        });
        drainMessageQueue();
    }

    // A click through the window's peer at a point of c.
    void clickOn (juce::Component& c, juce::Point<int> at)
    {
        runOnMessageThread ([&] { shown->click (at, &c); });
        drainMessageQueue();
    }

    void clickOn (juce::Component& c) { clickOn (c, c.getLocalBounds().getCentre()); }

    enum Page
    {
        learnSpectrum,
        learnThresholds,
        learnInfo,
        buildPage,
        mixPage
    };

    // The page's tabs clicked through the window.
    void showPage (Page page)
    {
        auto& e = *editor;

        switch (page)
        {
            case learnSpectrum:   clickOn (e.learnTab); clickOn (e.spectrumTab); break;
            case learnThresholds: clickOn (e.learnTab); clickOn (e.thresholdsTab); break;
            case learnInfo:       clickOn (e.learnTab); clickOn (e.infoTab); break;
            case buildPage:       clickOn (e.buildTab); break;
            case mixPage:         clickOn (e.mixTab); break;
        }
    }

    std::unique_ptr<AP_Editor> frame;
    Kettlefold_Editor* editor = nullptr;
    std::unique_ptr<ShownView> shown;
};
} // namespace testing_support
