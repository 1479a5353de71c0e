// The step grid on the message thread (the benchmarks' main thread): one tick
// (six row updates) with a full paint at 640 x 223, and the same with the
// analysis thread writing the clip and the audio thread playing it beside.
// Run under xvfb-run.
#include "ui/PaintBench.h"

#include "support/LockTrace.h"
#include "ui/look/StyleSheet.h"
#include "ui/sampler/StepSeqViewer.h"

#include <atomic>
#include <thread>

namespace
{
struct StepGridBenchLook
{
    StepGridBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    ~StepGridBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

// The processor's clip: rows 64..69, each with 64 notes of a 64th of the bar.
void fillStepGridBenchClip (MidiClip& clip)
{
    clip.baseNote = 64;
    clip.setNumRows (70);

    for (int i = 0; i < clip.getNumRows(); ++i)
    {
        auto* row = clip.getRowAt (i);
        row->note = 64 + i;

        for (int step = 0; step < 64; ++step)
            row->addNote ((float) step * 4.0f / 64.0f, 0.03f, (float) (step % 8) / 8.0f);
    }
}

// The grid as the BUILD page shows it over a full clip, ticked by the benchmark instead of its timer.
struct StepGridBenchStage
{
    StepGridBenchStage()
    {
        grid.stopTimer();
        grid.showKeyboard = false;
        grid.setSize (640, 223);
        grid.resized();
    }

    StepGridBenchLook look;
    juce::MidiKeyboardState keys;
    MidiClip clip;
    bool filled = (fillStepGridBenchClip (clip), true);
    StepSeqViewer grid { keys, clip };
};

void BM_StepGridTickAndPaint (benchmark::State& state)
{
    StepGridBenchStage stage;
    auto& clip = stage.clip;
    auto& grid = stage.grid;
    grid.selectNote (clip.getRowAt (2)->getNotes()[10], {});

    bench_support::paintRepeatedly (state, 640, 223, [&grid] (juce::Graphics& g)
    {
        grid.timerCallback();
        grid.paintEntireComponent (g, true);
    });

    StepSeqViewer::clearSelection();
}
BENCHMARK (BM_StepGridTickAndPaint)->Unit (benchmark::kMillisecond);

// Ticks, drags across rows and deletes while the analysis thread writes every
// row each millisecond and the audio thread reads the clip: the analysis
// thread's longest write (row lock wait included) and the audio thread's lock use.
void BM_StepGridBesideTheAnalysisAndAudioThreads (benchmark::State& state)
{
    StepGridBenchStage stage;
    auto& clip = stage.clip;
    auto& grid = stage.grid;

    std::atomic<bool> running { true };
    std::atomic<double> longestWriteUs { 0.0 }, longestLockWaitUs { 0.0 };
    bench_support::startLockTrace();

    std::thread writer ([&]
    {
        juce::Random random (3);

        while (running)
        {
            for (int i = 0; i < clip.getNumRows(); ++i)
            {
                const float at = (float) random.nextInt (64) / 16.0f;

                {
                    // The wait for the row's lock alone, which the grid takes to copy the row.
                    const auto asked = std::chrono::steady_clock::now();
                    const juce::ScopedLock sl (clip.getRowAt (i)->getLock());
                    const std::chrono::duration<double, std::micro> waited = std::chrono::steady_clock::now() - asked;
                    longestLockWaitUs = std::max (longestLockWaitUs.load(), waited.count());
                }

                const auto start = std::chrono::steady_clock::now();

                if (random.nextBool())
                    clip.getRowAt (i)->addNote (at, 0.03f, 0.5f);
                else
                    clip.getRowAt (i)->removeNotesStartingIn (at, at + 0.1f);

                const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
                longestWriteUs = std::max (longestWriteUs.load(), took.count());
            }

            clip.reclaim();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    std::thread audio ([&]
    {
        bench_support::markAudioThread();
        ClipEventList events;
        events.reserve (4096);
        float position = 0.0f;

        while (running)
        {
            clip.getEventsInRange (position, position + 0.05f, events);
            position = std::fmod (position + 0.05f, 4.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    juce::Random random (9);

    auto event = [&] (juce::Component* c, juce::Point<float> at, juce::Point<float> down)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, c, c, now, down, now, 1, true);
    };

    for (auto _ : state)
    {
        grid.timerCallback();

        for (auto* row : grid.rows)
        {
            if (row->boxes.isEmpty())
                continue;

            // No pointer holds these boxes, so a row update may delete one between the steps.
            juce::Component::SafePointer<StepBox> box (row->boxes[random.nextInt (row->boxes.size())]);
            box->setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            const juce::Point<float> down (2.0f, 10.0f);
            const juce::Point<float> moved = down + juce::Point<float> (12.0f, -30.0f);
            grid.mouseDown (event (box, down, down));

            if (box != nullptr)
                grid.mouseDrag (event (box, moved, down));

            grid.mouseUp (event (box != nullptr ? static_cast<juce::Component*> (box) : &grid, moved, down));

            if (random.nextInt (8) == 0)
                grid.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &grid);
        }
    }

    running = false;
    writer.join();
    audio.join();
    const auto trace = bench_support::stopLockTrace();

    state.counters["analysis_write_max_us"] = longestWriteUs.load();
    state.counters["analysis_row_lock_wait_max_us"] = longestLockWaitUs.load();
    state.counters["audio_locks"] = (double) trace.audioLocks;
    state.counters["audio_wait_max_us"] = trace.longestAudioWaitUs;
    StepSeqViewer::clearSelection();
}
BENCHMARK (BM_StepGridBesideTheAnalysisAndAudioThreads)->Unit (benchmark::kMillisecond)->MinTime (3.0);
} // namespace
