// The store's catalogue: searches over clips, clip packs, presets and preset packs,
// paging through the current search, and single pack records. All are queued; the
// replies reach the owner by their addresses.
#include "web/API_Adaptor.h"

#include "web/RequestParts.h"

#include <locale>
#include <sstream>

using namespace request_parts;

namespace
{
const char* const clipSearchPath = "/audioclip/search_audio/";
const char* const searchPlatform = "TH Kettlerun";

// At most six significant digits, without trailing zeros or point, whatever the
// process's locale: 80 → "80", 92.5 → "92.5".
juce::String tempoText (float bpm)
{
    std::ostringstream out;
    // A new stream takes the process's global locale, so without this a host set to decimal commas
    // would send "92,5". The digits come from the stream's default precision: 128.1234 goes out as
    // "128.123".
    out.imbue (std::locale::classic());
    out << (double) bpm;
    return out.str();
}

// The clip and clip-pack searches share their fields; only the tempo conditions differ.
juce::URL clipSearchUrl (const char* path, const SearchQuery& query, bool tempoFloors)
{
    auto url = serviceUrl (path)
                   .withParameter ("search", query.searchText)
                   .withParameter ("searchPlatform", searchPlatform);

    // With pages at 0 the page field is left out, whatever page holds.
    if (query.pages > 0)
        url = url.withParameter ("page", juce::String (query.page));

    // The clip search drops a low bound under 80 and a high bound under 85: 79.5 sends nothing, 80
    // sends "80". The pack search passes on every bound but 0, so 60 goes out as "60".
    if (tempoFloors ? query.bpmLow >= 80.0f : query.bpmLow != 0.0f)
        url = url.withParameter ("bpm_low", tempoText (query.bpmLow));

    if (tempoFloors ? query.bpmHigh >= 85.0f : query.bpmHigh != 0.0f)
        url = url.withParameter ("bpm_high", tempoText (query.bpmHigh));

    // Both forms share the one field "artist"; the id wins when a query holds both.
    if (query.artistId != -1)
        url = url.withParameter ("artist", juce::String (query.artistId));
    else if (query.artistName.isNotEmpty())
        url = url.withParameter ("artist", query.artistName);

    if (query.type.isNotEmpty())
        url = url.withParameter ("type", query.type);

    if (query.genre.isNotEmpty())
        url = url.withParameter ("genre", query.genre);

    if (const auto email = userEmail(); email.isNotEmpty())
        url = url.withParameter ("email", email);

    return url;
}

// A pack's own listing starts before its first page: the next page asked for is
// page 1, until a reply's paging is copied in.
void turnToPack (SearchQuery& query, int packId, int kind)
{
    // 0 of 1 lets searchNextPage pass its end test and step to page 1. The fields not set here,
    // such as productName, keep their values from the search before.
    query.packId = packId;
    query.page = 0;
    query.pages = 1;
    query.kind = kind;
    query.searchText = {};
}

// The field name is the caller's because the paths differ: "email" for some, "user_email" for
// others.
juce::URL withEmailIfAny (const juce::URL& url, const char* fieldName)
{
    const auto email = userEmail();
    return email.isNotEmpty() ? url.withParameter (fieldName, email) : url;
}
} // namespace

void API_Adaptor::search (SearchQuery query)
{
    // Kept even for a kind the switch doesn't know; such a query queues nothing but still replaces
    // the current search.
    currentQuery = query;

    switch (currentQuery.kind)
    {
        case 0: searchAudio (currentQuery); break;
        case 1: searchAudioPacks (currentQuery); break;
        case 2: getPresets (currentQuery); break;
        case 3: searchPresetPacks (currentQuery); break;
        default: break;
    }
}

void API_Adaptor::searchNextPage()
{
    // On page 3 of 3 nothing is sent; on 2 of 3 the same query goes out again with page 3.
    if (currentQuery.page >= currentQuery.pages)
        return;

    ++currentQuery.page;
    search (currentQuery);
}

