#include "engine/AnalysisRig.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

namespace
{
using namespace testing_support;

// Counts latency reports.
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++reports;
    }

    std::atomic<int> reports { 0 };
};

// A player that records what the analysis asks of it.
struct RecordingPlayer : PadPlayer
{
    void startNote (int offset, float velocity) override
    {
        ++starts;
        lastOffset = offset;
        lastVelocity = velocity;
    }

    void releaseEnvelope() override { ++releases; }
    int getPlayMode() const override { return playMode; }
    double getPlayProgress() const override { return 0.5; }

    std::atomic<int> starts { 0 }, releases { 0 }, lastOffset { -1 };
    std::atomic<float> lastVelocity { 0.0f };
    int playMode = PadPlayer::sampleMode;
};

juce::StringArray threadNames()
{
    juce::StringArray names;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        names.add (task.getChildFile ("comm").loadFileAsString().trim());

    return names;
}

TEST (KettlerunAnalysis, ListsItsFirstSixParametersAndRecordsIntoSixNumberedRows)
{
    MessageThreadOwned<KettlerunProc> proc;

    struct Expected { const char* id; const char* shown; float start, end, value; int saveMode; };
    const Expected expected[] = {
        { "intPlugEnabled", "Enabled", 0.0f, 1.0f, 1.0f, proc->enabledParam.saveMode },
        { "Thru", "Thruput", -80.0f, 6.0f, 0.0f, 1 },
        { "Beats", "Beats", -80.0f, 6.0f, 0.0f, 1 },
        { "Crossfade", "Crossfade", -100.0f, 100.0f, 0.0f, 1 },
        { "Mag Threshold", "Mag Threshold", -36.0f, -12.0f, -36.0f, 1 },
        { "Var Threshold", "Var Threshold", -48.0f, 0.0f, -12.0f, 1 },
    };

    ASSERT_GE (proc->parameters.size(), 6);

    for (int i = 0; i < 6; ++i)
    {
        auto* p = proc->parameters[i];
        const auto& e = expected[i];
        EXPECT_EQ (p->getParameterID(), e.id) << i;
        EXPECT_EQ (p->getName (100), e.shown) << i;
        EXPECT_FLOAT_EQ (p->getRangeStart(), e.start) << i;
        EXPECT_FLOAT_EQ (p->getRangeEnd(), e.end) << i;
        EXPECT_FLOAT_EQ (p->getPlainValue(), e.value) << i;
        EXPECT_EQ (p->saveMode, e.saveMode) << i;
        EXPECT_TRUE (p->isHosted()) << i;
    }

    // The proxies move with their sources.
    proc->parameters[1]->setPlainValue (-12.0f);
    EXPECT_FLOAT_EQ (proc->thruNode.volume.getPlainValue(), -12.0f);
    proc->beatsNode.volume.setPlainValue (-6.0f);
    EXPECT_FLOAT_EQ (proc->parameters[2]->getPlainValue(), -6.0f);
    EXPECT_EQ (proc->parameters[0]->getValueObject(), proc->enabledParam.getValueObject());

    auto& clip = proc->beatClip;
    EXPECT_TRUE (clip.recording.load());
    EXPECT_EQ (clip.baseNote.load(), 64);
    ASSERT_EQ (clip.getNumRows(), 6);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (clip.getRowAt (i)->note.load(), 64 + i);
        EXPECT_EQ (clip.getRowAt (i)->colour.load(), 0xffff0000u);
    }

    // Not running before the first prepare.
    EXPECT_FALSE (proc->analysisThread.isThreadRunning());
    EXPECT_EQ (proc->getNumFrames(), 0);
}

