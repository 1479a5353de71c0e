// Preset files of a processor: saving, loading by name, lookup, import, stepping and
// the names that must not choose a path. Each test runs in a process of its own with a
// private home, so the process-wide download memory starts empty.
#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "library/LibraryManager.h"
#include "library/ZipExtraction.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "support/LoopTurns.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreFixture.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Defined at global scope by the plug-in itself, so the declaration must stay outside the
// anonymous namespace; inside, it would name another function with internal linkage. It returns a
// raw pointer whose ownership passes to the caller, here the fixture's unique_ptr.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace testing_support;

// With this address in the shared user data, a save goes to the folder of the preset's pack;
// without it, the same save goes to "User". logInMaintainer sets it.
constexpr const char* maintainerEmail = "content@tarnhollowsoftware.com";
// The band value stored in template presets. It differs from the 0.0, 1.5 and 3.0 that tests set
// elsewhere, so reading it back shows that a saved state was really applied.
constexpr float savedBand = -7.0f;

// Stands in for the host and counts the notifications that report a program change; other kinds of
// change leave the count alone.
struct ProgramChanges : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { program += details.programChanged ? 1 : 0; }

    // Atomic because loads notify on the message thread while the test body reads the count from
    // its own.
    std::atomic<int> program { 0 };
};

// "0a 1f c3": lower-case pairs, one blank between them, none at the end.
bool isHexState (const juce::String& text)
{
    // A String's indexing walks its UTF-8 from the start: check a plain copy.
    const auto plain = text.toStdString();

    // With n pairs the text has 2n digits and n - 1 blanks, 3n - 1 characters in all, so its
    // length leaves 2 when divided by 3: "0a 1f c3" has 8. Empty text and a lone digit fail the
    // first check, a trailing blank such as "0a " (3) the second.
    if (plain.size() < 2 || plain.size() % 3 != 2)
        return false;

    for (size_t i = 0; i < plain.size(); ++i)
    {
        const auto c = plain[i];
        // Places 2, 5, 8 and so on must be blanks, every other place a digit or a lower-case a to
        // f; an upper-case digit fails.
        const bool ok = i % 3 == 2 ? c == ' ' : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));

        if (! ok)
            return false;
    }

    return true;
}

class PresetFiles : public ::testing::Test
{
protected:
    // The main processor as a host gets it: the root.
    void SetUp() override
    {
        // The replies are in place before the processor exists, so no request it makes can arrive
        // ahead of them.
        storeReplies::installDefaults (server);
        // A factory that returned some other processor type would leave null here, which the
        // assertion below reports before a test can use it.
        runOnMessageThread ([this] { proc.reset (dynamic_cast<KettlerunProc*> (createPluginFilter())); });
        ASSERT_NE (proc, nullptr);
        // Nothing is saved while the initial settings load runs.
        ASSERT_TRUE (waitFor ([this] { return ! proc->isLoadingState(); }, 10000));
    }

    void TearDown() override
    {
        // GoogleTest calls this even when SetUp failed, hence the null check. The user data is
        // reached through the processor, so it has to be cleared before the reset; both happen in
        // one message-thread call.
        runOnMessageThread ([this]
                            {
                                if (proc != nullptr)
                                    proc->sharedData->userData.removeAllProperties (nullptr);

                                proc.reset();
                            });
    }

    void logInMaintainer()
    {
        // The login lasts until TearDown clears the user data, so a test that needs both accounts
        // must do its saves for the ordinary user first.
        runOnMessageThread ([this] { proc->sharedData->userData.setProperty ("email", maintainerEmail, nullptr); });
    }

    // Names the current preset and saves it; the file written, or none.
    juce::File saveAs (const juce::String& name, const juce::var& pack = {})
    {
        juce::File written;
        runOnMessageThread ([&]
                            {
                                proc->meta.setProperty ("name", name, nullptr);

                                // A call without a pack removes the property rather than leaving
                                // it, otherwise the pack of an earlier saveAs would decide the
                                // folder of this one. The name, by contrast, stays set in "meta"
                                // after the call.
                                if (! pack.isVoid())
                                    proc->meta.setProperty ("pack", pack, nullptr);
                                else
                                    proc->meta.removeProperty ("pack", nullptr);

                                written = proc->saveCurrentPreset();
                            });
        return written;
    }

    // A saved preset's XML, to place edited copies of.
    std::unique_ptr<juce::XmlElement> templateXml()
    {
        // Every copy made from the result therefore restores savedBand. The parameter itself also
        // stays at savedBand afterwards, so a test that waits for a load by watching band() must
        // first set another value.
        runOnMessageThread ([this] { proc->getParameterById (KettlerunProc::thruLoIndex)->setPlainValue (savedBand); });
        const auto file = saveAs ("Template");
        auto xml = juce::parseXML (file);
        // The XML has been read by now. File and name are both taken away so that a test's listing
        // or look-up does not meet "Template"; the returned XML still carries that name in its
        // attributes.
        file.deleteFile();
        runOnMessageThread ([this] { proc->meta.removeProperty ("name", nullptr); });
        return xml;
    }

    // Writes below the product's preset folder, creating the folders on the way and replacing a
    // file already there. It uses EXPECT because the ASSERT macros cannot return from a function
    // that has a result.
    juce::File place (const juce::String& relativePath, const juce::XmlElement& xml) const
    {
        const auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (xml.writeTo (file));
        return file;
    }

