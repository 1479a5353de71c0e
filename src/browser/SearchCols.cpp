/*
 * Shows search results in two columns, packs on the left and the selected pack's presets or clips
 * on the right. Additions to the followed results tree lead to a refresh of the pack cards or a
 * new row, and presses on cards and rows select, download, buy or load. Scrolling and the "more"
 * button ask the web client for further pages, steered by its shared currentQuery. Tree callbacks
 * may come from other threads, so they are passed on to the message thread before they touch
 * columns or the library.
 */
#include "browser/SearchCols.h"

#include "browser/PropertiesBox.h"
#include "browser/SearchColsPacks.h"
#include "browser/SearchColsPresets.h"
#include "core/InternalPlugin.h"
#include "core/WebLinks.h"
#include "library/LibraryManager.h"
#include "plugin/MySharedData.h"
#include "web/API_Adaptor.h"

namespace
{
constexpr juce::uint32 searchColsMoreColour = 0xff008000;

// Where a record's store link lands; File() when it names no file of ours.
juce::File searchColsLocalFile (const juce::ValueTree& record)
{
    const auto link = getStoreLink (record);
    return link.isEmpty() ? juce::File() : localFileForUrl (link);
}

// An invalid tree has no properties and so gives the fallback too, which lets callers pass the
// selected pack without checking it. They mostly use -1 for "no id".
int searchColsIntOr (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    return tree.hasProperty (key) ? (int) tree[key] : fallback;
}

// The shown entries of a pack: its presets, else its clips.
juce::ValueTree searchColsEntriesOf (const juce::ValueTree& pack)
{
    // The child's existence decides, not its size: an empty "presets" list still hides the clips.
    if (auto presets = pack.getChildWithName ("presets"); presets.isValid())
        return presets;

    return pack.getChildWithName ("clips");
}
} // namespace

SearchCols::SearchCols (InternalPlugin* ownerToServe)
    : owner (ownerToServe),
      sharedData (MySharedData::getInstance()),
      packColumn (std::make_unique<PackColumn>()),
      presetColumn (std::make_unique<PresetColumn>()),
      lifeline (this)
{
    // Cards may come in after refreshPacks, once a search pass lets the lock go.
    packColumn->onPacksAdded = [this] { showSelectedPackEntries(); };

    auto& more = presetColumn->moreButton;
    more.setButtonText ("more");
    more.setColour (juce::TextButton::buttonColourId, juce::Colour (searchColsMoreColour));
    more.setVisible (false);

    for (auto [viewport, column] : { std::pair<juce::Viewport*, juce::Component*> { &packViewport, packColumn.get() },
                                     std::pair<juce::Viewport*, juce::Component*> { &presetViewport, presetColumn.get() } })
    {
        addAndMakeVisible (*viewport);
        // False leaves the column with its unique_ptr; the viewport must not delete it as well.
        viewport->setViewedComponent (column, false);
        viewport->getVerticalScrollBar().addListener (this);
        viewport->setScrollBarsShown (true, false);
    }

    // Presses on cards and rows reach the view after the item's own handling.
    addMouseListener (this, true);

    // Puts the packs' vertical bar on the left, which is why resized() moves that column right by
    // the bar's thickness.
    packViewport.setScrollBarPosition (false, true);
    more.onClick = [this] { loadMore(); };

    // Borrowed from the library, and still null when there is none, so users of api check it
    // first.
    if (auto* library = sharedData->getLibraryManager())
        api = &library->webClient;
}

SearchCols::~SearchCols()
{
    if (followed != nullptr)
        followed->removeListener (this);

    removeMouseListener (this);

    for (auto* viewport : { &packViewport, &presetViewport })
        viewport->getVerticalScrollBar().removeListener (this);
}

void SearchCols::setTree (juce::ValueTree& treeToFollow)
{
    if (followed != nullptr)
        followed->removeListener (this);

    // JUCE ties listeners to one ValueTree object, not to its node. The caller's own object is
    // therefore kept by address and must outlive this view or the next setTree call.
    followed = &treeToFollow;
    resultsTree = treeToFollow;
    followed->addListener (this);
}

//==============================================================================
void SearchCols::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    const auto t = packViewport.getScrollBarThickness();
    // In a view 400 wide with bars 8 thick, each column gets 200 - 4 - 8 = 188 px, so bar and
    // margin fit into its half.
    packColumn->setBounds (t + 4, 0, w / 2 - 4 - t, h);

    const auto tPresets = presetViewport.getScrollBarThickness();
    presetColumn->setBounds (4, 0, w / 2 - 4 - tPresets, h);

    packViewport.setBoundsRelative (0.0f, 0.0f, 0.5f, 1.0f);
    presetViewport.setBoundsRelative (0.5f, 0.0f, 0.5f, 1.0f);
}

