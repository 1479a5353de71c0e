// One visible cell of the result table: the row's text by the store's and the
// library's field names, a play square in the name column, a buy button in the
// price column, the row dragged as its link, and the maintainers' record menu.
// Message thread only.
#pragma once

#include "browser/ValueTreeTable.h"
#include "web/ApiRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

class CellComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::Button::Listener,
                      public ValueTreeTable::Cell
{
public:
    // The table keeps owner alive for the cell's life; owner may be null (a cell
    // shown alone then focuses and buys nothing).
    CellComponent (ValueTreeTable* owner, juce::ValueTree row, juce::String columnName);
    ~CellComponent() override;

    // The table hands a reused cell another row; its column stays.
    juce::String getCellColumnName() const override { return columnName; }
    void setCellRow (const juce::ValueTree& newRow) override;

    juce::String getCellText() const;
    // The row's audio: its web link, else its local path, else the store's clip
    // address for a positive "id". May be a local path or empty.
    juce::String getAudioUrl() const;
    // The first of "path", "download_link" and "preview_link" the row has, even empty.
    juce::String getFileOrLink() const;
    // Whether the preview player sounds this row's audio now.
    bool isPlayingThis() const;

    // The same rules over any row, for views that have no cell.
    static juce::String cellTextFor (const juce::ValueTree& row, const juce::String& columnName);
    static juce::String audioUrlFor (const juce::ValueTree& row);
    static juce::String fileOrLinkFor (const juce::ValueTree& row);

    // Where the play square sits and whether a column has one.
    static bool isNameColumn (const juce::String& columnName);
    bool hasPlaySquare() const;

    // The picture a drag of this cell carries: 200 × 20, the row's title or name.
    juce::Image createDragImage() const;

    // The maintainers' menu: the product's packs from the pack list reply, "Delete"
    // and the row's properties as information lines.
    juce::PopupMenu createMaintenanceMenu (const ApiReply& packList) const;
    // The pack list request the menu is made from.
    static juce::URL packListRequest();

    // The menu's completion; a null cell (deleted while its menu was open) does nothing.
    static void menuItemChosen (int result, CellComponent* cell);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    static constexpr int dragImageWidth = 200;
    static constexpr int dragImageHeight = 20;
    static constexpr int dragThreshold = 10; // pixels from the press before a drag starts

    static constexpr juce::uint32 playingColour = 0xff0000ff;
    static constexpr juce::uint32 idleSquareColour = 0xff555555;
    static constexpr juce::uint32 hoverSquareColour = 0xff008000;
    static constexpr juce::uint32 downloadedTextColour = 0xffadff2f;

    static constexpr int menuDelete = 1;
    static constexpr int menuFirstPack = 1000;
    static constexpr int menuFirstLine = 2000;

    juce::ValueTree row;
    const juce::String columnName;
    ValueTreeTable* const owner;
    juce::DrawableButton buyButton { "buy", juce::DrawableButton::ImageOnButtonBackground };

private:
    bool maintenanceMenuShown = false;
    void showMaintenanceMenu();
    void play (const juce::String& address);
    void buy();
    juce::Colour textColourFor (bool mouseOver);
    // The same answers for an audio address already worked out: a paint needs it
    // three times, and each working-out tests and builds web addresses.
    bool isPlaying (const juce::String& audioUrl) const;
    bool hasPlaySquareFor (const juce::String& audioUrl) const;

    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CellComponent)
};
