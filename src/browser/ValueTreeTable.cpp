/*
 * Shows the children of a value tree as rows of a list whose cells are components, and lets the
 * user focus, sort, drag and page through them. Changes to the tree arrive at the listener
 * methods, which wait for the message manager's lock and ask for one later refresh; the list then
 * asks back for its row count and its cells. A click copies the selected row into focusedItem, and
 * a double click also sends a change message. Scrolling to the end asks the library's web client
 * for another page. Local files are dragged out from mouseDrag, web links through the list's drag
 * description.
 */
#include "browser/ValueTreeTable.h"

#include "browser/CellComponent.h"

#include "library/LibraryManager.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "web/API_Adaptor.h"

namespace
{
// The header text of a property name: the part before its first "_".
juce::String vttHeaderText (const juce::String& propertyName)
{
    return propertyName.upToFirstOccurrenceOf ("_", false, false);
}

int vttTextWidth (const juce::String& text)
{
    return (int) std::ceil (juce::Font().getStringWidthFloat (text));
}

// A drag of at least 10 pixels, measured as the cells measure it.
bool vttIsFarEnough (const juce::MouseEvent& event)
{
    return juce::roundToInt (event.getDistanceFromDragStart()) > 9;
}

// The link a row is dragged or played by: the first of its links it has, even empty.
juce::String vttFirstLink (const juce::ValueTree& row)
{
    for (auto* name : { "path", "download_link", "preview_link" })
    {
        const auto text = row[name].toString();

        // An empty property is passed over: a row with an empty path and a filled download_link
        // gives the download_link.
        if (text.isNotEmpty())
            return text;
    }

    return {};
}

} // namespace

ValueTreeTable::ValueTreeTable()
    : ValueTreeTable (juce::ValueTree())
{
}

ValueTreeTable::ValueTreeTable (juce::ValueTree treeToShow)
    : tree (treeToShow),
      table ({}, this),
      sharedData (MySharedData::getInstance())
{
    setRepaintsOnMouseActivity (true);

    table.setMultipleSelectionEnabled (false);
    table.setRowSelectedOnMouseDown (true);

    auto& header = table.getHeader();

    if (tree.getNumChildren() > 0)
    {
        const auto first = tree.getChild (0);

        for (int i = 0; i < first.getNumProperties(); ++i)
        {
            const auto name = first.getPropertyName (i).toString();
            // Identifiers start at 1, since the header keeps 0 for "no column".
            header.addColumn (name, i + 1, 150, 150, 300, columnFlagsFor (i + 1));
            columnNames.add (name);
        }
    }

    table.setHeaderHeight (headerHeight);
    table.setOutlineThickness (2);
    table.setColour (juce::ListBox::outlineColourId,
                     findColour (StyleSheet::panelColorId).interpolatedWith (findColour (StyleSheet::controlColorId), 0.5f));
    table.setOpaque (false);
    addAndMakeVisible (table);

    // The header shows column 1 sorted forwards through its column flags: setting
    // it here would send a sort order change later and sort the rows unasked.
    sorter.setSortProperty ("title", true);

    table.updateContent();

    // The presses, drags and wheel moves over the list, its header and its cells reach this
    // component only because it listens to its children too.
    addMouseListener (this, true);
    focusedItem.addListener (this);
    tree.addListener (this);
}

ValueTreeTable::~ValueTreeTable()
{
    // Both ways of asking for a refresh are ended first, so neither can call into a table that is
    // being taken down.
    cancelPendingUpdate();
    workerChangePacer.stopTimer();
    // Any cell still shown goes before the tree it reads.
    table.setModel (nullptr);
    removeMouseListener (this);
    focusedItem.removeListener (this);
    tree.removeListener (this);
}

