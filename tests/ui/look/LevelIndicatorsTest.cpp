/*
 * Paints level meters into off-screen images and reads pixels and fields back to check bar
 * heights, markers, dots and faders. The checks for idle repainting work differently: one puts a
 * counting meter in a real window, the other counts what the meter's timer asked for. Components
 * are made, painted and destroyed inside runOnMessageThread, while waitFor polls from the test
 * thread so that the message loop stays free to run timers. Painting is not a pure read, since
 * each paint also moves the falling markers, so the number and order of render calls is part of
 * the expected values.
 */
#include "ui/look/LevelIndicators.h"
#include "ui/look/NameAndValueLabel.h"
#include "ui/look/TH_Slider.h"

#include "core/TestProcessor.h"
#include "engine/AudioNode.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using namespace testing_support;

// One paint of the view (with its children) on a transparent ground; message thread.
juce::Image render (juce::Component& view)
{
    // The image starts cleared to zero alpha, so any pixel with alpha was drawn by the view. The
    // software type keeps the pixels in ordinary memory for reading back.
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // The second argument ignores the component's own alpha, so only what it draws is measured.
    view.paintEntireComponent (g, true);
    return image;
}

// The first row from the top whose pixel in column x is not transparent; the height when none.
int topOfColumn (const juce::Image& image, int x)
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getAlpha() > 0)
            return y;

    // An empty column gives a row just past the last one, so comparing with the image height is
    // how a test states that nothing was drawn there.
    return image.getHeight();
}

// Stops at the first pixel with any alpha, however faint, so even a trace of anti-aliasing counts
// as drawn.
bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return false;

    return true;
}

// Wraps any view class without changing its drawing. The inherited constructors let it be built
// with the same arguments as the class it counts for.
template <typename Base>
struct PaintCounting : Base
{
    using Base::Base;

    void paint (juce::Graphics& g) override
    {
        ++paints;
        Base::paint (g);
    }

    // Atomic because paints happen on the message thread while the test thread polls the count.
    std::atomic<int> paints { 0 };
};

