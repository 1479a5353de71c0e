/*
 * Drives a slider with pointer events, parameter changes and timer ticks, and checks the parameter
 * behind it, the host's gesture record, the label and the drawn pixels. Outside the last test the
 * slider stands on a ShownSlider stage, which also supplies the processor and parameters.
 * Components are touched inside runOnMessageThread, and effects that arrive as messages are
 * checked between such calls, with waitFor or after drainMessageQueue. Tests that need a key held
 * change juce::ModifierKeys::currentModifiers, which is shared by the whole process, and put it
 * back afterwards.
 */
#include "ui/look/SliderStage.h"

#include "support/RepaintRequests.h"

#include "core/HostedProcessor.h"
#include "core/MidiMapEntry.h"
#include "core/ParameterNotifier.h"
#include "core/ParameterAutomator.h"
#include "plugin/MySharedData.h"
#include "ui/look/TH_Button.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::ShownSlider;
using testing_support::waitFor;

namespace
{
// Combines the left button with further modifier flags by bitwise or, so extra may hold several
// flags at once. Zero means a plain left press.
juce::ModifierKeys sliderTestButtons (int extra = 0)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
}

// Given no parameter, the slider still has one to move, named "none" and ranging from 0 to 1. On
// the 100 by 40 bar a press at x 60 stands for 60 / 100 = 0.6; the tolerance of 0.005 is half a
// pixel's worth.
TEST (TH_Slider, WithoutParameterMovesItsOwnNonePlaceholder)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto& slider = s->show (nullptr, 100, 40);
        auto* param = slider.getMidiParam();
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (slider.getName(), "none");
        EXPECT_EQ (param->getName(), "none");
        EXPECT_FLOAT_EQ (slider.getRangeStart(), 0.0f);
        EXPECT_FLOAT_EQ (slider.getRangeEnd(), 1.0f);

        s->shown->click ({ 60, 20 }, &slider);
        EXPECT_NEAR (param->getValue(), 0.6f, 0.005f);
    }));
}

TEST (TH_Slider, BoundToCrossfadeShowsItsNameInAChildLabel)
{
    ShownSlider s;
    // A SafePointer, because the label is read again in later message-thread calls. It turns null
    // if the label is deleted in the meantime, and the condition below tests for that.
    juce::Component::SafePointer<NameAndValueLabel> label;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto& slider = s->show (s->procParam ("Crossfade"), 60, 60);
        EXPECT_EQ (slider.getName(), "Crossfade");
        label = slider.getNameLabel();
        ASSERT_NE (label.getComponent(), nullptr);
        EXPECT_EQ (label->getParentComponent(), &slider);
        EXPECT_EQ (label->getName(), "Crossfade");
        EXPECT_TRUE (label->isVisible());
    }));

    // A new label shows the value for its first second, then the name.
    EXPECT_TRUE (waitFor ([&]
    {
        bool named = false;
        runOnMessageThread ([&] { named = label != nullptr && label->getText() == "Crossfade"; });
        return named;
    }));
}

// The label's place depends on both style and shape. In style 7 the square slider gets a strip 12
// high, set 5 down, while the two long shapes give their whole area to the label. Styles 1 and 0
// get a strip 12 high at the very top.
TEST (TH_Slider, LaysOutItsLabelByShapeAndStyle)
{
    struct Case
    {
        int w, h, style;
        juce::Rectangle<int> label;
    };

    const Case cases[] = {
        { 60, 60, 7, { 0, 5, 60, 12 } },
        { 100, 40, 7, { 0, 0, 100, 40 } },
        { 40, 100, 7, { 0, 0, 40, 100 } },
        { 30, 120, 1, { 0, 0, 30, 12 } },
        { 120, 24, 0, { 0, 0, 120, 12 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " style " + juce::String (c.style));
        // Each case has a stage of its own, so no size or style carries over from the one before.
        ShownSlider s;
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            auto& slider = s->show (s->procParam ("Crossfade"), c.w, c.h, c.style);
            EXPECT_EQ (slider.getNameLabel()->getBounds(), c.label);
        }));
    }

    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto& slider = s->show (nullptr, 60, 60);
        slider.setSize (6, 6);
        EXPECT_EQ (slider.getWidth(), 10);
        EXPECT_EQ (slider.getHeight(), 10);

        // The style has to change before the second setSize, since the minimum is applied
        // according to the style in force at that call.
        slider.sliderStyle = 0;
        slider.setSize (6, 6);
        EXPECT_EQ (slider.getWidth(), 6); // only the knob-or-bar style keeps its minimum
    }));
}