    // The same for raw text, which lets a test place files that are not presets or not even XML.
    juce::File place (const juce::String& relativePath, const juce::String& text) const
    {
        const auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // Picks the requests whose "preset_name" field is exactly this name, so one server can count
    // for many presets. An empty result means that none has arrived so far; call flushClient first
    // when absence is what is being tested.
    std::vector<RecordedRequest> requestsFor (const char* path, const juce::String& presetName) const
    {
        std::vector<RecordedRequest> found;

        for (auto& r : server.getRequests (path))
            if (r.field ("preset_name") == presetName)
                found.push_back (r);

        return found;
    }

    // Every request the processor queued before this has gone out.
    void flushClient()
    {
        // The probe is queued behind the earlier requests, so its arrival shows that they have
        // gone out. The wait is for one probe in total: a second call in the same test would be
        // satisfied by the first probe, and the queue of another processor's client is not
        // covered.
        runOnMessageThread ([this] { proc->apiClient.addRequest (juce::URL (server.getRoot() + "/probe/")); });
        ASSERT_TRUE (server.waitForRequests (1, 10000, "/probe/"));
    }

    // The single parameter by which the tests tell which state is loaded.
    float band() const { return proc->getParameterById (KettlerunProc::thruLoIndex)->getPlainValue(); }

    // The order of these members matters: the service root is built from the server's address, and
    // destruction runs backwards, so the processor goes before the root and the server it talks
    // to.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    std::unique_ptr<KettlerunProc> proc;
    const juce::File folder = userPresetsDir.getChildFile ("Kettlerun");
};

//==============================================================================
TEST_F (PresetFiles, SavingWritesTheUserPacksFileWhoseStateRestoresTheValues)
{
    runOnMessageThread ([this] { proc->getParameterById (KettlerunProc::thruLoIndex)->setPlainValue (savedBand); });
    const auto file = saveAs ("Beat 1", "Drums");
    // No one is logged in, so the file lands in "User" although the pack is "Drums"; the pack
    // survives as an attribute of the preset, checked below.
    ASSERT_EQ (file, folder.getChildFile ("User/Beat 1.fx"));
    ASSERT_TRUE (file.existsAsFile());

    // The framework's default text form: a UTF-8 declaration and CR LF line ends.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text.substring (0, 60);
    // The first line feed must sit right after the first carriage return. Were there no line ends
    // at all, this would compare -1 with 0 and fail too. The next check then takes out every CR LF
    // pair and finds no lone line feed left.
    EXPECT_EQ (text.indexOf ("\n"), text.indexOf ("\r\n") + 1);
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Preset");
    // The child element matters for reading back: a preset without one is refused on load, as
    // AFileThatFailsToReadChangesNothing shows.
    ASSERT_NE (xml->getFirstChildElement(), nullptr);
    EXPECT_EQ (xml->getFirstChildElement()->getTagName(), "asset");
    EXPECT_EQ (xml->getStringAttribute ("product_name"), "Kettlerun");
    EXPECT_EQ (xml->getStringAttribute ("product_version"), "8.30");
    EXPECT_EQ (xml->getStringAttribute ("preset_name"), "Beat 1");
    EXPECT_EQ (xml->getStringAttribute ("name"), "Beat 1");
    EXPECT_EQ (xml->getStringAttribute ("pack"), "Drums");

    const auto hex = xml->getStringAttribute ("state");
    EXPECT_TRUE (isHexState (hex)) << hex.substring (0, 40);

    // No temporary is left beside it.
    EXPECT_EQ (listTree (folder), juce::StringArray ({ "User", "User/Beat 1.fx" }));

    juce::MemoryBlock bytes;
    bytes.loadFromHexString (hex);
    // Moves the band away from the saved value, so that the -7 awaited below can come only from
    // the bytes taken out of the file.
    runOnMessageThread ([this] { proc->getParameterById (KettlerunProc::thruLoIndex)->setPlainValue (0.0f); });
    // The state is applied after this call returns, so the test waits for the value and also for
    // the processor to be idle again.
    proc->restoreState (bytes.getData(), (int) bytes.getSize(), false);
    EXPECT_TRUE (waitFor ([this] { return band() == savedBand && ! proc->isBusyOrRestoring(); }, 10000)) << band();
}

TEST_F (PresetFiles, PackFoldersByAccountAndNothingWrittenWithoutAName)
{
    struct Case
    {
        bool maintainer;
        juce::var pack;
        const char* expected;
    };

    // The order counts, since the login of the second row stays in force for the rest. The
    // maintainer's pack names the folder, a missing pack gives "Core", ".." leaves no usable
    // folder name and falls back to "User", and "a/b" loses its slash to become "ab".
    const Case cases[] = {
        { false, "Drums", "User/Beat 1.fx" },
        { true, "Drums", "Drums/Beat 1.fx" },
        { true, {}, "Core/Beat 1.fx" },
        { true, "..", "User/Beat 1.fx" },
        { true, "a/b", "ab/Beat 1.fx" },
    };

    for (const auto& c : cases)
    {
        if (c.maintainer)
            logInMaintainer();

        EXPECT_EQ (saveAs ("Beat 1", c.pack), folder.getChildFile (c.expected)) << c.pack.toString();
        EXPECT_TRUE (folder.getChildFile (c.expected).existsAsFile()) << c.expected;
    }

    // Starts from an empty folder, so that the listing at the end shows exactly what the remaining
    // saves wrote.
    folder.deleteRecursively();

    // No name at all, or one that leaves no file name: nothing is written.
    for (const auto* name : { "", "*", "..", "/" })
        EXPECT_EQ (saveAs (name), juce::File()) << name;

    // "preset_name" stands in for a missing "name".
    juce::File written;
    // The last saveAs gave no pack and the maintainer is still logged in, hence "Core". That the
    // listing holds nothing else also proves that the four unusable names above created neither a
    // file nor a folder.
    runOnMessageThread ([&]
                        {
                            proc->meta.removeProperty ("name", nullptr);
                            proc->meta.setProperty ("preset_name", "Other", nullptr);
                            written = proc->saveCurrentPreset();
                        });
    EXPECT_EQ (written, folder.getChildFile ("Core/Other.fx"));
    EXPECT_EQ (listTree (folder), juce::StringArray ({ "Core", "Core/Other.fx" }));
}

TEST_F (PresetFiles, ABusyProcessorWritesNothing)
{
    MessageThreadOwned<TestProcessor> busy;
    // Forces the busy state by hand, which a real load or save would hold only for a moment.
    busy->busy = true;
    juce::File written;

    runOnMessageThread ([&]
                        {
                            busy->meta.setProperty ("name", "Beat 1", nullptr);
                            written = busy->saveCurrentPreset();
                        });

    EXPECT_EQ (written, juce::File());
    // The refusal comes before any folder is made: not even the one named after this product
    // exists.
    EXPECT_FALSE (userPresetsDir.getChildFile ("Test Processor").exists());
}

TEST_F (PresetFiles, TheLoadSaveThreadsSaveModeWritesTheSameFile)
{
    const auto direct = saveAs ("Beat 1");
    ASSERT_TRUE (direct.existsAsFile());
    // Parsed before the file is deleted, because the thread writes to the same path and its new
    // file is recognised by appearing there.
    auto expected = juce::parseXML (direct);
    ASSERT_TRUE (direct.deleteFile());

    // Mode 3 saves the current preset under the name that saveAs left in "meta".
    proc->loadSaveThread->request (3);
    // The file alone is not enough to wait for, as the thread may still be running when it
    // appears.
    ASSERT_TRUE (waitFor ([&] { return direct.existsAsFile() && ! proc->loadSaveThread->isThreadRunning(); }, 10000));

    // The state block carries the moment's session; the rest is the same.
    auto written = juce::parseXML (direct);
    ASSERT_NE (written, nullptr);
    EXPECT_TRUE (isHexState (written->getStringAttribute ("state")));
    written->removeAttribute ("state");
    expected->removeAttribute ("state");
    // With false as second argument the order of the attributes is compared as well, so both ways
    // of saving must write them alike.
    EXPECT_TRUE (written->isEquivalentTo (expected.get(), false));
}

// A preset of a megabyte saved by the load-save thread: pluginLock, which the
// message thread and the other threads wait for, is held only while the state is
// copied, not while it is turned into text and written.
TEST_F (PresetFiles, ALargeSaveHoldsThePluginLockOnlyWhileItCopiesTheState)
{
    // 16 characters repeated 65536 times make 1048576, or 1 << 20, so the file is sure to exceed a
    // megabyte and the text and write steps take a measurable time.
    runOnMessageThread ([this] { proc->meta.setProperty ("comments", juce::String::repeatedString ("0123456789abcdef", 1 << 16), nullptr); });
    // This direct save proves the size and leaves the name "Large" in "meta" for the thread. The
    // file is deleted again so that its return marks the thread's save.
    const auto direct = saveAs ("Large");
    ASSERT_TRUE (direct.existsAsFile());
    ASSERT_GT (direct.getSize(), 1 << 20);
    ASSERT_TRUE (direct.deleteFile());

    LoopWatchdog watchdog;
    ASSERT_TRUE (watchdog.isWatching());
    watchdog.restart();

    // Another thread that wants the lock notes the longest time it found it held.
    double longestHeldMs = 0.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    proc->loadSaveThread->request (3);

    {
        // The time of the first failed try in a row, or -1 while the lock was last found free. If
        // tries fail at 10.0, 10.4 and 12.1 ms and the next one succeeds, the hold is noted as 2.1
        // ms. A hold met by a single try counts as nothing, and two holds with no successful try
        // between them count as one.
        double heldSince = -1.0;

        while (! (direct.existsAsFile() && ! proc->loadSaveThread->isThreadRunning()))
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            // Bounds the loop, so a save that hangs fails the test after 30 seconds instead of
            // spinning for ever.
            ASSERT_LT (now - start, 30000.0) << "the save did not end";

            if (proc->pluginLock.tryEnter())
            {
                // Given back at once: keeping it would make the saving thread wait for this probe
                // and distort the figure.
                proc->pluginLock.exit();
                heldSince = -1.0;
            }
            else if (heldSince < 0.0)
            {
                heldSince = now;
            }
            else
            {
                longestHeldMs = juce::jmax (longestHeldMs, now - heldSince);
            }

            juce::Thread::yield();
        }
    }

