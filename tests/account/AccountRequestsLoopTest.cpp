// How long the message thread is held while the account's requests run, with the
// stand-in fast, slow (each answer held 5 s) or out of reach: a watchdog on the
// message loop notes the longest time between two of its turns. The figures are
// printed; the bound checked is far above them and far below the 5 s a request
// that waited on the message thread would hold it.
#include "account/AccountFormStage.h"

#include "account/UserImageBox.h"
#include "plugin/Defaults.h"
#include "support/LoopWatchdog.h"

#include <gtest/gtest.h>


using namespace testing_support;

namespace
{
constexpr int heldAnswerMs = 5000;

class AccountRequestsLoop : public AccountFormStage
{
public:
    enum class Service
    {
        fast,
        slow,
        unreachable
    };

    void setService (Service service)
    {
        closed.reset();

        if (service == Service::unreachable)
            closed = std::make_unique<ScopedServiceRoot> ("http://127.0.0.1:" + juce::String (closedPort()));

        const auto held = service == Service::slow ? heldAnswerMs : 0;
        const auto answer = [held] (const char* json)
        {
            auto reply = StandInReply::json (json);
            reply.delayMs = held;
            return reply;
        };

        server.setReply (storePaths::signUp, answer (accountAccepted));
        server.setReply (storePaths::login, answer (accountAccepted));
        server.setReply (storePaths::setUserInfo, answer ("{}"));
        server.setReply (storePaths::profileImage, answer ("{}"));
        server.setReply (storePaths::errorEmail, answer ("{}"));
        server.setHandler (storePaths::getUserInfo, [answer] (const RecordedRequest&) { return answer ("{\"userId\":42,\"name\":\"\"}"); });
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
        const auto chosen = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("loop-face.png");
        chosen.deleteFile();
        {
            juce::FileOutputStream out (chosen);
            juce::PNGImageFormat().writeImageToStream (wide, out);
        }

        watchdog.restart();
        // As the file chooser's callback does.
        runOnMessageThread ([&] { imageBox->applyChosenImage (chosen); });
        ASSERT_TRUE (waitFor ([this]
        {
            bool storing = true;
            runOnMessageThread ([&] { storing = imageBox->isStoringPicture(); });
            return ! storing;
        }, 60000));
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
        closed.reset();
        AccountFormStage::TearDown();
    }

    LoopWatchdog watchdog;
    std::unique_ptr<ScopedServiceRoot> closed;
    std::unique_ptr<UserImageBox> imageBox;
};
} // namespace

TEST_F (AccountRequestsLoop, NoMessageThreadJobHoldsTheLoopForLogInSignUpOrProfilePicture)
{
    ASSERT_TRUE (watchdog.isWatching());

    const std::pair<Service, const char*> services[] = { { Service::fast, "fast" },
                                                         { Service::slow, "slow (5 s)" },
                                                         { Service::unreachable, "unreachable" } };
    const std::pair<void (AccountRequestsLoop::*)(), const char*> flows[] = {
        { &AccountRequestsLoop::logInFlow, "log-in" },
        { &AccountRequestsLoop::signUpFlow, "sign-up" },
        { &AccountRequestsLoop::profilePictureFlow, "profile picture" },
    };

    for (const auto& [service, serviceName] : services)
    {
        setService (service);

        for (const auto& [flow, flowName] : flows)
            measureLoopFlow (watchdog, juce::String (flowName) + ", service " + serviceName, [this, f = flow] { (this->*f)(); },
                             heldAnswerMs / 2.0);
    }
}
