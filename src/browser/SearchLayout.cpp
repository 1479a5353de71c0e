/*
 * Runs the search page. A query is sent to the store's client and a local search is started beside
 * it; replies come back later as change messages. Those are walked from the newest back, and the
 * first of a known kind, if not yet handled, updates the page: new results go through the merge
 * step, a purchase marks matching items owned, a download goes to the owner. The same replies set
 * the shared online flag, which drives the offline notice and its badge. Replaced result trees are
 * taken apart in small time slices. The query, with its kind and page, lives in the client, so
 * whoever changes it must do so before calling newSearch().
 */
#include "browser/SearchLayout.h"

#include "core/InternalPlugin.h"
#include "core/MessageSlices.h"
#include "library/LibraryManager.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "web/API_Adaptor.h"
#include "web/ServiceAddress.h"

namespace
{
const juce::Identifier searchPageIdName ("id");
const juce::Identifier searchPageNameName ("name");
const juce::Identifier searchPageOwnedName ("owned");
const juce::Identifier searchPageBalanceName ("balance");

// Typed into the search box in any letter case, this word counts as no search text.
constexpr const char* searchPagePlaceholder = "search";
constexpr const char* searchPageSamplePlayerName = "Sample Player";

// The replies the page acts on, by the path they were asked at.
enum class SearchPageReply
{
    unknown,
    clipSearch,
    clipPackSearch,
    presetSearch,
    presetPackSearch,
    purchases,
    presetPack,
    clipPackInfo,
    clipPurchase,
    presetPurchase,
    download
};

// Sorts a reply by where it was asked. An address starting with "file" is a download and is tested
// first, as it would fail the service root test. For the rest the root is cut off and what remains
// must equal a known path exactly, so the final slash counts: "/presets/purchase/" has one and
// "/clips/purchase" has none.
SearchPageReply searchPageReplyKind (const ApiReply& reply)
{
    const auto address = requestAddressOf (reply.url);

    if (address.startsWith ("file"))
        return SearchPageReply::download;

    const auto root = getServiceRoot();

    if (! address.startsWith (root))
        return SearchPageReply::unknown;

    const auto path = address.substring (root.length());

    static const std::pair<const char*, SearchPageReply> known[] = {
        { "/audioclip/search_audio/", SearchPageReply::clipSearch },
        { "/pack/search/", SearchPageReply::clipPackSearch },
        { "/presets/get_presets/", SearchPageReply::presetSearch },
        { "/presets/search_packs/", SearchPageReply::presetPackSearch },
        { "/customer/get_purchases/", SearchPageReply::purchases },
        { "/presets/get_pack/", SearchPageReply::presetPack },
        { "/pack/get_pack_info/", SearchPageReply::clipPackInfo },
        { "/clips/purchase", SearchPageReply::clipPurchase },
        { "/presets/purchase/", SearchPageReply::presetPurchase },
    };

    for (const auto& [knownPath, kind] : known)
        if (path == knownPath)
            return kind;

    return SearchPageReply::unknown;
}

// Replies to what the page asks the store while browsing: searches, listings and
// pack records. Purchases speak for themselves, and downloads come from other hosts.
bool searchPageTellsReachability (SearchPageReply kind)
{
    // There is no default case, so the compiler can warn when a new kind is added to the enum and
    // not sorted here.
    switch (kind)
    {
        case SearchPageReply::clipSearch:
        case SearchPageReply::clipPackSearch:
        case SearchPageReply::presetSearch:
        case SearchPageReply::presetPackSearch:
        case SearchPageReply::purchases:
        case SearchPageReply::presetPack:
        case SearchPageReply::clipPackInfo:
            return true;

        case SearchPageReply::unknown:
        case SearchPageReply::clipPurchase:
        case SearchPageReply::presetPurchase:
        case SearchPageReply::download:
            return false;
    }

    return false;
}

// Reads a whole number from a reply field. Only a missing field gives the fallback; a value that
// is there is converted, so a text "3" gives 3 and an empty text gives 0.
int searchPageIntOr (const juce::var& value, int fallback)
{
    return value.isVoid() ? fallback : (int) value;
}
} // namespace

