// The "My Account" hub in a real window: logged out it shows the form only; a sign-up
// through the form brings the selector and the pages.
#include "account/AccountFormStage.h"

#include "account/AccountUI.h"
#include "account/NewsList.h"
#include "account/UserProfileLayout.h"
#include "browser/SearchLayout.h"
#include "plugin/MySharedData.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// Holds one hub on the base stage's proc and shows it through a ShownView. The test body runs
// apart from the message thread, so component work is handed over with runOnMessageThread, and
// drainMessageQueue lets posted change messages arrive before a test reads their effect.
class AccountHub : public AccountFormStage
{
protected:
    // The order matters: the view was built around *hub, so it goes first, and the hub was built
    // on proc, so both go before the base class tears down. Left to the member destructors, the
    // hub would be destroyed on the test's thread.
    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            shown.reset();
            hub.reset();
        });
        AccountFormStage::TearDown();
    }

    void showHub()
    {
        runOnMessageThread ([this]
        {
            hub = std::make_unique<AccountUI> (proc.get());
            shown = std::make_unique<ShownView> (*hub, juce::Rectangle<int> (20, 20, AccountUI::pageWidth, AccountUI::pageHeight));
        });
    }

    // Signs up through the hub's form as a user does.
    void signUp()
    {
        // Needs showHub() first. Both password fields get the same text. The click returns before
        // the sign-up has ended, so a caller has to wait with hubShowsPages() before it looks at
        // pages or user data.
        auto& f = hub->getLoginForm();
        type (f.emailField, "x.y@z");
        type (f.userField, "ann_1");
        type (f.passwordField, "pw");
        type (f.confirmField, "pw");
        click (f.submitButton);
    }

    // Polls for up to 10 seconds, reading the viewport's visibility on the message thread each
    // time. The visible viewport stands for a finished sign-up, because the hub keeps it hidden
    // while logged out.
    bool hubShowsPages()
    {
        return waitFor ([this]
        {
            bool shows = false;
            runOnMessageThread ([&] { shows = hub->getViewport().isVisible(); });
            return shows;
        }, 10000);
    }

    std::unique_ptr<AccountUI> hub;
};
} // namespace

TEST_F (AccountHub, KeepsItsSizeAndShowsOnlyTheFormWhileLoggedOut)
{
    showHub();

    runOnMessageThread ([&]
    {
        EXPECT_EQ (hub->getBounds().getWidth(), 640);
        EXPECT_EQ (hub->getHeight(), 422);
        // The hub has to answer a foreign size by going back to 640 by 422.
        hub->setSize (500, 300);
        EXPECT_EQ (hub->getWidth(), 640);
        EXPECT_EQ (hub->getHeight(), 422);

        EXPECT_TRUE (hub->getLoginForm().isVisible());
        EXPECT_EQ (hub->getLoginForm().getBounds(), juce::Rectangle<int> (20, 140, 200, 322));
        EXPECT_FALSE (hub->getSelector().isVisible());
        EXPECT_FALSE (hub->getViewport().isVisible());

        EXPECT_NE (dynamic_cast<NewsList*> (hub->getPage (AccountUI::newsPage)), nullptr);
        EXPECT_NE (dynamic_cast<UserProfileLayout*> (hub->getPage (AccountUI::profilePage)), nullptr);
        EXPECT_NE (dynamic_cast<SearchLayout*> (hub->getPage (AccountUI::latestPresetsPage)), nullptr);
    });

    // A click where the selector would be reaches no page.
    runOnMessageThread ([&] { shown->click ({ 100, 200 }); });
    drainMessageQueue();
    runOnMessageThread ([&]
    {
        EXPECT_EQ (hub->getSelector().selectedIndex, 0);
        EXPECT_EQ (hub->getViewport().getViewedComponent(), nullptr);
    });
}

