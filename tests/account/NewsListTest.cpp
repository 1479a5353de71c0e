// The news page in a real window: its request, the cards' places, rebuilding from
// later replies and where each kind of action goes. Live processor (its library
// downloads packs), stand-in service, recorded desktop.
#include "account/NewsList.h"

#include "ui/editor/EditorStage.h"
#include "web/ServiceAddress.h"

#include "support/ShownView.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/RecordedDesktop.h"
#include "web/support/StandInServer.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
struct NewsEntry
{
    juce::String headline, body, image, action, actionUrl;
};

// All five keys are written for every entry, with empty strings for what is unset, and no entries
// give an empty array.
juce::String newsJson (const std::vector<NewsEntry>& entries)
{
    juce::Array<juce::var> list;

    for (const auto& e : entries)
    {
        // The object is reference counted: the var made from it in the last line of the loop takes
        // it over, so it needs no delete.
        auto* object = new juce::DynamicObject();
        object->setProperty ("headline", e.headline);
        object->setProperty ("body", e.body);
        object->setProperty ("news_image", e.image);
        object->setProperty ("action", e.action);
        object->setProperty ("action_url", e.actionUrl);
        list.add (juce::var (object));
    }

    return juce::JSON::toString (juce::var (list), true);
}

// The picture is 40 wide, and the layout test recognises its arrival in a card by that width.
juce::MemoryBlock newsTestPng()
{
    juce::Image picture (juce::Image::RGB, 40, 40, true);
    // The temporary Graphics is gone at the end of this statement, so the drawing is finished
    // before the picture is encoded.
    juce::Graphics (picture).fillAll (juce::Colours::orange);
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (picture, stream);
    return stream.getMemoryBlock();
}

class NewsListTest : public EditorStageTest
{
protected:
    void SetUp() override
    {
        // Both replies stand before the base set-up runs and before any list can ask for them.
        server.setReply ("/media/n.png", StandInReply::bytes (newsTestPng(), "image/png"));
        server.setReply ("/media/p.zip", StandInReply::bytes (juce::MemoryBlock ("PK", 2), "application/zip"));
        EditorStageTest::SetUp();
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            // The window was given the list by reference, so it has to go first. Both go on the
            // message thread, before the base class tears down its own part.
            shown.reset();
            list.reset();
        });
        EditorStageTest::TearDown();
    }

    juce::String at (const juce::String& path) const { return server.getRoot() + path; }

    void answerNews (const std::vector<NewsEntry>& entries)
    {
        server.setReply ("/marketing/get_news/", StandInReply::json (newsJson (entries)));
    }

    // A list 380 wide in a window, as the hub's viewport shows it.
    void showList()
    {
        runOnMessageThread ([this]
        {
            list = std::make_unique<NewsList>();
            // Same size as the window's area below, so cards further down start out of view.
            list->setBounds (0, 0, 380, 300);
            shown = std::make_unique<ShownView> (*list, juce::Rectangle<int> (40, 40, 380, 300));
        });
    }

    bool waitForItems (int count)
    {
        return waitFor ([&]
        {
            // Starts at -1, which no real count equals. The match is exact, and a count of 0 would
            // already hold for a list that has had no reply yet.
            int n = -1;
            runOnMessageThread ([&] { n = list->getNumItems(); });
            return n == count;
        }, 10000);
    }

    // Stores a reply for the news request in the list's client and announces it.
    void storeNewsReply (const juce::String& text)
    {
        runOnMessageThread ([&]
        {
            // Store first, then announce: the callback reads what the client holds. As it is
            // called directly, the cards are rebuilt before this block ends and a test can check
            // them without waiting.
            list->getWebClient().handleReply (NewsList::getNewsRequest(), text);
            list->changeListenerCallback (&list->getWebClient());
        });
    }

    StandInServer server;
    // Initialised from the server, so it must stay declared after it; members are destroyed in
    // reverse, which also ends the root before the server.
    ScopedServiceRoot root { server.getRoot() };
    RecordedDesktop desktop;
    std::unique_ptr<NewsList> list;
    std::unique_ptr<ShownView> shown;
};
} // namespace

