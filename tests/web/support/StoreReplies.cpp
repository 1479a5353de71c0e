#include "web/support/StoreReplies.h"

namespace testing_support::storeReplies
{
// The comparison is by content, since path is a juce::String. An unknown path gets the preset
// answer too.
const char* searchJsonFor (const juce::String& path)
{
    return path == storePaths::searchAudio || path == storePaths::searchAudioPacks ? clipSearchJson : presetSearchJson;
}

juce::String versionsJson (const juce::String& root)
{
    return "[{\"product\":\"TH Kettlerun\",\"version\":\"8.4\",\"download\":\"" + root
           + "/media/updates/TH_Kettlerun.exe\"}]";
}

juce::MemoryBlock presetFileBytes()
{
    const juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<Preset name=\"Loud Kit\" product_name=\"Kettlerun\" product_version=\"8.30\">\n"
                             "  <asset id=\"-1\"/>\n</Preset>\n");
    // The block copies the bytes, so it outlives text. The count leaves out the terminating null,
    // so none is served.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// errorEmail gets no default here.
void installDefaults (StandInServer& server)
{
    using namespace storePaths;

    for (auto* path : { searchAudio, searchAudioPacks, searchPresetPacks, getPresets })
        server.setReply (path, json (searchJsonFor (path)));

    server.setReply (packInfo, json (packInfoJson));
    server.setReply (presetPack, json (presetPackJson));
    server.setReply (listPacks, json (listPacksJson));
    server.setReply (getPreset, json (presetJson));
    server.setReply (downloadPreset, StandInReply::bytes (presetFileBytes()));
    server.setReply (uploadPreset, json (uploadPresetJson));
    server.setReply (addPresetToPack, json (emptyJson));
    // The root is written into the answer now, so the download address leads back to this same
    // server.
    server.setReply (currentVersions, json (versionsJson (server.getRoot())));
    server.setReply (profileImage, json (emptyJson));
    server.setReply (login, json (accountJson));
    server.setReply (signUp, json (accountJson));
    server.setReply (getUserInfo, json (userInfoJson));
    server.setReply (setUserInfo, json (emptyJson));
    // Covers the pack, preset and clip purchases; marketplacePurchase is not among them and is set
    // separately.
    setPurchaseReplies (server, json (balanceJson));
    server.setReply (marketplacePurchase, json (emptyJson));
}

StandInReply json (const juce::String& text) { return StandInReply::json (text); }

StandInReply html()
{
    // json() supplies the body, then the content type is overwritten.
    auto r = StandInReply::json (htmlPage);
    r.contentType = "text/html";
    return r;
}

StandInReply closed()
{
    StandInReply r;
    r.closeWithoutReply = true;
    return r;
}

StandInReply notFound()
{
    auto r = StandInReply::json ("Not Found", 404);
    r.contentType = "text/plain";
    return r;
}

StandInReply delayed (int ms, const juce::String& text) { return StandInReply::delayed (ms, text); }
StandInReply searchDelayed (const juce::String& path) { return delayed (10000, searchJsonFor (path)); }
StandInReply presetDelayed() { return delayed (10000, presetJson); }
// With no text given, the late answer is "{}".
StandInReply addToPackDelayed() { return delayed (10000); }
StandInReply profileImageDelayed() { return delayed (15000); }
StandInReply accountDelayed() { return delayed (10000, accountJson); }
StandInReply setUserInfoDelayed() { return delayed (10000); }
StandInReply purchaseDelayed() { return delayed (25000, balanceJson); }

StandInReply redirectTo (const StandInServer& other, const juce::String& path)
{
    // A 307 makes the client repeat the same method and body, so a POST stays a POST.
    return StandInReply::redirect (307, other.getRoot() + path);
}

void setPurchaseReplies (StandInServer& server, const StandInReply& reply)
{
    for (auto* path : { storePaths::purchasePack, storePaths::purchasePreset, storePaths::purchaseClip })
        server.setReply (path, reply);
}
} // namespace testing_support::storeReplies
