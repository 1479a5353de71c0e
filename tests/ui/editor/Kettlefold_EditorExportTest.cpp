// "get midi" pressed through the window: the clip as a temporary MIDI file,
// one file at a time, and a failed write reported instead of dragged.
#include "ui/editor/Kettlefold_Editor.h"

#include "ui/editor/KettlefoldStage.h"
#include "ui/look/DisplayWindow.h"
#include "support/ShownMessages.h"

#include <gtest/gtest.h>

#include <cstdlib>

using testing_support::drainMessageQueue;
using testing_support::runOnMessageThread;
using testing_support::waitFor;

namespace
{
// Points TMPDIR somewhere else for the test's life.
class KettlefoldTempDir
{
public:
    explicit KettlefoldTempDir (const juce::File& dir)
    {
        if (const char* old = std::getenv ("TMPDIR"))
            previous = old;

        setenv ("TMPDIR", dir.getFullPathName().toRawUTF8(), 1);
    }

    ~KettlefoldTempDir()
    {
        if (previous.isNotEmpty())
            setenv ("TMPDIR", previous.toRawUTF8(), 1);
        else
            unsetenv ("TMPDIR");
    }

private:
    juce::String previous;
};

class KettlefoldExport : public testing_support::KettlefoldStageTest
{
protected:
    void SetUp() override
    {
        KettlefoldStageTest::SetUp();
        root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("export-test");
        ASSERT_TRUE (root.getChildFile ("tmp").createDirectory());
    }

    juce::Array<juce::File> midiFilesIn (const juce::File& dir) const
    {
        return dir.findChildFiles (juce::File::findFiles, false, "*.midi");
    }

    // The export button pressed through the window, on BUILD.
    void pressGetMidi (bool drain = true)
    {
        runOnMessageThread ([this]
        {
            auto& b = editor->exportButton;
            shown->mouseDown (b.getLocalBounds().getCentre(), &b);
            // The file is written inside the press.
            pressedFile = editor->getExportedMidiFile() != nullptr ? editor->getExportedMidiFile()->getFile() : juce::File();
            shown->mouseUp (b.getLocalBounds().getCentre(), &b);
        });

        if (drain)
            drainMessageQueue();
    }

    juce::File root;
    juce::File pressedFile;
};

TEST_F (KettlefoldExport, WritesTheClipAsAType1FileAndKeepsOnlyTheLast)
{
    const auto tmp = root.getChildFile ("tmp");
    KettlefoldTempDir scopedTmp (tmp);

    // Notes at beats 0 and 2 of row 64.
    auto* row = proc->beatClip.getRow (64);
    ASSERT_NE (row, nullptr);
    row->addNote (0.0f, 0.5f, 1.0f);
    row->addNote (2.0f, 2.5f, 1.0f);

    openEditor();
    showPage (buildPage);
    pressGetMidi();

    auto files = midiFilesIn (tmp);
    ASSERT_EQ (files.size(), 1);
    const auto first = files[0];
    EXPECT_EQ (first, pressedFile);
    // The drag grabs the display's pointer: this case has a display of its own.
    EXPECT_TRUE (editor->lastExportDragStarted);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (first.loadFileAsData (bytes));
    ASSERT_GE (bytes.getSize(), 14u);
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) b, 4), "MThd");
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (b + 4), 6u);
    EXPECT_EQ (juce::ByteOrder::bigEndianShort (b + 8), 1u);   // format 1
    EXPECT_EQ (juce::ByteOrder::bigEndianShort (b + 12), 96u); // ticks per quarter note

    juce::MidiFile read;
    juce::FileInputStream in (first);
    ASSERT_TRUE (read.readFrom (in));
    std::vector<double> onsOf64;

    for (int t = 0; t < read.getNumTracks(); ++t)
        for (const auto* e : *read.getTrack (t))
            if (e->message.isNoteOn() && e->message.getNoteNumber() == 64)
                onsOf64.push_back (e->message.getTimeStamp());

    EXPECT_EQ (onsOf64, (std::vector<double> { 0.0, 192.0 }));

    // A second press leaves only the new file; closing the editor removes it.
    pressGetMidi();
    files = midiFilesIn (tmp);
    ASSERT_EQ (files.size(), 1);
    EXPECT_NE (files[0], first);
    EXPECT_FALSE (first.exists());

    closeEditor();
    EXPECT_TRUE (midiFilesIn (tmp).isEmpty());
}

TEST_F (KettlefoldExport, AFailedWriteStartsNoDragAndSaysSo)
{
    // TMPDIR names a plain file: no stream opens under it.
    const auto plain = root.getChildFile ("plain");
    ASSERT_TRUE (plain.replaceWithText ("x"));
    KettlefoldTempDir scopedTmp (plain);

    openEditor();
    showPage (buildPage);
    // Looked for at once: the pop-up leaves after two seconds.
    pressGetMidi (false);

    EXPECT_FALSE (editor->lastExportDragStarted);
    EXPECT_TRUE (midiFilesIn (root).isEmpty());
    EXPECT_EQ (plain.loadFileAsString(), "x");

    // The pop-up carries the message, and leaves before the test ends.
    EXPECT_TRUE (testing_support::popUpShows ("MIDI export failed"));
    EXPECT_TRUE (waitFor ([] { return ! testing_support::shownMessages().contains ("MIDI export failed"); }, 30000));
}
} // namespace
