/*
 * Draws a slider's text and turns its parameter's value into something readable. The follower made
 * in bindToParameter reports a moved value to showValue, which reads value, range and units, has
 * formatValue build the text and starts the timer. When the timer fires, timerCallback puts the
 * stored name back. An open editor holds off both, so typed text survives. The label keeps bare
 * pointers to its slider and must not outlive it.
 */
#include "ui/look/NameAndValueLabel.h"

#include "core/MidiParam.h"
#include "ui/look/TH_Slider.h"

#include <cmath>

namespace
{
constexpr float nameLabelNarrowestScale = 0.7f; // a vertical name narrowed further would not read

// The round trip through an integer rejects fractions, and 1 does not count as a power of two
// here. So 2, 4 and 8 pass, while 1, 6 and 2.5 fail.
bool nameLabelIsPowerOfTwo (double x)
{
    const auto n = (juce::int64) x;
    return n > 1 && (double) n == x && (n & (n - 1)) == 0;
}

// Fractions are cut, not rounded: 69.7 becomes note 69, names[9] with octave 69 / 12 - 1, giving
// "A4". Outside 0 to 127 the text is empty.
juce::String nameLabelNoteName (float semitones)
{
    static const char* const names[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    const auto note = (int) semitones;

    if (note < 0 || note > 127)
        return {};

    // Middle C (60) is C4.
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}
} // namespace

NameAndValueLabel::NameAndValueLabel (TH_Slider* owner, const juce::String& labelName, const juce::String& text)
    : juce::Label (labelName, text),
      slider (owner),
      nameText (labelName)
{
    setJustificationType (juce::Justification::centred);
    setInterceptsMouseClicks (false, false); // clicks go to the slider
    setWantsKeyboardFocus (false);
    setColour (backgroundColourId, juce::Colour (0x00000000));
    setColour (outlineColourId, juce::Colour (0x00000000));
    setColour (outlineWhenEditingColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    setColour (textWhenEditingColourId, findColour (textColourId));
    setFont (juce::Font (getLookAndFeel().getTypefaceForFont (juce::Font (12.0f))).withHeight (14.0f));
    setSize (50, 10);
    // Comes last because binding to a parameter shows its value at once, which sets the text and
    // starts the timer.
    bindToParameter();
}

NameAndValueLabel::~NameAndValueLabel()
{
    stopTimer();
    // The follower's callback holds this label, so it has to be gone before the rest of the label
    // is.
    attachment.reset();
}

// The text on screen stays as it is; the new name appears when timerCallback next runs. paint also
// looks at the component name to decide on masking.
void NameAndValueLabel::setName (const juce::String& newName)
{
    nameText = newName;
    juce::Label::setName (newName);
}

void NameAndValueLabel::bindToParameter()
{
    // Dropped before the checks, so a slider that has lost its parameter does not leave the label
    // following the old one.
    attachment.reset();

    if (slider == nullptr || slider->getMidiParam() == nullptr)
        return;

    attachment = std::make_unique<ParameterFollower> (*slider->getMidiParam(), [this] (float v)
    {
        // The number passed in serves only as a signal and a NaN filter; showValue reads the value
        // again from the parameter.
        if (! std::isnan (v))
            showValue();
    });
    attachment->sendInitialUpdate();
}

void NameAndValueLabel::showValue()
{
    // Setting a text closes the editor: a value arriving meanwhile (automation,
    // the host) must not throw away what the user is typing.
    if (isBeingEdited())
        return;

    // These defaults stand when there is no parameter or value object, and the label then reads "0
    // ".
    float value = 0.0f, start = 0.0f, end = 1.0f;
    juce::String prefix, units;
    int beatType = 0;

    if (auto* param = slider != nullptr ? slider->getMidiParam() : nullptr)
    {
        if (auto* vo = param->getValueObject())
        {
            value = vo->getValue();
            prefix = param->getValueTextPrefix();
            units = vo->getUnits();
            beatType = vo->getBeatQuantisation();
            const auto range = vo->copyRange();
            start = range.start;
            end = range.end;
        }
    }

    // Sent without notification, so the label's listeners do not hear of a value that is merely
    // displayed. Starting the timer again restarts the second, which keeps the value up while it
    // goes on moving.
    setText (formatValue (value, prefix, units, beatType, start, end), juce::dontSendNotification);
    startTimer (valueDisplayMs);
}

// Works in stages whose order matters: rounding, bar divisions, ratios or thousands, note names,
// then the decimals. Each stage may rewrite the number, prefix and units that the next one sees.
juce::String NameAndValueLabel::formatValue (float value, const juce::String& valueTextPrefix, const juce::String& unitsText,
                                             int beatType, float rangeStart, float rangeEnd)
{
    double f = value;
    auto prefix = valueTextPrefix;
    auto units = unitsText;

    if (beatType == 6)
        f = std::round (f);

    // A tempo-synced value in bars shows as a division once it is quantised.
    if (units == "meas")
        prefix = beatType != 0 ? "1/" : "";

    if (prefix == "1/" || prefix == "1:")
    {
        const bool negative = f < 0.0;

        if (negative)
        {
            // The sign moves into the prefix so the division below works on a positive number:
            // -0.25 becomes "-1/" and 4.
            prefix = "-" + prefix;
            f = -f;
        }

        // The margin of 0.0001 keeps zero out of the reciprocal below and treats a value a
        // rounding error short of one bar as a whole bar.
        if (f < 0.0001 || f + 0.0001 > 1.0)
        {
            // Zero, or a bar or more: the value as it is, in its units.
            prefix = {};

            if (negative)
                f = -f;
        }
        else
        {
            units = {};
            f = 1.0 / f;

            // Triplets: a value of 1/6 gives f = 6, and 6 / 3 = 2 is a power of two, so f becomes
            // 4 and the text "1/4 trip".
            if (nameLabelIsPowerOfTwo (std::round (f / 3.0)))
            {
                f = std::round (2.0 * f / 3.0);
                units = "trip";
            }

            // Dotted lengths: 0.375 gives f = 2.667, and three times that is 8, so f becomes 4 and
            // the text "1/4 dot". A triplet just turned into 4 does not match again, as 12 is no
            // power of two.
            if (nameLabelIsPowerOfTwo (std::round (3.0 * f)))
            {
                f = std::round (1.5 * f);
                units = "dot";
            }
        }
    }

    if (prefix == ":1")
    {
        // Ratios are stored as 1 - 1/ratio.
        const auto ratio = 1.0 / (1.0 - f);
        // A stored 0.75 gives the ratio 4 and the text "4.0:1 "; a stored 1 divides by zero and
        // shows the infinity sign. Setting f to 1 supplies the figure after the colon.
        prefix = (std::isinf (ratio) ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e")) : juce::String (ratio, 1)) + ":";
        f = 1.0;
    }
    else if (f >= 1000.0)
    {
        // 1500 ms reads "1.5 s" and 2500 Hz reads "2.5 kHz".
        units = units == "ms" ? juce::String ("s") : "k" + units;
        f /= 1000.0;
    }

    // Semitones over a range such as 0 to 127 are taken as notes, so 60 reads "C4". A range like
    // -12 to 12 is an interval and stays a number.
    if (units == "semis" && rangeStart >= 0.0f && rangeEnd > 24.0f)
        return nameLabelNoteName ((float) f);

    juce::String number;
    const auto magnitude = std::abs (f);

    // Whole numbers and those beyond 10 lose their decimals by truncation (12.7 reads "12"), 3.14
    // reads "3.1" and 0.123 reads "0.12".
    if (f == std::trunc (f) || magnitude > 10.0)
        number = juce::String ((juce::int64) std::trunc (f));
    else if (magnitude > 1.0)
        number = juce::String (f, 1);
    else
        number = juce::String (f, 2);

    return prefix + number + " " + units;
}

void NameAndValueLabel::timerCallback()
{
    // The timer is left running, so the name is tried again a second later, until the editor has
    // closed.
    if (isBeingEdited())
        return;

    setText (nameText, juce::sendNotification);
    stopTimer();
}

void NameAndValueLabel::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const bool knobForced = slider != nullptr && slider->forceKnob;

    // A password is never shown in the clear, whatever the text says.
    auto shownText = getText();

    if (getName().containsIgnoreCase ("password"))
        shownText = juce::String::repeatedString ("*", shownText.length());

    if ((float) h >= 1.5f * (float) w && ! knobForced)
    {
        // Reads upward from the bottom.
        const auto s = (float) juce::jmin (15, w);
        auto colour = findColour (textColourId);

        if (slider != nullptr && ! slider->isEnabled())
            colour = colour.withSaturation (juce::jmin (1.0f, colour.getSaturation() * 0.5f)).withAlpha ((juce::uint8) 102);

        // A name longer than the strip is narrowed to fit rather than cut off
        // at its top; past the narrowest still readable it ends in an ellipsis.
        juce::Font font (s);
        const auto room = (float) (h - 3);
        const auto needed = font.getStringWidthFloat (shownText);

        // With 60 pixels of room, a text needing 75 is scaled to 0.8; one needing 120 would need
        // 0.5, stops at 0.7 and is shortened with an ellipsis.
        if (needed > room && needed > 0.0f)
            font.setHorizontalScale (juce::jmax (nameLabelNarrowestScale, room / needed));

        juce::Graphics::ScopedSaveState state (g);
        // Turns about the middle of the square of side s at the bottom of the strip. With w = 15
        // and h = 100 the pivot is (7.5, 92.5), and the 97-pixel text box laid out from x = 0 ends
        // up running from y = 100 up to y = 3. The saved state keeps the turn from affecting later
        // drawing.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, (float) w / 2.0f, (float) h - s / 2.0f));
        g.setColour (colour);
        g.setFont (font);
        g.drawText (shownText, juce::Rectangle<int> ((int) ((float) w / 2.0f - s / 2.0f), (int) ((float) h - s), h - 3, (int) s),
                    juce::Justification::centred, true);
        return;
    }

    // During an edit the editor shows the text, so drawing it here too would double it.
    if (w < 10 || isBeingEdited())
        return;

    auto colour = findColour (textColourId);

    if (! isEnabled())
        colour = colour.withMultipliedAlpha (0.25f);

    g.setColour (colour);
    g.setFont (getFont());
    g.drawFittedText (shownText, 3, 3, w - 6, h - 6, getJustificationType(), juce::jmax (1, h - 6),
                      getMinimumHorizontalScale());
}