    const auto saveMs = juce::Time::getMillisecondCounterHiRes() - start;
    const auto longestJobMs = printLongestJob (watchdog, "a 1 MB preset saved by the load-save thread");
    std::cout << "[ FIGURE   ] pluginLock held at most " << juce::String (longestHeldMs, 1) << " ms of the "
              << juce::String (saveMs, 1) << " ms save" << std::endl;

    // The limit is a share of the whole save, not a fixed time, so a slow machine stretches both
    // sides. Holding the lock through the conversion and the write would bring the hold close to
    // the full length.
    EXPECT_LT (longestHeldMs, saveMs / 2.0) << "held while the file was written";
    EXPECT_LT (longestJobMs, saveMs / 2.0);
    const auto written = juce::parseXML (direct);
    ASSERT_NE (written, nullptr);
    // The whole comment has reached the file, so the short hold was not bought by saving less.
    EXPECT_EQ (written->getStringAttribute ("comments").length(), 1 << 20);
    runOnMessageThread ([this] { proc->meta.removeProperty ("comments", nullptr); });
}

//==============================================================================
TEST_F (PresetFiles, LookupFindsTheNewestFileOfTheNameIgnoringCase)
{
    const auto xml = templateXml();
    // Differs from the name asked for in the case of both name and extension, yet has to be found.
    // "Beat 10.fx" beside it must not be taken for "Beat 1".
    const auto drums = place ("Drums/beat 1.FX", *xml);
    place ("Drums/Beat 10.fx", *xml);
    // Dated a minute back so that the user's file saved below is clearly newer, whatever the
    // resolution of file times.
    ASSERT_TRUE (drums.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1)));

    runOnMessageThread ([&] { EXPECT_EQ (proc->getPresetFile ("Beat 1"), drums); });

    const auto saved = saveAs ("Beat 1");
    runOnMessageThread ([&] { EXPECT_EQ (proc->getPresetFile ("BEAT 1"), saved); });

    // The user's own file stays first, however new a pack's file of the name is.
    ASSERT_TRUE (drums.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1)));
    // The pack's file is now the newer one, so only the precedence of the user's folder can
    // explain the result. The other two look-ups show that the name must match whole and is given
    // without its extension.
    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (proc->getPresetFile ("Beat 1"), saved);
                            EXPECT_EQ (proc->getPresetFile ("Beat"), juce::File());
                            EXPECT_EQ (proc->getPresetFile ("Beat 1.fx"), juce::File());
                        });

    // Among the packs' files the newest.
    const auto other = place ("Other/Beat 1.fx", *xml);
    ASSERT_TRUE (saved.deleteFile());
    // With the user's file gone, two pack files remain, dated one and two minutes ahead; the later
    // date wins.
    ASSERT_TRUE (other.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (2)));
    runOnMessageThread ([&] { EXPECT_EQ (proc->getPresetFile ("Beat 1"), other); });
}

