/*
 * Checks the label that shows a slider's name and, for a moment, its value: how values become
 * text, when the name returns, and how the text is drawn. The formatting cases call a static
 * function and need no component. The others put a slider on show through ShownSlider and work on
 * its label inside runOnMessageThread. Timing is tested with the label's real timer, with posted
 * messages and hand calls fixing the order where a busy machine could upset it. Drawing is tested
 * by painting the label alone into an image and comparing pixels.
 */
#include "ui/look/SliderStage.h"

#include "support/ImageCompare.h"
#include "ui/Snapshot.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::ShownSlider;
using testing_support::waitFor;

namespace
{
TEST (NameAndValueLabel, ValueTexts)
{
    // One row of input and expected text, with the inputs in the order formatValue takes them.
    struct Case
    {
        float value;
        const char* prefix;
        const char* units;
        // Selects how a length in measures reads: 0 as a decimal, 2 dotted, 3 straight, 4 triplet.
        // So 0.375 is a dotted quarter (0.25 * 1.5) and 1/12 an eighth triplet (1/8 * 2/3). Type 6
        // rounds to a whole number, 3.6 giving 4.
        int beatType;
        // The range matters for semitones: from 0 to 127 the value reads as a note name, 60 being
        // C4, while from -24 to 24 it reads as an interval. A note above 127 gives an empty text.
        float start, end;
        const char* expected;
    };

    // A value and its units are joined by a space, which remains when the units are empty or
    // replaced by a fraction. Ratios are 1 / (1 - value), so 0.75 reads 4.0:1 and 1 reads as
    // infinity. Decimals shrink as values grow: 0.50, 2.4, then 12 for 12.7, which is cut and not
    // rounded.
    const Case cases[] = {
        { 2500.0f, "", "Hz", 0, 20.0f, 20000.0f, "2.5 kHz" },
        { 1234.0f, "", "ms", 0, 0.0f, 5000.0f, "1.2 s" },
        { 999.0f, "", "ms", 0, 0.0f, 5000.0f, "999 ms" },
        { 1000.0f, "", "ms", 0, 0.0f, 5000.0f, "1 s" },
        { 0.125f, "", "meas", 3, 0.0f, 4.0f, "1/8 " },
        { 1.0f / 12.0f, "", "meas", 4, 0.0f, 4.0f, "1/8 trip" },
        { 0.375f, "", "meas", 2, 0.0f, 4.0f, "1/4 dot" },
        { 1.0f, "", "meas", 3, 0.0f, 4.0f, "1 meas" },
        { 0.0f, "", "meas", 3, 0.0f, 4.0f, "0 meas" },
        { 2.0f, "", "meas", 3, 0.0f, 4.0f, "2 meas" },
        { 0.25f, "", "meas", 0, 0.0f, 4.0f, "0.25 meas" },
        { -0.25f, "1/", "", 0, -1.0f, 1.0f, "-1/4 " },
        { -2.0f, "1/", "meas", 0, -4.0f, 4.0f, "-2 meas" },
        { 0.75f, ":1", "", 0, 0.0f, 1.0f, "4.0:1 " },
        { 1.0f, ":1", "", 0, 0.0f, 1.0f, juce::CharPointer_UTF8 ("\xe2\x88\x9e:1 ") },
        { 51.0f, "", "semis", 0, 0.0f, 127.0f, "Eb3" },
        { 60.0f, "", "semis", 0, 0.0f, 127.0f, "C4" },
        { 130.0f, "", "semis", 0, 0.0f, 200.0f, "" },
        { -12.0f, "", "semis", 0, -24.0f, 24.0f, "-12 semis" },
        { 12.7f, "", "dB", 0, -80.0f, 24.0f, "12 dB" },
        { 2.4f, "", "dB", 0, -80.0f, 24.0f, "2.4 dB" },
        { 0.5f, "", "dB", 0, -80.0f, 24.0f, "0.50 dB" },
        { -36.0f, "", "dB", 0, -80.0f, 24.0f, "-36 dB" },
        { 0.3f, "", "", 0, 0.0f, 1.0f, "0.30 " },
        { 3.6f, "", "", 6, 0.0f, 10.0f, "4 " },
    };

    for (const auto& c : cases)
    {
        // Names the failing row, as all rows share the one expectation below.
        SCOPED_TRACE (juce::String (c.value) + " " + c.units + " type " + juce::String (c.beatType));
        // The expected text is decoded as UTF-8 because of the infinity sign; a plain char pointer
        // is taken as ASCII.
        EXPECT_EQ (NameAndValueLabel::formatValue (c.value, c.prefix, c.units, c.beatType, c.start, c.end),
                   juce::String (juce::CharPointer_UTF8 (c.expected)));
    }
}

juce::String nameLabelText (ShownSlider& s)
{
    juce::String text;
    // The text is copied out on the message thread, where the label changes it. Call this from the
    // test thread.
    runOnMessageThread ([&] { text = s->slider->getNameLabel()->getText(); });
    return text;
}

TEST (NameAndValueLabel, ShowsALiveParametersValueThenItsNameAgain)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&] { s->show (s->procParam ("Thruput"), 60, 60); }));
    // The name has to be showing before the change, or its return at the end would prove nothing.
    ASSERT_TRUE (waitFor ([&] { return nameLabelText (s) == "Thruput"; }));

    // Looked at by a message posted right after the change, so after the
    // change's own message and before any timer the label starts can fire,
    // however late this thread runs.
    struct Seen
    {
        juce::String text;
        bool timerRunning = false;
        int interval = 0;
        juce::WaitableEvent looked;
    };

    // Shared with the posted message, which may still run after a failed assertion has ended the
    // test.
    auto seen = std::make_shared<Seen>();
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        s->slider->getMidiParam()->setPlainValue (-12.0f);
        auto* label = s->slider->getNameLabel();
        // The label could be deleted before the message runs, so it is held by a pointer that then
        // turns null.
        juce::MessageManager::callAsync ([seen, label = juce::Component::SafePointer<NameAndValueLabel> (label)]
        {
            if (label != nullptr)
            {
                seen->text = label->getText();
                seen->timerRunning = label->isTimerRunning();
                seen->interval = label->getTimerInterval();
            }

            // Signalled even when the label is gone, so the test fails on the empty text and not
            // by running out its wait.
            seen->looked.signal();
        });
    }));
    ASSERT_TRUE (seen->looked.wait (10000));

    // The value shows for the label's one-second timer, then the name comes back.
    EXPECT_EQ (seen->text, "-12 dB");
    EXPECT_TRUE (seen->timerRunning);
    EXPECT_EQ (seen->interval, NameAndValueLabel::valueDisplayMs);
    // The interval was compared with the constant, so the constant itself is pinned to one second
    // here.
    EXPECT_EQ (NameAndValueLabel::valueDisplayMs, 1000);
    ASSERT_TRUE (waitFor ([&] { return nameLabelText (s) == "Thruput"; }, 10000));
}