void SearchCols::mouseEnter (const juce::MouseEvent& e)
{
    // The items repaint themselves; the view itself draws nothing.
    if (e.eventComponent == this)
        ColorShiftingComponent::mouseEnter (e);
}

void SearchCols::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        ColorShiftingComponent::mouseExit (e);
}

//==============================================================================
void SearchCols::refreshPacks()
{
    const auto packs = resultsTree.getChildWithName ("packs");

    if (! packs.isValid())
        return;

    packColumn->addPacks (packs);
}

void SearchCols::showSelectedPackEntries()
{
    // Without a selected pack, or when it has no list of entries, the rows now shown stay.
    if (const auto selected = packColumn->getSelectedPack(); selected.isValid())
        if (const auto entries = searchColsEntriesOf (selected); entries.isValid())
            presetColumn->setItems (entries);
}

void SearchCols::loadMore()
{
    if (api == nullptr)
        return;

    const auto selected = packColumn->getSelectedPack();
    const auto id = searchColsIntOr (selected, "id", -1);
    const auto& query = api->currentQuery;

    // A text search with no pack selected just continues. With a pack selected, the next page is
    // right only if the query is already that pack's without a text: for a query on pack 5,
    // selecting 7 opens pack 7, while selecting 5 pages on.
    if (id == -1 && query.searchText.isNotEmpty())
        api->searchNextPage();
    else if (query.packId != id || query.searchText.isNotEmpty())
        packColumn->openSelectedPack();
    else
        api->searchNextPage();
}

void SearchCols::updateMoreButton()
{
    if (api == nullptr)
        return;

    const auto id = searchColsIntOr (packColumn->getSelectedPack(), "id", -1);
    const auto& query = api->currentQuery;
    const auto morePages = query.page != query.pages;

    // Shown in three cases: another pack than the queried one is selected, whatever the page; the
    // queried pack has pages left but its list is too short for a scroll bar, so scrolling cannot
    // ask for them; or a text search has pages left. On page 3 of 3 only the first case can apply.
    const auto shown = (id != -1 && id != query.packId)
                    || (! presetViewport.getVerticalScrollBar().isVisible() && id == query.packId && morePages)
                    || (query.searchText.isNotEmpty() && morePages);

    presetColumn->moreButton.setVisible (shown);
}

bool SearchCols::isClientBusy() const
{
    // A missing client counts as busy, so scrollBarMoved stops before it would use the null
    // pointer.
    return api == nullptr || api->isThreadRunning();
}

void SearchCols::scrollBarMoved (juce::ScrollBar* bar, double)
{
    if (bar != &presetViewport.getVerticalScrollBar() || ! bar->isVisible())
        return;

    const auto end = (int) bar->getMaximumRangeLimit();

    // Pages on only near the end of a list higher than minPagedHeight. The busy test also has to
    // come before the query is changed below, as a running client thread may be working with it.
    if (bar->getCurrentRange().getEnd() + pagingMargin < end || end <= minPagedHeight || isClientBusy())
        return;

    // Makes the next page one of the selected pack; with no selection the query goes on as it was.
    if (const auto selected = packColumn->getSelectedPack(); selected.isValid())
        api->currentQuery.packId = searchColsIntOr (selected, "id", 0);

    api->searchNextPage();
}

void SearchCols::downloadItem (juce::ValueTree record)
{
    const auto link = getStoreLink (record);

    if (api == nullptr || link.isEmpty())
        return;

    // A file already on disk is not fetched again.
    if (! PresetColumn::PresetItem::isPresent (localFileForUrl (link)))
        api->downloadUrl (link);
}

//==============================================================================
int SearchCols::findRow (const juce::Component* c) const
{
    // The index returned is also used as a child index into the column's items, so rows must stay
    // in the same order as the records.
    const auto& rows = presetColumn->getRows();

    for (int i = 0; i < rows.size(); ++i)
        if (rows[i] == c)
            return i;

    return -1;
}

// The view listens to its nested children, so eventComponent is the item actually pressed.
// Anything that is neither a row nor a card is ignored.
void SearchCols::mouseDown (const juce::MouseEvent& e)
{
    if (const auto row = findRow (e.eventComponent); row >= 0)
    {
        pressRow (row, e);
        return;
    }

    for (auto* card : packColumn->getCards())
    {
        if (card == e.eventComponent)
        {
            pressCard (card->getRecord(), e);
            return;
        }
    }
}