// Bars and faders take the pressed place itself as the value: x 25 of 100 is 0.25, and in upright
// shapes the value grows upwards, so y 30 of 120 is (120 - 30) / 120 = 0.75. Knobs move relative
// to where they stood: 30 right and 30 up add 0.2, or a tenth of that, 0.02, with Shift. Twice
// that way from 0.9 would reach 1.3 and stops at 1.0.
TEST (TH_Slider, DragRulesByShapeStyleAndModifiers)
{
    enum Input
    {
        press,
        dragBy,
        dragByWithShift
    };

    struct Case
    {
        const char* what;
        int w, h, style;
        bool knob;
        float start;
        Input input;
        juce::Point<int> at; // the press point, or the drag's offset from the centre
        float expected;
    };

    const Case cases[] = {
        { "bar, press at x 25", 100, 40, 7, false, 0.0f, press, { 25, 20 }, 0.25f },
        { "tall bar, press at y 75", 40, 100, 7, false, 0.0f, press, { 20, 75 }, 0.25f },
        { "knob, drag", 60, 60, 7, false, 0.5f, dragBy, { 30, -30 }, 0.7f },
        { "forced knob, drag", 100, 40, 7, true, 0.5f, dragBy, { 30, -30 }, 0.7f },
        { "fader, press at y 30", 30, 120, 1, false, 0.0f, press, { 15, 30 }, 0.75f },
        { "knob, fine drag", 60, 60, 7, false, 0.5f, dragByWithShift, { 30, -30 }, 0.52f },
        { "knob, drag past the end", 60, 60, 7, false, 0.9f, dragBy, { 60, -60 }, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ShownSlider s;
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            auto* param = s->ownParam ("Knob");
            // The start value is set before the slider is shown, so the press already finds the
            // knob standing there.
            param->setNormalisedValue (c.start, false, 0.0);
            auto& slider = s->show (param, c.w, c.h, c.style, c.knob);
            auto& view = *s->shown;

            if (c.input == press)
            {
                view.click (c.at, &slider);
            }
            else
            {
                // The keys held come from the keyboard's state, as the display reports it.
                const auto keys = juce::ModifierKeys::currentModifiers;

                if (c.input == dragByWithShift)
                    juce::ModifierKeys::currentModifiers = keys.withFlags (juce::ModifierKeys::shiftModifier);

                const auto from = s->centre();
                const auto mods = sliderTestButtons (c.input == dragByWithShift ? juce::ModifierKeys::shiftModifier : 0);
                view.mouseDown (from, &slider, mods);
                // The drag passes through its halfway point first. The expected value belongs to
                // the whole offset, so the intermediate event must not add travel of its own.
                view.mouseDrag (from + c.at / 2, &slider, mods);
                view.mouseDrag (from + c.at, &slider, mods);
                view.mouseUp (from + c.at, &slider);
                // Puts the real key state back, or Shift would stay held for the cases and tests
                // that follow.
                juce::ModifierKeys::currentModifiers = keys;
            }

            EXPECT_NEAR (param->getValue(), c.expected, 0.005f);
        }));
    }
}

TEST (TH_Slider, AnInvertedKnobStartsItsDragWhereItStands)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto* param = s->ownParam ("Knob");
        param->setNormalisedValue (0.3f, false, 0.0);
        param->setInverted (true); // its control value is now 0.7
        auto& slider = s->show (param, 60, 60);
        const auto from = s->centre();
        // The press alone must leave the value at 0.7; a drag that started from the uninverted 0.3
        // would make the knob jump. Moving 15 right and 15 up then adds 0.1, half of what the 30
        // by 30 drag adds in the test of the drag rules.
        s->shown->mouseDown (from, &slider);
        EXPECT_NEAR (param->getValue(), 0.7f, 0.005f);
        s->shown->mouseDrag (from + juce::Point<int> (15, -15), &slider);
        s->shown->mouseUp (from + juce::Point<int> (15, -15), &slider);
        EXPECT_NEAR (param->getValue(), 0.8f, 0.005f);
    }));
}

