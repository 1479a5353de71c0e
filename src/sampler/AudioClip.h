// The audio of one pad: a two-channel float buffer at the host rate, the file it came
// from, a level overview for drawing, and the "Clip Loader" thread that reads files,
// converts them to the host rate and evens out the level of short clips.  Every
// change is announced with a change message.
//
// Threads: `loadFile`, `clear`, `saveToFile`, `saveState`, `loadState` and `getLevel`
// from the message thread (or one other controlling thread); the read on "Clip
// Loader"; the audio thread only through ScopedTryAccess, which never waits.
//
// `lock` guards `buffer`.  The loader holds it for a whole read, and every resize or
// clear of `buffer` happens under it, so the audio thread, which only try-locks it,
// either sees a complete buffer or renders silence for that block.  Whoever resizes
// `buffer` publishes the new length (`publishLength`), so readers off the audio thread
// never need `lock`.
//
// The level overview (windows of `levelResolution` samples) has a lock of its own,
// `levelLock`: views hold it for one column's entries, the loader to swap in a
// finished overview, and the audio thread only try-locks it, catching up a span it
// missed at its next block.  No view ever takes `lock`, so drawing never silences a
// playing pad or drops a recording's input.
#pragma once

#include "core/OutsideFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

class AudioClip : public juce::ChangeBroadcaster,
                  public juce::Thread
{
public:
    AudioClip();
    ~AudioClip() override;

    // Accepts a file for reading on the loader thread.  True when accepted or already
    // the current path; false when the path names no file (the clip is then cleared).
    // A request made while a read runs is read as soon as that read ends: the newest
    // request always wins, so path and audio end up agreeing.
    bool loadFile (const juce::String& newPath);

    // Loads a file that replaces the owner's settings with it (another sample), as
    // loadFile does. The loader checks the file, off the caller's thread, in the
    // one opening of the load: a file the clip refuses leaves clip and owner as
    // they were. A file it takes becomes the accepted file (a change message
    // says so), and the clip stays `loading`, so unheard, until the owner has
    // taken it up (takeAcceptedFile): its audio never plays under the settings of
    // the sample before.
    bool loadReplacingFile (const juce::String& newPath);

    // The file a replacing load took and its owner has not taken up yet; empty
    // when none. Any thread.
    juce::String getAcceptedFile() const;

    // The owner has made its settings ready for the accepted file: its audio may
    // be heard once its read has ended. Message thread.
    void takeAcceptedFile (const juce::String& acceptedPath);

    // Loads a dropped file by its full path.
    void loadFromFile (const juce::File& file);

    // What the loader learnt of a file in the one opening of its load: the rate,
    // channels and tags of its reader, and the frames read, which are the file's
    // length as every user of an outside reader sees it (what the file can hold).
    struct FileFacts
    {
        juce::String path;
        double sampleRate = 0.0;
        unsigned int numChannels = 0;
        juce::int64 frames = 0;
        juce::StringPairArray metadata;
    };

    // The facts of an opened file.
    static FileFacts factsOf (const juce::File& file, const juce::AudioFormatReader& reader);

    // The facts of the file whose audio is in the clip; an empty path when its
    // audio is from no file read by the loader. Any thread.
    FileFacts getFileFacts() const;

    // Empties the clip: no samples, no path, no levels; sends a change message.
    // Cancels a pending request and waits for a running read to stop.
    void clear();

    // Reads the file named by the current path into `buffer` (loader thread).
    void readFile();

    // Longest clip, in samples per channel, before and after conversion to the host
    // rate: 2^25 (12.7 minutes at 44.1 kHz; 256 MiB as two channels of float).
    static constexpr juce::int64 maxClipSamples = maxOutsideAudioSamples;

    // Whether a file that a reader accepts fits the clip at the current target rate:
    // its header is within the bounds of outside audio (core/OutsideAudio.h), the
    // length it declares fits in the file's size, and that length, before and after
    // rate conversion, is within maxClipSamples. The failure says why. What is not a
    // regular file fails; a file no reader accepts passes (its read empties the
    // clip). Reads only the header (a compressed file's through the decoder
    // process). Any thread.
    juce::Result checkFile (const juce::File& file) const;

    // Samples per entry of the level overview.
    static constexpr int levelResolution = 64;

    // Recomputes the whole level overview, swaps it in and sends a change message.
    // Nothing while loading; an empty clip gets an empty overview. Takes `lock`
    // (the loader already holds it). Not on the audio thread.
    void computeLevels();

    // Recomputes the entries covering a span (recording), growing the overview with
    // the clip.  No change message.  The caller holds `lock` (the audio thread through
    // a ScopedTryAccess); the overview's own lock is only try-locked, and a span that
    // could not be written is written with the next call.
    void updateLevels (int startSample, int spanLength);

    // Mean of the stored entries of a channel (-1 for the first) over a window:
    // windowLength / levelResolution + 3 entries from the one holding startSample.
    // Never recomputes and never takes `lock`. Message thread.
    float getLevel (int startSample, int windowLength, int channel);

    // Room the buffer and the overview keep while the clip is empty, so that the
    // audio thread can give an empty clip up to that many samples of silence
    // without allocating (a bar to layer into). Reserves at once when the clip is
    // empty and `lock` is free; otherwise the next emptying does. Not on the audio thread.
    void keepRoomWhileEmpty (int samples);
    // The samples an empty `buffer` can take without allocating; read under `lock`.
    int getRoomWhileEmpty() const noexcept { return roomWhileEmpty.load(); }

    // Sets the published sample count from `buffer`; call it under `lock` after every
    // resize of `buffer`.
    void publishLength() noexcept { numSamples = buffer.getNumSamples(); }
    // The published sample count. Any thread.
    int getNumSamples() const noexcept { return numSamples.load(); }
    int getNumLevels() const;

    // Writes the buffer as a 2-channel file at the target rate: WAV 32-bit for ".wav",
    // ".aif" and ".aiff" (always WAV data), FLAC 24-bit for any other extension.
    // The file is replaced only once it is complete; then it becomes the clip's path.
    // False when nothing was written.
    bool saveToFile (const juce::String& newPath);

    // "path" on the tree and on its "AudioClip" child: the file a state should name
    // (getStoredPath), or "" when none.
    void saveState (juce::ValueTree& tree) const;

    // Loads "path" (else "fileToLoad", else the child's "path") as a stored file
    // (loadStoredFile), or clears the clip when the state names none.
    void loadState (const juce::ValueTree& tree);

    // Why a file that a state named is not in the clip.
    enum class Unloaded
    {
        none,
        missing, // no such file (an unplugged drive, a moved folder)
        refused  // beyond the limits, or no reader could read it
    };

    // Loads a file that a saved state names. Until some file's audio has been read
    // into the clip, or the clip is cleared or written to a file of its own, the
    // clip remembers that path and why it could not load it, so that the next save
    // still names the user's file and a view can show it as missing. Not on the
    // audio thread.
    void loadStoredFile (const juce::String& storedPath);

    // The remembered file and its reason; empty and `none` when the clip has no
    // such file. Any thread.
    juce::String getUnloadedPath() const;
    Unloaded getUnloadedReason() const;

    // The file a saved state names: the clip's path (also when that file has gone
    // since it was read), else, while the clip holds no samples, the remembered
    // file it could not load; empty when neither. Any thread.
    juce::String getStoredPath() const;

    // The newest accepted path; empty when the clip has no file.  Any thread.
    juce::String getPath() const;

    // Access to the buffer for the audio thread, or for anyone who must not wait.
    // Holds `lock` while alive when it could be had at once and no load is under way;
    // otherwise it is false and the caller renders silence.
    class ScopedTryAccess
    {
    public:
        explicit ScopedTryAccess (AudioClip& clipToRead) noexcept;
        ~ScopedTryAccess();

        explicit operator bool() const noexcept { return locked; }
        juce::AudioBuffer<float>& getBuffer() const noexcept { return clip.buffer; }

    private:
        AudioClip& clip;
        bool locked = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedTryAccess)
    };

    // True from a load's acceptance until its read (and any newer request) has ended.
    std::atomic<bool> loading { false };

    juce::AudioBuffer<float> buffer { 2, 0 };
    juce::CriticalSection lock;

    // The host rate of the audio in `buffer`; 0 until the player's prepare sets it,
    // and then files keep their own rate.
    std::atomic<float> targetSampleRate { 0.0f };

    juce::CriticalSection levelLock;
    juce::Array<float> levels[2]; // guarded by levelLock

    void run() override;