void API_Adaptor::searchAudio (SearchQuery query)
{
    // Callers may come here without search(), so the query is stored again. Its kind is taken as
    // given and must be 0, or searchNextPage would go on with another sort of search.
    currentQuery = query;

    // A pack's listing ignores the query's text, tempo, artist, type and genre.
    if (currentQuery.packId != -1)
    {
        searchAudioInPack (currentQuery.packId, currentQuery.page);
        return;
    }

    addRequest (clipSearchUrl (clipSearchPath, currentQuery, true), 1, {});
}

void API_Adaptor::searchAudioPacks (SearchQuery query)
{
    currentQuery = query;
    stopWorker();
    addRequest (clipSearchUrl ("/pack/search/", currentQuery, false), 1, {});
}

void API_Adaptor::searchAudioInPack (int packId, int page)
{
    stopWorker();

    // page is a copy, so this reset doesn't change the page asked for: moving on from 1 of 3, the
    // request carries 2 while currentQuery goes back to 0 of 1 until the reply's paging arrives.
    turnToPack (currentQuery, packId, 0);

    const auto url = serviceUrl (clipSearchPath)
                         .withParameter ("pack", juce::String (packId))
                         .withParameter ("search", {})
                         .withParameter ("searchPlatform", searchPlatform)
                         .withParameter ("page", juce::String (page));

    addRequest (withEmailIfAny (url, "email"), 1, {});
}

void API_Adaptor::searchPresetPacks (SearchQuery query)
{
    currentQuery = query;

    const auto url = serviceUrl ("/presets/search_packs/")
                         .withParameter ("search", currentQuery.searchText)
                         .withParameter ("product_name", currentQuery.productName)
                         .withParameter ("page", juce::String (currentQuery.page));

    addRequest (withEmailIfAny (url, "email"), 1, {});
}

void API_Adaptor::getPresets (SearchQuery query)
{
    currentQuery = query;

    // Unlike the other searches, this one sends the email field even when it is empty.
    auto url = serviceUrl ("/presets/get_presets/")
                   .withParameter ("product_name", currentQuery.productName)
                   .withParameter ("user_email", userEmail())
                   .withParameter ("page", juce::String (currentQuery.page));

    if (currentQuery.packId != -1)
        url = url.withParameter ("pack_id", juce::String (currentQuery.packId));

    if (currentQuery.searchText.isNotEmpty())
        url = url.withParameter ("search", currentQuery.searchText);

    if (currentQuery.ownedOnly)
        url = url.withParameter ("owned_only", "1");

    addRequest (url, 1, {});
}

void API_Adaptor::getPresetsInPack (int packId)
{
    stopWorker();

    // Kind 2 makes searchNextPage continue through getPresets, which finds the pack by the packId
    // set here and adds the product name still held in currentQuery.
    turnToPack (currentQuery, packId, 2);

    const auto url = serviceUrl ("/presets/get_presets/")
                         .withParameter ("pack_id", juce::String (packId))
                         .withParameter ("search", {})
                         .withParameter ("page", "1");

    addRequest (withEmailIfAny (url, "user_email"), 1, {});
}

void API_Adaptor::getPackInfoByName (const juce::String& packName)
{
    // The single-record requests leave currentQuery alone, so paging through a search can go on
    // after them.
    addRequest (serviceUrl ("/pack/get_pack_info/").withParameter ("name", packName), 1, {});
}

void API_Adaptor::getPackInfo (int packId)
{
    addRequest (serviceUrl ("/pack/get_pack_info/").withParameter ("id", juce::String (packId)), 1, {});
}

void API_Adaptor::getPresetPackByName (const juce::String& productName, const juce::String& packName)
{
    addRequest (serviceUrl ("/presets/get_pack/")
                    .withParameter ("product_name", productName)
                    .withParameter ("pack_name", packName),
                1, {});
}

void API_Adaptor::getPresetPack (int packId)
{
    addRequest (serviceUrl ("/presets/get_pack/").withParameter ("pack_id", juce::String (packId)), 1, {});
}

ApiReply API_Adaptor::listPacks (const juce::String& productName)
{
    // The name loses its maker prefix here, while getPresets and searchPresetPacks send
    // productName just as the query holds it.
    return performRequest (serviceUrl ("/presets/list_packs/").withParameter ("product", withoutMakerPrefix (productName)), false);
}
