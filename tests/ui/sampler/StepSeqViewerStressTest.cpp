// The grid edits the clip while the analysis thread writes it and the audio
// thread plays it.
#include "ui/sampler/StepSeqViewer.h"

#include "plugin/Globals.h"
#include "ui/sampler/SamplerViewStage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testing_support::runOnMessageThread;

TEST (StepGridStress, EditsWhileTheAnalysisThreadWritesAndTheAudioThreadPlays)
{
    testing_support::SamplerViewStage<StepSeqViewer> stage;
    auto& proc = *stage.kettle.proc;
    auto& clip = proc.beatClip;
    clip.recording = false;
    clip.grid = 0.0f;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        stage.show ([&]
        {
            auto grid = std::make_unique<StepSeqViewer> (proc.keyboardState, clip);
            grid->showKeyboard = false;
            grid->setSize (640, 223);
            grid->resized();
            return grid;
        });
    }));

    std::atomic<bool> running { true };
    std::atomic<double> longestWriteMs { 0.0 };

    // The analysis thread's part: adds, ends and clears notes in every row each millisecond.
    std::thread writer ([&]
    {
        juce::Random random (7);

        while (running)
        {
            for (int note = 64; note < 70; ++note)
            {
                const auto t0 = juce::Time::getMillisecondCounterHiRes();
                auto* row = clip.getRow (note);
                const float at = (float) random.nextInt (16) * 0.25f;

                switch (random.nextInt (3))
                {
                    case 0: row->addNote (at, 0.125f, random.nextFloat()); break;
                    case 1: row->endNoteAt (at); break;
                    default: row->removeNotesStartingIn (at, at + 0.5f); break;
                }

                const double took = juce::Time::getMillisecondCounterHiRes() - t0;

                if (took > longestWriteMs.load())
                    longestWriteMs = took;
            }

            clip.reclaim();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    std::thread audio ([&]
    {
        while (running)
        {
            juce::AudioBuffer<float> buffer (2, stage.kettle.blockSize);
            buffer.clear();
            juce::MidiBuffer midi;
            stage.kettle.run (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // The user's part, through the window: press a note, drag it across rows and in time, delete now and then.
    juce::Random random (11);
    const auto start = juce::Time::getMillisecondCounter();
    const auto elapsed = [start] { return juce::Time::getMillisecondCounter() - start; };
    int drags = 0, deletes = 0;

    // At least 10 s, and on until the user has done enough however slowly a
    // busy machine lets the message thread turn.
    while (elapsed() < 10000 || ((drags <= 100 || deletes <= 10) && elapsed() < 120000))
    {
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            auto& grid = *stage.view;
            grid.timerCallback();
            StepBox* box = nullptr;

            for (auto* row : grid.rows)
                if (! row->boxes.isEmpty())
                    box = row->boxes.getLast();

            if (box == nullptr)
                return;

            box->setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            const auto from = grid.getLocalPoint (box, juce::Point<int> (box->getWidth() / 2, box->getHeight() / 2));
            stage.shown->mouseDown (from, &grid);

            for (int step = 1; step <= 6; ++step)
                stage.shown->mouseDrag (from + juce::Point<int> (step * random.nextInt ({ -8, 9 }), step * random.nextInt ({ -12, 13 })), &grid);

            stage.shown->mouseUp (from, &grid);
            ++drags;

            if (random.nextInt (4) == 0)
            {
                grid.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &grid);
                ++deletes;
            }
        }));

        std::this_thread::sleep_for (std::chrono::milliseconds (3));
    }

    running = false;
    writer.join();
    audio.join();

    EXPECT_GT (drags, 100);
    EXPECT_GT (deletes, 10);
    ::testing::Test::RecordProperty ("longestWriteMs", juce::String (longestWriteMs.load(), 3).toStdString());
    std::cout << "longest analysis-thread write (row lock wait included): " << longestWriteMs.load() << " ms\n";

    // Every note the grid kept lies in a row of the grid with its row's number.
    for (int note = 64; note < 70; ++note)
        for (auto& n : clip.getRow (note)->getNotes())
            EXPECT_EQ (n->getNoteNumber(), note);

    EXPECT_EQ (clip.getNumRows(), 6);
}
