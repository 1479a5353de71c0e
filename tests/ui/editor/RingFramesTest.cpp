#include "ui/editor/RingFrames.h"

#include "engine/AnalysisRig.h"

#include <gtest/gtest.h>

using namespace testing_support;

// A kept frame is named, never followed: once a rebuild has replaced the ring's
// frames, the old identity reads as none and a copy leaves its target alone.
TEST (RingFrames, AReplacedFrameCountsAsNone)
{
    AnalysisRig rig;
    rig.prepare();
    auto& proc = *rig.proc;
    rig.play ({ { 0.5, &rig.sounds.kick } }, rig.barLength());

    const int n = RingFrames::count (proc);
    ASSERT_EQ (n, 128);
    EXPECT_FALSE (RingFrames::idAt (proc, n).isValid());
    EXPECT_FALSE (RingFrames::readAt (proc, -1, [] (const AnalysisFrame&) { ADD_FAILURE(); }));

    // A frame the analysis has filled.
    const auto id = RingFrames::idAt (proc, 65);
    ASSERT_TRUE (id.isValid());

    AnalysisFrame copy (512);
    ASSERT_TRUE (RingFrames::copy (proc, id, copy));
    EXPECT_EQ (copy.getSize(), 2048);

    float melSum = 0.0f;
    EXPECT_TRUE (RingFrames::read (proc, id, [&] (const AnalysisFrame& f) { melSum = f.melStats.sum; }));
    EXPECT_EQ (copy.melStats.sum, melSum);
    EXPECT_EQ (copy.mel, proc.frames[65]->mel);

    // The frame the analysis thread is writing reads as none until it is done.
    {
        // The analysis keeps passing over the ring and clears its mark after each
        // frame, outside the lock: hold the lock (it marks a frame only under it)
        // until its last mark is cleared, so the one set here stays.
        const juce::ScopedLock sl (proc.frames.getLock());
        ASSERT_TRUE (waitFor ([&] { return proc.analysingFrame.load() == -1; }, 10000));
        proc.analysingFrame = 65;
        EXPECT_FALSE (RingFrames::read (proc, id, [] (const AnalysisFrame&) { ADD_FAILURE(); }));
        EXPECT_FALSE (RingFrames::readAt (proc, 65, [] (const AnalysisFrame&) { ADD_FAILURE(); }));
        EXPECT_TRUE (RingFrames::readAt (proc, 64, [] (const AnalysisFrame&) {}));
        proc.analysingFrame = -1;
    }

    // Another place, same object: not the frame that was named.
    EXPECT_FALSE (RingFrames::read (proc, { 66, id.address }, [] (const AnalysisFrame&) { ADD_FAILURE(); }));

    // A new FFT size replaces every frame; the positions start over, the display's with them.
    proc.displayFrame = 40;
    runOnMessageThread ([&] { proc.setFFTSize (rig.barLength() / 32); });
    rig.waitForRebuild();
    EXPECT_EQ (proc.displayFrame.load(), 0);

    const auto before = copy.melStats.sum;
    EXPECT_FALSE (RingFrames::read (proc, id, [] (const AnalysisFrame&) { ADD_FAILURE(); }));
    EXPECT_FALSE (RingFrames::copy (proc, id, copy));
    EXPECT_EQ (copy.melStats.sum, before);
    EXPECT_GT (RingFrames::longestHoldMs(), 0.0);
}

// A transport stop rewinds the analysis; the display index starts over with it.
TEST (RingFrames, TheDisplayIndexStartsOverWithTheAnalysis)
{
    AnalysisRig rig;
    rig.prepare();
    auto& proc = *rig.proc;
    rig.play ({}, rig.barLength() / 2);
    ASSERT_GT (proc.nextFrame.load(), 0);

    proc.displayFrame = proc.nextFrame.load();
    rig.stop();
    rig.play ({}, 512);
    EXPECT_EQ (proc.displayFrame.load(), 0);
}
