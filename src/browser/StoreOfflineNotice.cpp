/*
 * Shows a message beside a retry button, above a strip of badgeHeight kept free at the bottom. The
 * mode and waiting setters store their flag and pass through updateText, which picks the wording.
 * A click goes out through onRetry, and the notice itself searches nothing. getHeightForWidth
 * repeats the widths that resized hands out, so the two must change together.
 */
#include "browser/StoreOfflineNotice.h"

#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
constexpr float noticeFontHeight = 14.0f;
constexpr int noticeButtonWidth = 84;
constexpr int noticeButtonHeight = 20;
constexpr int noticeInset = 4;
constexpr int noticeLineHeight = 16; // a line of the label's font, with its leading
} // namespace

StoreOfflineNotice::StoreOfflineNotice()
{
    setName ("store offline notice");

    message.setFont (juce::Font (noticeFontHeight));
    message.setJustificationType (juce::Justification::centredLeft);
    // At full scale the text wraps instead of being squeezed, which the line count in
    // getHeightForWidth relies on.
    message.setMinimumHorizontalScale (1.0f);
    message.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (message);

    retryButton.setTooltip ("Search the store again");
    retryButton.onClick = [this]
    {
        // onRetry may be unset, and a click then does nothing.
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
    // Disabled while waiting, so a second click cannot call onRetry again.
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

    message.setText (getOfflineText(), juce::dontSendNotification);
}

juce::String StoreOfflineNotice::getOfflineText() const
{
    // The page's local search lists packed store clips only, never scanned audio:
    // the scanned samples are listed in the pad's load menu, and load from there.
    return audioMode ? "Can't reach the store. Your scanned audio is not listed here: pick a sample from the pad's "
                       "load menu, under Samples."
                     : "Can't reach the store. Presets on this computer still work: they are listed and load as usual.";
}

// Measures the offline text even while the waiting text shows, so the height does not change with
// the waiting state. With textWidth 300 and a text 640 wide, needed is 790, which gives 3 lines or
// 48 pixels before borders. A width too small for any text counts as one line.
int StoreOfflineNotice::getHeightForWidth (int width) const
{
    const auto border = message.getBorderSize();
    const auto textWidth = width - 3 * noticeInset - noticeButtonWidth - border.getLeftAndRight();
    // A word wrapped whole leaves part of a line empty: a line's worth to spare.
    const auto needed = juce::Font (noticeFontHeight).getStringWidthFloat (getOfflineText()) + (float) textWidth * 0.5f;
    const auto lines = textWidth > 0 ? (int) std::ceil (needed / (float) textWidth) : 1;
    return 2 * noticeInset + juce::jmax (noticeButtonHeight, lines * noticeLineHeight + border.getTopAndBottom()) + badgeHeight;
}

void StoreOfflineNotice::paint (juce::Graphics& g)
{
    // The cast selects withAlpha's 0 to 255 overload.
    g.setColour (findColour (StyleSheet::backgroundColorId).withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (findColour (StyleSheet::textColorId).withAlpha (0.33f));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 3.0f, 1.0f);
}

void StoreOfflineNotice::resized()
{
    auto area = getLocalBounds().reduced (noticeInset);
    // Taken off first, so the button is centred on the message's rows alone.
    badgeArea = area.removeFromBottom (badgeHeight);
    retryButton.setBounds (area.removeFromRight (noticeButtonWidth).withSizeKeepingCentre (noticeButtonWidth, noticeButtonHeight));
    area.removeFromRight (noticeInset);
    message.setColour (juce::Label::textColourId, findColour (StyleSheet::textColorId));
    message.setBounds (area);
}
