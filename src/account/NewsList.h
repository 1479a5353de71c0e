// The "NEWS" page of the account hub: asks the web service for the news when it
// is made and shows one card per entry, each with a picture, a headline, a body
// and an optional action that downloads a pack into the library or opens a page.
// Message thread only; the request runs on the list's own client.
#pragma once

#include "browser/ImageBox.h"
#include "ui/look/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class MySharedData;

class NewsList : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    class NewsItem;

    // Queues the news request on the list's own client.
    NewsList();
    ~NewsList() override;

    // Turns every stored news reply into items, replacing those shown. A reply stays
    // stored, so a later change message rebuilds the same items until it is purged.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void paint (juce::Graphics& g) override;

    // Items on a pitch of width / 2.5; the list grows to hold them, never shrinks.
    void resized() override;

    int getNumItems() const noexcept { return items.size(); }
    NewsItem* getItem (int index) const noexcept { return items[index]; }
    API_Adaptor& getWebClient() noexcept { return webClient; }

    // The news request: the service root + "/marketing/get_news/" with "OS" = "Windows".
    static juce::URL getNewsRequest();

    // Whether a reply's request address is that of the news request (fields ignored).
    static bool isNewsReply (const ApiReply& reply);

private:
    void rebuildItems (const juce::ValueTree& reply);

    // Declared before the items: they go first, then the client and its thread.
    API_Adaptor webClient;
    juce::OwnedArray<NewsItem> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};

// One news entry as a card. Its action target ends in ".zip" (exactly so) for a
// pack to download into the library; anything else goes to the desktop's browser,
// which opens only http and https.
class NewsList::NewsItem : public ColorShiftingComponent,
                           public juce::Button::Listener
{
public:
    explicit NewsItem (juce::ValueTree entry);
    ~NewsItem() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    // Downloads a ".zip" target into the library, opens any other in the browser.
    void performAction();

    const juce::ValueTree& getEntry() const noexcept { return entry; }
    ImageBox& getImageBox() noexcept { return imageBox; }
    juce::TextButton& getActionButton() noexcept { return actionButton; }

private:
    // Shows the action button when the entry names an action, with that caption.
    void updateActionButton();

    juce::ValueTree entry;
    ImageBox imageBox;
    juce::TextButton actionButton;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsItem)
};