// Common ground for the gesture tests: a slider on the processor's own Crossfade parameter and a
// recorder listening to that processor as a host would. The slider starts out inactive, and its
// enabled state is what the tests read to see whether it is active.
class TH_SliderGestures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            param = s->procParam ("Crossfade");
            ASSERT_NE (param, nullptr);
            s->proc->addListener (&host);
            param->setHeld (false);
            s->show (param, 60, 60);
        }));
        // Change messages left over from the set-up are delivered now, so they cannot alter the
        // slider's state in the middle of a test.
        testing_support::drainMessageQueue();
    }

    void TearDown() override
    {
        // Must come before the members are destroyed. They go in reverse order of declaration, so
        // the recorder dies before the stage with the processor, which would otherwise still hold
        // it as a listener.
        runOnMessageThread ([this] { s->proc->removeListener (&host); });
    }

    bool sliderEnabled()
    {
        bool enabled = true;
        runOnMessageThread ([&] { enabled = s->slider->isEnabled(); });
        return enabled;
    }

    using Kind = testing_support::HostRecorder::Kind;

    ShownSlider s;
    MidiParam* param = nullptr;
    testing_support::HostRecorder host;
};

// The slider's state changes within the press and the release themselves and is read straight
// away, while the host's notices are waited for. The last check counts the beginnings again, to
// catch a second one caused by the release.
TEST_F (TH_SliderGestures, PressActivatesAndBeginsOneGestureReleaseEndsIt)
{
    EXPECT_FALSE (sliderEnabled());

    ASSERT_TRUE (runOnMessageThread ([&] { s->shown->mouseDown (s->centre(), s->slider.get()); }));
    EXPECT_TRUE (sliderEnabled());
    EXPECT_TRUE (waitFor ([&] { return host.count (Kind::gestureBegin) == 1; }));

    ASSERT_TRUE (runOnMessageThread ([&] { s->shown->mouseUp (s->centre(), s->slider.get()); }));
    EXPECT_FALSE (sliderEnabled());
    EXPECT_TRUE (waitFor ([&] { return host.count (Kind::gestureEnd) == 1; }));
    EXPECT_EQ (host.count (Kind::gestureBegin), 1);
}

TEST_F (TH_SliderGestures, HeldParameterActivatesAtItsNextChangeMessage)
{
    EXPECT_FALSE (sliderEnabled());
    // Here no pointer is involved: holding the parameter is enough. The slider learns of it
    // through a message, hence the waiting after each change, unlike with a press.
    ASSERT_TRUE (runOnMessageThread ([&] { param->setHeld (true); }));
    EXPECT_TRUE (waitFor ([&] { return sliderEnabled(); }));

    ASSERT_TRUE (runOnMessageThread ([&] { param->setHeld (false); }));
    EXPECT_TRUE (waitFor ([&] { return ! sliderEnabled(); }));
}