// A pack's preset never shadows the user's own of the same name: the look-up, and so
// the load by name, takes the user's folder first, and a pack cannot date its files
// past their install (a zip entry may say 2107) to win "the newest of its name"
// elsewhere. Also after the user saves the preset again.
TEST_F (PresetFiles, APacksPresetDatedInTheFutureNeverShadowsTheUsersOwn)
{
    constexpr float packBand = 3.0f;
    // Yields the text of a preset named "Mine" with the given band value. The file is deleted at
    // once, so the user's folder holds no "Mine" until the test saves its own.
    const auto presetText = [this] (float value)
    {
        runOnMessageThread ([&] { proc->getParameterById (KettlerunProc::thruLoIndex)->setPlainValue (value); });
        const auto file = saveAs ("Mine");
        const auto text = file.loadFileAsString();
        file.deleteFile();
        return text;
    };

    const auto theirs = presetText (packBand);
    ASSERT_TRUE (theirs.contains ("Mine"));
    runOnMessageThread ([this] { proc->getParameterById (KettlerunProc::thruLoIndex)->setPlainValue (savedBand); });
    const auto mine = saveAs ("Mine");
    ASSERT_EQ (mine, folder.getChildFile ("User/Mine.fx"));

    // The last year a zip entry's date can express: its 7-bit year counts from 1980, and 1980 +
    // 127 is 2107.
    const juce::Time future (2107, 5, 1, 12, 0);
    juce::ZipFile::Builder builder;

    // "Mine" collides with the user's preset, while "Theirs" exists in the pack alone and shows
    // that the pack was installed and its files can be found. Each entry gets its own copy of the
    // text in a stream that the builder then owns.
    for (const auto* name : { "Presets/Kettlerun/Evil/Mine.fx", "Presets/Kettlerun/Evil/Theirs.fx" })
        builder.addEntry (new juce::MemoryInputStream (theirs.toRawUTF8(), theirs.getNumBytesAsUTF8(), true), 0, name, future);

    const auto archive = userRoot.getSiblingFile ("evil.zip");
    {
        // The inner scope closes the stream, and so flushes the archive to disk, before it is
        // extracted below.
        juce::FileOutputStream out (archive);
        ASSERT_TRUE (out.openedOk() && builder.writeToStream (out, nullptr));
    }

    ASSERT_TRUE (extractZipArchive (archive, userRootArchiveRules()).isWhole());
    // Read after the extraction, so it is an upper bound for any honest install time; an entry
    // that kept its date of 2107 would lie far beyond it.
    const auto installedAt = juce::Time::getCurrentTime();
    const auto packs = folder.getChildFile ("Evil");

    for (const auto* name : { "Mine.fx", "Theirs.fx" })
    {
        const auto file = packs.getChildFile (name);
        ASSERT_TRUE (file.existsAsFile()) << name;
        EXPECT_LE (file.getLastModificationTime().toMilliseconds(), installedAt.toMilliseconds()) << name;
    }

    // Prepares a load that cannot be skipped: loading the current preset does nothing, so another
    // name is made current, and the remembered request is cleared. Starting from 0.0 and waiting
    // for any other value lets the caller see which file won, -7 for the user's or 3 for the
    // pack's.
    const auto loadMine = [this]
    {
        runOnMessageThread ([this]
                            {
                                proc->meta.setProperty ("name", "Something Else", nullptr);
                                proc->lastRequestedPreset.clear();
                                proc->getParameterById (KettlerunProc::thruLoIndex)->setPlainValue (0.0f);
                                proc->loadPresetByName ("Mine");
                            });
        EXPECT_TRUE (waitFor ([this] { return band() != 0.0f && ! proc->isLoadingState(); }, 10000));
        return band();
    };

    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (proc->getPresetFile ("Mine").getFullPathName(), mine.getFullPathName());
                            EXPECT_EQ (proc->getPresetFile ("Theirs").getFullPathName(), packs.getChildFile ("Theirs.fx").getFullPathName());
                        });
    EXPECT_EQ (loadMine(), savedBand);

    // Saved again: the user's file is still the one.
    ASSERT_EQ (saveAs ("Mine"), mine);
    runOnMessageThread ([&] { EXPECT_EQ (proc->getPresetFile ("Mine").getFullPathName(), mine.getFullPathName()); });
    EXPECT_EQ (loadMine(), savedBand);

    // Without the user's own file the pack's is found.
    ASSERT_TRUE (mine.deleteFile());
    EXPECT_EQ (loadMine(), packBand);
}

// Steps as the base does, and records the names it would load.
struct Stepper : TestProcessor
{
    // The qualified calls go straight to InternalPlugin, past whatever TestProcessor itself does
    // for stepping; the names it would load still end up in loadedPresets.
    void nextPreset() override { InternalPlugin::nextPreset(); }
    void previousPreset() override { InternalPlugin::previousPreset(); }
};

