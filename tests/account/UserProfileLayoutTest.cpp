// The "MY ACCOUNT" page in a real window at the hub's page size: its two login
// states, its layout, its edits and the log-out.
#include "account/UserProfileLayout.h"

#include "account/UserBoxesFixture.h"
#include "core/StoredTreeReader.h"
#include "support/ShownView.h"

using namespace testing_support;

namespace
{
// The order of logIn() and show() picks the scenario: logging in first opens the page for a known
// user, while showing first lets a test watch the page change.
class UserProfileLayoutTest : public UserBoxesTest
{
protected:
    void show()
    {
        runOnMessageThread ([this]
        {
            page = std::make_unique<UserProfileLayout>();
            page->setSize (380, 382);
            shown = std::make_unique<ShownView> (*page, juce::Rectangle<int> (60, 60, 380, 382));
            page->addChangeListener (&changes);
        });
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            // The page is null when a test ends before show(). The listener has to be removed here
            // because changes is declared after page and would be destroyed before it.
            if (page != nullptr)
                page->removeChangeListener (&changes);

            shown.reset();
            page.reset();
        });
        UserBoxesTest::TearDown();
    }

    // Runs a step on the message thread with the page at hand. A failing ASSERT inside fn leaves
    // only fn, so the test body goes on after it.
    template <typename Fn>
    void onPage (Fn&& fn)
    {
        runOnMessageThread ([&] { fn (*page); });
    }

    std::unique_ptr<UserProfileLayout> page;
    std::unique_ptr<ShownView> shown;
    ChangeRecorder changes;
};
} // namespace

TEST_F (UserProfileLayoutTest, APageLowerThan200GrowsBackTo200)
{
    show();
    onPage ([] (UserProfileLayout& p)
    {
        // Only the height is corrected, from 120 to 200; the position and the width stay as given.
        p.setBounds (3, 5, 380, 120);
        EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (3, 5, 380, 200));
    });
}

TEST_F (UserProfileLayoutTest, LoggedOutItShowsLoginAnEmptyDisabledNameAndLaysNothingOut)
{
    show();
    onPage ([] (UserProfileLayout& p)
    {
        EXPECT_EQ (p.getLoginButton().getButtonText(), "Login");
        EXPECT_TRUE (p.getNameEditor().getText().isEmpty());
        EXPECT_FALSE (p.getNameEditor().isEnabled());
        EXPECT_TRUE (p.getNameEditor().getBounds().isEmpty());
        EXPECT_TRUE (p.getImageBox().getBounds().isEmpty());
        // -1 is the id that stands for nobody.
        EXPECT_EQ (p.getImageBox().getUserId(), -1);

        // A click on "Login" while nobody is logged in changes nothing.
        p.getLoginButton().triggerClick();
    });

    // triggerClick() only posts the click, so the queue has to run before the missing change
    // message proves anything. The client is then left to settle for the same reason, before its
    // requests are looked up.
    drainMessageQueue();
    EXPECT_EQ (changes.count(), 0);
    EXPECT_TRUE (clientSettles (page->getWebClient()));
    EXPECT_TRUE (requests (storePaths::getUserInfo).empty());
}

