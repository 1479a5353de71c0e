// Turns a finished loop recording into a clean, bar-long loop on a thread of its
// own, so the audio thread never waits for it: fades the recording's two ends,
// folds what was recorded past the loop length back onto the clip's start, trims
// the clip to the loop and announces that it is done.
//
// Threads: finishLoop and startPendingPass on the audio thread (they only start
// the thread); the pass on
// "Record helper thread"; the change message reaches listeners on the message
// thread. The player does not play while a pass runs, and the pass holds the
// clip's lock, so a view reading the clip waits and the audio thread renders
// silence rather than see a half-folded buffer.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>

class SamplePlayer;

class LoopRecordHelper : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    explicit LoopRecordHelper (SamplePlayer& owner);
    // Waits for a running pass: it may hold the clip's lock.
    ~LoopRecordHelper() override;

    // Takes the recording's start and the write position from the player and starts
    // one pass that makes a loop of `length` samples. A finish that arrives while a
    // pass still runs waits and starts with startPendingPass once that pass is over.
    void finishLoop (int length);
    // Starts a waiting pass when none runs; the player calls it every block.
    void startPendingPass();
    bool hasPendingPass() const noexcept { return pendingPass.load(); }

    void run() override;

    // One pass on a two-channel clip, without the resize: fades of barLength / 32
    // samples at both ends of [start, end), then the tail from length - 1 folded
    // onto the start. A buffer marked silent is not faded and its tail is copied.
    static void foldLoop (juce::AudioBuffer<float>& buffer, int start, int end, int length, int barLength);

    int loopStart = 0;
    int loopEnd = 0;
    int loopLength = 0;

private:
    SamplePlayer& player;

    // The waiting pass; written and read on the audio thread only.
    int pendingStart = 0, pendingEnd = 0, pendingLength = 0;
    std::atomic<bool> pendingPass { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopRecordHelper)
};
