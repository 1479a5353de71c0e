/*
 * Draws two kinds of level meter from values that other objects keep up to date. The audio meter
 * reads a left and a right level through pointers, maps them to decibels and draws a bar with a
 * slowly falling marker, optionally under a fader bound to a parameter. Its marker advances inside
 * paint(), so its fall speed depends on how often the view is painted. The MIDI meter polls one
 * atomic level and lights a column of dots, asking for a repaint only while that level reaches
 * quietLevel.
 */
#include "ui/look/LevelIndicators.h"

#include "core/InternalPlugin.h"
#include "engine/AudioNode.h"
#include "plugin/MySharedData.h"
#include "ui/look/TH_Slider.h"

namespace
{
constexpr float levelIndicatorSilenceDb = -100.0f;
// A smoothed marker falls by a tenth of the distance per paint.
constexpr double levelIndicatorFall = 0.9;
constexpr juce::uint32 midiIndicatorYellow = 0xffffff00;

juce::Colour levelIndicatorBright (juce::uint32 argb)
{
    // Brightness and saturation are replaced, not scaled, so the gradient's stops differ in hue
    // but not in strength.
    return juce::Colour (argb).withBrightness (0.9f).withSaturation (0.9f);
}
} // namespace

//==============================================================================
AudioLevelIndicator::AudioLevelIndicator (const float* left, const float* right)
    : levels { left, right },
      sharedData (MySharedData::getInstance())
{
    setName ("Volume");
    startTimer (timerMs);
}

AudioLevelIndicator::AudioLevelIndicator (AudioNode* nodeToShow, const juce::String& name, bool output)
    : sharedData (MySharedData::getInstance())
{
    setName (name);
    setWantsKeyboardFocus (false);
    setAudioNode (nodeToShow, output);
    startTimer (timerMs);
}

AudioLevelIndicator::~AudioLevelIndicator()
{
    stopTimer();
    slider.reset();
}

void AudioLevelIndicator::setAudioNode (AudioNode* nodeToShow, bool output)
{
    node = nodeToShow;

    if (node != nullptr)
    {
        auto& meters = output ? node->outputMeters : node->inputMeters;
        // These are addresses inside the node, not copies: the node must outlive this view or be
        // replaced through setAudioNode() first.
        levels = { &meters.rms[0], &meters.rms[1] };
        peaks = { &meters.peak[0], &meters.peak[1] };
    }
    else
    {
        levels = {};
        peaks = {};
    }

    if (node != nullptr)
        attachSlider (&node->volume, true);
    else
        slider.reset();

    // Restarts the markers at the bottom, so a new node does not inherit the old one's falling
    // marker.
    shownLevels = {};
    layOut();
}

void AudioLevelIndicator::attachSlider (MidiParam* param, bool useParamRange)
{
    // Without this the old slider would live on until the new one had been built.
    slider.reset();
    slider = std::make_unique<TH_Slider> (param);
    addAndMakeVisible (*slider);
    slider->setSliderName (getName());
    slider->sliderStyle = 1; // vertical fader
    slider->setDefaultValue (0.0);

    if (useParamRange)
    {
        floorDb = slider->getRangeStart();
        topDb = slider->getRangeEnd();

        // A reversed range collapses to zero width: 6 to -60 becomes -60 to -60, for which
        // proportionOf() returns 0.
        if (floorDb > topDb)
            floorDb = topDb;
    }

    sliderShown = true;
    layOut();
}

void AudioLevelIndicator::setSliderShown (bool shouldShow)
{
    sliderShown = shouldShow;
    layOut();
}

bool AudioLevelIndicator::sliderFits() const
{
    return sliderShown && getWidth() > 10 && getHeight() > 30;
}

void AudioLevelIndicator::resized()
{
    layOut();
}

void AudioLevelIndicator::layOut()
{
    if (slider != nullptr)
    {
        slider->setBounds (getLocalBounds());
        slider->setVisible (sliderFits());
    }

    const auto h = (float) getHeight();
    // Runs from the bottom edge (position 0, transparent) to the top (position 1), so a level's
    // proportion is also its place in the gradient; paint() relies on this for the marker's
    // colour. It depends on the height and is rebuilt at each layout.
    gradient = juce::ColourGradient (juce::Colour (0xff006400).withAlpha (0.0f).withSaturation (0.9f), 0.0f, h,
                                     levelIndicatorBright (0xffff0000), 0.0f, 0.0f, false);
    gradient.addColour (0.45, levelIndicatorBright (0xff008000));
    gradient.addColour (0.6, levelIndicatorBright (0xffffff00));
    gradient.addColour (0.8, levelIndicatorBright (0xffffa500));
}