TEST_F (NewsListTest, AsksOnceAndLaysOutOneCardPerEntry)
{
    answerNews ({ { "One", "First body", at ("/media/n.png"), "Get", at ("/media/p.zip") },
                  { "Two", "Second body", "", "", "" },
                  { "Three", "Third body", at ("/media/n.png"), "Read", "https://example.invalid/page" } });
    showList();
    ASSERT_TRUE (waitForItems (3));

    const auto posts = server.getRequests ("/marketing/get_news/");
    // Exactly one request, even though three cards were built from it.
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].method, "POST");
    EXPECT_EQ (posts[0].field ("OS"), "Windows");

    runOnMessageThread ([&]
    {
        // The third card ends at 2 + 304 + 150 = 456, so 460 leaves room for all three.
        EXPECT_GE (list->getHeight(), 460);

        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (i);
            auto* item = list->getItem (i);
            // Cards are 150 high with a gap of 2, hence the step of 152: the tops are 2, 154 and
            // 306.
            EXPECT_EQ (item->getBounds(), juce::Rectangle<int> (2, 2 + 152 * i, 366, 150));
            EXPECT_TRUE (item->isVisible());
            EXPECT_EQ (item->getParentComponent(), list.get());
            EXPECT_EQ (item->getImageBox().getBounds(), juce::Rectangle<int> (8, 8, 134, 134));
            EXPECT_EQ (item->getActionButton().getBounds(), juce::Rectangle<int> (256, 120, 100, 25));
        }

        EXPECT_EQ (list->getItem (0)->getImageBox().getImageSource(), at ("/media/n.png"));
        // An empty picture address stays empty, and the empty action of the same entry hides its
        // button.
        EXPECT_TRUE (list->getItem (1)->getImageBox().getImageSource().isEmpty());
        EXPECT_TRUE (list->getItem (0)->getActionButton().isVisible());
        EXPECT_EQ (list->getItem (0)->getActionButton().getButtonText(), "Get");
        EXPECT_FALSE (list->getItem (1)->getActionButton().isVisible());
        EXPECT_EQ (list->getItem (2)->getActionButton().getButtonText(), "Read");
    });

    // The pictures are fetched by the cards' own boxes and shown.
    EXPECT_TRUE (server.waitForRequests (1, 10000, "/media/n.png"));
    EXPECT_TRUE (waitFor ([&]
    {
        bool shows = false;
        runOnMessageThread ([&] { shows = list->getItem (0)->getImageBox().getImage().getWidth() == 40; });
        return shows;
    }, 10000));
}

TEST_F (NewsListTest, EachReplyReplacesTheCardsAndAStoredReplyRebuildsThemAlike)
{
    answerNews ({ { "One", "", "", "", "" }, { "Two", "", "", "", "" }, { "Three", "", "", "", "" } });
    showList();
    ASSERT_TRUE (waitForItems (3));

    storeNewsReply (newsJson ({ { "Only", "Body", "", "Go", "https://example.invalid/x" } }));

    // Good only until the next rebuild, so the checks after the second callback ask the list for
    // its card again.
    NewsList::NewsItem* first = nullptr;
    runOnMessageThread ([&]
    {
        // A failed ASSERT leaves just this lambda; the test body goes on after it.
        ASSERT_EQ (list->getNumItems(), 1);
        // Counting the children as well shows that the replaced cards are no longer attached to
        // the list.
        EXPECT_EQ (list->getNumChildComponents(), 1);
        first = list->getItem (0);
        EXPECT_EQ (first->getEntry()["headline"].toString(), "Only");
        EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (2, 2, 366, 150));
        // It never shrinks: the three cards made it 460 high.
        EXPECT_GE (list->getHeight(), 460);

        // The reply stays stored: the next change message makes the same card anew.
        list->changeListenerCallback (&list->getWebClient());
        ASSERT_EQ (list->getNumItems(), 1);
        EXPECT_EQ (list->getItem (0)->getEntry()["headline"].toString(), "Only");
        EXPECT_EQ (list->getItem (0)->getActionButton().getButtonText(), "Go");
    });

    // A reply without entries leaves the list empty.
    storeNewsReply ("[]");
    runOnMessageThread ([&]
    {
        EXPECT_EQ (list->getNumItems(), 0);
        EXPECT_EQ (list->getNumChildComponents(), 0);
    });
}

TEST_F (NewsListTest, ActionsDownloadLowerCaseZipsAndOpenOnlyWebPages)
{
    // The first and last addresses differ only in case, which decides between opening a page and
    // downloading.
    answerNews ({ { "Upper", "", "", "Open", at ("/media/P.ZIP") },
                  { "Page", "", "", "Open", "https://example.invalid/page" },
                  { "File", "", "", "Open", "file:///etc/passwd" },
                  { "Pack", "", "", "Get", at ("/media/p.zip") } });
    showList();
    ASSERT_TRUE (waitForItems (4));

    // Each card's button, clicked as a user does; the list scrolls in the hub, so
    // each card is moved into the window first.
    for (int i = 0; i < 4; ++i)
    {
        runOnMessageThread ([&]
        {
            auto* item = list->getItem (i);
            // Moves the card's top to the window's top. Card 3 lies at 2 + 3 * 152 = 458, so its
            // button at 578 would be outside the 300 high window; with the list at -458 it shows
            // at 120.
            list->setTopLeftPosition (0, -item->getY());
            shown->click (item->getActionButton().getLocalBounds().getCentre(), &item->getActionButton());
        });
    }

    // The pack arrives through the library's client; the click on it came last.
    ASSERT_TRUE (server.waitForRequests (1, 10000, "/media/p.zip"));
    // Lets messages still queued by the clicks run before the results are compared.
    drainMessageQueue();

    EXPECT_EQ (server.getRequests ("/media/p.zip")[0].method, "GET");
    EXPECT_TRUE (server.getRequests ("/media/P.ZIP").empty());
    // Compared in order and by case, so the two pages must have been opened in click order and
    // nothing else: neither the file address nor the pack may appear.
    juce::StringArray expected;
    expected.add (at ("/media/P.ZIP"));
    expected.add ("https://example.invalid/page");
    EXPECT_EQ (desktop.openedPages(), expected);
}
