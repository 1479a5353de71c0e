#include "sampler/AudioClip.h"

#include "core/BrokenPipes.h"
#include "core/OutsideAudio.h"
#include "core/OutsideFiles.h"
#include "core/ThreadStops.h"
#include "core/StoredPath.h"
#include "effects/time/BufferResampler.h"
#include "plugin/Defaults.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <new>

namespace
{
const juce::Identifier pathId ("path");
const juce::Identifier fileToLoadId ("fileToLoad");
const juce::Identifier clipChildId ("AudioClip");

// Files are read in chunks and written in blocks so a stop request is seen between them.
constexpr int readChunkSamples = 8192;
constexpr int writeBlockSamples = 2048;
constexpr int writeStreamBufferBytes = 16384;

constexpr int destructorStopMs = 4000;
constexpr int clearStopMs = 10000;

// Clips shorter than this are brought to a common peak level, within a gain limit.
constexpr double levelCorrectionMaxSeconds = 60.0;
constexpr double levelCorrectionPeak = 0.707;
constexpr double levelCorrectionMaxGain = 100.0;

constexpr int wavBitsPerSample = 32;
constexpr int flacBitsPerSample = 24;

// Whether an opened file fits the clip. A file no reader accepts is the read's to
// report: it empties the clip.
juce::Result checkReader (const OutsideAudioReader* reader, const OutsideAudioVerdict& verdict, juce::int64 fileSize,
                          double targetRate)
{
    if (reader == nullptr)
        return verdict.refusal == OutsideAudioVerdict::Refusal::beyondBounds ? juce::Result::fail (verdict.why) : juce::Result::ok();

    return checkOutsideAudioLength (outsideAudioFramesToRead (*reader, fileSize), reader->sampleRate, targetRate);
}

// A path that does not name a regular file (empty, relative, missing, a folder, or a
// FIFO or device that a read could wait on for good) counts as naming no file.
bool namesFile (const juce::String& p)
{
    return namesRegularFile (p);
}

// Store previews are downloaded beside the full file as "<name>_p.mp3"; once the full
// file is loaded the preview is removed, but only from the downloads folder, where
// previews come from: paths from projects and presets may point anywhere.
void deletePreviewBeside (const juce::File& file)
{
    const auto preview = file.getSiblingFile (file.getFileNameWithoutExtension() + "_p.mp3");

    if (preview.existsAsFile() && preview.isAChildOf (downloadsDir))
        preview.deleteFile();
}

} // namespace

//==============================================================================
AudioClip::ScopedTryAccess::ScopedTryAccess (AudioClip& clipToRead) noexcept
    : clip (clipToRead)
{
    if (clip.loading.load())
        return;

    locked = clip.lock.tryEnter();

    // A load accepted just now: its audio is not there yet.
    if (locked && clip.loading.load())
    {
        clip.lock.exit();
        locked = false;
    }
}

AudioClip::ScopedTryAccess::~ScopedTryAccess()
{
    if (locked)
    {
        // Whatever the holder did to the buffer (a recording grows it) is published.
        clip.publishLength();
        clip.lock.exit();
    }
}

//==============================================================================
AudioClip::AudioClip()
    : juce::Thread ("Clip Loader")
{
}

AudioClip::~AudioClip()
{
    destroying = true;
    // Killing it could leave the clip's lock held or a file reader half-way; the read
    // looks for the stop between chunks.
    ThreadStops::stopAndJoin (*this, destructorStopMs);
}

juce::String AudioClip::getPath() const
{
    const juce::ScopedLock sl (requestLock);
    return path;
}

bool AudioClip::loadFile (const juce::String& newPath)
{
    return requestFile (newPath, false);
}

bool AudioClip::loadReplacingFile (const juce::String& newPath)
{
    return requestFile (newPath, true);
}

