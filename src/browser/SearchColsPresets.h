// The right-hand column of the result view: the entries of one "presets" or
// "clips" tree of a pack record as rows, with the "more" button under the last row.
// A row shows whether its item is on disk, in the store, owned or for sale, plays
// its preview from the play icon and drags out as its path or link. Selection,
// purchase and loading are the view's. Message thread only.
#pragma once

#include "browser/SearchCols.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SearchCols::PresetColumn : public ColorShiftingComponent
{
public:
    class PresetItem;

    PresetColumn();
    ~PresetColumn() override;

    // Shows the children of items, reusing the rows by position. An invalid or
    // empty tree removes every row and child component (the next layout puts the
    // button back).
    void setItems (juce::ValueTree items);
    // One row for a child just added to the shown tree, at the child's index;
    // nothing for a child without a parent.
    void addItem (juce::ValueTree child);
    // Marks the row showing this very tree object; an invalid tree clears the marks.
    void setSelected (juce::ValueTree record);

    const juce::ValueTree& getItems() const noexcept { return itemsTree; }
    const juce::ValueTree& getSelected() const noexcept { return selectedRecord; }

    int getNumRows() const noexcept { return rows.size(); }
    PresetItem* getRow (int index) const noexcept { return rows[index]; }
    // The row that is c or holds c; null for any other component.
    PresetItem* findRowFor (const juce::Component* c) const noexcept;
    const juce::OwnedArray<PresetItem>& getRows() const noexcept { return rows; }

    juce::TextButton& getMoreButton() noexcept { return moreButton; }

    void paint (juce::Graphics&) override {}
    // Rows at (0, 24 i, w, 20), the button at (0, 24 n + 8, w, 20), and the
    // column's height the button's bottom + 16.
    void resized() override;

    static constexpr int rowHeight = 20;
    static constexpr int rowPitch = 24;
    static constexpr int buttonGap = 8;     // between the last row's slot and the button
    static constexpr int bottomMargin = 16; // below the button
    static constexpr juce::uint32 moreButtonColour = 0xff008000;

    // The view sets the button's click handler and visibility.
    juce::TextButton moreButton { "more" };

private:
    juce::ValueTree itemsTree;
    juce::ValueTree selectedRecord;
    juce::OwnedArray<PresetItem> rows; // row i shows child i of itemsTree

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetColumn)
};

class SearchCols::PresetColumn::PresetItem : public ColorShiftingComponent,
                                             public juce::Timer,
                                             public juce::DragAndDropContainer
{
public:
    explicit PresetItem (juce::ValueTree record);
    ~PresetItem() override;

    const juce::ValueTree& getRecord() const noexcept { return record; }
    void setRecord (juce::ValueTree newRecord);

    bool isSelected() const noexcept { return selected; }
    void setSelected (bool shouldBeSelected);

    int getFadeCounter() const noexcept { return fadeCounter; }

    // "title" for clips, else "name".
    juce::String getShownName() const;
    // The item's file on disk as the row sees it: the store link's download, else
    // the record's "path", "source" or "originalFile", and the preset file of
    // product, pack and name when that exists. May not exist.
    juce::File getLocalFile() const;
    // The preset file userPresetsDir / product / pack / name ".fx" for the record;
    // none when a part is empty or names no plain file name.
    juce::File getPresetFileOfRecord() const;
    // The record's own "path", else "download_link", else "preview_link" (never the asset's).
    juce::String getDragDescription() const;
    // The 200 × 20 picture a drag carries.
    juce::Image createDragImage() const;

    enum class StatusIcon
    {
        none,
        store,
        owned,
        buy,
        buyHighlighted
    };
    // The icon at the right end; pointerX is the pointer's x over the row, or
    // negative when it is not over it.
    StatusIcon getStatusIcon (bool filePresent, int pointerX) const;
    bool hasPlayIcon() const;

    // Path not empty, exists and not a folder.
    static bool isPresent (const juce::File& file);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void timerCallback() override;

    static constexpr int fadeTicks = 50;      // timer ticks from hover highlight to none
    static constexpr int fadeIntervalMs = 10;
    static constexpr int playIconWidth = 20;  // a press left of this plays
    static constexpr int dragThreshold = 9;   // a drag starts past this many pixels
    static constexpr int dragImageWidth = 200;
    static constexpr int dragImageHeight = 20;
    static constexpr juce::uint32 noLinkTint = 0x40ff0000;
    static constexpr juce::uint32 storeTint = 0x40000000;

private:
    juce::ValueTree record;
    int fadeCounter = 100;
    std::shared_ptr<MySharedData> sharedData;
    bool selected = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetItem)
};