TEST_F (PresetFiles, SteppingWithTheCurrentNameMissingOrPresent)
{
    MessageThreadOwned<Stepper> stepper;

    struct Case
    {
        juce::StringArray names;
        const char* current;
        const char* previous;
        const char* next;
    };

    // With no current name the results fit an index of -1: one step on gives 0, "A", and one step
    // back gives -2, which wraps in a list of three to 1, "B". "b" finds "B" regardless of case,
    // and stepping back from "A" wraps to "C".
    const Case cases[] = {
        { { "A", "B", "C" }, "", "B", "A" },
        { { "A", "B", "C" }, "b", "A", "C" },
        { { "A", "B", "C" }, "A", "C", "B" },
        { { "A" }, "", "A", "A" },
    };

    runOnMessageThread ([&]
                        {
                            for (const auto& c : cases)
                            {
                                stepper->presetFileNames = c.names;
                                stepper->meta.setProperty ("name", c.current, nullptr);
                                stepper->loadedPresets.clear();
                                // Both steps start from the same current name, since the recorded
                                // load does not change it: from "b" they give "A" and then "C",
                                // not "A" and "B".
                                stepper->previousPreset();
                                stepper->nextPreset();
                                EXPECT_EQ (stepper->loadedPresets, juce::StringArray ({ c.previous, c.next })) << c.current;
                            }

                            stepper->presetFileNames.clear();
                            stepper->loadedPresets.clear();
                            stepper->previousPreset();
                            stepper->nextPreset();
                            EXPECT_TRUE (stepper->loadedPresets.isEmpty());
                        });
}

TEST_F (PresetFiles, PacksTreeHoldsOnePresetPerFileHoweverOftenItIsBuilt)
{
    const auto xml = templateXml();

    for (const auto* path : { "Drums/Beat 1.fx", "Drums/Beat 2.fx", "Keys/Pad.fx", "Loose.fx" })
        place (path, *xml);

    // Lies in a pack folder without being a preset; the count of two for "Drums" below shows that
    // it is left out.
    place ("Drums/notes.txt", juce::String ("x"));

    runOnMessageThread ([this]
                        {
                            // A ValueTree is a handle to shared data, so the first result needs a
                            // real copy. Without it a second build that doubled the entries would
                            // change both sides of the comparison and pass.
                            const auto first = proc->getPacksTree().createCopy();
                            const auto packs = proc->getPacksTree();
                            EXPECT_TRUE (packs.isEquivalentTo (first));

                            const auto drums = packs.getChildWithName ("Drums");
                            EXPECT_EQ (drums["name"].toString(), "Drums");
                            const auto list = drums.getChildWithName ("presets");
                            ASSERT_EQ (list.getNumChildren(), 2);

                            juce::StringArray names;

                            for (const auto& entry : list)
                                names.add (entry.getType().toString() + ":" + entry["name"].toString());

                            // Sorted because the order in which a folder lists its files is not
                            // fixed.
                            names.sort (false);
                            EXPECT_EQ (names, juce::StringArray ({ "preset:Beat 1", "preset:Beat 2" }));
                            EXPECT_EQ (packs.getChildWithName ("Keys").getChildWithName ("presets").getNumChildren(), 1);

                            // The library's own pack list for this product is the tree.
                            EXPECT_EQ (packs, proc->sharedData->getLibraryManager()->getOrCreateTree ("Kettlerun"));
                        });
}

//==============================================================================
TEST_F (PresetFiles, AMissingPresetIsAskedForOncePerProduct)
{
    runOnMessageThread ([this]
                        {
                            proc->loadPresetByName ("Beat 1");
                            EXPECT_EQ (proc->lastRequestedPreset, "Beat 1");
                        });
    ASSERT_TRUE (server.waitForRequests (1, 10000, storePaths::downloadPreset));

    // Again by this processor, and by another of the same product: nothing more.
    MessageThreadOwned<KettlerunProc> second;
    // Clearing the processor's own memory of the name shows that it is not what holds the request
    // back. The second processor has not asked for this name before, so the memory must be shared
    // between the two.
    runOnMessageThread ([&]
                        {
                            proc->lastRequestedPreset.clear();
                            proc->loadPresetByName ("Beat 1");
                            second->loadPresetByName ("Beat 1");
                        });

    // A sample player's preset of that name is its own.
    MessageThreadOwned<SamplePlayer> player;
    // The memory goes by product as well as name, so this request does go out, as the second and
    // last one.
    runOnMessageThread ([&] { player->loadPresetByName ("Beat 1"); });
    ASSERT_TRUE (server.waitForRequests (2, 10000, storePaths::downloadPreset));
    flushClient();
    // The second processor has a client of its own, which flushClient does not reach. Once its
    // probe has arrived too, a stray third download request would have been seen.
    runOnMessageThread ([&] { second->apiClient.addRequest (juce::URL (server.getRoot() + "/probe/")); });
    ASSERT_TRUE (server.waitForRequests (2, 10000, "/probe/"));

    const auto gets = server.getRequests (storePaths::downloadPreset);
    ASSERT_EQ (gets.size(), 2u);
    EXPECT_EQ (gets[0].method, "GET");
    EXPECT_EQ (gets[0].fieldNames, juce::StringArray ({ "preset_name", "product_name" }));
    EXPECT_EQ (gets[0].field ("preset_name"), "Beat 1");
    EXPECT_EQ (gets[0].field ("product_name"), "Kettlerun");
    EXPECT_EQ (gets[1].field ("product_name"), "Sample Player");
}

