// The shared store answers and the stand-in's handling of bodies beyond what it keeps.
#include "web/WebConnection.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST (StoreReplies, EveryStorePathAnswersItsDefault)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    storeReplies::installDefaults (server);

    // Several paths share an answer. The rows with "{}" still prove that a reply was installed,
    // because the general default is a different text with a member k. The versions answer is
    // built from the server's address, so it has to be made here at run time.
    const std::vector<std::pair<const char*, juce::String>> cases {
        { storePaths::searchAudio, storeReplies::clipSearchJson },
        { storePaths::searchAudioPacks, storeReplies::clipSearchJson },
        { storePaths::searchPresetPacks, storeReplies::presetSearchJson },
        { storePaths::getPresets, storeReplies::presetSearchJson },
        { storePaths::packInfo, storeReplies::packInfoJson },
        { storePaths::presetPack, storeReplies::presetPackJson },
        { storePaths::listPacks, storeReplies::listPacksJson },
        { storePaths::getPreset, storeReplies::presetJson },
        { storePaths::downloadPreset, storeReplies::presetFileBytes().toString() },
        { storePaths::uploadPreset, storeReplies::uploadPresetJson },
        { storePaths::addPresetToPack, "{}" },
        { storePaths::currentVersions, storeReplies::versionsJson (server.getRoot()) },
        { storePaths::profileImage, "{}" },
        { storePaths::login, storeReplies::accountJson },
        { storePaths::signUp, storeReplies::accountJson },
        { storePaths::getUserInfo, storeReplies::userInfoJson },
        { storePaths::setUserInfo, "{}" },
        { storePaths::purchasePack, storeReplies::balanceJson },
        { storePaths::purchasePreset, storeReplies::balanceJson },
        { storePaths::purchaseClip, storeReplies::balanceJson },
        { storePaths::marketplacePurchase, "{}" },
    };

    for (const auto& [path, expected] : cases)
        EXPECT_EQ (WebConnection::fetchText (juce::URL (server.getRoot() + path).withParameter ("a", "1"), true, 5000),
                   expected)
            << path;
}

TEST (StoreReplies, ABodyBeyondTheKeepLimitIsRecordedByItsLength)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    // The smallest size beyond the limit.
    const auto size = StandInServer::maxKeptBodyBytes + 1;
    juce::MemoryBlock big ((size_t) size, true);

    juce::URL url (server.getRoot() + "/big/");
    // withPOSTData leaves the url it is called on unchanged and returns a new one, so the result
    // must be assigned.
    url = url.withPOSTData (big);

    // The sender notices nothing of the limit: the whole body is taken and the usual answer comes
    // back.
    EXPECT_EQ (WebConnection::fetchText (url, true, 20000), StandInServer::defaultJson);

    const auto recorded = server.getRequests ("/big/");
    ASSERT_EQ (recorded.size(), 1u);
    // The length stays exact though the bytes are dropped, so a test of a large upload can check
    // its size but must not expect to find its content.
    EXPECT_EQ (recorded[0].bodyLength, size);
    EXPECT_EQ (recorded[0].body.getSize(), 0u);
}