void ValueTreeTable::setColumns (const juce::StringArray& names)
{
    auto& header = table.getHeader();
    header.removeAllColumns();
    columnNames = names;

    for (int i = 0; i < names.size(); ++i)
    {
        const auto& name = names[i];
        // A column asked for by name is no longer hidden. When the name is not in the list,
        // indexOf gives -1 and remove does nothing.
        hiddenColumns.remove (hiddenColumns.indexOf (name, false));

        const auto w = vttTextWidth (name);
        const auto a = (int) (w * 1.5);
        const auto lower = name.toLowerCase();
        const auto b = lower == "name"                             ? 85
                     : lower == "title"                            ? 100
                     : lower == "group"                            ? 40
                     : lower == "price"                            ? 50
                     : lower == "artist" || lower == "producer"    ? 200
                     : lower == "user"                             ? 100
                                                                   : w + 8;
        // The larger of the preferred width b (200 at most) and one and a half times the text,
        // plus 10. A "price" 30 pixels wide has a = 45 and b = 50, so it gets 60; another name 40
        // pixels wide has a = 60 and b = 48, so it gets 70. The result is also the column's
        // minimum.
        const auto width = (b >= a ? juce::jmin (b, 200) : a) + 10;
        header.addColumn (vttHeaderText (name), i + 1, width, width, 250, columnFlagsFor (i + 1));
    }

    // The header keeps each within its own limits, so a wider column stays wider.
    const int firstWidths[] = { 120, 65, 70 };

    for (int id = 1; id <= 3; ++id)
        if (header.getIndexOfColumnId (id, false) >= 0)
            header.setColumnWidth (id, firstWidths[id - 1]);

    if (header.isStretchToFitActive() && header.getWidth() > 0 && ! header.isMouseButtonDown())
        header.resizeAllColumnsToFit (header.getWidth());
}

juce::StringArray ValueTreeTable::getColumns() const
{
    return columnNames;
}

void ValueTreeTable::setColumnsFromItem (juce::ValueTree item)
{
    // Columns are appended while counting down, so the last property ends up leftmost, yet each
    // identifier stays the property's index plus 1. Existing columns are not removed here.
    for (int k = item.getNumProperties(); --k >= 0;)
    {
        const auto name = item.getPropertyName (k).toString();

        if (hiddenColumns.contains (name))
            continue;

        auto w = (int) (vttTextWidth (name) * 1.5);
        const auto lower = name.toLowerCase();
        const auto isPersonOrTitle = lower == "name" || lower == "title" || lower == "artist"
                                     || lower == "producer" || lower == "user";
        const auto o = (isPersonOrTitle ? 100 : vttTextWidth (item.getProperty (item.getPropertyName (k)).toString())) + 8;

        // The row's value may widen the column up to 200: a name 20 pixels wide starts at 30, and
        // a value 300 pixels wide asks for 308 and gets 200.
        if (o >= w)
            w = juce::jmin (o, 200);

        table.getHeader().addColumn (vttHeaderText (name), k + 1, w, w, 250, columnFlagsFor (k + 1));
        columnNames.add (name);
    }
}

int ValueTreeTable::columnFlagsFor (int columnId) const
{
    using Header = juce::TableHeaderComponent;

    if (columnId != lastSortColumnId)
        return Header::defaultFlags;

    return Header::defaultFlags | (sortForwards ? Header::sortedForwards : Header::sortedBackwards);
}

juce::TableHeaderComponent& ValueTreeTable::getHeader() noexcept
{
    return table.getHeader();
}

void ValueTreeTable::setFocusedItem (juce::ValueTree item, bool sendChange)
{
    // This table listens to focusedItem as well, so emptying and filling it also ask for a
    // refresh. The copy is needed because a tree node has only one parent: the row itself has to
    // stay in the shown tree.
    focusedItem.removeAllChildren (nullptr);
    focusedItem.appendChild (item.createCopy(), nullptr);

    // Looked up with the row itself, since indexOf compares identity and would not find the copy.
    // An item from elsewhere gives -1 and leaves the selection as it was.
    const auto index = tree.indexOf (item);

    if (index >= 0)
        table.selectRow (index);

    // The message is delivered later, from the message loop, so listeners find the selection and
    // focusedItem already settled.
    if (sendChange)
        sendChangeMessage();

    refresh();
}

juce::ValueTree ValueTreeTable::getFocusedEntry() const
{
    if (! focusedItem.isValid())
        return {};

    return focusedItem.getNumChildren() > 0 ? focusedItem.getChild (0) : focusedItem;
}

void ValueTreeTable::purchasePreset (int presetId, std::function<void (bool)> onDone)
{
    if (api == nullptr)
        api = std::make_unique<API_Adaptor>();

    api->purchasePresetThenReport (presetId, std::move (onDone));
}

void ValueTreeTable::purchaseClip (int clipId, std::function<void (bool)> onDone)
{
    if (api == nullptr)
        api = std::make_unique<API_Adaptor>();

    // The reply may come after the table has gone. The two follow-up requests are skipped then,
    // but onDone still hears the result. Inside the callback, table means this pointer and not the
    // list.
    juce::Component::SafePointer<ValueTreeTable> table (this);

    api->purchaseClipThenReport (clipId, [table, clipId, onDone = std::move (onDone)] (bool bought)
    {
        if (table != nullptr && table->api != nullptr)
        {
            table->api->reportMarketplacePurchase (clipId);
            table->api->getAudioInfo (clipId, false, false);
        }

        if (onDone != nullptr)
            onDone (bought);
    });
}

