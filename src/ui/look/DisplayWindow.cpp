#include "ui/look/DisplayWindow.h"

namespace
{
constexpr int pixelsPerCharacter = 15;
constexpr int widthMargin = 80;
constexpr int windowHeight = 60;
} // namespace

DisplayWindow::DisplayWindow (const juce::String& textToShow)
    : text (textToShow)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    setBounds (0, 0, text.length() * pixelsPerCharacter + widthMargin, windowHeight);
    setVisible (true);
    startTimer (timerIntervalMs);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
}

void DisplayWindow::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    g.fillAll (lf.findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (lf.findColour (juce::Label::textColourId));
    g.setFont (juce::Font ((float) getHeight() * 0.5f, juce::Font::bold));
    g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 1, 0.1f);
}

void DisplayWindow::timerCallback()
{
    if (shownAtMs == 0)
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary
                      | juce::ComponentPeer::windowIgnoresKeyPresses);
        shownAtMs = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
        return;
    }

    if (juce::Time::getMillisecondCounter() - shownAtMs >= lifetimeMs)
        delete this;
}