TEST_F (TH_SliderGestures, DoubleClickSetsTheDefaultAndClosesEveryGesture)
{
    float expected = 0.0f;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        param->setNormalisedValue (0.9f, false, 0.0);
        // The default goes through applySkew to be on the same scale as getValue, with which it is
        // compared. The parameter is first moved to 0.9 so that the reset has something to change.
        expected = param->applySkew (param->getDefaultValue());
        auto* slider = s->slider.get();
        const auto at = s->centre();
        // All four events are sent in one call, so the second press follows the first closely
        // enough to count as a double click.
        s->shown->mouseDown (at, slider);
        s->shown->mouseUp (at, slider);
        s->shown->mouseDown (at, slider);
        s->shown->mouseUp (at, slider);
    }));

    float value = -1.0f;
    ASSERT_TRUE (runOnMessageThread ([&] { value = param->getValue(); }));
    EXPECT_NEAR (value, expected, 0.005f);

    // Each press and the double click itself open and close gestures: they balance.
    EXPECT_TRUE (waitFor ([&]
    {
        // Balance alone would also hold with nothing recorded, 0 == 0, so at least one beginning
        // is required as well. The parameter must also have stopped gesturing, which rules out a
        // moment between two gestures.
        bool gesturing = true;
        runOnMessageThread ([&] { gesturing = param->isGesturing(); });
        return ! gesturing && host.count (Kind::gestureBegin) > 0
               && host.count (Kind::gestureBegin) == host.count (Kind::gestureEnd);
    }));
    EXPECT_FALSE (sliderEnabled());
}

TEST_F (TH_SliderGestures, RightPressUnderADisabledParentDoesNothing)
{
    // Starts at -1, a count that cannot occur, so the 0 expected below must have been read from
    // the modal manager.
    int modal = -1;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        s->top.setEnabled (false);
        s->shown->mouseDown (s->centre(), s->slider.get(), juce::ModifierKeys::rightButtonModifier);
        s->shown->mouseUp (s->centre(), s->slider.get());
    }));
    // Gives a menu or gesture that was merely posted the chance to appear before its absence is
    // checked.
    testing_support::drainMessageQueue();
    ASSERT_TRUE (runOnMessageThread ([&] { modal = juce::ModalComponentManager::getInstance()->getNumModalComponents(); }));
    EXPECT_EQ (modal, 0);
    EXPECT_EQ (host.count (Kind::gestureBegin), 0);
    EXPECT_FALSE (sliderEnabled());
}

TEST_F (TH_SliderGestures, RightPressOnAnEnabledSliderOpensTheMenu)
{
    // A menu of a process without the display's focus closes at its first look
    // at the pointer: the window takes the focus, and the menu is checked in
    // the same call that opens it.
    int modal = 0;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        ASSERT_TRUE (s->shown->takeFocus());
        s->shown->mouseDown (s->centre(), s->slider.get(), juce::ModifierKeys::rightButtonModifier);
        s->shown->mouseUp (s->centre(), s->slider.get());
        // The count is read before the menu is dismissed, and the menu is dismissed before the
        // call ends, so it does not linger into another test. A right press must not begin a
        // gesture either.
        modal = juce::ModalComponentManager::getInstance()->getNumModalComponents();
        juce::PopupMenu::dismissAllActiveMenus();
    }));

    EXPECT_GT (modal, 0);
    EXPECT_EQ (host.count (Kind::gestureBegin), 0);
}
} // namespace

namespace
{
// Ctrl+press on the slider's centre, with Ctrl held as the display would report it.
void sliderCtrlPress (testing_support::SliderStage& stage)
{
    // The key state is saved and restored around the press. Ctrl is given both here and in the
    // event's own modifiers, so code that asks either one sees it held.
    const auto keys = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = keys.withFlags (juce::ModifierKeys::ctrlModifier);
    stage.shown->mouseDown (stage.centre(), stage.slider.get(), sliderTestButtons (juce::ModifierKeys::ctrlModifier));
    stage.shown->mouseUp (stage.centre(), stage.slider.get());
    juce::ModifierKeys::currentModifiers = keys;
}

// Runs in three message-thread calls with the queue drained in between: open the editor, type and
// post the closing key, check the outcome. The steps cannot share one call, because the change
// message and the posted key are delivered only when the queue runs.
TEST (TH_SliderTypedValue, CtrlPressOpensTheEditorAndARatioTakesTheTypedNumber)
{
    struct Case
    {
        const char* typed;
        float expectedPlain;
        // Defaults to false, so only the row that ends with Escape has to name it. That row types
        // 8, which Return would have stored as 1 - 1/8 = 0.875, so an unchanged 0.5 shows that the
        // text was dropped.
        bool escape = false;
    };

    // The ratio 4:1 is stored as 1 - 1/4; anything but a plain number sets
    // nothing, and so does the unchanged opening text (the stored 0.5, which as
    // a ratio would be 2:1 less than the value shown) or Escape.
    const Case cases[] = { { "4", 0.75f }, { "4k", 0.5f }, { "", 0.5f }, { "0.5", 0.5f },
                           { "-", 0.5f }, { "1..2", 0.5f }, { "8", 0.5f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        ShownSlider s;
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            auto* param = s->ownParam ("Ratio");
            param->setValueTextPrefix (":1");
            param->setPlainValue (0.5f);
            param->setHeld (false);
            s->show (param, 60, 60);
            sliderCtrlPress (*s.stage);

            auto* label = s->slider->getNameLabel();
            auto* editor = label->getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (editor->getText(), juce::String (0.5f));
            EXPECT_TRUE (s->slider->isEnabled()); // the release leaves the editor open
            param->setHeld (false);                // and so does a change message meanwhile
        }));
        // Delivers the change message of setHeld (false). Without an open editor such a message
        // makes the slider inactive; the next call checks that editor and slider both survived it.
        testing_support::drainMessageQueue();
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            auto* editor = s->slider->getNameLabel()->getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            EXPECT_TRUE (s->slider->isEnabled());