TEST_F (UserProfileLayoutTest, ALoginElsewhereSwitchesToLogoutAndTheNameAtOnceAndLaysOutTheColumns)
{
    show();
    onPage ([] (UserProfileLayout& p)
    {
        auto user = MySharedData::getInstance()->userData;
        // The properties are set by hand, on the shared tree and with the page already open. The
        // checks follow in the same job, so the page has to react to the tree's own synchronous
        // callbacks.
        user.setProperty ("email", email, nullptr);
        user.setProperty ("name", "Ann", nullptr);
        user.setProperty ("id", 42, nullptr);

        EXPECT_EQ (p.getLoginButton().getButtonText(), "Logout");
        EXPECT_EQ (p.getNameEditor().getText(), "Ann");
        EXPECT_TRUE (p.getNameEditor().isEnabled());
        EXPECT_EQ (p.getImageBox().getUserId(), 42);

        // The right column steps by 25, a height of 20 and a gap of 5, giving 20, 45, 70 and 95.
        // Its last button ends at 95 + 20 = 115, level with the picture's lower edge at 20 + 95.
        EXPECT_EQ (p.getImageBox().getBounds(), juce::Rectangle<int> (10, 20, 95, 95));
        EXPECT_EQ (p.getNameEditor().getBounds(), juce::Rectangle<int> (253, 20, 116, 20));
        EXPECT_EQ (p.getHeadlineEditor().getBounds(), juce::Rectangle<int> (253, 45, 116, 20));
        EXPECT_EQ (p.getUrlEditor().getBounds(), juce::Rectangle<int> (253, 70, 116, 20));
        EXPECT_EQ (p.getLoginButton().getBounds(), juce::Rectangle<int> (253, 95, 116, 20));
    });
}

TEST_F (UserProfileLayoutTest, LogoutEmptiesTheUserDataAndTellsTheHub)
{
    logIn();
    show();
    onPage ([this] (UserProfileLayout& p)
    {
        ASSERT_EQ (p.getLoginButton().getButtonText(), "Logout");
        // No target component is passed, so the point comes from getBounds(), which is relative to
        // the button's parent and not to the button.
        shown->click (p.getLoginButton().getBounds().getCentre());
    });

    // Change messages are delivered asynchronously, so the log-out is waited for before its
    // effects are checked.
    ASSERT_TRUE (waitFor ([this] { return changes.count() == 1; }));
    onPage ([] (UserProfileLayout& p)
    {
        EXPECT_EQ (MySharedData::getInstance()->userData.getNumProperties(), 0);
        EXPECT_EQ (p.getLoginButton().getButtonText(), "Login");
        EXPECT_TRUE (p.getNameEditor().getText().isEmpty());
        EXPECT_FALSE (p.getNameEditor().isEnabled());
    });
}

TEST_F (UserProfileLayoutTest, AUserRecordArrivingAfterTheLogoutDoesNotFillTheUserDataAgain)
{
    // The user's record is held until the user has logged out.
    auto release = std::make_shared<juce::WaitableEvent> (true);
    auto answered = std::make_shared<std::atomic<int>> (0);
    // The handler runs on the server's side and may outlast the test's locals, so it holds shared
    // copies. The event is manual-reset: one signal() lets every held request through, the picture
    // box's as well as the page's.
    server.setHandler (storePaths::getUserInfo, [release, answered] (const RecordedRequest&)
    {
        release->wait (StandInServer::maxWaitMs);
        // Counted before the reply is returned, so a count above zero does not yet mean that the
        // client has received anything.
        ++*answered;
        return StandInReply::json ("{\"userId\":42,\"name\":\"Ann\",\"email\":\"a@example.invalid\"}");
    });
    logIn();
    show();
    // The request must already be under way when the user logs out, or there would be no late
    // answer to test.
    ASSERT_TRUE (server.waitForRequests (1, 10000, storePaths::getUserInfo));

    onPage ([this] (UserProfileLayout& p)
    {
        shown->click (p.getLoginButton().getBounds().getCentre());
        ASSERT_EQ (MySharedData::getInstance()->userData.getNumProperties(), 0);
    });
    release->signal();

    ASSERT_TRUE (waitFor ([&] { return answered->load() > 0; }, 10000));
    // First the client finishes with the reply, then the queue runs whatever it posted. Checking
    // earlier could pass simply because the record had not arrived yet.
    ASSERT_TRUE (clientSettles (page->getWebClient()));
    drainMessageQueue();

    onPage ([] (UserProfileLayout&)
    {
        // A merge of the late reply would show here as name and email properties.
        EXPECT_EQ (MySharedData::getInstance()->userData.getNumProperties(), 0);
    });
}