// Whether the view, in a window of its own, goes on painting by itself: count
// paints after its first one, with nothing else changing. Waits for the count
// rather than timing it.
template <typename View>
bool repaintsWhileShown (View& view, int count)
{
    struct Window : juce::Component
    {
        // An opaque component has to cover its whole area itself, because nothing behind it is
        // drawn.
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

    std::unique_ptr<Window> window;
    runOnMessageThread ([&]
                        {
                            window = std::make_unique<Window>();
                            window->setOpaque (true);
                            window->setBounds (50, 50, view.getWidth(), view.getHeight());
                            // The view becomes a child but stays owned by the caller. It must
                            // already have its size, as the window's bounds are taken from it.
                            window->addAndMakeVisible (view);
                            window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
                            window->setVisible (true);
                        });
    // The first paint comes from showing the window and proves nothing about the timer, so the
    // count starts only after it.
    const bool painted = waitFor ([&] { return view.paints.load() > 0; });
    const int before = view.paints;
    // If no first paint came, the second wait is skipped and the result is false. The test is "at
    // least", since several paints can pass between two polls.
    const bool repainted = painted && waitFor ([&] { return view.paints.load() >= before + count; });
    runOnMessageThread ([&]
                        {
                            // The view outlives this window, so it is detached before the window
                            // goes. This runs on the failing path too, leaving no window behind
                            // for later tests.
                            window->removeChildComponent (&view);
                            window.reset();
                        });
    return repainted;
}

//==============================================================================
TEST (AudioLevelIndicator, FreeMeterAtATenthShowsThreeQuartersAtOnce)
{
    // An amplitude of 0.1 is -20 dB. Three quarters is where that falls on a scale from -80 to 0
    // dB: 60 / 80 = 0.75.
    const float left = 0.1f, right = 0.1f;

    runOnMessageThread ([&]
                        {
                            // The meter is given the addresses of the two levels, so they are
                            // declared outside and outlive it.
                            AudioLevelIndicator meter (&left, &right);
                            EXPECT_EQ (meter.getName(), "Volume");
                            EXPECT_EQ (meter.getSlider(), nullptr);
                            meter.setSize (20, 120);
                            const auto image = render (meter);

                            // Read after the render, since it is the paint that brings the shown
                            // levels up to the source.
                            EXPECT_FLOAT_EQ (meter.shownLevels[0], 0.75f);
                            EXPECT_FLOAT_EQ (meter.shownLevels[1], 0.75f);
                            // Columns 5 and 15 lie in the left and right halves of the 20-pixel
                            // width. A bar of 0.75 leaves the top quarter empty: 120 * 0.25 = 30
                            // rows.
                            EXPECT_NEAR (topOfColumn (image, 5), 30, 1);
                            EXPECT_NEAR (topOfColumn (image, 15), 30, 1);
                        });
}

TEST (AudioLevelIndicator, SilenceDropsTheBarAtOnceAndTheMarkerByATenthPerPaint)
{
    float left = 0.1f, right = 0.1f;

    runOnMessageThread ([&]
                        {
                            AudioLevelIndicator meter (&left, &right);
                            meter.setSize (20, 120);
                            // This paint lifts the markers to 0.75, the height from which they
                            // then fall.
                            render (meter);
                            // The meter sees the change through its pointers, with no call to tell
                            // it.
                            left = right = 0.0f;

                            auto image = render (meter);
                            // One paint after silence takes a tenth off what was shown: 0.75 * 0.9
                            // = 0.675.
                            EXPECT_NEAR (meter.shownLevels[0], 0.675f, 1e-6f);
                            // Only the 2-pixel marker (with its anti-aliased edge) is left of the bar.
                            const int marker = topOfColumn (image, 5);
                            // A level of 0.675 puts the marker 0.325 of the height from the top,
                            // at row 39 of 120.
                            EXPECT_NEAR (marker, (int) (0.325f * 120.0f), 1);
                            // The clipped image starts four rows below the marker's top, past its
                            // thickness and soft edge. With the marker at 39 it is 77 rows high,
                            // and a result of 77 means the column is empty down to the bottom.
                            EXPECT_EQ (topOfColumn (image.getClippedImage ({ 0, marker + 4, 20, 120 - marker - 4 }), 5), 120 - marker - 4);

                            render (meter);
                            // The drop is relative to the current height, not a fixed step: 0.675
                            // * 0.9 = 0.6075, where a fixed step of 0.075 would give 0.6.
                            EXPECT_NEAR (meter.shownLevels[0], 0.6075f, 1e-6f);
                            EXPECT_NEAR (meter.shownLevels[1], 0.6075f, 1e-6f);
                        });
}

TEST (AudioLevelIndicator, DisabledMeterDrawsNoBarAndKeepsItsMarker)
{
    // Full level, so a bar drawn in spite of the disabled state could not be missed.
    const float left = 1.0f, right = 1.0f;

    runOnMessageThread ([&]
                        {
                            juce::Component parent;
                            AudioLevelIndicator meter (&left, &right);
                            parent.addAndMakeVisible (meter);
                            meter.setSize (20, 120);
                            // The markers are set by hand at half height, so that neither a rise
                            // to the full level nor a fall by a tenth could pass unnoticed.
                            meter.shownLevels = { 0.5f, 0.5f };
                            // A component counts as disabled when its parent is, so the meter is
                            // switched off without being touched itself.
                            parent.setEnabled (false);

                            const auto image = render (meter);
                            EXPECT_FLOAT_EQ (meter.shownLevels[0], 0.5f);
                            EXPECT_NEAR (topOfColumn (image, 5), 60, 1);
                            // From row 64 down to the bottom, clear of the marker at 60, there
                            // must be no bar.
                            EXPECT_TRUE (isBlank (image.getClippedImage ({ 0, 64, 20, 56 })));
                        });
}

TEST (AudioLevelIndicator, NullNodeDrawsNothing)
{
    runOnMessageThread ([]
                        {
                            AudioLevelIndicator meter (nullptr, "Thru", true);
                            meter.setSize (20, 120);
                            EXPECT_EQ (meter.getName(), "Thru");
                            EXPECT_FALSE (meter.getWantsKeyboardFocus());
                            EXPECT_TRUE (isBlank (render (meter)));
                            // Without a node there is no volume to control, so no fader is made
                            // either.
                            EXPECT_EQ (meter.getNumChildComponents(), 0);
                        });
}

TEST (AudioLevelIndicator, RepaintsFromItsTimer)
{
    const float left = 0.5f, right = 0.5f;
    // Held by pointer so that it can be created and destroyed on the message thread while the wait
    // in between runs on the test thread.
    std::unique_ptr<PaintCounting<AudioLevelIndicator>> meter;
    runOnMessageThread ([&]
                        {
                            meter = std::make_unique<PaintCounting<AudioLevelIndicator>> (&left, &right);
                            meter->setSize (20, 120);
                        });

    // Called from the test thread on purpose: blocking the message thread here would stop the
    // timer being waited for.
    EXPECT_TRUE (repaintsWhileShown (*meter, 5));
    runOnMessageThread ([&] { meter.reset(); });
}

//==============================================================================
TEST (MidiLevelIndicator, DotCountFollowsTheShape)
{
    runOnMessageThread ([]
                        {
                            MidiLevelIndicator meter (nullptr);
                            EXPECT_TRUE (meter.useOutput);

                            // The count is height over width, held between 4 and 12: 200 / 20
                            // gives 10, 40 / 20 = 2 is raised to 4, and 400 / 20 = 20 is cut to
                            // 12. A width of 0 gives no dots at all.
                            const std::tuple<int, int, int> cases[] = {
                                { 20, 200, 10 }, { 20, 40, 4 }, { 20, 400, 12 }, { 20, 10, 4 }, { 0, 100, 0 },
                            };

                            for (const auto& [w, h, dots] : cases)
                            {
                                meter.setSize (w, h);
                                EXPECT_EQ (meter.getNumDots(), dots) << w << " x " << h;
                            }

                            meter.setSize (0, 100);
                            // An image cannot be zero pixels wide, so the render helper, which
                            // sizes its image by the view, does not serve here.
                            juce::Image image (juce::Image::ARGB, 1, 100, true);
                            juce::Graphics g (image);
                            meter.paintEntireComponent (g, true);
                            EXPECT_TRUE (isBlank (image));
                        });
}

TEST (MidiLevelIndicator, DotsLightByTheirShareOfTheOutputActivity)
{
    MessageThreadOwned<TestProcessor> processor;

    runOnMessageThread ([&]
                        {
                            // Over ten dots, 0.55 is worth 5.5 dots: dots 0 to 4 are fully lit,
                            // dot 5 is at half and the rest are dark. The input is kept at zero so
                            // that reading the wrong side would show.
                            processor->midiOutLevel = 0.55f;
                            processor->midiInLevel = 0.0f;
                            MidiLevelIndicator meter (processor.object.get());
                            meter.setSize (20, 200);
                            const auto image = render (meter);

                            // Dot i (from the bottom) is centred at (10, 190 - 20 i).
                            for (int i = 0; i < 10; ++i)
                            {
                                const auto c = image.getPixelAt (10, 190 - 20 * i);
                                const float expected = i < 5 ? 1.0f : (i == 5 ? 0.5f : 0.0f);
                                // Dark dots are still drawn, as opaque black, so brightness is
                                // read from the colour and not from the alpha.
                                EXPECT_EQ (c.getAlpha(), 255) << i;
                                EXPECT_NEAR (c.getFloatRed(), expected, 0.01f) << i;
                                EXPECT_NEAR (c.getFloatGreen(), expected, 0.01f) << i;
                                EXPECT_EQ (c.getBlue(), 0) << i;
                            }

                            // The same meter now reads the input, which was set to zero above.
                            meter.useOutput = false;
                            EXPECT_EQ (meter.getActivity(), 0.0f);
                        });
}

TEST (MidiLevelIndicator, RepaintsOnlyWhileActive)
{
    // Counted at the timer: a shown window on a display that other tests share
    // also repaints whenever their windows uncover it. Ticks are given by hand
    // where nothing must happen, so no stretch of time has to pass.
    MessageThreadOwned<TestProcessor> processor;
    std::unique_ptr<MidiLevelIndicator> meter;
    // Starting at -1 makes the checks fail if the block never runs, since 0 is a passing value for
    // the quiet count.
    int quiet = -1, afterOneTick = -1;
    runOnMessageThread ([&]
                        {
                            // 0.04 must count as quiet and 0.05 as active, which pins the
                            // threshold between them.
                            processor->midiOutLevel = 0.04f;
                            meter = std::make_unique<MidiLevelIndicator> (processor.object.get());
                            meter->setSize (20, 200);

                            // The message thread is busy with this block, so the meter's own timer
                            // cannot add a tick among those given by hand.
                            for (int i = 0; i < 10; ++i)
                                meter->timerCallback();

                            quiet = meter->timerRepaints;
                            processor->midiOutLevel = 0.05f;
                            meter->timerCallback();
                            afterOneTick = meter->timerRepaints;
                        });
    EXPECT_EQ (quiet, 0);

    // Active: a repaint at every tick, by hand and from its own timer.
    EXPECT_EQ (afterOneTick, 1);
    // One repaint was counted by hand, so reaching four takes at least three more from the meter's
    // own timer.
    EXPECT_TRUE (waitFor ([&]
    {
        int active = 0;
        runOnMessageThread ([&] { active = meter->timerRepaints; });
        return active >= 4;
    }));

    int quietAgain = -1;
    runOnMessageThread ([&]
                        {
                            processor->midiOutLevel = 0.0f;
                            // The level is lowered and the count taken within one message, so no
                            // tick of the real timer falls between them and only the ten by hand
                            // are measured.
                            const int before = meter->timerRepaints;

                            for (int i = 0; i < 10; ++i)
                                meter->timerCallback();

                            quietAgain = meter->timerRepaints - before;
                        });
    EXPECT_EQ (quietAgain, 0);

    runOnMessageThread ([&] { meter.reset(); });
}
} // namespace