            editor->setText (c.typed, true);
            editor->keyPressed (juce::KeyPress (c.escape ? juce::KeyPress::escapeKey : juce::KeyPress::returnKey)); // posts the key
        }));
        testing_support::drainMessageQueue();
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            auto* param = s->slider->getMidiParam();
            EXPECT_FALSE (s->slider->getNameLabel()->isBeingEdited());
            EXPECT_NEAR (param->getPlainValue(), c.expectedPlain, 1.0e-5f);
            // With the editor closed, nothing keeps the slider active any longer, whether the text
            // was taken or not.
            EXPECT_FALSE (s->slider->isEnabled());
        }));
    }
}

// Draws the slider into an image without going through the window. At scale 1 an image pixel is
// one unit of the slider, so a slider of 60 by 60 gives 3600 pixels to count.
juce::Image sliderRender (TH_Slider& slider)
{
    return slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);
}

// Pixels of about the given hue, saturated and bright enough to read as it.
int sliderPixelsOfHue (const juce::Image& image, juce::Colour target)
{
    int n = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            auto hueDistance = std::abs (c.getHue() - target.getHue());
            // Hue is a circle from 0 to 1, so the shorter way round counts. Hues 0.98 and 0.01 are
            // 0.97 apart one way and 0.03 the other, which is within the limit of 0.04.
            hueDistance = juce::jmin (hueDistance, 1.0f - hueDistance);

            if (c.getAlpha() > 40 && c.getSaturation() > 0.5f && c.getBrightness() > 0.3f && hueDistance < 0.04f)
                ++n;
        }

    return n;
}

// The idle picture is counted first, because the ordinary drawing may already contain some green
// or orange. Later counts are compared with it: clearly more, by over 50 pixels, means a glow, and
// up to 5 more passes as no change.
TEST (TH_SliderLearning, GlowsGreenWithoutMappingsOrangeWithOneAndNotWhenIdle)
{
    ShownSlider s;
    const juce::Colour green (0xff008000), orange (0xffffa500);
    int idleGreen = 0, idleOrange = 0;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto& slider = s->show (s->ownParam ("Knob"), 60, 60);
        const auto idle = sliderRender (slider);
        idleGreen = sliderPixelsOfHue (idle, green);
        idleOrange = sliderPixelsOfHue (idle, orange);
        EXPECT_EQ (slider.getComponentEffect(), nullptr);
        slider.getMidiParam()->startLearning();
    }));

    // The glow is a component effect that is not expected at once, so the test waits until the
    // slider has one before rendering it.
    ASSERT_TRUE (waitFor ([&]
    {
        bool glowing = false;
        runOnMessageThread ([&] { glowing = s->slider->getComponentEffect() != nullptr; });
        return glowing;
    }));

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        const auto learning = sliderRender (*s->slider);
        EXPECT_GT (sliderPixelsOfHue (learning, green), idleGreen + 50);
        EXPECT_LE (sliderPixelsOfHue (learning, orange), idleOrange + 5);

        // A mapping ends learning; learning again shows it mapped.
        s->slider->getMidiParam()->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 10), {}));
        s->slider->getMidiParam()->startLearning();
    }));

    testing_support::drainMessageQueue();

    // The effect's presence would not tell the two colours apart, so this wait renders again each
    // time and counts the orange pixels.
    ASSERT_TRUE (waitFor ([&]
    {
        int orangeNow = 0;
        runOnMessageThread ([&] { orangeNow = sliderPixelsOfHue (sliderRender (*s->slider), orange); });
        return orangeNow > idleOrange + 50;
    }));
}