// A download of anything else, a clip here, does not hold back a preset missing
// from this computer: it is asked for, and loads when it arrives.
TEST_F (PresetFiles, AMissingPresetIsFetchedAndLoadedWhileAClipDownloads)
{
    // The template carries "Template" in both attributes, so both have to be changed for the reply
    // to be a preset of the name asked for.
    auto xml = templateXml();
    xml->setAttribute ("name", "Beat 9");
    xml->setAttribute ("preset_name", "Beat 9");
    const auto text = xml->toString();
    server.setReply (storePaths::downloadPreset, StandInReply::bytes (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())));
    // templateXml left the band at savedBand; without this the wait below would succeed before
    // anything was loaded.
    runOnMessageThread ([this] { proc->getParameterById (KettlerunProc::thruLoIndex)->setPlainValue (0.0f); });

    auto stalled = StandInReply::bytes (juce::MemoryBlock (4000, true), "audio/wav");
    // The reply stops after 1000 of its 4000 bytes, which keeps the clip's download open until
    // releaseStalled.
    stalled.stallAfterBytes = 1000;
    server.setReply ("/media/clips/Long.wav", stalled);
    runOnMessageThread ([this] { proc->apiClient.downloadUrl (juce::URL (server.getRoot() + "/media/clips/Long.wav")); });
    ASSERT_TRUE (waitFor ([this] { return proc->apiClient.isDownloading(); }));

    runOnMessageThread ([this] { proc->loadPresetByName ("Beat 9"); });
    ASSERT_TRUE (server.waitForRequests (1, 10000, storePaths::downloadPreset));
    EXPECT_EQ (requestsFor (storePaths::downloadPreset, "Beat 9").size(), 1u);
    EXPECT_TRUE (waitFor ([this] { return band() == savedBand && ! proc->isLoadingState(); }, 10000)) << band();
    runOnMessageThread ([this] { EXPECT_EQ (proc->getCurrentPresetName(), "Beat 9"); });
    EXPECT_TRUE (proc->apiClient.isDownloading()); // the clip is still on its way
    // Let go only now, because the check above depends on the clip still being under way.
    server.releaseStalled();
}

TEST_F (PresetFiles, LoadingMakesTheRecordCurrentAndTellsTheHost)
{
    const auto xml = templateXml();
    place ("Drums/Beat 1.fx", *xml);

    runOnMessageThread ([this] { proc->prepareToPlay (44100.0, 512); });
    ASSERT_TRUE (waitFor ([this] { return ! proc->isLoadingState(); }, 10000));

    // Lives on the test's stack, while the processor outlives the test body, so it must be removed
    // again before the end. Until then the test uses EXPECT alone: an ASSERT that returned early
    // would leave the processor with a dangling listener.
    ProgramChanges host;
    proc->addListener (&host);
    runOnMessageThread ([this] { proc->getParameterById (KettlerunProc::thruLoIndex)->setPlainValue (0.0f); });

    ChangeRecorder changes;
    {
        ScopedChangeListening listening (*proc, changes);
        runOnMessageThread ([this] { proc->loadPresetByName ("Beat 1"); });
        // Checked without waiting: the host is told within the call. The change message below is
        // awaited instead.
        EXPECT_GE (host.program.load(), 1);
        EXPECT_TRUE (waitFor ([&] { return changes.count() >= 1; }));
    }

    runOnMessageThread ([this]
                        {
                            // The file's own attributes still say "Template", so the current name
                            // comes from the name asked for, not from the contents.
                            EXPECT_EQ (proc->getCurrentPresetName(), "Beat 1");
                            EXPECT_EQ (proc->lastRequestedPreset, "Beat 1");

                            // "meta" is the record itself, not a copy.
                            EXPECT_EQ (proc->meta, proc->createPresetTree ("Beat 1"));
                            // ValueTree equality compares the underlying shared object, not the
                            // contents, so this holds only if the record really hangs in the
                            // processor's list.
                            EXPECT_TRUE (proc->meta.getParent() == proc->presets);
                        });

    // The load has ended once its hand-over is taken up too.
    EXPECT_TRUE (waitFor ([this] { return band() == savedBand && ! proc->isLoadingState(); }, 10000)) << band();
    proc->removeListener (&host);

    // The current preset again: nothing happens, even once the name is free again.
    const int before = host.program.load();
    runOnMessageThread ([this]
                        {
                            // Cleared so that a remembered request cannot be the reason why
                            // nothing happens; what is left is that the preset is already current.
                            // A load would also bring the band back from 0 to -7.
                            proc->lastRequestedPreset.clear();
                            proc->getParameterById (KettlerunProc::thruLoIndex)->setPlainValue (0.0f);
                            proc->loadPresetByName ("Beat 1");
                            EXPECT_TRUE (proc->lastRequestedPreset.isEmpty());
                            // A load hands its state over (and sets the host's values) at once.
                            EXPECT_FALSE (proc->isLoadingState());
                        });
    EXPECT_EQ (band(), 0.0f);
    EXPECT_EQ (host.program.load(), before);
    flushClient();
    // The preset was found on disk, so no download was asked for at any point in the test.
    EXPECT_TRUE (server.getRequests (storePaths::downloadPreset).empty());
}

TEST_F (PresetFiles, VersionsOfFileAndRecordDecideWhatIsAskedFor)
{
    const auto xml = templateXml();

    // One file on disk and, optionally, a version set on the record beforehand, with the two kinds
    // of request that loading may cause: one for the record, one for the file.
    struct Case
    {
        const char* name;
        const char* fileVersion; // null: none
        const char* recordVersion;
        bool asksForRecord, asksForFile;
    };

    // A file of version 8.2, or of none, has its record asked for, while 8.21 and 8.30 do not. The
    // file itself is downloaded again when the record names a newer version, 8.30 against 8.21,
    // but not the other way round, 8.30 against 8.2.
    const Case cases[] = {
        { "V82", "8.2", nullptr, true, false },
        { "VNone", nullptr, nullptr, true, false },
        { "V821", "8.21", nullptr, false, false },
        { "V830", "8.30", nullptr, false, false },
        { "VNewer", "8.21", "8.30", false, true },
        { "VOlder", "8.30", "8.2", false, false },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement copy (*xml);
        copy.setAttribute ("name", c.name);
        copy.removeAttribute ("preset_name");

        if (c.fileVersion != nullptr)
            copy.setAttribute ("product_version", c.fileVersion);
        else
            copy.removeAttribute ("product_version");

        place (juce::String ("User/") + c.name + ".fx", copy);

        runOnMessageThread ([&]
                            {
                                // The record's version has to be there before the load, which
                                // compares it with the file's.
                                if (c.recordVersion != nullptr)
                                    proc->createPresetTree (c.name).setProperty ("product_version", c.recordVersion, nullptr);

                                proc->loadPresetByName (c.name);
                                EXPECT_EQ (proc->getCurrentPresetName(), c.name);
                            });
        ASSERT_TRUE (waitFor ([this] { return ! proc->isBusyOrRestoring(); }, 10000));
    }

    // Zero counts are expected as well, so the queue must be empty before counting. The one
    // download, for "VNewer", is awaited separately.
    flushClient();
    ASSERT_TRUE (server.waitForRequests (1, 10000, storePaths::downloadPreset));

    for (const auto& c : cases)
    {
        EXPECT_EQ (requestsFor (storePaths::getPreset, c.name).size(), c.asksForRecord ? 1u : 0u) << c.name;
        EXPECT_EQ (requestsFor (storePaths::downloadPreset, c.name).size(), c.asksForFile ? 1u : 0u) << c.name;
    }
}

