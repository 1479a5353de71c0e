/*
 * Checks which entries a slider's parameter menu offers and what each result id does to the
 * parameter. Nothing is picked with a pointer: helpers flatten the menu from createParameterMenu
 * into plain lists of ids, titles and ticks, and results go directly into
 * handleParameterMenuResult. An id is a base plus a payload, such as 30000 plus a parameter index
 * or 60000 plus a key. A menu shows the state at the moment it was built, so the tests build a new
 * one after each change they want to see.
 */
#include "ui/look/SliderStage.h"

#include "core/MidiMapEntry.h"
#include "core/ObjectWithParamArray.h"
#include "ui/look/DisplayWindow.h"

#include <gtest/gtest.h>

#include <vector>

using testing_support::runOnMessageThread;
using testing_support::ShownSlider;
using testing_support::waitFor;

namespace
{
// A flat copy of one menu entry. The id, text and flags are its own, but subMenu points into the
// menu that was read, so it may be followed only while that menu lives and has not been assigned a
// new value.
struct SliderMenuSeenItem
{
    int id = 0;
    juce::String text;
    bool ticked = false;
    bool custom = false;
    const juce::PopupMenu* subMenu = nullptr;
};

std::vector<SliderMenuSeenItem> sliderMenuItems (const juce::PopupMenu& menu)
{
    std::vector<SliderMenuSeenItem> items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        // Separators and headers are left out so that an index into the result counts real entries
        // only.
        if (item.isSeparator || item.isSectionHeader)
            continue;

        items.push_back ({ item.itemID, item.text, item.isTicked, item.customComponent != nullptr, item.subMenu.get() });
    }

    return items;
}

// Takes the first entry with this title. The result is null both when there is no such entry and
// when the entry has no submenu, so a null check covers the two cases.
const juce::PopupMenu* sliderSubMenuNamed (const juce::PopupMenu& menu, const juce::String& title)
{
    for (const auto& item : sliderMenuItems (menu))
        if (item.text == title)
            return item.subMenu;

    return nullptr;
}

juce::StringArray sliderMenuTitles (const juce::PopupMenu& menu)
{
    juce::StringArray result;

    for (const auto& item : sliderMenuItems (menu))
        result.add (item.text);

    return result;
}

std::vector<int> sliderMenuIds (const juce::PopupMenu& menu)
{
    std::vector<int> ids;

    for (const auto& item : sliderMenuItems (menu))
        ids.push_back (item.id);

    return ids;
}

std::vector<int> sliderMenuTicked (const juce::PopupMenu& menu)
{
    std::vector<int> ids;

    for (const auto& item : sliderMenuItems (menu))
        if (item.ticked)
            ids.push_back (item.id);

    return ids;
}

// The "Parameter" submenu lists the linked object's parameters, with the index added to 30000.
// Crossfade has index 3, so entry 30003 is ticked for a slider that is bound to it.
TEST (TH_SliderMenu, ParameterSubmenuOnlyWithALinkedObject)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto& slider = s->show (s->procParam ("Crossfade"), 60, 60);
        auto menu = slider.createParameterMenu();
        EXPECT_EQ (sliderSubMenuNamed (menu, "Parameter"), nullptr);
        EXPECT_NE (sliderSubMenuNamed (menu, "Midi Learn"), nullptr);

        // The link is read when the menu is built, so the menu has to be created again. The
        // assignment also ends the life of the submenus of the first one.
        slider.linkedObject = s->proc.get();
        menu = slider.createParameterMenu();
        const auto* parameters = sliderSubMenuNamed (menu, "Parameter");
        ASSERT_NE (parameters, nullptr);
        EXPECT_EQ (sliderMenuTitles (menu)[0], "Parameter");

        std::vector<int> expected;

        for (int i = 0; i < 14; ++i)
            expected.push_back (30000 + i);

        EXPECT_EQ (sliderMenuIds (*parameters), expected);
        EXPECT_EQ (sliderMenuTicked (*parameters), std::vector<int> { 30003 });
        EXPECT_EQ (sliderMenuItems (*parameters)[3].text, "Crossfade");

        const auto learn = sliderMenuTitles (*sliderSubMenuNamed (menu, "Midi Learn"));
        EXPECT_TRUE (learn.contains ("Add Midi Trigger"));
        EXPECT_TRUE (learn.contains ("Clear Shortcuts"));
    }));
}

