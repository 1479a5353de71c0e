/*
 * Computes one cycle-accurate point per pixel column for five oscillator shapes, turns each row of
 * points into a vector picture and adds them as the box's icons in wave-type order, with the style
 * sheet's random drawing last. The first resize with a real size triggers the build through
 * updateIcons; later ones find the icons present and just repaint.
 */
#include "ui/look/WaveformComboBox.h"

#include "plugin/Globals.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
constexpr float waveformTwoPi = juce::MathConstants<float>::twoPi;
constexpr float waveformPi = juce::MathConstants<float>::pi;
// Two and a half cycles across the box.
constexpr float waveformCyclesAcross = 15.707964f;
constexpr int waveformDrawnShapes = 5;
} // namespace

WaveformComboBox::WaveformComboBox (const juce::String& name)
    : TH_IconComboBox (name)
{
    updateIcons();
}

void WaveformComboBox::resized()
{
    TH_IconComboBox::resized();

    if (icons.isEmpty())
        updateIcons();

    repaint();
}

void WaveformComboBox::updateIcons()
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (w == 0 || h == 0)
        return;

    icons.clear();
    // Twelve steps of tone offset double the ratio: 0 gives 1, 12 gives 2.
    const auto ratio = std::pow (2.0f, waveGenerator.getToneOffset() / 12.0f);
    juce::Path paths[waveformDrawnShapes];

    for (int x = 0; x < w; ++x)
    {
        // The inner wrap restarts each cycle before the ratio is applied. Halfway across, 7.854
        // wraps to 1.571, a quarter cycle.
        const auto phase = std::fmod (std::fmod ((float) x / (float) w * waveformCyclesAcross, waveformTwoPi) * ratio,
                                      waveformTwoPi);
        const auto sawUp = std::fmod (phase + waveformPi, waveformTwoPi) / waveformPi - 1.0f;
        const float values[waveformDrawnShapes] = { sineTableAt (phase), -sawUp, sawUp, triangleWave (phase),
                                                    phase < waveformPi ? 1.0f : -1.0f };

        for (int i = 0; i < waveformDrawnShapes; ++i)
        {
            // Negated because y grows downwards, so a value of 1 is drawn above 0.
            const juce::Point<float> point ((float) x, -(float) h * values[i]);

            if (x == 0)
                paths[i].startNewSubPath (point);
            else
                paths[i].lineTo (point);
        }
    }

    for (auto& path : paths)
    {
        juce::DrawablePath picture;
        picture.setPath (path);
        addIcon (picture);
    }

    // The random shape is the style sheet's drawing; under another look its
    // item stays, empty, so items keep matching wave types.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        addIcon (sheet->waveIcon);
    else
        addIcon (juce::DrawablePath());

    repaint();
}
