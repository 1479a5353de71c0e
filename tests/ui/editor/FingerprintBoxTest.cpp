#include "ui/editor/FingerprintBox.h"

#include "sampler/SamplePlayerFixture.h"
#include "ui/editor/AnalysisStage.h"
#include "ui/look/StyleSheet.h"
#include "web/support/ClientTestSupport.h"

#include "core/WebLinks.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// Inside the box, clear of the pad line, the label, the grid and the button.
const juce::Point<int> boxFillPixel { 40, 40 };
const juce::Rectangle<int> boxGridArea { 58, 6, 38, 38 };

class FingerprintBoxTest : public ::testing::Test
{
protected:
    void showBox (int pad)
    {
        stage.show ([this, pad] { return new FingerprintBox (&stage.proc(), pad); }, { 0, 0, 103, 51 });
        stage.onMessageThread ([this] { box().stopTimer(); });
    }

    FingerprintBox& box() { return *stage.view; }
    PadFingerprint& pad (int i) { return *stage.proc().correlator.getPad (i); }

    AnalysisStage<FingerprintBox> stage;
};
} // namespace

TEST (FingerprintBoxFill, FlashesOnAnEnabledPadsHitAndFadesInNinePaints)
{
    const auto padColour = analysisPadColour (2);
    const auto flash = FingerprintBox::nextFillColour (juce::Colour (0xff808080), padColour, true, true, true);
    const auto expected = juce::Colour::fromHSL (padColour.getHue(), padColour.getSaturationHSL(), 0.9f, 1.0f).withSaturation (0.5f);
    EXPECT_EQ (flash.getARGB(), expected.getARGB());

    // From full brightness: 0.9^9 < 0.4 < 0.9^8.
    auto fill = juce::Colour (0.3f, 0.5f, 1.0f, 1.0f);
    int fades = 0;

    for (int paint = 0; paint < 20; ++paint)
    {
        const auto next = FingerprintBox::nextFillColour (fill, padColour, false, true, true);
        fades += next != fill ? 1 : 0;
        fill = next;
    }

    EXPECT_EQ (fades, 9);
    EXPECT_LE (fill.getBrightness(), 0.4f);

    // A disabled pad never flashes; it and an unlearned pad lose saturation at every paint.
    const auto grey = FingerprintBox::nextFillColour (juce::Colour (0xff808080), padColour, true, false, true);
    EXPECT_NEAR (grey.getBrightness(), 0.9f * juce::Colour (0xff808080).getBrightness(), 0.01f);
    const auto pale = FingerprintBox::nextFillColour (padColour, padColour, false, true, false);
    EXPECT_NEAR (pale.getSaturation(), padColour.getSaturation() * 0.33f, 0.01f);
}

TEST_F (FingerprintBoxTest, ConstructionFacts)
{
    stage.onMessageThread ([this]
    {
        FingerprintBox fresh (&stage.proc(), 4);
        fresh.setSize (103, 51);
        EXPECT_EQ (fresh.getTimerInterval(), 25);
        EXPECT_TRUE (fresh.isOpaque());
        EXPECT_EQ (fresh.getEnableButton().getName(), "enable");
        EXPECT_EQ (fresh.getEnableButton().getBounds(), juce::Rectangle<int> (4, 51 - 27, 25, 25));
        EXPECT_TRUE (fresh.getEnableButton().getToggleState());
        EXPECT_EQ (fresh.getFillColour(), juce::Colour (0xff808080));
    });
}

TEST_F (FingerprintBoxTest, PaintsThePlaceholderUnlessALearnedPadHasSpread)
{
    stage.rig.setUpPattern();
    showBox (0);

    // Learned: an 8 x 8 grid of shaded cells.
    auto image = stage.render();
    EXPECT_GT (countAnalysisColours (image, boxGridArea), 8);

    const auto placeholderShown = [&]
    {
        image = stage.render();
        return countAnalysisColours (image, boxGridArea) == 1;
    };

    // A source frame without spread, then a fingerprint row without spread (or not finite).
    for (const int row : { 0, 1, 2 })
    {
        stage.rig.teach (stage.rig.sounds.kick, 0);
        ASSERT_FALSE (placeholderShown());

        {
            const juce::ScopedLock sl (pad (0).padLock);

            if (row == 0)
                pad (0).learnedFrame.cepstrum[0].stats.stdDev = 0.0f;
            else
                pad (0).windowedFrame.cepstrum[0].stats.stdDev = row == 1 ? 0.0f : std::numeric_limits<float>::quiet_NaN();
        }

        EXPECT_TRUE (placeholderShown()) << row;
    }

    // Never learned: the placeholder on a fill that loses saturation at every paint.
    pad (0).clear();
    pad (0).newHit = false;
    EXPECT_TRUE (placeholderShown());
    EXPECT_TRUE (placeholderShown());
    EXPECT_TRUE (placeholderShown());
    EXPECT_LT (image.getPixelAt (boxFillPixel.x, boxFillPixel.y).getSaturation(), 0.05f);
}

