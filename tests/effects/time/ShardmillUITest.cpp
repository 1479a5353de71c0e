// The glitch editor on a running effect, shown in a window: its layout, names
// and chooser, and what its "Input" strip reads of the effect.
#include "effects/EffectHarness.h"
#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/dynamics/BrickWallChart.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "effects/time/ChanceSequenceUI.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/LevelOverview.h"
#include "effects/time/ShardmillUI.h"
#include "effects/time/StutterViewer.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "ui/Snapshot.h"
#include "ui/look/LevelIndicators.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_ComboBox.h"
#include "ui/look/TH_Slider.h"
#include "ui/sampler/ADSR_ControlUI.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace testing_support;
using Rect = juce::Rectangle<int>;

constexpr double shardmillTestRate = 48000.0;
constexpr int shardmillTestBlock = 512;
// 4 beats of 0.5 s at 48000 samples a second. This is the bar of the clock's starting tempo and
// doesn't follow later calls of set().
constexpr int shardmillTestBar = 96000; // 120 BPM 4/4 at 48 kHz

// The shared clock the effect reads: 48 kHz, playing.
struct ShardmillClock
{
    // The shared data is fetched on the message thread, and its rate is set before the first
    // position is published. Declare the clock ahead of the effect, so that the effect is
    // destroyed while the clock still stands.
    ShardmillClock()
    {
        runOnMessageThread ([this]
                            {
                                shared = MySharedData::getInstance();
                                shared->sampleRate = shardmillTestRate;
                            });
        set (120.0, 4);
    }

    // Puts the tempo back to 120 BPM in 4/4 for whoever else holds the shared object, then drops
    // this reference on the message thread, where the object dies if this was the last one.
    ~ShardmillClock()
    {
        set (120.0, 4);
        runOnMessageThread ([this] { shared.reset(); });
    }

    // Publishes a playing bar of quarter notes that always stands at ppq 0: tempo and numerator
    // change the bar's length, the position doesn't move. The repaint test calls this from its
    // audio thread.
    void set (double bpm, int numerator)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        p.setPpqPosition (0.0);
        p.setIsPlaying (true);
        shared->playHead.setPosition (p);
    }

    std::shared_ptr<MySharedData> shared;
};

// A glitch made, prepared and destroyed on the message thread, as a slot holds one.
struct ShardmillEffect
{
    ShardmillEffect()
    {
        runOnMessageThread ([this]
                            {
                                glitch = std::make_unique<GlitchProcessor>();
                                glitch->setPlayHead (&head);
                                glitch->prepareToPlay (shardmillTestRate, shardmillTestBlock);
                            });
    }

    ~ShardmillEffect()
    {
        runOnMessageThread ([this] { glitch.reset(); });
    }

    // Its address is handed to glitch, so it has to outlive glitch; the destructor drops glitch
    // first.
    StaticPlayHead head;
    std::unique_ptr<GlitchProcessor> glitch;
};

// Allows each coordinate to be one pixel off on its own, since some widths don't divide evenly:
// three knobs over 157 px starting at 256 land on 256, 308 and 361.
void expectNearRect (Rect actual, Rect expected, const juce::String& what)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1) << what << " " << actual.toString();
    EXPECT_NEAR (actual.getY(), expected.getY(), 1) << what << " " << actual.toString();
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1) << what << " " << actual.toString();
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1) << what << " " << actual.toString();
}

// Blocks of noise until the effect has glitched (every step fires).
void runUntilGlitching (GlitchProcessor& glitch, int blocks)
{
    // With a probability of 1 no step is left to chance, so whether a glitch runs doesn't depend
    // on a random draw.
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        glitch.chance.setProbability (i, 1.0f);

    juce::Random random (7);
    juce::AudioBuffer<float> block (2, shardmillTestBlock);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocks; ++b)
    {
        // The level changes every 20 blocks, about 0.2 s: blocks 0 to 19 peak near 0.5, blocks 20
        // to 39 near 0.05. The fixed seed makes the signal the same in each run.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < shardmillTestBlock; ++i)
                block.setSample (ch, i, (random.nextFloat() - 0.5f) * (b % 40 < 20 ? 1.0f : 0.1f));

        glitch.processBlock (block, midi);
    }
}

