#include "ui/look/DisplayWindow.h"

#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
constexpr int displayWindowTimerMs = 50;
constexpr int displayWindowPixelsPerCharacter = 15;
constexpr int displayWindowWidthMargin = 80;
constexpr int displayWindowHeight = 60;
// The text's room when fitted: the width less this on each side, clear of the outline.
constexpr int displayWindowTextInset = 6;
// Lower than this the text would be too small to read: it is squeezed instead.
constexpr int displayWindowMinHeight = 24;
// The colours have darkened to black after this many ticks.
constexpr float displayWindowDarkTicks = 15.0f;

// The palette colour, or a framework one while no style sheet is installed.
juce::Colour displayWindowColour (const juce::Component& c, int id, int fallbackId)
{
    if (c.isColourSpecified (id) || c.getLookAndFeel().isColourSpecified (id))
        return c.findColour (id);

    return c.findColour (fallbackId);
}
} // namespace

std::function<void (const juce::String&)> DisplayWindow::onDesktop;

DisplayWindow::DisplayWindow (const juce::String& textToShow)
    : text (textToShow)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    setBounds (0, 0, text.length() * displayWindowPixelsPerCharacter + displayWindowWidthMargin,
               displayWindowHeight);
    setVisible (true);
    startTimer (displayWindowTimerMs);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
    animator.cancelAllAnimations (false);
}

void DisplayWindow::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto k = 1.0f - ticks / displayWindowDarkTicks;
    const auto hueOffset = 0.2f * k;

    const auto control = displayWindowColour (*this, StyleSheet::controlColorId, juce::TextButton::buttonColourId)
                             .withRotatedHue (hueOffset);
    const auto light = control.withBrightness (juce::jlimit (0.0f, 1.0f, control.getBrightness() * 0.8f * k));
    const auto dark = control.withBrightness (juce::jlimit (0.0f, 1.0f, control.getBrightness() * 0.5f * k));
    g.setGradientFill (juce::ColourGradient (light, w / 3.0f, h / 3.0f, dark, w, h, true));
    g.fillAll();

    const auto outline = displayWindowColour (*this, StyleSheet::outlineColorId, juce::ComboBox::outlineColourId)
                             .withRotatedHue (hueOffset);
    g.setGradientFill (juce::ColourGradient (outline, w / 3.0f, h / 3.0f,
                                             outline.withMultipliedBrightness (1.6f), w, h, true));
    g.drawRect (getLocalBounds(), 1);

    g.setColour (displayWindowColour (*this, StyleSheet::textColorId, juce::Label::textColourId)
                     .withRotatedHue (hueOffset));
    g.setFont (textFont (h));
    g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 1, 0.1f);
}

juce::Font DisplayWindow::textFont (float windowHeight)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), juce::jlimit (0.1f, 10000.0f, 0.5f * windowHeight),
                       juce::Font::bold);
}

void DisplayWindow::fitInside (juce::Rectangle<int> area)
{
    if (area.isEmpty())
    {
        setCentrePosition (area.getCentre());
        return;
    }

    const auto width = juce::jmin (getWidth(), area.getWidth());
    auto height = getHeight();
    const auto room = (float) (width - 2 * displayWindowTextInset);
    const auto textWidth = textFont ((float) height).getStringWidthFloat (text);

    // The font's width grows with its height: lower the window by the text's overflow.
    if (textWidth > room && room > 0.0f)
        height = juce::jmax (displayWindowMinHeight, (int) std::floor ((float) height * room / textWidth));

    setSize (width, juce::jmin (height, area.getHeight()));
    setCentrePosition (area.getCentre());
}

void DisplayWindow::shrinkAndFade (int durationMs, bool useProxy, double startSpeed)
{
    started = true;
    const auto b = getBounds();
    startBounds = b;
    animator.animateComponent (this, { b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4,
                                       b.getWidth() / 2, b.getHeight() / 2 },
                               0.0f, durationMs, useProxy && getParentComponent() != nullptr, startSpeed, 1.0);
}

void DisplayWindow::timerCallback()
{
    if (! started)
    {
        // A message shown on a form belongs to that form: only a parentless one
        // goes onto the desktop.
        if (getParentComponent() == nullptr)
        {
            addToDesktop (juce::ComponentPeer::windowIsTemporary
                          | juce::ComponentPeer::windowIgnoresKeyPresses);

            if (onDesktop != nullptr)
                onDesktop (text);
        }

        shrinkAndFade (animationMs, false, 0.1);
        return;
    }

    ticks += 1.0f;

    if (! animator.isAnimating (this))
        delete this;
}