TEST (NameAndValueLabel, KeepsTheTypedTextWhileItsEditorIsOpen)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        s->show (s->procParam ("Crossfade"), 60, 60);
        auto* label = s->slider->getNameLabel();
        label->showEditor();
        ASSERT_NE (label->getCurrentTextEditor(), nullptr);
        // False keeps the editor from announcing the change, leaving the text typed but not
        // entered.
        label->getCurrentTextEditor()->setText ("12", false);
        // The timer is started by hand so that its end is sure to fall while the editor is open.
        label->startTimer (NameAndValueLabel::valueDisplayMs);
        s->slider->getMidiParam()->setPlainValue (40.0f); // a value arriving meanwhile
    }));

    // Longer than the one-second display, giving the label's own timer time to fire over the open
    // editor.
    juce::Thread::sleep (1500);

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto* label = s->slider->getNameLabel();
        label->timerCallback(); // the value display's end, however busy the machine was
        ASSERT_TRUE (label->isBeingEdited());
        EXPECT_EQ (label->getCurrentTextEditor()->getText(), "12");
        // True discards the typed text, so closing does not enter 12 as a value.
        label->hideEditor (true);
    }));
}

// The label's own drawing of text.
juce::Image nameLabelDrawn (NameAndValueLabel& label, const juce::String& text)
{
    // No notification, so that setting the text is not taken for an entry by the user. The text
    // stays in the label afterwards.
    label.setText (text, juce::dontSendNotification);
    juce::Image image (juce::Image::ARGB, label.getWidth(), label.getHeight(), true);
    juce::Graphics g (image);
    label.paint (g);
    return image;
}

