// How long the message thread is held while the account's requests run, with the
// stand-in fast, slow (each answer held 5 s) or out of reach: a watchdog on the
// message loop notes the jobs between two of its turns. No job may work a frame (50 ms
// of the thread's processor time) or wait anywhere near the 5 s a request waited for
// on the message thread would hold it. The rest of a job's wall time is the window
// system's round trips, whose server a loaded machine slows.
#include "account/AccountFormStage.h"

#include "account/UserBoxesFixture.h"
#include "plugin/Defaults.h"
#include "support/LoopWatchdog.h"

#include <gtest/gtest.h>


using namespace testing_support;

namespace
{
class AccountRequestsLoop : public AccountFormStage
{
public:
    void setService (LoopService service)
    {
        manner.set (service);
        server.setReply (storePaths::signUp, manner.answer (accountAccepted));
        server.setReply (storePaths::login, manner.answer (accountAccepted));
        server.setReply (storePaths::setUserInfo, manner.answer ("{}"));
        server.setReply (storePaths::profileImage, manner.answer ("{}"));
        server.setReply (storePaths::errorEmail, manner.answer ("{}"));
        server.setHandler (storePaths::getUserInfo, [this] (const RecordedRequest&) { return manner.answer ("{\"userId\":42,\"name\":\"\"}"); });
    }

    // Fills a fresh form for a log-in or a sign-up and sends it as a user does.
    void accountFlow (bool signUp)
    {
        runOnMessageThread ([this] { proc->sharedData->clearUserData(); });
        showForm();

        if (signUp)
            type (form->emailField, "x.y@z");
        else
            click (form->loginTab);

        type (form->userField, "ann_1");
        type (form->passwordField, "pw-7");

        if (signUp)
            type (form->confirmField, "pw-7");

        watchdog.restart();
        click (form->submitButton);
        ASSERT_TRUE (formSettles (60000));
    }

    void logInFlow() { accountFlow (false); }
    void signUpFlow() { accountFlow (true); }

    void profilePictureFlow()
    {
        runOnMessageThread ([this]
        {
            proc->sharedData->userData.setProperty ("email", "a@example.invalid", nullptr);
            proc->sharedData->userData.setProperty ("id", 42, nullptr);
            shown.reset();
            form.reset();
            imageBox = std::make_unique<UserImageBox>();
            shown = std::make_unique<ShownView> (*imageBox, juce::Rectangle<int> (60, 60, 100, 100));
        });

        juce::Image wide (juce::Image::RGB, 300, 200, false);
        wide.clear (wide.getBounds(), juce::Colours::orange);
        const auto chosen = userImageBoxWrite (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("loop-face.png"),
                                               wide, juce::PNGImageFormat());

        watchdog.restart();
        ASSERT_TRUE (userImageBoxChoose (*imageBox, chosen, 60000));
        ASSERT_TRUE (clientSettles (imageBox->getWebClient(), 60000));
        drainMessageQueue();

        runOnMessageThread ([this]
        {
            shown.reset();
            imageBox.reset();
        });
        chosen.deleteFile();
    }

protected:
    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            shown.reset();
            imageBox.reset();
        });
        manner.reset();
        AccountFormStage::TearDown();
    }

    LoopWatchdog watchdog;
    LoopServiceManner manner;
    std::unique_ptr<UserImageBox> imageBox;
};
} // namespace

TEST_F (AccountRequestsLoop, NoMessageThreadJobHoldsTheLoopForLogInSignUpOrProfilePicture)
{
    ASSERT_TRUE (watchdog.isWatching());
    ASSERT_TRUE (showTheFirstWindow());

    const std::pair<void (AccountRequestsLoop::*)(), const char*> flows[] = {
        { &AccountRequestsLoop::logInFlow, "log-in" },
        { &AccountRequestsLoop::signUpFlow, "sign-up" },
        { &AccountRequestsLoop::profilePictureFlow, "profile picture" },
    };

    // Each flow once unmeasured: the first paint of the form and of the picture loads
    // their typefaces and glyphs, once in the process's life, work a user meets once
    // and no job of a request's, which with every processor busy took past the frame
    // budget by itself.
    setService (LoopService::fast);

    for (const auto& [flow, flowName] : flows)
    {
        SCOPED_TRACE (juce::String (flowName) + ", unmeasured");
        (this->*flow)();
    }

    for (const auto& [service, serviceName] : loopServices)
    {
        setService (service);

        for (const auto& [flow, flowName] : flows)
            measureLoopFlow (watchdog, juce::String (flowName) + ", service " + serviceName, [this, f = flow] { (this->*f)(); });
    }
}
