/*
 * Drives the stutter effect's editor together with its processor and checks layout, button clicks,
 * mouse presses on the viewer, tick marks, incremental waveform drawing and a rendered snapshot. A
 * test builds a clock, a processor and an editor; audio blocks are then processed on the test
 * thread while editor work is handed to the message thread. The clock writes the play position
 * into data shared with the processor, so the position must be set before a block is processed.
 * Parameter changes that the audio has to reflect are delivered first, by waiting for the notifier
 * and draining the message queue.
 */
#include "core/ParameterNotifier.h"
#include "effects/EffectHarness.h"
#include "effects/dynamics/EffectEditorWindow.h"
#include "effects/time/StutterProcessor.h"
#include "effects/time/StutterUI.h"
#include "plugin/MySharedData.h"
#include "ui/Snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace testing_support;
using Rect = juce::Rectangle<int>;

constexpr double stutterUiRate = 48000.0;
constexpr int stutterUiBlock = 512;

// The shared clock at 48 kHz, 120 BPM 4/4 (bar 96000), moved on by each block.
struct StutterUiClock
{
    StutterUiClock()
    {
        // The shared data is fetched on the message thread and held from here on; the sample rate
        // is set before a test builds its processor, because the clock is declared first.
        runOnMessageThread ([this]
                            {
                                shared = MySharedData::getInstance();
                                shared->sampleRate = stutterUiRate;
                            });
        set (0.0);
    }

    // Puts the position back to 0 and the rate to 44100, since the data is shared and later tests
    // may see it. The position goes first because set() needs the pointer that is released below.
    ~StutterUiClock()
    {
        set (0.0);
        runOnMessageThread ([this]
                            {
                                shared->sampleRate = 44100.0;
                                // Released on the message thread, so that if this is the last
                                // reference the object is also destroyed there.
                                shared.reset();
                            });
    }

    // The argument hides the member of the same name: this publishes a position but leaves the
    // clock's own running position alone. Callers that want to move on must change the member
    // themselves.
    void set (double ppq)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (120.0);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        shared->playHead.setPosition (p);
    }

    // Blocks of noise through the effect, each at the clock's position; returns the last output.
    juce::AudioBuffer<float> run (InternalPlugin& effect, int blocks, float level = 0.3f)
    {
        juce::AudioBuffer<float> block (2, stutterUiBlock);
        juce::MidiBuffer midi;

        for (int k = 0; k < blocks; ++k)
        {
            // The buffer is processed in place, so it is refilled on each pass; otherwise the
            // effect would be fed its own output.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < stutterUiBlock; ++i)
                    block.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));

            set (ppq);
            effect.processBlock (block, midi);
            // At 48 kHz and 120 BPM a quarter note lasts 24000 samples, so a block of 512 advances
            // about 0.0213 quarters. The position is kept between calls, so a second run carries
            // on where the first stopped, and it grows past 4 instead of wrapping at the bar.
            ppq += stutterUiBlock / 24000.0;
        }

        return block;
    }

    std::shared_ptr<MySharedData> shared;
    double ppq = 0.0;
    // The fixed seed gives every clock the same noise, so results repeat from run to run.
    juce::Random random { 31 };
};

// Waits until the notifier has nothing pending, then empties the message queue, in that order, so
// that messages posted by the notifications are handled too. Call it from the test thread after
// changing a parameter and before processing audio that depends on it.
void stutterUiDeliver()
{
    waitFor ([] { return ! ParameterNotifier::isPending(); }, 5000);
    drainMessageQueue();
}

// Casting to a reference throws std::bad_cast if the factory built another type, so a wrong type
// code ends the test instead of leading to a null pointer.
StutterProcessor& stutterUiOf (FactoryEffect& e)
{
    return dynamic_cast<StutterProcessor&> (*e);
}

// Builds a single left click without drag, with the view as both target and origin. The point is
// therefore in the view's own coordinates, and it also serves as the mouse-down position.
juce::MouseEvent stutterUiEvent (juce::Component& view, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
                             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now, at, now, 1, false);
}

