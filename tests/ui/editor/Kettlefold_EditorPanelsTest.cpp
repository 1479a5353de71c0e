// The main editor's opaque views paint every pixel they claim, so what the window
// shows of them does not depend on what lay beneath them before: not on the
// window's kept buffer, nor on whether a resize scaled the page.
#include "ui/editor/Kettlefold_Editor.h"

#include "ui/editor/KettlefoldStage.h"
#include "ui/Snapshot.h"

#include "support/ImageCompare.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;

namespace
{
using KettlefoldPanels = KettlefoldStageTest;

// c and its children painted over a base of one colour.
juce::Image panelsPaintedOver (juce::Component& c, juce::Colour beneath)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    image.clear (image.getBounds(), beneath);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

void panelsVisit (juce::Component& c, const std::function<void (juce::Component&)>& fn)
{
    fn (c);

    for (auto* child : c.getChildren())
        panelsVisit (*child, fn);
}

// The mean colour of an area of an image.
juce::Colour panelsMean (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    double sum[3] = {};

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            sum[0] += p.getRed();
            sum[1] += p.getGreen();
            sum[2] += p.getBlue();
        }

    const auto n = juce::jmax (1.0, (double) area.getWidth() * area.getHeight());
    return juce::Colour ((juce::uint8) juce::roundToInt (sum[0] / n), (juce::uint8) juce::roundToInt (sum[1] / n),
                         (juce::uint8) juce::roundToInt (sum[2] / n));
}

int panelsLargestChannelDifference (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

// What the window holds: one image kept from frame to frame, drawn into by the
// window's peer as a repaint does, and made anew (black) when the window's size changes.
struct KeptWindowImage
{
    juce::Image image;

    void drawFrame (juce::Component& window, juce::ComponentPeer& peer)
    {
        if (image.getWidth() != window.getWidth() || image.getHeight() != window.getHeight())
            image = juce::Image (juce::Image::RGB, window.getWidth(), window.getHeight(), true);

        juce::LowLevelGraphicsSoftwareRenderer context (image);
        peer.handlePaint (context);
    }
};
} // namespace

TEST_F (KettlefoldPanels, EveryOpaqueViewPaintsEachOfItsPixelsOnEveryPage)
{
    openEditor();

    const std::pair<Page, const char*> pages[] = { { learnSpectrum, "LEARN Spectrum" }, { learnThresholds, "LEARN Thresholds" },
                                                   { learnInfo, "LEARN Info" }, { buildPage, "BUILD" }, { mixPage, "MIX" } };

    for (const auto& [page, name] : pages)
    {
        SCOPED_TRACE (name);
        showPage (page);
        letTimersRun (200);

        runOnMessageThread ([&]
        {
            editor->binsGraph.setClock ([] { return (juce::int64) 0; });
            int checked = 0;

            panelsVisit (*editor, [&] (juce::Component& c)
            {
                if (! c.isOpaque() || ! c.isShowing() || c.getBounds().isEmpty())
                    return;

                // Both paints in one go, so no timer moves the view between them.
                const auto overWhite = panelsPaintedOver (c, juce::Colours::white);
                const auto overBlack = panelsPaintedOver (c, juce::Colours::black);
                EXPECT_TRUE (samePixels (overWhite, overBlack))
                    << typeid (c).name() << " at " << c.getBounds().toString() << " lets what lies beneath it show";
                ++checked;
            });

            // The six pad boxes at least, and on LEARN its two graphs.
            EXPECT_GE (checked, 6);
        });
    }
}

// As the user met it: a window grown and shrunk again by hand (not to its old size
// exactly), then a tab switch. The two LEARN graphs keep their colours throughout.
TEST_F (KettlefoldPanels, TheLearnGraphsKeepTheirColoursThroughResizesAndTabSwitches)
{
    openEditor();
    showPage (learnSpectrum);
    KeptWindowImage kept;
    auto& window = shown->getWindow();

    runOnMessageThread ([&] { editor->binsGraph.setClock ([] { return (juce::int64) 0; }); });

    // The window drawn as its timers run: long enough for the smoke to settle.
    const auto drawFrames = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            letTimersRun (50);
            runOnMessageThread ([&] { kept.drawFrame (window, shown->getPeer()); });
        }
    };

    // Through the peer, as the window manager does; the frame follows the window and
    // the window the frame's aspect, as the standalone's do.
    const auto resizeWindow = [&] (float factor)
    {
        runOnMessageThread ([&]
        {
            auto& peer = shown->getPeer();
            peer.setBounds (peer.getBounds().withSize (juce::roundToInt (708.0f * factor), juce::roundToInt (584.0f * factor)), false);
            frame->setSize (window.getWidth(), window.getHeight());
            window.setSize (frame->getWidth(), frame->getHeight());
        });
    };

    struct Seen
    {
        juce::Colour bins, smoke;
        float scale = 0.0f;
    };

    // The middle of each graph, as the window shows it.
    const auto look = [&]
    {
        Seen seen;
        runOnMessageThread ([&]
        {
            const auto middle = [&] (juce::Component& graph)
            {
                const auto r = window.getLocalArea (&graph, graph.getLocalBounds());
                return panelsMean (kept.image, r.reduced (r.getWidth() / 4, r.getHeight() / 4));
            };
            seen.bins = middle (editor->binsGraph);
            seen.smoke = middle (editor->onsetGraph);
            seen.scale = juce::Component::getApproximateScaleFactorForComponent (editor);
        });
        return seen;
    };

    const auto writeKept = [&] (const juce::String& name)
    {
        runOnMessageThread ([&]
        {
            const auto file = snapshotFolder().getChildFile (name + ".png");
            snapshotFolder().createDirectory();
            file.deleteFile();

            if (auto stream = file.createOutputStream())
                juce::PNGImageFormat().writeImageToStream (kept.image, *stream);
        });
    };

    drawFrames (40);
    const auto before = look();
    writeKept ("MainEditorLearnBeforeResize");
    ASSERT_FLOAT_EQ (before.scale, 1.0f);

    struct Step
    {
        const char* name;
        float factor;
        bool switchTabs;
    };

    const Step steps[] = { { "grown", 1.3f, false }, { "shrunk back by hand", 0.95f, false }, { "after a tab switch", 0.95f, true } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        resizeWindow (step.factor);

        if (step.switchTabs)
        {
            showPage (buildPage);
            showPage (learnSpectrum);
        }

        drawFrames (20);
        const auto now = look();
        EXPECT_NE (now.scale, 1.0f);

        // The light over a graph moves a little with its place on the screen.
        EXPECT_LE (panelsLargestChannelDifference (now.bins, before.bins), 3)
            << before.bins.toDisplayString (false) << " became " << now.bins.toDisplayString (false);
        EXPECT_LE (panelsLargestChannelDifference (now.smoke, before.smoke), 3)
            << before.smoke.toDisplayString (false) << " became " << now.smoke.toDisplayString (false);
    }

    writeKept ("MainEditorLearnAfterResize");
}