void ValueTreeTable::loadNextPage()
{
    auto* library = sharedData->getLibraryManager();

    if (library == nullptr)
        return;

    auto& client = library->webClient;

    // A queued page counts as busy too: the next one would replace its reply,
    // which is stored by address, before the page could use it.
    if (client.isThreadRunning() || client.requests.size() > 0)
        return;

    if (client.currentQuery.page < client.currentQuery.pages)
        client.searchNextPage();

    if (auto* view = table.getViewport())
        if (auto* content = view->getViewedComponent())
        {
            const auto range = content->getHeight() - view->getViewHeight();
            // Stepping back from the end lets the next scroll to the end ask again, and keeps one
            // long drag from asking at every move. With 2000 pixels of content in a view of 400
            // the range is 1600 and the view goes to 1520. It moves even when the last page is
            // already loaded.
            view->setViewPosition (view->getViewPositionX(), juce::jmax (0, juce::roundToInt (range * 0.95)));
        }
}

bool ValueTreeTable::isScrolledToEnd() const
{
    const auto* view = table.getViewport();
    const auto* content = view != nullptr ? view->getViewedComponent() : nullptr;

    if (content == nullptr)
        return false;

    const auto range = content->getHeight() - view->getViewHeight();
    // A list that fits its view has no range: it never counts as scrolled to its end, and the
    // division by zero is avoided.
    return range > 0 && (double) view->getViewPositionY() / range >= 1.0;
}

void ValueTreeTable::refresh()
{
    table.updateContent();
    table.repaint();
}

void ValueTreeTable::startExternalFileDrag (const juce::File& file)
{
    // The false means the receiving program may copy the file but not move it away.
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this);
}

void ValueTreeTable::mouseDown (const juce::MouseEvent&)
{
    fileDragStarted = false;
}

void ValueTreeTable::mouseDrag (const juce::MouseEvent& event)
{
    if (isScrolledToEnd())
        loadNextPage();

    if (fileDragStarted || isDragAndDropActive() || ! vttIsFarEnough (event))
        return;

    // Where the press was decides: a drag that begins on a scroll bar or the
    // header moves those, whatever it crosses later.
    const auto start = table.getLocalPoint (event.eventComponent, event.getMouseDownPosition());
    const auto onBar = [&] (const juce::ScrollBar& bar)
    {
        return bar.isShowing() && bar.getLocalBounds().contains (bar.getLocalPoint (&table, start));
    };

    if (onBar (table.getVerticalScrollBar()) || onBar (table.getHorizontalScrollBar())
        || start.y < table.getHeader().getBoundsInParent().getBottom() || ! table.getLocalBounds().contains (start))
        return;

    // The press has already selected the row under it, so the selected row is the one dragged.
    // With no selection the index is -1, the child is an invalid tree and the link is empty, which
    // the next test turns away.
    const auto link = vttFirstLink (tree.getChild (table.getSelectedRow (0)));

    if (juce::URL::isProbablyAWebsiteURL (link) || ! juce::File::isAbsolutePath (link))
        return;

    // Set before the drag starts, so that move events arriving while it runs do not start a second
    // one.
    fileDragStarted = true;
    startExternalFileDrag (juce::File (link));
}

void ValueTreeTable::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails&)
{
    // A wheel the list could not use also climbs here through the parents; the
    // table hears every wheel over its children as their listener already.
    if (event.eventComponent == this && event.originalComponent != this)
        return;

    if (isScrolledToEnd())
        loadNextPage();
}

void ValueTreeTable::paint (juce::Graphics& g)
{
    shiftColors();
    g.fillAll (juce::Colours::green);
}

void ValueTreeTable::resized()
{
    table.setBounds (getLocalBounds());
    repaint();
}

int ValueTreeTable::getNumRows()
{
    return tree.isValid() ? tree.getNumChildren() : 0;
}

void ValueTreeTable::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    auto colour = findColour (StyleSheet::panelColorId);

    if (rowIsSelected)
        colour = colour.interpolatedWith (findColour (StyleSheet::accentColorId), 0.5f);
    else if (rowNumber % 2 == 0)
        colour = colour.contrasting (0.1f);

    g.fillAll (colour);
}

juce::Component* ValueTreeTable::refreshComponentForCell (int rowNumber, int columnId, bool,
                                                          juce::Component* existingComponentToUpdate)
{
    const auto row = tree.getChild (rowNumber);
    const auto columnName = table.getHeader().getColumnName (columnId);

    if (auto* cell = dynamic_cast<Cell*> (existingComponentToUpdate))
    {
        if (cell->getCellColumnName() == columnName)
        {
            // A component is reused only within its own column, where a new row is all it needs.
            cell->setCellRow (row);
            return existingComponentToUpdate;
        }
    }

    // The list hands over ownership of the old component: it must be either returned or deleted
    // here, and deleting null is harmless.
    delete existingComponentToUpdate;

    return new CellComponent (this, row, columnName);
}

