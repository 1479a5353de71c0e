// The result view of a search page: pack cards on the left, the chosen pack's
// entries on the right, following the page's results tree. Message thread, except
// valueTreeChildAdded, which runs on whichever thread adds the child.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class API_Adaptor;
class InternalPlugin;
class MySharedData;

class SearchCols : public ColorShiftingComponent,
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

    void paint (juce::Graphics&) override {}

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree& redirected) override;

private:
    InternalPlugin* owner = nullptr; // not owned; outlives the view
    std::shared_ptr<MySharedData> sharedData;
    API_Adaptor* api = nullptr; // the library manager's client; not owned

    juce::ValueTree resultsTree;
    juce::ValueTree* followed = nullptr; // the holder's tree object, listened to

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};