//==============================================================================
TEST (StutterUI, LaysOutTheViewerButtonsAndKnobs)
{
    // Locals are destroyed in reverse order: the window goes before the processor it shows, and
    // the clock goes last. Keep this order of declaration when adding tests.
    StutterUiClock clock;
    FactoryEffect effect (StutterProcessor::stutterTypeCode, stutterUiRate, stutterUiBlock);
    EffectEditorWindow<StutterUI> window (*effect);

    runOnMessageThread ([&]
                        {
                            // An ASSERT inside the lambda leaves only the lambda, which is enough
                            // here because all the checks that need the view are in it.
                            ASSERT_NE (window.view, nullptr);
                            auto& ui = *window.view;
                            EXPECT_EQ (ui.getLocalBounds(), Rect (0, 0, 700, 250));
                            ASSERT_EQ (ui.sliders.size(), StutterProcessor::numParameters);

                            // Slider index and parameter index must match, as the loops below use
                            // the same number for both.
                            for (int i = 0; i < StutterProcessor::numParameters; ++i)
                                EXPECT_EQ (ui.sliders[i]->getMidiParam(), effect->getParameterById (i)) << i;

                            EXPECT_EQ (ui.viewer.getBounds(), Rect (4, 4, 692, 117));
                            EXPECT_EQ (ui.gateButton.getBounds(), Rect (4, 129, 100, 25));
                            EXPECT_EQ (ui.dynamicsButton.getBounds(), Rect (4, 159, 100, 25));
                            EXPECT_EQ (ui.gateButton.getButtonText(), "Gate");
                            EXPECT_EQ (ui.dynamicsButton.getButtonText(), "Dynamics");

                            // The visible knobs start at index 2 and stand side by side, 80 px
                            // apart: index 2 begins at x = 150, index 3 at 230. Indices 0 and 1
                            // have hidden sliders, checked next.
                            for (int i = 2; i < StutterProcessor::numParameters; ++i)
                                EXPECT_EQ (ui.sliders[i]->getBounds(), Rect (150 + 80 * (i - 2), 129, 80, 80)) << i;

                            for (int i : { 0, 1 })
                            {
                                // A button-style slider raises itself to 10 x 10; the editor gives it no size.
                                EXPECT_TRUE (ui.sliders[i]->getBounds().isEmpty() || ui.sliders[i]->getBounds() == Rect (0, 0, 10, 10))
                                    << i << " " << ui.sliders[i]->getBounds().toString();
                                EXPECT_FALSE (ui.sliders[i]->isVisible()) << i;
                            }

                            for (auto* b : { &ui.gateButton, &ui.dynamicsButton })
                            {
                                EXPECT_FALSE (b->getToggleState());
                                EXPECT_TRUE (b->getClickingTogglesState());
                            }
                        });
}

// "Gate" on switches the gate and brings the dry level back to 1; off leaves
// it where it is. "Dynamics" switches level matching. Seen through the sound
// of a switched-off stutter, whose output is its input times the dry level.
TEST (StutterUI, ButtonsSetTheSwitchesAndTheDryLevel)
{
    StutterUiClock clock;
    FactoryEffect effect (StutterProcessor::stutterTypeCode, stutterUiRate, stutterUiBlock);
    auto& s = stutterUiOf (effect);
    EffectEditorWindow<StutterUI> window (*effect);
    // With the stutter switched off the output depends on the dry level alone, which makes that
    // level measurable from outside.
    runOnMessageThread ([&] { s.getParameterById (StutterProcessor::enabledIndex)->setPlainValue (0.0f); });
    stutterUiDeliver();

    // Only the last of the four blocks is measured, so a level still changing during the first
    // three does not disturb the result. Noise within ±0.3 has an RMS of about 0.3 / √3 = 0.17 at
    // full dry level, hence the threshold of 0.1 below.
    const auto level = [&] { return clock.run (s, 4).getRMSLevel (0, 0, stutterUiBlock); };
    const auto click = [&] (juce::Button& b)
    {
        // triggerClick() posts the click as a message instead of running it at once, so the queue
        // must be drained before the result is checked.
        runOnMessageThread ([&] { b.triggerClick(); });
        drainMessageQueue();
    };

    // Starting from silence means that any sound after the click can only come from the gate
    // button restoring the dry level.
    s.setDryTarget (0.0f);
    EXPECT_EQ (level(), 0.0f);

    click (window.view->gateButton);
    EXPECT_TRUE (s.isGateOn());
    EXPECT_GT (level(), 0.1f);

    // Silenced again while the gate is on, to show that switching it off does not raise the level
    // as switching it on did.
    s.setDryTarget (0.0f);
    EXPECT_EQ (level(), 0.0f);
    click (window.view->gateButton);
    EXPECT_FALSE (s.isGateOn());
    EXPECT_EQ (level(), 0.0f);

    click (window.view->dynamicsButton);
    EXPECT_TRUE (s.isDynamicsOn());
    click (window.view->dynamicsButton);
    EXPECT_FALSE (s.isDynamicsOn());
}

