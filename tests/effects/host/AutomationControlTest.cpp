/*
 * Drives an automation editor against real and made-up processors and checks what its list,
 * sliders and graph do to the parameters' automators. Choosing a parameter in the list enables its
 * automator; once the message queue has been drained, the sliders and graph edit that automator's
 * own values, and later audio blocks follow them. Deleting the row disables the automator again.
 * The editor is built, used and destroyed on the message thread, while audio is rendered on the
 * test thread or a thread of its own. Each processor is declared before the editor that shows it,
 * so it is destroyed after it.
 */
#include "effects/host/AutomationControl.h"
#include "effects/host/EffectsHost.h"

#include "core/ParameterAutomator.h"
#include "core/TestProcessor.h"
#include "effects/EffectHarness.h"
#include "effects/dynamics/GainProcessor.h"
#include "engine/KettlerunProcFixture.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using testing_support::drainMessageQueue;
using testing_support::FactoryEffect;
using testing_support::runOnMessageThread;
using testing_support::ShownView;
using testing_support::TestProcessor;

namespace
{
juce::Rectangle<int> automationTestPlace()
{
    // Same 620 by 320 as the editor gives itself, moved 40 pixels in from the origin, so showing
    // it keeps its size.
    return { 40, 40, 620, 320 };
}

// An editor made as its owners make it: with new, deleted by its owner.
struct AutomationEditor
{
    AutomationEditor()
    {
        runOnMessageThread ([this]
        {
            // Comes first, so the style sheet is already there while the editor's constructor
            // runs.
            MySharedData::ensureStyleSheet();
            editor.reset (new AutomationControl());
        });
    }

    ~AutomationEditor()
    {
        // Emptied here so the editor is deleted on the message thread; the member's own destructor
        // then runs on the test's thread and finds nothing left to delete.
        runOnMessageThread ([this] { editor.reset(); });
    }

    AutomationControl* operator->() const { return editor.get(); }
    AutomationControl& operator*() const { return *editor; }

    std::unique_ptr<AutomationControl> editor;
};

// A processor with two groups of two parameters and one parameter of no group.
struct GroupedProcessor : TestProcessor
{
    GroupedProcessor() : TestProcessor ("Grouped")
    {
        // The order matters: the position in this list is the parameter index that the groups
        // below and the menu's item numbers refer to.
        for (auto name : { "Lo Freq", "Lo Gain", "Hi Freq", "Hi Gain", "Output" })
            addTestParameter (name);

        // First and last index, both inclusive: 0 to 1 takes in Lo Freq and Lo Gain, 2 to 3 the
        // two Hi parameters, and index 4, Output, stays outside.
        ObjectWithParamArray::addParameterGroup (0, 1, "Low");
        ObjectWithParamArray::addParameterGroup (2, 3, "High");
        registerParameters();
    }
};

// Two parameters named alike, then one other.
struct TwinProcessor : TestProcessor
{
    TwinProcessor() : TestProcessor ("Twins")
    {
        addTestParameter ("Level");
        addTestParameter ("Level 2")->setName ("Level"); // its own identifier, the same name
        addTestParameter ("Tone");
        registerParameters();
    }
};

TEST (AutomationControl, LaysItselfOutAtItsSizeAndKeepsToTwoThirdsOfItsWidth)
{
    AutomationEditor editor;

    // A failed ASSERT inside the lambda leaves just the lambda, so the outer ASSERT_TRUE checks
    // separately what runOnMessageThread reports.
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        EXPECT_EQ (editor->getName(), "Automation");
        EXPECT_EQ (editor->getTooltip(), "Automation Control\nAutomate this parameter");
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 620, 320));
        EXPECT_TRUE (editor->drawBackground);

        // The pieces meet edge to edge: the depth slider ends at x = 4 + 13 = 17, where the graph
        // starts, and the graph ends at y = 4 + 192 = 196, where the rate slider starts. The skew
        // and phase sliders share the value slider's 302 pixels, 151 each.
        const std::pair<juce::Component*, juce::Rectangle<int>> layout[] = {
            { &editor->graph, { 17, 4, 288, 192 } },
            { &editor->rateSlider, { 17, 196, 288, 13 } },
            { &editor->depthSlider, { 4, 4, 13, 192 } },
            { &editor->valueSlider, { 4, 213, 302, 52 } },
            { &editor->skewSlider, { 4, 265, 151, 52 } },
            { &editor->phaseSlider, { 155, 265, 151, 52 } },
            { &editor->list, { 309, 4, 303, 312 } },
        };

        for (const auto& [child, bounds] : layout)
            EXPECT_EQ (child->getBounds(), bounds) << child->getName();

        // Asks for more height than the width permits. The first size, 620 by 320, was under the
        // limit and stayed as it was, so this is an upper bound and not a fixed ratio.
        editor->setSize (620, 500);
        // 409 fits a factor of 0.66 (620 * 0.66 = 409.2, cut to a whole pixel); an exact two
        // thirds would give 413.
        EXPECT_EQ (editor->getHeight(), 409);
        // The list keeps a margin of 4 pixels above and below at any height, as 320 - 8 = 312 did
        // before.
        EXPECT_EQ (editor->list.getHeight(), 409 - 8);
    }));
}