TEST (KettlerunAnalysis, GeometryFollowsTheBarAndReportsLatencyChangesOnce)
{
    struct Case { double bpm; int numerator; double rate; int bar, fftSize; };
    const Case cases[] = {
        { 120.0, 4, 44100.0, 88200, 2048 },
        { 90.0, 4, 48000.0, 128000, 2048 },
        { 120.0, 3, 44100.0, 66150, 2048 },
        { 60.0, 4, 96000.0, 384000, 8192 },
    };

    for (const auto& c : cases)
    {
        MessageThreadOwned<KettlerunProc> proc;
        LatencyListener listener;
        proc->addListener (&listener);

        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (c.bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });
        p.setPpqPosition (0.0);
        proc->sharedData->playHead.setPosition (p);

        runOnMessageThread ([&] { proc->prepareToPlay (c.rate, 512); });
        ASSERT_TRUE (waitFor ([&] { return ! proc->analysisThread.rebuildRequested.load(); }, 30000));

        EXPECT_EQ (proc->getAnalysisBarLength(), c.bar) << c.bpm;
        EXPECT_EQ (proc->analysisEngine.getFFTSize(), c.fftSize) << c.bpm;
        EXPECT_EQ (proc->getLatencySamples(), c.fftSize) << c.bpm;
        EXPECT_FLOAT_EQ (proc->analysisEngine.getHop(), (float) c.bar / 128.0f) << c.bpm;
        EXPECT_EQ (proc->getNumFrames(), 128) << c.bpm;
        EXPECT_EQ (proc->frames[0]->getSize(), c.fftSize);
        EXPECT_EQ (proc->analysisEngine.getInputRing().getNumSamples(), c.bar);
        EXPECT_EQ (listener.reports.load(), 1) << c.bpm;

        // The same preparation again reports nothing.
        runOnMessageThread ([&] { proc->prepareToPlay (c.rate, 512); });
        EXPECT_EQ (listener.reports.load(), 1) << c.bpm;

        // A larger size from the editor keeps the frame step and count, and
        // changes N and the latency (one case: large frames take memory).
        if (&c != &cases[0])
        {
            proc->removeListener (&listener);
            continue;
        }

        proc->setFFTSize (c.bar / 16);
        ASSERT_TRUE (waitFor ([&] { return ! proc->analysisThread.rebuildRequested.load(); }, 30000));
        EXPECT_EQ (proc->analysisEngine.getFFTSize(), juce::nextPowerOfTwo (c.bar / 16));
        EXPECT_FLOAT_EQ (proc->analysisEngine.getHop(), (float) c.bar / 128.0f);
        EXPECT_EQ (proc->getNumFrames(), 128);
        EXPECT_EQ (proc->getLatencySamples(), proc->analysisEngine.getFFTSize());
        EXPECT_EQ (listener.reports.load(), 2);

        proc->removeListener (&listener);
    }
}

// The editor's largest frame, a quarter bar, sets N and the latency and keeps
// the frame step and count; a finer step then keeps N and the latency. The
// 128 frames of 32768 samples take about half a gigabyte while this runs.
TEST (KettlerunAnalysis, AQuarterBarFrameKeepsTheStepAndAFinerStepKeepsTheLatency)
{
    AnalysisRig rig;
    rig.prepare();
    auto& proc = *rig.proc;
    const int L = rig.barLength();

    // Building frames this large takes a while on a busy machine.
    auto waitForLargeRebuild = [&] { return waitFor ([&] { return ! proc.analysisThread.rebuildRequested.load(); }, 60000); };

    proc.setFFTSize (L / 4);
    ASSERT_TRUE (waitForLargeRebuild());
    EXPECT_EQ (proc.analysisEngine.getFFTSize(), 32768);
    EXPECT_EQ (proc.getLatencySamples(), 32768);
    ASSERT_EQ (proc.getNumFrames(), 128);
    EXPECT_EQ (proc.frames[127]->getSize(), 32768);
    EXPECT_FLOAT_EQ (proc.analysisEngine.getHop(), (float) L / 128.0f);

    proc.setBeatSize (1.0f / 64.0f);
    ASSERT_TRUE (waitForLargeRebuild());
    EXPECT_EQ (proc.getNumFrames(), 64);
    EXPECT_EQ (proc.analysisEngine.getFFTSize(), 32768);
    EXPECT_EQ (proc.getLatencySamples(), 32768);
    EXPECT_FLOAT_EQ (proc.analysisEngine.getHop(), (float) L / 64.0f);
}