// A press at (w/4, h/4) switches the stutter on, puts the grain at a quarter
// of the bar and its size at three quarters of the range, opening both
// gestures; the release switches it off again only with "Live" on.
TEST (StutterUI, PressesPlaceAndSizeTheGrainMomentarilyWithLive)
{
    for (bool live : { true, false })
    {
        SCOPED_TRACE (live);
        StutterUiClock clock;
        FactoryEffect effect (StutterProcessor::stutterTypeCode, stutterUiRate, stutterUiBlock);
        FactoryEffect twin (StutterProcessor::stutterTypeCode, stutterUiRate, stutterUiBlock);
        auto& s = stutterUiOf (effect);
        EffectEditorWindow<StutterUI> window (*effect);

        runOnMessageThread ([&]
                            {
                                // The twin gets 0.75 directly, so its parameter applies the same
                                // conversion or rounding as the one under test. That allows an
                                // exact comparison below without knowing what the stored value
                                // becomes.
                                twin->getParameterById (StutterProcessor::grainLengthIndex)->setNormalisedValue (0.75f, false, 0.0);
                                s.liveParam.setPlainValue (live ? 1.0f : 0.0f);
                                // Off before the press, so that the value of 1 read afterwards
                                // must come from the mouse and not from the starting state.
                                s.getParameterById (StutterProcessor::enabledIndex)->setPlainValue (0.0f);

                                auto& viewer = window.view->viewer;
                                // For a viewer of 692 x 117 this is the point (173, 29.25).
                                // Position follows x from the left, giving 0.25, while size runs
                                // from the bottom up, giving 1 - 0.25 = 0.75.
                                const auto at = juce::Point<float> (0.25f * viewer.getWidth(), 0.25f * viewer.getHeight());
                                viewer.mouseDown (stutterUiEvent (viewer, at));

                                auto& position = *s.getParameterById (StutterProcessor::grainPositionIndex);
                                auto& length = *s.getParameterById (StutterProcessor::grainLengthIndex);
                                EXPECT_EQ (s.getParameterById (StutterProcessor::enabledIndex)->getPlainValue(), 1.0f);
                                EXPECT_NEAR (position.getNormalisedValue(), 0.25f, 1.0e-6f);
                                EXPECT_EQ (length.getNormalisedValue(),
                                           twin->getParameterById (StutterProcessor::grainLengthIndex)->getNormalisedValue());
                                EXPECT_TRUE (position.getValueObject()->isGesture());
                                EXPECT_TRUE (length.getValueObject()->isGesture());

                                // A drag past the edges keeps both values in range.
                                viewer.mouseDrag (stutterUiEvent (viewer, { -50.0f, 2.0f * viewer.getHeight() }));
                                // x = -50 would give a negative position, and it is held at 0.
                                EXPECT_EQ (position.getNormalisedValue(), 0.0f);

                                viewer.mouseUp (stutterUiEvent (viewer, at));
                                // The release undoes the press only in live mode; otherwise the
                                // stutter stays on. The gestures opened by the press are closed in
                                // both cases.
                                EXPECT_EQ (s.getParameterById (StutterProcessor::enabledIndex)->getPlainValue(), live ? 0.0f : 1.0f);
                                EXPECT_FALSE (position.getValueObject()->isGesture());
                                EXPECT_FALSE (length.getValueObject()->isGesture());
                            });
    }
}