TEST (AutomationControl, AnEffectWithoutAutomationShowsAnEmptyListAndUnboundModulationSliders)
{
    // The processor outlives the editor that shows its parameters, as owners keep it.
    FactoryEffect gain (GainProcessor::gainTypeCode);
    AutomationEditor editor;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        editor->setPlugin (gain.get());
        EXPECT_EQ (editor->getPlugin(), gain.get());
        EXPECT_EQ (editor->list.getNumRows(), 0);
        EXPECT_EQ (editor->list.getSelectedAutomator(), nullptr);
        // Centred across the list: (303 - 15) / 2 = 144.
        EXPECT_EQ (editor->list.getAddButton().getBounds(), juce::Rectangle<int> (144, 133, 15, 15));
        EXPECT_EQ (editor->list.getAddButton().getName(), "add");

        // An unbound slider still has a parameter object of its own, with no value behind it, so
        // getMidiParam() can be followed here without a null check.
        for (auto* slider : { &editor->depthSlider, &editor->rateSlider, &editor->skewSlider, &editor->phaseSlider })
            EXPECT_EQ (slider->getMidiParam()->getValueObject(), nullptr) << slider->getName();

        EXPECT_EQ (editor->graph.getGenerator(), nullptr);

        // The list's parameter pass leaves every parameter with an automator object, disabled.
        auto* automator = gain->parameters[0]->getExistingAutomator();
        ASSERT_NE (automator, nullptr);
        EXPECT_FALSE (automator->isEnabled());
    }));
}

TEST (AutomationControl, TheAddMenuGroupsTheParametersAndTintsEachGroup)
{
    // Locals are destroyed in reverse order, so the editor goes before the processor it points to.
    testing_support::MessageThreadOwned<GroupedProcessor> processor;
    AutomationEditor editor;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        editor->setPlugin (processor.object.get());
        // The menu is built without being shown, so its content can be read here; the choice a
        // user would make goes in through addMenuFinished in the other tests.
        const auto menu = editor->list.createAddMenu();

        juce::StringArray seen;
        std::vector<juce::Colour> colours;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSectionHeader)
            {
                // Headers go into the text in brackets and skip the rest of the loop, so colours
                // holds parameters alone and its index equals the parameter index.
                seen.add ("[" + item.text + "]");
                continue;
            }

            // The item number is the parameter index plus one, because a popup menu reports 0 when
            // it is dismissed: Lo Freq, index 0, is item 1.
            seen.add (item.text + "=" + juce::String (item.itemID));
            colours.push_back (item.colour);
        }

        EXPECT_EQ (seen.joinIntoString (" "), "[Low] Lo Freq=1 Lo Gain=2 [High] Hi Freq=3 Hi Gain=4 Output=5");
        // Fatal, because the five lines below index into the vector.
        ASSERT_EQ (colours.size(), 5u);

        // Each group turns the hue of this half-saturated text colour by another 0.1: Low, the
        // first, by 0.1 and High, the second, by 0.2.
        const auto base = editor->list.findColour (StyleSheet::textColorId).withSaturation (0.5f);
        EXPECT_EQ (colours[0], base.withRotatedHue (0.1f));
        EXPECT_EQ (colours[1], base.withRotatedHue (0.1f));
        EXPECT_EQ (colours[2], base.withRotatedHue (0.2f));
        EXPECT_EQ (colours[3], base.withRotatedHue (0.2f));
        EXPECT_EQ (colours[4], juce::Colour()) << "an item of no group keeps the menu's colour";
    }));
}

