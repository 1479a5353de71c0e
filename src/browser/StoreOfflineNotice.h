// The strip a search page shows while the store cannot be reached: what is wrong,
// what still works and where, a button to try again, and below them a row of its
// own where the page shows its offline badge. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class StoreOfflineNotice : public juce::Component
{
public:
    StoreOfflineNotice();
    ~StoreOfflineNotice() override;

    // What the page still lists without the store: presets; or, for audio, where the
    // library's scanned audio is found instead.
    void setAudioMode (bool audio);
    // While a new search waits for the store, the notice says so and the button rests.
    void setWaiting (bool waiting);
    bool isWaiting() const noexcept { return waiting; }

    juce::String getText() const { return message.getText(); }
    const juce::Label& getMessageLabel() const noexcept { return message; }
    juce::TextButton& getRetryButton() noexcept { return retryButton; }

    // Called by the "Try Again" button.
    std::function<void()> onRetry;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Room for the whole text beside the button at this width, wrapped over lines,
    // and for the badge's row.
    int getHeightForWidth (int width) const;
    // The badge's row, across the strip under the text and the button.
    juce::Rectangle<int> getBadgeArea() const noexcept { return badgeArea; }

    static constexpr int badgeHeight = 18;

    static constexpr const char* waitingText = "Trying to reach the store...";

private:
    void updateText();
    juce::String getOfflineText() const;

    juce::Label message;
    juce::TextButton retryButton { "Try Again" };
    juce::Rectangle<int> badgeArea;
    bool audioMode = false;
    bool waiting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StoreOfflineNotice)
};
