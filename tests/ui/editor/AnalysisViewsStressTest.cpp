// All five analysis views paint on the message thread while the pattern plays
// and "KF Allocator" analyses, and the message thread rebuilds the ring every
// second (retiring frames the views had picked), teaches and clears pads. A
// view that kept a frame's address, or read a pad's frames without its lock,
// fails here under the sanitizers.
#include "ui/editor/FFTGraphView.h"
#include "ui/editor/FFT_BinsGraph.h"
#include "ui/editor/FFT_Frame_Row.h"
#include "ui/editor/FingerprintBox.h"
#include "ui/editor/SmokeGraph.h"

#include "ui/editor/AnalysisStage.h"
#include "ui/editor/FedAnalyser.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// The LEARN page's views side by side, with the editor's part of the traffic.
class StressedViews : public juce::Component,
                      private juce::Timer
{
public:
    StressedViews (KettlerunProc& p, FFTProcessor& analyser)
        : proc (p), bins (&p), smoke (&p), rows (&p.correlator), spectrum (analyser)
    {
        for (int i = 0; i < KettlerunProc::numPads; ++i)
            boxes.add (new FingerprintBox (&p, i));

        bins.getViewChooser().setSelectedId (FFT_BinsGraph::melView, juce::dontSendNotification);
        bins.getStatisticChooser().setSelectedId (FFT_BinsGraph::centroidStatistic, juce::dontSendNotification);
        rows.getChooser().setSelectedId (FFT_Frame_Row::mfccRow, juce::dontSendNotification);

        for (auto* c : std::initializer_list<juce::Component*> { &bins, &smoke, &rows, &spectrum })
            addAndMakeVisible (c);

        for (auto* box : boxes)
            addAndMakeVisible (box);

        setSize (1280, 700);
        bins.setBounds (0, 0, 640, 247);
        smoke.setBounds (0, 300, 634, 183);
        rows.setBounds (640, 0, 640, 183);
        spectrum.setBounds (640, 300, 300, 300);

        for (int i = 0; i < boxes.size(); ++i)
            boxes[i]->setBounds (110 * i, 600, 103, 51);

        startTimer (1000);
    }

    ~StressedViews() override { stopTimer(); }

    int rebuilds = 0;

private:
    // Every second: pick frames, then rebuild the ring, teach a pad from the
    // picked frame and clear another.
    void timerCallback() override
    {
        juce::Random random;
        const int n = RingFrames::count (proc);

        if (n > 0)
        {
            const auto selected = RingFrames::idAt (proc, random.nextInt (n));
            const auto shown = RingFrames::idAt (proc, random.nextInt (n));
            bins.setSelectedFrame (selected.address, selected.index);
            smoke.setShownFrame (shown.address, shown.index);
            RingFrames::copy (proc, shown, rows.getFrame());
        }

        const int L = proc.getAnalysisBarLength();

        if (rebuilds % 2 == 0)
            proc.setFFTSize (rebuilds % 4 == 0 ? L / 32 : L / 64);
        else
            proc.setBeatSize (rebuilds % 4 == 1 ? 1.0f / 64.0f : 1.0f / 128.0f);

        ++rebuilds;
        smoke.sendToPad (1 + random.nextInt (KettlerunProc::numPads));
        proc.correlator.getPad (random.nextInt (KettlerunProc::numPads))->clear();
        proc.selectPad (random.nextInt (KettlerunProc::numPads + 1) - 1);
    }

    KettlerunProc& proc;
    FFT_BinsGraph bins;
    SmokeGraph smoke;
    FFT_Frame_Row rows;
    FFTGraphView spectrum;
    juce::OwnedArray<FingerprintBox> boxes;
};
} // namespace

TEST (AnalysisViewsStress, ViewsPaintThroughRebuildsTeachingAndClearing)
{
    AnalysisRig rig;
    rig.prepare();
    rig.setUpPattern();
    rig.proc->beatClip.recording = true;

    FedAnalyser analyser;
    analyser.start (1);

    std::unique_ptr<StressedViews> views;
    std::unique_ptr<ShownView> shown;
    RingFrames::resetLongestHold();

    runOnMessageThread ([&]
    {
        views = std::make_unique<StressedViews> (*rig.proc, *analyser.analyser);
        shown = std::make_unique<ShownView> (*views, juce::Rectangle<int> (0, 0, 1280, 700));
    });

    // This thread is the audio thread, at about real time; the views' own
    // timers paint on the message thread. The rig does not wait for the
    // analysis here: the rebuilds restart it wherever the bar is.
    rig.analysisStuck = true;
    const auto start = juce::Time::getMillisecondCounter();
    const auto elapsed = [start] { return juce::Time::getMillisecondCounter() - start; };
    int rebuilds = 0;

    // At least 10 s, and on until the views have rebuilt a few times however
    // slowly a busy machine lets their timer run.
    while (elapsed() < 10000 || (rebuilds < 5 && elapsed() < 120000))
    {
        rig.play (rig.pattern(), AnalysisRig::blockSize * 4);
        juce::Thread::sleep (40);
        runOnMessageThread ([&] { rebuilds = views->rebuilds; });
    }

    runOnMessageThread ([&]
    {
        rebuilds = views->rebuilds;
        shown.reset();
        views.reset();
    });
    analyser.stop();
    drainMessageQueue();

    EXPECT_GE (rebuilds, 5); // one a second, on a message thread the sanitizers slow down
    ::testing::Test::RecordProperty ("longestRingHoldUs", juce::String (RingFrames::longestHoldMs() * 1000.0, 1).toStdString());
    std::cout << "longest ring-frame hold by the views: " << RingFrames::longestHoldMs() * 1000.0 << " us" << std::endl;
}