TEST_F (AccountHub, SignUpShowsTheNewsAndTheSelectorPicksPagesByRow)
{
    showHub();
    signUp();
    ASSERT_TRUE (hubShowsPages());

    runOnMessageThread ([&]
    {
        EXPECT_EQ (proc->sharedData->getUserId(), 42);
        EXPECT_FALSE (hub->getLoginForm().isVisible());
        EXPECT_TRUE (hub->getSelector().isVisible());
        EXPECT_EQ (hub->getSelector().getBounds(), juce::Rectangle<int> (20, 50, 200, 352));
        EXPECT_EQ (hub->getViewport().getBounds(), juce::Rectangle<int> (250, 40, 380, 372));
        EXPECT_EQ (hub->getViewport().getViewedComponent(), hub->getPage (AccountUI::newsPage));
        EXPECT_EQ (hub->getPage (AccountUI::newsPage)->getBounds(), juce::Rectangle<int> (0, 0, 380, 382));
        // The page is 382 high in a viewport 372 high, so 10 pixels overflow and the vertical bar
        // appears; its width of 380 equals the viewport's.
        EXPECT_TRUE (hub->getViewport().isVerticalScrollBarShown());
        EXPECT_FALSE (hub->getViewport().isHorizontalScrollBarShown());

        // The last pixel row of 352 gives 3: no page for it, so the page stays.
        shown->click ({ 100, 351 }, &hub->getSelector());
    });
    drainMessageQueue();
    runOnMessageThread ([&]
    {
        // A row is 352 / 3 = 117 pixels high in whole numbers, so the three rows cover y 0 to 350
        // and 351 / 117 gives 3. The selector keeps that index, while the hub finds no page for
        // it.
        EXPECT_EQ (hub->getSelector().selectedIndex, 3);
        EXPECT_EQ (hub->getViewport().getViewedComponent(), hub->getPage (AccountUI::newsPage));
        shown->click ({ 100, 117 + 50 }, &hub->getSelector());
    });
    drainMessageQueue();
    runOnMessageThread ([&]
    {
        EXPECT_EQ (hub->getSelector().selectedIndex, 1);
        EXPECT_EQ (hub->getViewport().getViewedComponent(), hub->getPage (AccountUI::profilePage));
        EXPECT_EQ (hub->getPage (AccountUI::profilePage)->getBounds(), juce::Rectangle<int> (0, 0, 380, 382));
        // The page that was replaced is still the hub's.
        EXPECT_NE (hub->getPage (AccountUI::newsPage), nullptr);
        shown->click ({ 100, 2 * 117 + 50 }, &hub->getSelector());
    });
    drainMessageQueue();
    runOnMessageThread ([&]
    {
        EXPECT_EQ (hub->getViewport().getViewedComponent(), hub->getPage (AccountUI::latestPresetsPage));

        // A log-out on the profile page empties the user tree and tells the hub.
        proc->sharedData->clearUserData();
        // The message is posted, not delivered at once, hence the drain before the form is
        // expected back.
        hub->getProfilePage()->sendChangeMessage();
    });
    drainMessageQueue();
    runOnMessageThread ([&]
    {
        EXPECT_TRUE (hub->getLoginForm().isVisible());
        EXPECT_FALSE (hub->getSelector().isVisible());
        EXPECT_FALSE (hub->getViewport().isVisible());
    });
}

TEST (AccountHubSelector, PressOnASelectorUnderThreeRowsHighSelectsNothing)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        // The row height is height / 3 in whole numbers. Heights 0 and 2 give 0, by which y cannot
        // be divided, so the index has to stay 0; height 3 gives rows of one pixel, and y = 1
        // falls in row 1.
        for (const auto height : { 0, 2, 3 })
        {
            AccountUI::SectionSelector selector;
            selector.setBounds (0, 0, 200, height);
            const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 1.0f }, {},
                                          juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &selector, &selector,
                                          juce::Time::getCurrentTime(), { 10.0f, 1.0f }, juce::Time::getCurrentTime(), 1, false);
            selector.mouseDown (press);
            EXPECT_EQ (selector.selectedIndex, height == 3 ? 1 : 0) << height;
        }
    }));
}

TEST_F (AccountHub, PageDeletedAtShutdownBeforeTheHubIsNotDeletedAgain)
{
    showHub();

    // The profile page goes by itself at shutdown, possibly while its hub still shows.
    runOnMessageThread ([&]
    {
        // The hub must notice the deletion by itself: its page pointer reads null afterwards, and
        // destroying the hub below must not free the page a second time.
        delete hub->getPage (AccountUI::profilePage);
        EXPECT_EQ (hub->getPage (AccountUI::profilePage), nullptr);
        EXPECT_EQ (hub->getProfilePage(), nullptr);
        // Makes the hub handle a selector change with one page gone.
        hub->getSelector().sendChangeMessage();
    });
    drainMessageQueue();
    runOnMessageThread ([&]
    {
        shown.reset();
        hub.reset();
    });
}
