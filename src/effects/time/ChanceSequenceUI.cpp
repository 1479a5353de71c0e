/*
 * Shows a sequence's sixteen chances as bars and edits them with the mouse. Presses and drags
 * write straight into the sequence, and painting reads it back along with the last fired step, so
 * no second copy can drift. The sequence may be null: the bars then sit at zero and the mouse does
 * nothing.
 */
#include "effects/time/ChanceSequenceUI.h"

#include "effects/time/ChanceSequence.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

#include <cmath>

namespace
{
juce::Colour chanceSequenceUIScaled (juce::Colour c, float factor)
{
    return c.withBrightness (juce::jmin (1.0f, c.getBrightness() * factor));
}
} // namespace

ChanceSequenceUI::ChanceSequenceUI (ChanceSequence* sequenceToEdit)
    : sequence (sequenceToEdit),
      sharedData (MySharedData::getInstance())
{
    // JUCE skips what lies behind an opaque component, so paint has to keep filling the full
    // bounds.
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    startTimer (repaintMs);
}

ChanceSequenceUI::~ChanceSequenceUI()
{
    stopTimer();
}

void ChanceSequenceUI::mouseDown (const juce::MouseEvent& e)
{
    setProbabilityFromMouse (e);
}

void ChanceSequenceUI::mouseDrag (const juce::MouseEvent& e)
{
    setProbabilityFromMouse (e);
    repaint();
}

void ChanceSequenceUI::setProbabilityFromMouse (const juce::MouseEvent& e)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto pos = e.position;

    // Leaving sideways is ignored, while going above or below still counts and is clamped below.
    if (sequence == nullptr || w <= 0.0f || h <= 0.0f || pos.x < 0.0f || pos.x > w)
        return;

    // Y grows downwards, hence the inversion: at height 100, y 25 gives 0.75 and y -10 gives 1.
    const float p = juce::jlimit (0.0f, 1.0f, 1.0f - pos.y / h);
    // The 0.99 cap keeps the right edge in the last step: 16 * 0.99 truncates to 15, whereas 16
    // would be dropped by setProbability.
    const float c = juce::jlimit (0.0f, 0.99f, pos.x / w);
    sequence->setProbability ((int) (16.0f * c), p);
}

void ChanceSequenceUI::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    if (W < narrowestPainted)
        return;

    const auto control = findColour (StyleSheet::controlColorId);
    const bool lightScheme = findColour (StyleSheet::seedColorId).getBrightness() >= 0.5f;
    const auto dark = control.withBrightness (lightScheme ? 0.3f : 0.1f);
    const auto light = control.withBrightness (lightScheme ? 0.45f : 0.25f);

    // Four beat bands, each fading from light to dark.
    juce::ColourGradient bands (light, 0.0f, 0.0f, dark, (float) W, 0.0f, false);
    bands.addColour (0.25, dark);
    // Light returns just 0.0001 after dark, which makes a hard edge instead of a blend.
    bands.addColour (0.2501, light);
    bands.addColour (0.5, dark);
    bands.addColour (0.501, light);
    bands.addColour (0.75, dark);
    bands.addColour (0.7501, light);
    g.setGradientFill (bands);
    g.fillRect (getLocalBounds());

    const auto accent = findColour (StyleSheet::accentColorId);
    const auto barColour = light.withBrightness (lightScheme ? 0.3f : 0.6f);
    const int fired = sequence != nullptr ? sequence->getCurrentStep() : -1;
    // Four pixels stay free on both sides: at width 168 a slot is 10 wide, and bar 3 is drawn from
    // 35 to 43.
    const float b = (float) (W - 8) / 16.0f;

    for (int i = 0; i < 16; ++i)
    {
        const float p = sequence != nullptr ? sequence->getProbability (i) : 0.0f;
        const float x = 4.0f + b * (float) i;
        // The cap leaves a one-pixel sliver for a zero chance: at H 100, top is 97 and height 1,
        // while chance 0.75 gives top 25 and height 73.
        const float top = juce::jmin ((1.0f - p) * (float) H, (float) H - 3.0f);
        const float height = juce::jmax ((float) H - 2.0f - top, 1.0f);
        const auto colour = i == fired ? accent : barColour;
        const juce::Rectangle<float> bar (x + 1.0f, top + 1.0f, b - 2.0f, height);

        g.setGradientFill (juce::ColourGradient::vertical (chanceSequenceUIScaled (colour, 0.33f), bar.getY(),
                                                           chanceSequenceUIScaled (colour, 0.85f), bar.getBottom()));
        g.fillRect (bar);
        g.setGradientFill (juce::ColourGradient::vertical (chanceSequenceUIScaled (colour, 0.75f), bar.getY(),
                                                           chanceSequenceUIScaled (colour, 1.05f), bar.getBottom()));
        g.drawRect (bar, 1.0f);
    }

    // The bar position.
    if (H - 2 > 2)
    {
        const auto position = sharedData->playHead.getStoredPosition();
        const auto numerator = position.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature()).numerator;
        const double bars = position.getPpqPosition().orFallback (0.0) / juce::jmax (1, numerator);
        // Subtracting the floor also works before the song start: -0.25 bars gives 0.75.
        const double f = bars - std::floor (bars);

        // A NaN or infinite position must not reach the cast to int, which would be undefined.
        if (std::isfinite (f))
        {
            g.setColour (accent);
            g.drawVerticalLine ((int) (W * f), 2.0f, (float) H - 2.0f);
        }
    }

    drawLightedPanel (g, *this);
    drawEdgeShade (g, *this);

    g.setColour (findColour (StyleSheet::textColorId).withAlpha ((juce::uint8) 0x99));
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::italic));
    g.drawText ("Measure", juce::Rectangle<int> (14, 5, 50, 12), juce::Justification::centredLeft);

    // Restores the untransformed context when paint returns.
    juce::Graphics::ScopedSaveState saved (g);
    // About a quarter turn anticlockwise around the lower left, so the text reads upwards and its
    // right-justified end lands near y 17, just under "Measure".
    g.addTransform (juce::AffineTransform::rotation (-1.57f, 10.0f, (float) H));
    g.drawText ("Chance", juce::Rectangle<int> (5, H - 10, H - 12, 12), juce::Justification::centredRight);
}
