#include "ui/sampler/WaveNavigator.h"

#include "core/OutsideAudio.h"
#include "core/OutsideFiles.h"
#include "sampler/SamplePlayer.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Source samples per thumbnail sample.
constexpr int waveNavigatorThumbnailRatio = 20;
} // namespace

WaveNavigator::WaveNavigator (SamplePlayer* playerToShow)
    : player (playerToShow),
      clip (playerToShow != nullptr ? playerToShow->clip.get() : nullptr)
{
    if (clip != nullptr)
        clip->addChangeListener (this);

    // The thumbnail's reader is held to the bounds of outside audio as the clip's was.
    OutsideAudioFormat::registerWith (formatManager);
    thumbnail = std::make_unique<juce::AudioThumbnail> (waveNavigatorThumbnailRatio, formatManager, thumbnailCache);
    thumbnail->addChangeListener (this);

    if (isClipLoaded())
        setFile (clip->getPath());

    startTimer (refreshMs);
    start = 0.0;
    width = 1.0;
    pressStart = 0.0;
    pressWidth = 0.1;
}

WaveNavigator::~WaveNavigator()
{
    if (clip != nullptr)
        clip->removeChangeListener (this);

    thumbnail->removeChangeListener (this);
    thumbnail.reset();
    stopTimer();
}

bool WaveNavigator::isClipLoaded() const
{
    return clip != nullptr && ! clip->loading.load() && player != nullptr && player->getClipLength() > 0;
}

void WaveNavigator::setFile (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || path == filePath)
        return;

    const juce::File file (path);

    // The thumbnail's thread would wait on a FIFO or read a device without end.
    if (! isRegularFile (file))
        return;

    filePath = path;
    thumbnail->setSource (new juce::FileInputSource (file, false));
    thumbnailStart = 0.0;
    thumbnailEnd = thumbnail->getTotalLength();
    startTimer (newFileRefreshMs);
}

void WaveNavigator::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (isClipLoaded())
        setFile (clip->getPath());

    // The thumbnail learns its length only as it reads.
    if (source == thumbnail.get())
        thumbnailEnd = thumbnail->getTotalLength();

    repaint();
}

void WaveNavigator::mouseDown (const juce::MouseEvent&)
{
    pressStart = start;
    pressWidth = width;
}

void WaveNavigator::mouseDrag (const juce::MouseEvent& e)
{
    const auto w = (double) juce::jmax (1, getWidth());
    const auto dy = (double) juce::roundToInt (e.position.y - e.mouseDownPosition.y);

    width = juce::jlimit (minWidth, 1.0, pressWidth - dy / pixelsPerFullWidth);
    start = juce::jmin (juce::jlimit (0.0, 1.0, (double) e.x / w - width / 2.0), 1.0 - width);
    sendChangeMessage();
}

void WaveNavigator::timerCallback()
{
    repaint();
}

void WaveNavigator::filesDropped (const juce::StringArray& files, int, int)
{
    if (clip == nullptr || files.isEmpty())
        return;

    // The strip loads straight into the clip, keeping the pad's settings; a new
    // file still replaces the pad's store record.
    if (player != nullptr && ! player->isStoreRecordFile (juce::File (files[0])))
        player->forgetStoreRecord();

    clip->loading = true;
    clip->loadFile (files[0]);
}

void WaveNavigator::paint (juce::Graphics& g)
{
    shiftColors();
    const auto w = getWidth(), h = getHeight();

    g.fillAll (findColour (StyleSheet::deepBackgroundColorId));

    if (isClipLoaded() && thumbnail->getTotalLength() > 0.0)
    {
        const auto t = findColour (StyleSheet::controlColorId).withSaturation (0.33f).withBrightness (0.66f);
        juce::ColourGradient gradient (t, 0.0f, 0.0f, t, 0.0f, (float) h, false);
        gradient.addColour (0.5, t.withBrightness (t.getBrightness() * 0.5f));
        g.setGradientFill (gradient);
        thumbnail->drawChannel (g, { 2, 2, w - 4, h - 4 }, thumbnailStart, thumbnailEnd, 0, 0.96f);
    }

    const juce::Rectangle<float> r ((float) ((int) (w * start) + 1), 3.0f,
                                    (float) ((int) (w * width) - 2), (float) (h - 6));
    const auto text = findColour (StyleSheet::textColorId);
    g.setColour (text.withAlpha ((juce::uint8) 64));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (text);
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    g.setColour (findColour (StyleSheet::outlineColorId));
    g.drawRect (0, 0, w, h, 1);
}
