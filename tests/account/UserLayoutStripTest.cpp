// The user strip in a real window: its look logged out and logged in, that it
// paints nothing when small, and where its buttons lead. Live processor (the
// shared user tree), stand-in service, recorded desktop.
#include "account/UserLayoutStrip.h"

#include "account/AccountUI.h"
#include "account/UserImageBox.h"
#include "ui/editor/AP_Layout.h"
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
// Each test works on the strip and its window inside runOnMessageThread, because JUCE components
// belong to that thread. The base class supplies proc, whose shared user tree is the login state
// that the strip shows.
class UserLayoutStripTest : public EditorStageTest
{
protected:
    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            // The window was built around the strip, so it goes first. The tree is emptied because
            // its contents would otherwise outlive the test, and this happens before the base
            // TearDown because userTree() reads proc.
            shown.reset();
            strip.reset();
            userTree().removeAllProperties (nullptr);
        });
        EditorStageTest::TearDown();
    }

    // A ValueTree is a handle to shared, reference-counted data, so setting a property on the
    // returned copy changes the processor's own tree.
    juce::ValueTree userTree() { return proc->sharedData->userData; }

    void logIn()
    {
        auto user = userTree();
        user.setProperty ("email", "bo@example.invalid", nullptr);
        user.setProperty ("name", "Bo", nullptr);
        user.setProperty ("balance", 12.75, nullptr);
        user.setProperty ("id", 42, nullptr);
    }

    // A strip of the given size alone in a window.
    void showStrip (int width, int height)
    {
        // Assigning here destroys an earlier strip while its window still stands, so a test that
        // calls this in a loop first resets shown, then strip.
        strip = std::make_unique<UserLayoutStrip>();
        strip->setSize (width, height);
        shown = std::make_unique<ShownView> (*strip, juce::Rectangle<int> (40, 40, width, height));
    }

    // What the strip's own paint draws, without its children.
    static juce::Image ownPaint (UserLayoutStrip& s)
    {
        // The image starts cleared to transparent, so any pixel with alpha later comes from
        // paint(). The size is kept at 1 or more because an image needs a non-empty area.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, s.getWidth()), juce::jmax (1, s.getHeight()), true);
        juce::Graphics g (image);
        s.paint (g);
        return image;
    }

    // Only alpha counts: one pixel that is not fully transparent, whatever its colour, makes the
    // image non-blank.
    static bool isBlank (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }

    // Order matters: root is built from the server's address, so the server comes first.
    // Destruction runs the other way, so the service root is undone before the server goes.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    RecordedDesktop desktop;
    std::unique_ptr<UserLayoutStrip> strip;
    std::unique_ptr<ShownView> shown;
};
} // namespace