// The quantisation submenus depend on which mode ranges the value object has. With one mode the
// title is plain "Quantization"; with two, "Beat" and "Pitch" tell them apart. The last argument
// of setModeRange decides whether "Base Key" is offered. Ticks show the current value plus the
// base of its group: pitch quantisation 1257 gives 41257, and base key 3 gives 60003.
TEST (TH_SliderMenu, QuantisationSubmenusFollowTheValueObjectsModes)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto* param = s->ownParam ("Time", 0.0f, 1.0f);
        param->setModeRange (ParameterValueObject::tempoMode, MidiParam::Range (0.0f, 4.0f), false);
        auto& slider = s->show (param, 60, 60);

        auto menu = slider.createParameterMenu();
        EXPECT_EQ (sliderMenuTitles (menu), juce::StringArray ({ "Midi Learn", "Quantization", "Invert", "Edit Parameter" }));
        const auto* beat = sliderSubMenuNamed (menu, "Quantization");
        ASSERT_NE (beat, nullptr);
        EXPECT_EQ (sliderMenuIds (*beat), (std::vector<int> { 50000, 50002, 50003, 50004, 50005, 50006 }));
        EXPECT_EQ (sliderMenuTicked (*beat), std::vector<int> { 50000 });

        // Pitch as well, without and then with a base key.
        param->setModeRange (ParameterValueObject::pitchMode, MidiParam::Range (-24.0f, 24.0f), false);
        menu = slider.createParameterMenu();
        EXPECT_EQ (sliderMenuTitles (menu), juce::StringArray ({ "Midi Learn", "Beat Quantization", "Pitch Quantization", "Invert", "Edit Parameter" }));
        const auto* pitch = sliderSubMenuNamed (menu, "Pitch Quantization");
        ASSERT_NE (pitch, nullptr);
        const auto pitchIds = sliderMenuIds (*pitch);
        ASSERT_EQ (pitchIds.size(), 18u);
        EXPECT_EQ (pitchIds.front(), 40001);
        EXPECT_EQ (pitchIds.back(), 42733);

        param->setModeRange (ParameterValueObject::pitchMode, MidiParam::Range (-24.0f, 24.0f), true);
        param->setPitchQuantisation (1257);
        param->getValueObject()->setBaseKey (3);
        menu = slider.createParameterMenu();
        EXPECT_EQ (sliderMenuTitles (menu), juce::StringArray ({ "Midi Learn", "Beat Quantization", "Pitch Quantization", "Base Key", "Invert", "Edit Parameter" }));
        // The old pointer went with the menu that was just replaced, so the submenu is looked up
        // again.
        pitch = sliderSubMenuNamed (menu, "Pitch Quantization");
        EXPECT_EQ (sliderMenuTicked (*pitch), std::vector<int> { 41257 });

        for (const auto& item : sliderMenuItems (*pitch))
            if (item.id == 42773)
                EXPECT_EQ (item.text, "lydian");

        const auto* keys = sliderSubMenuNamed (menu, "Base Key");
        ASSERT_NE (keys, nullptr);
        std::vector<int> keyIds;

        for (int k = 0; k < 12; ++k)
            keyIds.push_back (60000 + k);

        EXPECT_EQ (sliderMenuIds (*keys), keyIds);
        // The natural notes carry a trailing space, which makes each title two characters long.
        // The comparison is exact, so the spaces count.
        EXPECT_EQ (sliderMenuTitles (*keys).joinIntoString ("|"), "C |C#|D |Eb|E |F |F#|G |Ab|A |Bb|B ");
        EXPECT_EQ (sliderMenuTicked (*keys), std::vector<int> { 60003 });
    }));
}

