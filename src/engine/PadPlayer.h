// What the beat analysis needs of a pad's sample player. The player queues a
// start for its next block, so the analysis thread can call startNote without
// sharing a lock with the audio thread.
#pragma once

class PadPlayer
{
public:
    // The play mode in which a note-off always releases the voice.
    static constexpr int sampleMode = 2;

    virtual ~PadPlayer() = default;

    // Any thread: restarts the voice at sampleOffset within the next block, velocity 0..1.
    virtual void startNote (int sampleOffset, float velocity) = 0;

    // Any thread: lets the envelope enter its release.
    virtual void releaseEnvelope() = 0;

    virtual int getPlayMode() const = 0;

    // 0 at the sample's start, 1.0 once it has played through.
    virtual double getPlayProgress() const = 0;
};
