/*
 * Builds the multiband compressor's editor: three knobs beside a display with one row per band,
 * high at the top and low at the bottom. Painting reads each band's threshold and ratio from the
 * processor's parameters and its output level from the band's compressor, while a drag sets the
 * threshold of the row under the mouse. Parameters are fetched by number: the mixes are 0 to 2,
 * then come eight per band from low to high, so the order in which the processor adds them must
 * stay in step with the numbers here.
 */
#include "effects/dynamics/MBandCompressorUI.h"

#include "effects/dynamics/MBandCompressorProcessor.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Slider.h"

#include <cmath>

juce::Component* MBandCompressorProcessor::createUI()
{
    auto* ui = new MBandCompressorUI (this);
    // Sizing calls resized(), which uses the display and all three knobs, so it has to follow the
    // constructor that creates them.
    ui->setSize (MBandCompressorUI::editorWidth, MBandCompressorUI::editorHeight);
    return ui;
}

//==============================================================================
BandedAudioLevelIndicators::BandedAudioLevelIndicators (MBandCompressorProcessor* processorToShow)
    : processor (processorToShow)
{
    startTimer (repaintMs);
}

BandedAudioLevelIndicators::~BandedAudioLevelIndicators()
{
    stopTimer();
}

juce::Colour BandedAudioLevelIndicators::barColour (int band, const std::array<float, 3>& levels) noexcept
{
    // A loud band reddens its bar and every bar drawn after it.
    auto colour = juce::Colour (0xff008000);

    // Levels up to 0.5 change nothing; above that the blend grows linearly, so 0.75 goes halfway
    // to red and 1.0 or more all the way.
    for (int i = 0; i <= band; ++i)
        if (const float l = levels[(size_t) i]; l > 0.5f)
            colour = colour.interpolatedWith (juce::Colour (0xffff0000), juce::jmin (1.0f, (l - 0.5f) * 2.0f));

    return colour;
}

float BandedAudioLevelIndicators::barEnd (float level, int w) noexcept
{
    // The floor of -100 dB also covers silence, whose logarithm has no finite value.
    const float db = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
    // Maps -40 dB to x = 10 and 0 dB to w - 10: at w = 260 a level of 0.1, or -20 dB, ends at 130.
    // Quieter levels can give a negative x, left of the display.
    return (db + 40.0f) / 40.0f * (float) (w - 20) + 10.0f;
}

void BandedAudioLevelIndicators::paint (juce::Graphics& g)
{
    shiftColors();

    const int w = getWidth(), h = getHeight();
    const auto control = findColour (StyleSheet::controlColorId);
    const auto background = findColour (StyleSheet::backgroundColorId);
    const auto deep = findColour (StyleSheet::deepBackgroundColorId);

    g.setGradientFill (juce::ColourGradient (control, 0.0f, 0.0f, background, (float) w, 0.0f, false));
    g.fillRect (getLocalBounds());

    for (int i = 0; i < 3; ++i)
    {
        // Band i starts at 8 * i + 3 with its threshold, followed by its ratio: 3 and 4 for low,
        // 19 and 20 for high.
        const float t = processor->getParameterById (8 * i + 3)->getNormalisedValue();
        const float r = processor->getParameterById (8 * i + 4)->getNormalisedValue();
        const float d = (1.0f - t) * (float) w;
        const float y = (float) (40 * (2 - i) + 5);

        // A higher ratio shortens the fade. The extra pixel keeps the gradient's two ends apart
        // even at r = 1.
        g.setGradientFill (juce::ColourGradient (deep, (float) w - d, 0.0f, control, (float) w + 1.0f - r * d, 0.0f, false));
        g.fillRect (juce::Rectangle<float> ((float) w - d, y, d, 30.0f));
        g.setColour (control);
        g.drawRect (juce::Rectangle<float> ((float) w - d, y, d + 1.0f, 30.0f), 1.0f);
    }

    const std::array<float, 3> levels { processor->loCompressor.finalLevel.load(), processor->midCompressor.finalLevel.load(),
                                        processor->hiCompressor.finalLevel.load() };

    for (int i = 0; i < 3; ++i)
    {
        // The middle of the band's box: low has its box at 85 to 115 and its bar at 100.
        const float y = (float) (100 - 40 * i);
        g.setColour (barColour (i, levels));
        g.drawLine (0.0f, y, barEnd (levels[(size_t) i], w), y, 15.0f);
    }

    g.setColour (findColour (StyleSheet::textColorId));
    g.drawRect (juce::Rectangle<int> (0, 0, w, h - 1), 1);
}

void BandedAudioLevelIndicators::mouseDrag (const juce::MouseEvent& e)
{
    const int w = getWidth(), third = getHeight() / 3;

    // A display under 3 pixels has no rows; a drag outside the rows has no band.
    if (third <= 0 || w <= 0)
        return;

    const float rowPosition = (float) e.y / (float) third;

    // Checked before the cast, which would truncate -0.25 to 0 and move the high band's threshold
    // from above the display.
    if (rowPosition < 0.0f)
        return;

    const int row = (int) rowPosition;
    CompressorProcessor* const byRow[] = { &processor->hiCompressor, &processor->midCompressor, &processor->loCompressor };

    if (row > 2)
        return;

    // Inverse of the box's left edge in paint(), so the edge follows the mouse: x = 130 of 260
    // sets 0.5.
    byRow[row]->param (CompressorProcessor::thresholdIndex)
        .setNormalisedValue (juce::jlimit (0.0f, 1.0f, (float) e.x / (float) w), true, 0.0);
}

//==============================================================================
MBandCompressorUI::MBandCompressorUI (MBandCompressorProcessor* processorToShow)
    : processor (processorToShow)
{
    bandDisplay = std::make_unique<BandedAudioLevelIndicators> (processor);
    addAndMakeVisible (*bandDisplay);

    midMixSlider = std::make_unique<TH_Slider> (processor->getParameterById (1));
    hiMixSlider = std::make_unique<TH_Slider> (processor->getParameterById (2));
    loRatioSlider = std::make_unique<TH_Slider> (processor->getParameterById (4));

    for (auto* s : { midMixSlider.get(), hiMixSlider.get(), loRatioSlider.get() })
        addAndMakeVisible (*s);
}

MBandCompressorUI::~MBandCompressorUI() = default;

void MBandCompressorUI::paint (juce::Graphics& g)
{
    shiftColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));
    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Italic", 12.0f));
    g.drawText ("slope", juce::Rectangle<int> (getWidth() - 100, 10, 70, 17), juce::Justification::centred, false);
    g.drawText ("thres", juce::Rectangle<int> (getWidth() - 70, 10, 70, 17), juce::Justification::centred, false);
}

void MBandCompressorUI::resized()
{
    midMixSlider->setBounds (10, 20, 35, 35);
    hiMixSlider->setBounds (10, 60, 35, 35);
    loRatioSlider->setBounds (10, 100, 35, 35);
    // The height of 120 gives mouseDrag() rows of 40, matching the fixed row spacing in paint().
    bandDisplay->setBounds (50, 20, juce::jmax (0, getWidth() - 140), 120);
}
