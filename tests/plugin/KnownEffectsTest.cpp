/*
 * Tests how the list of known effects is filled, stored in plugins.xml and read back when the
 * shared data is built. New types go to the front of the list and a reload adds them one by one,
 * so each reload turns the order round. A description already listed is replaced in place. List
 * changes and the file write travel through the message queue, so the tests drain it before they
 * look at results or let the shared data go.
 */
#include "plugin/SharedDataFixture.h"

#include "support/HostileFiles.h"
#include "support/HostileTrees.h"
#include "support/TestHelpers.h"

using testing_support::drainMessageQueue;
using testing_support::runOnMessageThread;
using testing_support::waitFor;

namespace
{
// The order in which the internal effects are added. tableCodes runs parallel to it, so an effect
// added, removed or moved here needs the same edit there.
const char* const tableOrder[] = { "AutoFilter", "Multi Band EQ", "Compressor", "Reverb", "Flanger",
                                   "Tremolo", "Vibrato", "Driftlatch", "BitCrusher", "Chorus",
                                   "Limiter", "Delay", "Wobblecrank", "Shardmill", "RingMod",
                                   "Overdrive 5", "Gain", "Graphic Equalizer", "Zestvane", "Stutter" };
// Unique ids by tableOrder index. Together with the file identifier they decide whether a
// description counts as already listed.
const int tableCodes[] = { 2, 5, 37, 10, 8, 34, 35, 36, 17, 15, 16, 4, 20, 11, 32, 18, 40, 39, 38, 49 };

// Counts change messages. They arrive on the message thread while the test thread reads the count,
// hence the atomic.
struct ChangeCounter : juce::ChangeListener
{
    std::atomic<int> count { 0 };
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// Makes a small VST3 description whose name also serves as its file identifier. KnownPluginList
// takes two descriptions with equal identifier and ids for the same effect, so entries meant to
// stay apart must differ in one of them.
juce::PluginDescription describe (const juce::String& name, int uid, bool instrument = false)
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = d.fileOrIdentifier = name;
    d.pluginFormatName = "VST3";
    d.uniqueId = uid;
    d.isInstrument = instrument;
    return d;
}
} // namespace

TEST_F (SharedDataTest, FirstStartListsTheInternalEffectsAndWritesThem)
{
    auto shared = makeShared();
    const auto types = shared->knownPluginList.getTypes();
    ASSERT_EQ (types.size(), 20);

    for (int i = 0; i < 20; ++i)
    {
        const auto& d = types[19 - i]; // added in table order, so listed in reverse
        EXPECT_EQ (d.name, tableOrder[i]);
        EXPECT_EQ (d.descriptiveName, tableOrder[i]);
        EXPECT_EQ (d.fileOrIdentifier, tableOrder[i]);
        EXPECT_EQ (d.uniqueId, tableCodes[i]) << tableOrder[i];
        EXPECT_EQ (d.pluginFormatName, "custom");
        EXPECT_EQ (d.category, "Native");
        EXPECT_EQ (d.manufacturerName, "Tarnhollow Software");
        EXPECT_FALSE (d.isInstrument);
        EXPECT_EQ (d.numInputChannels, 2);
        EXPECT_EQ (d.numOutputChannels, 2);
        EXPECT_EQ (d.deprecatedUid, 0);
    }

    const auto file = userRoot.getChildFile ("plugins.xml");
    // The list is written from a posted message, so the test waits for content first and then
    // drains the queue, so that the write has ended before the text is read.
    ASSERT_TRUE (waitFor ([&] { return file.getSize() > 0; }));
    drainMessageQueue();

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the CRLF pairs taken out, a line feed that remains would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));
    EXPECT_EQ (xml->getNumChildElements(), 20);

    // The file keeps the list's order: Stutter, added last, is child 0, and AutoFilter, added
    // first, is child 19.
    const auto* first = xml->getChildElement (0);
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->hasTagName ("PLUGIN"));
    EXPECT_EQ (first->getStringAttribute ("name"), "Stutter");
    EXPECT_EQ (first->getStringAttribute ("format"), "custom");
    EXPECT_EQ (first->getStringAttribute ("category"), "Native");
    EXPECT_EQ (first->getStringAttribute ("manufacturer"), "Tarnhollow Software");
    EXPECT_EQ (first->getStringAttribute ("file"), "Stutter");
    // Ids are stored in hexadecimal: Stutter's 49 is 3 * 16 + 1, so 31.
    EXPECT_EQ (first->getStringAttribute ("uniqueId"), "31");
    EXPECT_EQ (xml->getChildElement (19)->getStringAttribute ("name"), "AutoFilter");
}

TEST_F (SharedDataTest, StoredListKeepsForeignEffectsAndMergesInternalOnes)
{
    // The file of an earlier run plus one foreign effect and an old "Delay" record.
    juce::KnownPluginList earlier;
    addInternalEffects (earlier);
    auto oldDelay = describe ("Delay", 4);
    oldDelay.name = "Delay";
    oldDelay.manufacturerName = "Someone";
    // Identifier "Delay" and id 4 match the internal entry, so this overwrites that entry and the
    // list stays at 20. The foreign effect below then makes 21.
    earlier.addType (oldDelay);
    earlier.addType (describe ("Outside Reverb", 1234));
    ASSERT_TRUE (userRoot.createDirectory());
    // The file must be in place before makeShared, because the list is read while the shared data
    // is built.
    ASSERT_TRUE (earlier.createXml()->writeTo (userRoot.getChildFile ("plugins.xml")));

    auto shared = makeShared();
    const auto types = shared->knownPluginList.getTypes();
    ASSERT_EQ (types.size(), 21);

    int delays = 0;

    for (const auto& d : types)
    {
        if (d.fileOrIdentifier == "Delay")
        {
            ++delays;
            EXPECT_EQ (d.manufacturerName, "Tarnhollow Software") << "the internal description replaces it";
            EXPECT_EQ (d.pluginFormatName, "custom");
        }
    }

    EXPECT_EQ (delays, 1);
    // The foreign effect was added last, so it stood first in the file, was read first and was
    // pushed to the end by the others. Merging the internal effects replaces entries in place and
    // moves none.
    EXPECT_EQ (types.getLast().name, "Outside Reverb") << "reading the file reverses its order";
}

