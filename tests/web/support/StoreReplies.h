// The stand-in's answers to the store's requests: one default per path, installed
// together, and the named variants tests swap in for one path.
#pragma once

#include "web/support/StandInServer.h"

#pragma GCC visibility push(hidden)

namespace testing_support
{
namespace storePaths
{
inline constexpr const char* searchAudio = "/audioclip/search_audio/";
inline constexpr const char* searchAudioPacks = "/pack/search/";
inline constexpr const char* searchPresetPacks = "/presets/search_packs/";
inline constexpr const char* getPresets = "/presets/get_presets/";
inline constexpr const char* packInfo = "/pack/get_pack_info/";
inline constexpr const char* presetPack = "/presets/get_pack/";
inline constexpr const char* listPacks = "/presets/list_packs/";
inline constexpr const char* getPreset = "/presets/get_preset/";
inline constexpr const char* downloadPreset = "/presets/download_preset/";
inline constexpr const char* uploadPreset = "/presets/upload_preset/";
inline constexpr const char* addPresetToPack = "/presets/add_preset_to_pack/";
inline constexpr const char* currentVersions = "/updates/get_all_current_versions/";
inline constexpr const char* profileImage = "/registration/upload_profile_image/";
inline constexpr const char* login = "/customer/login/";
inline constexpr const char* signUp = "/customer/register/";
inline constexpr const char* getUserInfo = "/registration/get_user_info/";
inline constexpr const char* setUserInfo = "/registration/set_user_info/";
inline constexpr const char* purchasePack = "/presets/purchase_pack/";
inline constexpr const char* purchasePreset = "/presets/purchase/";
inline constexpr const char* purchaseClip = "/clips/purchase";
inline constexpr const char* marketplacePurchase = "/presets/QM_asset_purchased/";
inline constexpr const char* errorEmail = "/send_error_email/";
} // namespace storePaths

namespace storeReplies
{
// Default answers (JSON texts).
inline constexpr const char* presetSearchJson = "{\"presets\":[{\"id\":7,\"name\":\"A\",\"pack\":\"Drums\"}],\"pagination\":{\"page\":1,\"pages\":3}}";
inline constexpr const char* clipSearchJson = "{\"clips\":[{\"id\":7,\"name\":\"A\",\"pack\":\"Drums\"}],\"pagination\":{\"page\":1,\"pages\":3}}";
inline constexpr const char* packInfoJson = "{\"id\":7,\"name\":\"Kit\"}";
inline constexpr const char* presetPackJson = "{\"id\":4,\"name\":\"Drums\"}";
inline constexpr const char* listPacksJson = "{\"packs\":[{\"id\":1,\"name\":\"Core\",\"presets\":[\"Beat 1\",\"Beat 2\"]},{\"id\":2,\"name\":\"User\",\"presets\":[\"x\"]}]}";
inline constexpr const char* presetJson = "{\"preset\":{\"id\":5,\"name\":\"Beat 1\",\"product_name\":\"Kettlerun\",\"product_version\":\"8.30\"}}";
inline constexpr const char* uploadPresetJson = "{\"preset\":{\"id\":9,\"name\":\"A\",\"product_name\":\"Kettlerun\"}}";
inline constexpr const char* accountJson = "{\"id\":42,\"email\":\"a@example.invalid\",\"name\":\"A\"}";
inline constexpr const char* userInfoJson = "{\"id\":5,\"name\":\"B\"}";
inline constexpr const char* balanceJson = "{\"balance\":12.5}";
inline constexpr const char* emptyJson = "{}";

// Variant texts.
inline constexpr const char* profileErrorJson = "{\"errorMessage\":\"x\"}";
inline constexpr const char* profileEmptyErrorJson = "{\"errorMessage\":\"\"}";
inline constexpr const char* wrongPasswordJson = "{\"error_message\":\"Wrong password\"}";
inline constexpr const char* balanceTextJson = "{\"balance\":\"12.5\"}";
inline constexpr const char* alreadyOwnedJson = "{\"error_message\":\"Already Owned\"}";
inline constexpr const char* insufficientFundsJson = "{\"error_message\":\"Insufficient funds\"}";
inline constexpr const char* balanceAndErrorJson = "{\"error_message\":\"Insufficient funds\",\"balance\":12.5}";
inline constexpr const char* htmlPage = "<html>x</html>";

// The default answer of a search path: clips for the two audio paths, presets otherwise.
const char* searchJsonFor (const juce::String& path);

// The version list names the installer under the stand-in's own root.
juce::String versionsJson (const juce::String& root);

// The preset file "/presets/download_preset/" serves, sent with its Content-Length.
juce::MemoryBlock presetFileBytes();

// Every default answer above on its path(s).
void installDefaults (StandInServer& server);

// Variants.
StandInReply json (const juce::String& text);
StandInReply html();                     // "<html>x</html>" as text/html
StandInReply closed();                   // the connection closes with no answer
StandInReply notFound();                 // 404
StandInReply delayed (int ms, const juce::String& text = emptyJson);
StandInReply searchDelayed (const juce::String& path);  // 10 s, then that path's search answer
StandInReply presetDelayed();            // 10 s, then the default preset record
StandInReply addToPackDelayed();         // 10 s
StandInReply profileImageDelayed();      // 15 s
StandInReply accountDelayed();           // 10 s, then the account record
StandInReply setUserInfoDelayed();       // 10 s
StandInReply purchaseDelayed();          // 25 s, beyond the purchase time-out
// A 307 to the same path on another stand-in (plain http, another origin).
StandInReply redirectTo (const StandInServer& other, const juce::String& path);

// Answers every path of a purchase with reply (the GET of clips included).
void setPurchaseReplies (StandInServer& server, const StandInReply& reply);
} // namespace storeReplies
} // namespace testing_support

#pragma GCC visibility pop