TEST (ShardmillUI, LaysOutItsViewsKnobsAndLabelBoxes)
{
    ShardmillClock clock;
    ShardmillEffect effect;
    auto& glitch = *effect.glitch;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        std::unique_ptr<juce::Component> made (glitch.createUI());
        auto* ui = dynamic_cast<ShardmillUI*> (made.get());
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getLocalBounds(), Rect (0, 0, 720, 300));
        ShownView shown (*ui, { 60, 60, 720, 300 });

        EXPECT_EQ (ui->getTooltip(), "Shardmill\nA simple glitch effect, used to stutter short portions of the audio");
        EXPECT_EQ (glitch.getParameterById (1)->getName (100), "Thru");
        EXPECT_EQ (glitch.getParameterById (2)->getName (100), "Wet");
        ASSERT_NE (ui->inputMeter->getSlider(), nullptr);
        ASSERT_NE (ui->outputMeter->getSlider(), nullptr);
        EXPECT_EQ (ui->inputMeter->getSlider()->getMidiParam(), glitch.getParameterById (1));
        EXPECT_EQ (ui->outputMeter->getSlider()->getMidiParam(), glitch.getParameterById (2));
        EXPECT_EQ (ui->inputMeter->getSlider()->getName(), "Thru");
        // The strip's slider has a caption of its own: its parameter is still called Wet, and so
        // is sliders[2], which drives the same parameter.
        EXPECT_EQ (ui->outputMeter->getSlider()->getName(), "Glitches");
        EXPECT_EQ (ui->chanceView->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));

        const struct
        {
            const char* what;
            juce::Component* view;
            Rect bounds;
        } views[] = {
            { "input meter", ui->inputMeter.get(), { 0, 0, 40, 201 } },
            { "output meter", ui->outputMeter.get(), { 680, 0, 40, 201 } },
            { "viewer", ui->viewer.get(), { 44, 0, 421, 62 } },
            { "chance view", ui->chanceView.get(), { 44, 66, 421, 150 } },
            { "LFO graph", ui->lfoGraph.get(), { 479, 0, 196, 52 } },
            { "chart", ui->chart.get(), { 481, 66, 196, 140 } },
            { "envelope panel", ui->envelopePanel.get(), { 471, 220, 206, 80 } },
        };

        for (const auto& v : views)
        {
            expectNearRect (v.view->getBounds(), v.bounds, v.what);
            EXPECT_TRUE (v.view->isShowing()) << v.what;
        }

        // The knobs: 52 wide at y 232, each under its caption.
        const struct
        {
            int index;
            int x;
            const char* name;
        } knobs[] = {
            { 3, 44, "Length" }, { 4, 96, "Repeats" }, { 5, 148, "Decay" }, { 6, 200, "Pan" },
            { 8, 256, "Chance" }, { 9, 308, "Amount" }, { 10, 361, "Ramp" }, { 7, 413, "Reverse" },
        };

        // Fatal, because the loops below index sliders by parameter number; the knob, strip and
        // unplaced lists together name 0 to 22 once each.
        ASSERT_EQ (ui->sliders.size(), glitch.getParameterCount());

        for (int i = 0; i < ui->sliders.size(); ++i)
            EXPECT_EQ (ui->sliders[i]->getMidiParam(), glitch.getParameterById (i)) << i;

        // The first four knobs step by 52 px from 44 and end at 252; after a gap of 4 px the next
        // ones step by a third of 157 px, hence 308, 361 and 413.
        for (const auto& k : knobs)
        {
            expectNearRect (ui->sliders[k.index]->getBounds(), { k.x, 232, 52, 68 }, k.name);
            EXPECT_EQ (ui->sliders[k.index]->getName(), k.name);
            EXPECT_TRUE (ui->sliders[k.index]->forceKnob) << k.name;
            EXPECT_TRUE (ui->sliders[k.index]->isShowing()) << k.name;
        }

        // The filter's sliders along the graph and the chart.
        const struct
        {
            int index;
            Rect bounds;
            const char* name;
        } strips[] = {
            { 15, { 479, 52, 96, 10 }, "Freq" }, { 17, { 581, 52, 96, 10 }, "Skew" }, { 16, { 469, 0, 10, 52 }, "%" },
            { 13, { 481, 206, 196, 10 }, "Freq" }, { 14, { 471, 66, 10, 140 }, "Res" },
        };

        for (const auto& s : strips)
        {
            expectNearRect (ui->sliders[s.index]->getBounds(), s.bounds, juce::String (s.index));
            EXPECT_EQ (ui->sliders[s.index]->getName(), s.name) << s.index;
        }

        for (const int unplaced : { 0, 1, 2, 11, 12, 18, 19, 20, 21, 22 })
        {
            // These sliders exist and stay bound to their parameters but get no room in the
            // layout. Parameters 1 and 2 are worked through the sliders inside the two meters
            // instead.
            EXPECT_TRUE (ui->sliders[unplaced]->getBounds().isEmpty()) << unplaced << " " << ui->sliders[unplaced]->getBounds().toString();
            EXPECT_FALSE (ui->sliders[unplaced]->isShowing()) << unplaced;
        }

        EXPECT_EQ (ui->sliders[1]->getName(), "Thru");
        EXPECT_EQ (ui->sliders[2]->getName(), "Wet");

        EXPECT_TRUE (ui->chart->typeSelector.isVisible());
        EXPECT_TRUE (ui->chart->selectorEnabled);
        EXPECT_TRUE (ui->lfoGraph->waveCombo.isVisible());
        EXPECT_FALSE (ui->typeChooser->isVisible());
        EXPECT_EQ (ui->typeChooser->getName(), "Type");
        EXPECT_EQ (ui->typeChooser->icons.size(), 7);

        // The label boxes sit 10 px above their knob groups, painted in the accent shade.
        EXPECT_EQ (ui->getGrainLabelBounds(), Rect (44, 222, 208, 10));
        // 157 px from 256 end at 413, so the box covers Chance, Amount and Ramp and stops where
        // Reverse begins. The other box is 4 * 52 = 208 px wide, over the first four knobs.
        expectNearRect (ui->getPitchLabelBounds(), { 256, 222, 157, 10 }, "Pitch Shift box");

        const auto image = ui->createComponentSnapshot (ui->getLocalBounds());
        const auto shade = ui->findColour (StyleSheet::accentShadeColorId);

        for (const auto& box : { ui->getGrainLabelBounds(), ui->getPitchLabelBounds() })
        {
            const auto p = image.getPixelAt (box.getX() + 6, box.getY() + 2);
            EXPECT_NEAR (p.getRed(), shade.getRed(), 24) << box.toString();
            EXPECT_NEAR (p.getGreen(), shade.getGreen(), 24) << box.toString();
            EXPECT_NEAR (p.getBlue(), shade.getBlue(), 24) << box.toString();
        }
    }));
}