bool AudioClip::requestFile (const juce::String& newPath, bool replacing)
{
    {
        const juce::ScopedLock sl (requestLock);

        if (newPath == path)
        {
            // An accepted file's audio waits for its owner.
            if (! loaderBusy && ! heldAfterRead)
                loading = false;

            return true;
        }
    }

    if (! namesFile (newPath))
    {
        clear();
        return false;
    }

    deletePreviewBeside (juce::File (newPath));

    bool startLoader = false;

    {
        const juce::ScopedLock sl (requestLock);
        path = newPath;
        loading = true;
        replacingRequest = replacing ? newPath : juce::String();

        // A running loader picks the new path up when its read ends.
        if (! loaderBusy)
            loaderBusy = startLoader = true;
    }

    if (startLoader)
    {
        // The previous run may still be returning from run(); it holds nothing by then.
        waitForThreadToExit (-1);
        startThread();
    }

    return true;
}

void AudioClip::loadFromFile (const juce::File& file)
{
    loadFile (file.getFullPathName());
}

juce::String AudioClip::getAcceptedFile() const
{
    const juce::ScopedLock sl (requestLock);
    return acceptedFile;
}

void AudioClip::takeAcceptedFile (const juce::String& acceptedPath)
{
    const juce::ScopedLock sl (requestLock);

    if (acceptedPath.isEmpty() || acceptedPath != acceptedFile)
        return;

    acceptedFile.clear();

    // Its read has ended: the audio may be heard, unless a newer request is being read.
    if (heldAfterRead)
    {
        heldAfterRead = false;

        if (path == acceptedPath)
            loading = false;
    }
}

AudioClip::FileFacts AudioClip::factsOf (const juce::File& file, const juce::AudioFormatReader& reader)
{
    FileFacts facts;
    facts.path = file.getFullPathName();
    facts.sampleRate = reader.sampleRate;
    facts.numChannels = reader.numChannels;
    facts.frames = outsideAudioFramesToRead (reader, file.getSize());
    facts.metadata = reader.metadataValues;
    return facts;
}

AudioClip::FileFacts AudioClip::getFileFacts() const
{
    const juce::ScopedLock sl (requestLock);
    return loadedFacts;
}

void AudioClip::run()
{
    ignoreBrokenPipesOnThisThread();

    juce::String current = getPath();

    for (;;)
    {
        try
        {
            readFileAt (current);
        }
        catch (const std::bad_alloc&)
        {
            // A file too long to hold in memory: the clip ends empty rather than busy for good.
            failRead (current);
        }

        const juce::ScopedLock sl (requestLock);

        if (threadShouldExit() || path == current || path.isEmpty())
        {
            loaderBusy = false;
            return;
        }

        current = path;
    }
}

void AudioClip::readFile()
{
    readFileAt (getPath());
}

