/*
 * Checks where the client puts the files it downloads. A link's path, or its product and preset
 * name, decides the target below one of three folders. Links that would lead outside, and links
 * whose sound is already there, are dropped before a request is sent, so the tests compare both
 * the files on disk and the requests the server saw.
 */
#include "web/API_Adaptor.h"

#include "plugin/Defaults.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// True for the three download folders, anything inside them, and the folders above
// them (which making them creates).
bool isAllowedDownloadPath (const juce::File& f)
{
    for (const auto& dir : { downloadsDir, userPresetsDir, sampleBanksDir })
        if (f == dir || f.isAChildOf (dir) || dir.isAChildOf (f))
            return true;

    return false;
}
} // namespace

TEST (DownloadLinks, StayInsideTheirFolders)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    // Every path gets an answer with data, so a link that slipped through would leave a request
    // and a file to be found.
    server.setHandler ("/", [] (const RecordedRequest&) { return StandInReply::bytes (juce::MemoryBlock ("data", 4)); });

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Taken before the client is made, so anything new under the home folder later on was created
    // during the test.
    const auto before = listTree (home);

    // Here the folder and file come from parameters, not from the path: "../x" tries to climb
    // through the preset name and "a/b" adds a level through the product.
    const auto presetLink = [&] (const juce::String& product, const juce::String& name)
    {
        return juce::URL (server.getRoot() + "/presets/download_preset/")
            .withParameter ("product_name", product)
            .withParameter ("preset_name", name);
    };

    // The first two links below hide their way up in percent codes: %2e is a dot and %5c a
    // backslash, so they decode to /../../x and to /media/ followed by three steps up.
    API_Adaptor client;

    // Links that would escape: nothing is created and nothing is sent.
    for (const auto& link : { juce::URL (server.getRoot() + "/%2e%2e/%2e%2e/x"),
                              juce::URL (server.getRoot() + "/media/..%5c..%5c..%5cx"),
                              presetLink ("Kettlerun", "../x"),
                              presetLink ("a/b", "y") })
        client.downloadUrl (link);

    // A doubled slash is no way out: it lands under downloadsDir.
    client.downloadUrl (juce::URL (server.getRoot() + "//etc/x"));
    const auto etc = downloadsDir.getChildFile ("etc/x");
    ASSERT_TRUE (waitFor ([&] { return etc.existsAsFile(); }, 3000));
    // The one request is the doubled slash, so the four links before it sent nothing.
    EXPECT_EQ (server.getRequests().size(), 1u);
    EXPECT_EQ (server.getRequests().at (0).path, "//etc/x");

    // The listed paths are relative to the home folder and are resolved against it before the
    // check.
    for (const auto& path : listTree (home))
        if (! before.contains (path))
            EXPECT_TRUE (isAllowedDownloadPath (home.getChildFile (path))) << path;
}

TEST (DownloadLinks, KnownLinksMapAsBefore)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    server.setHandler ("/", [] (const RecordedRequest&) { return StandInReply::bytes (juce::MemoryBlock ("data", 4)); });

    // The product picks the folder: "Kettlerun" gives Kettlerun/Loud Kit.fx among the user
    // presets, while "sfz" gives plain Loud Kit among the sample banks.
    const auto preset = [&] (const juce::String& product)
    {
        return juce::URL (server.getRoot() + "/presets/download_preset/")
            .withParameter ("product_name", product)
            .withParameter ("preset_name", "Loud Kit");
    };

    const auto media = downloadsDir.getChildFile ("API/media/vivov-arazad");
    // An empty x.wav stands for a sound already on disk. The link to x_p.mp3 counts as the same
    // sound and is skipped, and the size of 0 at the end shows that the file was not written to.
    ASSERT_TRUE (media.getChildFile ("x.wav").create());

    API_Adaptor client;
    client.downloadUrl (preset ("Kettlerun"));
    client.downloadUrl (preset ("sfz"));
    client.downloadUrl (juce::URL (server.getRoot() + "/media/vivov-arazad/x_p.mp3"));  // x.wav is there already
    client.downloadUrl (juce::URL (server.getRoot() + "/media/vivov-arazad/y_p.mp3"));
    client.downloadUrl (juce::URL());

    for (const auto& file : { userPresetsDir.getChildFile ("Kettlerun/Loud Kit.fx"),
                              sampleBanksDir.getChildFile ("Loud Kit"),
                              media.getChildFile ("y_p.mp3") })
        EXPECT_TRUE (waitFor ([&] { return file.existsAsFile(); }, 3000)) << file.getFullPathName();

    const auto requests = server.getRequests();
    // Five links but three requests: the sound already there and the empty address send none, and
    // the rest arrive in the order they were asked for.
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].fieldNames.joinIntoString (","), "product_name,preset_name");
    EXPECT_EQ (requests[0].field ("preset_name"), "Loud Kit");
    EXPECT_EQ (requests[2].path, "/media/vivov-arazad/y_p.mp3");
    EXPECT_EQ (media.getChildFile ("x.wav").getSize(), 0);
}