TEST (ShardmillUI, TypeChooserSetsTheFilterTypesBesideTypeThree)
{
    ShardmillEffect effect;
    auto& glitch = *effect.glitch;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        ShardmillUI ui (&glitch);
        // Item number to filter type: the list has no 3, so item 1 gives 2 and item 2 gives 4.
        const int types[] = { 1, 2, 4, 5, 6, 7, 8 };

        // From the last item backwards, so that each pick is a change.
        for (int item = 6; item >= 0; --item)
        {
            ui.typeChooser->setSelectedIndex (item);
            // The change is delivered by a pending message, and the message loop can't run while
            // this lambda occupies its thread, so it is dispatched by hand before the filter is
            // read.
            ui.typeChooser->dispatchPendingMessages();
            EXPECT_EQ (glitch.filter.getFilterType(), types[item]) << item;
        }
    }));
}

TEST (ShardmillUI, DryIsShownAsThruForAsLongAsTheEffectLives)
{
    ShardmillEffect effect;
    auto& glitch = *effect.glitch;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        EXPECT_EQ (glitch.getParameterById (1)->getName (100), "Dry");
        // The editor is made and destroyed in one statement. The name still reads Thru afterwards,
        // so it is kept by the parameter and not by the editor.
        std::unique_ptr<juce::Component> (glitch.createUI()).reset();
        EXPECT_EQ (glitch.getParameterById (1)->getName (100), "Thru");
    }));
}

