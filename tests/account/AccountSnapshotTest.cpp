// Snapshots of the account side: the log-in form in both looks with a message on it,
// and the hub logged out, on its news and on the profile page.
#include "account/AccountFormStage.h"

#include "account/AccountUI.h"
#include "ui/Snapshot.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// The form stage outside the framework's fixtures: the Snapshot suite is a plain one.
struct AccountSnapshotStage : AccountFormStage
{
    // A plain TEST only constructs this object and never calls its fixture hooks, so the
    // constructor and destructor run SetUp and TearDown themselves. The stage is usable from its
    // declaration to the end of the test's scope.
    AccountSnapshotStage() { SetUp(); }
    ~AccountSnapshotStage() override { TearDown(); }
    // The framework's test base leaves this pure virtual; the empty body only makes the type one
    // that can be instantiated.
    void TestBody() override {}
    using AccountFormStage::click;
    using AccountFormStage::form;
    using AccountFormStage::proc;
    using AccountFormStage::server;
    using AccountFormStage::showForm;
    using AccountFormStage::shown;
};
} // namespace

TEST (Snapshot, LoginFormBothLooksWithAMessage)
{
    AccountSnapshotStage stage;

    // One stage serves both passes and the e-mail stored in the second is not cleared, so the
    // sign-up look must come first.
    for (const auto loginLook : { false, true })
    {
        runOnMessageThread ([&]
        {
            if (loginLook)
                stage.proc->sharedData->userData.setProperty ("email", "ann@example.invalid", nullptr);
        });
        // Builds a new form after the e-mail is stored, and drops the previous form and window, so
        // the first pass's message can't show in the second picture.
        stage.showForm();

        // A sign-up refused on the form; in the log-in look the same message, put there directly.
        if (! loginLook)
            stage.click (stage.form->submitButton);

        juce::File file;
        // In the log-in look the message and the snapshot share one message thread job, so no
        // other job can change the form between them.
        runOnMessageThread ([&]
        {
            if (loginLook)
                LoginLayout::showMessageOn (stage.form.get(), "Invalid Email");

            file = writeSnapshot (stage.shown->getWindow(), loginLook ? "login-form-login" : "login-form-sign-up");
        });
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
    }
}

// The longest message the form gives, whole inside the 200-wide form.
TEST (Snapshot, LoginFormPasswordsDontMatch)
{
    AccountSnapshotStage stage;
    stage.showForm();

    runOnMessageThread ([&]
    {
        // The two passwords differ (pw1, pw2) while every field is filled. The synchronous
        // notification lets a label's listeners see its text before the submit click.
        const std::pair<juce::Label*, const char*> inputs[] = { { &stage.form->emailField, "x.y@z" },
                                                                { &stage.form->userField, "ann_1" },
                                                                { &stage.form->passwordField, "pw1" },
                                                                { &stage.form->confirmField, "pw2" } };

        for (const auto& [field, text] : inputs)
            field->setText (text, juce::sendNotificationSync);
    });
    stage.click (stage.form->submitButton);

    juce::File file;
    runOnMessageThread ([&]
    {
        // Compares the whole list, so a missing message or a second one fails too. As an EXPECT it
        // still lets the picture be written.
        EXPECT_EQ (messagesInside (*stage.form), juce::StringArray ("Passwords Don't Match"));
        file = writeSnapshot (stage.shown->getWindow(), "login-form-passwords-dont-match");
    });
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
}

namespace
{
juce::MemoryBlock accountSnapshotPng()
{
    juce::Image image (juce::Image::RGB, 64, 64, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::purple, 64, 64, false));
    g.fillAll();
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::String accountSnapshotNews (const juce::String& root)
{
    juce::StringArray entries;

    for (int i = 1; i <= 3; ++i)
        entries.add ("{\"headline\":\"Headline " + juce::String (i) + "\",\"body\":\"Body text of the news entry number "
                     + juce::String (i) + ", long enough to wrap onto a second line.\",\"news_image\":\"" + root
                     + "/media/n.png\",\"action\":\"" + (i == 2 ? juce::String() : "Get It") + "\",\"action_url\":\"" + root
                     + (i == 1 ? "/media/p.zip" : "/page") + "\"}");

    return "[" + entries.joinIntoString (",") + "]";
}
} // namespace

TEST (Snapshot, AccountHubLoggedOutAndOnNewsAndMyAccount)
{
    AccountSnapshotStage stage;
    // Set before the hub exists, so its first request for news already finds these entries.
    stage.server.setReply (accountNewsPath, StandInReply::json (accountSnapshotNews (stage.server.getRoot())));
    stage.server.setReply ("/media/n.png", StandInReply::bytes (accountSnapshotPng(), "image/png"));

    std::unique_ptr<AccountUI> hub;
    runOnMessageThread ([&]
    {
        hub = std::make_unique<AccountUI> (stage.proc.get());
        stage.shown = std::make_unique<ShownView> (*hub, juce::Rectangle<int> (20, 20, AccountUI::pageWidth, AccountUI::pageHeight));
    });

    // A failed ASSERT in here leaves only the lambda, so the test goes on to the later pages.
    const auto snap = [&] (const char* name)
    {
        juce::File file;
        runOnMessageThread ([&] { file = writeSnapshot (*hub, name); });
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
    };

    snap ("account-hub-logged-out");

    // Logged in the way the form does it; the hub follows the form's change message.
    runOnMessageThread ([&]
    {
        stage.proc->sharedData->userData.setProperty ("email", "a@example.invalid", nullptr);
        stage.proc->sharedData->userData.setProperty ("id", 42, nullptr);
        stage.proc->sharedData->userData.setProperty ("name", "ann_1", nullptr);
        // The change message is delivered asynchronously, so the user data must be complete before
        // it and the page change is polled for below.
        hub->getLoginForm().sendChangeMessage();
    });
    ASSERT_TRUE (waitFor ([&]
    {
        bool pages = false;
        runOnMessageThread ([&] { pages = hub->getViewport().isVisible(); });
        return pages;
    }, 10000));
    // The news page's own tests check its items; here they are only waited for.
    waitFor ([&]
    {
        // Three matches the number of entries accountSnapshotNews makes.
        int items = 0;
        runOnMessageThread ([&] { items = hub->getPage (AccountUI::newsPage)->getNumChildComponents(); });
        return items == 3;
    }, 5000);
    letTimersRun (1500);  // the pictures arrive
    snap ("account-hub-news");

    // The point is in the selector's own coordinates: x 100, y 167.
    runOnMessageThread ([&] { stage.shown->click ({ 100, 117 + 50 }, &hub->getSelector()); });
    drainMessageQueue();
    letTimersRun (500);
    snap ("account-hub-my-account");

    runOnMessageThread ([&]
    {
        // The window refers to the hub but belongs to the stage, which outlives this local, so it
        // has to go before the hub does.
        stage.shown.reset();
        hub.reset();
    });
}