TEST (AutomationControl, AddingGainBindsTheSlidersAndTheGraphToItsAutomator)
{
    // The processor outlives the editor that shows its parameters, as owners keep it.
    FactoryEffect gain (GainProcessor::gainTypeCode);
    AutomationEditor editor;
    // Set in the first lambda and used by the later ones. It stays good throughout, as the
    // automator belongs to a parameter of gain, which outlives the editor.
    ParameterAutomator* automator = nullptr;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        editor->setPlugin (gain.get());
        editor->list.addMenuFinished (0);
        EXPECT_EQ (editor->list.getNumRows(), 0) << "a dismissed menu adds nothing";

        // Item 1 is parameter 0, the gain.
        editor->list.addMenuFinished (1);
        automator = gain->parameters[0]->getExistingAutomator();
        ASSERT_NE (automator, nullptr);
        EXPECT_TRUE (automator->isEnabled());
        EXPECT_EQ (editor->list.getRows(), juce::StringArray ("Gain"));
        EXPECT_EQ (editor->list.getSelectedAutomator(), automator);
        EXPECT_EQ (editor->list.getSelectedRow (0), 0);
    }));

    // The bindings are checked in a second visit to the message thread, after whatever the choice
    // above posted has been delivered.
    drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        EXPECT_EQ (editor->valueSlider.getMidiParam(), gain->parameters[0]);
        // Pointers are compared, not numbers: the slider must edit the automator's own value
        // object, since a copy with an equal value would never reach the sound.
        EXPECT_EQ (editor->depthSlider.getMidiParam()->getValueObject(), automator->getRangeValue());
        EXPECT_EQ (editor->rateSlider.getMidiParam()->getValueObject(), automator->getRateValue());
        EXPECT_EQ (editor->skewSlider.getMidiParam()->getValueObject(), automator->getSkewValue());
        EXPECT_EQ (editor->phaseSlider.getMidiParam()->getValueObject(), automator->getPhaseValue());
        EXPECT_FLOAT_EQ (editor->depthSlider.getMidiParam()->getPlainValue(), 50.0f);
        EXPECT_FLOAT_EQ (editor->skewSlider.getMidiParam()->getPlainValue(), 0.0f);
        EXPECT_FLOAT_EQ (editor->phaseSlider.getMidiParam()->getPlainValue(), 0.0f);
        EXPECT_TRUE (automator->getRateValue()->isTempoMode()) << "the rate runs in measures";

        EXPECT_EQ (editor->graph.getGenerator(), &automator->getOscillator());
        // The graph shares the two sliders' parameters, so dragging on its pad and moving a slider
        // change the same values.
        EXPECT_EQ (editor->graph.xParam, editor->rateSlider.getMidiParam());
        EXPECT_EQ (editor->graph.yParam, editor->depthSlider.getMidiParam());
        EXPECT_EQ (editor->graph.waveCombo.selectedIndex, automator->getOscillator().getWaveType());

        editor->graph.waveCombo.setSelectedIndex (WaveGenerator::triangle);
    }));

    // The new wave type is read only after the queue has run, so the check holds whether the combo
    // box reports its change at once or by message.
    drainMessageQueue();
    EXPECT_EQ (automator->getOscillator().getWaveType(), (int) WaveGenerator::triangle);

    // The graph's pad moves the automator's depth and rate.
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        ShownView shown (*editor, automationTestPlace());
        // The top left corner is the extreme of both axes: the top gives the full depth of 100,
        // the left edge the lowest rate, 1/64 of a measure.
        shown.mouseDown ({ 0, 0 }, &editor->graph);
        EXPECT_TRUE (automator->getRangeValue()->isGesture());
        EXPECT_FLOAT_EQ (automator->getRangeValue()->getValue(), 100.0f);
        EXPECT_NEAR (automator->getRateValue()->getValue(), 1.0f / 64.0f, 1.0e-6f);
        // The gesture opened by the press has to close with the release, so a host sees the whole
        // drag as one edit.
        shown.mouseUp ({ 0, 0 }, &editor->graph);
        EXPECT_FALSE (automator->getRangeValue()->isGesture());
    }));
}

