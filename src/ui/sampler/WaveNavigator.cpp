#include "ui/sampler/WaveNavigator.h"

#include "core/OutsideAudio.h"
#include "core/OutsideFiles.h"
#include "core/ThreadStops.h"
#include "sampler/SamplePlayer.h"
#include "ui/look/StyleSheet.h"

#include <cstring>
#include <utility>
#include <vector>

namespace
{
// Source samples per thumbnail sample.
constexpr int waveNavigatorThumbnailRatio = 20;

// The channels the overview reads: it draws the first.
constexpr unsigned int overviewChannels = 2;

// How often the opener looks for a file to open while it has none. A new file
// wakes it at once, unless it came while the opener was answering the thread:
// the thread's own reschedule then wins, and the file waits for the next look.
constexpr int openerIdleMs = 200;

// Frames the overview reads of its file at a time. The thumbnail asks for 20 at a
// time; the file's reader is read in order in these blocks, the last of which ends
// at the file's end, so that a reader of compressed audio knows it is done with the
// frames it kept (core/OutsideAudio.h).
constexpr int overviewBlockFrames = 4096;

// A reader's first channels and frames, read a block at a time.
class OverviewReader : public juce::AudioFormatReader
{
public:
    OverviewReader (std::unique_ptr<juce::AudioFormatReader> r, juce::int64 frames)
        : juce::AudioFormatReader (nullptr, r->getFormatName()), source (std::move (r))
    {
        sampleRate = source->sampleRate;
        bitsPerSample = source->bitsPerSample;
        usesFloatingPointData = source->usesFloatingPointData;
        numChannels = juce::jmin (source->numChannels, overviewChannels);
        lengthInSamples = juce::jlimit ((juce::int64) 0, source->lengthInSamples, frames);

        for (unsigned int c = 0; c < numChannels; ++c)
            block[c].resize ((size_t) overviewBlockFrames);
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);

        const auto channels = juce::jmin (numDestChannels, (int) numChannels);

        while (numSamples > 0)
        {
            if (startSampleInFile < blockStart || startSampleInFile >= blockStart + blockLength)
            {
                if (! readBlock (startSampleInFile))
                {
                    for (int c = 0; c < channels; ++c)
                        if (destSamples[c] != nullptr)
                            juce::zeromem (destSamples[c] + startOffsetInDestBuffer, sizeof (int) * (size_t) numSamples);

                    return false;
                }
            }

            const auto from = (int) (startSampleInFile - blockStart);
            const auto n = juce::jmin (numSamples, blockLength - from);

            // The source's samples as they are, ints or floats.
            for (int c = 0; c < channels; ++c)
                if (destSamples[c] != nullptr)
                    std::memcpy (destSamples[c] + startOffsetInDestBuffer, block[(size_t) c].data() + from, sizeof (int) * (size_t) n);

            startSampleInFile += n;
            startOffsetInDestBuffer += n;
            numSamples -= n;
        }

        return true;
    }

private:
    bool readBlock (juce::int64 start)
    {
        blockStart = start;
        blockLength = (int) juce::jmin ((juce::int64) overviewBlockFrames, lengthInSamples - start);
        int* channels[overviewChannels] = {};

        for (unsigned int c = 0; c < numChannels; ++c)
            channels[c] = block[c].data();

        if (source->readSamples (channels, (int) numChannels, 0, start, blockLength))
            return true;

        blockLength = 0;
        return false;
    }

    std::unique_ptr<juce::AudioFormatReader> source;
    std::vector<int> block[overviewChannels]; // the source's frames [blockStart, blockStart + blockLength)
    juce::int64 blockStart = 0;
    int blockLength = 0;
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> openOverviewReader (const juce::File& file, juce::int64 maxFrames)
{
    return maxFrames > 0 ? makeOverviewReader (openOutsideAudio (file), maxFrames) : nullptr;
}

std::unique_ptr<juce::AudioFormatReader> makeOverviewReader (std::unique_ptr<juce::AudioFormatReader> reader, juce::int64 maxFrames)
{
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 || maxFrames <= 0)
        return {};

    return std::make_unique<OverviewReader> (std::move (reader), maxFrames);
}