//==============================================================================
SearchLayout::SearchLayout (InternalPlugin* ownerToSearchFor)
    : sharedData (MySharedData::getInstance()),
      table (results),
      searchCols (ownerToSearchFor)
{
    hueShift = 0.01f;
    saturationFactor = 1.01f;
    brightnessFactor = 0.95f;
    baseHueShift = 0.02f;

    setName ("search layout");

    owner = ownerToSearchFor;

    if (auto* library = sharedData->getLibraryManager())
        api = &library->webClient;

    addAndMakeVisible (searchCols);
    searchCols.setTree (results);

    // Added hidden; updateOfflineNotice() shows it while the shared flag says offline.
    addChildComponent (offlineNotice);
    offlineNotice.onRetry = [this] { newSearch(); };

    api->currentQuery.productName = owner->getName();

    addAndMakeVisible (searchBox);
    searchBox.setEditable (true, false, false);
    searchBox.addListener (this);

    addAndMakeVisible (table);
    table.setColumns ({ "name", "user_name" });

    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (false);

    modeButton.setTooltip ("Search Audio or Presets");
    modeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    modeButton.setToggleState (false, juce::dontSendNotification);
    modeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff00008b));
    modeButton.setColour (StyleSheet::controlColorId, juce::Colour (0x330000ff));
    modeButton.setButtonText ("Presets");
    addChildComponent (modeButton);
    modeButton.addListener (this);

    // The icons come from the application's own style sheet. Under another look and feel the cast
    // gives null and the button stays without images.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        libraryButton.setImages (&sheet->libraryIcon, nullptr, nullptr, nullptr, &sheet->libraryOnIcon);

    libraryButton.setTooltip ("Search online or local presets");
    libraryButton.setClickingTogglesState (true);
    libraryButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    libraryButton.setColour (StyleSheet::controlColorId, juce::Colours::transparentBlack);
    addAndMakeVisible (libraryButton);
    libraryButton.addListener (this);
    libraryButton.setVisible (false);

    // The client belongs to the library, not to the page, so the destructor must take the page off
    // its listener list again.
    api->addChangeListener (this);
    table.addChangeListener (this);

    // The copy refers to the same tree data as the table's, and JUCE keeps listeners on the tree
    // object they were added to. The member must therefore live as long as the page wants to hear
    // of changes, including those to the focused item's children.
    focused = table.focusedItem;
    focused.addListener (this);

    audioMode = owner->audioFlag;
    updateModeButton();

    setInterceptsMouseClicks (true, true);
    addMouseListener (this, true);

    // newSearch() below sends currentQuery as it stands, so the kind has to be set before it. Kind
    // 2 lists presets; the sample player starts with kind 0, which the mode button shows as
    // "Audio".
    api->currentQuery.kind = 2;

    if (owner->getName() == searchPageSamplePlayerName)
    {
        audioMode = true;
        api->currentQuery.kind = 0;
        modeButton.setButtonText ("Audio");
        modeButton.setVisible (false);
    }

    offlineNotice.setAudioMode (audioMode);
    newSearch();
    updateModeButton();
}

// The listeners come off first, so that neither the client nor the table can call into a page that
// is partly destroyed.
SearchLayout::~SearchLayout()
{
    api->removeChangeListener (this);
    owner->apiClient.removeChangeListener (this);
    focused.removeListener (this);
    table.removeChangeListener (this);
    searchBox.removeListener (this);
    stopTimer();
    stopLocalPass();
}

//==============================================================================
void SearchLayout::clearResults()
{
    // Held here, the old tree outlives the views' hold on it, which they drop as they
    // follow the new one.
    if (results.getNumChildren() > 0)
    {
        retiredTrees.add (results);

        if (! retiredPacer.isTimerRunning())
            retiredPacer.startTimer (MessageSlices::nextSliceDelayMs);
    }

    // Assigning a new tree leaves the old root whole for whoever still holds it, and JUCE tells
    // the listeners on this tree object that it was redirected. Removing the children one by one
    // would send a message for each instead.
    results = juce::ValueTree ("Results");
}

