// The main editor's paints on the message thread against a 60 fps frame, with
// a bar and a half of a drum pattern analysed behind it: each page with its
// children, the editor's own paint alone, and the LEARN page's repaint load at
// its children's timer rates as a share of one core. Run under xvfb-run (the
// painters ask the display for its monitor).
#include "ui/PaintBench.h"

#include "plugin/MySharedData.h"
#include "ui/AnalysedPatternBench.h"
#include "ui/editor/Kettlefold_Editor.h"

namespace
{
using bench_support::analysisBenchPosition;

struct MainEditorBenchStage
{
    MainEditorBenchStage()
    {
        MySharedData::ensureStyleSheet();
        proc->sharedData->playHead.setPosition (analysisBenchPosition (66150, false));
        editor = std::make_unique<Kettlefold_Editor> (proc.get());
        parent.setSize (Kettlefold_Editor::defaultWidth + 8, Kettlefold_Editor::defaultHeight + 34);
        parent.addAndMakeVisible (*editor);
        editor->setTopLeftPosition (4, 26);
        editor->lookAndFeelChanged();
        proc->selectPad (2);
        editor->updatePages();
    }

    ~MainEditorBenchStage() { editor.reset(); }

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

    bench_support::AnalysedPattern pattern;
    std::unique_ptr<KettlerunProc>& proc = pattern.proc;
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
    proc.sharedData->playHead.setPosition (analysisBenchPosition (66150, true));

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
    proc.sharedData->playHead.setPosition (analysisBenchPosition (66150, false));
}
BENCHMARK (BM_MainEditorLearnLoad)->Unit (benchmark::kMillisecond);
} // namespace
