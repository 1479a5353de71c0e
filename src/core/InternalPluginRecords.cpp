// The store's preset records filed into the local ones, and the one pass over the
// replies of the processor's web client.
#include "core/InternalPlugin.h"

#include "core/DisplayMessage.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "web/ServiceAddress.h"

namespace
{
namespace storeRecords
{
const juce::Identifier name ("name"), pack ("pack"), id ("id"), owned ("owned"), version ("product_version"),
    product ("product_name"), balance ("balance"), email ("email"), downloadLink ("download_link");

// Store bookkeeping that has no meaning in a local record.
const char* const droppedKeys[] = { "presetGroup",   "preset_group",       "group",
                                    "userEmail",     "pluginVersion",      "quarymart_asset_id",
                                    "quarrymart_producer_name" };

int idOf (const juce::ValueTree& tree)
{
    return tree.hasProperty (id) ? (int) tree[id] : -1;
}

float versionOf (const juce::ValueTree& tree)
{
    return (float) (double) tree.getProperty (version, 0.0);
}

// Copies one property of the incoming record t into the local record r.
void copyRecordProperty (juce::ValueTree& r, const juce::ValueTree& t, const juce::Identifier& key)
{
    const auto keyText = key.toString();
    const auto& value = t[key];

    if (keyText.equalsIgnoreCase ("state") || keyText.equalsIgnoreCase ("dirty"))
        return;

    if ((keyText.equalsIgnoreCase ("name") || keyText.equalsIgnoreCase ("preset_name")) && value.toString().isEmpty())
        return;

    if (keyText.equalsIgnoreCase ("id"))
    {
        if (! r.hasProperty (id))
            r.setProperty (key, value, nullptr);

        return;
    }

    if (keyText.equalsIgnoreCase ("owned"))
    {
        // Ownership is only ever gained.
        if (! (bool) r[owned] && (bool) value)
            r.setProperty (owned, true, nullptr);

        return;
    }

    // A link to a preset file is the store's own; the local record keeps its link.
    if (key == downloadLink && value.toString().endsWith ("fx"))
        return;

    if (r[key].toString() != value.toString())
        r.setProperty (key, value, nullptr);
}

// The request address a reply answers: its URL without the parameters.
bool answers (const ApiReply& reply, const char* path)
{
    return reply.url.toString (false) == getServiceRoot() + path;
}
} // namespace storeRecords
} // namespace

void InternalPlugin::mergePresetInfo (juce::ValueTree incoming)
{
    using namespace storeRecords;

    // The load-save thread holds the lock while it applies or saves: a record filed
    // meanwhile would be lost or half written, so it is skipped, not waited for.
    const juce::ScopedTryLock tryLock (pluginLock);

    if (! tryLock.isLocked() || ! incoming.isValid())
        return;

    const auto presetName = incoming[name].toString();

    if (presetName.isEmpty() || incoming[product].toString() != getName() || ! incoming.hasProperty (id))
        return;

    auto local = createPresetTree (presetName);

    if (local == incoming)
        return;

    if (idOf (local) != -1 && idOf (local) != idOf (incoming))
        return;

    if (incoming.getType().toString().equalsIgnoreCase ("asset"))
    {
        if (local[name].toString().equalsIgnoreCase (presetName)
            && local[pack].toString().equalsIgnoreCase (incoming[pack].toString()))
            local.copyPropertiesAndChildrenFrom (incoming, nullptr);

        return;
    }

    const auto localVersion = versionOf (local);
    const auto storeVersion = versionOf (incoming);

    if (localVersion > storeVersion && localVersion > 1.0f)
        return;

    // A newer file is in the store. The local one stays until that one has arrived:
    // it is still the user's preset if the download fails, and once there, the
    // newer file is the one a lookup finds.
    if (storeVersion > localVersion && localVersion > 1.0f)
        downloadPresetOnce (local[name].toString());

    for (int i = 0; i < incoming.getNumProperties(); ++i)
        copyRecordProperty (local, incoming, incoming.getPropertyName (i));

    for (const auto* key : droppedKeys)
        local.removeProperty (key, nullptr);

    sendChangeMessage();
}