// Without a mode range there is no quantisation entry at all. Adding only the pitch range brings
// the plain title, and the ids behind it are still those of the pitch group, starting at 40001.
TEST (TH_SliderMenu, PitchOnlyIsTitledQuantizationAndPlainHasNoQuantisation)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto* param = s->ownParam ("Tune", 0.0f, 1.0f);
        auto& slider = s->show (param, 60, 60);
        EXPECT_EQ (sliderMenuTitles (slider.createParameterMenu()), juce::StringArray ({ "Midi Learn", "Invert", "Edit Parameter" }));

        param->setModeRange (ParameterValueObject::pitchMode, MidiParam::Range (0.0f, 127.0f), false);
        const auto menu = slider.createParameterMenu();
        EXPECT_EQ (sliderMenuTitles (menu), juce::StringArray ({ "Midi Learn", "Quantization", "Invert", "Edit Parameter" }));
        EXPECT_EQ (sliderMenuIds (*sliderSubMenuNamed (menu, "Quantization")).front(), 40001);
    }));
}

TEST (TH_SliderMenu, CrossfadeInAnyCaseOffersHamsterStyleOthersTheInvertItem)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // Picks the entry by its place, second from the end, so the menu must have at least two
        // entries. The temporary menu is gone on return; the copied id, text and flags remain
        // usable, the submenu pointer does not.
        auto inversionItem = [] (TH_Slider& slider)
        {
            const auto items = sliderMenuItems (slider.createParameterMenu());
            return items[items.size() - 2]; // before "Edit Parameter"
        };

        auto& slider = s->show (s->procParam ("Crossfade"), 60, 60);
        auto item = inversionItem (slider);
        EXPECT_EQ (item.id, 11);
        EXPECT_EQ (item.text, "Hamster Style (inverted)");
        EXPECT_FALSE (item.custom);

        // Only the slider's name changes here, while the parameter stays Crossfade. The wording
        // therefore follows the slider's name, compared without regard to case.
        slider.setSliderName ("crossfade");
        EXPECT_EQ (inversionItem (slider).text, "Hamster Style (inverted)");

        slider.setSliderName ("Mag Threshold");
        item = inversionItem (slider);
        EXPECT_EQ (item.id, 11);
        EXPECT_EQ (item.text, "Invert");
        EXPECT_TRUE (item.custom);
        EXPECT_FALSE (item.ticked);

        // Both wordings share id 11, and the result flips the inversion. The next menu shows it as
        // a tick.
        slider.handleParameterMenuResult (11);
        EXPECT_TRUE (inversionItem (slider).ticked);
    }));
}

// Looks through the windows on the desktop for the learning notice. The text is compared exactly,
// with its leading and trailing space. The search makes its own message-thread call, so it can
// serve as the condition of waitFor.
bool sliderMenuWaitingForMidiShown()
{
    bool shown = false;
    runOnMessageThread ([&]
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
                shown = shown || window->getText() == " Waiting for Midi ";
    });
    return shown;
}

TEST (TH_SliderMenu, LearnResultsStartLearningAndClearMappings)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto* param = s->ownParam ("Knob");
        auto& slider = s->show (param, 60, 60);
        // One mapping is put in place first, so that an id which must leave mappings alone (3) can
        // be told from the one that clears them (222).
        param->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 10), {}));
        ASSERT_EQ (param->getNumMappings(), 1);

        // A mapping entry of the learn submenu does nothing.
        slider.handleParameterMenuResult (3);
        EXPECT_EQ (param->getNumMappings(), 1);
        EXPECT_FALSE (param->isLearning());

        slider.handleParameterMenuResult (222);
        EXPECT_EQ (param->getNumMappings(), 0);

        slider.handleParameterMenuResult (221);
        EXPECT_TRUE (param->isLearning());
    }));
    // Waits outside the message-thread call, which leaves that thread free to bring up the notice.
    EXPECT_TRUE (waitFor ([] { return sliderMenuWaitingForMidiShown(); }, 3000));
}