//==============================================================================
// Opens the file set last on the thumbnail's thread and hands its reader to the
// navigator on the message thread.
class WaveNavigator::Opener : public juce::TimeSliceClient
{
public:
    explicit Opener (WaveNavigator& n) : navigator (&n) {}

    // Message thread.
    void request (int number, const juce::File& file, juce::int64 frames)
    {
        const juce::ScopedLock sl (lock);
        pending = { number, file, frames };
    }

    int useTimeSlice() override
    {
        Request next;

        {
            const juce::ScopedLock sl (lock);

            if (pending.number == 0)
                return openerIdleMs;

            next = std::exchange (pending, {});
        }

        auto reader = std::make_shared<std::unique_ptr<juce::AudioFormatReader>> (openOverviewReader (next.file, next.frames));

        juce::MessageManager::callAsync ([safe = navigator, number = next.number, reader]() mutable
                                         {
                                             if (auto* n = safe.getComponent())
                                                 n->takeUp (number, std::move (*reader));
                                         });

        const juce::ScopedLock sl (lock);
        return pending.number == 0 ? openerIdleMs : 0;
    }

private:
    struct Request
    {
        int number = 0;
        juce::File file;
        juce::int64 frames = 0;
    };

    const juce::Component::SafePointer<WaveNavigator> navigator;
    juce::CriticalSection lock;
    Request pending; // guarded by lock; number 0 when none
};

//==============================================================================
WaveNavigator::WaveNavigator (SamplePlayer* playerToShow)
    : player (playerToShow),
      clip (playerToShow != nullptr ? playerToShow->clip.get() : nullptr),
      opener (std::make_unique<Opener> (*this))
{
    if (clip != nullptr)
        clip->addChangeListener (this);

    // The thumbnail reads only what openOverviewReader hands it; were it to open a
    // file itself, the file would be held to the bounds of outside audio all the same.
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
    // An opening or a read under way stops at its next block or frame; what it
    // opened is dropped.
    auto& thread = thumbnailCache.getTimeSliceThread();
    ThreadStops::stopAndJoin (thread, ThreadStops::defaultFirstWaitMs);
    thread.removeTimeSliceClient (opener.get());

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
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);

    // The thumbnail's thread would wait on a FIFO or read a device without end.
    if (! isRegularFile (file))
        return;

    // What the clip read of the file: the overview shows no more, whatever its header says.
    juce::int64 frames = 0;

    if (clip != nullptr)
        if (const auto facts = clip->getFileFacts(); facts.path == path)
            frames = facts.frames;

    if (path == filePath && frames == fileFrames)
        return;

    filePath = path;
    fileFrames = frames;
    clearThumbnail();
    thumbnailStart = 0.0;
    thumbnailEnd = 0.0;
    ++requested;

    if (frames > 0)
    {
        opener->request (requested, file, frames);
        thumbnailCache.getTimeSliceThread().addTimeSliceClient (opener.get());
    }
    else
    {
        takenUp = requested;
    }

    startTimer (newFileRefreshMs);
}

void WaveNavigator::clearThumbnail()
{
    // The thumbnail lets its reader go only between two of its thread's slices, and
    // a slice reads for as long as its file takes: the thread is stopped first (the
    // read under way ends at its next block or frame) and started again after.
    auto& thread = thumbnailCache.getTimeSliceThread();
    const bool wasRead = thumbnail->isFullyLoaded();
    ThreadStops::stopAndJoin (thread, ThreadStops::defaultFirstWaitMs);

    // A read cut short may have finished the thumbnail with silence: not one to keep.
    if (! wasRead)
        thumbnailCache.removeThumb (thumbnail->getHashCode());

    thumbnail->clear();
    thread.startThread (juce::Thread::Priority::low);
}

void WaveNavigator::takeUp (int request, std::unique_ptr<juce::AudioFormatReader> reader)
{
    // A newer file was set meanwhile.
    if (request != requested)
        return;

    takenUp = request;

    if (reader != nullptr)
        thumbnail->setReader (reader.release(), (juce::int64) (filePath + ":" + juce::String (fileFrames)).hashCode64());

    thumbnailStart = 0.0;
    thumbnailEnd = thumbnail->getTotalLength();
    repaint();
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
