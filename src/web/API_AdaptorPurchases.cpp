// Store purchases by the logged-in user and the marketplace report.
#include "web/API_Adaptor.h"

#include "core/DisplayMessage.h"
#include "plugin/Globals.h"
#include "web/JsonToJuceReader.h"
#include "web/RequestParts.h"
#include "web/WebConnection.h"

namespace
{
enum class Item
{
    pack,
    preset,
    clip
};

// The request of a purchase, or an empty URL (after "Not Logged In!") when nobody is
// logged in.
juce::URL purchaseRequest (Item item, int itemId)
{
    const auto user = request_parts::userId();

    if (user == -1)
    {
        showDisplayMessage ("Not Logged In!");
        return {};
    }

    const char* const path = item == Item::pack ? "/presets/purchase_pack/"
                           : item == Item::preset ? "/presets/purchase/"
                                                  : "/clips/purchase";
    const char* const itemField = item == Item::pack ? "pack_id" : item == Item::preset ? "preset_id" : "clip_id";

    return request_parts::serviceUrl (path)
        .withParameter ("user_id", juce::String (user))
        .withParameter (itemField, juce::String (itemId));
}

// The clip purchase is a GET with its fields in the query.
bool sendsItsFieldsInTheBody (Item item)
{
    return item != Item::clip;
}

// Keeps the reply in the client's store, shows the outcome and keeps the new balance.
// True when the item is the user's afterwards.
bool purchaseOutcome (API_Adaptor& client, Item item, const juce::URL& url, const juce::String& text)
{
    client.handleReply (url, text);

    juce::ValueTree reply ("tree");
    JsonToJuceReader::parse (text, reply);

    if (reply.hasProperty ("balance"))
    {
        // The store's own balance; the account's "balance" is the account strip's.
        const auto balance = (float) (double) reply["balance"];
        apiUserData.getOrCreateChildWithName ("Quarrymart", nullptr).setProperty ("balance", balance, nullptr);
        showDisplayMessage ("Purchase Complete!");
        client.sendChangeMessage();
        return true;
    }

    if (reply.hasProperty ("error_message"))
    {
        const auto message = reply["error_message"].toString();

        if (item != Item::pack && message == "Already Owned")
            return true;

        showDisplayMessage (message);
        return false;
    }

    showDisplayMessage ("Purchase Failed!");
    return false;
}

// Blocks for the reply.
bool purchase (API_Adaptor& client, Item item, int itemId)
{
    const auto url = purchaseRequest (item, itemId);

    if (url.isEmpty())
        return false;

    const auto text = WebConnection::fetchText (url, sendsItsFieldsInTheBody (item), API_Adaptor::purchaseTimeoutMs);
    return purchaseOutcome (client, item, url, text);
}

void purchaseThenReport (API_Adaptor& client, Item item, int itemId, std::function<void (bool)> onDone)
{
    const auto url = purchaseRequest (item, itemId);

    if (url.isEmpty())
    {
        if (onDone != nullptr)
            onDone (false);

        return;
    }

    const API_Adaptor::Ref weakClient (&client);

    client.postThenReport (url, API_Adaptor::purchaseTimeoutMs, [weakClient, item, url, onDone] (const juce::String& text)
    {
        // Only called while the client lives.
        const auto bought = purchaseOutcome (*weakClient.get(), item, url, text);

        if (onDone != nullptr)
            onDone (bought);
    }, sendsItsFieldsInTheBody (item));
}
} // namespace

bool API_Adaptor::purchasePack (int packId)
{
    return purchase (*this, Item::pack, packId);
}

bool API_Adaptor::purchasePreset (int presetId)
{
    return purchase (*this, Item::preset, presetId);
}

bool API_Adaptor::purchaseClip (int clipId)
{
    if (clipId == -1)
        return false;

    return purchase (*this, Item::clip, clipId);
}

void API_Adaptor::purchasePackThenReport (int packId, std::function<void (bool)> onDone)
{
    purchaseThenReport (*this, Item::pack, packId, std::move (onDone));
}

void API_Adaptor::purchasePresetThenReport (int presetId, std::function<void (bool)> onDone)
{
    purchaseThenReport (*this, Item::preset, presetId, std::move (onDone));
}

void API_Adaptor::purchaseClipThenReport (int clipId, std::function<void (bool)> onDone)
{
    if (clipId == -1)
    {
        if (onDone != nullptr)
            onDone (false);

        return;
    }

    purchaseThenReport (*this, Item::clip, clipId, std::move (onDone));
}

void API_Adaptor::reportMarketplacePurchase (int assetId)
{
    // Sent for a user who is not logged in as well, as "-1".
    addRequest (request_parts::serviceUrl ("/presets/QM_asset_purchased/")
                    .withParameter ("user_id", juce::String (request_parts::userId()))
                    .withParameter ("id", juce::String (assetId)),
                1, {});
}