// Frees the retired trees depth first, using the list as a stack: a tree with children pushes its
// last child on top of itself and is met again once that child is gone. A root with pack A holding
// items 1 and 2 goes in the order 2, 1, A, root. The list is the whole state of the work, so a
// call that runs out of time can return between two trees and the next one carries on from the
// top.
void SearchLayout::releaseRetiredSlice()
{
    const MessageSlices::Budget budget;

    while (! retiredTrees.isEmpty())
    {
        if (! budget.timeLeft())
            return;

        auto& tree = retiredTrees.getReference (retiredTrees.size() - 1);
        auto parent = tree.getParent();
        // The list's reference, and its parent's while attached.
        const bool shared = tree.getReferenceCount() > (parent.isValid() ? 2 : 1);

        // Nothing else holds it: its children go first, from the last, so each tree
        // freed is a leaf and its parent's messages walk nothing below it.
        if (! shared && tree.getNumChildren() > 0)
        {
            // Adding may move the list's storage, which leaves the reference to the current tree
            // dangling. The loop must start over here and fetch it again.
            retiredTrees.add (tree.getChild (tree.getNumChildren() - 1));
            continue;
        }

        // A leaf, or a tree held elsewhere (a view, a listener): that one leaves its
        // parent whole, as freeing the parent would have left it.
        if (parent.isValid())
        {
            // Children are pushed from the end, so the tree is normally its parent's last child
            // and can go by index. Removing by tree has to search the parent's children first.
            const auto last = parent.getNumChildren() - 1;

            if (parent.getChild (last) == tree)
                parent.removeChild (last, nullptr);
            else
                parent.removeChild (tree, nullptr);
        }

        retiredTrees.removeLast();
    }

    retiredPacer.stopTimer();
}

// Starts a search with the client's current query. Clearing comes first, since clearing after the
// searches would throw away whatever they had already added. awaitingStore must be set before the
// notice is updated, because the notice is handed that value.
void SearchLayout::newSearch()
{
    clearResults();
    searchLocal();
    api->search (api->currentQuery);
    awaitingStore = true;
    updateOfflineNotice();
    updateModeButton();
}

void SearchLayout::updateModeButton()
{
    // Kinds 2 and 3 are the preset kinds; any other kind is shown as "Audio".
    const auto kind = api->currentQuery.kind;
    const bool presets = kind == 2 || kind == 3;

    modeButton.setButtonText (presets ? "Presets" : "Audio");
    modeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (presets ? 0xffff4500 : 0xff008080));
    modeButton.setVisible (! libraryButton.getToggleState() && audioMode);
    resized();
}

// Marks items with this id as owned at any depth and asks the client for their fresh records, as a
// clip when the item has a "title" and as a preset otherwise. It does not stop at the first match,
// so an item listed in several places is marked in each. An item without an id reads as 0, so id
// must be 1 or more, which the caller checks.
void SearchLayout::markOwned (juce::ValueTree tree, int id)
{
    for (auto child : tree)
    {
        if ((int) child[searchPageIdName] == id)
        {
            child.setProperty (searchPageOwnedName, true, nullptr);

            if (child.hasProperty ("title"))
                api->getAudioInfo (id, false, false);
            else
                api->getPreset (id);
        }

        markOwned (child, id);
    }
}

//==============================================================================
void SearchLayout::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // More than twice as wide as high: the controls take the left quarter and the table the rest.
    // Otherwise the controls sit in one row above the columns.
    if (w > 2 * h)
    {
        // For a page of 1000 × 400, w8 is 992 and quarter is 248. The library button spans x 4 to
        // 34, the mode button 34 to 79 and the search box 79 to 244. The results start at 256 and
        // are 740 wide, which leaves 4 pixels at the right edge.
        const int w8 = w - 8;
        const float quarter = (float) w8 / 4.0f;

        libraryButton.setBounds (4, 4, 30, 20);
        modeButton.setVisible (audioMode);
        modeButton.setBounds (libraryButton.getRight(), 4, 45, 20);
        searchBox.setBounds (modeButton.getRight(), 4, (int) (quarter - (float) modeButton.getRight() - 4.0f), 20);
        juce::Rectangle<int> right ((int) (quarter + 8.0f), 4, (int) ((float) w8 * 0.75f - 4.0f), h - 8);

        // The notice takes its strip off the top of the results area, so the table has to be
        // placed after it.
        if (offlineNotice.isVisible())
        {
            offlineNotice.setBounds (right.removeFromTop (offlineNotice.getHeightForWidth (right.getWidth())));
            right.removeFromTop (4);
        }

        table.setBounds (right);
        // Nothing else shows results in a wide page.
        table.setVisible (true);
        return;
    }

    if (libraryButton.isVisible())
        libraryButton.setBounds (0, 0, 25, 20);

    // A page 400 wide puts the search box at x 100 to 300 and the mode button at 304 to 344; the
    // content starts at y 24, or below the notice when that is shown.
    searchBox.setBounds (w / 4, 0, w / 2, 20);
    modeButton.setBounds (searchBox.getRight() + 4, 0, 40, 20);

    int y = searchBox.getBottom() + 4;

    if (offlineNotice.isVisible())
    {
        offlineNotice.setBounds (0, y, w, offlineNotice.getHeightForWidth (w));
        y = offlineNotice.getBottom() + 4;
    }

    // The table and the columns get the same area, so one of them has to be hidden: in this layout
    // it is the table.
    table.setBounds (0, y, w, h - y);
    searchCols.setBounds (0, y, w, h - y);
    table.setVisible (false);
}