TEST (AutomationControl, DeleteDisablesTheRowsAutomatorAndLeavesTheSlidersBound)
{
    // The processor outlives the editor that shows its parameters, as owners keep it.
    FactoryEffect gain (GainProcessor::gainTypeCode);
    AutomationEditor editor;

    ASSERT_TRUE (runOnMessageThread ([&] { editor->setPlugin (gain.get()); editor->list.addMenuFinished (1); }));
    drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto* automator = gain->parameters[0]->getExistingAutomator();
        editor->list.selectRow (0);
        // The key acts on the selected row, hence selectRow before it; true means the list has
        // used the key.
        EXPECT_TRUE (editor->list.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));

        // The automator is disabled, not destroyed, so the pointer taken above is still good and
        // the sliders can stay bound to it.
        EXPECT_FALSE (automator->isEnabled());
        EXPECT_EQ (editor->list.getNumRows(), 0);
        EXPECT_EQ (editor->list.getChosenRow(), -1);
        EXPECT_EQ (editor->list.getSelectedAutomator(), automator) << "the selection stays";
        EXPECT_EQ (editor->depthSlider.getMidiParam()->getValueObject(), automator->getRangeValue());

        // The processor's next change keeps it out.
        gain->sendSynchronousChangeMessage();
        EXPECT_EQ (editor->list.getNumRows(), 0);

        // Nothing for no row.
        editor->list.deleteKeyPressed (-1);
    }));
}

TEST (AutomationControl, RowsFollowTheProcessorAndOutliveADetachedEditor)
{
    testing_support::MessageThreadOwned<TwinProcessor> processor;
    AutomationEditor editor;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        editor->setPlugin (processor.object.get());
        auto& twins = *processor;

        // Two parameters of one name are one row, whichever of them is automated.
        editor->list.setAutomated (0, true);
        // A synchronous message calls the listeners before it returns, so the rows can be checked
        // on the next line without draining the queue.
        twins.sendSynchronousChangeMessage();
        EXPECT_EQ (editor->list.getRows(), juce::StringArray ("Level"));
        EXPECT_TRUE (twins.parameters[0]->isAutomated());
        EXPECT_FALSE (twins.parameters[1]->isAutomated()) << "each keeps its own enabled state";

        editor->list.setAutomated (0, false);
        // The other twin now carries the automation alone. Rows are names without duplicates, so
        // the list reads the same as before.
        twins.parameters[1]->getAutomator()->setEnabled (true);
        twins.sendSynchronousChangeMessage();
        EXPECT_EQ (editor->list.getRows(), juce::StringArray ("Level"));

        // An automator enabled elsewhere (a loaded state) shows at the processor's next change.
        juce::ValueTree loaded ("Automator");
        loaded.setProperty ("enabled", true, nullptr);
        twins.parameters[2]->getAutomator()->loadState (loaded);
        // Still one row: loading a state does not refresh the list by itself.
        EXPECT_EQ (editor->list.getNumRows(), 1);
        twins.sendSynchronousChangeMessage();
        EXPECT_EQ (editor->list.getRows(), juce::StringArray ({ "Level", "Tone" }));

        // Without a processor the rows stay.
        editor->setPlugin (nullptr);
        EXPECT_EQ (editor->getPlugin(), nullptr);
        EXPECT_EQ (editor->list.getRows(), juce::StringArray ({ "Level", "Tone" }));

    }));
}

// 10 ms RMS levels of a rendered signal.
std::vector<double> automationTestLevels (const std::vector<float>& signal, int window)
{
    std::vector<double> levels;

    // Takes whole windows and drops a shorter rest, so each level averages the same number of
    // samples. 176640 samples in windows of 441 give 400 levels. The window must be greater than
    // zero, or start would never advance.
    for (size_t start = 0; start + (size_t) window <= signal.size(); start += (size_t) window)
    {
        double sum = 0.0;

        for (int k = 0; k < window; ++k)
            sum += (double) signal[start + (size_t) k] * signal[start + (size_t) k];

        levels.push_back (std::sqrt (sum / window));
    }

    return levels;
}