// Ticks of the slider's timer are given by hand and the repaints it asks for
// counted, so no stretch of time has to pass and the display repainting the
// window (a late expose, another window uncovering it) cannot count as the
// slider's.
TEST (TH_SliderRepaints, OnlyWhileItsAutomatorRuns)
{
    ShownSlider s;
    // Set once the slider is shown and used by every later count, so the slider must stay the same
    // one throughout the test.
    testing_support::RepaintRequests* requests = nullptr;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto& slider = s->show (s->ownParam ("Knob"), 60, 60);
        EXPECT_TRUE (slider.isTimerRunning());
        ASSERT_NE (slider.getNameLabel(), nullptr);
        requests = &testing_support::RepaintRequests::countFor (slider);
    }));

    // Lets the parameter's change messages arrive and ends the label's value
    // display now rather than after its second.
    const auto settle = [&]
    {
        // The order matters: pending parameter notices go out first, then the queue is emptied,
        // and only then is the label ticked. The name is thus checked with no change message
        // outstanding.
        EXPECT_TRUE (waitFor ([] { return ! ParameterNotifier::isPending(); }));
        testing_support::drainMessageQueue();
        runOnMessageThread ([&]
        {
            auto* label = s->slider->getNameLabel();
            label->timerCallback();
            EXPECT_EQ (label->getText(), "Knob");
        });
    };
    // Of ten ticks, those after which the slider asked to be repainted.
    const auto ticksThatRepainted = [&]
    {
        int repainted = 0;
        runOnMessageThread ([&]
        {
            // A tick scores 1 however many repaints it asks for, so 10 means that each tick asked
            // for at least one, and 0 that none did.
            for (int i = 0; i < 10; ++i)
                repainted += requests->during ([&] { s->slider->timerCallback(); }) > 0 ? 1 : 0;
        });
        return repainted;
    };

    settle();
    EXPECT_EQ (ticksThatRepainted(), 0) << "idle";

    ASSERT_TRUE (runOnMessageThread ([&] { s->slider->getMidiParam()->getAutomator()->setEnabled (true); }));
    EXPECT_EQ (ticksThatRepainted(), 10) << "automated: a repaint at every tick";

    ASSERT_TRUE (runOnMessageThread ([&] { s->slider->getMidiParam()->getAutomator()->setEnabled (false); }));
    // Settles again after the automation stops, so that repaints caused by its last changes are
    // not charged to the idle ticks.
    settle();
    EXPECT_EQ (ticksThatRepainted(), 0) << "automation stopped";

    // What it asks for is painted.
    int paintsBefore = 0;
    runOnMessageThread ([&]
    {
        // The count is taken in the same call as the repaint request, so the window cannot paint
        // in between. A higher count later therefore means a paint after this point.
        paintsBefore = s->slider->paintCount;
        s->slider->repaint();
    });
    EXPECT_TRUE (waitFor ([&]
    {
        int paints = 0;
        runOnMessageThread ([&] { paints = s->slider->paintCount; });
        return paints > paintsBefore;
    }));
}
} // namespace