namespace
{
// The bars and markers alone, without the fader over them; message thread.
juce::Image renderBars (AudioLevelIndicator& meter)
{
    juce::Image image (juce::Image::ARGB, meter.getWidth(), meter.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // Calling paint directly leaves out child components. A visible fader covers the whole meter
    // and would otherwise put its own ink in the columns being measured.
    meter.paint (g);
    return image;
}

TEST (AudioLevelIndicator, NodeMeterShowsTheVolumeRangeUnderItsFader)
{
    MessageThreadOwned<TestProcessor> processor; // the node's shared data and look
    AudioNode* node = &processor->node;

    runOnMessageThread ([&]
                        {
                            // All channels are cleared first, then the first two set to full
                            // level. The input stays silent, so output and input give clearly
                            // different pictures.
                            node->outputMeters.rms = {};
                            node->outputMeters.rms[0] = node->outputMeters.rms[1] = 1.0f;
                            node->inputMeters.rms = {};

                            AudioLevelIndicator meter (node, "Thru", true);
                            meter.setSize (20, 120);

                            auto* slider = meter.getSlider();
                            // A failed assertion leaves only this lambda, which is enough to keep
                            // the null pointer from being used below.
                            ASSERT_NE (slider, nullptr);
                            EXPECT_EQ (slider->getMidiParam(), &node->volume);
                            EXPECT_EQ (slider->sliderStyle, 1);
                            EXPECT_EQ (slider->getName(), "Thru");
                            ASSERT_NE (slider->getNameLabel(), nullptr);
                            EXPECT_TRUE (slider->getNameLabel()->isVisible());
                            EXPECT_FLOAT_EQ (meter.floorDb, -80.0f);
                            EXPECT_FLOAT_EQ (meter.topDb, 6.0f);
                            EXPECT_EQ (slider->getBounds(), meter.getLocalBounds());

                            // 0 dB in -80..6 dB: 80/86 of the height.
                            const auto image = renderBars (meter);
                            // The empty part is 6 / 86 of 120, about 8.4 rows from the top.
                            EXPECT_NEAR (topOfColumn (image, 5), 120.0 * (1.0 - 80.0 / 86.0), 1.0);
                            EXPECT_NEAR (topOfColumn (image, 15), 120.0 * (1.0 - 80.0 / 86.0), 1.0);

                            // The input meters read silence.
                            meter.setAudioNode (node, false);
                            EXPECT_EQ (meter.getNumChildComponents(), 1); // one fader, the old one replaced
                            // The last paint had its markers near the top. An empty column shows
                            // that they do not carry over to the new source.
                            EXPECT_EQ (topOfColumn (renderBars (meter), 5), 120);

                            meter.setAudioNode (nullptr, true);
                            EXPECT_EQ (meter.getSlider(), nullptr);
                            EXPECT_EQ (meter.getNumChildComponents(), 0);
                            EXPECT_TRUE (isBlank (render (meter)));
                        });
}

TEST (AudioLevelIndicator, FaderShowsOnlyWhenTheMeterIsLargeEnough)
{
    MessageThreadOwned<TestProcessor> processor;

    runOnMessageThread ([&]
                        {
                            AudioLevelIndicator meter (&processor->node, "Thru", true);

                            // Both limits are exclusive: a width of 10 or a height of 30 is still
                            // too small, while 11 x 31 is enough.
                            const std::tuple<int, int, bool> cases[] = {
                                { 10, 100, false }, { 40, 30, false }, { 11, 31, true }, { 20, 120, true },
                            };

                            for (const auto& [w, h, shown] : cases)
                            {
                                meter.setSize (w, h);
                                EXPECT_EQ (meter.getSlider()->isVisible(), shown) << w << " x " << h;
                            }

                            // The size is still 20 x 120 from the last case, so only this switch
                            // can hide the fader.
                            meter.setSliderShown (false);
                            EXPECT_FALSE (meter.getSlider()->isVisible());
                            meter.setSliderShown (true);
                            EXPECT_TRUE (meter.getSlider()->isVisible());

                            // A fader attached later is shown too, over the whole meter.
                            auto* gain = processor->addTestParameter ("Level", -24.0f, 12.0f);
                            // Passing true also takes the parameter's range as the meter's scale.
                            // There is no resize before the checks, so attaching must place and
                            // show the fader by itself.
                            meter.attachSlider (gain, true);
                            EXPECT_EQ (meter.getSlider()->getMidiParam(), gain);
                            EXPECT_TRUE (meter.getSlider()->isVisible());
                            EXPECT_FLOAT_EQ (meter.floorDb, -24.0f);
                            EXPECT_FLOAT_EQ (meter.topDb, 12.0f);

                            // Volume runs from -80 to 6 dB, so an unchanged floor of -24 shows
                            // that false swaps the fader's parameter without touching the scale.
                            meter.attachSlider (&processor->node.volume, false);
                            EXPECT_FLOAT_EQ (meter.floorDb, -24.0f); // the range stays
                        });
}
} // namespace