// Window and grain ticks are drawn only when more than 4 px apart.
TEST (StutterUI, TicksOnlyAboveFourPixels)
{
    StutterUiClock clock;
    FactoryEffect effect (StutterProcessor::stutterTypeCode, stutterUiRate, stutterUiBlock);
    auto& s = stutterUiOf (effect);
    EffectEditorWindow<StutterUI> window (*effect);
    clock.run (s, 2);

    // Lengths are fractions of a bar, followed by the number of ticks expected for each. The cases
    // shorten one length at a time, so the two kinds of tick are shown to be dropped
    // independently.
    struct Case
    {
        float window, grain;
        int windowTicks, grainTicks;
    };

    // 692 px for the bar: 1/8 bar is 86.5 px, 1/256 bar 2.7 px.
    for (const auto& c : { Case { 0.125f, 0.125f, 8, 8 }, Case { 1.0f / 256.0f, 0.125f, 0, 8 },
                           Case { 0.125f, 1.0f / 256.0f, 8, 0 } })
    {
        runOnMessageThread ([&]
                            {
                                s.getParameterById (StutterProcessor::grainWindowIndex)->setPlainValue (c.window);
                                s.getParameterById (StutterProcessor::grainLengthIndex)->setPlainValue (c.grain);
                                auto& viewer = window.view->viewer;
                                juce::Image image (juce::Image::ARGB, viewer.getWidth(), viewer.getHeight(), true);
                                juce::Graphics g (image);
                                // Painting straight into an off-screen image updates the tick
                                // counts at once, with no need to wait for a repaint.
                                viewer.paint (g);
                                EXPECT_EQ (viewer.getLastWindowTicks(), c.windowTicks) << c.window;
                                EXPECT_EQ (viewer.getLastGrainTicks(), c.grainTicks) << c.grain;
                            });
    }
}

// Each tick draws only the columns written since the one before; a bar wrap
// draws to the bar's end, and the next tick starts again at 0.
TEST (StutterUI, TicksDrawNewColumnsAndWrapAtTheBar)
{
    StutterUiClock clock;
    FactoryEffect effect (StutterProcessor::stutterTypeCode, stutterUiRate, stutterUiBlock);
    auto& s = stutterUiOf (effect);
    EffectEditorWindow<StutterUI> window (*effect);
    auto& viewer = window.view->viewer;
    // The viewer's own ticking is stopped, as a tick between two manual ones would use up columns
    // that the test expects to see.
    runOnMessageThread ([&] { viewer.stopTicking(); });

    const auto tick = [&]
    {
        juce::Range<int> drawn;
        runOnMessageThread ([&]
                            {
                                viewer.tick();
                                drawn = viewer.getLastDrawnColumns();
                            });
        return drawn;
    };

    int samplesPerColumn = 0;
    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (viewer.getImage().getWidth(), (int) (1.5 * viewer.getWidth()));
                            EXPECT_EQ (viewer.getImage().getHeight(), (int) (1.5 * viewer.getHeight() * 0.5));
                            // The image is 1.5 times the viewer's width, 1038 columns for 692 px,
                            // so whole-number division gives 96000 / 1038 = 92 samples per column.
                            samplesPerColumn = 96000 / viewer.getImage().getWidth();
                        });

    clock.run (s, 10);
    // Ten blocks are 5120 samples, or 55 whole columns of 92. The 60 samples left over belong to
    // column 55, which the next tick draws as part of 55 to 111.
    EXPECT_EQ (tick(), juce::Range<int> (0, 5120 / samplesPerColumn));
    clock.run (s, 10);
    EXPECT_EQ (tick(), juce::Range<int> (5120 / samplesPerColumn, 10240 / samplesPerColumn));
    EXPECT_EQ (tick(), juce::Range<int>()) << "nothing new, nothing drawn";

    // Past the bar's end: first to the end, then from 0.
    clock.ppq = 4.0 - 2 * stutterUiBlock / 24000.0;
    clock.run (s, 4); // writes 94976 .. 96000, then 0 .. 1024
    EXPECT_EQ (tick(), juce::Range<int> (10240 / samplesPerColumn, 96000 / samplesPerColumn));
    // The tick that reaches the bar's end stops there and resets its position, leaving the samples
    // already written after the wrap to the following tick: 1024 / 92 gives columns 0 to 11.
    runOnMessageThread ([&] { EXPECT_EQ (viewer.getLastDrawnPosition(), 0); });
    EXPECT_EQ (tick(), juce::Range<int> (0, 1024 / samplesPerColumn));
}