void SearchCols::pressCard (const juce::ValueTree& pack, const juce::MouseEvent& e)
{
    packColumn->setSelected (pack);

    if (const auto entries = searchColsEntriesOf (pack); entries.isValid())
        presetColumn->setItems (entries);

    // Drops the row selected in the former pack and starts the new list at its top.
    presetColumn->setSelected ({});
    presetViewport.setViewPosition (presetViewport.getViewPositionX(), 0);
    // Has to follow setSelected, because it compares the selected pack's id with the queried one.
    updateMoreButton();

    if (sharedData->isAdminUser() && e.mods.isRightButtonDown())
        showRecordMenu (pack);
}

void SearchCols::pressRow (int index, const juce::MouseEvent& e)
{
    auto record = presetColumn->getItems().getChild (index);

    if (! record.isValid())
        return;

    presetColumn->setSelected (record);
    // A record lies in a "presets" or "clips" list inside its pack, so the pack is two levels up.
    packColumn->setSelected (record.getParent().getParent());

    if (sharedData->isAdminUser() && e.mods.isRightButtonDown())
        showRecordMenu (record);

    // Only a press in the strip statusIconWidth wide at the row's right end goes on to download or
    // buy.
    if (e.x <= e.eventComponent->getWidth() - statusIconWidth)
        return;

    const auto file = searchColsLocalFile (record);

    // The first press on the icon fetches the file; only with the file present does a press go on
    // to a purchase.
    if (! PresetColumn::PresetItem::isPresent (file))
    {
        downloadItem (record);
        return;
    }

    if (api == nullptr)
        return;

    const auto id = searchColsIntOr (record, "id", -1);

    // A press while the item's purchase is on its way buys nothing more.
    if (purchasesPending.contains (id))
        return;

    purchasesPending.add (id);
    juce::Component::SafePointer<SearchCols> cols (this);

    // The answer may come after the view is gone, hence the SafePointer. File and record are held
    // by value, so they can still be updated then.
    const auto onDone = [cols, id, file, record] (bool bought) mutable
    {
        // Done on failure too, so the item can be tried again.
        if (cols != nullptr)
            cols->purchasesPending.removeFirstMatchingValue (id);

        // The preview is no longer wanted once the full item is the user's.
        if (bought && file.getFileNameWithoutExtension().endsWith ("_p"))
        {
            file.deleteFile();
            // The preset browser's "Load" reads this flag to choose "download_link" over
            // "preview_link".
            record.setProperty ("owned", true, nullptr);
        }
    };

    // A "title" property is what tells a clip from a preset here.
    if (record.hasProperty ("title"))
        api->purchaseClipThenReport (id, onDone);
    else
        api->purchasePresetThenReport (id, onDone);
}

// The press itself has already gone through mouseDown, so the row is selected by now. Presets are
// loaded by name, other records by file.
void SearchCols::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto row = findRow (e.eventComponent);

    if (row < 0 || api == nullptr)
        return;

    auto record = presetColumn->getItems().getChild (row);

    if (! record.isValid())
        return;

    if (api->currentQuery.kind == 2)
    {
        if (record.hasProperty ("name") && owner != nullptr)
            owner->loadPresetByName (record["name"].toString());

        return;
    }

    // The store link comes first, then an absolute "path"; a relative one is not passed on, since
    // juce::File expects full paths. If neither fits, file stays File().
    juce::File file;

    if (const auto link = getStoreLink (record); ! link.isEmpty())
        file = localFileForUrl (link);
    else if (const auto path = record["path"].toString(); juce::File::isAbsolutePath (path))
        file = juce::File (path);

    // For a record without a link downloadItem does nothing, so a local file that has gone missing
    // is simply not loaded.
    if (! PresetColumn::PresetItem::isPresent (file))
        downloadItem (record);
    else if (owner != nullptr)
        owner->loadFile (file.getFullPathName());
}

juce::PopupMenu SearchCols::createRecordMenu (const juce::ValueTree& record)
{
    juce::PopupMenu menu;
    // Starts at 1 because PopupMenu uses 0 for "nothing chosen". The lambda shares the counter
    // across submenus: a child with two properties takes 1 and 2, and the record's own begin at 3.
    int itemId = 1;

    const auto addProperties = [&itemId] (juce::PopupMenu& to, const juce::ValueTree& tree)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            to.addItem (itemId++, name.toString() + " : " + tree[name].toString());
        }
    };

    for (const auto& child : record)
    {
        juce::PopupMenu sub;
        addProperties (sub, child);
        menu.addSubMenu (child.getType().toString(), sub);
    }

    addProperties (menu, record);
    return menu;
}