TEST (KettlerunAnalysis, AFrameStepRebuildKeepsTheFirstFramesAndMarksNoneReady)
{
    AnalysisRig rig;
    rig.prepare();
    auto& proc = *rig.proc;

    std::vector<AnalysisFrame*> before;

    for (int i = 0; i < proc.getNumFrames(); ++i)
        before.push_back (proc.frames[i]);

    rig.play ({}, 30000);
    EXPECT_TRUE (proc.frames[3]->ready.load());

    proc.setBeatSize (1.0f / 64.0f);
    rig.waitForRebuild();

    ASSERT_EQ (proc.getNumFrames(), 64);
    EXPECT_FLOAT_EQ (proc.analysisEngine.getHop(), 88200.0f / 64.0f);
    EXPECT_EQ (proc.analysisEngine.getFFTSize(), 2048);

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (proc.frames[i], before[(size_t) i]) << i;
        EXPECT_FALSE (proc.frames[i]->ready.load()) << i;
    }

    EXPECT_EQ (proc.nextFrame.load(), 0);
    EXPECT_EQ (proc.markedFrame.load(), 0);
    EXPECT_EQ (proc.analysisEngine.getWriteIndex(), 0);

    // 1/100 gives 100 frames.
    proc.setBeatSize (0.01f);
    rig.waitForRebuild();
    EXPECT_EQ (proc.getNumFrames(), 100);
}

// A rebuild to a new frame size builds its frames while an audio block holds
// the callback lock, and under the lock only swaps them in, allocating nothing:
// the audio thread's wait is the swap, not the building of 128 frames.
TEST (KettlerunAnalysis, ARebuildBuildsItsFramesOutsideTheCallbackLock)
{
    AnalysisRig rig;
    rig.prepare();
    rig.setUpPattern();
    auto& proc = *rig.proc;
    rig.play ({}, 30000);
    proc.analysisThread.stop();

    std::vector<AnalysisFrame*> before;

    for (int i = 0; i < proc.getNumFrames(); ++i)
        before.push_back (proc.frames[i]);

    proc.analysisThread.frameSize = 4096;
    proc.analysisThread.rebuildRequested = true;

    KettlerunProc::KF_Allocator::FrameRebuild rebuild;
    std::atomic<bool> built { false };

    {
        // An audio block in progress.
        const juce::ScopedLock sl (proc.getCallbackLock());
        std::thread builder ([&]
                             {
                                 rebuild = proc.analysisThread.buildFrames();
                                 built = true;
                             });
        const bool finishedUnderTheBlock = waitFor ([&] { return built.load(); }, 20000);
        EXPECT_TRUE (finishedUnderTheBlock) << "the frames were not built while the callback lock was held";

        if (! finishedUnderTheBlock)
        {
            const juce::ScopedUnlock su (proc.getCallbackLock());
            builder.join();
        }
        else
        {
            builder.join();
        }

        // The audio thread still sees the old ring, and the pads took the new size.
        ASSERT_EQ (proc.getNumFrames(), 128);
        EXPECT_EQ (proc.frames[0], before[0]);
        EXPECT_EQ (proc.frames[0]->getSize(), 2048);
        EXPECT_TRUE (proc.frames[3]->ready.load());
        EXPECT_EQ (proc.correlator.getPad (0)->learnedFrame.getSize(), 4096);
    }

    ASSERT_EQ (rebuild.ring.size(), 128);
    EXPECT_EQ (rebuild.retired.size(), 128u);

    {
        const ScopedAllocationCounter counter;
        proc.analysisThread.swapInFrames (rebuild);
        EXPECT_EQ (counter.allocations(), 0u);
    }

    ASSERT_EQ (proc.getNumFrames(), 128);

    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ (proc.frames[i]->getSize(), 4096) << i;
        EXPECT_FALSE (proc.frames[i]->ready.load()) << i;
    }

    EXPECT_FALSE (proc.analysisThread.rebuildRequested.load());
    EXPECT_EQ (proc.nextFrame.load(), 0);
    EXPECT_EQ (proc.markedFrame.load(), 0);
    EXPECT_EQ (proc.analysisEngine.getWriteIndex(), 0);

    // A request that arrives while the frames are built is not lost.
    proc.analysisThread.frameFraction = 1.0f / 64.0f;
    auto stale = proc.analysisThread.buildFrames();
    proc.analysisThread.frameSize = 2048;
    proc.analysisThread.rebuildRequested = true;
    proc.analysisThread.swapInFrames (stale);
    EXPECT_EQ (proc.getNumFrames(), 64);
    EXPECT_TRUE (proc.analysisThread.rebuildRequested.load());
}

