// The user tree of the shared data and its file settingsDir / "user".
#include "plugin/MySharedData.h"

#include "core/OutsideFiles.h"
#include "core/StoredTreeReader.h"
#include "core/TreeFileWriter.h"
#include "library/ZipExtraction.h"
#include "plugin/Defaults.h"

namespace
{
// Saves in the first seconds after the system started are skipped.
constexpr double saveGuardUptimeMs = 10000.0;

// Whole addresses, compared ignoring case: a look-alike address never matches.
const juce::StringArray maintainerEmails { "admin@tarnhollowsoftware.com",
                                           "dev@tarnhollowsoftware.com",
                                           "content@tarnhollowsoftware.com",
                                           "support@tarnhollowsoftware.com" };

const juce::Identifier emailKey ("email");
const juce::Identifier idKey ("id");
const juce::Identifier nameKey ("name");
const juce::Identifier userNameKey ("user_name");
const juce::Identifier balanceKey ("balance");
const juce::Identifier directoryKey ("directory");
const juce::Identifier versionKey ("version");
const juce::Identifier widthKey ("width");
const juce::Identifier heightKey ("height");

// The log-in form puts the typed password into the user tree, and a user reply may
// carry a token or an API key: none of them reaches disk.
const juce::Identifier secretKeys[] = { "password", "token", "api_key" };

juce::File userDataFile()
{
    return settingsDir.getChildFile ("user");
}

void removePasswords (juce::ValueTree tree)
{
    for (const auto& key : secretKeys)
        tree.removeProperty (key, nullptr);

    for (auto child : tree)
        removePasswords (child);
}

// Uptime in milliseconds from a monotonic clock that does not wrap.
double uptimeMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

void MySharedData::loadUserData()
{
    const auto file = userDataFile();

    if (! file.existsAsFile())
        file.create();

    userData = StoredTreeReader::readTreeFromFile (file);

    if (! userData.isValid())
        userData = juce::ValueTree ("userData");

    const auto directory = userData[directoryKey].toString();

    if (juce::File::isAbsolutePath (directory) && juce::File (directory).exists())
        lastDirectory = juce::File (directory);

    getProductUserTree().setProperty (versionKey, (double) userDataProductVersion, nullptr);
}

void MySharedData::saveUserData()
{
    if (uptimeMs() < saveGuardUptimeMs)
        return;

    userData.setProperty (directoryKey, lastDirectory.getFullPathName(), nullptr);

    auto toWrite = userData.createCopy();
    removePasswords (toWrite);

    const auto file = userDataFile();

    if (! settingsDir.createDirectory())
        return;

    // Written beside the file and moved over it, so a failed write keeps the old contents.
    writeTreeReplacingFile (toWrite, file);
}

void MySharedData::clearUserData()
{
    userData.removeAllProperties (nullptr);
    userData.removeAllChildren (nullptr);
}

void MySharedData::setUserData (const juce::ValueTree& reply)
{
    for (int i = 0; i < reply.getNumProperties(); ++i)
    {
        const auto name = reply.getPropertyName (i);
        userData.setProperty (name, reply[name], nullptr);
    }

    for (const auto& child : reply)
        userData.appendChild (child.createCopy(), nullptr);
}

juce::String MySharedData::getUserEmail() const
{
    if (userData.hasProperty (emailKey))
        return userData[emailKey].toString();

    return loggedOutUserEmail;
}

int MySharedData::getUserId() const
{
    if (userData.hasProperty (idKey))
        return (int) userData[idKey];

    return -1;
}

juce::String MySharedData::getUserName() const
{
    if (userData.hasProperty (nameKey))
        return userData[nameKey].toString();

    if (userData.hasProperty (userNameKey))
        return userData[userNameKey].toString();

    return {};
}

float MySharedData::getBalance() const
{
    if (getUserId() != -1 && userData.hasProperty (balanceKey))
        return (float) userData[balanceKey];

    return 0.0f;
}

juce::ValueTree MySharedData::getProductUserTree()
{
    return userData.getOrCreateChildWithName (makeIdentifier (getProductName()), nullptr);
}

void MySharedData::saveWindowSize (const juce::String& windowName, juce::Rectangle<int> bounds)
{
    const auto key = makeIdentifier (windowName);

    // A child without a name would end the tree when the file is read back.
    if (key.isEmpty())
        return;

    auto child = userData.getOrCreateChildWithName (key, nullptr);
    child.setProperty (widthKey, bounds.getWidth(), nullptr);
    child.setProperty (heightKey, bounds.getHeight(), nullptr);
}

juce::Rectangle<int> MySharedData::getWindowSize (const juce::String& windowName)
{
    const auto key = makeIdentifier (windowName);

    if (key.isEmpty())
        return {};

    const auto child = userData.getOrCreateChildWithName (key, nullptr);
    return { 0, 0, (int) child.getProperty (widthKey, 0), (int) child.getProperty (heightKey, 0) };
}

bool MySharedData::isAdminUser() const
{
    return maintainerEmails.contains (getUserEmail(), true);
}

void MySharedData::unpackZipPacks()
{
    const auto rules = userRootArchiveRules();
    juce::StringArray kept, left;

    // Every entry named like a pack, whatever it is (only the lower-case extension:
    // "B.ZIP" is left alone), so none is passed over without a word.
    for (const auto& archive : listEntriesEndingWith (userRoot, ".zip"))
    {
        // A FIFO, a device, a socket or a folder (or a link to one), a link that leads
        // nowhere or a link loop is no pack: it is not opened, since opening a FIFO
        // waits for a writer, and it is nobody's to move.
        if (const auto what = describeNotRegularFile (archive); what.isNotEmpty())
        {
            juce::Logger::writeToLog ("Pack passed over (" + archive.getFileName() + "): it is " + what
                                      + ", so it was not opened; it stays where it is");
            continue;
        }

        // Gone meanwhile.
        if (! archive.existsAsFile())
            continue;

        const auto outcome = extractZipArchive (archive, rules);

        // Put in its place since it was looked at.
        if (outcome.notAFile)
        {
            juce::Logger::writeToLog ("Pack passed over (" + archive.getFileName() + "): " + outcome.describeFailure()
                                      + "; it stays where it is");
            continue;
        }

        if (outcome.isWhole())
        {
            archive.deleteFile();
            continue;
        }

        // Kept where no start tries it again, rather than lost or tried at every start.
        const auto keptAs = keepFailedPack (archive, archive.getFileName());
        juce::Logger::writeToLog ("Pack install failed (" + archive.getFileName() + "): " + outcome.describeFailure() + "; "
                                  + (keptAs != juce::File() ? "kept as " + keptAs.getFullPathName()
                                                            : "it could not be moved into " + failedPacksFolder().getFullPathName()));
        (keptAs != juce::File() ? kept : left).add (archive.getFileName());
    }

    kept.sortNatural();
    left.sortNatural();

    if (! kept.isEmpty())
        addEditorNotice ("Install Failed: " + kept.joinIntoString (", ") + " (kept in " + failedPacksFolder().getFileName() + ")");

    if (! left.isEmpty())
        addEditorNotice ("Install Failed: " + left.joinIntoString (", "));
}

void MySharedData::addEditorNotice (const juce::String& text)
{
    // A host may run the plug-in for hours without an editor: keep each text
    // once, and only the latest few.
    constexpr int maxNotices = 8;
    const std::lock_guard<std::mutex> g (editorNoticesLock);

    if (editorNotices.contains (text))
        return;

    if (editorNotices.size() >= maxNotices)
        editorNotices.remove (0);

    editorNotices.add (text);
}

juce::StringArray MySharedData::takeEditorNotices()
{
    const std::lock_guard<std::mutex> g (editorNoticesLock);
    juce::StringArray taken;
    std::swap (taken, editorNotices);
    return taken;
}
