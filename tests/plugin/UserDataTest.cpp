#include "plugin/SharedDataFixture.h"

#include "plugin/Defaults.h"
#include "plugin/ProductIdentity.h"
#include "library/ZipExtraction.h"
#include "library/ZipTestArchives.h"
#include "support/HostileTrees.h"
#include "support/LogCapture.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using zip_test_archives::writeZip;

namespace
{
juce::ValueTree loginReply()
{
    juce::ValueTree reply ("reply");
    reply.setProperty ("email", "ada@example.com", nullptr);
    reply.setProperty ("id", 42, nullptr);
    reply.setProperty ("name", "Ada", nullptr);
    reply.appendChild (juce::ValueTree ("pack"), nullptr);
    reply.appendChild (juce::ValueTree ("pack"), nullptr);
    return reply;
}
} // namespace

TEST_F (SharedDataTest, UserQueriesBeforeAndAfterLogIn)
{
    auto shared = makeShared();

    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_EQ (shared->getUserName(), "");
    EXPECT_EQ (shared->getBalance(), 0.0f);
    EXPECT_EQ (shared->getUserEmail(), juce::String (loggedOutUserEmail));
    EXPECT_FALSE (shared->isAdminUser());

    shared->setUserData (loginReply());
    EXPECT_EQ (shared->getUserId(), 42);
    EXPECT_EQ (shared->getUserName(), "Ada");
    EXPECT_EQ (shared->getUserEmail(), "ada@example.com");

    const int childrenBefore = shared->userData.getNumChildren(); // the product child
    shared->setUserData (loginReply());
    EXPECT_EQ (shared->userData.getNumChildren(), childrenBefore + 2);
    EXPECT_EQ (shared->userData.getChildWithName ("pack").getNumChildren(), 0);

    shared->clearUserData();
    EXPECT_EQ (shared->userData.getNumProperties(), 0);
    EXPECT_EQ (shared->userData.getNumChildren(), 0);
    EXPECT_EQ (shared->getUserId(), -1);
}

TEST_F (SharedDataTest, UserNameAndBalanceFallbacks)
{
    auto shared = makeShared();

    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree&)> fill;
        const char* name;
        float balance;
    };

    const Case cases[] = {
        { "empty name beside user_name", [] (auto& t) { t.setProperty ("name", "", nullptr); t.setProperty ("user_name", "ada_l", nullptr); }, "", 0.0f },
        { "user_name only", [] (auto& t) { t.setProperty ("user_name", "ada_l", nullptr); }, "ada_l", 0.0f },
        { "balance without id", [] (auto& t) { t.setProperty ("balance", 12.5, nullptr); }, "", 0.0f },
        { "balance with id", [] (auto& t) { t.setProperty ("balance", 12.5, nullptr); t.setProperty ("id", 7, nullptr); }, "", 12.5f },
    };

    for (const auto& c : cases)
    {
        shared->clearUserData();
        c.fill (shared->userData);
        EXPECT_EQ (shared->getUserName(), c.name) << c.what;
        EXPECT_EQ (shared->getBalance(), c.balance) << c.what;
    }
}