void AudioClip::readFileAt (const juce::String& filePath)
{
    if (! namesFile (filePath))
    {
        failRead (filePath);
        return;
    }

    loading = true;
    const juce::ScopedLock sl (lock);

    const juce::File file (filePath);
    OutsideAudioVerdict opening;
    const auto reader = openOutsideAudio (file, &opening);

    // Stopped by clear() or the destructor while opening (the opening ends at its
    // next block or frame): they empty the clip.
    if (threadShouldExit())
        return;

    const double target = targetSampleRate.load();

    // Checked before the buffer is touched, so a refused file leaves the clip as it was.
    const auto verdict = checkReader (reader.get(), opening, file.getSize(), target);

    if (verdict.failed())
    {
        refuseRead (filePath, verdict);
        return;
    }

    bool accepted = false;

    {
        const juce::ScopedLock rl (requestLock);

        // A replacing load: its owner makes ready for it while it is read.
        if (replacingRequest == filePath)
        {
            replacingRequest.clear();
            acceptedFile = filePath;
            heldAfterRead = false;
            accepted = true;
        }
    }

    if (accepted)
        sendChangeMessage();

    if (reader == nullptr)
    {
        juce::Logger::writeToLog ("Clip not loaded: " + file.getFileName() + ": " + opening.why);
        failRead (filePath);
        return;
    }

    auto facts = factsOf (file, *reader);
    const int length = (int) facts.frames;
    roomWhileEmpty = 0; // a reallocation drops the reserved room
    buffer.setSize (2, length);
    buffer.clear();
    publishLength();

    for (int start = 0; start < length; start += readChunkSamples)
    {
        // Stopped by clear() or the destructor, which empty the clip; until then the
        // partial buffer stays unheard because the clip still counts as loading.
        if (threadShouldExit())
            return;

        // A mono file's channel is copied into both.
        reader->read (&buffer, start, juce::jmin (readChunkSamples, length - start), start, true, true);

        // The decoder gave up on the file (it faulted, or stalled): none of it is kept.
        // A stop ends the read as above.
        if (reader->hasFailed() && ! threadShouldExit())
        {
            juce::Logger::writeToLog ("Clip not loaded: " + file.getFileName() + ": the file could not be decoded");
            failRead (filePath);
            return;
        }
    }

    const double fileRate = reader->sampleRate;
    const double rate = target > 0.0 ? target : fileRate;

    if (rate != fileRate)
    {
        const double convertedLength = std::ceil (rate * (double) length / fileRate);
        juce::AudioBuffer<float> source; // filtered in place by the resampler
        source.makeCopyOf (buffer);
        roomWhileEmpty = 0;
        buffer.setSize (2, (int) convertedLength);
        publishLength();

        BufferResampler resampler;
        resampler.prepare ((int) rate);
        resampler.resampleBufferLagrange (source, buffer);
    }

    bool held = false;

    {
        // A newer request keeps the clip busy until its own read ends, and an
        // accepted file until its owner has taken it up.
        const juce::ScopedLock rl (requestLock);

        if (path == filePath)
        {
            if (acceptedFile == filePath)
                held = heldAfterRead = true;
            else
                loading = false;
        }

        loadedPath = filePath;
        loadedFacts = std::move (facts);

        // The clip now holds a file: a remembered one is forgotten, unless it is
        // the request still waiting to be read.
        if (unloadedPath == filePath || unloadedPath != path)
        {
            unloadedPath.clear();
            unloadedReason = Unloaded::none;
        }
    }

    correctLevel (rate);

    // Held for the owner, the clip still counts as loading: its levels are made all the same.
    if (held)
        computeLevelsNow();
    else
        computeLevels();
}

