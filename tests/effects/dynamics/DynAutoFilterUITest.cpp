/*
 * Tests the filter's editor through a real instance of the effect: what it lays out, what its two
 * lists and its marker change in the filter, and how the display's curve follows the design. The
 * fixture makes the effect, and a test opens the editor when it wants one, so a design or
 * parameter set before that is what the editor finds. The editor is built, changed and destroyed
 * on the message thread, and draining the queue afterwards lets posted work run before a result is
 * read. The window goes before the editor, and the editor before the effect.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/DynAutoFilterUI.h"
#include "effects/dynamics/filterdesign/FilterCatalogue.h"
#include "plugin/MySharedData.h"
#include "support/AudioBuffers.h"
#include "support/ShownView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;

// Renders the component into a software image, so pixels can be read back without a screen. With
// overChildrenOnly just the component's own paintOverChildren layer is drawn, on a transparent
// ground, so no child such as the spectrum view can hide or tint what is tested.
juce::Image dynUiImage (juce::Component& c, bool overChildrenOnly = false)
{
    // An image needs a size of at least one pixel each way, so a component with no bounds yet
    // still gives a valid one.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);

    if (overChildrenOnly)
        c.paintOverChildren (g);
    else
        c.paintEntireComponent (g, true);

    return image;
}

// Inverts the design's frequency mapping, 10 x 2204^n Hz: 1000 Hz gives n = ln 100 / ln 2204 =
// 0.598. The parameter's shown range is skewed differently and reads about 1.7 kHz at that n, so
// its plain value must not be used to choose a design frequency.
float dynUiNormalisedForHz (double hz)
{
    return (float) Dsp::ParamInfo (Dsp::idFrequency).toControlValue (hz);
}

// A filter of the factory with its editor shown in a window.
class DynAutoFilterUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The style sheet has to exist before any editor is built, and it is made on the message
        // thread.
        runOnMessageThread ([] { MySharedData::ensureStyleSheet(); });
        effect = std::make_unique<FactoryEffect> (DynFilterProcessor::dynFilterTypeCode);
        filter = dynamic_cast<DynFilterProcessor*> (effect->get());
        // A fatal failure here makes gtest skip the test body, so the bodies may use filter
        // without a null check. TearDown still runs.
        ASSERT_NE (filter, nullptr);
    }

    // The editor's display points at parameters of the filter, so the editor has to go first. Both
    // steps accept pointers that are already empty, which lets a test close the editor or drop the
    // effect itself.
    void TearDown() override
    {
        closeEditor();
        effect.reset();
    }

    void openEditor()
    {
        runOnMessageThread ([this]
                            {
                                editor.reset (dynamic_cast<DynAutoFilterUI*> (filter->createUI()));
                                ASSERT_NE (editor, nullptr);
                                // With the timer stopped, no timer callback of the display runs
                                // between a test's steps; a test that needs a fresh curve calls
                                // rebuildCurve itself.
                                editor->display->stopTimer();
                                // The 400 x 200 size is what the layout test and the pixel
                                // arithmetic of the marker and curve tests build on.
                                shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (60, 60, 400, 200));
                            });
        drainMessageQueue();
    }

    void closeEditor()
    {
        runOnMessageThread ([this]
                            {
                                // The view was built on a reference to the editor, so it must be
                                // gone before the editor is.
                                shown.reset();
                                editor.reset();
                            });
        drainMessageQueue();
    }

    void install (int family, int type)
    {
        runOnMessageThread ([&] { filter->installDesign (family, type); });
    }

    void pickFamily (int family)
    {
        // The synchronous notification runs the list's change handler inside this call, as a
        // user's pick would. Picking the id that is already selected notifies nobody, so a step
        // has to name a different one.
        runOnMessageThread ([&] { editor->familyList.setSelectedId (family, juce::sendNotificationSync); });
        drainMessageQueue();
    }

    void pickType (int type)
    {
        runOnMessageThread ([&] { editor->typeList.setSelectedId (type, juce::sendNotificationSync); });
        drainMessageQueue();
    }

    std::unique_ptr<FactoryEffect> effect;
    // Points into effect and owns nothing; it dangles once effect is reset.
    DynFilterProcessor* filter = nullptr;
    std::unique_ptr<DynAutoFilterUI> editor;
    std::unique_ptr<ShownView> shown;
};

TEST_F (DynAutoFilterUITest, LaysOutListsSlidersAndDisplay)
{
    openEditor();

    runOnMessageThread ([this]
                        {
                            EXPECT_EQ (editor->getName(), "tt filter control");
                            EXPECT_EQ (editor->getBounds().getWidth(), 400);
                            EXPECT_EQ (editor->getBounds().getHeight(), 200);
                            EXPECT_EQ (editor->familyList.getBounds(), juce::Rectangle<int> (5, 0, 100, 20));
                            EXPECT_EQ (editor->typeList.getBounds(), juce::Rectangle<int> (5, 35, 100, 20));
                            // Fatal, because the loops below index four sliders.
                            ASSERT_EQ (editor->sliders.size(), 4);

                            // Four sliders of 25 pixels start at x = 5 and end at 105, where the
                            // display begins; the last one sits at 5 + 25 x 3 = 80.
                            for (int i = 0; i < 4; ++i)
                                EXPECT_EQ (editor->sliders[i]->getBounds(), juce::Rectangle<int> (5 + 25 * i, 60, 25, 140)) << i;

                            EXPECT_EQ (editor->display->getBounds(), juce::Rectangle<int> (105, 0, 290, 200));
                            EXPECT_EQ (editor->display->spectrumView->getBounds(), juce::Rectangle<int> (0, 0, 290, 200));

                            const char* names[] = { "Mix", "Fc", "Gain", "BW" };

                            for (int i = 0; i < 4; ++i)
                                EXPECT_EQ (editor->sliders[i]->getName(), names[i]);

                            // On the default design the marker's y moves parameter 3, "BW". The
                            // choice depends on the design: the family test ends on one where y
                            // moves "Gain".
                            EXPECT_EQ (editor->display->xParameter, filter->getParameterById (1));
                            EXPECT_EQ (editor->display->yParameter, filter->getParameterById (3));
                        });
}

// Opening and closing the editor installs nothing: the lists show the
// filter's design and its sound stays bit for bit.
TEST_F (DynAutoFilterUITest, OpeningTheEditorShowsTheDesignAndChangesNoSound)
{
    install (3, 5);
    FactoryEffect twin (DynFilterProcessor::dynFilterTypeCode);
    auto& g = dynamic_cast<DynFilterProcessor&> (*twin);
    // The twin gets the same install but never an editor, so any difference in sound comes from
    // opening and closing one.
    runOnMessageThread ([&] { g.installDesign (3, 5); });

    openEditor();
    runOnMessageThread ([this]
                        {
                            EXPECT_EQ (editor->familyList.getText(), "Chebyshev I");
                            EXPECT_EQ (editor->typeList.getText(), "Band Stop");
                            EXPECT_EQ (editor->lastTypeId, 5);
                        });
    // Gives late callbacks of the open editor time to fire, so a delayed install would show up in
    // the comparison below.
    juce::Thread::sleep (100);
    drainMessageQueue();
    closeEditor();

    EXPECT_EQ (filter->getFamilyId(), 3);
    EXPECT_EQ (filter->getTypeId(), 5);

    juce::Random random (4);
    // One buffer feeds both filters, and the samples are compared for exact equality, with no
    // tolerance.
    const auto input = makeBuffer (2, 8192, [&] (int, int) { return random.nextFloat() - 0.5f; });
    const auto a = runInBlocks (*filter, input, { 512 });
    const auto b = runInBlocks (g, input, { 512 });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << i;
}

// The last type chosen stays when the new family lists it, else "Low Pass".
TEST_F (DynAutoFilterUITest, FamilyChangeKeepsTheLastTypeWhenListed)
{
    install (3, 5);
    openEditor();

    struct Step { bool family; int id; int expectedFamily, expectedType; const char* typeText; };
    const Step steps[] = {
        { true, 5, 5, 5, "Band Stop" },  // Chebyshev I band stop to Elliptic
        { true, 2, 2, 5, "Band Stop" },
        { false, 8, 2, 8, "Band Shelf" },
        { true, 5, 5, 1, "Low Pass" },   // Elliptic has no band shelf
        { true, 8, 8, 1, "Two-Pole" },
    };

    // Each step starts from the state the one before it left, so the order matters. After "Band
    // Shelf" (id 8), Elliptic falls back to id 1; Custom then shows the same id 1 as "Two-Pole",
    // which is why the text is checked beside the id.
    for (const auto& s : steps)
    {
        SCOPED_TRACE (std::to_string (s.id));

        if (s.family)
            pickFamily (s.id);
        else
            pickType (s.id);

        runOnMessageThread ([&]
                            {
                                EXPECT_EQ (editor->typeList.getSelectedId(), s.expectedType);
                                EXPECT_EQ (editor->typeList.getText(), s.typeText);
                            });
        EXPECT_EQ (filter->getFamilyId(), s.expectedFamily);
        EXPECT_EQ (filter->getTypeId(), s.expectedType);
    }

    // On a Custom design the marker's x still moves "Fc", its y "Gain".
    runOnMessageThread ([this]
                        {
                            EXPECT_EQ (editor->display->xParameter->getName (100), "Fc");
                            EXPECT_EQ (editor->display->yParameter->getName (100), "Gain");
                            EXPECT_EQ (editor->sliders[3]->getName(), "none");
                        });
}

TEST_F (DynAutoFilterUITest, MarkerShowsAndSetsTwoParameters)
{
    openEditor();
    auto& display = *editor->display;

    runOnMessageThread ([&]
                        {
                            display.xParameter->setNormalisedValue (0.25f, false, 0.0);
                            display.yParameter->setNormalisedValue (0.75f, false, 0.0);
                            // Normalised y grows upwards while pixels grow downwards, so y = 0.75
                            // puts the marker a quarter of the way down. On the 290 x 200 display
                            // its centre is pixel (72, 50), and the second probe at x = 80 lies
                            // just past its right edge at 77.5.
                            const auto image = dynUiImage (display, true);
                            const int w = display.getWidth(), h = display.getHeight();
                            // Centre of the 10 x 10 marker at (nx w - 5, (1 - ny) h - 5).
                            const auto centre = image.getPixelAt ((int) (0.25f * w), (int) (0.25f * h));
                            EXPECT_EQ (centre.getARGB(), DynFilterDisplay::markerColour);
                            EXPECT_NE (image.getPixelAt ((int) (0.25f * w) + 8, (int) (0.25f * h)).getARGB(), DynFilterDisplay::markerColour);
                        });

    struct Drag { juce::Point<int> to; float x, y; };
    // Positions outside the display must clamp to 0 or 1. Pixel 289 of 290 is 0.997, inside the
    // 0.01 tolerance of 1.
    const Drag drags[] = {
        { { 289, 0 }, 1.0f, 1.0f },      // the top-right corner
        { { 400, -50 }, 1.0f, 1.0f },    // beyond it
        { { -30, 260 }, 0.0f, 0.0f },    // beyond the bottom-left
        { { 145, 100 }, 0.5f, 0.5f },
    };

    for (const auto& d : drags)
    {
        // The display's parameters belong to the message thread: the editor may refresh them.
        float x = -1.0f, y = -1.0f;
        runOnMessageThread ([&]
                            {
                                shown->drag ({ 100, 100 }, d.to, &display);
                                x = display.xParameter->getNormalisedValue();
                                y = display.yParameter->getNormalisedValue();
                            });
        EXPECT_NEAR (x, d.x, 0.01f) << d.to.toString();
        EXPECT_NEAR (y, d.y, 0.01f) << d.to.toString();
    }
}

// The curve is the response at f over the design's own rate: a band pass at
// 1 kHz peaks two thirds along the 10 Hz .. 10 kHz axis, at any rate.
TEST_F (DynAutoFilterUITest, CurvePeaksAtTheDesignFrequencyAndANaNCurveIsEmpty)
{
    // Rate and frequency are set and applied before the editor opens, so it opens on the finished
    // 1 kHz design.
    runOnMessageThread ([this] { filter->prepareToPlay (48000.0, 512); });
    runOnMessageThread ([this] { filter->getOwnParameter (1)->setNormalisedValue (dynUiNormalisedForHz (1000.0), false, 0.0); });
    filter->applyParameter (1);
    openEditor();

    runOnMessageThread ([this]
                        {
                            auto& display = *editor->display;
                            // The curve has its own coordinates, and the placement maps them to
                            // display pixels. The smallest y is the highest point on screen, so
                            // the search keeps the minimum.
                            display.rebuildCurve();
                            const auto placement = display.getCurvePlacement();
                            float peakX = 0.0f, peakY = 1.0e9f;

                            for (juce::Path::Iterator it (display.curve); it.next();)
                            {
                                float x = it.x1, y = it.y1;
                                placement.transformPoint (x, y);

                                if (it.elementType == juce::Path::Iterator::lineTo && y < peakY)
                                {
                                    peakY = y;
                                    peakX = x;
                                }
                            }

                            const float w = (float) display.getWidth();
                            // 1 kHz is log10 (1000 / 10) = 2 of the 3 decades. With 4 pixels of
                            // inset on each side of 290, the peak belongs at 4 + 2/3 x 282 = 192.
                            EXPECT_NEAR (peakX, 4.0f + (2.0f / 3.0f) * (w - 8.0f), 1.0f);
                            EXPECT_NEAR (peakY, 4.0f, 0.5f) << "the largest magnitude reaches the top inset";

                            // A design rate no response can be taken at turns the curve NaN.
                            filter->setDesignValue (Dsp::idSampleRate, std::numeric_limits<double>::min());
                            display.rebuildCurve();
                            // A NaN curve must leave an empty path and a scale of 50, and painting
                            // in that state must still run through.
                            EXPECT_TRUE (display.curve.isEmpty());
                            EXPECT_EQ (display.scale, 50.0f);
                            EXPECT_GT (dynUiImage (display, true).getWidth(), 0);
                        });
}

TEST_F (DynAutoFilterUITest, EditorThenEffectGoWithoutLeaks)
{
    openEditor();
    closeEditor();
    runOnMessageThread ([this]
                        {
                            // This second editor is never shown and dies at the end of the lambda,
                            // still on the message thread. The effect then goes before TearDown,
                            // which finds nothing left to destroy.
                            std::unique_ptr<juce::Component> ui (filter->createUI());
                            EXPECT_NE (ui, nullptr);
                        });
    effect.reset();
}
} // namespace
