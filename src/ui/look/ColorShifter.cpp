/*
 * Turns the slider positions into a new seed for the installed style sheet and has the whole
 * window take it up. The constructor loads the sliders from the current seed without notifying;
 * after that a slider change or a mouse drag runs apply(), which reads all the values together. A
 * timer polls the keyboard focus and deletes the panel once the focus is elsewhere, so the panel
 * must be created with new, and plain pointers to it go stale at that moment.
 */
#include "ui/look/ColorShifter.h"

#include "ui/look/Painters.h"
#include "ui/look/StyleSheet.h"

namespace
{
constexpr int focusCheckMs = 100;
constexpr double maxSaturation = 0.66;
constexpr double minBrightness = 0.05, maxBrightness = 0.95;
constexpr double maxContrast = 0.25;
} // namespace

ColorShifter::ColorShifter (juce::Colour currentSeed)
{
    auto& styleSheet = getLookAndFeel();
    // Contrast is not part of the seed, so it is recovered as the panel's saturation less the
    // background's: 0.40 and 0.30 give 0.10. The slider's range turns a negative difference into
    // 0.
    const auto contrastNow = styleSheet.findColour (StyleSheet::panelColorId).getSaturation()
                             - styleSheet.findColour (StyleSheet::backgroundColorId).getSaturation();

    auto setUp = [this] (juce::Slider& slider, const juce::String& name, double low, double high, double value)
    {
        slider.setName (name);
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (low, high, 0.0);
        slider.setValue (value, juce::dontSendNotification); // clamped into the range
        slider.addListener (this);
    };

    setUp (hueSlider, "Color", 0.0, 1.0, currentSeed.getHue());
    setUp (saturationSlider, "Saturation", 0.0, maxSaturation, currentSeed.getSaturation());
    setUp (brightnessSlider, "Brightness", minBrightness, maxBrightness, currentSeed.getBrightness());
    setUp (contrastSlider, "contrast", 0.0, maxContrast, contrastNow);

    addAndMakeVisible (hueSlider);
    addAndMakeVisible (saturationSlider);
    addAndMakeVisible (brightnessSlider);
    addChildComponent (contrastSlider);

    // Passing true also brings in drags that begin on the sliders, which would otherwise go to the
    // sliders alone.
    addMouseListener (this, true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    startTimer (focusCheckMs);
}

ColorShifter::~ColorShifter()
{
    stopTimer();
    removeMouseListener (this);
}

void ColorShifter::resized()
{
    // Integer thirds inside a 4 pixel margin: at 150 high each slider gets 47, at y 4, 51 and 98,
    // ending at 145.
    const auto third = (getHeight() - 8) / 3;
    const auto width = getWidth() - 8;

    hueSlider.setBounds (4, 4, width, third);
    saturationSlider.setBounds (4, third + 4, width, third);
    brightnessSlider.setBounds (4, 2 * third + 4, width, third);
    contrastSlider.setVisible (false);
    repaint();
}

void ColorShifter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    g.fillAll (findColour (StyleSheet::panelColorId));

    // The hue strip under the colour slider shows the whole hue circle.
    const juce::Colour red (0xffff0000);
    juce::ColourGradient hues (red, 0.0f, 0.0f, red, w, 0.0f, false);

    // Both ends are red, so without the stops in between the strip would be plain red.
    for (int stop = 1; stop <= 9; ++stop)
        hues.addColour (stop / 10.0, red.withRotatedHue ((float) stop / 10.0f));

    const auto hueArea = hueSlider.getBounds();
    g.setGradientFill (hues);
    g.fillRect (hueArea.getX() + 10, hueArea.getBottom() - 14, hueArea.getWidth() - 20, 4);

    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));

    for (auto* slider : { &saturationSlider, &brightnessSlider, &hueSlider })
        g.drawText (slider->getName(), slider->getX(), slider->getY() + 2, slider->getWidth(), 12,
                    juce::Justification::centred, true);

    drawShadedBackground (g, *this);
}

void ColorShifter::sliderValueChanged (juce::Slider*)
{
    apply();
}

void ColorShifter::mouseDrag (const juce::MouseEvent&)
{
    apply();
}

void ColorShifter::apply()
{
    auto* styleSheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());

    if (styleSheet == nullptr)
        return;

    // The seed is built at full saturation because setSeedColor() takes the wanted saturation as a
    // separate argument.
    const auto seed = juce::Colour::fromHSV ((float) hueSlider.getValue(), 1.0f,
                                             (float) brightnessSlider.getValue(), 1.0f);
    repaint();
    styleSheet->setSeedColor (seed, (float) saturationSlider.getValue(), (float) contrastSlider.getValue());

    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void ColorShifter::timerCallback()
{
    // Walks up from the focused component, so focus on a slider inside the panel keeps the panel
    // open.
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
        if (c == this)
            return;

    stopTimer();

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    // Must stay last: no member may be touched after it.
    delete this;
}