private:
    bool requestFile (const juce::String& newPath, bool replacing);
    void readFileAt (const juce::String& filePath);
    void computeLevelsNow();
    void failRead (const juce::String& filePath);
    void refuseRead (const juce::String& filePath, const juce::Result& why);
    void emptyBuffer();
    // Gives an empty buffer and the overview the wanted room. The caller holds `lock`.
    void reserveRoomLocked();
    void correctLevel (double sampleRate);
    void computeWindow (int index, int start, int count);

    // Guards `path`, `loaderBusy` and the unloaded file; held only for a few instructions.
    juce::CriticalSection requestLock;
    juce::String path;
    juce::String loadedPath; // the file whose audio is in `buffer`; a refused file puts it back
    FileFacts loadedFacts;   // of loadedPath, when the loader read it
    juce::String replacingRequest; // a replacing load the loader has not checked yet
    juce::String acceptedFile;     // a replacing load taken, not yet taken up by the owner
    bool heldAfterRead = false;    // the accepted file's read has ended; `loading` waits for the owner
    juce::String unloadedPath;
    Unloaded unloadedReason = Unloaded::none;

    // Marks the remembered file as not loaded for that reason, when it is filePath.
    // The caller holds requestLock.
    void markUnloadedLocked (const juce::String& filePath, Unloaded why);
    bool loaderBusy = false;

    std::atomic<int> numSamples { 0 };
    // Written under `lock`: what an empty buffer should hold room for, and what it has.
    std::atomic<int> wantedRoom { 0 }, roomWhileEmpty { 0 };
    // A recorded span whose entries were not written for want of levelLock. Written
    // only by updateLevels, whose callers hold `lock`.
    int missedStart = -1, missedEnd = -1;

    // Set when the clip is being destroyed: a save in progress stops and keeps nothing.
    std::atomic<bool> destroying { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioClip)
};
