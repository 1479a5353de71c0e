#include "ui/sampler/SampleDrop.h"

#include "core/TestProcessor.h"
#include "core/WebLinks.h"
#include "plugin/Defaults.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// A processor that notes every file it is asked to load.
struct SampleDropTarget : TestProcessor
{
    // Nothing is opened or read, so a test may drop a path to a file that does not exist and still
    // see what was asked for.
    void loadFile (const juce::String& path) override { loaded.add (path); }
    juce::StringArray loaded;
};

juce::DragAndDropTarget::SourceDetails sampleDropDetails (const juce::var& description, juce::Component* source = nullptr)
{
    return { description, source, {} };
}

class SampleDropTest : public ::testing::Test
{
protected:
    // Declared before the root, whose initialiser asks the server for its address; destruction
    // runs the other way, so the root goes first.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    MessageThreadOwned<SampleDropTarget> target;
};
} // namespace

TEST_F (SampleDropTest, AcceptsOnlyTheKnownNamesPathsAndFetchableLinks)
{
    using SampleDrop::Kind;

    // Built inside the test, not as a static table, because one row needs the running server's
    // address. That row must be taken as a web address just like the https link above it.
    const struct
    {
        juce::String description;
        Kind kind;
    } cases[] = {
        { "File Tree", Kind::fileTree },
        { "Sample", Kind::sample },
        { "drum", Kind::drum },
        { "/home/user/kick.wav", Kind::absolutePath },
        { "https://example.com/media/kick.wav", Kind::webAddress },
        { server.getRoot() + "/media/kick.wav", Kind::webAddress },
        // Windows forms name nothing on this system.
        { "C:\\x.wav", Kind::refused },
        { "\\\\host\\share\\x.wav", Kind::refused },
        // Links the web client would never fetch.
        { "http://example.com/kick.wav", Kind::refused },
        { "ftp://example.com/kick.wav", Kind::refused },
        { "file:///etc/passwd", Kind::refused },
        { "www.example.com/kick.wav", Kind::refused },
        { "https://", Kind::refused },
        // Names are matched exactly.
        { "sample", Kind::refused },
        { "Drum", Kind::refused },
        { "File Tree ", Kind::refused },
        { "kick.wav", Kind::refused },
        { "", Kind::refused },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (SampleDrop::classify (c.description), c.kind) << c.description;
        // Interest must agree with the kind: a drag is welcome exactly when its description is not
        // refused.
        EXPECT_EQ (SampleDrop::isInterested (sampleDropDetails (c.description)), c.kind != Kind::refused) << c.description;
    }

    // A description that is no text at all reads as its text form.
    EXPECT_FALSE (SampleDrop::isAccepted (juce::var (3)));
}

TEST_F (SampleDropTest, PathsAndNamesLoadWhatTheyName)
{
    // The test creates neither the folder nor the file, so a loaded outcome below depends on the
    // form of the path alone.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("SampleDropTest");
    const auto file = folder.getChildFile ("kick.wav");

    runOnMessageThread ([&]
    {
        using SampleDrop::Outcome;

        EXPECT_EQ (SampleDrop::drop (*target, sampleDropDetails (file.getFullPathName())), Outcome::loaded);
        // The detour through "sub/.." must be folded away: the list at the end expects the same
        // plain path as for the drop before.
        EXPECT_EQ (SampleDrop::drop (*target, sampleDropDetails (folder.getFullPathName() + "/sub/../kick.wav")), Outcome::loaded);

        // "Sample" and "drum" are known kinds that a view may show interest in, yet dropping them
        // here loads nothing. The other three are refused outright.
        for (const auto* text : { "Sample", "drum", "C:\\x.wav", "\\\\host\\share\\x.wav", "kick.wav" })
            EXPECT_EQ (SampleDrop::drop (*target, sampleDropDetails (juce::String (text))), Outcome::nothing) << text;

        // "File Tree" from anything but a tree, or a tree with nothing selected, names no file.
        juce::Label notATree;
        EXPECT_EQ (SampleDrop::drop (*target, sampleDropDetails ("File Tree", &notATree)), Outcome::nothing);
        // With no source given the helper leaves the component null, which must be handled like a
        // source of the wrong type.
        EXPECT_EQ (SampleDrop::drop (*target, sampleDropDetails ("File Tree")), Outcome::nothing);

        // External file drags: the first name only, and only an absolute one.
        EXPECT_EQ (SampleDrop::dropFiles (*target, { file.getFullPathName(), "/other.wav" }), Outcome::loaded);
        EXPECT_EQ (SampleDrop::dropFiles (*target, { "relative.wav" }), Outcome::nothing);
        EXPECT_EQ (SampleDrop::dropFiles (*target, {}), Outcome::nothing);
    });

    // Three equal entries: the plain path, the one with the detour and the external drag. The
    // exact match also proves that no drop with the outcome "nothing" reached the target.
    EXPECT_EQ (target->loaded, juce::StringArray (file.getFullPathName(), file.getFullPathName(), file.getFullPathName()));
}

