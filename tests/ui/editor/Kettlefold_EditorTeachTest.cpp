// Teaching pads on LEARN and seeing their hits on BUILD, and inspecting
// frames, with the analysis rig's sounds, pattern and settings.
#include "ui/editor/Kettlefold_Editor.h"

#include "engine/KettlerunProcFixture.h"
#include "ui/Snapshot.h"
#include "ui/editor/KettlefoldRigStage.h"

#include <gtest/gtest.h>

#include <map>

using testing_support::drainMessageQueue;
using testing_support::runOnMessageThread;
using testing_support::waitFor;

namespace
{
// Drives the editor through its own controls: helpers toggle a pad, pick a frame and teach it from
// the send menu, so a test passes only if the clicks reach the processor. An ASSERT inside a
// helper or lambda ends only that function, so the tests check the resulting state again
// themselves.
class KettlefoldTeach : public testing_support::KettlefoldRigTest
{
protected:
    void TearDown() override
    {
        // Off every test's window again.
        juce::Desktop::setMousePosition ({ 1270, 1010 });
        KettlefoldRigTest::TearDown();
    }

    // The box's "enable" button shows under the display's own pointer.
    void clickEnableButton (int pad)
    {
        // Each call toggles the pad: the tests use a first click to turn it off and a second to
        // turn it on. The button appears only while the pointer is over the box, so the desktop
        // position and the mouse move are set before the box's timer callback is run by hand.
        auto& box = *editor->padBoxes[pad];
        auto& button = box.getEnableButton();

        ASSERT_TRUE (runOnMessageThread ([&]
        {
            juce::Desktop::setMousePosition (box.localPointToGlobal (juce::Point<int> (40, 20)));
            shown->mouseMove ({ 40, 20 }, &box);
            box.timerCallback();
            ASSERT_TRUE (button.isVisible());
            shown->click ({ 12, 12 }, &button);
        }));
        drainMessageQueue();
    }

    // "Send to k" from the onset graph's send menu, opened with a press on its
    // button in the same call that takes the focus.
    void sendTo (int k)
    {
        // The button may appear only on a later tick, so its state is polled on the message thread
        // for up to five seconds before any press.
        auto& sendButton = editor->onsetGraph.getSendButton();
        ASSERT_TRUE (waitFor ([&]
        {
            bool showing = false;
            runOnMessageThread ([&] { showing = sendButton.isShowing(); });
            return showing;
        }, 5000));

        // Declared outside the retry, so one successful press ends the polling. Each failed
        // attempt closes its menus, and the next opens a fresh one.
        bool chosen = false;
        ASSERT_TRUE (waitFor ([&]
        {
            runOnMessageThread ([&]
            {
                // Without focus nothing is pressed and "chosen" stays false, so the attempt is
                // repeated.
                if (! shown->takeFocus())
                    return;

                shown->mouseDown ({ 10, 10 }, &sendButton);
                shown->mouseUp ({ 10, 10 }, &sendButton);
                auto& desktop = juce::Desktop::getInstance();
                const auto text = "Send to " + juce::String (k);

                // The inner break leaves only the item loop, so this condition also tests "chosen"
                // to stop looking through the remaining windows.
                for (int i = 0; i < desktop.getNumComponents() && ! chosen; ++i)
                {
                    auto* menu = desktop.getComponent (i);

                    if (menu->getName() != "menu" || ! menu->isVisible())
                        continue;

                    for (auto* item : menu->getChildren())
                    {
                        if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                        {
                            // The result is true only if the item has a press action and it was
                            // run, so finding the title alone does not count as a choice.
                            chosen = handler->getActions().invoke (juce::AccessibilityActionType::press);
                            break;
                        }
                    }
                }

                juce::PopupMenu::dismissAllActiveMenus();
            });
            return chosen;
        }, 5000));
        // The menu hands over its result after the press has returned, so timers and messages run
        // here before a caller reads the pad.
        testing_support::letTimersRun (100);
        drainMessageQueue();
    }

    // One sound alone for a bar from the song start, then the host stops; the
    // ring frame of its onset.
    int playAlone (const std::vector<float>& sound)
    {
        // The sound sits at beat 1 of a four-beat bar, so the search for its onset starts a
        // quarter of a bar in. Callers check for a negative result before using it as a frame
        // index.
        rig.stop();
        rig.play ({ { 1.0, &sound } }, rig.barLength(), false);
        stopHost();
        return firstOnsetFrom (1.0 / 4.0 * rig.barLength());
    }

