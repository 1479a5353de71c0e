// The main editor's paints on the message thread against a 60 fps frame, with
// a bar and a half of a drum pattern analysed behind it: each page with its
// children, the editor's own paint alone, and the LEARN page's repaint load at
// its children's timer rates as a share of one core. Run under xvfb-run (the
// painters ask the display for its monitor).
#include "ui/PaintBench.h"

#include "engine/AnalysisBenchSupport.h"
#include "plugin/MySharedData.h"
#include "ui/editor/Kettlefold_Editor.h"

namespace
{
juce::AudioPlayHead::PositionInfo mainEditorBenchPosition (juce::int64 samples, bool playing)
{
    juce::AudioPlayHead::PositionInfo p;
    p.setBpm (120.0);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    p.setTimeInSamples (samples);
    p.setPpqPosition ((double) samples / 44100.0 * 2.0);
    p.setIsPlaying (playing);
    return p;
}

// Kick, snare and hat stand-ins four times a bar over a noise floor.
float mainEditorBenchSignal (juce::int64 t, juce::Random& random)
{
    const juce::int64 bar = 88200, beat = bar / 4, eighth = bar / 8;
    const auto inBeat = (double) (t % beat) / 44100.0;
    const auto inEighth = (double) (t % eighth) / 44100.0;
    const bool kick = (t % bar) < beat || ((t % bar) >= 2 * beat && (t % bar) < 3 * beat);
    float x = 0.005f * (random.nextFloat() * 2.0f - 1.0f);

    if (kick)
        x += 0.8f * (float) (std::exp (-inBeat / 0.04) * std::sin (juce::MathConstants<double>::twoPi * 80.0 * inBeat));
    else
        x += 0.5f * (float) std::exp (-inBeat / 0.03) * (random.nextFloat() * 2.0f - 1.0f);

    if ((t % beat) >= eighth)
        x += 0.2f * (float) std::exp (-inEighth / 0.01) * (random.nextFloat() * 2.0f - 1.0f);

    return x;
}

// A main processor that has analysed a bar and a half of the pattern, three
// pads taught from its first onsets, and its editor in a parent at 700 x 550.
struct MainEditorBenchStage
{
    MainEditorBenchStage()
    {
        MySharedData::ensureStyleSheet();
        proc = std::make_unique<KettlerunProc>();
        proc->sharedData->playHead.setPosition (mainEditorBenchPosition (0, false));
        proc->prepareToPlay (44100.0, 512);
        waitForRebuild (*proc);

        juce::Random random (5);
        juce::AudioBuffer<float> block (2, 512);

        for (juce::int64 t = 0; t < 132300; t += 512)
        {
            for (int i = 0; i < 512; ++i)
                block.setSample (0, i, mainEditorBenchSignal (t + i, random));

            block.copyFrom (1, 0, block, 0, 0, 512);
            const auto p = mainEditorBenchPosition (t, true);
            proc->sharedData->playHead.setPosition (p);

            {
                const juce::ScopedLock sl (proc->getCallbackLock());
                proc->processAnalysisInput (block, p);
            }

            juce::Thread::sleep (2);
        }

        juce::Thread::sleep (300);
        int taught = 0;
        const int pads[] = { 0, 2, 5 };

        for (int i = 0; i < proc->getNumFrames() && taught < 3; ++i)
        {
            const juce::ScopedLock fl (proc->frames.getLock());

            if (auto* f = proc->frames[i]; f != nullptr && f->isOnset.load())
                proc->correlator.learnPad (pads[taught++], f);
        }

        proc->sharedData->playHead.setPosition (mainEditorBenchPosition (66150, false));
        editor = std::make_unique<Kettlefold_Editor> (proc.get());
        parent.setSize (Kettlefold_Editor::defaultWidth + 8, Kettlefold_Editor::defaultHeight + 34);
        parent.addAndMakeVisible (*editor);
        editor->setTopLeftPosition (4, 26);
        editor->lookAndFeelChanged();
        proc->selectPad (2);
        editor->updatePages();
    }

    ~MainEditorBenchStage()
    {
        editor.reset();
        proc.reset();
    }