TEST (KettlerunAnalysis, TheAnalysisThreadStartsWithThePrepareAndStopsWithTheProcessor)
{
    {
        AnalysisRig rig;
        EXPECT_FALSE (threadNames().contains ("KF Allocator"));
        rig.prepare();
        EXPECT_TRUE (rig.proc->analysisThread.isThreadRunning());
        EXPECT_TRUE (threadNames().contains ("KF Allocator"));

        rig.play ({}, 20000);
        runOnMessageThread ([&] { rig.proc.object.reset(); });
    }

    // The thread is joined with the processor; its task leaves the process a moment later.
    EXPECT_TRUE (waitFor ([] { return ! threadNames().contains ("KF Allocator"); }));
}

TEST (KettlerunAnalysis, StoppingResetsThePositionsAndTheInputOnce)
{
    AnalysisRig rig;
    rig.prepare();
    auto& proc = *rig.proc;

    rig.play ({}, 20000);
    EXPECT_GT (proc.analysisEngine.getWriteIndex(), 0);
    EXPECT_GT (proc.markedFrame.load(), 0);

    rig.stop();
    EXPECT_EQ (proc.analysisEngine.getWriteIndex(), 0);
    EXPECT_EQ (proc.markedFrame.load(), 0);
    EXPECT_EQ (proc.nextFrame.load(), 0);
    EXPECT_EQ (proc.analysisEngine.getInputRing().getMagnitude (0, 0, 88200), 0.0f);
}

// A stop that arrives while the analysis has a frame in hand: finishing that
// frame must not undo the rewind, or the pass waits on frames nobody marks
// until play comes round to them again.
TEST (KettlerunAnalysis, AStopDuringAFrameStillRewindsTheAnalysis)
{
    AnalysisRig rig;
    rig.prepare();
    auto& proc = *rig.proc;
    rig.play ({}, rig.barLength() / 2);
    ASSERT_GT (proc.nextFrame.load(), 10);

    juce::AudioBuffer<float> block (2, AnalysisRig::blockSize);
    block.clear();

    {
        // An audio block that holds the ring: the pass waits for it with its next frame in hand.
        const juce::ScopedLock sl (proc.getCallbackLock());
        const juce::ScopedLock fl (proc.frames.getLock());

        const auto playing = rig.positionAt (rig.position, true);
        proc.sharedData->playHead.setPosition (playing);
        proc.processAnalysisInput (block, playing);
        juce::Thread::sleep (50);

        const auto stopped = rig.positionAt (0, false);
        proc.sharedData->playHead.setPosition (stopped);
        proc.processAnalysisInput (block, stopped);
    }

    rig.position = 0;
    rig.waitForRewind();
    juce::Thread::sleep (50);
    EXPECT_EQ (proc.nextFrame.load(), 0);

    // Play from the start is analysed again (the rig fails a pass that is stuck).
    rig.play ({}, rig.barLength() / 4);
    EXPECT_GT (proc.nextFrame.load(), 10);
}

