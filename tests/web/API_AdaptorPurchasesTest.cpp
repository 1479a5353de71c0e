/*
 * Runs the purchase calls of API_Adaptor against a test server and checks the returned result, the
 * pop-ups, the balance kept and the request sent. A purchase has its outcome by the time it
 * returns, so the checks follow the call directly. The user id comes from the shared apiUserData,
 * which logIn() fills; without it a purchase stops at a pop-up. A balance in the reply ends up in
 * the Quarrymart child of that same tree. PopUpWatch hands out only the pop-ups since the last
 * take, so each step has to take its own.
 */
#include "web/API_Adaptor.h"

#include "plugin/Globals.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/PopUps.h"
#include "web/support/StoreClientTest.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
const juce::String presetPurchasePath = storePaths::purchasePreset;
const juce::String packPurchasePath = storePaths::purchasePack;
const juce::String clipPurchasePath = storePaths::purchaseClip;
const juce::String marketplacePath = storePaths::marketplacePurchase;

class Purchases  : public StoreClientTest<>
{
};
} // namespace

TEST_F (Purchases, PresetPurchaseShowsTheOutcomeAndKeepsTheStoresBalance)
{
    struct Case
    {
        const char* name;
        StandInReply reply;
        // What purchasePreset returns. It can be true without a new purchase, as the "already
        // owned" case shows.
        bool result;
        juce::StringArray shown;
        bool balanceKept;
    };

    // A balance in the reply decides for success, so "both keys" succeeds despite its error.
    // Owning the preset already is a silent success with no balance to keep. A refusal shows its
    // own message, while an answer that is not JSON, or none at all, falls back to "Purchase
    // Failed!".
    const Case cases[] = {
        { "number", storeReplies::json (storeReplies::balanceJson), true, { "Purchase Complete!" }, true },
        { "text", storeReplies::json (storeReplies::balanceTextJson), true, { "Purchase Complete!" }, true },
        { "both keys", storeReplies::json (storeReplies::balanceAndErrorJson), true, { "Purchase Complete!" }, true },
        { "already owned", storeReplies::json (storeReplies::alreadyOwnedJson), true, {}, false },
        { "refused", storeReplies::json (storeReplies::insufficientFundsJson), false, { "Insufficient funds" }, false },
        { "no JSON", storeReplies::html(), false, { "Purchase Failed!" }, false },
        { "closed", storeReplies::closed(), false, { "Purchase Failed!" }, false },
    };

    logIn();
    PopUpWatch popUps;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The tree is shared by all cases: a Quarrymart child left by "both keys" would make
        // "already owned" look as if it had kept a balance.
        apiUserData.removeAllChildren (nullptr);
        // This top-level balance must still be 3 after the purchase, since the store's balance
        // belongs in its own child. The Other child shows that the new one is appended: Quarrymart
        // then has index 1 of 2.
        apiUserData.setProperty ("balance", 3, nullptr);
        apiUserData.getOrCreateChildWithName ("Other", nullptr);
        server.setReply (presetPurchasePath, c.reply);

        ChangeRecorder recorder;
        API_Adaptor client;
        // Declared after the client and the recorder, so listening ends before either of them is
        // destroyed.
        ScopedChangeListening listening (client, recorder);

        EXPECT_EQ (client.purchasePreset (3), c.result);
        EXPECT_EQ (popUps.takeNew(), c.shown);
        EXPECT_EQ (recorder.count(), c.balanceKept ? 1 : 0);

        const auto store = apiUserData.getChildWithName ("Quarrymart");
        EXPECT_EQ (store.isValid(), c.balanceKept);

        if (c.balanceKept)
        {
            EXPECT_EQ (apiUserData.indexOf (store), apiUserData.getNumChildren() - 1);
            // Holds for the "text" case too: a balance that arrives as text is kept as a number.
            EXPECT_TRUE (store["balance"].isDouble());
            EXPECT_EQ ((double) store["balance"], 12.5);
        }

        EXPECT_EQ ((int) apiUserData["balance"], 3);

        // Every answer is kept in the store, the failed ones too.
        const auto stored = client.getReply (juce::URL (server.getRoot() + presetPurchasePath));
        EXPECT_FALSE (stored.url.isEmpty());
        // The reply is looked up by the bare address, but the URL stored with it still carries the
        // user and preset ids that were sent.
        EXPECT_EQ (requestTextOf (stored.url), requestTextOf (juce::URL (server.getRoot() + presetPurchasePath)
                                                                  .withParameter ("user_id", "42")
                                                                  .withParameter ("preset_id", "3")));
    }

    const auto posts = server.getRequests (presetPurchasePath);
    ASSERT_FALSE (posts.empty());
    EXPECT_EQ (posts[0].method, "POST");
    EXPECT_EQ (posts[0].fieldNames, juce::StringArray ({ "user_id", "preset_id" }));
    EXPECT_EQ (posts[0].fieldValues, juce::StringArray ({ "42", "3" }));
}