void SearchCols::showRecordMenu (juce::ValueTree record)
{
    // No callback is given, so choosing an entry just closes the menu.
    createRecordMenu (record).showMenuAsync (juce::PopupMenu::Options());
}

//==============================================================================
void SearchCols::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The posted call copies the tree handle, which keeps the node alive, and looks the view up
    // again through lifeline when it runs.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::MessageManager::callAsync ([ref = lifeline, tree, property]() mutable
                                         {
                                             if (auto* view = dynamic_cast<SearchCols*> (ref.get()))
                                                 view->valueTreePropertyChanged (tree, property);
                                         });
        return;
    }

    // Any property of a pack's own node triggers this; changes in its child nodes match no card.
    for (auto* card : packColumn->getCards())
        if (card->getRecord() == tree)
            card->refreshImage();
}

void SearchCols::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        handleChildAdded (parent, child);
        return;
    }

    // The results are read and the library asked on the message thread only.
    juce::MessageManager::callAsync ([ref = lifeline, parent, child]
                                     {
                                         if (auto* view = dynamic_cast<SearchCols*> (ref.get()))
                                             view->handleChildAdded (parent, child);
                                     });
}

void SearchCols::handleChildAdded (juce::ValueTree parent, juce::ValueTree child)
{
    if (parent == resultsTree.getChildWithName ("packs"))
    {
        // One refresh serves every pack added before it runs, and sees each pack
        // with the children its filer gave it meanwhile.
        if (! refreshPosted)
        {
            refreshPosted = true;
            juce::MessageManager::callAsync ([ref = lifeline]
                                             {
                                                 if (auto* view = dynamic_cast<SearchCols*> (ref.get()))
                                                 {
                                                     // Cleared before the refresh, so a pack added from
                                                     // then on posts a new one. The flag is only touched
                                                     // on the message thread and needs no lock.
                                                     view->refreshPosted = false;
                                                     view->refreshPacks();
                                                 }
                                             });
        }

        return;
    }

    // From here on parent is taken as a list of entries, so its own parent is the pack.
    const auto pack = parent.getParent();

    if (pack.isValid() && pack == packColumn->getSelectedPack())
    {
        // The column may be refilled or switched to another pack before this runs, so the child is
        // checked against the items shown at that time.
        juce::MessageManager::callAsync ([column = juce::Component::SafePointer<PresetColumn> (presetColumn.get()), child]
                                         {
                                             // Shown already when the column was filled since.
                                             if (column == nullptr || child.getParent() != column->getItems())
                                                 return;

                                             for (auto* row : column->getRows())
                                                 if (row->getRecord() == child)
                                                     return;

                                             column->addItem (child);
                                         });
        return;
    }

    // The rest only concerns entries that name this very pack but carry another "pack_id".
    if (pack.getType().toString() != "pack" || pack["name"] != child["pack"])
        return;

    // Two missing ids both read as -1 and count as equal, so nothing is looked up for them.
    if (searchColsIntOr (child, "pack_id", -1) == searchColsIntOr (pack, "id", -1))
        return;

    auto* library = sharedData->getLibraryManager();

    if (library == nullptr || owner == nullptr)
        return;

    // The library's id for that pack name replaces the entry's; an unknown pack leaves the entry
    // unchanged.
    if (const auto known = library->getPack (owner->getName(), child["pack"].toString()); known.hasProperty ("id"))
        child.setProperty ("pack_id", known["id"], nullptr);
}

void SearchCols::valueTreeRedirected (juce::ValueTree& redirected)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::MessageManager::callAsync ([ref = lifeline, tree = redirected]() mutable
                                         {
                                             if (auto* view = dynamic_cast<SearchCols*> (ref.get()))
                                                 view->valueTreeRedirected (tree);
                                         });
        return;
    }

    // Both columns are emptied before resultsTree moves on, so no card or row of the old results
    // stays on show.
    presetColumn->setItems ({});
    packColumn->clearPacks();
    presetColumn->setSelected ({});

    // resultsTree is a separate handle and would keep pointing at the old node. The listener needs
    // no move, as it sits on the redirected object itself.
    resultsTree = redirected.getRoot();
    repaint();
}