// While the client's thread runs, an answer may still come, so the badge waits until it is idle.
bool SearchLayout::isOfflineBadgeShown() const
{
    return ! sharedData->onlineFlag && api != nullptr && ! api->isThreadRunning();
}

juce::Rectangle<int> SearchLayout::getOfflineBadgeBounds() const
{
    if (! isOfflineBadgeShown() || ! offlineNotice.isVisible())
        return {};

    // The notice gives the area in its own coordinates; adding its position turns it into the
    // page's.
    return offlineNotice.getBadgeArea() + offlineNotice.getPosition();
}

void SearchLayout::paintOverChildren (juce::Graphics& g)
{
    if (! isOfflineBadgeShown())
        return;

    // Painting keeps the badge moving: each tick asks for a repaint, and while the client is idle
    // the tick also stops the timer, so the repaint starts it anew. Once the badge is no longer
    // painted, nothing restarts it.
    if (! isTimerRunning())
        startTimer (badgeTimerMs);

    // Painted over the results it would hide rows and cards: it waits for the notice,
    // which the next tick shows when the shared flag went down under another page.
    const auto box = getOfflineBadgeBounds();

    if (box.isEmpty())
        return;

    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (juce::Font (14.0f));
    g.drawFittedText (getOfflineBadgeText (juce::Time::currentTimeMillis()), box, juce::Justification::centred, 1, 1.0f);
}

// Each second runs through one to four dots: 0 to 299 ms give one, 300 to 599 two, 600 to 899
// three and the last 100 ms four. At 650 ms, 650 / 300 is 2, so the text is "... Offline ...".
juce::String SearchLayout::getOfflineBadgeText (juce::int64 millis)
{
    const auto dots = juce::String::repeatedString (".", 1 + (int) ((millis % 1000) / 300));
    return dots + " Offline " + dots;
}

// Repaints the badge and brings the notice in line with the shared flag. The two disagree exactly
// when the notice's visibility equals the online flag, as it should be visible only when offline.
void SearchLayout::timerCallback()
{
    repaint();

    // The flag is shared: the notice, and with it the badge's row, follows it here too.
    if (offlineNotice.isVisible() == sharedData->onlineFlag)
        updateOfflineNotice();

    // The client gave up without an answer (a stopped request stores none): nothing
    // more will come of the search the notice waits for.
    if (awaitingStore && api->requests.size() == 0 && ! api->isThreadRunning())
    {
        awaitingStore = false;
        updateOfflineNotice();
    }

    // With the client idle there is nothing more to watch. If the badge is still due, the repaint
    // asked for above starts the timer again.
    if (! api->isThreadRunning())
        stopTimer();
}

//==============================================================================
void SearchLayout::labelTextChanged (juce::Label* label)
{
    if (label != &searchBox)
        return;

    auto& query = api->currentQuery;
    const auto text = searchBox.getText();

    if (text.equalsIgnoreCase (searchPagePlaceholder))
    {
        // Without a search text before, the placeholder changes nothing, so the shown results stay
        // and no request is sent.
        if (query.searchText.isEmpty())
            return;

        query.searchText = {};
    }
    else
    {
        // A new text starts a new listing. If the old page and pack were kept, a search typed on
        // page 3 would ask for page 3 of the new results, within the old pack.
        query.searchText = text;
        query.page = 1;
        query.packId = -1;
    }

    newSearch();
}