// The correlator's marks from before a start over are not written as notes:
// after a rebuild or a transport stop the clip gets only what is heard next.
TEST (KettlerunAnalysis, AStartOverWritesNoMarksFromBeforeIt)
{
    AnalysisRig rig;
    rig.prepare();
    rig.setUpPattern();
    auto& proc = *rig.proc;

    const std::pair<const char*, std::function<void()>> startOvers[] = {
        { "rebuild", [&] { proc.setBeatSize (1.0f / 128.0f); rig.waitForRebuild(); } },
        { "stop", [&] { rig.stop(); } },
    };

    for (const auto& [name, startOver] : startOvers)
    {
        // The pattern marks hits all over the bar; the next bar's first quarter is heard.
        rig.stop();
        rig.play (rig.pattern(), rig.barLength() + rig.barLength() / 4);
        proc.beatClip.clearRange (0.0f, MidiClip::barLength);

        startOver();
        rig.position = 0;
        rig.play ({}, rig.barLength() / 16);

        for (int note = 64; note < 70; ++note)
            EXPECT_EQ (proc.beatClip.getRow (note)->getNotes().size(), 0) << name << ", row " << note;
    }
}

// Plays three bars and the kick that starts the fourth from the transport's
// start, and checks that the clip holds one bar of the pattern and that every
// hit reached the output once. The kick on the very first sample is the one
// hit not heard: there is no audio before it to stand out from.
void recordAndCheckPattern (AnalysisRig& rig)
{
    rig.collected.clear();
    rig.play (rig.pattern(), 3 * rig.barLength() + rig.barLength() / 16);

    auto& clip = rig.proc->beatClip;
    const std::map<int, std::vector<double>> expected { { 64, { 0.0, 2.0 } }, { 66, { 1.0, 3.0 } }, { 69, { 0.5, 1.5, 2.5, 3.5 } } };

    for (int note = 64; note < 70; ++note)
    {
        auto* row = clip.getRow (note);
        ASSERT_NE (row, nullptr);
        const auto notes = row->getNotes();
        const auto it = expected.find (note);
        const size_t wanted = it != expected.end() ? it->second.size() : 0;

        ASSERT_EQ ((size_t) notes.size(), wanted) << "row " << note;

        for (size_t i = 0; i < wanted; ++i)
        {
            bool near = false;

            for (const auto& n : notes)
            {
                const double d = std::fmod (std::abs (n->start - it->second[i]), 4.0);
                near = near || juce::jmin (d, 4.0 - d) <= 0.0625;
            }

            EXPECT_TRUE (near) << "row " << note << " has no note near " << it->second[i];
        }
    }

    // Three bars of the pattern and the kick that starts the fourth, but the first kick.
    const std::map<int, int> hits { { 64, 6 }, { 66, 6 }, { 69, 12 } };
    EXPECT_EQ (rig.countNotes (true), hits);
    EXPECT_EQ (rig.countNotes (false), hits);
}

// A start in the middle of a bar (after a stop, as after a frame rebuild while
// playing) still puts each hit at its bar position: the analysis input follows
// the host's bar phase, not the count of samples since the reset.
TEST (KettlerunAnalysis, AStartMidBarRecordsEachHitAtItsBarPosition)
{
    AnalysisRig rig;
    rig.prepare();
    rig.setUpPattern();
    rig.stop();

    const int L = rig.barLength();
    rig.position = L / 8 + 300;
    rig.play (rig.pattern(), 2 * L + L / 16);

    const std::map<int, std::vector<double>> expected { { 64, { 0.0, 2.0 } }, { 66, { 1.0, 3.0 } }, { 69, { 0.5, 1.5, 2.5, 3.5 } } };

    for (const auto& [note, positions] : expected)
    {
        const auto notes = rig.proc->beatClip.getRow (note)->getNotes();
        EXPECT_FALSE (notes.isEmpty()) << "row " << note;

        for (const auto& n : notes)
        {
            double nearest = 4.0;

            for (auto at : positions)
            {
                const double d = std::fmod (std::abs (n->start - at), 4.0);
                nearest = juce::jmin (nearest, d, 4.0 - d);
            }

            EXPECT_LE (nearest, 0.0625) << "row " << note << " note at " << n->start;
        }
    }
}

