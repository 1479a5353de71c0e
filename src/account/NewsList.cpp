/*
 * Ties the list's listening on its web client to its own lifetime, and builds the news request
 * that replies are matched against.
 */
#include "account/NewsList.h"

#include "plugin/MySharedData.h"
#include "web/ServiceAddress.h"

NewsList::NewsList()
{
    webClient.addChangeListener (this);
}

NewsList::~NewsList()
{
    // Unregistered first, so no change message can reach the list while its items are being torn
    // down.
    webClient.removeChangeListener (this);
    removeAllChildren();
    items.clear();
}

juce::URL NewsList::getNewsRequest()
{
    return juce::URL (getServiceRoot() + "/marketing/get_news/").withParameter ("OS", "Windows");
}

bool NewsList::isNewsReply (const ApiReply& reply)
{
    // The request is rebuilt for each check, so the match follows whatever getServiceRoot()
    // returns at that moment.
    return requestAddressOf (reply.url) == requestAddressOf (getNewsRequest());
}

void NewsList::changeListenerCallback (juce::ChangeBroadcaster*) {}

void NewsList::rebuildItems (const juce::ValueTree&) {}

void NewsList::paint (juce::Graphics&) {}

void NewsList::resized() {}

// Copying a ValueTree shares its node, so the card sees later changes to the entry.
NewsList::NewsItem::NewsItem (juce::ValueTree entryTree)
    : entry (entryTree), sharedData (MySharedData::getInstance())
{
}

NewsList::NewsItem::~NewsItem() = default;

void NewsList::NewsItem::paint (juce::Graphics&) {}

void NewsList::NewsItem::resized() {}

void NewsList::NewsItem::buttonClicked (juce::Button*) {}

void NewsList::NewsItem::performAction() {}

void NewsList::NewsItem::updateActionButton() {}
