// The store's record of the current preset's audio clip, and the requests that fill it.
#include "core/InternalPlugin.h"

#include "core/WebLinks.h"

namespace
{
// Keeps the current clip's details as properties of one child of meta, which the getters read to
// give an id, an address and a local file. A request clears that child down to its id and asks
// apiClient; an accepted reply is copied back in, a missing file is downloaded and listeners are
// told.
const juce::Identifier assetId ("asset"), idId ("id"), ownedId ("owned");
} // namespace

juce::ValueTree InternalPlugin::getAssetTree()
{
    // A ValueTree is a handle to shared data, so writes through the returned copy land in meta.
    // Even a plain read adds the child if it is absent.
    return meta.getOrCreateChildWithName (assetId, nullptr);
}

int InternalPlugin::getAssetId()
{
    const auto asset = getAssetTree();
    return asset.hasProperty (idId) ? (int) asset[idId] : -1;
}

juce::String InternalPlugin::assetAddress()
{
    const auto asset = getAssetTree();

    // The first one present wins, even when empty.
    for (const auto* key : { "download_link", "audio_link", "preview_link" })
        if (asset.hasProperty (key))
            return asset[key].toString();

    return {};
}

juce::URL InternalPlugin::getAssetUrl()
{
    // Read before the request below, which strips the link properties from the tree.
    const auto address = assetAddress();

    if (address.contains ("vivov-arazad"))
        requestAssetInfo (false);

    return juce::URL (address);
}

juce::File InternalPlugin::getAssetFile()
{
    const auto address = assetAddress();
    return address.isEmpty() ? juce::File() : localFileForUrl (juce::URL (address));
}

void InternalPlugin::requestAssetInfo (bool waitForReply)
{
    if (! meta.isValid())
        return;

    const auto id = getAssetId();

    // Without an id the clip is looked up by file name: a bank "Kick" asks for "Kick_sample.flac".
    if (id == -1)
    {
        if (meta.hasProperty ("SampleBankName"))
            applyAssetReply (apiClient.getAudioInfoByName (meta["SampleBankName"].toString() + "_sample.flac", true, {}));

        return;
    }

    // The id stays: it is what the dispatcher matches the queued reply against.
    auto asset = getAssetTree();

    // Runs backwards because each removal shifts the later properties down by one.
    for (int i = asset.getNumProperties(); --i >= 0;)
        if (asset.getPropertyName (i) != idId)
            asset.removeProperty (asset.getPropertyName (i), nullptr);

    apiClient.getAudioInfo (id, waitForReply, true);

    if (waitForReply)
    {
        const auto reply = apiClient.replies.getLast();

        // The last reply may belong to another request, so its id has to match.
        if (reply.tree.hasProperty (idId) && (int) reply.tree[idId] == id)
            applyAssetReply (reply.tree);
    }
}

void InternalPlugin::applyAssetReply (juce::ValueTree record)
{
    if (! record.isValid() || ! record.hasProperty (idId) || (int) record[idId] == -1)
        return;

    auto asset = getAssetTree();
    const auto current = getAssetId();

    // With no id stored, any valid record is taken and brings its own; with 12 stored, a record
    // for 15 is dropped.
    if (current != -1 && current != (int) record[idId])
        return;  // another clip's record

    for (int i = 0; i < record.getNumProperties(); ++i)
    {
        const auto key = record.getPropertyName (i);

        if (key.toString().equalsIgnoreCase ("owned"))
            asset.setProperty (ownedId, true, nullptr);
        else
            asset.setProperty (key, record[key], nullptr);
    }

    // The record was just filed: its own address is fetched, without asking for it again.
    if (! getAssetFile().existsAsFile())
        apiClient.downloadUrl (juce::URL (assetAddress()));

    // Sent whether or not a download was started.
    sendChangeMessage();
}

void InternalPlugin::requestPresetInfo (bool waitForReply)
{
    if (! isRoot || ! meta.isValid())
        return;

    auto presetName = meta["name"].toString();

    // "preset_name" counts only when "name" is missing or empty.
    if (presetName.isEmpty())
        presetName = meta["preset_name"].toString();

    if (presetName.isEmpty())
        return;

    apiClient.getPresetByName (getName(), presetName, waitForReply);
}