// The strip reads the effect's overview and atomics, and the shared bar.
TEST (ShardmillUI, InputStripReadsTheSpanAndOverviewOfARunningGlitch)
{
    ShardmillClock clock;
    ShardmillEffect effect;
    auto& glitch = *effect.glitch;
    // 400 * 512 = 204800 samples, more than the two bars (192000) that the history holds. No block
    // runs after this, so the viewer's values can be compared exactly with the effect's.
    runUntilGlitching (glitch, 400);

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        StutterViewer viewer (&glitch);
        viewer.setSize (421, 62);
        const auto frame = viewer.readFrame();

        // Compares addresses: the frame points at the effect's own overview and holds no copy.
        EXPECT_EQ (frame.overview, &glitch.getOverview());
        EXPECT_EQ (frame.overview->getHistoryLength(), 2 * shardmillTestBar);
        EXPECT_GT (frame.overview->getLevel (0.0, 1.0), 0.0f);
        EXPECT_EQ (frame.grainStart, glitch.grainStart.load());
        EXPECT_EQ (frame.grainEnd, glitch.grainEnd.load());
        EXPECT_EQ (frame.playPosition, glitch.playPosition.load());
        EXPECT_EQ (frame.samplesPerBar, (double) shardmillTestBar);
        EXPECT_TRUE (frame.showReadLine);
        EXPECT_NE (frame.grainStart, frame.grainEnd) << "a glitch has run";

        const auto image = viewer.createComponentSnapshot (viewer.getLocalBounds());
        EXPECT_TRUE (hasDetail (image));
    }));
}

// The editor repaints every 5 ms while the audio thread glitches through bar
// changes that reallocate the history: run it under the sanitizers.
TEST (ShardmillUI, RepaintsWhileTheEffectGlitchesThroughTempoChanges)
{
    ShardmillClock clock;
    ShardmillEffect effect;
    auto& glitch = *effect.glitch;
    std::unique_ptr<juce::Component> editor;
    // Declared after editor, and outside the lambdas because both have to live through the whole
    // render; they are released by hand at the end, on the message thread.
    std::unique_ptr<ShownView> shown;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        editor.reset (glitch.createUI());
        shown = std::make_unique<ShownView> (*editor, Rect (60, 60, 720, 300));

        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            glitch.chance.setProbability (i, 1.0f);

        glitch.getParameterById (GlitchProcessor::lengthIndex)->setNormalisedValue (0.2f, true, 0.0); // short spans: many repeats
    }));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> glitched { false };
    // The thread works on this test's locals by reference, so it must be joined before they go. No
    // fatal assertion stands between here and the join, as leaving the test with a joinable thread
    // would end the process.
    std::thread audio ([&]
    {
        // Bar lengths in samples: 96000, 115200, 384000, 24000 and 48000. Each step changes the
        // length, some up and some down, so the history is sized anew while the editor paints.
        const struct
        {
            double bpm;
            int numerator;
        } bars[] = { { 120.0, 4 }, { 100.0, 4 }, { 60.0, 8 }, { 240.0, 2 }, { 180.0, 3 } };

        juce::Random random (11);
        juce::AudioBuffer<float> block (2, shardmillTestBlock);
        juce::MidiBuffer midi;

        for (int b = 0; ! stop; ++b)
        {
            if (b % 40 == 0)
            {
                const auto& bar = bars[(b / 40) % 5];
                clock.set (bar.bpm, bar.numerator);
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < shardmillTestBlock; ++i)
                    block.setSample (ch, i, random.nextFloat() - 0.5f);

            glitch.processBlock (block, midi);
            blocks = b + 1;

            // Sticky: one block with a grain of non-zero length is enough, even if later ones have
            // none.
            if (glitch.getGrainStart() != glitch.getGrainEnd())
                glitched = true;

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // At least 10 s, and long enough for both sides to have done some work
    // however slowly they run (a sanitizer build paints a frame in tenths of a second).
    int paints = 0;
    const auto start = juce::Time::getMillisecondCounter();
    const auto elapsed = [start] { return juce::Time::getMillisecondCounter() - start; };

    // With 500 paints and 2000 blocks the loop ends at 10 s; with 15 paints it goes on until there
    // are 20, but gives up at 120 s, and the checks below then fail.
    while (elapsed() < 10000 || ((paints < 20 || blocks < 100) && elapsed() < 120000))
    {
        runOnMessageThread ([&]
        {
            juce::Image image (juce::Image::ARGB, 720, 300, true);
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
            ++paints;
        });
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // The audio thread must be finished before the editor goes, and before glitched is judged.
    stop = true;
    audio.join();

    EXPECT_GE (paints, 20);
    EXPECT_GE (blocks.load(), 100);
    EXPECT_TRUE (glitched);

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        shown.reset();
        editor.reset();
    }));
}
} // namespace
