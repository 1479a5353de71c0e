#include "browser/StoreOfflineNotice.h"

#include "ui/look/StyleSheet.h"

namespace
{
constexpr float noticeFontHeight = 14.0f;
constexpr int noticeButtonWidth = 84;
constexpr int noticeButtonHeight = 20;
constexpr int noticeInset = 4;
} // namespace

StoreOfflineNotice::StoreOfflineNotice()
{
    setName ("store offline notice");

    message.setFont (juce::Font (noticeFontHeight));
    message.setJustificationType (juce::Justification::centredLeft);
    message.setMinimumHorizontalScale (1.0f);
    message.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (message);

    retryButton.setTooltip ("Search the store again");
    retryButton.onClick = [this]
    {
        if (onRetry != nullptr)
            onRetry();
    };
    addAndMakeVisible (retryButton);

    updateText();
}

StoreOfflineNotice::~StoreOfflineNotice() = default;

void StoreOfflineNotice::setAudioMode (bool audio)
{
    audioMode = audio;
    updateText();
}

void StoreOfflineNotice::setWaiting (bool shouldWait)
{
    waiting = shouldWait;
    retryButton.setEnabled (! waiting);
    updateText();
}

void StoreOfflineNotice::updateText()
{
    if (waiting)
    {
        message.setText (waitingText, juce::dontSendNotification);
        return;
    }

    message.setText (audioMode ? "Can't reach the store. Audio in your library is still listed and loads as usual."
                               : "Can't reach the store. Presets on this computer are still listed and load as usual.",
                     juce::dontSendNotification);
}

void StoreOfflineNotice::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::backgroundColorId).withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (findColour (StyleSheet::textColorId).withAlpha (0.33f));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 3.0f, 1.0f);
}

void StoreOfflineNotice::resized()
{
    auto area = getLocalBounds().reduced (noticeInset);
    retryButton.setBounds (area.removeFromRight (noticeButtonWidth).withSizeKeepingCentre (noticeButtonWidth, noticeButtonHeight));
    area.removeFromRight (noticeInset);
    message.setColour (juce::Label::textColourId, findColour (StyleSheet::textColorId));
    message.setBounds (area);
}