TEST_F (PresetFiles, AFileThatFailsToReadChangesNothing)
{
    // Four ways to fail: XML that breaks off, a preset with a state but no child element, one
    // without a state, and one whose state contains no hex digit.
    const auto xml = templateXml();
    juce::XmlElement noState (*xml);
    noState.removeAttribute ("state");
    juce::XmlElement badState (*xml);
    badState.setAttribute ("state", "zz yy");

    place ("User/Garbage.fx", juce::String ("<Preset name=\"Garbage\"><asset/"));
    place ("User/Childless.fx", juce::String ("<Preset name=\"Childless\" state=\"0a 0b\"/>"));
    place ("User/NoState.fx", noState);
    place ("User/BadState.fx", badState);

    runOnMessageThread ([this]
                        {
                            proc->meta.setProperty ("name", "Keep", nullptr);
                            // Neither 0 nor the template's -7, so a state applied in part or in
                            // full would show.
                            proc->getParameterById (KettlerunProc::thruLoIndex)->setPlainValue (1.5f);
                            // These are handles, not snapshots. Comparing them later shows that
                            // the processor still points at the same trees; that the name inside
                            // is unchanged is checked separately.
                            const auto metaBefore = proc->meta;
                            const auto stateBefore = proc->state;

                            for (const auto* name : { "Garbage", "Childless", "NoState", "BadState" })
                            {
                                proc->loadPresetByName (name);
                                EXPECT_EQ (proc->meta, metaBefore) << name;
                                EXPECT_EQ (proc->state, stateBefore) << name;
                                EXPECT_EQ (proc->getCurrentPresetName(), "Keep") << name;
                                // Free to be asked for again.
                                EXPECT_TRUE (proc->lastRequestedPreset.isEmpty()) << name;
                            }
                        });

    // A load would have handed its state over, and set the band, within the call.
    EXPECT_FALSE (proc->isLoadingState());
    EXPECT_EQ (band(), 1.5f);
}

//==============================================================================
TEST_F (PresetFiles, ImportMovesAFileOfThePresetFolderIntoItsPack)
{
    // Three files for three outcomes: "Beat 1" lies loose and names a pack, so it moves to
    // "Drums"; "Beat 2" lies loose without a pack and goes to "User"; "Beat 3" already lies in a
    // folder and stays in "Keys" although its attribute says "Drums".
    const auto xml = templateXml();

    juce::XmlElement drums (*xml);
    drums.setAttribute ("name", "Beat 1");
    drums.setAttribute ("pack", "Drums");
    juce::XmlElement loose (*xml);
    loose.setAttribute ("name", "Beat 2");
    loose.removeAttribute ("pack");
    juce::XmlElement packed (*xml);
    packed.setAttribute ("name", "Beat 3");
    packed.setAttribute ("pack", "Drums");

    place ("Drums/Beat 1.fx", juce::String ("older"));
    const auto dropped = place ("Beat 1.fx", drums);
    place ("Beat 2.fx", loose);
    const auto inPack = place ("Keys/Beat 3.fx", packed);

    runOnMessageThread ([&]
                        {
                            proc->importPresetFile (dropped);
                            proc->importDownloadedPreset ("Beat 2");
                            proc->importPresetFile (inPack);

                            const auto record = proc->createPresetTree ("Beat 1");
                            EXPECT_EQ (record["pack"].toString(), "Drums");
                            // The record keeps the description and the child element but not the
                            // state, which remains in the file.
                            EXPECT_FALSE (record.hasProperty ("state"));
                            EXPECT_TRUE (record.getChildWithName ("asset").isValid());
                            EXPECT_FALSE (proc->createPresetTree ("Beat 3").hasProperty ("state"));
                            EXPECT_TRUE (proc->presetFileNames.contains ("Beat 2"));
                        });

    // The full listing shows that the loose files were moved, not copied: neither is left at the
    // top of the folder.
    EXPECT_EQ (listTree (folder), juce::StringArray ({ "Drums", "Drums/Beat 1.fx", "Keys", "Keys/Beat 3.fx", "User", "User/Beat 2.fx" }));
    // The dropped file replaced the older one of its name.
    EXPECT_EQ (juce::parseXML (folder.getChildFile ("Drums/Beat 1.fx"))->getStringAttribute ("name"), "Beat 1");
}