namespace
{
// Moves a shown slider from one parameter to another and checks that range, default, label and
// change messages all follow the new one. The second parameter belongs to the test and not to the
// stage.
TEST (TH_Slider, RebindingMovesTheLabelAndTheRefreshToTheNewParameter)
{
    ShownSlider s;
    std::unique_ptr<MidiParam> other;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto* first = s->ownParam ("First", 0.0f, 10.0f);
        auto& slider = s->show (first, 100, 40);
        other = std::make_unique<MidiParam> ("Second", MidiParam::Range (0.0f, 1000.0f));
        other->setUnits ("ms");
        slider.setMidiParam (other.get());
        EXPECT_EQ (slider.getMidiParam(), other.get());
        EXPECT_FLOAT_EQ (slider.getRangeEnd(), 1000.0f);

        // The plain default is a linear place in the full range.
        slider.setDefaultValue (250.0);
        // 250 in the range 0 to 1000 is a proportion of 250 / 1000 = 0.25.
        EXPECT_FLOAT_EQ (other->getDefaultProportion(), 0.25f);

        // Both parameters change, so the label has to choose: "500 ms" can only come from the new
        // one, by its value and its unit.
        first->setPlainValue (3.0f);
        other->setPlainValue (500.0f);
    }));

    EXPECT_TRUE (waitFor ([&]
    {
        juce::String text;
        runOnMessageThread ([&] { text = s->slider->getNameLabel()->getText(); });
        return text == "500 ms";
    }));

    // Change messages of the new parameter reach the slider, the old one's no longer do.
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // First the slider is brought to the inactive state through the new parameter, so that an
        // activation by the old one would be noticeable below.
        s->own->setHeld (false);
        other->setHeld (false);
    }));
    EXPECT_TRUE (waitFor ([&]
    {
        bool enabled = true;
        runOnMessageThread ([&] { enabled = s->slider->isEnabled(); });
        return ! enabled;
    }));

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // On a bound parameter this would activate the slider at the next change message. The
        // drain afterwards lets such a message arrive, so finding the slider still disabled shows
        // that it no longer listens.
        s->own->setHeld (true);
    }));
    testing_support::drainMessageQueue();
    bool enabled = true;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        enabled = s->slider->isEnabled();
        // The slider goes first, while the parameter it is bound to still exists.
        s->slider.reset();
        other.reset();
    }));
    EXPECT_FALSE (enabled);
}
// A slider, its label and a button may outlive the processor that owns their
// parameter (a panel or an effect window still open when the effect goes):
// they let go of it, draw without it, and take paints, a timer tick, presses
// and drags through the window and their own deletion without touching it.
TEST (TH_SliderOwnerGone, ASliderAndAButtonWhoseParameterWentTakePaintsAndInputWithoutIt)
{
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        // The parameter is held by a unique_ptr so that it can be destroyed at a chosen moment,
        // with both components still bound to it and on screen.
        auto param = std::make_unique<MidiParam> ("Gone", MidiParam::Range (0.0f, 1.0f));
        juce::Component holder;
        auto slider = std::make_unique<TH_Slider> (param.get());
        auto button = std::make_unique<TH_Button> (param.get());
        slider->showNameLabel();
        holder.addAndMakeVisible (*slider);
        holder.addAndMakeVisible (*button);
        slider->setBounds (0, 0, 60, 60);
        button->setBounds (60, 0, 40, 20);
        // Declared after the holder and the two components, so on leaving the scope the window
        // goes before the holder it shows.
        testing_support::ShownView shown (holder, { 200, 200, 100, 60 });

        param.reset();
        EXPECT_EQ (slider->getMidiParam(), nullptr);
        EXPECT_EQ (button->getMidiParam(), nullptr);

        slider->timerCallback();
        holder.repaint();
        // Forces the requested repaint to happen here, while both components are without a
        // parameter, and not at some later turn of the message loop.
        shown.getPeer().performAnyPendingRepaintsNow();
        (void) holder.createComponentSnapshot (holder.getLocalBounds());
        shown.drag ({ 30, 30 }, { 50, 10 }, slider.get());
        shown.click ({ 20, 10 }, button.get());
        EXPECT_FALSE (slider->isEnabled()) << "an idle slider without a parameter";

        // Deletes both while the window is still up, so their destructors also run without a
        // parameter. The holder was declared before them and outlives them.
        slider.reset();
        button.reset();
    }));
}
} // namespace