void AudioClip::correctLevel (double sampleRate)
{
    if (sampleRate * levelCorrectionMaxSeconds <= (double) buffer.getNumSamples())
        return;

    // The peak of either sign: a larger negative peak must not be pushed past full scale.
    float peak = 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = juce::jmax (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

    if (peak == 0.0f)
        return;

    const double gain = levelCorrectionPeak / peak;

    if (gain <= levelCorrectionMaxGain)
        buffer.applyGain ((float) gain);
}

void AudioClip::failRead (const juce::String& filePath)
{
    // A file that is there but could not be read, or one that has gone.
    const auto why = namesFile (filePath) ? Unloaded::refused : Unloaded::missing;

    {
        const juce::ScopedLock rl (requestLock);

        // A newer request stays; it is read next.
        if (path == filePath)
        {
            path.clear();
            loading = false;
        }

        if (replacingRequest == filePath)
            replacingRequest.clear();

        heldAfterRead = false;
        markUnloadedLocked (filePath, why);
    }

    emptyBuffer();
    sendChangeMessage();
}

void AudioClip::refuseRead (const juce::String& filePath, const juce::Result& why)
{
    juce::Logger::writeToLog ("Clip not loaded: " + juce::File (filePath).getFileName() + ": " + why.getErrorMessage());

    {
        const juce::ScopedLock rl (requestLock);

        // The clip keeps its audio and the path that goes with it; a newer request stays.
        if (path == filePath)
        {
            path = loadedPath;
            loading = false;
        }

        if (replacingRequest == filePath)
            replacingRequest.clear();

        markUnloadedLocked (filePath, Unloaded::refused);
    }

    // Views leave their loading look.
    sendChangeMessage();
}

void AudioClip::markUnloadedLocked (const juce::String& filePath, Unloaded why)
{
    if (unloadedPath.isNotEmpty() && unloadedPath == filePath)
        unloadedReason = why;
}

void AudioClip::loadStoredFile (const juce::String& storedPath)
{
    if (! namesFile (storedPath))
    {
        clear();

        // Only a path that could name a file is kept: not "", a relative path or a folder.
        if (juce::File::isAbsolutePath (storedPath) && ! juce::File (storedPath).isDirectory())
        {
            {
                const juce::ScopedLock rl (requestLock);
                unloadedPath = storedPath;
                unloadedReason = Unloaded::missing;
            }

            sendChangeMessage();
        }

        return;
    }

    {
        const juce::ScopedLock rl (requestLock);

        // Kept until its read ends: a refusal marks it, a read forgets it.
        unloadedPath = storedPath;
        unloadedReason = Unloaded::none;
    }

    if (! loadFile (storedPath))
    {
        // Gone between the check and the request.
        const juce::ScopedLock rl (requestLock);
        unloadedPath = storedPath;
        unloadedReason = Unloaded::missing;
        return;
    }

    // Already the clip's file and read: nothing is pending for it.
    const juce::ScopedLock rl (requestLock);

    if (loadedPath == storedPath && path == storedPath && ! loaderBusy)
    {
        unloadedPath.clear();
        unloadedReason = Unloaded::none;
    }
}

juce::String AudioClip::getUnloadedPath() const
{
    const juce::ScopedLock rl (requestLock);
    return unloadedPath;
}

AudioClip::Unloaded AudioClip::getUnloadedReason() const
{
    const juce::ScopedLock rl (requestLock);
    return unloadedReason;
}

juce::String AudioClip::getStoredPath() const
{
    juce::String current, unloaded;

    {
        const juce::ScopedLock rl (requestLock);
        current = path;
        unloaded = unloadedPath;
    }

    // A file read before and gone since (an unplugged drive) is still the user's file.
    if (current.isNotEmpty())
        return juce::File::isAbsolutePath (current) && ! juce::File (current).isDirectory() ? current : juce::String();

    return getNumSamples() == 0 ? unloaded : juce::String();
}

juce::Result AudioClip::checkFile (const juce::File& file) const
{
    if (! isRegularFile (file))
        return juce::Result::fail (file.exists() ? "not a regular file" : "no such file");

    OutsideAudioVerdict opening;
    const auto reader = openOutsideAudio (file, &opening);
    return checkReader (reader.get(), opening, file.getSize(), (double) targetSampleRate.load());
}

void AudioClip::emptyBuffer()
{
    const juce::ScopedLock sl (lock);
    {
        const juce::ScopedLock rl (requestLock);
        loadedPath.clear();
        loadedFacts = {};
    }

    // Frees a loaded clip's storage; the room an empty clip keeps comes back below.
    // A clip that is empty already keeps its room: a state load empties every
    // clip, and taking the room anew each time on whichever thread loads leaves
    // it behind in that thread's arena of the allocator.
    const bool heldAudio = buffer.getNumSamples() != 0;

    if (heldAudio)
    {
        buffer.setSize (2, 0);
        roomWhileEmpty = 0;
    }

    publishLength();
    missedStart = missedEnd = -1;

    {
        const juce::ScopedLock ll (levelLock);

        for (auto& channelLevels : levels)
        {
            if (heldAudio)
                channelLevels.clear();
            else
                channelLevels.clearQuick();
        }
    }

    reserveRoomLocked();
}

void AudioClip::keepRoomWhileEmpty (int samples)
{
    wantedRoom = juce::jmax (0, samples);

    // A load holds the lock for its whole read; it ends with audio or empties
    // the clip, which reserves then.
    const juce::ScopedTryLock sl (lock);

    if (sl.isLocked())
        reserveRoomLocked();
}

void AudioClip::reserveRoomLocked()
{
    const int room = wantedRoom.load();

    if (buffer.getNumSamples() != 0 || room <= roomWhileEmpty.load())
        return;

    buffer.setSize (2, room, false, false, false);
    buffer.setSize (2, 0, false, false, true); // keeps the storage

    {
        const juce::ScopedLock ll (levelLock);
        const int entries = (room + levelResolution - 1) / levelResolution;

        for (auto& channelLevels : levels)
            channelLevels.ensureStorageAllocated (entries);
    }

    roomWhileEmpty = room;
}

void AudioClip::clear()
{
    if (juce::Thread::getCurrentThread() != this)
    {
        {
            const juce::ScopedLock rl (requestLock);
            path.clear(); // no further read starts
        }

        ThreadStops::stopAndJoin (*this, clearStopMs);
    }

    {
        const juce::ScopedLock sl (lock);
        emptyBuffer();

        const juce::ScopedLock rl (requestLock);
        path.clear();
        loading = false;
        unloadedPath.clear();
        unloadedReason = Unloaded::none;
        replacingRequest.clear();
        acceptedFile.clear();
        heldAfterRead = false;
    }

    sendChangeMessage();
}

//==============================================================================
void AudioClip::computeLevels()
{
    if (loading.load())
        return;

    computeLevelsNow();
}

void AudioClip::computeLevelsNow()
{
    juce::Array<float> computed[2];

    {
        const juce::ScopedLock sl (lock);
        const int length = buffer.getNumSamples();
        const int numEntries = (length + levelResolution - 1) / levelResolution;

        for (int c = 0; c < 2; ++c)
        {
            computed[c].resize (numEntries);

            for (int i = 0; i < numEntries; ++i)
            {
                const int start = i * levelResolution;
                computed[c].set (i, buffer.getRMSLevel (c, start, juce::jmin (levelResolution, length - start)));
            }
        }

        const juce::ScopedLock ll (levelLock);
        levels[0].swapWith (computed[0]);
        levels[1].swapWith (computed[1]);
        missedStart = missedEnd = -1;
    }

    sendChangeMessage();
}

void AudioClip::updateLevels (int startSample, int spanLength)
{
    const juce::ScopedLock sl (lock); // the caller's already
    const int length = buffer.getNumSamples();

    if (length == 0)
        return;

    if (startSample < 0)
        startSample += length;

    int first = juce::jmax (0, startSample);
    int end = juce::jmin (length, startSample + juce::jmax (spanLength, 1));

    if (missedStart >= 0)
    {
        first = juce::jmin (first, missedStart);
        end = juce::jmax (end, juce::jmin (missedEnd, length));
    }

    const juce::ScopedTryLock ll (levelLock);

    if (! ll.isLocked())
    {
        missedStart = first;
        missedEnd = end;
        return;
    }

    missedStart = missedEnd = -1;

    // The one allocation here: the overview grows with the clip, a bar at a time.
    const int numEntries = (length + levelResolution - 1) / levelResolution;

    for (auto& channelLevels : levels)
        if (channelLevels.size() < numEntries)
            channelLevels.insertMultiple (-1, 0.0f, numEntries - channelLevels.size());

    for (int i = first / levelResolution; i * levelResolution < end && i < numEntries; ++i)
    {
        const int start = i * levelResolution;

        for (int c = 0; c < 2; ++c)
            levels[c].set (i, buffer.getRMSLevel (c, start, juce::jmin (levelResolution, length - start)));
    }
}

int AudioClip::getNumLevels() const
{
    const juce::ScopedLock ll (levelLock);
    return levels[0].size();
}

float AudioClip::getLevel (int startSample, int windowLength, int channel)
{
    if (loading.load() || windowLength <= 0 || startSample < 0 || startSample > getNumSamples())
        return 0.0f;

    // Columns of one view start on whole windows, so a scrolled view keeps its shape.
    if (windowLength != levelResolution)
        startSample = (startSample / windowLength) * windowLength;

    const float n = (float) windowLength / (float) levelResolution + 3.0f;
    const int first = startSample / levelResolution;
    float sum = 0.0f;

    const juce::ScopedLock ll (levelLock);
    const auto& channelLevels = levels[channel == 1 ? 1 : 0];

    for (int i = 0; (float) i < n; ++i)
    {
        const int index = first + i;

        if (index < channelLevels.size())
            sum += channelLevels.getUnchecked (index) / n;
    }

    return sum;
}

//==============================================================================
bool AudioClip::saveToFile (const juce::String& newPath)
{
    if (! juce::File::isAbsolutePath (newPath))
        return false;

    const juce::File target (newPath);
    const double rate = targetSampleRate.load();

    // Copied so the audio thread is never kept waiting while the file is written.
    juce::AudioBuffer<float> audio;
    {
        const juce::ScopedLock sl (lock);
        audio.makeCopyOf (buffer);
    }

    if (rate <= 0.0 || ! target.getParentDirectory().createDirectory())
        return false;

    const auto extension = target.getFileExtension(); // letter case counts
    const bool asWav = extension == ".wav" || extension == ".aif" || extension == ".aiff";

    juce::TemporaryFile temp (target);
    std::unique_ptr<juce::AudioFormatWriter> writer;

    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), writeStreamBufferBytes);

        if (stream->failedToOpen())
            return false;

        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        juce::AudioFormat& format = asWav ? static_cast<juce::AudioFormat&> (wav) : flac;

        writer.reset (format.createWriterFor (stream.get(), rate, 2, asWav ? wavBitsPerSample : flacBitsPerSample, {}, 0));

        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now
    }

    for (int start = 0; start < audio.getNumSamples(); start += writeBlockSamples)
    {
        if (destroying.load())
            return false; // the partial temporary file is deleted with `temp`

        if (! writer->writeFromAudioSampleBuffer (audio, start, juce::jmin (writeBlockSamples, audio.getNumSamples() - start)))
            return false;
    }

    writer->flush(); // not every writer can flush early; closing it finishes the file
    writer.reset();

    if (! temp.overwriteTargetFileWithTemporary())
        return false;

    const juce::ScopedLock rl (requestLock);
    path = target.getFullPathName();
    loadedPath = path;
    loadedFacts = { path, rate, 2, audio.getNumSamples(), {} };
    unloadedPath.clear();
    unloadedReason = Unloaded::none;
    return true;
}