void SearchLayout::buttonClicked (juce::Button* button)
{
    if (button == &libraryButton)
        updateModeButton();
    else if (button != &modeButton)
        return;

    // The kind stays: only a new page and a pack's listing change it.
    newSearch();
}

void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == api)
        handleApiChange();
    else if (source == &table)
        handleTableChoice();

    if (api->currentQuery.searchText.isEmpty())
        updateModeButton();
}

// Tests and records in one step: the first call for a reply returns false and later ones return
// true, so call it only when about to act on the reply. The time received is part of the key
// because the same request can be sent again, and its new answer must count as new.
bool SearchLayout::wasHandled (const ApiReply& reply)
{
    const auto address = requestTextOf (reply.url);

    for (const auto& handled : handledReplies)
        if (handled.receivedAt == reply.receivedAt && handled.address == address)
            return true;

    handledReplies.add ({ address, reply.receivedAt });
    return false;
}

// Adds an empty "packs" child to the results when there is none. The returned tree is invalid when
// no pack has this name.
juce::ValueTree SearchLayout::findResultPack (const juce::String& name)
{
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);
    return packs.getChildWithProperty (searchPageNameName, name);
}

// Sets the shared online flag from the newest reply that says something about the store. Older
// ones are not looked at, as they may tell of a state that has passed.
void SearchLayout::noteStoreReachability (const std::vector<ApiReply>& stored)
{
    for (auto reply = stored.rbegin(); reply != stored.rend(); ++reply)
    {
        if (! searchPageTellsReachability (searchPageReplyKind (*reply)))
            continue;

        const auto address = requestTextOf (reply->url);

        // An answer already counted must not set the flag again: the flag is shared and may have
        // been changed elsewhere since.
        if (reply->receivedAt == lastStoreAnswer.receivedAt && address == lastStoreAnswer.address)
            return;

        lastStoreAnswer = { address, reply->receivedAt };
        // A request the store did not answer is stored with an empty text.
        sharedData->onlineFlag = reply->replyText.trim().isNotEmpty();
        awaitingStore = false;
        updateOfflineNotice();
        return;
    }
}

void SearchLayout::updateOfflineNotice()
{
    const auto offline = ! sharedData->onlineFlag;
    offlineNotice.setWaiting (awaitingStore);

    // The notice takes room from the results, so a new layout is needed when it comes or goes, and
    // only then.
    if (offlineNotice.isVisible() != offline)
    {
        offlineNotice.setVisible (offline);
        resized();
    }

    // The badge follows the flag too.
    repaint();
}