TEST_F (FingerprintBoxTest, AHitFlashesTheFillAndTheSelectedPadIsFramed)
{
    stage.rig.setUpPattern();
    showBox (2);

    // The hit, the render and the fill read in one message-thread job: the
    // shown window's own paints take the hit (and fade the fill) whenever
    // they run, and under load they run late.
    juce::Image image;
    juce::Colour fill;
    auto renderAHit = [&] (int padIndex)
    {
        stage.onMessageThread ([&]
        {
            pad (padIndex).newHit = true;
            image = renderAnalysisView (box());
            EXPECT_FALSE (pad (padIndex).newHit.load());
            fill = box().getFillColour();
        });
    };

    renderAHit (2);
    const auto flash = juce::Colour::fromHSL (analysisPadColour (2).getHue(), analysisPadColour (2).getSaturationHSL(), 0.9f, 1.0f)
                           .withSaturation (0.5f);
    EXPECT_EQ (fill, flash);
    EXPECT_EQ (image.getPixelAt (boxFillPixel.x, boxFillPixel.y), flash);

    // Not selected: no frame; selected: 2 px of the accent at 191 over the fill.
    EXPECT_EQ (image.getPixelAt (50, 1), image.getPixelAt (50, 5));
    juce::Colour framed;
    stage.onMessageThread ([this] { stage.proc().selectPad (2); });
    stage.onMessageThread ([&]
    {
        image = renderAnalysisView (box());
        const auto accent = box().findColour (StyleSheet::accentColorId).withAlpha ((juce::uint8) 191);
        framed = box().getFillColour().overlaidWith (accent);
    });

    for (const auto& p : { juce::Point<int> (50, 0), juce::Point<int> (50, 1), juce::Point<int> (102, 25), juce::Point<int> (50, 50) })
    {
        const auto c = image.getPixelAt (p.x, p.y);
        EXPECT_NEAR (c.getRed(), framed.getRed(), 2) << p.toString();
        EXPECT_NEAR (c.getGreen(), framed.getGreen(), 2) << p.toString();
        EXPECT_NEAR (c.getBlue(), framed.getBlue(), 2) << p.toString();
    }

    // A disabled pad's hit gives no flash.
    showBox (1);
    renderAHit (1);
    EXPECT_LT (fill.getBrightness(), 0.5f);
}

TEST_F (FingerprintBoxTest, EnableShowsUnderTheMouseAndTogglesThePad)
{
    showBox (3);
    auto& button = box().getEnableButton();

    stage.onMessageThread ([&]
    {
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (4, 51 - 27, 25, 25));
        // The hover test reads the display's own pointer: move it, and tell the window.
        juce::Desktop::setMousePosition (stage.holder->localPointToGlobal (juce::Point<int> (130, 70)));
        stage.shown->mouseMove ({ 130, 70 }, stage.holder.get());
        box().timerCallback();
        EXPECT_FALSE (button.isVisible());

        juce::Desktop::setMousePosition (box().localPointToGlobal (juce::Point<int> (40, 20)));
        stage.shown->mouseMove ({ 40, 20 }, &box());
        box().timerCallback();
        EXPECT_TRUE (button.isVisible());
    });

    EXPECT_TRUE (pad (3).enabled.load());
    stage.onMessageThread ([&] { stage.shown->click ({ 12, 12 }, &button); });
    EXPECT_FALSE (pad (3).enabled.load());
    stage.onMessageThread ([&] { stage.shown->click ({ 12, 12 }, &button); });
    EXPECT_TRUE (pad (3).enabled.load());

    // A project opened meanwhile switches the pad off: the shown icon follows it.
    pad (3).enabled = false;
    stage.onMessageThread ([&] { box().timerCallback(); });
    EXPECT_FALSE (button.getToggleState());

    // Off every test's window again, so no other view finds it hovered.
    juce::Desktop::setMousePosition ({ 1270, 1010 });
}