//==============================================================================
void AudioClip::saveState (juce::ValueTree& tree) const
{
    const auto value = getStoredPath();

    auto child = tree.getOrCreateChildWithName (clipChildId, nullptr);
    child.setProperty (pathId, value, nullptr);
    tree.setProperty (pathId, value, nullptr);
}

void AudioClip::loadState (const juce::ValueTree& tree)
{
    const auto resolve = [] (const juce::var& stored)
    {
        const auto fixed = fixStoredPath (stored.toString());
        return juce::File::isAbsolutePath (fixed) ? juce::File (fixed) : juce::File();
    };

    juce::var candidate;

    if (tree.hasProperty (fileToLoadId))
        candidate = tree[fileToLoadId];

    if (tree.hasProperty (pathId))
        candidate = tree[pathId];

    auto file = resolve (candidate);

    // A path that names no regular file (a FIFO, a device) is passed over as a missing one is.
    if (! isRegularFile (file))
    {
        const auto child = tree.getChildWithName (clipChildId);

        if (child.isValid() && child[pathId].toString().isNotEmpty())
        {
            // Neither found: the first path named is the one a later save keeps.
            const auto fromChild = resolve (child[pathId]);

            if (isRegularFile (fromChild) || file == juce::File())
                file = fromChild;
        }
    }

    loadStoredFile (file == juce::File() ? juce::String() : file.getFullPathName());
}
