#include "browser/PropertiesBox.h"

#include <gtest/gtest.h>

TEST (StoreLink, TheAssetsLinksWinAndTheDownloadLinkBeforeThePreview)
{
    auto record = [] (std::initializer_list<std::pair<const char*, const char*>> props)
    {
        juce::ValueTree tree ("preset");
        for (auto& p : props)
            tree.setProperty (p.first, p.second, nullptr);
        return tree;
    };

    // An asset without a download link still wins over the record's own.
    auto withAsset = record ({ { "download_link", "https://a.invalid/own.fx" } });
    withAsset.appendChild (juce::ValueTree ("asset").setProperty ("preview_link", "https://a.invalid/asset_p.wav", nullptr), nullptr);

    struct Case { juce::ValueTree tree; const char* expected; };
    const Case cases[] = {
        { record ({ { "download_link", "https://a.invalid/d.fx" }, { "preview_link", "https://a.invalid/p.wav" } }), "https://a.invalid/d.fx" },
        { record ({ { "preview_link", "https://a.invalid/p.wav" } }), "https://a.invalid/p.wav" },
        { record ({ { "name", "A" } }), "" },
        { withAsset, "https://a.invalid/asset_p.wav" },
        { juce::ValueTree(), "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (getStoreLink (c.tree).toString (false), juce::String (c.expected)) << c.tree.toXmlString();
}
