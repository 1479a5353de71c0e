/*
 * Drives a parameter-bound button with mouse input and checks the parameter's value, its gesture,
 * its MIDI learning state and the picture drawn. Most tests send a press and a release through a
 * real window and look at the parameter between the two, because the press changes the value and
 * the release closes the gesture. Work on components is handed to the message thread, and effects
 * that may arrive later, such as the glow, are polled with a time limit. The drawing tests paint
 * the button straight into an image.
 */
#include "ui/look/TH_Button.h"
#include "ui/look/StyleSheet.h"

#include "core/ObjectWithParamArray.h"
#include "core/TestProcessor.h"
#include "support/ImageCompare.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

namespace
{
// Paints the button as it would appear on the screen, including a component effect such as the
// glow, but without the component's own alpha. The sides are at least 1 because an image cannot
// have a zero side.
juce::Image buttonImage (TH_Button& b)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, b.getWidth()), juce::jmax (1, b.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    b.paintEntireComponent (g, true);
    return image;
}

// Stops at the first pixel with any alpha, so even a faint mark counts as drawn.
bool buttonImageBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

// A processor (which installs the style sheet) with two test parameters, and
// a button in a shown window. Input goes through the window's peer.
class TH_ButtonTest : public ::testing::Test
{
protected:
    // The processor is a member and so exists before this runs, with the style sheet in place by
    // the time the button is created. The button is 40 by 40, which puts its centre at (20, 20),
    // the point used for the input below.
    void SetUp() override
    {
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            switchParam = proc->addTestParameter ("Switch");
            otherParam = proc->addTestParameter ("Other");
            top.setSize (200, 100);
            shown = std::make_unique<testing_support::ShownView> (top, juce::Rectangle<int> (60, 60, 200, 100));
            button = std::make_unique<TH_Button> (switchParam);
            top.addAndMakeVisible (*button);
            button->setBounds (20, 20, 40, 40);
        }));
    }

    // Open menus go first, then the button, then the window. The queue is drained while the
    // processor still exists, so messages already posted are handled before the parameters
    // disappear.
    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            juce::PopupMenu::dismissAllActiveMenus();
            button.reset();
            shown.reset();
        });
        testing_support::drainMessageQueue();
    }

    // Leaves the mouse button down, so a test can look at the value and the gesture before it
    // calls release.
    void press()
    {
        runOnMessageThread ([&] { shown->mouseDown ({ 20, 20 }, button.get()); });
    }

    // A right press; returns how many menus it opened. The window takes the
    // focus first, in the same call: a menu of a process that is not in the
    // foreground closes at its first look at the pointer.
    int rightPress()
    {
        // Stays at -1 until a press has really been sent. If the focus never arrives within the
        // time limit, -1 is returned and cannot be taken for a count of menus.
        int menus = -1;
        testing_support::waitFor ([&]
        {
            runOnMessageThread ([&]
            {
                // Leaves menus at -1, so waitFor tries again without having pressed anything.
                if (! shown->takeFocus())
                    return;

                auto& desktop = juce::Desktop::getInstance();
                shown->mouseDown ({ 20, 20 }, button.get(), juce::ModifierKeys::rightButtonModifier);
                // Set after the press, which ends the polling: however many tries the focus takes,
                // only one press is sent.
                menus = 0;

                for (int i = 0; i < desktop.getNumComponents(); ++i)
                    if (desktop.getComponent (i)->getName() == "menu" && desktop.getComponent (i)->isVisible())
                        ++menus;
            });
            return menus >= 0;
        }, 3000);
        return menus;
    }

    void release()
    {
        runOnMessageThread ([&] { shown->mouseUp ({ 20, 20 }, button.get()); });
    }

    // The value as the parameter's value object holds it; the tests expect exactly 0 for off and 1
    // for on.
    float plain() const { return switchParam->getValueObject()->getValue(); }
    bool gesturing() const { return switchParam->isGesturing(); }

    // Declared first and therefore destroyed last, after everything that may point to its
    // parameters. The two parameter pointers below do not own what they point to.
    testing_support::MessageThreadOwned<> proc;
    MidiParam* switchParam = nullptr;
    MidiParam* otherParam = nullptr;
    juce::Component top;
    std::unique_ptr<testing_support::ShownView> shown;
    std::unique_ptr<TH_Button> button;
};