    void clickFrame (int index)
    {
        // The x position depends on how many frames the ring holds now, so the count is read at
        // each click and not kept from an earlier one.
        const int n = proc().getNumFrames();
        clickOn (editor->binsGraph, { binsGraphXFor (index, editor->binsGraph.getWidth(), n), 120 });
    }

    const juce::Point<int> boxSpot { 30, 10 };
};

// All pads learn from one and the same frame, so each pass can compare against a single copy of
// its mel values. The pads are off throughout the setup, which shows that a pad need not be
// enabled to be taught.
TEST_F (KettlefoldTeach, SendToTeachesEachPadFromTheClickedFrame)
{
    openEditor();

    for (int pad = 0; pad < KettlerunProc::numPads; ++pad)
        clickEnableButton (pad);

    for (int pad = 0; pad < KettlerunProc::numPads; ++pad)
        ASSERT_FALSE (proc().correlator.getPad (pad)->enabled.load()) << pad;

    // Keeps the sound played next from being recorded into the clip.
    proc().beatClip.recording = false;
    const int onset = playAlone (rig.sounds.snare);
    ASSERT_GE (onset, 0);

    clickFrame (onset);
    EXPECT_EQ (editor->onsetGraph.getShownFrame().index, onset);
    // Titles count from one and ring indices from zero: index 10 reads "Frame 11".
    EXPECT_EQ (editor->getLearnTitle(), "Frame " + juce::String (onset + 1));
    const auto mel = ringMel (onset);
    ASSERT_FALSE (mel.empty());

    for (int k = 1; k <= KettlerunProc::numPads; ++k)
    {
        // The menu counts pads from one, the correlator from zero: "Send to 1" teaches pad 0.
        SCOPED_TRACE (k);
        auto* pad = proc().correlator.getPad (k - 1);
        ASSERT_FALSE (pad->learned.load());
        sendTo (k);

        EXPECT_TRUE (pad->learned.load());
        EXPECT_EQ (proc().selectedPad.load(), pad);
        {
            // The learned frame is a plain structure, unlike the atomic flags beside it, so it is
            // read under the pad's lock.
            const juce::ScopedLock sl (pad->padLock);
            EXPECT_EQ (pad->learnedFrame.mel, mel);
        }
        // The slider now shows the pad just taught, in percent: 80 stands for a sensitivity of
        // 0.8.
        EXPECT_EQ (editor->matchingParam.getPlainValue(), 80.0f);
    }
}

// Goes the whole way from sound to MIDI: three pads are taught, a pattern is recorded through
// them, the grid's boxes are compared with the pattern, and the clip is then played back and its
// notes are compared with both.
TEST_F (KettlefoldTeach, TaughtPadsRecordThePatternIntoTheStepGridOnBuild)
{
    openEditor();

    for (int pad = 0; pad < KettlerunProc::numPads; ++pad)
        clickEnableButton (pad);

    // The record button toggles, so it is clicked only if recording is on. It belongs to BUILD,
    // hence the change of tab and back, since the teaching below needs LEARN.
    if (proc().beatClip.recording.load())
    {
        clickOn (editor->buildTab);
        clickOn (editor->recordButton);
        clickOn (editor->learnTab);
    }

    ASSERT_FALSE (proc().beatClip.recording.load());
    rig.setThresholds (-36.0f, -48.0f);

    // Each sound taught to its pad: box first (the band then spans its scan range), frame, "Send to k".
    const struct
    {
        const std::vector<float>* sound;
        int pad;
    } taught[] = { { &rig.sounds.kick, 0 }, { &rig.sounds.snare, 2 }, { &rig.sounds.hat, 5 } };

    for (const auto& t : taught)
    {
        SCOPED_TRACE (t.pad);
        const int onset = playAlone (*t.sound);
        ASSERT_GE (onset, 0);
        clickOn (*editor->padBoxes[t.pad], boxSpot);
        clickFrame (onset);
        sendTo (t.pad + 1);
        ASSERT_TRUE (proc().correlator.getPad (t.pad)->learned.load());

        // As a user sets pads that over-trigger (the rig's setting).
        runOnMessageThread ([&] { editor->matchingParam.setPlainValue (100.0f * testing_support::AnalysisRig::taughtPadSensitivity); });
        // The slider's change reaches the pad through the message queue, so it must be drained
        // before the sensitivity is read.
        drainMessageQueue();
        ASSERT_FLOAT_EQ (proc().correlator.getPad (t.pad)->matchSensitivity.load(), testing_support::AnalysisRig::taughtPadSensitivity);
        // All pads were turned off at the start. Only the three taught ones are turned on again,
        // so rows 65, 67 and 68 must stay empty.
        clickEnableButton (t.pad);
        ASSERT_TRUE (proc().correlator.getPad (t.pad)->enabled.load());
    }

    clickOn (editor->buildTab);
    clickOn (editor->recordButton);
    ASSERT_TRUE (proc().beatClip.recording.load());

    rig.stop();
    // The pattern passes three times plus a quarter of a beat, yet the expected counts are those
    // of one bar: a hit repeated in a later pass must not leave a second box.
    rig.play (rig.pattern(), 3 * rig.barLength() + rig.barLength() / 16);
    // The analysis has written every hit when play returns; one tick of the
    // grid's timer, given by hand, shows them.
    runOnMessageThread ([this] { editor->stepGrid.timerCallback(); });

    // A pad's note is 64 plus its index, so pads 0, 2 and 5 give 64, 66 and 69. Times are in beats
    // within a four-beat bar.
    const std::map<int, std::vector<double>> expected { { 64, { 0.0, 2.0 } }, { 66, { 1.0, 3.0 } }, { 69, { 0.5, 1.5, 2.5, 3.5 } } };

    // Copies the starts on the message thread, which owns the rows. A note without a row gives an
    // empty list, the same as a row without boxes.
    const auto boxesOf = [this] (int note)
    {
        std::vector<double> starts;

        runOnMessageThread ([&]
        {
            for (auto* row : editor->stepGrid.rows)
                if (row->note == note)
                    for (auto* box : row->boxes)
                        starts.push_back (box->event->start.load());
        });

        return starts;
    };

    for (int note = 64; note < 70; ++note)
    {
        const auto it = expected.find (note);
        const auto starts = boxesOf (note);
        // This must stay an ASSERT: for a note that is not expected it guarantees that "starts" is
        // empty, so the loop below never reads through the map's end iterator.
        ASSERT_EQ (starts.size(), it != expected.end() ? it->second.size() : 0u) << "row " << note;

        for (const auto s : starts)
        {
            // Distance is measured around the bar, because a hit on the bar line may be recorded
            // just before it. A box at 3.98 for a hit at 0.0 gives 3.98 one way and 0.02 the
            // other, and the smaller counts. The limit is a sixteenth of a beat.
            double nearest = 4.0;

            for (const auto at : it->second)
            {
                const double d = std::fmod (std::abs (s - at), 4.0);
                nearest = juce::jmin (nearest, d, 4.0 - d);
            }

            EXPECT_LE (nearest, 0.0625) << "row " << note << " box at " << s;
        }
    }

    // "Rec" off: the next bar adds no box, and the clip plays the recorded
    // hits at the processor's MIDI output, each near its hit (a block's
    // window of the clip leaves in the block after it).
    clickOn (editor->recordButton);
    ASSERT_FALSE (proc().beatClip.recording.load());
    rig.play (rig.pattern(), rig.barLength());

    static testing_support::TransportHead head; // outlives the processor, which keeps it
    head.ppq = 0.0;
    proc().setPlayHead (&head);
    const int bar = rig.barLength();
    std::map<int, std::vector<double>> played;
    juce::AudioBuffer<float> audio (2, testing_support::AnalysisRig::blockSize);
    juce::MidiBuffer midi;

    // The second bar, which a note recorded just before the bar line also starts in.
    for (int start = 0; start < 2 * bar; start += testing_support::AnalysisRig::blockSize)
    {
        // The input is silent, so the notes counted come from the clip. The MIDI buffer is emptied
        // as well, or the previous block's output would be counted again.
        audio.clear();
        midi.clear();
        proc().sharedData->playHead.copyFrom (&head);
        proc().processBlock (audio, midi);
        // Samples become seconds, then beats: half a second at 120 bpm moves the head by one beat.
        // It advances after the block, so the block is processed at its own start position.
        head.ppq += audio.getNumSamples() / testing_support::AnalysisRig::rate * head.bpm / 60.0;

        for (const auto m : midi)
            if (m.getMessage().isNoteOn() && start + m.samplePosition >= bar && start + m.samplePosition < 2 * bar)
                played[m.getMessage().getNoteNumber()].push_back (4.0 * (start + m.samplePosition - bar) / bar);
    }

    runOnMessageThread ([this] { editor->stepGrid.timerCallback(); });

    for (int note = 64; note < 70; ++note)
    {
        const auto it = expected.find (note);
        const auto starts = boxesOf (note);
        EXPECT_EQ (starts.size(), it != expected.end() ? it->second.size() : 0u) << "row " << note;
        // Looking up a note that never played adds an empty list, so silent rows compare as zero
        // against zero.
        ASSERT_EQ (played[note].size(), starts.size()) << "note " << note;

        for (const auto at : played[note])
        {
            double nearest = 4.0;

            for (const auto hit : it->second)
            {
                // Both times already lie within one bar, so no remainder is needed here, only the
                // way round: 3.97 against a hit at 0.0 is 0.03 away.
                const double d = std::abs (hit - at);
                nearest = juce::jmin (nearest, d, 4.0 - d);
            }

            EXPECT_LE (nearest, 0.0625) << "note " << note << " at " << at;
        }
    }
}

//==============================================================================
using KettlefoldInspect = testing_support::KettlefoldRigTest;

TEST_F (KettlefoldInspect, AClickOnTheBinsGraphOrAPadBoxFillsTheFeatureRows)
{
    rig.setUpPattern();
    rig.play (rig.pattern(), rig.barLength());
    stopHost();
    openEditor();
    ASSERT_EQ (proc().getNumFrames(), 128);

    auto& e = *editor;
    // A pad is selected first so that the null check below proves the click on the graph cleared
    // the selection.
    runOnMessageThread ([this] { proc().selectPad (2); });
    drainMessageQueue();

    // Stopped: ring frame 63 everywhere, and no pad selected.
    clickOn (e.binsGraph, { 320, 120 });
    EXPECT_EQ (e.featureRows.getFrame().mel, ringMel (63));
    EXPECT_EQ (e.binsGraph.getSelectedFrame().index, 63);
    EXPECT_EQ (e.onsetGraph.getShownFrame().index, 63);
    EXPECT_EQ (proc().selectedPad.load(), nullptr);
    EXPECT_EQ (e.getLearnTitle(), "Frame 64");

    // Playing: only the feature rows change.
    clickOn (e.binsGraph, { 120, 120 });
    // The rows are moved to another frame first. Otherwise the frame 63 expected while playing
    // could be left over from the stopped click.
    ASSERT_NE (e.featureRows.getFrame().mel, ringMel (63));
    // Both marks are cleared, so a mark found after the click while playing could only have come
    // from that click.
    runOnMessageThread ([&e] { e.onsetGraph.setShownFrame (nullptr, -1); e.binsGraph.setSelectedFrame (nullptr, -1); });
    proc().sharedData->playHead.setPosition (rig.positionAt (rig.position, true));
    clickOn (e.binsGraph, { 320, 120 });
    EXPECT_EQ (e.featureRows.getFrame().mel, ringMel (63));
    EXPECT_FALSE (e.binsGraph.getSelectedFrame().isValid());
    EXPECT_FALSE (e.onsetGraph.getShownFrame().isValid());
    stopHost();

    // A pad box: that pad's source frame, and neither frame marked.
    for (const int pad : { 1, 2 })
    {
        SCOPED_TRACE (pad);
        // A frame is marked anew on each pass, so the box click has something to clear.
        clickOn (e.binsGraph, { 320, 120 });
        ASSERT_TRUE (e.onsetGraph.getShownFrame().isValid());
        clickOn (*e.padBoxes[pad], { 30, 10 });
        {
            auto* p = proc().correlator.getPad (pad);
            const juce::ScopedLock sl (p->padLock);
            EXPECT_EQ (e.featureRows.getFrame().mel, p->learnedFrame.mel);
            EXPECT_EQ (e.featureRows.getFrame().getSize(), p->learnedFrame.getSize());
        }
        EXPECT_FALSE (e.binsGraph.getSelectedFrame().isValid());
        EXPECT_FALSE (e.onsetGraph.getShownFrame().isValid());
        EXPECT_EQ (e.getLearnTitle(), "Fingerprint " + juce::String (pad + 1));
    }
}
} // namespace