// The synthetic pattern over three bars: each hit becomes one note in its row,
// one note-on and one note-off at the output, and one player start.
TEST (KettlerunAnalysis, ASyntheticDrumPatternIsRecognised)
{
    AnalysisRig rig;
    rig.prepare();
    RecordingPlayer players[6];

    for (int i = 0; i < 6; ++i)
        rig.proc->setPadPlayer (i, &players[i]);

    rig.setUpPattern();

    for (auto& p : players)
        p.starts = p.releases = 0;

    recordAndCheckPattern (rig);

    EXPECT_EQ (players[0].starts.load(), 6);
    EXPECT_EQ (players[2].starts.load(), 6);
    EXPECT_EQ (players[5].starts.load(), 12);
    EXPECT_EQ (players[1].starts.load() + players[3].starts.load() + players[4].starts.load(), 0);
    EXPECT_EQ (players[0].lastOffset.load(), 0);
    EXPECT_GT (players[5].lastVelocity.load(), 0.0f);
    EXPECT_EQ (players[0].releases.load(), 6);

    for (const auto& m : rig.collected)
        EXPECT_EQ (m.getChannel(), 1);

    // Block by block through the next bar: each hit lands in its row as a new
    // note an eighth of a beat long (its end moves later, once the pad's sound
    // has faded).
    std::set<const BeatSequence::NoteEvent*> seen;
    std::vector<BeatSequence::NoteEvent::Ptr> kept; // so no note's address is reused
    int landed = 0;

    auto look = [&] (bool expectLength)
    {
        for (int note = 64; note < 70; ++note)
        {
            for (const auto& n : rig.proc->beatClip.getRow (note)->getNotes())
            {
                if (! seen.insert (n.get()).second)
                    continue;

                kept.push_back (n);

                if (expectLength)
                {
                    ++landed;
                    EXPECT_NEAR (n->end.load() - n->start, 0.125f, 1.0e-5f) << "row " << note << " note at " << n->start;
                }
            }
        }
    };

    look (false);

    for (int b = 0; b < rig.barLength() / AnalysisRig::blockSize; ++b)
    {
        rig.play (rig.pattern(), AnalysisRig::blockSize);
        look (true);
    }

    EXPECT_EQ (landed, 8);
}

// Each transport start compares its first frame with itself, not with a frame
// of another run (or a new frame's empty bands): otherwise the noise floor
// reads as an onset across the spectrum at every start, and an untaught pad
// is taught from it.
TEST (KettlerunAnalysis, ATransportStartHearsNoOnsetInTheNoiseFloor)
{
    AnalysisRig rig;
    rig.prepare();
    rig.setThresholds (-36.0f, -48.0f);
    auto& proc = *rig.proc;

    for (int run = 0; run < 2; ++run)
    {
        rig.stop();
        rig.play ({}, rig.barLength() / 2);

        for (int step = 0; step < BeatCorrelator::numSteps; ++step)
            EXPECT_FALSE (proc.correlator.getOnsetFlag (step)) << "run " << run << " step " << step;

        for (int pad = 0; pad < BeatCorrelator::numPads; ++pad)
            EXPECT_FALSE (proc.correlator.getPad (pad)->learned.load()) << "run " << run << " pad " << pad;
    }
}