    // The page's tabs as a click sets them.
    void showPage (int page)
    {
        auto& e = *editor;
        juce::Button* tabs[] = { &e.learnTab, &e.learnTab, &e.learnTab, &e.buildTab, &e.mixTab };
        juce::Button* subTabs[] = { &e.spectrumTab, &e.thresholdsTab, &e.infoTab, nullptr, nullptr };

        for (auto* t : { &e.learnTab, &e.buildTab, &e.mixTab })
            t->setToggleState (t == tabs[page], juce::dontSendNotification);

        if (subTabs[page] != nullptr)
            for (auto* t : { &e.spectrumTab, &e.thresholdsTab, &e.infoTab })
                t->setToggleState (t == subTabs[page], juce::dontSendNotification);

        e.onsetGraph.setDisplayMode (page == 1 ? SmokeGraph::thresholdMode : SmokeGraph::lineMode);
        e.updatePages();
    }

    std::unique_ptr<KettlerunProc> proc;
    juce::Component parent;
    std::unique_ptr<Kettlefold_Editor> editor;
};

MainEditorBenchStage& mainEditorBenchStage()
{
    static MainEditorBenchStage stage; // built once, on the message thread
    return stage;
}

// 0..2: LEARN under "Spectrum", "Thresholds", "Info"; 3: BUILD; 4: MIX.
void BM_MainEditorPage (benchmark::State& state)
{
    auto& stage = mainEditorBenchStage();
    stage.showPage ((int) state.range (0));
    bench_support::paintComponent (state, *stage.editor);
}
BENCHMARK (BM_MainEditorPage)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);

// The editor's own paint, without its children: LEARN and MIX.
void BM_MainEditorOwnPaint (benchmark::State& state)
{
    auto& stage = mainEditorBenchStage();
    stage.showPage ((int) state.range (0));
    bench_support::paintRepeatedly (state, Kettlefold_Editor::defaultWidth, Kettlefold_Editor::defaultHeight,
                                    [&stage] (juce::Graphics& g) { stage.editor->paint (g); });
}
BENCHMARK (BM_MainEditorOwnPaint)->Arg (0)->Arg (4)->Unit (benchmark::kMillisecond);

// 200 ms of the LEARN page while playing: each pad box's 8 repaints (25 ms),
// the onset graph's 6 ticks and paints (33 ms) and the bins graph's 4 (50 ms).
// "core_share" is the time that takes over 200 ms.
void BM_MainEditorLearnLoad (benchmark::State& state)
{
    auto& stage = mainEditorBenchStage();
    auto& e = *stage.editor;
    auto& proc = *stage.proc;
    stage.showPage (0);
    proc.sharedData->playHead.setPosition (mainEditorBenchPosition (66150, true));

    for (auto* box : e.padBoxes)
        box->stopTimer();

    e.onsetGraph.stopTimer();
    e.binsGraph.stopTimer();

    const auto paintIn = [] (juce::Component& c, juce::Image& image)
    {
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
    };

    juce::Image boxImage (juce::Image::ARGB, e.padBoxes[0]->getWidth(), e.padBoxes[0]->getHeight(), true, juce::SoftwareImageType());
    juce::Image onsetImage (juce::Image::ARGB, e.onsetGraph.getWidth(), e.onsetGraph.getHeight(), true, juce::SoftwareImageType());
    juce::Image binsImage (juce::Image::ARGB, e.binsGraph.getWidth(), e.binsGraph.getHeight(), true, juce::SoftwareImageType());
    int frame = 0;
    constexpr double windowSeconds = 0.2;

    for (auto _ : state)
    {
        for (int repaint = 0; repaint < 8; ++repaint)
            for (auto* box : e.padBoxes)
            {
                box->timerCallback();
                paintIn (*box, boxImage);
            }

        for (int tick = 0; tick < 6; ++tick)
        {
            // About two new frames per tick, as the analysis delivers them at 120 BPM.
            frame = (frame + 2) % proc.getNumFrames();
            proc.displayFrame = frame;
            e.onsetGraph.timerCallback();
            paintIn (e.onsetGraph, onsetImage);
        }

        for (int tick = 0; tick < 4; ++tick)
        {
            e.binsGraph.timerCallback();
            paintIn (e.binsGraph, binsImage);
        }
    }

    state.counters["core_share"] = benchmark::Counter ((double) state.iterations() * windowSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    proc.sharedData->playHead.setPosition (mainEditorBenchPosition (66150, false));
}
BENCHMARK (BM_MainEditorLearnLoad)->Unit (benchmark::kMillisecond);
} // namespace
