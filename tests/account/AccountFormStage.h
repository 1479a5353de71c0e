// A live processor, the stand-in as the web service answering the account paths, and
// helpers that drive a log-in form in a real window through its peer.
#pragma once

#include "account/LoginLayout.h"
#include "ui/editor/EditorStage.h"
#include "ui/look/DisplayWindow.h"

#include "support/ShownMessages.h"
#include "support/ShownView.h"
#include "web/ServiceAddress.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/PopUps.h"
#include "web/support/StandInServer.h"
#include "web/support/StoreFixture.h"
#include "web/support/StoreReplies.h"

#pragma GCC visibility push(hidden)

namespace testing_support
{
inline constexpr const char* accountNewsPath = "/marketing/get_news/";
inline constexpr const char* accountAccepted = "{\"id\":42,\"email\":\"a@example.invalid\"}";

// The texts of the message windows inside parent (hidden ones included: a window
// animated through a proxy hides behind it). Message thread.
inline juce::StringArray messagesInside (juce::Component& parent)
{
    juce::StringArray texts;

    for (auto* child : parent.getChildren())
        if (auto* window = dynamic_cast<DisplayWindow*> (child))
            texts.add (window->getText());

    return texts;
}

// The message window inside parent, or null. Message thread.
inline DisplayWindow* messageWindowInside (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* window = dynamic_cast<DisplayWindow*> (child))
            return window;

    return nullptr;
}

// Waits until the window has deleted itself: true when it did, and never stood on
// the desktop on the way. Off the message thread.
inline bool goesWithoutReachingTheDesktop (const juce::Component::SafePointer<DisplayWindow>& window)
{
    bool everOnDesktop = false;
    const auto gone = waitFor ([&]
    {
        bool done = false;
        runOnMessageThread ([&]
        {
            done = window == nullptr;
            everOnDesktop = everOnDesktop || (! done && window->isOnDesktop());
        });
        return done;
    }, 10000);

    return gone && ! everOnDesktop;
}

class AccountFormStage : public EditorStageTest
{
protected:
    void SetUp() override
    {
        storeReplies::installDefaults (server);
        server.setReply (storePaths::signUp, StandInReply::json (accountAccepted));
        server.setReply (storePaths::login, StandInReply::json (accountAccepted));
        server.setHandler (storePaths::getUserInfo, [] (const RecordedRequest& r)
        {
            if (r.field ("user_id") == "7")
                return StandInReply::json ("{\"userId\":7,\"name\":\"Bo\",\"headline\":\"Hi\"}");

            return StandInReply::json ("{\"userId\":42,\"name\":\"\"}");
        });
        server.setReply (storePaths::setUserInfo, StandInReply::json ("{}"));
        EditorStageTest::SetUp();
        runOnMessageThread ([this] { proc->sharedData->clearUserData(); });
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            shown.reset();
            form.reset();
        });
        drainMessageQueue();
        EditorStageTest::TearDown();
    }

    // A new form, 200 × 322 as the hub gives it, in a window.
    void showForm()
    {
        runOnMessageThread ([this]
        {
            shown.reset();
            form = std::make_unique<LoginLayout>();
            form->setSize (200, 322);
            shown = std::make_unique<ShownView> (*form, juce::Rectangle<int> (40, 40, 200, 322));
        });
    }

    // Opens the field's editor with a click, as a user does, and commits text into it.
    void type (juce::Label& field, const juce::String& text)
    {
        runOnMessageThread ([&]
        {
            shown->click (field.getLocalBounds().getCentre(), &field);
            auto* editor = field.getCurrentTextEditor();
            ASSERT_NE (editor, nullptr) << field.getName();
            editor->setText (text, true);
            field.hideEditor (false);
        });
    }

    // Types a sign-up (e-mail, user name "ann_1", the password twice) or, on the Login
    // tab, a log-in as "ann_1", as a user does.
    void fillIn (bool signUp, const juce::String& password)
    {
        if (signUp)
        {
            type (form->emailField, "x.y@z");
            type (form->userField, "ann_1");
            type (form->confirmField, password);
        }
        else
        {
            click (form->loginTab);
            type (form->userField, "ann_1");
        }

        type (form->passwordField, password);
    }

    void click (juce::Button& button)
    {
        runOnMessageThread ([&] { shown->click (button.getLocalBounds().getCentre(), &button); });
    }

    // The form the helpers below drive: the one showForm made, unless a stage shows
    // another (the hub's own). Null when none is shown.
    virtual LoginLayout* formUnderTest() { return form.get(); }

    // Waits until the form has its answers and its client has sent all it queued.
    bool formSettles (int timeoutMs = 20000)
    {
        auto* f = formUnderTest();

        if (f == nullptr)
        {
            ADD_FAILURE() << "no form is shown";
            return false;
        }

        return waitFor ([f]
        {
            bool idle = false;
            runOnMessageThread ([&] { idle = ! f->isWaiting(); });
            return idle && clientSettles (f->getWebClient(), 100);
        }, timeoutMs);
    }

    // Clicks the submit button as a user does and waits for the form to settle.
    void submit()
    {
        auto* f = formUnderTest();
        ASSERT_NE (f, nullptr) << "no form is shown";
        click (f->submitButton);
        ASSERT_TRUE (formSettles());
    }

    juce::String status()
    {
        auto* f = formUnderTest();

        if (f == nullptr)
        {
            ADD_FAILURE() << "no form is shown";
            return {};
        }

        juce::String text;
        runOnMessageThread ([&] { text = f->statusLine.getText(); });
        return text;
    }

    // Every request but the library's pack list, which the processor asks for at start.
    std::vector<RecordedRequest> accountRequests() const { return server.getRequestsExcept (storePaths::listPacks); }

    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    std::unique_ptr<LoginLayout> form;
    std::unique_ptr<ShownView> shown;
};
} // namespace testing_support

#pragma GCC visibility pop