// Noise that swells and falls, with a grain captured and playing.
TEST (Snapshot, StutterPlaying)
{
    StutterUiClock clock;
    FactoryEffect effect (StutterProcessor::stutterTypeCode, stutterUiRate, stutterUiBlock);
    auto& s = stutterUiOf (effect);
    std::unique_ptr<StutterUI> editor;

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            s.getParameterById (StutterProcessor::fadeLengthIndex)->setPlainValue (30.0f);
                            // The test owns this editor itself, so it is created and later
                            // destroyed on the message thread, and released before the processor
                            // goes.
                            editor.reset (dynamic_cast<StutterUI*> (s.createUI()));
                            editor->viewer.stopTicking();
                        });

    juce::AudioBuffer<float> block (2, stutterUiBlock);
    juce::MidiBuffer midi;

    const auto play = [&] (int blocks)
    {
        for (int k = 0; k < blocks; ++k)
        {
            // Taken once per block, so loudness changes in steps. The absolute sine is 0 on every
            // quarter note and peaks at 0.6 halfway between two, which gives one swell per beat.
            const auto t = clock.ppq * juce::MathConstants<double>::pi;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < stutterUiBlock; ++i)
                    block.setSample (c, i, (float) (0.6 * std::abs (std::sin (t)) * (2.0 * clock.random.nextFloat() - 1.0)));

            clock.set (clock.ppq);
            s.processBlock (block, midi);
            clock.ppq += stutterUiBlock / 24000.0;

            // Draws after every fifth block, 2560 samples at a time. Both block counts used below
            // are multiples of five, so the last tick comes after the last block.
            if (k % 5 == 4)
                runOnMessageThread ([&] { editor->viewer.tick(); });
        }
    };

    play (150); // more than a bar
    runOnMessageThread ([&]
                        {
                            s.liveParam.setPlainValue (1.0f);
                            s.getParameterById (StutterProcessor::enabledIndex)->setPlainValue (0.0f);
                        });
    // Delivered separately from the switch-on that follows, so that off and on arrive as two
    // changes and the stutter starts afresh.
    stutterUiDeliver();
    runOnMessageThread ([&] { s.getParameterById (StutterProcessor::enabledIndex)->setPlainValue (1.0f); });
    stutterUiDeliver();
    play (30);

    juce::File file;
    runOnMessageThread ([&]
                        {
                            // A start above 0 shows that a grain was taken from inside the bar,
                            // and a read position above 0 that playback has moved into it.
                            EXPECT_GT (s.getGrainStart(), 0);
                            EXPECT_GT (s.getReadPosition(), 0.0f);
                            file = writeSnapshot (*editor, "stutter-playing");
                            editor.reset();
                        });

    // Reading the file back checks what was really written. An unreadable file yields an invalid
    // image, which stops the test before its size is examined.
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 700);
    EXPECT_EQ (image.getHeight(), 250);
    EXPECT_TRUE (hasDetail (image));
}
} // namespace
