#include "browser/ValueTreeTable.h"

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

        if (text.isNotEmpty())
            return text;
    }

    return {};
}

// The table's cell until a richer one is installed: the row's property as text.
class VttPlainCell : public juce::Component,
                     public ValueTreeTable::Cell
{
public:
    VttPlainCell (const juce::ValueTree& rowToShow, const juce::String& column)
        : row (rowToShow), columnName (column)
    {
        setInterceptsMouseClicks (false, false);
    }

    juce::String getCellColumnName() const override { return columnName; }

    void setCellRow (const juce::ValueTree& newRow) override
    {
        row = newRow;
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        auto text = row[juce::Identifier (columnName.isEmpty() ? juce::String ("_") : columnName)].toString();
        g.setColour (findColour (StyleSheet::textColorId, true));
        g.setFont (14.0f);
        g.drawFittedText (text.isEmpty() ? juce::String ("-") : text, getLocalBounds().reduced (4), juce::Justification::centredLeft, 1);
    }

private:
    juce::ValueTree row;
    juce::String columnName;
};

ValueTreeTable::CellFactory& vttCellFactory()
{
    static ValueTreeTable::CellFactory factory;
    return factory;
}
} // namespace

void ValueTreeTable::setCellFactory (CellFactory factory)
{
    vttCellFactory() = std::move (factory);
}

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
            header.addColumn (name, i + 1, 150, 150, 300);
            columnNames.add (name);
        }
    }

    header.setSize (header.getWidth(), headerHeight);
    table.setHeaderHeight (headerHeight);
    table.setOutlineThickness (2);
    table.setColour (juce::ListBox::outlineColourId,
                     findColour (StyleSheet::panelColorId).interpolatedWith (findColour (StyleSheet::controlColorId), 0.5f));
    table.setOpaque (false);
    addAndMakeVisible (table);

    sorter.setSortProperty ("title", true);
    header.setSortColumnId (1, true);

    table.updateContent();

    addMouseListener (this, true);
    focusedItem.addListener (this);
    tree.addListener (this);
}

ValueTreeTable::~ValueTreeTable()
{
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
        hiddenColumns.removeString (names[i], false);
        header.addColumn (vttHeaderText (names[i]), i + 1, 100, 100, 250);
    }
}

juce::StringArray ValueTreeTable::getColumns() const
{
    return columnNames;
}

void ValueTreeTable::setColumnsFromItem (juce::ValueTree item)
{
    for (int k = item.getNumProperties(); --k >= 0;)
    {
        const auto name = item.getPropertyName (k).toString();

        if (hiddenColumns.contains (name))
            continue;

        table.getHeader().addColumn (vttHeaderText (name), k + 1, 100, 100, 250);
        columnNames.add (name);
    }
}

juce::TableHeaderComponent& ValueTreeTable::getHeader() noexcept
{
    return table.getHeader();
}

void ValueTreeTable::setFocusedItem (juce::ValueTree item, bool sendChange)
{
    focusedItem.removeAllChildren (nullptr);
    focusedItem.appendChild (item.createCopy(), nullptr);

    const auto index = tree.indexOf (item);

    if (index >= 0)
        table.selectRow (index);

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

bool ValueTreeTable::purchasePreset (int presetId)
{
    if (api == nullptr)
        api = std::make_unique<API_Adaptor>();

    return api->purchasePreset (presetId);
}

bool ValueTreeTable::purchaseClip (int clipId)
{
    if (api == nullptr)
        api = std::make_unique<API_Adaptor>();

    const auto bought = api->purchaseClip (clipId);
    api->reportMarketplacePurchase (clipId);
    api->getAudioInfo (clipId, false, false);
    return bought;
}

void ValueTreeTable::loadNextPage()
{
}

void ValueTreeTable::refresh()
{
    table.updateContent();
    table.repaint();
}

void ValueTreeTable::startExternalFileDrag (const juce::File& file)
{
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this);
}

void ValueTreeTable::mouseDrag (const juce::MouseEvent& event)
{
    juce::ignoreUnused (event, vttIsFarEnough);
}

void ValueTreeTable::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
}

void ValueTreeTable::paint (juce::Graphics& g)
{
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
            cell->setCellRow (row);
            return existingComponentToUpdate;
        }
    }

    delete existingComponentToUpdate;

    if (auto& factory = vttCellFactory())
        return factory (*this, row, columnName);

    return new VttPlainCell (row, columnName);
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
    if (newSortColumnId == 0)
        return;

    if (newSortColumnId == lastSortColumnId)
        sortForwards = ! sortForwards;

    lastSortColumnId = newSortColumnId;
    sorter.setSortProperty (table.getHeader().getColumnName (newSortColumnId).toLowerCase(), sortForwards);
    sortTreeChildren (tree, sorter);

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

void ValueTreeTable::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());

    if (lock.lockWasGained())
        refresh();
}

void ValueTreeTable::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());

    if (! lock.lockWasGained())
        return;

    if (table.getHeader().getNumColumns (false) == 0)
        setColumnsFromItem (child);

    refresh();
    resized();
}

void ValueTreeTable::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());

    if (lock.lockWasGained())
        refresh();
}

void ValueTreeTable::valueTreeChildOrderChanged (juce::ValueTree&, int, int)
{
    const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());

    if (lock.lockWasGained())
        refresh();
}