TEST_F (UserProfileLayoutTest, TheOwnRecordIsMergedIntoTheUserDataAndShown)
{
    logIn();
    show();

    ASSERT_TRUE (waitFor ([this]
    {
        bool merged = false;
        // The tree is not thread-safe, so each poll reads it on the message thread. A headline
        // property marks the merge as done.
        runOnMessageThread ([&] { merged = MySharedData::getInstance()->userData.hasProperty ("headline"); });
        return merged;
    }, 10000));

    onPage ([] (UserProfileLayout& p)
    {
        EXPECT_EQ (MySharedData::getInstance()->userData["url"].toString(), "u.example");
        EXPECT_EQ (p.getHeadlineEditor().getText(), "Hey");
    });

    // The page asks, and so does its picture box: both for the user's own id.
    const auto asked = requests (storePaths::getUserInfo);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE (asked.empty());

    for (const auto& r : asked)
        EXPECT_EQ (r.field ("user_id"), "42");
}

TEST_F (UserProfileLayoutTest, ANameEditLosingFocusIsKeptSavedAndSentOnlyWhileLoggedIn)
{
    logIn();
    runOnMessageThread ([] { MySharedData::getInstance()->userData.setProperty ("name", "Ann", nullptr); });
    show();
    // The page fetches the user's record when it opens. Letting that finish first keeps a reply
    // from landing in the middle of the edit.
    ASSERT_TRUE (clientSettles (page->getWebClient()));

    onPage ([this] (UserProfileLayout& p)
    {
        // The window needs the keyboard focus before a click can give it to an editor. The later
        // click on the headline editor takes it away again, and that loss is what commits the
        // name.
        shown->takeFocus();
        shown->click (p.getNameEditor().getBounds().getCentre());
        EXPECT_TRUE (p.getNameEditor().hasKeyboardFocus (true));
        p.getNameEditor().setText ("Zed");
        shown->click (p.getHeadlineEditor().getBounds().getCentre());
    });

    // The editor tells of its focus loss by a message of its own.
    ASSERT_TRUE (waitFor ([]
    {
        bool kept = false;
        // The edit is kept under "user_name", apart from the "name" property that was set before
        // the page opened.
        runOnMessageThread ([&] { kept = MySharedData::getInstance()->userData["user_name"] == "Zed"; });
        return kept;
    }));

    onPage ([] (UserProfileLayout& p)
    {
        EXPECT_EQ (MySharedData::getInstance()->userData["user_name"].toString(), "Zed");
        // The edit stays in view rather than falling back to the service's name.
        EXPECT_EQ (p.getNameEditor().getText(), "Zed");
    });

    const auto userFile = settingsDir.getChildFile ("user");
    // Read back from disk, so the edit has been saved and not just held in memory.
    EXPECT_EQ (StoredTreeReader::readTreeFromFile (userFile)["user_name"].toString(), "Zed");

    // Sent from the client's thread.
    ASSERT_TRUE (waitFor ([this] { return ! requests (storePaths::setUserInfo).empty(); }));
    const auto sent = requests (storePaths::setUserInfo);
    ASSERT_EQ (sent.size(), 1u);
    // The request calls the field "name", although the tree and the file store the same value as
    // "user_name".
    EXPECT_EQ (sent[0].field ("name"), "Zed");
    EXPECT_EQ (sent[0].field ("user_email"), email);

    // Logged out, the same edit goes nowhere.
    onPage ([] (UserProfileLayout& p)
    {
        MySharedData::getInstance()->clearUserData();
        p.getHeadlineEditor().setText ("Elsewhere");
        // The callback is called directly, so this check depends on neither a real focus change
        // nor a queued message.
        p.textEditorFocusLost (p.getHeadlineEditor());
        EXPECT_FALSE (MySharedData::getInstance()->userData.hasProperty ("userHeadline"));
    });
    EXPECT_EQ (requests (storePaths::setUserInfo).size(), 1u);
}