TEST_F (SharedDataTest, MaintainersAreWholeAddressesIgnoringCase)
{
    auto shared = makeShared();

    struct Case { const char* email; bool admin; };
    const Case cases[] = {
        { "admin@tarnhollowsoftware.com", true },
        { "Admin@TarnhollowSoftware.COM", true },
        { "x+admin@tarnhollowsoftware.com", false },
        { "admin@tarnhollowsoftware.com.example.net", false },
        { "admin@tarnhollowsoftware.co", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        shared->userData.setProperty ("email", c.email, nullptr);
        EXPECT_EQ (shared->isAdminUser(), c.admin) << c.email;
    }
}

TEST_F (SharedDataTest, PasswordNeverReachesTheFile)
{
    {
        auto shared = makeShared();
        shared->userData.setProperty ("email", "ada@example.com", nullptr);
        shared->userData.setProperty ("password", "hunter2", nullptr);
        juce::ValueTree nested ("profile");
        nested.setProperty ("password", "hunter2", nullptr);
        shared->userData.appendChild (nested, nullptr);
        shared->saveUserData();

        EXPECT_EQ (shared->userData["password"].toString(), "hunter2") << "the tree in memory keeps it";
    }

    const auto raw = settingsDir.getChildFile ("user").loadFileAsString();
    EXPECT_FALSE (raw.contains ("hunter2"));
    EXPECT_EQ (readUserFile()["email"].toString(), "ada@example.com");
}

// A token or an API key in a user reply is a secret like the password.
TEST_F (SharedDataTest, TokensFromAUserReplyNeverReachTheFile)
{
    {
        auto shared = makeShared();
        juce::ValueTree reply ("response");
        reply.setProperty ("email", "ada@example.com", nullptr);
        reply.setProperty ("token", "tok-secret", nullptr);
        reply.setProperty ("api_key", "key-secret", nullptr);
        juce::ValueTree nested ("account");
        nested.setProperty ("token", "tok-secret", nullptr);
        reply.appendChild (nested, nullptr);
        shared->setUserData (reply);
        shared->saveUserData();
    }

    const auto raw = settingsDir.getChildFile ("user").loadFileAsString();
    EXPECT_FALSE (raw.contains ("tok-secret"));
    EXPECT_FALSE (raw.contains ("key-secret"));
    EXPECT_EQ (readUserFile()["email"].toString(), "ada@example.com");
}

TEST_F (SharedDataTest, SaveReplacesTheFileWholeAndKeepsTheFolder)
{
    const auto folder = userRoot.getChildFile ("Samples Folder");
    ASSERT_TRUE (folder.createDirectory());

    {
        auto shared = makeShared();
        shared->userData.setProperty ("headline", juce::String::repeatedString ("long text ", 500), nullptr);
        shared->lastDirectory = folder;
        shared->saveUserData();
        shared->userData.removeProperty ("headline", nullptr);
    }

    const auto saved = readUserFile();
    EXPECT_FALSE (saved.hasProperty ("headline")) << "a shorter tree leaves no tail of the longer one";
    EXPECT_EQ (saved["directory"].toString(), folder.getFullPathName());
    EXPECT_EQ (settingsDir.findChildFiles (juce::File::findFiles, false).size(), 1) << "no temporary file left";

    auto next = makeShared();
    EXPECT_EQ (next->lastDirectory, folder);
}

TEST_F (SharedDataTest, MissingOrForeignDirectoryKeepsTheDesktop)
{
    juce::ValueTree stored ("userData");
    stored.setProperty ("directory", userRoot.getChildFile ("gone").getFullPathName(), nullptr);
    writeTree (settingsDir.getChildFile ("user"), stored);

    auto shared = makeShared();
    EXPECT_EQ (shared->lastDirectory, juce::File::getSpecialLocation (juce::File::userDesktopDirectory));

    shared.reset();
    stored.setProperty ("directory", "relative/path", nullptr);
    writeTree (settingsDir.getChildFile ("user"), stored);
    shared = makeShared();
    EXPECT_EQ (shared->lastDirectory, juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
}

TEST_F (SharedDataTest, DamagedUserFileGivesAnEmptyTree)
{
    // A stream whose type name is empty cannot be a tree.
    ASSERT_TRUE (settingsDir.createDirectory());
    const char damaged[] = { 0, 3, 'x', 'y', 'z' };
    ASSERT_TRUE (settingsDir.getChildFile ("user").replaceWithData (damaged, sizeof (damaged)));

    auto shared = makeShared();
    EXPECT_EQ (shared->userData.getType().toString(), "userData");
    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_EQ ((double) shared->getProductUserTree()["version"], 8.300000190734863);
}

TEST_F (SharedDataTest, HostileUserFileGivesAnEmptyTree)
{
    // One of the shapes that would crash or exhaust JUCE's own reader.
    ASSERT_TRUE (settingsDir.createDirectory());
    const auto hostile = hostile_trees::deepStream (100000);
    ASSERT_TRUE (settingsDir.getChildFile ("user").replaceWithData (hostile.getData(), hostile.getSize()));

    auto shared = makeShared();
    EXPECT_EQ (shared->userData.getType().toString(), "userData");
    EXPECT_EQ (shared->getUserId(), -1);
}

TEST_F (SharedDataTest, WindowSizesLiveInChildrenNamedAfterTheWindow)
{
    auto shared = makeShared();

    shared->saveWindowSize ("My Win-1!", { 10, 20, 900, 600 });
    const auto child = shared->userData.getChildWithName ("MyWin1");
    ASSERT_TRUE (child.isValid());
    EXPECT_EQ ((int) child["width"], 900);
    EXPECT_EQ ((int) child["height"], 600);
    EXPECT_EQ (shared->getWindowSize ("My Win-1!"), juce::Rectangle<int> (0, 0, 900, 600));

    EXPECT_EQ (shared->getWindowSize ("Never Shown"), juce::Rectangle<int>());
    const auto empty = shared->userData.getChildWithName ("NeverShown");
    ASSERT_TRUE (empty.isValid());
    EXPECT_EQ (empty.getNumProperties(), 0);

    // A name with nothing usable must not add a nameless child: it would cut
    // every later child off when the file is read back.
    const int children = shared->userData.getNumChildren();
    shared->saveWindowSize ("!!!", { 0, 0, 5, 5 });
    EXPECT_EQ (shared->getWindowSize ("%"), juce::Rectangle<int>());
    EXPECT_EQ (shared->userData.getNumChildren(), children);

    shared.reset();
    const auto saved = readUserFile();
    EXPECT_TRUE (saved.getChildWithName ("MyWin1").isValid());
    EXPECT_TRUE (saved.getChildWithName ("NeverShown").isValid());
}

TEST_F (SharedDataTest, PackArchivesInTheRootAreUnpackedAndDeleted)
{
    writeZip (userRoot.getChildFile ("a.zip"), { "Presets/Gain/Pack/a.fx", "Presets/Gain/Pack/b.fx" });
    writeZip (userRoot.getChildFile ("B.ZIP"), { "Presets/Gain/Pack/capital.fx" });
    writeZip (userRoot.getChildFile ("sub").getChildFile ("c.zip"), { "Presets/Gain/Pack/sub.fx" });

    auto shared = makeShared();

    EXPECT_EQ (userRoot.getChildFile ("Presets/Gain/Pack/a.fx").loadFileAsString(), "Presets/Gain/Pack/a.fx");
    EXPECT_TRUE (userRoot.getChildFile ("Presets/Gain/Pack/b.fx").existsAsFile());
    EXPECT_FALSE (userRoot.getChildFile ("a.zip").exists());

    EXPECT_TRUE (userRoot.getChildFile ("B.ZIP").existsAsFile());
    EXPECT_FALSE (userRoot.getChildFile ("Presets/Gain/Pack/capital.fx").exists());
    EXPECT_TRUE (userRoot.getChildFile ("sub/c.zip").existsAsFile());
    EXPECT_FALSE (userRoot.getChildFile ("Presets/Gain/Pack/sub.fx").exists());

    EXPECT_FALSE (userRoot.getChildFile ("Failed Packs").exists());
    EXPECT_TRUE (shared->takeEditorNotices().isEmpty());
}

// A dropped pack that does not install whole (an entry that cannot be written, one
// refused, or no archive at all) is kept, not deleted: moved into "Failed Packs"
// beside it under its own name, never over one kept there earlier, where no start
// tries it again. The failure is logged with its cause and where the pack went, and
// waits for the first editor to show it (AP_EditorNotices shows that pop-up).
TEST_F (SharedDataTest, ADroppedPackThatFailsIsKeptAsideLoggedAndNotTriedAgain)
{
    testing_support::LogCapture log;
    const auto failed = userRoot.getChildFile ("Failed Packs");
    ASSERT_TRUE (failed.createDirectory());
    ASSERT_TRUE (failed.getChildFile ("broken.zip").replaceWithText ("kept earlier"));

    // The third entry cannot be written: a file stands where its folder should be.
    const juce::String pack ("Presets/Kettlerun/Drums/");
    ASSERT_TRUE (userRoot.getChildFile (pack).createDirectory());
    ASSERT_TRUE (userRoot.getChildFile (pack + "blocker").replaceWithText ("a file"));
    const auto broken = writeZip (userRoot.getChildFile ("broken.zip"),
                                  { pack + "one.fx", pack + "two.fx", pack + "blocker/three.fx", pack + "four.fx" });
    const auto brokenBytes = zip_test_archives::bytesOf (broken);
    ASSERT_TRUE (userRoot.getChildFile ("garbage.zip").replaceWithText ("no archive at all, only some text"));
    writeZip (userRoot.getChildFile ("refused.zip"), { pack + "fine.fx", "readme.txt" });
    writeZip (userRoot.getChildFile ("good.zip"), { pack + "good.fx" });

    auto shared = makeShared();

    EXPECT_TRUE (userRoot.getChildFile (pack + "two.fx").existsAsFile());
    EXPECT_FALSE (userRoot.getChildFile (pack + "four.fx").exists());
    EXPECT_TRUE (userRoot.getChildFile (pack + "fine.fx").existsAsFile());
    EXPECT_TRUE (userRoot.getChildFile (pack + "good.fx").existsAsFile());
    EXPECT_TRUE (userRoot.findChildFiles (juce::File::findFiles, false, "*.zip").isEmpty());

    EXPECT_EQ (failed.getChildFile ("broken.zip").loadFileAsString(), "kept earlier");
    EXPECT_EQ (zip_test_archives::bytesOf (failed.getChildFile ("broken (2).zip")), brokenBytes);
    EXPECT_EQ (failed.getChildFile ("garbage.zip").loadFileAsString(), "no archive at all, only some text");
    EXPECT_TRUE (failed.getChildFile ("refused.zip").existsAsFile());
    EXPECT_EQ (failed.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 4);

    const auto lines = log.all();
    EXPECT_TRUE (lines.contains ("broken.zip")) << lines;
    EXPECT_TRUE (lines.contains ("Failed to create target folder")) << lines;
    EXPECT_TRUE (lines.contains ("refused.zip")) << lines;
    EXPECT_TRUE (lines.contains ("readme.txt")) << lines;
    EXPECT_TRUE (lines.contains (failed.getChildFile ("broken (2).zip").getFullPathName())) << lines;
    EXPECT_EQ (shared->takeEditorNotices(),
               juce::StringArray ({ "Install Failed: broken.zip, garbage.zip, refused.zip (kept in Failed Packs)" }));
    EXPECT_TRUE (shared->takeEditorNotices().isEmpty()) << "shown once";

    // The next start tries none of them again.
    ASSERT_TRUE (userRoot.getChildFile (pack + "one.fx").deleteFile());
    shared.reset();
    shared = makeShared();
    EXPECT_FALSE (userRoot.getChildFile (pack + "one.fx").exists());
    EXPECT_EQ (failed.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 4);
    EXPECT_TRUE (shared->takeEditorNotices().isEmpty());
}

TEST_F (SharedDataTest, PackArchivesCannotEscapeOrReplaceTheSystemsFiles)
{
    // Run once so the system's own files exist.
    makeShared().reset();
    ASSERT_TRUE (userRoot.getChildFile ("crashLog").replaceWithText ("0: earlier crash"));
    const auto userFile = settingsDir.getChildFile ("user");
    juce::MemoryBlock userBytes;
    ASSERT_TRUE (userFile.loadFileAsData (userBytes));

    const auto elsewhere = userRoot.getSiblingFile ("outside.txt");
    ASSERT_TRUE (elsewhere.replaceWithText ("someone else's file"));
    const auto link = userRoot.getSiblingFile ("link-source");
    ASSERT_TRUE (elsewhere.createSymbolicLink (link, true));

    juce::ZipFile::Builder builder;
    const auto addText = [&builder] (const juce::String& name) { zip_test_archives::addNamedEntry (builder, name); };
    addText ("../x");
    builder.addFile (link, 0, "linked");
    addText ("plugins.xml");
    addText ("crashLog");
    addText ("Settings/user");
    addText ("Midi Maps/Kettlerun");
    addText ("Library/Samples");
    addText ("crashLog/x.txt");
    addText ("plugins.xml/x.txt");
    addText (getProductName() + "./x.txt");
    addText ("Presets/Kettlerun/Pack/kept.fx"); // refused entries are skipped, the rest still lands
    ASSERT_TRUE (zip_test_archives::writeArchive (userRoot.getChildFile ("evil.zip"), builder));

    auto shared = makeShared();

    EXPECT_FALSE (userRoot.getSiblingFile ("x").exists());
    EXPECT_FALSE (userRoot.getChildFile ("linked").exists());
    EXPECT_FALSE (userRoot.getChildFile ("linked").isSymbolicLink());
    EXPECT_EQ (userRoot.getChildFile ("crashLog").loadFileAsString(), "0: earlier crash");
    EXPECT_NE (userRoot.getChildFile ("plugins.xml").loadFileAsString(), "plugins.xml");
    juce::MemoryBlock userBytesAfter;
    ASSERT_TRUE (userFile.loadFileAsData (userBytesAfter));
    EXPECT_EQ (userBytesAfter, userBytes);
    EXPECT_FALSE (midiMapsDir.getChildFile ("Kettlerun").exists());
    EXPECT_FALSE (libraryDir.getChildFile ("Samples").exists());
    EXPECT_EQ (userRoot.getChildFile ("Presets/Kettlerun/Pack/kept.fx").loadFileAsString(), "Presets/Kettlerun/Pack/kept.fx");
    EXPECT_TRUE (userRoot.getChildFile ("crashLog").existsAsFile());
    EXPECT_TRUE (userRoot.getChildFile ("plugins.xml").existsAsFile());
    EXPECT_FALSE (userRoot.getChildFile (getProductName() + ".").exists());
    EXPECT_FALSE (userRoot.getChildFile ("evil.zip").exists());
    EXPECT_TRUE (userRoot.getChildFile ("Failed Packs/evil.zip").existsAsFile());
    EXPECT_EQ (elsewhere.loadFileAsString(), "someone else's file");
}

// The older settings file's name and the updates folder are the system's too: a pack
// cannot plant a file that the next start moves over the settings, nor an update.
TEST_F (SharedDataTest, PacksCannotPlantTheOlderSettingsFileOrAnUpdate)
{
    makeShared().reset();
    const auto settingsFile = settingsDir.getChildFile (getProductName() + ".settings");
    const auto before = settingsFile.loadFileAsString();

    juce::ZipFile::Builder builder;
    zip_test_archives::addNamedEntry (builder, getProductName() + ".");
    zip_test_archives::addNamedEntry (builder, "Updates/update.sh");
    zip_test_archives::addNamedEntry (builder, "Presets/Kettlerun/Pack/kept.fx");
    ASSERT_TRUE (zip_test_archives::writeArchive (userRoot.getChildFile ("pack.zip"), builder));

    makeShared().reset(); // unpacks
    EXPECT_FALSE (userRoot.getChildFile (getProductName() + ".").exists());
    EXPECT_FALSE (updatesDir.getChildFile ("update.sh").exists());
    EXPECT_EQ (userRoot.getChildFile ("Presets/Kettlerun/Pack/kept.fx").loadFileAsString(), "Presets/Kettlerun/Pack/kept.fx");

    makeShared().reset(); // would move an older settings file into place
    EXPECT_EQ (settingsFile.loadFileAsString(), before);
}

namespace
{
bool isFifoAt (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}
} // namespace

// Anything named like a pack that is no regular file (links followed) is no pack: a
// FIFO's open waits for a writer, for good, and with it the plug-in's load; a socket
// (which the framework's folder walk takes for a folder), a device, a folder, a link
// to one of these, a link that leads nowhere and a link loop are nobody's to open or
// move. The start passes each over with one line in the log that says what it is,
// leaves it where it is, and unpacks the packs beside them.
TEST_F (SharedDataTest, TheStartPassesOverAndLogsEveryEntryNamedLikeAPackThatIsNoFile)
{
    testing_support::LogCapture log;
    ASSERT_TRUE (userRoot.createDirectory());
    const auto elsewhere = userRoot.getSiblingFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto fifoThere = elsewhere.getChildFile ("a.fifo");
    const auto socketThere = elsewhere.getChildFile ("a.sock");
    ASSERT_EQ (::mkfifo (fifoThere.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::mknod (socketThere.getFullPathName().toRawUTF8(), S_IFSOCK | 0600, 0), 0);

    const auto linkTo = [] (const juce::String& target)
    {
        return [target] (const juce::File& f) { return ::symlink (target.toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0; };
    };

    const struct Case
    {
        const char* name;
        const char* says;
        std::function<bool (const juce::File&)> make;
        mode_t left; // the kind of entry that stays
    } cases[] = {
        { "x.zip", "a FIFO", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; }, S_IFIFO },
        { "sock.zip", "a socket", [] (const juce::File& f) { return ::mknod (f.getFullPathName().toRawUTF8(), S_IFSOCK | 0600, 0) == 0; }, S_IFSOCK },
        { "folder.zip", "a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, S_IFDIR },
        { "linked.zip", "a link to a FIFO", linkTo (fifoThere.getFullPathName()), S_IFLNK },
        { "linked-socket.zip", "a link to a socket", linkTo (socketThere.getFullPathName()), S_IFLNK },
        { "null.zip", "a link to a device", linkTo ("/dev/null"), S_IFLNK },
        { "loop.zip", "a link loop", linkTo ("loop.zip"), S_IFLNK },
        { "dangling.zip", "a link that leads nowhere", linkTo (elsewhere.getChildFile ("gone.zip").getFullPathName()), S_IFLNK },
    };

    for (const auto& c : cases)
        ASSERT_TRUE (c.make (userRoot.getChildFile (c.name))) << c.name;

    writeZip (userRoot.getChildFile ("good.zip"), { "Presets/Kettlerun/Pack/good.fx" });

    // The start runs beside the test, so a start that waits on a FIFO fails the test
    // rather than holding the suite. It takes milliseconds; the bound only tells a hang.
    const auto began = juce::Time::getMillisecondCounterHiRes();
    auto start = std::async (std::launch::async, [] { return makeShared(); });
    const bool ended = start.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    std::cout << "[ FIGURE   ] the start took " << juce::String (juce::Time::getMillisecondCounterHiRes() - began, 1)
              << " ms" << std::endl;
    EXPECT_TRUE (ended) << "the start waits on a FIFO named like a pack";

    // A start stuck in an open is let go by a writer: the FIFO then reads as empty.
    while (start.wait_for (std::chrono::milliseconds (100)) != std::future_status::ready)
        for (const auto& f : { userRoot.getChildFile ("x.zip"), fifoThere })
            if (const auto fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                ::close (fd);

    auto shared = start.get();
    const auto lines = log.all();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        struct stat info {};
        EXPECT_TRUE (::lstat (userRoot.getChildFile (c.name).getFullPathName().toRawUTF8(), &info) == 0
                     && (info.st_mode & S_IFMT) == c.left) << "left where it is";

        int said = 0;

        for (const auto& line : juce::StringArray::fromLines (lines))
            said += line.contains ("Pack passed over (" + juce::String (c.name) + "): it is " + c.says + ",") ? 1 : 0;

        EXPECT_EQ (said, 1) << lines;
    }

    EXPECT_TRUE (isFifoAt (fifoThere));
    EXPECT_EQ (userRoot.getChildFile ("Presets/Kettlerun/Pack/good.fx").loadFileAsString(), "Presets/Kettlerun/Pack/good.fx");
    EXPECT_FALSE (userRoot.getChildFile ("good.zip").exists());
    EXPECT_FALSE (userRoot.getChildFile ("Failed Packs").exists()) << "nothing to keep: no pack failed";
    EXPECT_TRUE (shared->takeEditorNotices().isEmpty());
}

// A pack's first folder is written as the system spells it, or the entry is refused:
// on a disk that keeps names apart (as the test's home is) no spelling makes a folder
// of its own beside the user folder's. A name in another letter case (as a pack made on
// a disk that folds names may hold) is taken for the folder; one that only such a disk
// would take for it (a letter folding to an ASCII one, an invisible character, a
// trailing dot or blank) is refused, and the pack kept in "Failed Packs".
TEST_F (SharedDataTest, APacksFirstFolderIsSpeltAsTheSystemSpellsItOrRefused)
{
    makeShared().reset(); // the system's own files first
    ASSERT_TRUE (userRoot.getChildFile ("Failed Packs").createDirectory());
    const auto before = userRoot.findChildFiles (juce::File::findFilesAndDirectories, false);

    struct Case
    {
        const char* first; // as the archive spells it, UTF-8
        const char* rest;
        const char* canonical; // where it lands; null: refused
    };

    const Case cases[] = {
        { "PRESETS", "Kettlerun/Pack/a.fx", "Presets" },
        { "presets", "Kettlerun/Pack/b.fx", "Presets" },
        { "Presets.", "Kettlerun/Pack/c.fx", nullptr },
        { "Presets ", "Kettlerun/Pack/d.fx", nullptr },
        { "Pre\xe2\x80\x8bsets", "Kettlerun/Pack/e.fx", nullptr },   // ZERO WIDTH SPACE
        { "DOWNLOADS", "Clips/f.wav", "Downloads" },
        { "Down\xc2\xadloads", "Clips/g.wav", nullptr },             // SOFT HYPHEN
        { "\xc5\xbf" "ampleBanks", "Kit/h.sfz", nullptr },          // LONG S
        { "SampleBanks.", "Kit/i.sfz", nullptr },
        { "sampleBANKS", "Kit/j.sfz", "SampleBanks" },
    };

    juce::StringArray archives;

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto first = juce::String::fromUTF8 (cases[i].first);
        juce::ZipFile::Builder builder;
        zip_test_archives::addNamedEntry (builder, first + "/"); // the folder's own entry, as archivers write one
        zip_test_archives::addNamedEntry (builder, first + "/" + cases[i].rest);
        archives.add ("case" + juce::String (i) + ".zip");
        ASSERT_TRUE (zip_test_archives::writeArchive (userRoot.getChildFile (archives[i]), builder));
    }

    auto shared = makeShared();

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto stored = juce::String::fromUTF8 (c.first) + "/" + c.rest;
        SCOPED_TRACE (stored.quoted());
        EXPECT_FALSE (userRoot.getChildFile (archives[i]).exists());
        EXPECT_EQ (failedPacksFolder().getChildFile (archives[i]).existsAsFile(), c.canonical == nullptr);

        if (c.canonical != nullptr)
            EXPECT_EQ (userRoot.getChildFile (c.canonical).getChildFile (c.rest).loadFileAsString(), stored);
    }

    for (const auto& f : userRoot.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (! before.contains (f))
            EXPECT_TRUE (juce::StringArray ({ "Presets", "Downloads", "SampleBanks" }).contains (f.getFileName()))
                << "a new top-level entry: " << f.getFileName().quoted();
}