TEST_F (SampleDropTest, FileTreeLoadsItsFirstSelectedFile)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("tree");
    ASSERT_TRUE (folder.createDirectory());
    // Two files are needed so that the selection matters: the test picks b.wav, and a drop that
    // took the first listed file would load a.wav instead.
    ASSERT_TRUE (folder.getChildFile ("a.wav").replaceWithText ("a"));
    ASSERT_TRUE (folder.getChildFile ("b.wav").replaceWithText ("b"));

    // The list reads its folder on this thread, so it must be running before the wait below can
    // end. It is declared first and so outlives both the list and the tree.
    juce::TimeSliceThread scanner ("SampleDropTest scan");
    scanner.startThread();
    std::unique_ptr<juce::DirectoryContentsList> list;
    std::unique_ptr<juce::FileTreeComponent> tree;

    runOnMessageThread ([&]
    {
        list = std::make_unique<juce::DirectoryContentsList> (nullptr, scanner);
        list->setDirectory (folder, true, true);
        tree = std::make_unique<juce::FileTreeComponent> (*list);
    });

    // Both conditions count: a list that is not loading may still be empty, and the selection
    // below needs its row to exist.
    ASSERT_TRUE (waitFor ([&] { return ! list->isStillLoading() && list->getNumFiles() == 2; }, 5000));
    // The list reports its progress through change messages; they are delivered here, before the
    // tree is refreshed and searched.
    drainMessageQueue();

    runOnMessageThread ([&]
    {
        tree->refresh();
        tree->setSelectedFile (folder.getChildFile ("b.wav"));
        ASSERT_EQ (tree->getNumSelectedFiles(), 1);
        EXPECT_EQ (SampleDrop::drop (*target, sampleDropDetails ("File Tree", tree.get())), SampleDrop::Outcome::loaded);
        // The tree holds a reference to the list, so it goes first, and the list goes before its
        // scanning thread is stopped.
        tree.reset();
        list.reset();
    });

    scanner.stopThread (2000);
    EXPECT_EQ (target->loaded, juce::StringArray (folder.getChildFile ("b.wav").getFullPathName()));
}

TEST_F (SampleDropTest, LinksLoadTheirLocalFileOrFetchItOnceAndNeverEscape)
{
    // Four bytes are enough, as the test checks that a file arrives and not that it is playable
    // audio.
    server.setHandler ("/", [] (const RecordedRequest&) { return StandInReply::bytes (juce::MemoryBlock ("RIFF", 4)); });

    const juce::String present = server.getRoot() + "/media/present.wav";
    const juce::String missing = server.getRoot() + "/media/missing.wav";
    const auto presentFile = localFileForUrl (juce::URL (present));
    const auto missingFile = localFileForUrl (juce::URL (missing));
    ASSERT_TRUE (presentFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (presentFile.replaceWithText ("x"));
    // An empty File would mean that the link has no local place, and the wait for the download
    // could not succeed.
    ASSERT_NE (missingFile, juce::File());

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Taken after present.wav is written, so that only what the drops create shows up as new.
    const auto before = listTree (home);

    runOnMessageThread ([&]
    {
        using SampleDrop::Outcome;
        EXPECT_EQ (SampleDrop::drop (*target, sampleDropDetails (present)), Outcome::loaded);
        // "%2e%2e" is an escaped "..", so the decoded link would climb above the folder that
        // downloads belong in.
        EXPECT_EQ (SampleDrop::drop (*target, sampleDropDetails (server.getRoot() + "/%2e%2e/%2e%2e/x")), Outcome::nothing);
        EXPECT_EQ (SampleDrop::drop (*target, sampleDropDetails (missing)), Outcome::downloading);
    });

    EXPECT_EQ (target->loaded, juce::StringArray (presentFile.getFullPathName()));
    // The download runs on after the drop returns, so the requests are counted only once its file
    // is there.
    ASSERT_TRUE (waitFor ([&] { return missingFile.existsAsFile(); }, 5000));

    // One request, for the missing file only; the escaping link sent and wrote nothing.
    ASSERT_EQ (server.getRequests().size(), 1u);
    EXPECT_EQ (server.getRequests().at (0).method, "GET");
    EXPECT_EQ (server.getRequests().at (0).path, "/media/missing.wav");

    for (const auto& path : listTree (home))
        if (! before.contains (path))
            EXPECT_TRUE (home.getChildFile (path).isAChildOf (downloadsDir) || home.getChildFile (path) == downloadsDir) << path;

    // The helper itself loads nothing once the file arrives: the target does, on its download notice.
    EXPECT_EQ (target->loaded.size(), 1);
}
