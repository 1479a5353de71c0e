/*
 * Checks which local file localFileForUrl picks for a link, by comparing paths under the banks,
 * presets and downloads folders. Preset downloads below the service root are sorted by product,
 * while other links mirror their URL path under downloads. A link that would end outside its
 * folder, or on the folder itself, gives an empty File. The fixture sets the root before each
 * test, since the preset rule depends on it.
 */
#include "core/WebLinks.h"

#include "plugin/Defaults.h"
#include "web/ServiceAddress.h"

#include <gtest/gtest.h>

namespace
{
constexpr const char* root = "http://127.0.0.1:8765";

// Passing the names as parameters leaves the escaping to the URL class, so a test can hand in
// slashes or colons as they are.
juce::URL presetLink (const juce::String& product, const juce::String& preset)
{
    return juce::URL (juce::String (root) + "/presets/download_preset/")
        .withParameter ("product_name", product)
        .withParameter ("preset_name", preset);
}

class WebLinks : public ::testing::Test
{
protected:
    void SetUp() override { setServiceRoot (root); }
};

TEST_F (WebLinks, PresetDownloadsGoToBanksOrPresetFolders)
{
    // The product is matched without regard to case, and a bank keeps the bare preset name, with
    // no .fx added.
    for (auto product : { "sfz", "SFZ", "Sfz" })
        EXPECT_EQ (localFileForUrl (presetLink (product, "P")), sampleBanksDir.getChildFile ("P")) << product;

    EXPECT_EQ (localFileForUrl (presetLink ("Kettlerun", "P")),
               userPresetsDir.getChildFile ("Kettlerun").getChildFile ("P.fx"));

    // The file takes the preset's file name, as a save of that preset would write it.
    EXPECT_EQ (localFileForUrl (presetLink ("Kettlerun", "Kick: Snare?")),
               userPresetsDir.getChildFile ("Kettlerun").getChildFile ("Kick Snare.fx"));

    // Without a product the preset lands in the presets folder itself.
    EXPECT_EQ (localFileForUrl (juce::URL (juce::String (root) + "/presets/download_preset/?preset_name=P")),
               userPresetsDir.getChildFile ("P.fx"));

    // The same path under another root is an ordinary media link.
    EXPECT_EQ (localFileForUrl (juce::URL ("https://other.example/presets/download_preset/?product_name=sfz&preset_name=P")),
               downloadsDir.getChildFile ("presets").getChildFile ("download_preset"));
}

TEST_F (WebLinks, MediaLinksMapUnderDownloadsAndDecodeEscapes)
{
    // The query is dropped. This host's files go below an API folder, which the other hosts here
    // do not get.
    EXPECT_EQ (localFileForUrl (juce::URL ("https://cdn.vivov-arazad.example/media/clips/Kick_p.mp3?sig=1")),
               downloadsDir.getChildFile ("API/media/clips/Kick_p.mp3"));
    EXPECT_EQ (localFileForUrl (juce::URL ("https://cdn.example.com/media/clips/Kick.wav")),
               downloadsDir.getChildFile ("media/clips/Kick.wav"));
    EXPECT_EQ (localFileForUrl (juce::URL ("https://cdn.example.com/clips/My%20Kick+Hard.wav")),
               downloadsDir.getChildFile ("clips/My Kick Hard.wav"));
    // Escaped and plain backslashes both count as separators, and the doubled one leaves no empty
    // folder name.
    EXPECT_EQ (localFileForUrl (juce::URL ("https://cdn.example.com/clips%5Cdeep\\\\Kick.wav")),
               downloadsDir.getChildFile ("clips/deep/Kick.wav"));
}

TEST_F (WebLinks, PreviewGivesWayToFullFileBesideIt)
{
    const juce::URL link ("https://cdn.vivov-arazad.example/media/clips/Kick_p.mp3");
    const auto folder = downloadsDir.getChildFile ("API/media/clips");
    ASSERT_TRUE (folder.createDirectory());

    // With no full file beside it, the preview's own path is returned, although the test never
    // creates that file.
    EXPECT_EQ (localFileForUrl (link), folder.getChildFile ("Kick_p.mp3"));

    // Both exist at once to show the order: aif wins over mp3, and the wav added next wins over
    // aif.
    ASSERT_TRUE (folder.getChildFile ("Kick.mp3").create());
    ASSERT_TRUE (folder.getChildFile ("Kick.aif").create());
    EXPECT_EQ (localFileForUrl (link), folder.getChildFile ("Kick.aif"));

    ASSERT_TRUE (folder.getChildFile ("Kick.wav").create());
    EXPECT_EQ (localFileForUrl (link), folder.getChildFile ("Kick.wav"));

    // A folder with the full file's name is not a file.
    const juce::URL other ("https://cdn.vivov-arazad.example/media/clips/Snare_p.mp3");
    ASSERT_TRUE (folder.getChildFile ("Snare.wav").createDirectory());
    EXPECT_EQ (localFileForUrl (other), folder.getChildFile ("Snare_p.mp3"));
}

TEST_F (WebLinks, LinksNeverLeaveTheirFolder)
{
    // Names and paths that try to escape give no file at all.
    const juce::URL escaping[] = {
        presetLink ("../../x", "P"),
        presetLink ("..", "P"),
        presetLink ("Kettlerun", "a/b"),
        presetLink ("Kettlerun", "a\\b"),
        presetLink ("Kettlerun", "*"),
        presetLink ("Kettlerun", ".."),
        presetLink ("sfz", "../x"),
        presetLink ("sfz", ""), // would be the banks folder itself
        juce::URL (juce::String (root) + "/presets/download_preset/?product_name=sfz&preset_name=a%2Fb"),
        juce::URL ("https://cdn.example.com/%2e%2e/%2e%2e/x"),
        juce::URL ("https://cdn.example.com/media/../../x"),
        juce::URL ("https://cdn.example.com/media%5C..%5C..%5Cx"),
        juce::URL ("https://cdn.example.com/"),
        juce::URL ("https://cdn.example.com"),
    };

    // Each must give the empty File, not a shortened path. Dots written as %2e and backslashes
    // written as %5C count just like plain ones.
    for (const auto& link : escaping)
        EXPECT_EQ (localFileForUrl (link), juce::File()) << link.toString (true);

    // Empty and "." segments drop out; a leading "//" does not make the path absolute.
    const auto rooted = localFileForUrl (juce::URL ("https://cdn.example.com//etc/./passwd"));
    // JUCE's getChildFile returns an absolute argument as it is, so a leading slash left in place
    // would lead to /etc/passwd itself.
    EXPECT_EQ (rooted, downloadsDir.getChildFile ("etc/passwd"));
    EXPECT_TRUE (rooted.isAChildOf (downloadsDir));
}
} // namespace