// The highest alpha of the label's own drawing.
int nameLabelInkAlpha (NameAndValueLabel& label)
{
    juce::Image image (juce::Image::ARGB, label.getWidth(), label.getHeight(), true);
    {
        // The context ends with this block, before the pixels are read, as a native image may hold
        // back drawing until then.
        juce::Graphics g (image);
        label.paint (g);
    }

    // The maximum is found in the solid core of the letters, so soft edges do not affect it. It
    // stays 0 if nothing was drawn.
    int most = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            most = juce::jmax (most, (int) image.getPixelAt (x, y).getAlpha());

    return most;
}

TEST (NameAndValueLabel, IdleSlidersTextAtAQuarterOfItsAlpha)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        s->slider = nullptr;
        auto* param = s->procParam ("Crossfade");
        param->setHeld (true);
        s->show (param, 100, 40);
        auto& label = *s->slider->getNameLabel();
        // Opaque white makes the highest alpha equal to the fading the label itself applies.
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setText ("Crossfade", juce::dontSendNotification);

        ASSERT_TRUE (s->slider->isEnabled());
        const auto active = nameLabelInkAlpha (label);
        s->slider->setEnabled (false);
        const auto idle = nameLabelInkAlpha (label);

        EXPECT_EQ (active, 255);
        // A quarter of 255 is 63.75, with a little room for rounding.
        EXPECT_NEAR (idle, 64, 2);
    }));
}

TEST (NameAndValueLabel, PasswordTextIsMaskedWhateverItSays)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        s->show (s->procParam ("Crossfade"), 100, 40);
        auto& label = *s->slider->getNameLabel();
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        // The component's name is what turns masking on, not the text or the parameter.
        label.setName ("password");

        // The same number of characters draws the same ink once masked, whatever they are.
        auto render = [&label] (const juce::String& text) { return nameLabelDrawn (label, text); };

        const auto secret = render ("s3cret");
        const auto other = render ("passwd");
        // The reference goes through the same masking, and six asterisks masked are still six
        // asterisks.
        const auto mask = render ("******");

        for (int y = 0; y < secret.getHeight(); ++y)
            for (int x = 0; x < secret.getWidth(); ++x)
            {
                // The assertion leaves the lambda at the first differing pixel instead of
                // reporting each one.
                ASSERT_EQ (secret.getPixelAt (x, y), mask.getPixelAt (x, y)) << x << "," << y;
                ASSERT_EQ (other.getPixelAt (x, y), mask.getPixelAt (x, y)) << x << "," << y;
            }
    }));
}

// A vertical name longer than its strip (the MIX page's equaliser sliders,
// 20 x 62) is narrowed to fit instead of losing its last letters: it draws
// differently from the same name without its last letter.
TEST (NameAndValueLabel, AVerticalNameLongerThanItsStripKeepsItsLastLetter)
{
    ShownSlider s;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        s->show (s->procParam ("Beats Mid Hi"), 20, 120);
        auto& label = *s->slider->getNameLabel();
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        // The strip is cut to the size in question only after the slider has laid out its label,
        // so that layout does not undo it.
        label.setSize (20, 62);

        // If the end of a name were cut off, dropping its last letter would change nothing and the
        // two drawings would match. "Hi" is short enough to fit and acts as the control.
        for (const juce::String name : { "Beats Mid Hi", "Thru Mid Hi", "Beatsz Lo", "Hi" })
            EXPECT_FALSE (testing_support::samePixels (nameLabelDrawn (label, name), nameLabelDrawn (label, name.dropLastCharacters (1))))
                << name;

        // The loop left its last, shorter text in the label, so the long name is put back for the
        // snapshot.
        label.setText ("Beats Mid Hi", juce::dontSendNotification);
        EXPECT_TRUE (testing_support::writeSnapshot (label, "name-label-vertical-long").existsAsFile());
    }));
}
} // namespace
