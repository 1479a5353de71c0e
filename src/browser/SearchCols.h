// The result view of a search page: pack cards on the left, the chosen pack's
// entries on the right, following the page's results tree. Message thread; tree
// callbacks that arrive on another thread are posted to it.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class API_Adaptor;
class InternalPlugin;
class MySharedData;

class SearchCols : public ColorShiftingComponent,
                   public juce::ScrollBar::Listener,
                   public juce::ValueTree::Listener
{
public:
    explicit SearchCols (InternalPlugin* owner);
    ~SearchCols() override;

    // The columns, each defined in its own header.
    class PresetColumn; // browser/SearchColsPresets.h: the chosen pack's rows
    class PackColumn;   // browser/SearchColsPacks.h: the pack cards

    // Follows the given tree object: keeps a copy of it and listens to the object, so
    // that it also hears when its holder assigns another tree to it.
    void setTree (juce::ValueTree& treeToFollow);
    const juce::ValueTree& getTree() const noexcept { return resultsTree; }

    InternalPlugin* getOwner() const noexcept { return owner; }
    API_Adaptor* getApi() const noexcept { return api; }
    // Whether a purchase from a row's status icon has not answered yet. Message thread.
    bool hasPurchasePending() const noexcept { return ! purchasesPending.isEmpty(); }

    PackColumn& getPackColumn() noexcept { return *packColumn; }
    PresetColumn& getPresetColumn() noexcept { return *presetColumn; }
    juce::Viewport& getPackViewport() noexcept { return packViewport; }
    juce::Viewport& getPresetViewport() noexcept { return presetViewport; }

    // Adds the results' packs as cards and shows the selected pack's entries (once
    // the cards are in: a search pass may hold them back a while).
    void refreshPacks();
    // The "more" button: the next page of a text search, else the selected pack's
    // contents from their first page when they are not what the kept query lists.
    void loadMore();
    // Fetches the record's store link to its local file unless that file is there.
    void downloadItem (juce::ValueTree record);
    // The maintainers' look at a record: one sub-menu per child, then its own properties.
    void showRecordMenu (juce::ValueTree record);
    static juce::PopupMenu createRecordMenu (const juce::ValueTree& record);

    // Shows "more" when another page or the selected pack's own listing can be asked for.
    void updateMoreButton();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override {}
    void resized() override;

    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeRedirected (juce::ValueTree& redirected) override;

    // Paging starts this close to the end of the rows, once they are taller than minPagedHeight.
    static constexpr int pagingMargin = 15;
    static constexpr int minPagedHeight = 30;
    static constexpr int statusIconWidth = 20;

private:
    // The three tests of a child added to the results, in order. Message thread.
    void handleChildAdded (juce::ValueTree parent, juce::ValueTree child);
    void pressRow (int index, const juce::MouseEvent& e);
    void pressCard (const juce::ValueTree& pack, const juce::MouseEvent& e);
    int findRow (const juce::Component* c) const;
    bool isClientBusy() const;

    InternalPlugin* owner = nullptr; // not owned; outlives the view
    std::shared_ptr<MySharedData> sharedData;
    API_Adaptor* api = nullptr; // the library manager's client; not owned
    juce::Array<int> purchasesPending; // ids whose purchase has not answered yet

    juce::ValueTree resultsTree;
    juce::ValueTree* followed = nullptr; // the holder's tree object, listened to

    std::unique_ptr<PackColumn> packColumn;
    std::unique_ptr<PresetColumn> presetColumn;
    juce::Viewport packViewport, presetViewport; // first to go; they own nothing

    // Made on the message thread, so that other threads only copy it.
    const juce::WeakReference<juce::Component> lifeline;
    bool refreshPosted = false;

    // The selected pack's "presets", else its "clips", in the preset column.
    void showSelectedPackEntries();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};