// Off, the pads still re-trigger on every hit, while nothing reaches the clip
// or the output.
TEST (KettlerunAnalysis, WithRecordingOffPadsHitEveryBarAndNothingIsWritten)
{
    AnalysisRig rig;
    rig.prepare();
    rig.setUpPattern();
    rig.collected.clear();
    rig.proc->beatClip.recording = false;

    const auto clipBefore = rig.proc->beatClip.getEventsInRange (0.0f, 8.0f).getNumEvents();
    auto hitsOf = [&rig] (int pad)
    {
        auto* p = rig.proc->correlator.getPad (pad);
        const juce::ScopedLock sl (p->padLock);
        return p->learnedFrame.hits;
    };

    // Measured an eighth of a bar into each bar, where no hit is being analysed,
    // at positions taken from the song start: whole blocks would drift past
    // the next bar's first hat.
    const juce::int64 eighth = rig.barLength() / 8 - AnalysisRig::blockSize;
    rig.play (rig.pattern(), eighth);

    for (int bar = 0; bar < 3; ++bar)
    {
        const int kick = hitsOf (0), snare = hitsOf (2), hat = hitsOf (5);
        rig.play (rig.pattern(), (bar + 1) * (juce::int64) rig.barLength() + eighth - rig.position);
        EXPECT_EQ (hitsOf (0) - kick, 2) << bar;
        EXPECT_EQ (hitsOf (2) - snare, 2) << bar;
        EXPECT_EQ (hitsOf (5) - hat, 4) << bar;
    }

    EXPECT_EQ (rig.proc->beatClip.getEventsInRange (0.0f, 8.0f).getNumEvents(), clipBefore);
    EXPECT_TRUE (rig.collected.empty());
}

// A pad taught at N = 2048 keeps its audio through the correlator's prepare
// and a larger frame, and its notes still start on the hits: the kept audio
// ends where the larger onset frames end.
TEST (KettlerunAnalysis, TaughtPadsSurviveAPrepareAndALargerFrame)
{
    AnalysisRig rig;
    rig.prepare();
    rig.setUpPattern();

    rig.proc->correlator.prepare (AnalysisRig::rate, AnalysisRig::blockSize);
    rig.proc->setFFTSize (rig.barLength() / 32);
    rig.waitForRebuild();
    ASSERT_EQ (rig.proc->analysisEngine.getFFTSize(), 4096);

    juce::ValueTree saved ("session");
    rig.proc->correlator.saveState (saved);
    const auto* audio = saved.getChildWithName ("FP0").getProperty ("onsetAudio").getArray();
    ASSERT_NE (audio, nullptr);
    ASSERT_EQ (audio->size(), 4096);

    float taughtPeak = 0.0f, tailPeak = 0.0f;

    for (int i = 0; i < 4096; ++i)
        (i < 2048 ? taughtPeak : tailPeak) = juce::jmax (i < 2048 ? taughtPeak : tailPeak, std::abs ((float) (*audio)[i]));

    EXPECT_GT (taughtPeak, 0.0f);
    EXPECT_EQ (tailPeak, 0.0f);

    rig.stop();
    recordAndCheckPattern (rig);
}

// Fingerprints saved in one processor and loaded into a fresh one before its
// prepare recognise the pattern and place its notes on the hits.
TEST (KettlerunAnalysis, SavedFingerprintsRecogniseThePatternInAFreshProcessor)
{
    juce::ValueTree saved ("session");

    {
        AnalysisRig teacher;
        teacher.prepare();
        teacher.setUpPattern();
        teacher.proc->correlator.saveState (saved);
    }

    AnalysisRig rig;
    rig.proc->correlator.loadState (saved);
    rig.prepare();
    rig.setThresholds (-36.0f, -48.0f);

    for (int pad : { 1, 3, 4 })
        rig.proc->correlator.getPad (pad)->enabled = false;

    recordAndCheckPattern (rig);

    for (int pad : { 0, 2, 5 })
    {
        EXPECT_TRUE (rig.proc->correlator.getPad (pad)->learned.load()) << pad;
        EXPECT_FLOAT_EQ (rig.proc->correlator.getPad (pad)->matchSensitivity.load(), AnalysisRig::taughtPadSensitivity) << pad;
    }
}