// The lag (in windows) of the strongest repeat of the levels between min and max lag.
int automationTestPeriod (const std::vector<double>& levels, int minLag, int maxLag)
{
    // The mean is taken off first. Otherwise the constant part of the levels would add its square
    // to the score at every lag and bury the differences between them.
    double mean = 0.0;

    for (auto v : levels)
        mean += v;

    mean /= (double) levels.size();
    int best = 0;
    double bestScore = -1.0e30;

    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double score = 0.0;

        for (size_t i = 0; i + (size_t) lag < levels.size(); ++i)
            score += (levels[i] - mean) * (levels[i + (size_t) lag] - mean);

        // Longer lags have fewer pairs to add up: with 400 levels, lag 50 has 350 and lag 150 has
        // 250. Dividing by that number makes the scores comparable. There must be more levels than
        // maxLag, as the subtraction is unsigned.
        score /= (double) (levels.size() - (size_t) lag);

        // Strictly greater, so of two equal scores the shorter lag wins.
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }

    return best;
}

std::vector<float> automationTestRender (InternalPlugin& effect, int samples)
{
    std::vector<float> out;
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    // Renders whole blocks, so the result can be longer than asked: 22050 samples take 44 blocks,
    // which is 22528.
    for (int done = 0; done < samples; done += 512)
    {
        // Filled anew for each block, because processBlock writes its output over the input. With
        // a constant 0.5 going in, any movement in the output comes from the effect.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 512);

        effect.processBlock (block, midi);
        // Keeps the first channel alone; both were given the same input.
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
    }

    return out;
}

TEST (AutomationControl, GainAutomatedAtHalfAMeasureRepeatsEverySecondUntilDeleted)
{
    // The processor outlives the editor that shows its parameters, as owners keep it.
    FactoryEffect gain (GainProcessor::gainTypeCode);
    AutomationEditor editor;
    // Sets the unit of the measured period: a lag of 100 windows is one second at 44100 Hz.
    constexpr int window = 441; // 10 ms

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        editor->setPlugin (gain.get());
        editor->list.addMenuFinished (1);
    }));
    drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        editor->depthSlider.getMidiParam()->setPlainValue (100.0f);
        editor->rateSlider.getMidiParam()->setPlainValue (0.5f); // measures
    }));

    // Let the fade-in of the first blocks pass before measuring.
    automationTestRender (*gain, 44100 / 2);
    const auto levels = automationTestLevels (automationTestRender (*gain, 4 * 44100), window);
    // About 400 levels are expected; this also guarantees enough of them for lags up to 150.
    ASSERT_GE (levels.size(), 390u);

    // These are iterators into levels, so the vector has to be a named local that outlives them.
    const auto [low, high] = std::minmax_element (levels.begin(), levels.end());
    EXPECT_GT (*high - *low, 0.1) << "the gain swings";

    // 120 BPM in 4/4: half a measure is one second, 100 windows (±1 %).
    EXPECT_NEAR (automationTestPeriod (levels, 50, 150), 100, 1);

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        editor->list.selectRow (0);
        editor->list.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    }));

    // This half second is thrown away, so the change from the automated to the base gain is not
    // measured as a swing.
    automationTestRender (*gain, 44100 / 2);
    const auto after = automationTestLevels (automationTestRender (*gain, 44100), window);
    const auto [stillLow, stillHigh] = std::minmax_element (after.begin(), after.end());
    EXPECT_LT (*stillHigh - *stillLow, 1.0e-4) << "the level stays at the base value";
    EXPECT_NEAR (*stillHigh, 0.5, 0.01) << "0 dB, the gain's own value";
}