// A pipe named like a preset is never opened: reading it would wait for a writer.
TEST_F (PresetFiles, APipeNamedAsAPresetIsNeitherReadNorImported)
{
    const auto pipe = folder.getChildFile ("User/Pipe.fx");
    ASSERT_TRUE (pipe.getParentDirectory().createDirectory());
    // Opening a pipe for reading blocks until some process opens it for writing, and here none
    // does.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    std::atomic<bool> done { false };
    // The read runs on a thread of its own, so that one that blocks becomes a failed check instead
    // of a test that never ends.
    std::thread reader ([&]
    {
        EXPECT_FALSE (InternalPlugin::readPresetFile (pipe).isValid());
        done = true;
    });

    // When the time is up, the writer opened below without blocking wakes a reader stuck in its
    // open; if no reader is there, that open simply fails and there is nothing to close.
    const bool returned = waitFor ([&] { return done.load(); }, 5000);

    // A reader held on the pipe is let go by a writer that opens and closes it.
    if (! returned)
        if (const auto fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close (fd);

    // Has to come before the assertion: returning from the test with a thread still joinable would
    // terminate the process.
    reader.join();
    ASSERT_TRUE (returned) << "the read waited on the pipe";

    runOnMessageThread ([&]
                        {
                            // Tried on the message thread only after the direct read has proved
                            // that it returns, since a block here could not be undone.
                            proc->importPresetFile (pipe);
                            EXPECT_FALSE (proc->presets.getChildWithProperty ("name", "Pipe").isValid());
                        });
}

TEST_F (PresetFiles, ImportOfAnUnparsableFileRemovesItsRecord)
{
    // Not XML at all, so its record goes; "Y" parses but has no child element, and its record
    // stays with its id. Neither counts as a successful import.
    const auto broken = place ("User/X.fx", juce::String ("no preset"));
    const auto childless = place ("User/Y.fx", juce::String ("<Preset name=\"Y\" pack=\"Drums\"/>"));

    runOnMessageThread ([&]
                        {
                            proc->createPresetTree ("X").setProperty ("id", 4, nullptr);
                            proc->createPresetTree ("Y").setProperty ("id", 5, nullptr);
                            proc->importPresetFile (broken);
                            proc->importPresetFile (childless);

                            EXPECT_FALSE (proc->presets.getChildWithProperty ("name", "X").isValid());
                            // A record that had been removed would read as 0 here, so 5 shows both
                            // that it exists and that it was left untouched.
                            EXPECT_EQ ((int) proc->presets.getChildWithProperty ("name", "Y")["id"], 5);
                        });
    // The record is dropped, but the user's file is not deleted with it.
    EXPECT_TRUE (broken.existsAsFile());
}

//==============================================================================
// Names and packs that would lead out of the preset folder, or stand for many files.
TEST_F (PresetFiles, HostileNamesNeverReachOutsideThePresetFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto xml = templateXml();
    logInMaintainer();
    place ("User/Keep.fx", *xml);
    // A file literally named "*.fx", so that the look-up of "*" at the end is refused in spite of
    // an exact match.
    place ("User/*.fx", *xml);
    // Work still queued by the set-up might write files; it is finished before the first listing
    // is taken.
    drainMessageQueue();

    // Lists the whole home without the preset folder and what lies below it. The slash in the
    // prefix keeps a neighbour whose name merely begins the same in the list, and counting down
    // lets entries be removed without skipping any.
    const auto outsideOfPresets = [&]
    {
        auto paths = listTree (home);
        const auto inside = folder.getRelativePathFrom (home);

        for (int i = paths.size(); --i >= 0;)
            if (paths[i] == inside || paths[i].startsWith (inside + "/"))
                paths.remove (i);

        return paths;
    };

    const auto before = outsideOfPresets();
    const juce::StringArray hostile { "../x", "a/b", "*", "..", "../../../x", "/tmp/x" };

    for (const auto& name : hostile)
    {
        SCOPED_TRACE (name);
        // The name serves as the pack too and the maintainer is logged in, so both the folder and
        // the file part of the path are put to the test.
        saveAs (name, name);

        juce::XmlElement copy (*xml);
        copy.setAttribute ("name", name);
        copy.setAttribute ("pack", name);
        const auto dropped = place ("dropped.fx", copy);

        juce::ValueTree record ("Preset");
        record.setProperty ("name", name, nullptr);
        record.setProperty ("id", 12, nullptr);
        record.setProperty ("product_name", "Kettlerun", nullptr);
        record.setProperty ("product_version", "8.30", nullptr);

        runOnMessageThread ([&]
                            {
                                // The processor's own record starts at 8.2 and the merged one says
                                // 8.30, so the merge sees a newer version. After that the same
                                // name goes through loading, downloading and importing.
                                proc->createPresetTree (name).setProperty ("product_version", "8.2", nullptr);
                                proc->importPresetFile (dropped);
                                proc->mergePresetInfo (record);
                                // Cleared so that a name remembered from an earlier step does not
                                // hold the load back.
                                proc->lastRequestedPreset.clear();
                                proc->loadPresetByName (name);
                                proc->downloadPresetOnce (name);
                                proc->importDownloadedPreset (name);
                            });
    }

    // Replies may still be written to disk after the requests have gone out, so the client has to
    // settle and the message queue run dry before the folders are compared.
    flushClient();
    ASSERT_TRUE (clientSettles (proc->apiClient));
    drainMessageQueue();

    EXPECT_EQ (outsideOfPresets(), before);
    EXPECT_TRUE (folder.getChildFile ("User/Keep.fx").existsAsFile());

    runOnMessageThread ([&]
                        {
                            // "a/b" is saved as "ab", keeping its name inside; "*" finds
                            // nothing, not even a file named so.
                            const auto ab = proc->getPresetFile ("a/b");
                            // The slash is dropped from the file name alone; the preset inside is
                            // still called "a/b", and the look-up maps the name in the same way as
                            // the save did.
                            EXPECT_EQ (ab.getFileName(), "ab.fx");
                            EXPECT_EQ (proc->readPresetFile (ab)["name"].toString(), "a/b");
                            EXPECT_EQ (proc->getPresetFile ("*"), juce::File());
                            EXPECT_EQ (proc->getPresetFile (".."), juce::File());
                        });

    // A bare wildcard must not go out as the name of a preset to download either.
    for (const auto& r : server.getRequests (storePaths::downloadPreset))
        EXPECT_NE (r.field ("preset_name"), "*");
}
} // namespace