float AudioLevelIndicator::proportionOf (float level) const
{
    // A parameter whose range runs backwards leaves no range to show.
    if (topDb <= floorDb)
        return 0.0f;

    // Zero and negative levels skip the logarithm, which has no finite value there. With a range
    // of -60 to 6, a level of 0.5 is about -6 dB and gives 54 / 66, or 0.82.
    const auto dB = level > 0.0f ? juce::jmax (levelIndicatorSilenceDb, 20.0f * std::log10 (level)) : levelIndicatorSilenceDb;
    return juce::jlimit (0.0f, 1.0f, (dB - floorDb) / (topDb - floorDb));
}

void AudioLevelIndicator::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const bool enabled = isEnabled();

    for (size_t i = 0; i < 2; ++i)
    {
        if (levels[i] == nullptr)
            continue;

        float v = 0.0f;

        // While disabled, the bar is empty and the marker stays where it was.
        if (enabled)
        {
            v = proportionOf (AudioNode::loadMeter (*levels[i]));

            // The marker jumps up at once but falls gradually: from 1.0 with silence it goes to
            // 0.9, 0.81, then 0.729.
            if (v > shownLevels[i])
                shownLevels[i] = v;
            else
                shownLevels[i] = (float) (levelIndicatorFall * (double) shownLevels[i] + (1.0 - levelIndicatorFall) * (double) v);
        }

        // The channels are centred at one and three quarters of the width: at 40 wide, x is 10 and
        // 30 and each bar is 19 thick.
        const auto x = (i == 0 ? 1.0f : 3.0f) * w / 4.0f;

        // The bar at the level of this block.
        g.setGradientFill (gradient);
        g.drawLine (x, h, x, (1.0f - v) * h, w / 2.0f - 1.0f);

        // The marker at the smoothed level.
        const auto shown = shownLevels[i];
        const auto y = (1.0f - shown) * h;
        // The marker dims as it falls, from full brightness at two thirds of the height to black
        // at the bottom.
        g.setColour (gradient.getColourAtPosition (shown).withBrightness (juce::jmin (1.5f * shown, 1.0f)));
        g.drawLine (x, y, x, y + 2.0f, w / 2.0f);
    }
}

//==============================================================================
MidiLevelIndicator::MidiLevelIndicator (InternalPlugin* processorToShow)
    : processor (processorToShow)
{
    startTimer (timerMs);
}

MidiLevelIndicator::~MidiLevelIndicator()
{
    stopTimer();
}

float MidiLevelIndicator::getActivity() const
{
    if (processor == nullptr)
        return 0.0f;

    // Relaxed order is enough because the level is read alone and guards no other data.
    return (useOutput ? processor->midiOutLevel : processor->midiInLevel).load (std::memory_order_relaxed);
}

int MidiLevelIndicator::getNumDots() const
{
    if (getWidth() < 1)
        return 0;

    // The whole-number ratio of height to width keeps the dots roughly as wide as the view: 100 by
    // 12 gives 8, while 30 by 20 gives 1, raised to 4.
    return (int) juce::jlimit (4.0f, 12.0f, (float) (getHeight() / getWidth()));
}

void MidiLevelIndicator::timerCallback()
{
    if (getActivity() >= quietLevel)
    {
        ++timerRepaints;
        repaint();
    }
}

void MidiLevelIndicator::paint (juce::Graphics& g)
{
    const int dots = getNumDots();

    if (dots == 0)
        return;

    const auto a = getActivity();
    const auto k = (float) dots;
    const auto s = (float) getHeight() / k;
    const auto x = (float) (getWidth() / 2) - s / 2.0f + 0.5f;
    const juce::Colour yellow (midiIndicatorYellow);
    auto y = (float) getHeight() - s + 0.5f;

    // Goes from the bottom dot upwards. With 4 dots and a level of 0.6 the first two are full, the
    // third is at 0.4 and the top one is black.
    for (int i = 0; i < dots; ++i, y -= s)
    {
        // Each dot lights by how much of its share of the level is reached.
        const auto fill = juce::jlimit (0.0f, 1.0f, (a - (float) i / k) * k);
        g.setColour (yellow.withBrightness (juce::jmin (fill, 1.0f)));
        g.fillEllipse (x, y, s - 1.0f, s - 1.0f);
    }
}