// Teaching from the message thread while the analysis matches (clean under ThreadSanitizer).
TEST (KettlerunAnalysis, TeachingWhileTheAnalysisRuns)
{
    AnalysisRig rig;
    rig.prepare();
    rig.setThresholds (-36.0f, -48.0f);

    AnalysisFrame taught (2048);
    {
        const juce::ScopedLock fl (rig.proc->frames.getLock());
        taught.copyFrom (*rig.proc->frames[0]);
    }

    for (int i = 0; i < 2048; ++i)
        taught.samples[(size_t) i] = rig.sounds.snare[(size_t) i];

    FrameEngine engine;
    engine.transformFrame (taught);
    taught.computeMel (AnalysisRig::rate);

    std::atomic<bool> running { true };
    std::thread teacher ([&]
                         {
                             for (int round = 0; running.load(); ++round)
                                 runOnMessageThread ([&] { rig.proc->correlator.learnPad (round % 6, &taught); });
                         });

    rig.play (rig.pattern(), rig.barLength());
    running = false;
    teacher.join();

    EXPECT_TRUE (rig.proc->correlator.getPad (0)->learned.load());
}

// The audio side allocates nothing in steady state, and a frame's analysis
// allocates nothing after its first run.
TEST (KettlerunAnalysis, TheFeedAndTheFrameWorkDoNotAllocate)
{
    AnalysisRig rig;
    rig.prepare();
    rig.play (rig.pattern(), rig.barLength() / 2);
    rig.proc->analysisThread.stop();

    juce::AudioBuffer<float> block (2, AnalysisRig::blockSize);
    block.clear();
    const auto p = rig.positionAt (rig.position, true);

    {
        const ScopedAllocationCounter counter;
        rig.proc->processAnalysisInput (block, p);
        EXPECT_EQ (counter.allocations(), 0u);
    }

    rig.proc->computeFrame (10);

    {
        const ScopedAllocationCounter counter;
        rig.proc->computeFrame (10);
        EXPECT_EQ (counter.allocations(), 0u);
    }
}

// A tempo change re-makes the analysis input on the audio thread while the
// analysis thread fills frames from it; the ring is handed over only while no
// frame is being filled (clean under AddressSanitizer and ThreadSanitizer).
TEST (KettlerunAnalysis, ABarLengthChangeHandsTheInputOverSafely)
{
    AnalysisRig rig;
    rig.prepare();
    auto& proc = *rig.proc;
    juce::AudioBuffer<float> block (2, AnalysisRig::blockSize);
    juce::Random random (2);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < AnalysisRig::blockSize; ++i)
            block.setSample (ch, i, random.nextFloat() - 0.5f);

    const double tempi[] = { 120.0, 97.0, 143.0, 120.0 };
    juce::int64 samples = 0;

    for (int change = 0; change < 40; ++change)
    {
        rig.bpm = tempi[change % 4];

        for (int b = 0; b < 40; ++b)
        {
            const auto p = rig.positionAt (samples, true);
            proc.sharedData->playHead.setPosition (p);
            const juce::ScopedLock sl (proc.getCallbackLock());
            proc.processAnalysisInput (block, p);
            samples += AnalysisRig::blockSize;
        }
    }

    // Once the analysis lets go, the ring follows the bar.
    ASSERT_TRUE (waitFor ([&]
                          {
                              const auto p = rig.positionAt (samples, true);
                              const juce::ScopedLock sl (proc.getCallbackLock());
                              proc.processAnalysisInput (block, p);
                              return proc.analysisEngine.getInputRing().getNumSamples() == rig.barLength();
                          }));
}
} // namespace