TEST_F (Purchases, APackAlreadyOwnedIsShownAndFails)
{
    // Pack and clip get the same "already owned" reply and treat it differently: the pack fails
    // with a pop-up, the clip succeeds silently.
    storeReplies::setPurchaseReplies (server, storeReplies::json (storeReplies::alreadyOwnedJson));
    logIn();
    API_Adaptor client;
    PopUpWatch popUps;

    EXPECT_FALSE (client.purchasePack (2));
    EXPECT_EQ (popUps.takeNew(), juce::StringArray ("Already Owned"));

    EXPECT_TRUE (client.purchaseClip (7));
    EXPECT_TRUE (popUps.takeNew().isEmpty());
    EXPECT_FALSE (apiUserData.getChildWithName ("Quarrymart").isValid());

    const auto packs = server.getRequests (packPurchasePath);
    ASSERT_EQ (packs.size(), 1u);
    EXPECT_EQ (packs[0].method, "POST");
    EXPECT_EQ (packs[0].fieldNames, juce::StringArray ({ "user_id", "pack_id" }));
    EXPECT_EQ (packs[0].fieldValues, juce::StringArray ({ "42", "2" }));
}

TEST_F (Purchases, NothingIsSentForNobodyOrForNoClip)
{
    API_Adaptor client;
    PopUpWatch popUps;

    logIn();
    // An id of -1 means there is no clip: the call fails without a pop-up even though a user is
    // logged in.
    EXPECT_FALSE (client.purchaseClip (-1));
    EXPECT_TRUE (popUps.takeNew().isEmpty());

    // Only the id goes and the rest of the login stays, so it is the id that decides whether
    // someone is logged in.
    apiUserData.removeProperty ("id", nullptr);
    EXPECT_FALSE (client.purchasePack (2));
    EXPECT_FALSE (client.purchasePreset (3));
    EXPECT_FALSE (client.purchaseClip (7));
    EXPECT_EQ (popUps.takeNew(), juce::StringArray ({ "Not Logged In!", "Not Logged In!", "Not Logged In!" }));
    EXPECT_TRUE (server.getRequests().empty());

    // The report goes all the same.
    client.reportMarketplacePurchase (9);
    // Here the test has to wait for the request, as the report gives no result to check.
    ASSERT_TRUE (server.waitForRequests (1, 5000, marketplacePath));
    const auto report = server.getRequests (marketplacePath)[0];
    EXPECT_EQ (report.method, "POST");
    EXPECT_EQ (report.fieldNames, juce::StringArray ({ "user_id", "id" }));
    // With no id in apiUserData the report sends -1 as the user.
    EXPECT_EQ (report.fieldValues, juce::StringArray ({ "-1", "9" }));
    // The total over all paths is 1, so none of the four purchases turned down above was sent
    // late.
    EXPECT_EQ (server.getRequests().size(), 1u);
}

TEST_F (Purchases, AClipIsBoughtWithAGetCarryingItsFieldsInTheQuery)
{
    logIn();
    API_Adaptor client;
    PopUpWatch popUps;

    EXPECT_TRUE (client.purchaseClip (7));
    EXPECT_EQ (popUps.takeNew(), juce::StringArray ("Purchase Complete!"));
    EXPECT_EQ ((double) apiUserData.getChildWithName ("Quarrymart")["balance"], 12.5);

    const auto gets = server.getRequests (clipPurchasePath);
    ASSERT_EQ (gets.size(), 1u);
    EXPECT_EQ (gets[0].method, "GET");
    // Preset and pack purchases post their fields, but a clip's go into the query, user first, and
    // the body stays empty.
    EXPECT_EQ (gets[0].query, "user_id=42&clip_id=7");
    EXPECT_EQ (gets[0].body.getSize(), 0u);
}