TEST_F (TH_ButtonTest, ToggleFlipsOnlyAnExactZeroToOneInsideOneGesture)
{
    // The value set before the press, and the value expected both after the press and after the
    // release.
    struct Case
    {
        int mode;
        float from, afterPress;
    };

    // 0.3 is not off, so the press turns it off; never-set modes toggle too.
    for (auto c : { Case { 1, 0.3f, 0.0f }, Case { 1, 0.0f, 1.0f }, Case { 0, 0.0f, 1.0f }, Case { 0, 0.7f, 0.0f } })
    {
        switchParam->buttonMode = c.mode;
        switchParam->getValueObject()->setValue (c.from);
        // The press alone flips the value and opens the gesture. The release must leave the value
        // as it is and close the gesture, or a host would record an endless edit.
        press();
        EXPECT_FLOAT_EQ (plain(), c.afterPress) << c.mode << " " << c.from;
        EXPECT_TRUE (gesturing());
        release();
        EXPECT_FLOAT_EQ (plain(), c.afterPress);
        EXPECT_FALSE (gesturing());
    }
}

TEST_F (TH_ButtonTest, MomentaryIsOnWhileHeldInsideOneGesture)
{
    // In this mode the value follows the mouse button: on with the press, off with the release,
    // all within one gesture.
    switchParam->buttonMode = 2;
    press();
    EXPECT_FLOAT_EQ (plain(), 1.0f);
    EXPECT_TRUE (gesturing());
    release();
    EXPECT_FLOAT_EQ (plain(), 0.0f);
    EXPECT_FALSE (gesturing());

    // A release that finds it off already ends nothing it did not begin.
    switchParam->beginGesture();
    // The value is already 0 here, so the release has nothing to switch off and must leave the
    // gesture opened by the test alone.
    release();
    EXPECT_TRUE (gesturing());
    // Closes the test's own gesture, so begin and end stay paired.
    switchParam->endGesture();
}

TEST_F (TH_ButtonTest, RightPressOpensTheLearnMenuAndChangesNothing)
{
    // Both modes are tried because each acts on a press in its own way, and a right press must
    // bypass the two of them.
    for (int mode : { 1, 2 })
    {
        switchParam->buttonMode = mode;
        switchParam->getValueObject()->setValue (0.0f);
        EXPECT_EQ (rightPress(), 1) << mode;
        EXPECT_FLOAT_EQ (plain(), 0.0f) << mode;
        EXPECT_FALSE (gesturing());
        // The release after a right press must not act either: no value change, and no end to a
        // gesture that was never begun.
        release();
        EXPECT_FLOAT_EQ (plain(), 0.0f);
        EXPECT_FALSE (gesturing());
        // Without this, the menu from the first mode could still be counted in the second.
        runOnMessageThread ([] { juce::PopupMenu::dismissAllActiveMenus(); });
    }
}

TEST_F (TH_ButtonTest, WhileLearningPressesRestartLearningAndGlow)
{
    runOnMessageThread ([&]
    {
        // No effect is installed before learning starts, so the one found below must come from it.
        EXPECT_EQ (button->getComponentEffect(), nullptr);
        switchParam->startLearning();
    });
    // Polled, since the glow need not be in place when startLearning returns. The address is
    // compared to make sure it is the button's own effect.
    ASSERT_TRUE (testing_support::waitFor ([&]
    {
        bool glowing = false;
        runOnMessageThread ([&] { glowing = button->getComponentEffect() == &button->glow; });
        return glowing;
    }, 3000));

    // While the parameter is learning, a click belongs to the learning: the value stays at 0, no
    // gesture opens and learning is still on afterwards.
    press();
    release();
    EXPECT_FLOAT_EQ (plain(), 0.0f);
    EXPECT_FALSE (gesturing());
    EXPECT_TRUE (switchParam->isLearning());
}

