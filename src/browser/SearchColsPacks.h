// The pack cards of the result view's left column: one card per pack record,
// with its picture, name, count and price, and, on the selected card, the
// buttons to explore, buy and download the pack. Message thread only; addPacks
// holds the process-wide search lock while it adds cards, and never waits for it.
#pragma once

#include "browser/SearchCols.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>

class API_Adaptor;
class MySharedData;

class SearchCols::PackColumn : public ColorShiftingComponent,
                               private juce::Timer
{
public:
    PackColumn();
    ~PackColumn() override;

    class PackItem;

    // Appends a card for each child whose "name" no card has yet; selects the
    // first card when nothing is selected; then onPacksAdded. The packs wait here,
    // in order, while a search pass holds the search lock (the message thread does
    // not wait out a pass), and a long page is added a slice at a time: at least
    // one card goes in at once.
    void addPacks (const juce::ValueTree& packs);
    std::function<void()> onPacksAdded;
    bool hasPendingPacks() const noexcept { return ! pendingPacks.isEmpty(); }

    // Marks the card whose record is the same tree object (none for an invalid tree).
    void setSelected (const juce::ValueTree& record);

    // Asks the server for the contents of the first selected card's pack.
    void openSelectedPack();

    // Removes and deletes every card, drops packs still waiting and clears the selection.
    void clearPacks();

    const juce::ValueTree& getSelectedPack() const noexcept { return selectedPack; }
    const juce::OwnedArray<PackItem>& getCards() const noexcept { return cards; }

    // The card showing that tree object, else nullptr.
    PackItem* findCard (const juce::ValueTree& record) const;

    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::ValueTree selectedPack;
    juce::OwnedArray<PackItem> cards;
    // Tries to add cards that found the search lock held and left the packs waiting.
    std::atomic<int> searchLockWaits { 0 };

private:
    // Adds a slice of the waiting packs when the search lock is free, and asks for
    // the next slice while some wait.
    void addPendingSlice();
    void timerCallback() override;

    juce::Array<juce::ValueTree> pendingPacks;
    int nextPendingChild = 0; // of the first waiting tree
    std::set<juce::String> cardNames;
    JUCE_DECLARE_WEAK_REFERENCEABLE (PackColumn)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackColumn)
};

class SearchCols::PackColumn::PackItem : public ColorShiftingComponent,
                                         public juce::FileDragAndDropTarget
{
public:
    explicit PackItem (const juce::ValueTree& packRecord);
    ~PackItem() override;

    // Forgets the loaded picture so that the next paint loads it again, and asks
    // for the picture's download when its local file is missing.
    void refreshImage();

    // The button handlers: "view", "buy" and "download".
    void openPack();
    void unlock();
    void downloadInstaller();

    const juce::ValueTree& getRecord() const noexcept { return record; }
    bool isSelected() const noexcept { return selected; }
    void setSelected (bool shouldBeSelected) { selected = shouldBeSelected; }

    const juce::String& getImagePath() const noexcept { return imagePath; }
    const juce::Image& getImage() const noexcept { return image; }
    // Whether the picture's file is being decoded, off the message thread.
    bool isLoadingPicture() const noexcept { return loadingPicture; }

    juce::DrawableButton& getViewButton() noexcept { return viewButton; }
    juce::DrawableButton& getBuyButton() noexcept { return buyButton; }
    juce::DrawableButton& getDownloadButton() noexcept { return downloadButton; }

    // The texts a card shows under its name; empty for "All" and "User".
    juce::String getCountText() const;
    juce::String getPriceText() const;
    // Where they go, in getInfoFont: one line at the card's top, as high as the font,
    // the price at the right as wide as it needs (at most half the card).
    juce::Rectangle<int> getCountArea() const;
    juce::Rectangle<int> getPriceArea() const;
    static juce::Font getInfoFont();
    static constexpr int infoLineHeight = 16;

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void updateButtons();
    // Starts loading the picture from its local file, or asks for the file when it is
    // missing; showPicture takes the result, and deletes a file that gave none.
    void loadPicture();
    void showPicture (const juce::File& file, const juce::String& link, const juce::Image& picture);
    void requestPicture (const juce::String& link);

    std::shared_ptr<MySharedData> sharedData;
    juce::ValueTree record;
    juce::String imagePath;
    juce::Image image;
    juce::String brokenImageLink; // an undecodable picture's link, not fetched again until refreshImage
    bool loadingPicture = false;
    int pictureTicket = 0; // only the newest load's picture is shown

    juce::DrawableButton viewButton { "view", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton buyButton { "buy", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton downloadButton { "download", juce::DrawableButton::ImageOnButtonBackground };

    bool selected = false;
    API_Adaptor* api = nullptr; // the library manager's client; not owned

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackItem)
};