void ValueTreeTable::cellClicked (int, int, const juce::MouseEvent&)
{
    setFocusedItem (tree.getChild (table.getSelectedRow (0)), false);
}

void ValueTreeTable::cellDoubleClicked (int, int, const juce::MouseEvent&)
{
    setFocusedItem (tree.getChild (table.getSelectedRow (0)), true);
}

void ValueTreeTable::sortOrderChanged (int newSortColumnId, bool)
{
    // Identifier 0 means that the header has no sort column any more; the rows keep their order.
    if (newSortColumnId == 0)
        return;

    // The direction is kept here, and the header's own is ignored. Only a repeated column flips
    // it; a new one takes over the current direction. From column 1 forwards, choosing 1 gives
    // backwards, then 3 sorts backwards, and 3 again forwards.
    if (newSortColumnId == lastSortColumnId)
        sortForwards = ! sortForwards;

    lastSortColumnId = newSortColumnId;
    sorter.setSortProperty (table.getHeader().getColumnName (newSortColumnId).toLowerCase(), sortForwards);

    // The sort moves children one at a time, and every move calls valueTreeChildOrderChanged,
    // which stays quiet while this is set.
    sorting = true;
    sortTreeChildren (tree, sorter);
    sorting = false;

    if (tree.getNumChildren() > 1)
        refresh();
}

int ValueTreeTable::getColumnAutoSizeWidth (int columnId)
{
    const auto name = table.getHeader().getColumnName (columnId);

    if (name.containsIgnoreCase ("artist"))
        return 100;

    if (name.containsIgnoreCase ("title"))
        return 130;

    return 28;
}

juce::var ValueTreeTable::getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows)
{
    if (currentlySelectedRows.isEmpty())
        return {};

    const auto link = vttFirstLink (tree.getChild (currentlySelectedRows[0]));
    // A void description makes the list start no drag of its own, which leaves local paths to
    // mouseDrag.
    return juce::URL::isProbablyAWebsiteURL (link) ? juce::var (link) : juce::var();
}

void ValueTreeTable::itemDragEnter (const SourceDetails&)
{
    repaint();
}

void ValueTreeTable::itemDropped (const SourceDetails& details)
{
    juce::ignoreUnused (details.description.toString());
}

void ValueTreeTable::refreshUnderLock (const std::function<void (ValueTreeTable&)>& change)
{
    // The table may go on the message thread while a worker waits here: the
    // safe pointer tells, once the lock is held, whether it still exists.
    const juce::Component::SafePointer<ValueTreeTable> self (this);
    const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());

    // The tree has changed already by now, so giving up here costs only the view's update.
    if (lock.lockWasGained() && self != nullptr)
        change (*self);
}

void ValueTreeTable::refreshLater()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
    else if (! workerChangePacer.isTimerRunning())
        workerChangePacer.startTimer (workerChangePaceMs);
}

void ValueTreeTable::handleAsyncUpdate()
{
    refreshAsked();
}

void ValueTreeTable::refreshAsked()
{
    // Both asks are cleared before the refresh, so one serves both and a change made during it can
    // ask again. The timer repeats, and would otherwise go on refreshing every 50 ms.
    cancelPendingUpdate();
    workerChangePacer.stopTimer();
    refresh();
    resized();
}

void ValueTreeTable::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    refreshUnderLock ([] (ValueTreeTable& table) { table.refreshLater(); });
}

void ValueTreeTable::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    // The child can be captured by reference because the change runs before this call returns.
    refreshUnderLock ([&child] (ValueTreeTable& table)
                      {
                          // Once, for the first row: the columns are set before the list looks at it.
                          if (table.getHeader().getNumColumns (false) == 0)
                              table.setColumnsFromItem (child);

                          table.refreshLater();
                      });
}

void ValueTreeTable::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    refreshUnderLock ([] (ValueTreeTable& table) { table.refreshLater(); });
}

void ValueTreeTable::valueTreeChildOrderChanged (juce::ValueTree&, int, int)
{
    // Only moves made on the message thread are the table's own sort; one from another thread
    // still needs its refresh.
    if (sorting && juce::MessageManager::existsAndIsCurrentThread())
        return;

    refreshUnderLock ([] (ValueTreeTable& table) { table.refreshLater(); });
}