TEST_F (TH_ButtonTest, GlowIsGreenWhileLearningWithoutMappingsAndOrangeWithOne)
{
    // The glow shows in the one-pixel margin outside the background.
    auto margin = [this]
    {
        juce::Colour c;
        // The leftmost column at half height, which the background leaves free, so the colour
        // found there is that of the glow.
        runOnMessageThread ([&] { c = buttonImage (*button).getPixelAt (0, 20); });
        return c;
    };

    auto glowing = [this]
    {
        return testing_support::waitFor ([&]
        {
            bool installed = false;
            runOnMessageThread ([&] { installed = button->getComponentEffect() != nullptr; });
            return installed;
        }, 3000);
    };

    // A lead of 20 steps keeps greys and faint tints from passing. Orange needs red above green
    // and green above blue, so neither pure red nor yellow is accepted.
    auto isGreen = [] (juce::Colour c) { return c.getGreen() > c.getRed() + 20 && c.getGreen() > c.getBlue() + 20; };
    auto isOrange = [] (juce::Colour c) { return c.getRed() > c.getGreen() + 20 && c.getGreen() > c.getBlue() + 20; };

    // The margin must show neither colour before learning, otherwise the later checks would prove
    // nothing.
    const auto idle = margin();
    EXPECT_FALSE (isGreen (idle) || isOrange (idle)) << idle.toDisplayString (true);

    switchParam->startLearning();
    ASSERT_TRUE (glowing());
    const auto green = margin();
    EXPECT_TRUE (isGreen (green)) << green.toDisplayString (true);

    runOnMessageThread ([&]
    {
        // Gives the parameter one mapping, controller 7 on channel 1, and then starts learning
        // again. The mapping is what turns the glow from green to orange.
        switchParam->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 64)));
        switchParam->startLearning();
    });
    // Waits for the colour and not just for an effect, because the effect from the green stage may
    // still be installed and would end the wait too early.
    EXPECT_TRUE (testing_support::waitFor ([&] { return isOrange (margin()); }, 3000)) << margin().toDisplayString (true);
}

TEST_F (TH_ButtonTest, DisabledButtonIgnoresPresses)
{
    // The parent is disabled, not the button: a component counts as disabled when any of its
    // parents is.
    runOnMessageThread ([&] { top.setEnabled (false); });
    press();
    release();
    EXPECT_FLOAT_EQ (plain(), 0.0f);
    EXPECT_FALSE (gesturing());
}

TEST_F (TH_ButtonTest, SetSquareWritesTheProperty)
{
    runOnMessageThread ([&]
    {
        // Reads the property again at each call. A property that was never set comes back as void,
        // which differs from a stored false.
        auto square = [&] { return button->getProperties()["square"]; };
        EXPECT_TRUE (square().isVoid());

        // Any number other than 0 means square, negative ones included. The last 0 shows that the
        // setting can also be taken back.
        for (auto [v, expected] : { std::pair { 0, false }, { 1, true }, { 12, true }, { -3, true }, { 0, false } })
        {
            button->setSquare (v);
            EXPECT_EQ ((bool) square(), expected) << v;
            // The property holds just true or false, while the member keeps the number exactly as
            // given.
            EXPECT_EQ (button->squareSetting, v);
        }
    });
}

TEST_F (TH_ButtonTest, RebindingMakesTheParameterAButton)
{
    runOnMessageThread ([&]
    {
        EXPECT_EQ (button->getName(), "Switch");
        // Set before the binding, so the button has to pick the colour up from the parameter when
        // it is bound.
        otherParam->getValueObject()->setColour (juce::Colour (0xff00ff00));
        button->setMidiParam (otherParam);
        EXPECT_EQ (button->getMidiParam(), otherParam);
        EXPECT_EQ (button->getName(), "Other");
        // The parameter had no button mode of its own, so binding makes it a toggle. A mode
        // already chosen, like the 2 set below, is kept.
        EXPECT_EQ (otherParam->buttonMode.load(), 1);
        EXPECT_EQ (button->findColour (StyleSheet::controlColorId), juce::Colour (0xff00ff00));

        switchParam->buttonMode = 2;
        button->setMidiParam (switchParam);
        EXPECT_EQ (switchParam->buttonMode.load(), 2);

        // Null leaves the present binding in place. This differs from the constructor, which
        // creates a placeholder for null.
        button->setMidiParam (nullptr);
        EXPECT_EQ (button->getMidiParam(), switchParam);
    });

    // Only the bound parameter's changes reach the button.
    press();
    release();
    // The button was bound to this parameter for a while, so a leftover link would show up here as
    // a changed value.
    EXPECT_FLOAT_EQ (otherParam->getValueObject()->getValue(), 0.0f);
}

TEST_F (TH_ButtonTest, SmallButtonWithoutIconDrawsNothing)
{
    runOnMessageThread ([&]
    {
        // Too narrow first, then too low. The 40 by 40 drawing afterwards shows that the size was
        // the reason for the blank images.
        button->setSize (9, 30);
        EXPECT_TRUE (buttonImageBlank (buttonImage (*button)));
        button->setSize (30, 9);
        EXPECT_TRUE (buttonImageBlank (buttonImage (*button)));
        button->setSize (40, 40);
        EXPECT_FALSE (buttonImageBlank (buttonImage (*button)));
    });
}

