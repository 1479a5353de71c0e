#include "account/NewsList.h"

#include "library/LibraryManager.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"
#include "web/DesktopHook.h"
#include "web/ServiceAddress.h"

namespace
{
// Replies the list's client may keep before it drops those of more than 5 s.
constexpr int newsListMaxKeptReplies = 9;
// Rows of the body text, as a card has room for.
constexpr int newsItemBodyLines = 5;
} // namespace

NewsList::NewsList()
{
    webClient.addChangeListener (this);
    webClient.performRequest (getNewsRequest(), false);
}

NewsList::~NewsList()
{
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
    return requestAddressOf (reply.url) == requestAddressOf (getNewsRequest());
}

void NewsList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (webClient.replies.size() > newsListMaxKeptReplies)
        webClient.purgeOldReplies();

    // Replies stay stored: the same one rebuilds the same items at the next message.
    for (const auto& reply : webClient.replies.copyAll())
        if (isNewsReply (reply))
            rebuildItems (reply.tree);
}

void NewsList::rebuildItems (const juce::ValueTree& reply)
{
    removeAllChildren();
    items.clear();

    for (const auto& entry : reply)
        addAndMakeVisible (items.add (new NewsItem (entry)));

    resized();
}

void NewsList::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColorId));
}

void NewsList::resized()
{
    if (items.isEmpty())
        return;

    const auto pitch = (float) getWidth() / 2.5f;

    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (2, (int) ((float) i * pitch + 2.0f), getWidth() - 14, (int) (pitch - 2.0f));

    // Grows to hold every card; the hub's viewport scrolls it.
    const auto needed = items.getLast()->getBottom() + 4;

    if (getHeight() < needed)
        setSize (getWidth(), needed);
}

NewsList::NewsItem::NewsItem (juce::ValueTree entryTree)
    : entry (entryTree), sharedData (MySharedData::getInstance())
{
    addAndMakeVisible (imageBox);

    if (entry.hasProperty ("news_image"))
        imageBox.setImageSource (entry["news_image"].toString());

    actionButton.addListener (this);
    addAndMakeVisible (actionButton);
    updateActionButton();
}

NewsList::NewsItem::~NewsItem()
{
    actionButton.removeListener (this);
}

void NewsList::NewsItem::updateActionButton()
{
    const auto action = entry["action"].toString();

    if (action.isEmpty())
    {
        actionButton.setVisible (false);
        return;
    }

    actionButton.setButtonText (action);
    actionButton.setVisible (true);
}

void NewsList::NewsItem::resized()
{
    const auto side = getHeight() - 16;
    imageBox.setBounds (8, 8, side, side);
    actionButton.setBounds (getWidth() - 110, getHeight() - 30, 100, 25);
}

void NewsList::NewsItem::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    shiftColors();
    drawFramedPanel (g, juce::Rectangle<int> (0, 0, w, h).toFloat(), findColour (StyleSheet::panelColorId));

    const auto textX = h + 8;
    const auto textWidth = w - textX - 16;

    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (15.0f);
    g.drawText (entry["headline"].toString(), textX, 4, textWidth, h / 3 - 4, juce::Justification::centredLeft, true);

    g.setFont (12.5f);
    g.drawFittedText (entry["body"].toString(), textX, h / 3 + 4, textWidth, (2 * h) / 3 - 8,
                      juce::Justification::topLeft, newsItemBodyLines, 0.0f);

    updateActionButton();
}

void NewsList::NewsItem::buttonClicked (juce::Button* button)
{
    if (button == &actionButton)
        performAction();
}

void NewsList::NewsItem::performAction()
{
    const auto target = entry["action_url"].toString();

    // Exactly ".zip": a pack for the library. The service's links are lower case, and
    // anything else is a page, which the desktop opens only over http or https.
    if (target.endsWith (".zip"))
    {
        if (auto* library = sharedData->getLibraryManager())
            library->downloadToLibrary (juce::URL (target));

        return;
    }

    openWebPage (juce::URL (target));
}
