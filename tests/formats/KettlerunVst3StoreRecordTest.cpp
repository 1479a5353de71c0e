// A pad of the built VST3 given a new file in the editor, as a user gives it
// (pointer and keys through the test's own X server): the project the host saves
// afterwards names no id of the store clip the pad held before, and the project
// reopened in a fresh instance holds the new file alone. The pad comes from a
// project opened where its store clip is not (and the store is out of reach):
// empty, with the clip's record.
#include "engine/KettlerunProcFixture.h"
#include "formats/HostedKettlerun.h"
#include "plugin/Defaults.h"
#include "support/ShownView.h"
#include "support/AudioBuffers.h"
#include "support/XTestKeys.h"
#include "ui/Snapshot.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/Kettlefold_Editor.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

constexpr int storeRecordWaitMs = 20000;

juce::ValueTree storeRecordPad (const juce::ValueTree& plugin, int pad)
{
    return plugin.getChildWithName ("Sampler" + juce::String (pad)).getChildWithName ("SamplePlayer");
}

juce::String storeRecordPadFile (const juce::ValueTree& plugin)
{
    return storeRecordPad (plugin, 0).getChildWithName ("samplePlayer")["fileToLoad"].toString();
}

juce::ValueTree storeRecordOf (const juce::ValueTree& plugin)
{
    return storeRecordPad (plugin, 0).getChildWithName ("asset");
}

// Where the editor's "BUILD" tab and the sampler strip's load button lie in the
// editor's frame, taken from the same code in this process.
struct StoreRecordSpots
{
    juce::Point<int> buildTab, loadButton;
};

StoreRecordSpots storeRecordSpots()
{
    StoreRecordSpots spots;
    RunningKettlerun k;

    runOnMessageThread ([&]
    {
        std::unique_ptr<AP_Editor> frame (dynamic_cast<AP_Editor*> (k.proc->createEditor()));
        ASSERT_NE (frame, nullptr);
        auto* editor = dynamic_cast<Kettlefold_Editor*> (frame->layout.getView());
        ASSERT_NE (editor, nullptr);

        {
            ShownView shown (*frame, { 30, 30, frame->getWidth(), frame->getHeight() });
            auto& tab = editor->buildTab;
            shown.click (tab.getLocalBounds().getCentre(), &tab);
            auto& load = editor->samplerStrip.waveform.loadButton;
            EXPECT_TRUE (load.isShowing());
            spots.buildTab = frame->getLocalPoint (&tab, tab.getLocalBounds().getCentre());
            spots.loadButton = frame->getLocalPoint (&load, load.getLocalBounds().getCentre());
        }

        frame.reset();
    });
    drainMessageQueue();
    return spots;
}
} // namespace

TEST (KettlerunVst3StoreRecord, APadGivenANewFileInTheEditorIsSavedAndReopenedWithoutTheOldClipsId)
{
    XTestKeys x;
    ASSERT_TRUE (x.isAvailable()) << "no XTest on the display";

    // The user's own sample, in a folder the library scans when it starts.
    const auto mine = userRoot.getChildFile ("Samples/Downloads/Kit/Snare.wav");
    mine.getParentDirectory().createDirectory();
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (mine), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto audio = makeBuffer (1, 4410, [] (int, int i) { return 0.2f * std::sin ((float) i * 0.05f); });
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    const auto spots = storeRecordSpots();

    HostedKettlerun a;
    ASSERT_TRUE (a.isValid()) << a.error;

    // The project: pad 1 holds the store's clip 5, which is not on this computer.
    const auto original = a.getState();
    auto project = HostedKettlerun::pluginTreeOf (original);
    auto pad = storeRecordPad (project, 0);
    ASSERT_TRUE (pad.isValid());
    auto record = pad.getOrCreateChildWithName ("asset", nullptr);
    record.setProperty ("id", 5, nullptr);
    record.setProperty ("title", "Kick", nullptr);
    record.setProperty ("download_link", "http://127.0.0.1:" + juce::String (closedPort()) + "/media/clips/Kick.wav", nullptr);
    auto data = pad.getOrCreateChildWithName ("samplePlayer", nullptr);
    data.setProperty ("path", "/elsewhere/Kick.wav", nullptr);
    data.setProperty ("fileToLoad", "/elsewhere/Kick.wav", nullptr);
    a.setState (HostedKettlerun::withPluginTree (original, project));

    ASSERT_TRUE (waitFor ([&]
    {
        const auto now = HostedKettlerun::pluginTreeOf (a.getState());
        return (int) storeRecordOf (now).getProperty ("id", -1) == 5 && storeRecordPadFile (now) == "/elsewhere/Kick.wav";
    }, storeRecordWaitMs));

    // The editor as the host shows it: "BUILD", the pad's load button, then
    // Samples > Kit > Snare from its menu with the keys.
    auto window = openEditorOnMessageThread (*a.instance);
    ASSERT_NE (window, nullptr);
    juce::Point<int> origin;
    runOnMessageThread ([&] { origin = window->getEditor().getScreenPosition(); });
    x.focusFollowsPointer();

    const auto chosen = waitFor ([&]
    {
        x.click (origin.x + spots.buildTab.x, origin.y + spots.buildTab.y);
        letTimersRun (300);
        x.click (origin.x + spots.loadButton.x, origin.y + spots.loadButton.y);
        letTimersRun (500);

        for (const auto* key : { "Down", "Right", "Right", "Return" })
        {
            x.type (key);
            letTimersRun (200);
        }

        return waitFor ([&] { return storeRecordPadFile (HostedKettlerun::pluginTreeOf (a.getState())) == mine.getFullPathName(); },
                        3000);
    }, storeRecordWaitMs);

    ASSERT_TRUE (closeEditorOnMessageThread (std::move (window)));
    ASSERT_TRUE (chosen) << "the pad never took " << mine.getFullPathName();

    // The host saves the project: the pad's file, and no record of the old clip.
    const auto saved = a.getState();
    const auto savedTree = HostedKettlerun::pluginTreeOf (saved);
    EXPECT_EQ (storeRecordPadFile (savedTree), mine.getFullPathName());
    EXPECT_FALSE (storeRecordOf (savedTree).hasProperty ("id")) << storeRecordOf (savedTree).toXmlString();
    EXPECT_FALSE (storeRecordOf (savedTree).hasProperty ("download_link")) << storeRecordOf (savedTree).toXmlString();

    // Reopened in a fresh instance: the new file, still without the old clip's id.
    HostedKettlerun b;
    ASSERT_TRUE (b.isValid()) << b.error;
    b.setState (saved);
    ASSERT_TRUE (waitFor ([&] { return storeRecordPadFile (HostedKettlerun::pluginTreeOf (b.getState())) == mine.getFullPathName(); },
                          storeRecordWaitMs));
    letTimersRun (500);
    const auto reopened = HostedKettlerun::pluginTreeOf (b.getState());
    EXPECT_EQ (storeRecordPadFile (reopened), mine.getFullPathName());
    EXPECT_EQ ((int) storeRecordOf (reopened).getProperty ("id", -1), -1) << storeRecordOf (reopened).toXmlString();
}