TEST_F (TH_ButtonTest, OnIconReplacesTheIconWhileOn)
{
    runOnMessageThread ([&]
    {
        // A cast to a reference throws if the default look is not this style sheet, so the test
        // cannot go on with the wrong icons.
        auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
        auto* v = switchParam->getValueObject();
        v->setColour (juce::Colours::transparentBlack);
        v->setIcon (sheet.playIcon);
        // Three pictures with one change between each: the value goes on, then the on icon is
        // added. The difference between two neighbours therefore has a single cause.
        const auto offImage = buttonImage (*button);
        v->setValue (1.0f);
        const auto onWithoutOnIcon = buttonImage (*button);
        v->setOnIcon (sheet.stopIcon);
        const auto onWithOnIcon = buttonImage (*button);

        auto differ = [] (const juce::Image& a, const juce::Image& b)
        {
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                        return true;

            return false;
        };

        EXPECT_TRUE (differ (offImage, onWithoutOnIcon));
        EXPECT_TRUE (differ (onWithoutOnIcon, onWithOnIcon));
    });
}

// An 18-pixel button bound to a parameter without an icon draws the first
// letters of its name; given the icons, it draws the icon and no name at all,
// on and off. A parameter with an icon of its own keeps it.
TEST_F (TH_ButtonTest, IconsGivenWhenNoneReplaceTheCutName)
{
    runOnMessageThread ([&]
    {
        auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
        button->setSize (18, 18);
        auto differ = [] (const juce::Image& a, const juce::Image& b) { return ! testing_support::samePixels (a, b); };

        // Renames the bound parameter and paints at once, so two pictures differ exactly when the
        // name has a visible part in them.
        auto drawnAs = [&] (const juce::String& name)
        {
            switchParam->setName (name);
            return buttonImage (*button);
        };

        // Has to hold before the icons are given, or the equal pictures further down would not
        // show that the name has gone.
        EXPECT_TRUE (differ (drawnAs ("Enabled"), drawnAs ("Other")));

        // The on icon is passed by address because it is optional; the call further down leaves it
        // out.
        button->useIconsWhenNone (sheet.powerIcon, &sheet.powerOnIcon);
        EXPECT_FALSE (differ (drawnAs ("Enabled"), drawnAs ("Other")));
        const auto off = buttonImage (*button);
        // Switching on must change the picture, and the check after it repeats the renaming in
        // this state, since a name might return with the on icon.
        switchParam->getValueObject()->setValue (1.0f);
        EXPECT_TRUE (differ (off, buttonImage (*button)));
        EXPECT_FALSE (differ (drawnAs ("Enabled"), drawnAs ("Other")));

        // Its own icon stays.
        TH_Button other (otherParam);
        otherParam->getValueObject()->setIcon (sheet.playIcon);
        other.useIconsWhenNone (sheet.powerIcon);
        // The icons offered are written only where the parameter has none, so the play icon set
        // just before is still there.
        EXPECT_EQ (otherParam->getValueObject()->getIcon().path, sheet.playIcon.getPath());
    });
}

TEST (TH_Button, NullGetsAnOwnedPlaceholderNamedNone)
{
    testing_support::MessageThreadOwned<> proc; // the style sheet
    ASSERT_TRUE (runOnMessageThread ([]
    {
        // The placeholder must be complete enough to use: a name, a range from 0 to 1 and a value
        // object, so the button's other methods need no special case for null.
        TH_Button button (nullptr);
        auto* p = button.getMidiParam();
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName(), "none");
        EXPECT_EQ (button.getName(), "none");
        EXPECT_EQ (p->getRangeStart(), 0.0f);
        EXPECT_EQ (p->getRangeEnd(), 1.0f);
        ASSERT_NE (p->getValueObject(), nullptr);

        button.setSize (40, 40);
        // Built by hand because this button is in no window that could deliver the input. The
        // handlers are called directly, press first and then release.
        juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier,
                            0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button, juce::Time::getCurrentTime(), {},
                            juce::Time::getCurrentTime(), 1, false);
        button.mouseDown (e);
        button.mouseUp (e.withNewPosition (juce::Point<float>()));
        // The placeholder toggles like a real parameter: it goes from 0 to 1 with the press and
        // stays there after the release.
        EXPECT_FLOAT_EQ (p->getValueObject()->getValue(), 1.0f);
    }));
}
} // namespace