// An address alone is not a login here: the second case sets an email but no id, and the strip
// still offers "Login" and hides the picture and the web button.
TEST_F (UserLayoutStripTest, LoggedOutOffersLoginOrSignUpOnly)
{
    const struct
    {
        const char* name;
        std::function<void (juce::ValueTree)> prepare;
        const char* caption;
    } cases[] = {
        // The nobody-logged-in placeholder counts as an address.
        { "no address", [] (juce::ValueTree) {}, "Login" },
        { "an address", [] (juce::ValueTree u) { u.setProperty ("email", "a@example.invalid", nullptr); }, "Login" },
        { "an emptied address", [] (juce::ValueTree u) { u.setProperty ("email", "", nullptr); }, "Sign Up" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        runOnMessageThread ([&]
        {
            // The tree is emptied and prepared before the strip is made, so each case checks what
            // a new strip reads at the start, not how it reacts to a change.
            userTree().removeAllProperties (nullptr);
            c.prepare (userTree());
            showStrip (300, 60);

            EXPECT_EQ (strip->getAccountButton().getButtonText(), c.caption);
            EXPECT_EQ (strip->getAccountButton().getBounds().getWidth(), 100);
            EXPECT_EQ (strip->getAccountButton().getBounds().getHeight(), 20);
            EXPECT_TRUE (strip->getAccountButton().isVisible());
            EXPECT_FALSE (strip->getImageBox()->isVisible());
            EXPECT_FALSE (strip->getWebButton().isVisible());
            EXPECT_TRUE (isBlank (ownPaint (*strip)));

            shown.reset();
            strip.reset();
        });
    }
}

// The strip is shown before logIn() runs, and the checks follow in the same message-thread job, so
// it has to update while the properties are being set, without a queued message.
TEST_F (UserLayoutStripTest, ALoginLaysOutThePictureTheNameAndTheButtons)
{
    runOnMessageThread ([&]
    {
        showStrip (300, 60);
        EXPECT_EQ (strip->getAccountButton().getButtonText(), "Login");

        // The strip follows the user tree as it fills.
        logIn();

        EXPECT_EQ (strip->getAccountButton().getButtonText(), "X");
        // The picture is a square with a margin of 4 on each side: 60 - 2 * 4 = 52.
        EXPECT_EQ (strip->getImageBox()->getBounds(), juce::Rectangle<int> (4, 4, 52, 52));
        EXPECT_TRUE (strip->getImageBox()->isVisible());
        EXPECT_EQ (strip->getImageBox()->getUserId(), 42);
        // The right margin is 4 as well: 300 - 4 - 26 = 270. The web button sits one pixel below
        // this one: 4 + 26 + 1 = 31.
        EXPECT_EQ (strip->getAccountButton().getBounds(), juce::Rectangle<int> (270, 4, 26, 26));
        EXPECT_EQ (strip->getWebButton().getBounds(), juce::Rectangle<int> (270, 31, 26, 26));
        EXPECT_TRUE (strip->getWebButton().isVisible());
        // The balance of 12.75 is shown in whole dollars, with the fraction dropped.
        EXPECT_EQ (UserLayoutStrip::getBalanceText (proc->sharedData->getBalance()), "$12");
        EXPECT_FALSE (isBlank (ownPaint (*strip)));
    });
}

TEST_F (UserLayoutStripTest, TooSmallAStripPaintsNothing)
{
    // The first size fails on width alone, the second on height alone and the third on both.
    // Together with the 100 x 30 check below they pin both limits exactly.
    const juce::Point<int> sizes[] = { { 99, 60 }, { 300, 29 }, { 60, 20 } };

    for (const auto size : sizes)
    {
        SCOPED_TRACE (size.toString());
        runOnMessageThread ([&]
        {
            // The login is needed for the test to mean anything, since a logged-out strip paints
            // nothing even at 300 x 60.
            logIn();
            showStrip (size.x, size.y);
            EXPECT_TRUE (isBlank (ownPaint (*strip)));

            // The smallest size that paints, as a check that the case above is not vacuous.
            strip->setSize (100, 30);
            EXPECT_FALSE (isBlank (ownPaint (*strip)));

            shown.reset();
            strip.reset();
        });
    }
}

TEST_F (UserLayoutStripTest, XLogsOutAndTheWebButtonOpensTheAccountPage)
{
    runOnMessageThread ([&]
    {
        logIn();
        showStrip (300, 60);
        // The point is in the button's own coordinates, which is why the button is passed along
        // with it.
        shown->click (strip->getWebButton().getLocalBounds().getCentre(), &strip->getWebButton());
    });
    drainMessageQueue();
    EXPECT_EQ (desktop.openedPages(), juce::StringArray (server.getRoot() + "/customer/view"));

    runOnMessageThread ([&]
    {
        // logIn() sets only properties, so without this child the check for zero children would
        // pass even if the log-out left children behind.
        userTree().appendChild (juce::ValueTree ("Kettlerun"), nullptr);
        shown->click (strip->getAccountButton().getLocalBounds().getCentre(), &strip->getAccountButton());

        EXPECT_EQ (userTree().getNumProperties(), 0);
        EXPECT_EQ (userTree().getNumChildren(), 0);
        EXPECT_EQ (proc->sharedData->getUserId(), -1);
        EXPECT_EQ (strip->getAccountButton().getButtonText(), "Login");
        // Back in the corner where a fresh strip has it, not left under the "X"'s place
        // with most of it outside the strip.
        EXPECT_EQ (strip->getAccountButton().getBounds(), juce::Rectangle<int> (0, 0, 100, 20));
        EXPECT_FALSE (strip->getWebButton().isVisible());
        EXPECT_FALSE (strip->getImageBox()->isVisible());
    });
    // Still the one page from the first click: logging out opens nothing in the browser.
    EXPECT_EQ (desktop.openedPages().size(), 1);
}

TEST_F (UserLayoutStripTest, LoginOpensTheHubThroughTheEnclosingHeader)
{
    runOnMessageThread ([&]
    {
        // The page is handed to the header, while the strip stays owned by the fixture and is only
        // added to the page as a child.
        auto* page = new WhiteView (viewWidth, viewHeight);
        AP_Layout header (page, proc.get());
        header.setSize (viewWidth, viewHeight);
        strip = std::make_unique<UserLayoutStrip>();
        page->addAndMakeVisible (*strip);
        strip->setBounds (10, 10, 300, 60);
        ShownView window (header, juce::Rectangle<int> (20, 20, viewWidth, viewHeight));

        // With no screen open beforehand, the single one found after the click must come from it.
        ASSERT_TRUE (Screen::getOpenScreens().isEmpty());
        window.click (strip->getAccountButton().getLocalBounds().getCentre(), &strip->getAccountButton());

        const auto screens = Screen::getOpenScreens();
        ASSERT_EQ (screens.size(), 1);
        auto* settings = dynamic_cast<SettingsWindow*> (screens[0]->getContent());
        ASSERT_NE (settings, nullptr);
        EXPECT_EQ (settings->getTitle(), "My Account");
        EXPECT_NE (dynamic_cast<AccountUI*> (settings->getContent()), nullptr);

        // The screens are closed and the strip is taken off the page while header and window, both
        // locals of this lambda, still exist.
        Screen::deleteAllScreens();
        strip.reset();
    });
}
