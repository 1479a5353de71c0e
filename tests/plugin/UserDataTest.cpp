#include "plugin/SharedDataFixture.h"

#include "plugin/Defaults.h"
#include "plugin/ProductIdentity.h"
#include "library/ZipTestArchives.h"
#include "support/HostileTrees.h"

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
    writeZip (userRoot.getChildFile ("a.zip"), { "Presets/Gain/a.fx", "readme.txt" });
    writeZip (userRoot.getChildFile ("B.ZIP"), { "b.txt" });
    writeZip (userRoot.getChildFile ("sub").getChildFile ("c.zip"), { "c.txt" });

    // The third entry cannot be written: a file stands where its folder should be.
    ASSERT_TRUE (userRoot.getChildFile ("blocker").replaceWithText ("a file"));
    writeZip (userRoot.getChildFile ("broken.zip"), { "one.txt", "two.txt", "blocker/three.txt", "four.txt" });

    auto shared = makeShared();

    EXPECT_EQ (userRoot.getChildFile ("Presets/Gain/a.fx").loadFileAsString(), "Presets/Gain/a.fx");
    EXPECT_TRUE (userRoot.getChildFile ("readme.txt").existsAsFile());
    EXPECT_FALSE (userRoot.getChildFile ("a.zip").exists());

    EXPECT_TRUE (userRoot.getChildFile ("B.ZIP").existsAsFile());
    EXPECT_FALSE (userRoot.getChildFile ("b.txt").exists());
    EXPECT_TRUE (userRoot.getChildFile ("sub/c.zip").existsAsFile());
    EXPECT_FALSE (userRoot.getChildFile ("c.txt").exists());
    EXPECT_FALSE (userRoot.getChildFile ("sub/c.txt").exists());

    EXPECT_TRUE (userRoot.getChildFile ("one.txt").existsAsFile());
    EXPECT_TRUE (userRoot.getChildFile ("two.txt").existsAsFile());
    EXPECT_FALSE (userRoot.getChildFile ("four.txt").exists());
    EXPECT_FALSE (userRoot.getChildFile ("broken.zip").exists());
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
    addText ("kept.txt"); // refused entries are skipped, the rest still lands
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
    EXPECT_EQ (userRoot.getChildFile ("kept.txt").loadFileAsString(), "kept.txt");
    EXPECT_FALSE (userRoot.getChildFile ("evil.zip").exists());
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
    zip_test_archives::addNamedEntry (builder, "kept.txt");
    ASSERT_TRUE (zip_test_archives::writeArchive (userRoot.getChildFile ("pack.zip"), builder));

    makeShared().reset(); // unpacks
    EXPECT_FALSE (userRoot.getChildFile (getProductName() + ".").exists());
    EXPECT_FALSE (updatesDir.getChildFile ("update.sh").exists());
    EXPECT_EQ (userRoot.getChildFile ("kept.txt").loadFileAsString(), "kept.txt");

    makeShared().reset(); // would move an older settings file into place
    EXPECT_EQ (settingsFile.loadFileAsString(), before);
}