TEST_F (SharedDataTest, AddingKnownInternalEffectsSendsNoChange)
{
    juce::KnownPluginList list;
    addInternalEffects (list);
    const auto xml = list.createXml();

    juce::KnownPluginList reloaded;
    ChangeCounter counter;
    reloaded.recreateFromXml (*xml);
    reloaded.addChangeListener (&counter);
    drainMessageQueue();
    // Anything the reload posted has been delivered by now, so from here on only
    // addInternalEffects can raise the count.
    counter.count = 0;

    addInternalEffects (reloaded);
    // Change messages are posted, so without this drain the count would read 0 even if one had
    // been sent.
    drainMessageQueue();
    EXPECT_EQ (counter.count.load(), 0);
    EXPECT_EQ (reloaded.getNumTypes(), 20);
    // counter is destroyed before reloaded, which would otherwise keep a pointer to a dead
    // listener.
    reloaded.removeChangeListener (&counter);
}

TEST_F (SharedDataTest, EffectListLeavesOutInstrumentsInReverseOrder)
{
    auto shared = makeShared();
    // Removes the internal effects, so that the names below come from the four added entries
    // alone.
    shared->knownPluginList.clear();
    shared->knownPluginList.addType (describe ("A", 1));
    shared->knownPluginList.addType (describe ("Synth", 2, true));
    shared->knownPluginList.addType (describe ("B", 3));
    shared->knownPluginList.addType (describe ("C", 4)); // list: C B Synth A

    juce::StringArray names;
    // Walking C B Synth A from the back and skipping the instrument gives A, B, C, the order in
    // which they were added.
    for (const auto& d : shared->getEffectPluginList())
        names.add (d.name);

    EXPECT_EQ (names.joinIntoString (","), "A,B,C");

    // The reset drops the four entries as well: 20 types remain, not 24.
    shared->resetPluginList();
    EXPECT_EQ (shared->knownPluginList.getNumTypes(), 20);
    EXPECT_EQ (shared->knownPluginList.getTypes().getFirst().name, "Stutter");
    drainMessageQueue();
}

TEST_F (SharedDataTest, MalformedOrForeignListFilesLeaveTheInternalEffects)
{
    // The last one nests a million elements behind a stray quote.
    for (const auto& contents : { juce::String(), juce::String ("<not xml"),
                                  juce::String ("<OTHER><PLUGIN name=\"X\" file=\"X\" uniqueId=\"5\"/></OTHER>"),
                                  hostile_trees::quoteHiddenXml (1000000) })
    {
        ASSERT_TRUE (userRoot.createDirectory());
        ASSERT_TRUE (userRoot.getChildFile ("plugins.xml").replaceWithText (contents));

        // Goes out of scope at the end of each pass, so the next pass builds the shared data anew
        // and reads the new contents.
        auto shared = makeShared();
        // The OTHER case is well-formed but has the wrong root tag; a count of 21 would mean its
        // entry was taken in. The message is cut to 40 characters because the last text is huge.
        EXPECT_EQ (shared->knownPluginList.getNumTypes(), 20) << contents.substring (0, 40);
    }
}

// A list file that is no regular file (a FIFO nobody writes to, a link to /dev/zero,
// a folder) is not read: the shared data comes up at once with the internal effects.
TEST_F (SharedDataTest, AListFileThatIsNoRegularFileIsNeitherOpenedNorRead)
{
    ASSERT_TRUE (userRoot.createDirectory());
    const auto listFile = userRoot.getChildFile ("plugins.xml");
    // Frees a reader stuck on the FIFO: opening it for reading and writing without blocking
    // supplies the writer it waits for, and the close then ends its input. On a folder this open
    // fails and nothing is closed.
    const auto release = [&]
    {
        if (const auto fd = open (listFile.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK); fd >= 0)
            close (fd);
    };

    const std::pair<const char*, std::function<void()>> cases[] = {
        { "a FIFO", [&] { mkfifo (listFile.getFullPathName().toRawUTF8(), 0600); } },
        { "a link to /dev/zero", [&] { juce::File ("/dev/zero").createSymbolicLink (listFile, true); } },
        { "a folder", [&] { listFile.createDirectory(); } },
    };

    for (const auto& [what, make] : cases)
    {
        // mkfifo fails if the name is taken, so whatever the last pass left there must go first.
        listFile.deleteRecursively();
        make();

        std::shared_ptr<MySharedData> shared;
        // Calls getInstance directly rather than makeShared, so that the watched call holds the
        // construction alone and not the draining of the queue.
        EXPECT_TRUE (hostile_files::returnsUnaided ([&] { shared = MySharedData::getInstance(); }, release)) << what;
        drainMessageQueue();
        EXPECT_EQ (shared->knownPluginList.getNumTypes(), 20) << what;
        // Without this release the next getInstance would hand back the same object and never meet
        // the new entry.
        shared.reset();
        drainMessageQueue();
    }

    listFile.deleteRecursively();
}
