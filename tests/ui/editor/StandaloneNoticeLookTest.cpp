#include "ui/editor/StandaloneNoticeLook.h"

#include "ui/editor/AP_Editor.h"
#include "ui/editor/EditorStage.h"

#include "support/ShownView.h"
#include "ui/Snapshot.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::ShownView;
using testing_support::WhiteView;

namespace
{
using StandaloneNoticeLookTest = testing_support::EditorStageTest;

// The standalone window's content as the framework builds it: the editor, then
// the notice bar, pale yellow, with its black label and its "Settings..." button.
struct StandaloneNoticeContent : juce::Component
{
    struct Bar : juce::Component
    {
        Bar()
        {
            setOpaque (true);
            notification.setColour (juce::Label::textColourId, juce::Colours::black);
            addAndMakeVisible (notification);
            addAndMakeVisible (settingsButton);
        }

        void paint (juce::Graphics& g) override
        {
            auto r = getLocalBounds();
            g.setColour (juce::Colours::darkgoldenrod);
            g.fillRect (r.removeFromBottom (1));
            g.setColour (juce::Colours::lightgoldenrodyellow);
            g.fillRect (r);
        }

        void resized() override
        {
            auto r = getLocalBounds().reduced (5);
            settingsButton.setBounds (r.removeFromRight (70));
            notification.setBounds (r);
        }

        juce::Label notification { "notification", "Audio input is muted to avoid feedback loop" };
        juce::TextButton settingsButton { "Settings..." };
    };

    explicit StandaloneNoticeContent (juce::Component& editor)
    {
        addAndMakeVisible (editor);
        addAndMakeVisible (bar);
        bar.setBounds (0, 0, editor.getWidth(), 30);
        editor.setTopLeftPosition (0, 30);
        setSize (editor.getWidth(), editor.getHeight() + 30);
    }

    Bar bar;
};

// Brightness of the darkest and of the lightest pixel in area.
juce::Range<float> noticeBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    float lo = 1.0f, hi = 0.0f;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto b = image.getPixelAt (x, y).getPerceivedBrightness();
            lo = juce::jmin (lo, b);
            hi = juce::jmax (hi, b);
        }

    return { lo, hi };
}

// The editor gives the standalone's notice bar the framework's look: its text
// dark on the pale yellow, its button's text standing out from the button;
// the bar gets the default look back when the editor goes before it.
TEST_F (StandaloneNoticeLookTest, TheNoticeBarAboveTheEditorReadsDarkOnPale)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto editor = std::make_unique<AP_Editor> (new WhiteView (viewWidth, viewHeight), proc.get());
        editor->setOpenGL (false);
        StandaloneNoticeContent content (*editor);
        ShownView shown (content, { 30, 30, content.getWidth(), content.getHeight() });

        EXPECT_EQ (editor->noticeLook.getNoticeBar(), &content.bar);

        const auto image = content.bar.createComponentSnapshot (content.bar.getLocalBounds(), true, 1.0f);
        const auto label = noticeBrightness (image, content.bar.notification.getBounds());
        EXPECT_LT (label.getStart(), 0.3f) << "the text";
        EXPECT_GT (label.getEnd(), 0.8f) << "the background";

        const auto button = noticeBrightness (image, content.bar.settingsButton.getBounds().reduced (6));
        EXPECT_GT (button.getLength(), 0.5f) << "text against button";

        EXPECT_TRUE (testing_support::writeSnapshot (content.bar, "standalone-notice-bar").existsAsFile());

        // The framework deletes the editor before the bar.
        content.removeChildComponent (editor.get());
        editor.reset();
        EXPECT_EQ (&content.bar.getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
    }));
}

// A plug-in's editor, with no such bar beside it, changes nothing around it.
TEST_F (StandaloneNoticeLookTest, WithoutANoticeBarNothingChanges)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        juce::Component host;
        juce::Label other ("other", "text");
        AP_Editor editor (new WhiteView (viewWidth, viewHeight), proc.get());
        editor.setOpenGL (false);
        host.addAndMakeVisible (editor);
        host.addAndMakeVisible (other);
        host.setSize (editor.getWidth(), editor.getHeight());
        ShownView shown (host, { 30, 30, host.getWidth(), host.getHeight() });

        EXPECT_EQ (editor.noticeLook.getNoticeBar(), nullptr);
        EXPECT_EQ (&other.getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
        host.removeChildComponent (&editor);
    }));
}
} // namespace
