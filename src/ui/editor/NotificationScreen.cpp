/*
 * Polls the processor every 100 ms and covers the parent with an animated notice while it
 * downloads or is busy. The timer decides on visibility, fits the size and steps the dots; paint
 * then asks the processor again and picks one notice, downloads before uploads before loads. Each
 * call fetches the processor anew from the weak reference and checks it for null.
 */
#include "ui/editor/NotificationScreen.h"

#include "core/InternalPlugin.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

NotificationScreen::NotificationScreen (InternalPlugin* processor)
    : processorRef (processor)
{
    setSize (10, 10);
    setAlwaysOnTop (true);
    toFront (false);
    setInterceptsMouseClicks (false, false);
    startTimer (timerPeriodMs);
}

NotificationScreen::~NotificationScreen()
{
    stopTimer();
    processorRef = nullptr;
}

bool NotificationScreen::isDownloading() const
{
    auto* p = processorRef.get();
    return p != nullptr && p->apiClient.isDownloading ({});
}

void NotificationScreen::timerCallback()
{
    auto* p = processorRef.get();

    if (p == nullptr)
        return;

    if (isDownloading() || p->isBusy())
    {
        // Cover the header from the first frame on, not only once paint has run.
        fitToParent();
        setVisible (true);
        repaint();
        // Runs 0, 1, 2, 3 and back to 0; paint adds one, so one to four dots show.
        dotCount = (dotCount + 1) % 4;
    }
    else
    {
        setVisible (false);
    }
}

void NotificationScreen::fitToParent()
{
    // Without a parent the overlay takes the usable area of the display it lies on.
    if (auto* parent = getParentComponent())
        setSize (parent->getWidth(), parent->getHeight());
    else if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        setSize (display->userArea.getWidth(), display->userArea.getHeight());
}

void NotificationScreen::resized()
{
    // Setting the size again from here changes nothing, so this cannot recurse.
    fitToParent();
}

void NotificationScreen::paint (juce::Graphics& g)
{
    auto* p = processorRef.get();

    if (p == nullptr)
        return;

    shiftColors();
    fitToParent();

    const int w2 = getWidth() / 2;
    const int h2 = getHeight() / 2;

    g.fillAll (findColour (StyleSheet::backgroundColorId).withAlpha ((juce::uint8) 0x80));

    // The panel is at most 210 by 90 and never more than half the overlay: in a 300 by 100 overlay
    // it is 150 by 50.
    const auto bw = (float) juce::jmin (210, w2);
    const auto bh = (float) juce::jmin (90, h2);
    drawFramedPanel (g, { (float) w2 - bw / 2.0f, (float) h2 - bh / 2.0f, bw, bh },
                     findColour (StyleSheet::panelColorId));

    const auto dots = juce::String::repeatedString (".", dotCount + 1);
    const juce::Rectangle<int> upperLine ((int) ((float) w2 - bw / 2.0f), (int) ((float) h2 - 15.0f), (int) bw, 15);
    const auto text = findColour (StyleSheet::textColorId);

    if (isDownloading())
    {
        g.setColour (text);
        g.drawFittedText (dots + " Downloading " + dots, upperLine, juce::Justification::centred, 1, 1.0f);

        const auto progress = (float) p->apiClient.downloadProgress.load() / 100.0f;
        // The frame and the bar blend from the text colour to the accent colour as the download
        // advances.
        g.setColour (text.interpolatedWith (findColour (StyleSheet::accentColorId), progress));
        g.drawRect (juce::Rectangle<float> ((float) w2 - 60.0f, (float) h2 + 4.0f, 120.0f, 12.0f), 1.0f);
        // The bar starts with a visible stub: 116 - 98 = 18 pixels at 0%, 67 at 50% and the full
        // 116 at 100%.
        const auto barWidth = 116.0f - juce::jmin (116.0f, (1.0f - progress) * 98.0f);
        g.fillRect (juce::Rectangle<float> ((float) w2 - 58.0f, (float) h2 + 6.0f, barWidth, 8.0f));
    }
    else if (p->apiClient.uploading.load())
    {
        g.setColour (text);
        g.drawFittedText (dots + " Uploading " + dots, upperLine, juce::Justification::centred, 1, 1.0f);
    }
    else if (p->isBusy())
    {
        g.setColour (text);
        // With no bar to leave room for, this line is centred on the panel's middle.
        const juce::Rectangle<int> middleLine ((int) ((float) w2 - bw / 2.0f), (int) ((float) h2 - 7.5f), (int) bw, 15);
        g.drawFittedText (dots + " Loading " + dots, middleLine, juce::Justification::centred, 1, 1.0f);

        // The load may have ended since the last tick.
        if (! p->isBusy())
            setVisible (false);
    }
}