TEST_F (FingerprintBoxTest, AClickSelectsAndASecondRightClickUnlearns)
{
    stage.rig.setUpPattern();
    showBox (2);

    // Right half of an unselected box: only selects.
    stage.onMessageThread ([&] { stage.shown->click ({ 80, 20 }, &box()); });
    drainMessageQueue();
    EXPECT_EQ (stage.proc().selectedPad.load(), &pad (2));
    EXPECT_TRUE (pad (2).learned.load());

    // Left half of the selected box: nothing; right half: unlearns.
    stage.onMessageThread ([&] { stage.shown->click ({ 40, 20 }, &box()); });
    EXPECT_TRUE (pad (2).learned.load());
    stage.onMessageThread ([&] { stage.shown->click ({ 80, 20 }, &box()); });
    EXPECT_FALSE (pad (2).learned.load());
    EXPECT_EQ (stage.proc().selectedPad.load(), &pad (2));
}

TEST_F (FingerprintBoxTest, DropsLoadIntoThePadsPlayer)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    server.setHandler ("/", [] (const RecordedRequest&)
    {
        juce::MemoryOutputStream out;
        const auto file = writeTestAudio (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("served.wav"), 1, 4410, 44100.0);
        out << file.loadFileAsString();
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return StandInReply::bytes (block, "audio/wav");
    });

    showBox (2);
    auto* player = stage.proc().players[2];
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto first = writeTestAudio (home.getChildFile ("first.wav"), 1, 4410, 44100.0);
    const auto second = writeTestAudio (home.getChildFile ("second.wav"), 1, 4410, 44100.0);

    const auto details = [&] (const juce::String& text) { return juce::DragAndDropTarget::SourceDetails (text, nullptr, {}); };
    const auto loads = [&] (const juce::File& f) { return waitFor ([&] { return player->getClipPath() == f.getFullPathName(); }, 5000); };

    stage.onMessageThread ([&] { box().filesDropped ({ first.getFullPathName() }, 10, 10); });
    EXPECT_TRUE (loads (first));

    stage.onMessageThread ([&]
    {
        EXPECT_TRUE (box().isInterestedInFileDrag ({ "anything" }));

        for (const auto* text : { "Sample", "drum", "File Tree" })
            EXPECT_TRUE (box().isInterestedInDragSource (details (text))) << text;

        for (const auto* text : { "C:\\x.wav", "\\\\host\\share\\x.wav", "http://example.com/x.wav" })
            EXPECT_FALSE (box().isInterestedInDragSource (details (text))) << text;

        box().itemDropped (details (second.getFullPathName()));
    });
    EXPECT_TRUE (loads (second));

    stage.onMessageThread ([&] { box().itemDropped (details ("Sample")); box().itemDropped (details ("drum")); });
    EXPECT_EQ (player->getClipPath(), second.getFullPathName());

    // A link whose file is already there loads at once, with no request.
    const juce::String present = server.getRoot() + "/media/present.wav";
    const auto presentFile = localFileForUrl (juce::URL (present));
    writeTestAudio (presentFile, 1, 4410, 44100.0);
    stage.onMessageThread ([&] { box().itemDropped (details (present)); });
    EXPECT_TRUE (loads (presentFile));
    EXPECT_TRUE (server.getRequests ("/media/present.wav").empty());

    // An escaping link: no request, no file, no load.
    stage.onMessageThread ([&] { box().itemDropped (details (server.getRoot() + "/%2e%2e/%2e%2e/x")); });

    // A missing one: one GET; the pad holds the file once the download is done.
    const juce::String missing = server.getRoot() + "/media/missing.wav";
    const auto missingFile = localFileForUrl (juce::URL (missing));
    stage.onMessageThread ([&] { box().itemDropped (details (missing)); });
    EXPECT_TRUE (loads (missingFile));
    EXPECT_EQ (server.getRequests ("/media/missing.wav").size(), 1u);
    EXPECT_TRUE (server.getRequests ("/media/present.wav").empty());

    // The player itself asks the store about what it loaded; nothing else was sent.
    for (const auto& request : server.getRequests())
        EXPECT_TRUE (request.path == "/media/missing.wav" || request.path.startsWith ("/audioclip/")) << request.path;
}