TEST (AutomationControl, ThePlayersAutomationSectionListsItsParameters)
{
    testing_support::RunningKettlerun kettle;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto* player = kettle.proc->players[0];
        auto* host = player->getEffectsHost();
        ASSERT_NE (host, nullptr);
        EXPECT_EQ (host->getSectionNames()[6], "Automation");

        // The caller owns the new component, so it is held here and deleted on the message thread
        // before the player it shows.
        std::unique_ptr<juce::Component> section (host->createSectionComponent (6));
        auto* automation = dynamic_cast<AutomationControl*> (section.get());
        ASSERT_NE (automation, nullptr);
        EXPECT_EQ (automation->getPlugin(), player);

        int items = 0;
        const auto menu = automation->list.createAddMenu();

        // Section headers are items to the iterator too; leaving them out makes the count one per
        // parameter, to be compared with the player's own list.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSectionHeader)
                ++items;

        EXPECT_EQ (items, 42);
        EXPECT_EQ (player->getParameters().size(), 42);
        // An index without a section gives null instead of some default component.
        EXPECT_EQ (host->createSectionComponent (9), nullptr);
    }));
}
} // namespace

namespace
{
// An owner as the editor's creators are: it holds the editor through a safe
// pointer and deletes it only while it exists.
struct AutomationOwner : juce::Component
{
    AutomationOwner()
    {
        editor = new AutomationControl();
        // Adding a child does not hand over ownership, so the editor still has to be deleted by
        // this class.
        addAndMakeVisible (editor.getComponent());
    }

    ~AutomationOwner() override
    {
        // The safe pointer turns null when the editor is deleted by someone else; without this
        // test the editor would be deleted twice.
        if (auto* e = editor.getComponent())
            delete e;
    }

    juce::Component::SafePointer<AutomationControl> editor;
};

TEST (AutomationControlLifetime, AnEditorStillOwnedAtShutdownIsDeletedOnce)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        auto owner = std::make_unique<AutomationOwner>();
        ASSERT_NE (owner->editor.getComponent(), nullptr);

        // What the framework does at shutdown, while the owner still holds the editor.
        juce::DeletedAtShutdown::deleteAll();
        EXPECT_EQ (owner->editor.getComponent(), nullptr);
        // A component takes itself out of its parent as it is destroyed, so the owner is left with
        // no dangling child.
        EXPECT_EQ (owner->getNumChildComponents(), 0);

        owner.reset(); // deletes nothing more
    }));
}

TEST (AutomationControlThreads, AddingAndDeletingAutomationWhileTheAudioThreadRenders)
{
    FactoryEffect gain (GainProcessor::gainTypeCode);
    AutomationEditor editor;
    // Shared by the two threads, hence atomic; the audio loop looks at it once per block.
    std::atomic<bool> stop { false };

    // Done before the audio thread starts, so the rounds below race the renderer with adding,
    // editing and deleting alone.
    ASSERT_TRUE (runOnMessageThread ([&] { editor->setPlugin (gain.get()); }));

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 512);

            gain->processBlock (block, midi);
        }
    });

    // Each round adds the automation, changes all its settings, lets audio run and deletes it
    // again, so the renderer meets the automator in both states many times.
    for (int round = 0; round < 40; ++round)
    {
        ASSERT_TRUE (runOnMessageThread ([&, round]
        {
            editor->list.addMenuFinished (1);
            editor->depthSlider.getMidiParam()->setPlainValue ((float) (round % 100));
            editor->rateSlider.getMidiParam()->setPlainValue (round % 2 == 0 ? 0.25f : 1.0f);
            editor->skewSlider.getMidiParam()->setPlainValue ((float) (round % 50));
            // Steps through the wave indices 0 to 5 and starts over.
            editor->graph.waveCombo.setSelectedIndex (round % 6);
        }));

        // Gives the audio thread time to render blocks with the automation on before it is
        // removed.
        juce::Thread::sleep (5);

        ASSERT_TRUE (runOnMessageThread ([&]
        {
            // A snapshot makes the graph paint at once, so it draws its wave while the audio
            // thread is rendering.
            editor->graph.createComponentSnapshot (editor->graph.getLocalBounds());
            editor->list.selectRow (0);
            editor->list.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
        }));
    }

    stop = true;
    // Joined before the checks and before gain is destroyed, so no block is still being processed
    // in it.
    audio.join();
    testing_support::drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // The last round ended with a deletion, so neither a row nor an enabled automator may be
        // left.
        EXPECT_EQ (editor->list.getNumRows(), 0);
        EXPECT_FALSE (gain->parameters[0]->isAutomated());
    }));
}
} // namespace