void InternalPlugin::handleApiReplies()
{
    if (apiClient.replies.size() > 9)
        apiClient.purgeOldReplies();

    const auto stored = apiClient.replies.copyAll();

    // Newest first. Each reply leaves the client before it is handled, so a change
    // message sent while a handler runs cannot hand it over a second time.
    for (auto reply = stored.rbegin(); reply != stored.rend(); ++reply)
    {
        apiClient.removeReply (*reply);

        // A refused upload is still the processor's to report.
        if (! reply->tree.hasProperty ("error_message") || storeRecords::answers (*reply, API_Adaptor::audioUploadPath))
            handleStoredReply (*reply);
    }
}

void InternalPlugin::handleStoredReply (const ApiReply& reply)
{
    using namespace storeRecords;

    const auto& tree = reply.tree;

    if (reply.url.toString (false).startsWith ("file"))
    {
        handleFinishedDownload (reply);
        handleDownload (reply);
    }
    else if (answers (reply, "/registration/get_user_info/"))
    {
        // A record read by id may be another user's: only the logged-in user's own
        // record fills the user data.
        if (tree[email].toString().equalsIgnoreCase (sharedData->getUserEmail()))
            sharedData->setUserData (tree);
    }
    else if (answers (reply, "/presets/get_pack/"))
    {
        if (const auto packName = tree[name].toString(); packName.isNotEmpty())
        {
            auto entry = packs.getOrCreateChildWithName (juce::Identifier (packName), nullptr);

            if (idOf (tree) == -1)
                entry.setProperty (id, -1, nullptr);
            else
                entry.copyPropertiesAndChildrenFrom (tree, nullptr);
        }

        handleApiReply (reply);
    }
    else if (answers (reply, "/presets/get_preset/"))
    {
        if (const auto record = tree.getChild (0); record.isValid())
        {
            mergePresetInfo (record);
            handleApiReply (reply);
        }
        else if (meta.hasProperty (id))
        {
            // The store does not know the preset by that id: ask once more by name.
            meta.removeProperty (id, nullptr);
            requestPresetInfo (false);
        }
    }
    else if (answers (reply, "/audioclip/get_audio_info/"))
    {
        if (tree.isValid() && idOf (tree) == getAssetId())
            applyAssetReply (tree);

        handleApiReply (reply);
    }
    else if (answers (reply, API_Adaptor::audioUploadPath))
    {
        handleApiReply (reply);
    }
    else if (answers (reply, "/presets/purchase/") || answers (reply, "/clips/purchase"))
    {
        if (tree.hasProperty (balance))
            sharedData->userData.setProperty (balance, (int) tree[balance], nullptr);

        handleApiReply (reply);
    }
    else if (answers (reply, "/presets/update/") || answers (reply, "/presets/upload_preset/"))
    {
        mergePresetInfo (tree.getChild (0));

        // A request that failed brings no text: the preset did not reach the store.
        if (reply.replyText.isNotEmpty())
            showDisplayMessage ("Preset Saved");
    }
}

void InternalPlugin::handleFinishedDownload (const ApiReply& reply)
{
    const auto& path = reply.replyText;

    // Only ".fx", as written: the store's preset files have no other spelling.
    if (! path.endsWith (".fx"))
        return;

    const auto fileName = presetNameOfPath (path);
    importDownloadedPreset (fileName);

    // The file carries the requested name as a file name: "Kick: Snare" arrives as
    // "Kick Snare.fx".
    const auto wanted = lastRequestedPreset;

    if (wanted.isEmpty() || (wanted != fileName && presetFileNameFor (wanted) != fileName))
        return;

    // Cleared first: the load refuses the name it was last asked for.
    lastRequestedPreset.clear();

    if (getPresetFile (wanted).existsAsFile())
        loadPresetByName (wanted);
}