// Linking makes the slider's parameter share the source's value object, so the slider takes over
// the source's range of -36 to -12. The name is taken over too, except for a parameter called
// exactly "Mode": "mode x" is renamed like any other.
TEST (TH_SliderMenu, LinkResultSharesTheSourcesValueObjectAndName)
{
    struct Case
    {
        const char* name;
        const char* expectedName;
    };

    const Case cases[] = { { "Knob", "Mag Threshold" }, { "Mode", "Mode" }, { "mode x", "Mag Threshold" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ShownSlider s;
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            auto* param = s->ownParam (c.name);
            auto& slider = s->show (param, 60, 60);
            slider.linkedObject = s->proc.get();
            auto* source = s->procParam ("Mag Threshold");

            // 30004 is the base 30000 plus index 4, the place of "Mag Threshold" among the linked
            // object's parameters.
            slider.handleParameterMenuResult (30004);
            EXPECT_EQ (param->getValueObject(), source->getValueObject());
            EXPECT_EQ (param->getName(), c.expectedName);
            EXPECT_EQ (slider.getName(), c.expectedName);
            EXPECT_FLOAT_EQ (slider.getRangeStart(), -36.0f);
            EXPECT_FLOAT_EQ (slider.getRangeEnd(), -12.0f);
        }));
    }
}

// Sends one result of each group and reads the payload back: 41257 sets pitch quantisation 1257,
// 50003 sets beat quantisation 3, and 60003 sets base key 3. The first two also switch the value
// object's mode, so the beat result moves it from pitch to tempo.
TEST (TH_SliderMenu, QuantisationKeyAndInversionResults)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto* param = s->ownParam ("Knob", 0.0f, 4.0f);
        param->setModeRange (ParameterValueObject::pitchMode, MidiParam::Range (-24.0f, 24.0f), true);
        auto& slider = s->show (param, 60, 60);
        auto* vo = param->getValueObject();

        slider.handleParameterMenuResult (41257);
        EXPECT_EQ (vo->getPitchQuantisation(), 1257);
        EXPECT_TRUE (vo->isPitchMode());

        slider.handleParameterMenuResult (50003);
        EXPECT_EQ (vo->getBeatQuantisation(), 3);
        EXPECT_TRUE (vo->isTempoMode());

        slider.handleParameterMenuResult (60003);
        EXPECT_EQ (vo->getBaseKey(), 3);

        EXPECT_FALSE (param->isOrientationInverted());
        // Sent twice, because the result toggles: the second one must bring back the starting
        // state.
        slider.handleParameterMenuResult (11);
        EXPECT_TRUE (param->isOrientationInverted());
        slider.handleParameterMenuResult (11);
        EXPECT_FALSE (param->isOrientationInverted());

        // Dismissed: nothing.
        slider.handleParameterMenuResult (0);
        EXPECT_EQ (vo->getBeatQuantisation(), 3);
    }));
}

TEST (TH_SliderMenu, AResultAfterTheSliderWentDoesNothing)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto* param = s->ownParam ("Knob");
        auto& slider = s->show (param, 60, 60);
        // The callback is made while the slider exists and called after its deletion, as when a
        // menu is still open at that moment. Ids 11 and 221 are used because on a living slider
        // they would invert the parameter and start learning, so an effect would show. The
        // parameter outlives the slider and can still be read.
        auto callback = slider.createParameterMenuCallback();
        s->slider.reset();

        callback (11);
        callback (221);
        EXPECT_FALSE (param->isOrientationInverted());
        EXPECT_FALSE (param->isLearning());
    }));
}
} // namespace