// Called for each change message of the client, which does not say what changed. So it looks
// through the stored replies itself, skips unknown kinds and acts on one reply at most.
// Reachability is noted before that, as it has its own memory of what was seen and does not depend
// on wasHandled().
void SearchLayout::handleApiChange()
{
    if (api->replies.size() > maxStoredReplies)
        api->purgeOldReplies();

    const auto stored = api->replies.copyAll();
    noteStoreReachability (stored);
    juce::ValueTree newResults;

    // Forget what the client no longer holds, so the list stays as short as its store.
    handledReplies.removeIf ([&stored] (const HandledReply& handled)
                             {
                                 return std::none_of (stored.begin(), stored.end(), [&handled] (const ApiReply& r)
                                                      { return r.receivedAt == handled.receivedAt
                                                               && requestTextOf (r.url) == handled.address; });
                             });

    for (auto reply = stored.rbegin(); reply != stored.rend(); ++reply)
    {
        const auto kind = searchPageReplyKind (*reply);

        if (kind == SearchPageReply::unknown)
            continue;

        // The newest known reply decides; once handled, later change messages leave it.
        if (wasHandled (*reply))
            break;

        const auto& tree = reply->tree;

        switch (kind)
        {
            case SearchPageReply::clipSearch:
            case SearchPageReply::presetSearch:
                // Shows the text the results belong to. It is set without notification because
                // labelTextChanged() would otherwise start another search.
                if (searchBox.getText() != api->currentQuery.searchText)
                    searchBox.setText (api->currentQuery.searchText, juce::dontSendNotification);

                newResults = tree;
                break;

            case SearchPageReply::clipPackSearch:
            case SearchPageReply::purchases:
                newResults = tree;
                break;

            case SearchPageReply::presetPack:
            case SearchPageReply::clipPackInfo:
            {
                newResults = tree;
                const bool clipPack = kind == SearchPageReply::clipPackInfo;

                // A clip pack carries its name as "pack_name", while the lookup below goes by
                // "name". newResults and tree refer to the same data, so the property is visible
                // through both.
                if (clipPack && newResults.hasProperty ("pack_name"))
                    newResults.setProperty (searchPageNameName, newResults["pack_name"], nullptr);

                if (clipPack ? tree.hasProperty ("pack_name") : tree.hasProperty (searchPageNameName))
                {
                    auto pack = findResultPack (newResults[searchPageNameName].toString());

                    if (auto* library = sharedData->getLibraryManager())
                        library->addPack (clipPack ? juce::String (searchPageSamplePlayerName) : owner->getName(), newResults);

                    // Replaces the properties of the pack already shown and leaves its children
                    // alone. When the lookup returned the very same tree there is nothing to copy.
                    if (pack.isValid() && pack != newResults)
                        pack.copyPropertiesFrom (newResults, nullptr);
                }
                break;
            }

            case SearchPageReply::clipPurchase:
            case SearchPageReply::presetPurchase:
            {
                const auto field = kind == SearchPageReply::clipPurchase ? "clip_id" : "preset_id";
                const auto id = searchPageIntOr (tree[field], -1);

                // A reply without the field gives -1 and one with an empty value gives 0. Neither
                // may reach markOwned(), where 0 would match items that have no id.
                if (id >= 1)
                    markOwned (results, id);
                break;
            }

            case SearchPageReply::download:
                owner->handleApiReply (*reply);
                break;

            case SearchPageReply::presetPackSearch:
            case SearchPageReply::unknown:
                break;
        }

        // The store's own page numbers replace those in the query, a missing number counting as 1.
        // A reply without this child leaves them as they are.
        if (const auto pagination = tree.getChildWithName ("pagination"); pagination.isValid())
        {
            api->currentQuery.page = searchPageIntOr (pagination["page"], 1);
            api->currentQuery.pages = searchPageIntOr (pagination["pages"], 1);
        }

        updateModeButton();
        break;
    }

    // newResults still refers to the reply's own tree, and a tree can have only one parent, so the
    // merge gets a deep copy. It gets an invalid tree when the message brought no results, such as
    // after a purchase or a download.
    if (searchCols.isVisible())
        mergeResults (newResults.isValid() ? newResults.createCopy() : juce::ValueTree());
}

void SearchLayout::handleTableChoice()
{
    const auto entry = table.getFocusedEntry();
    const auto name = entry[searchPageNameName].toString();

    // With no entry focused the name is empty and nothing is loaded.
    if (name.isNotEmpty())
        owner->loadPresetByName (name);
}

void SearchLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    handleFocusedChange (property);
}

// Follows changes to the focused item. A new "balance" is taken as the sign of a purchase: the
// item becomes owned and its row in the table is brought up to date.
void SearchLayout::handleFocusedChange (const juce::Identifier& property)
{
    auto child = focused.getChild (0);

    if (property == searchPageBalanceName)
    {
        // When this changes the value, the listener is called again from inside this line, now
        // with "owned", and that nested call reaches the last test of this method.
        if (child.isValid())
            child.setProperty (searchPageOwnedName, true, nullptr);

        if (const auto selected = table.getList().getSelectedRow(); selected >= 0)
        {
            auto row = table.tree.getChild (selected);

            // The selection may have moved to another row since, so the ids are compared before
            // the row is overwritten.
            if (row.isValid() && row[searchPageIdName] == child[searchPageIdName])
                row.copyPropertiesFrom (child, nullptr);
        }

        table.refresh();

        // The button is updated from a later message, by which time the page may be gone; the safe
        // pointer is then null and nothing is done.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SearchLayout> (this)]
                                         {
                                             if (safe != nullptr)
                                                 safe->updateModeButton();
                                         });
    }

    // The owner takes over the item's record only if its state carries the same id, so changes to
    // another focused item do not touch what it has loaded.
    if (property == searchPageOwnedName && child.isValid()
        && (int) owner->getStateTree()[searchPageIdName] == (int) child[searchPageIdName])
        owner->mergePresetInfo (child);
}
