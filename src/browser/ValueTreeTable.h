// The result table of a search page: one row per child of its tree, one column
// per property name, headed by the part of the name before "_". The tree may be
// changed on any thread; everything else runs on the message thread. A change to the
// tree only asks for a refresh, which the message thread makes once for all changes
// asked meanwhile: rows appended one by one cost a check each, not a refresh each.
#pragma once

#include "library/PropertySorter.h"
#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class API_Adaptor;
class CellComponent;
class MySharedData;

class ValueTreeTable : public ColorShiftingComponent,
                       public juce::TableListBoxModel,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropContainer,
                       public juce::ValueTree::Listener,
                       public juce::ChangeListener,
                       public juce::ChangeBroadcaster,
                       private juce::AsyncUpdater
{
public:
    // What the table asks of a cell component it made, when the list hands the
    // component back for another row.
    class Cell
    {
    public:
        virtual ~Cell() = default;
        // The header text of the column the cell was made for.
        virtual juce::String getCellColumnName() const = 0;
        virtual void setCellRow (const juce::ValueTree& newRow) = 0;
    };

    // Over an empty tree: no rows and no columns until setColumns or a first row.
    ValueTreeTable();
    // Columns from the tree's first child, when it has one.
    explicit ValueTreeTable (juce::ValueTree treeToShow);
    ~ValueTreeTable() override;

    // Replaces all columns by one per name, in order, with identifiers 1, 2, 3...
    void setColumns (const juce::StringArray& names);
    // The property names the columns show, in order.
    juce::StringArray getColumns() const;
    // Automatic columns from one row's properties, the last property leftmost.
    void setColumnsFromItem (juce::ValueTree item);

    juce::TableHeaderComponent& getHeader() noexcept;
    juce::TableListBox& getList() noexcept { return table; }

    // Puts a deep copy of item into focusedItem and selects item's row; a
    // change message follows when sendChange is true.
    void setFocusedItem (juce::ValueTree item, bool sendChange);
    // The copy in focusedItem, or focusedItem itself while it is empty.
    juce::ValueTree getFocusedEntry() const;

    // Store purchases on the table's own web client, sent from its thread; onDone
    // hears on the message thread whether the item is the user's afterwards.
    void purchasePreset (int presetId, std::function<void (bool)> onDone);
    void purchaseClip (int clipId, std::function<void (bool)> onDone);

    // Asks the library's web client for the next page of its kept query and
    // moves the view back to 95 % of its scroll range.
    void loadNextPage();

    // Updates the list's content and repaints it, now. Message thread.
    void refresh();

    // Drags one local file out of the program; tests replace it.
    virtual void startExternalFileDrag (const juce::File& file);

    // Component
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent& event) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent& event) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;
    void deleteKeyPressed (int) override {}
    juce::var getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows) override;
    // The list lets every row drag reach other windows.
    bool mayDragToExternalWindows() const { return true; }

    // DragAndDropTarget
    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override {}
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    // FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray&, int, int) override {}

    // ValueTree::Listener: any thread, under the message manager's lock.
    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}

    // ChangeListener
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    static constexpr int headerHeight = 20;

    // The rows shown, in the tree's order.
    juce::ValueTree tree;
    // Holds a deep copy of the row last focused as its only child.
    juce::ValueTree focusedItem { "focusedItem" };
    // Property names that get no automatic column.
    juce::StringArray hiddenColumns;

    PropertySorter sorter;
    int lastSortColumnId = 1;
    bool sortForwards = true;

private:
    // The default flags, with the sort arrow where the table's own order is.
    int columnFlagsFor (int columnId) const;
    // Whether the list is scrolled to its end, with more content than it shows.
    bool isScrolledToEnd() const;
    // Runs change once the calling thread holds the message manager's lock,
    // unless it was asked to stop meanwhile or the table has gone.
    void refreshUnderLock (const std::function<void (ValueTreeTable&)>& change);
    // Asks for one refresh on the message thread: after this message for a change made
    // there, a pace later for a change made on another thread. Any thread, under the
    // message manager's lock.
    void refreshLater();
    // AsyncUpdater: the refresh refreshLater asked for on the message thread.
    void handleAsyncUpdate() override;
    // The refresh asked for, and no other until the next ask. Message thread.
    void refreshAsked();

    // Another thread holds the message manager's lock once per row or per few rows, and
    // the loop runs every message posted meanwhile before it turns: a message per hold
    // would add up to one long turn. Its rows show instead after this pace, once.
    struct WorkerChangePacer : public juce::Timer
    {
        explicit WorkerChangePacer (ValueTreeTable& t) : table (t) {}
        void timerCallback() override { table.refreshAsked(); }
        ValueTreeTable& table;
    };

    // A few frames: the loop may run many paced refreshes, each with its paint, in one
    // long drain of hand-overs, so they come no more often than this.
    static constexpr int workerChangePaceMs = 50;

    juce::TableListBox table;
    juce::StringArray columnNames;
    // Set while the table sorts its own tree: one refresh follows instead of one per move.
    bool sorting = false;
    // Set once this press has dragged a file out; cleared at the next press.
    bool fileDragStarted = false;
    std::shared_ptr<MySharedData> sharedData;
    std::unique_ptr<API_Adaptor> api; // purchases only
    WorkerChangePacer workerChangePacer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeTable)
};
