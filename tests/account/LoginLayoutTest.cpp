// The sign-up and log-in form in a real window, against the stand-in service.
#include "account/AccountFormStage.h"

#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

#include <string>

using namespace testing_support;

namespace
{
using LoginForm = AccountFormStage;

// Placeholder look: italic, 12 high, with the text colour at alpha 128 of 255. All three must
// hold, so a field that changed only its slant or only its colour fails.
bool loginFormIsPlaceholderStyle (const juce::Label& field)
{
    return field.getFont().isItalic() && field.getFont().getHeight() == 12.0f
           && field.findColour (StyleSheet::textColorId).getAlpha() == 128;
}

// Counterpart of the placeholder check: upright and opaque at the same height of 12. No field can
// pass both, but a half-switched one, say upright at alpha 128, passes neither.
bool loginFormIsPlainStyle (const juce::Label& field)
{
    return ! field.getFont().isItalic() && field.getFont().getHeight() == 12.0f
           && field.findColour (StyleSheet::textColorId).getAlpha() == 255;
}

// Waits until no message pop-up stands on the desktop. A pop-up goes there at its
// first 50 ms tick: one just asked for is given four ticks to get there. Test thread.
bool loginFormNoMessageOnTheDesktop()
{
    juce::Thread::sleep (4 * 50);
    drainMessageQueue();

    // Polls for up to ten seconds, reading the desktop on the message thread at each try. The
    // sleep before it matters: an immediate first poll could find the desktop empty just before
    // the pop-up arrives.
    return waitFor ([]
    {
        // Starts true, so an empty desktop passes, and a single DisplayWindow turns it false for
        // the rest of the loop.
        bool none = true;
        runOnMessageThread ([&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                none = none && dynamic_cast<DisplayWindow*> (juce::Desktop::getInstance().getComponent (i)) == nullptr;
        });
        return none;
    }, 10000);
}
} // namespace

// The stored address decides which look the form opens in, and the rows keep the same bounds in
// both looks, hidden fields included. The part after the loop goes on with the last case's form
// and its stored address.
TEST_F (LoginForm, LaysOutItsRowsAndOpensInTheLookOfTheStoredAddress)
{
    struct Case
    {
        const char* storedEmail;  // nullptr: no "email" in the user tree
        bool loginLook;
        const char* userText;
    };

    // A missing address, an empty one and the "nobody" one all count as no address and open the
    // sign-up look. Only the last row opens the log-in look, with the address already in the user
    // field.
    const Case cases[] = { { nullptr, false, "username" },
                           { "", false, "username" },
                           { "nobody@tarnhollowsoftware.com", false, "username" },
                           { "ann@example.invalid", true, "ann@example.invalid" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.storedEmail == nullptr ? "none" : c.storedEmail);
        runOnMessageThread ([&]
        {
            // Clearing first keeps one case's address out of the next. The property is set before
            // showForm because the opening look is what is checked.
            proc->sharedData->clearUserData();

            if (c.storedEmail != nullptr)
                proc->sharedData->userData.setProperty ("email", c.storedEmail, nullptr);
        });
        showForm();

        runOnMessageThread ([&]
        {
            EXPECT_EQ (form->signUpTab.getBounds(), juce::Rectangle<int> (0, 0, 100, 20));
            EXPECT_EQ (form->loginTab.getBounds(), juce::Rectangle<int> (100, 0, 100, 20));
            // The rows are 20 high and start 30 apart, at 30, 60, 90, 120 and 150, which leaves
            // gaps of 10. The two tabs of 100 fill the width of 200.
            EXPECT_EQ (form->emailField.getBounds(), juce::Rectangle<int> (0, 30, 200, 20));
            EXPECT_EQ (form->userField.getBounds(), juce::Rectangle<int> (0, 60, 200, 20));
            EXPECT_EQ (form->passwordField.getBounds(), juce::Rectangle<int> (0, 90, 200, 20));
            EXPECT_EQ (form->confirmField.getBounds(), juce::Rectangle<int> (0, 120, 200, 20));
            EXPECT_EQ (form->submitButton.getBounds(), juce::Rectangle<int> (0, 150, 200, 20));
            EXPECT_TRUE (form->submitButton.isVisible());

            EXPECT_EQ (form->loginTab.getToggleState(), c.loginLook);
            EXPECT_EQ (form->signUpTab.getToggleState(), ! c.loginLook);
            EXPECT_EQ (form->submitButton.getButtonText(), c.loginLook ? "Login" : "Register");
            EXPECT_EQ (form->confirmField.isVisible(), ! c.loginLook);
            EXPECT_EQ (form->emailField.isVisible(), ! c.loginLook);
            EXPECT_EQ (form->userField.getText(), c.userText);

            for (auto* button : { &form->signUpTab, &form->loginTab, &form->submitButton })
                EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff800080));
        });
    }

    // The tabs switch the look both ways.
    click (form->signUpTab);
    // The address is still stored here, yet the sign-up look shows "username" in the user field.
    // Going back to the log-in look must bring the address back.
    runOnMessageThread ([&]
    {
        EXPECT_EQ (form->submitButton.getButtonText(), "Register");
        EXPECT_TRUE (form->confirmField.isVisible());
        EXPECT_EQ (form->userField.getText(), "username");
    });
    click (form->loginTab);
    runOnMessageThread ([&]
    {
        EXPECT_EQ (form->submitButton.getButtonText(), "Login");
        EXPECT_FALSE (form->emailField.isVisible());
        EXPECT_EQ (form->userField.getText(), "ann@example.invalid");
    });
}

TEST_F (LoginForm, EmptiedFieldShowsItsPlaceholderAgainInItalicHalfTransparent)
{
    showForm();

    runOnMessageThread ([&]
    {
        for (auto* field : { &form->emailField, &form->userField, &form->passwordField, &form->confirmField })
            EXPECT_TRUE (loginFormIsPlaceholderStyle (*field)) << field->getText();
    });

    // An emptied user field reads "username or email", which is not the "username" that the
    // sign-up look opens with.
    const std::pair<juce::Label*, const char*> fields[] = { { &form->emailField, "email" },
                                                            { &form->userField, "username or email" },
                                                            { &form->passwordField, "password" },
                                                            { &form->confirmField, "password (confirm)" } };

    // Each field goes through both changes: typing makes it plain, and emptying it must restore
    // the style as well as the words.
    for (const auto& [field, placeholder] : fields)
    {
        SCOPED_TRACE (placeholder);
        type (*field, "ann_1");
        runOnMessageThread ([&]
        {
            EXPECT_EQ (field->getText(), "ann_1");
            EXPECT_TRUE (loginFormIsPlainStyle (*field));
        });

        type (*field, "");
        runOnMessageThread ([&]
        {
            EXPECT_EQ (field->getText(), placeholder);
            EXPECT_TRUE (loginFormIsPlaceholderStyle (*field));
        });
    }
}

// Each case expects one message inside the form, none on the desktop, and no request by the end.
// The message window is followed until it has gone, so it cannot be mistaken for the next case's.
TEST_F (LoginForm, SignUpInputErrorsAreShownOnTheFormAndSendNothing)
{
    struct Case
    {
        const char* email;  // nullptr: untouched
        const char* user;
        const char* password;
        const char* confirmation;
        const char* message;
    };

    // The rows follow the order of the checks: e-mail, then user name, then passwords. In the
    // first row nothing is filled in, yet only the e-mail is named. A field left at nullptr keeps
    // its placeholder, so the last row compares "password" with "password (confirm)" and finds
    // them different.
    const Case cases[] = {
        { nullptr, nullptr, nullptr, nullptr, "Invalid Email" },
        { "a b@c.d", nullptr, nullptr, nullptr, "Invalid Email" },
        { "x.y@z", nullptr, nullptr, nullptr, "User Name Invalid" },  // the untouched "username"
        { "x.y@z", "ann b", nullptr, nullptr, "User Name Invalid" },
        { "x.y@z", "username or email", nullptr, nullptr, "User Name Invalid" },
        { "x.y@z", "ann_1", "pw1", "pw2", "Passwords Don't Match" },
        { "x.y@z", "ann_1", nullptr, nullptr, "Passwords Don't Match" },  // the two placeholders differ
    };

    // The requests are compared with this count after the loop, so a single request sent by any of
    // the cases fails the test.
    const auto before = accountRequests().size();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message + juce::String (" ") + (c.email != nullptr ? c.email : "-") + " "
                      + (c.user != nullptr ? c.user : "-"));
        showForm();

        const std::pair<juce::Label*, const char*> inputs[] = { { &form->emailField, c.email },
                                                                { &form->userField, c.user },
                                                                { &form->passwordField, c.password },
                                                                { &form->confirmField, c.confirmation } };

        for (const auto& [field, text] : inputs)
            if (text != nullptr)
                type (*field, text);

        // Made before the click, so that a pop-up the click brings up counts as new.
        PopUpWatch desktopMessages;
        click (form->submitButton);

        juce::Component::SafePointer<DisplayWindow> window;
        runOnMessageThread ([&]
        {
            EXPECT_EQ (messagesInside (*form), juce::StringArray (c.message));
            window = messageWindowInside (*form);
            // A failed ASSERT leaves only this lambda. It still keeps the lines below from using a
            // null window.
            ASSERT_NE (window, nullptr);

            // Whole inside the form, its text within its width at the font it paints with.
            const auto start = window->getStartBounds();
            EXPECT_TRUE (form->getLocalBounds().contains (start)) << start.toString();
            EXPECT_EQ (start.getCentre(), form->getLocalBounds().getCentre());
            EXPECT_LE (DisplayWindow::textFont ((float) start.getHeight()).getStringWidthFloat (c.message),
                       (float) start.getWidth())
                << start.toString();
        });

        // It leaves by itself and never reaches the desktop on the way.
        EXPECT_TRUE (goesWithoutReachingTheDesktop (window));
        EXPECT_TRUE (desktopMessages.takeNew().isEmpty());
    }

    EXPECT_EQ (accountRequests().size(), before);
}

// The message is a child of the form, not a desktop window, and it animates away by itself. The
// eight children expected at the end are the four fields, the two tabs, the submit button and the
// status line, so a leftover window or proxy would raise the count.
TEST_F (LoginForm, MessageOnAFormShrinksInsideItOverTwoAndAHalfSeconds)
{
    showForm();
    juce::Component::SafePointer<DisplayWindow> window;

    runOnMessageThread ([&]
    {
        LoginLayout::showMessageOn (form.get(), "Hi");

        window = messageWindowInside (*form);
        ASSERT_NE (window, nullptr);
        EXPECT_FALSE (window->isOnDesktop());
        EXPECT_TRUE (window->isAnimating());
        // Centred on the form at its own size, shrinking to half of it around the same centre.
        EXPECT_EQ (window->getStartBounds().getCentre(), form->getLocalBounds().getCentre());
        EXPECT_EQ (window->getStartBounds().getWidth(), 2 * 15 + 80);
    });

    EXPECT_EQ (LoginLayout::messageMs, 2500);
    EXPECT_TRUE (goesWithoutReachingTheDesktop (window));

    // The proxy that stood in for it went with the animation: the fields, the buttons
    // and the status line are left.
    runOnMessageThread ([&] { EXPECT_EQ (form->getNumChildComponents(), 8); });
}

TEST_F (LoginForm, SignUpRegistersReadsTheRecordAndNamesTheNewUser)
{
    showForm();
    type (form->emailField, "x.y@z");
    type (form->userField, "ann_1");
    type (form->passwordField, "pw-typed-1");
    type (form->confirmField, "pw-typed-1");

    PopUpWatch messages;
    submit();
    EXPECT_EQ (messages.takeNew(), juce::StringArray ("Success!!"));

    const auto requests = accountRequests();
    // Asserted rather than expected, because the lines below index the requests up to 2.
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].path, storePaths::signUp);
    // The whole list is compared, so an additional field in the request would fail as well as a
    // missing one.
    EXPECT_EQ (requests[0].fieldNames, juce::StringArray ("email", "password", "user_name"));
    EXPECT_EQ (requests[0].field ("email"), "x.y@z");
    EXPECT_EQ (requests[0].field ("password"), "pw-typed-1");
    EXPECT_EQ (requests[0].field ("user_name"), "ann_1");
    EXPECT_EQ (requests[1].path, storePaths::getUserInfo);
    EXPECT_EQ (requests[1].method, "POST");
    EXPECT_EQ (requests[1].field ("user_email"), "a@example.invalid");
    EXPECT_EQ (requests[2].path, storePaths::setUserInfo);
    EXPECT_EQ (requests[2].field ("name"), "ann_1");
    EXPECT_EQ (requests[2].field ("user_email"), "a@example.invalid");

    runOnMessageThread ([&]
    {
        EXPECT_EQ ((int) proc->sharedData->userData["id"], 42);
        EXPECT_EQ (proc->sharedData->getUserId(), 42);
        EXPECT_FALSE (proc->sharedData->userData.hasProperty ("password"));
        // The account has the name the service was sent, here as there.
        EXPECT_EQ (proc->sharedData->userData["name"].toString(), "ann_1");
        // Logged in, the form takes the sign-up look.
        EXPECT_EQ (form->submitButton.getButtonText(), "Register");
    });
}

// A failed log-in must also remove the record that was there before: the test stores an address
// and a name first and expects an empty tree afterwards. A refusal shows the service's own words,
// a closed port shows "Network Error".
TEST_F (LoginForm, RefusedOrUnansweredLoginLeavesNobodyLoggedIn)
{
    struct Case
    {
        const char* name;
        bool closed;
        const char* message;
    };

    const Case cases[] = { { "refused", false, "No" }, { "unreachable", true, "Network Error" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.setReply (storePaths::login, StandInReply::json ("{\"error_message\":\"No\"}"));
        // Declared inside the loop, so the closed address lasts for one pass at most. While it is
        // in force the reply set above is never fetched.
        std::unique_ptr<ScopedServiceRoot> closed;

        if (c.closed)
            closed = std::make_unique<ScopedServiceRoot> ("http://127.0.0.1:" + juce::String (closedPort()));

        runOnMessageThread ([&]
        {
            proc->sharedData->clearUserData();
            // With an address stored, the form opens in the log-in look with the user field
            // filled, so only the password has to be typed.
            proc->sharedData->userData.setProperty ("email", "ann@example.invalid", nullptr);
            proc->sharedData->userData.setProperty ("name", "Old", nullptr);
        });
        showForm();
        type (form->passwordField, "pw-typed-2");

        const auto before = accountRequests().size();
        PopUpWatch messages;
        submit();
        EXPECT_EQ (messages.takeNew(), juce::StringArray (c.message));

        const auto requests = accountRequests();

        if (c.closed)
        {
            EXPECT_EQ (requests.size(), before);
        }
        else
        {
            ASSERT_EQ (requests.size(), before + 1);
            EXPECT_EQ (requests.back().path, storePaths::login);
            EXPECT_EQ (requests.back().fieldNames, juce::StringArray ("email", "password"));
            EXPECT_EQ (requests.back().field ("email"), "ann@example.invalid");
            EXPECT_EQ (requests.back().field ("password"), "pw-typed-2");
        }

        runOnMessageThread ([&]
        {
            EXPECT_EQ (proc->sharedData->userData.getNumProperties(), 0);
            EXPECT_EQ (proc->sharedData->userData.getNumChildren(), 0);
            EXPECT_EQ (proc->sharedData->getUserId(), -1);
        });
    }
}

// Follows one password through the editor, the shared data, the requests and the user file. It may
// appear in the log-in request and nowhere else that is checked here.
TEST_F (LoginForm, TypedPasswordIsMaskedAndNeverKeptOrSentElsewhere)
{
    // An unusual text, so that finding it anywhere can only mean the typed password got there.
    const juce::String typed ("s3cret-Typed");
    runOnMessageThread ([&] { proc->sharedData->userData.setProperty ("email", "a@example.invalid", nullptr); });
    showForm();
    click (form->signUpTab);  // the confirmation field shows in the sign-up look only

    for (auto* field : { &form->passwordField, &form->confirmField })
    {
        runOnMessageThread ([&]
        {
            shown->click (field->getLocalBounds().getCentre(), field);
            auto* editor = field->getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (editor->getPasswordCharacter(), (juce::juce_wchar) '*');
            // Passing true discards the editor's contents, so looking at the mask leaves both
            // fields as they were.
            field->hideEditor (true);
        });
    }

    click (form->loginTab);
    type (form->passwordField, typed);
    PopUpWatch messages;
    submit();
    EXPECT_EQ (messages.takeNew(), juce::StringArray ("Success!!"));

    runOnMessageThread ([&]
    {
        EXPECT_EQ (proc->sharedData->getUserId(), 42);
        EXPECT_FALSE (proc->sharedData->userData.hasProperty ("password"));
        EXPECT_FALSE (proc->sharedData->userData.toXmlString().contains (typed));
        EXPECT_FALSE (form->passwordField.getText().contains (typed));
    });

    for (const auto& request : accountRequests())
    {
        SCOPED_TRACE (request.path);
        // The parsed values are searched along with the raw query and body, where encoding could
        // disguise the text. The comparison below works both ways: the log-in request must carry
        // the password and the other requests must not.
        const auto carries = request.query.contains (typed) || request.body.toString().contains (typed)
                             || request.fieldValues.contains (typed);
        EXPECT_EQ (carries, request.path == storePaths::login);
    }

    // The last holder of the shared data writes the user file as it goes.
    runOnMessageThread ([&]
    {
        // The view goes before the form it shows, and the processor goes last, since the test
        // reads the shared data through it.
        shown.reset();
        form.reset();
        proc->releaseResources();
        proc.reset();
    });
    drainMessageQueue();
    // While anyone still holds the shared data the file may not be written yet, so the test stops
    // here instead of reading an old or missing one.
    ASSERT_EQ (MySharedData::getExistingInstance(), nullptr);

    const auto userFile = settingsDir.getChildFile ("user");
    ASSERT_TRUE (userFile.existsAsFile());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (userFile.loadFileAsData (bytes));
    // Built with an explicit size, so a zero byte in the file does not cut the search short.
    const std::string written ((const char*) bytes.getData(), bytes.getSize());
    // Finding the address shows that the file holds readable text. Without this check, the two
    // searches below would also come up empty on a file that was encoded or blank.
    EXPECT_NE (written.find ("a@example.invalid"), std::string::npos);
    EXPECT_EQ (written.find ("password"), std::string::npos);
    EXPECT_EQ (written.find (typed.toStdString()), std::string::npos);
}

// The message may outlive its form. The window is picked up before the form is destroyed, and the
// test then follows it to its end through a pointer that turns null on deletion.
TEST_F (LoginForm, ClosingTheFormWhileAMessageShowsLeavesNothingBehind)
{
    showForm();
    juce::Component::SafePointer<DisplayWindow> window;

    runOnMessageThread ([&]
    {
        LoginLayout::showMessageOn (form.get(), "Invalid Email");

        window = messageWindowInside (*form);
        shown.reset();
        form.reset();
    });

    // Orphaned, it still never goes onto the desktop, and it still goes.
    EXPECT_TRUE (goesWithoutReachingTheDesktop (window));
}

// Each case fails once, checks the status line and the submit button, then tries again on the same
// form against a service that accepts. Nothing is typed between the two tries, so the fields have
// to survive the failure.
TEST_F (LoginForm, AnUnreachableOrRefusingServiceIsSaidOnTheFormWhichOffersToTryAgain)
{
    struct Case
    {
        const char* name;
        bool signUp;
        bool closed;       // the service's port takes no connection
        const char* reply; // nullptr: not JSON
        const char* status;
    };

    // An answer that is not JSON is reported just like a closed port, while a refusal repeats the
    // service's words. In the two unreachable rows the "{}" is set but never fetched.
    const Case cases[] = {
        { "log-in, unreachable", false, true, "{}", "Cannot reach the service" },
        { "sign-up, unreachable", true, true, "{}", "Cannot reach the service" },
        { "log-in, no JSON", false, false, nullptr, "Cannot reach the service" },
        { "log-in, refused", false, false, "{\"error_message\":\"Wrong password\"}", "The service said: Wrong password" },
        { "sign-up, refused", true, false, "{\"error_message\":\"Email taken\"}", "The service said: Email taken" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = c.signUp ? storePaths::signUp : storePaths::login;
        server.setReply (path, c.reply != nullptr ? StandInReply::json (c.reply) : storeReplies::html());
        std::unique_ptr<ScopedServiceRoot> closed;

        if (c.closed)
            closed = std::make_unique<ScopedServiceRoot> ("http://127.0.0.1:" + juce::String (closedPort()));

        runOnMessageThread ([&] { proc->sharedData->clearUserData(); });
        showForm();

        fillIn (c.signUp, "pw-3");
        submit();

        const auto said = status();
        EXPECT_TRUE (said.contains (c.status)) << said;

        // Only the two kinds of missing answer promise offline use and name the button to press. A
        // refusal is not checked for either.
        if (c.reply == nullptr || c.closed)
        {
            // What still works, and how to try again, with the button's own word.
            EXPECT_TRUE (said.contains ("offline")) << said;
            EXPECT_TRUE (said.contains (c.signUp ? "Press Register to try again" : "Press Login to try again")) << said;
        }

        runOnMessageThread ([&]
        {
            EXPECT_TRUE (form->submitButton.isEnabled());
            EXPECT_EQ (form->submitButton.getAlpha(), 1.0f);
            EXPECT_EQ (proc->sharedData->getUserId(), -1);
        });

        // Trying again once the service answers logs in, and the line clears.
        closed.reset();
        // By now the closed address has been dropped, so this reply is the one the second try
        // gets.
        server.setReply (path, StandInReply::json (accountAccepted));
        submit();
        EXPECT_EQ (status(), "");
        runOnMessageThread ([&] { EXPECT_EQ (proc->sharedData->getUserId(), 42); });
    }
}

// The user switches tabs while a request waits, and after its answer came.
TEST_F (LoginForm, AnUnreachableServiceNamesTheButtonOfTheRequestOnEitherTab)
{
    struct Case
    {
        bool signUp;
        const char* onOwnTab;
        const char* onOtherTab;
    };

    // The tab is named only while the other one shows, because the button then carries the other
    // word: after a failed log-in, the Sign Up tab shows "Register", so the line has to say where
    // "Login" is.
    const Case cases[] = {
        { false, "Press Login to try again.", "Press Login on the Login tab to try again." },
        { true, "Press Register to try again.", "Press Register on the Sign Up tab to try again." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.signUp ? "sign-up" : "log-in");
        const auto path = c.signUp ? storePaths::signUp : storePaths::login;

        // The answer is held until released, then is no JSON: the service is not there.
        auto release = std::make_shared<juce::WaitableEvent> (true);
        // The handler shares ownership of the event, as it may still be waiting when this pass
        // ends. The event is manual-reset and stays signalled, so later waits on it return at
        // once.
        server.setHandler (path, [release] (const RecordedRequest&)
        {
            release->wait (StandInServer::maxWaitMs);
            return storeReplies::html();
        });
        // Signals on every way out of the pass, so a failed ASSERT does not leave the handler
        // waiting for its full limit. A second signal after the normal one changes nothing.
        struct Releasing
        {
            ~Releasing() { event->signal(); }
            std::shared_ptr<juce::WaitableEvent> event;
        } releasing { release };

        // The last case's "Network Error" has left the desktop: where it stood over the
        // form's window, the display gave it the clicks.
        ASSERT_TRUE (loginFormNoMessageOnTheDesktop());

        runOnMessageThread ([&] { proc->sharedData->clearUserData(); });
        showForm();
        auto& ownTab = c.signUp ? form->signUpTab : form->loginTab;
        auto& otherTab = c.signUp ? form->loginTab : form->signUpTab;

        fillIn (c.signUp, "pw-5");
        click (form->submitButton);
        ASSERT_TRUE (server.waitForRequests (1, 5000, path));

        // While it waits the line stays with the request, whichever tab shows.
        click (otherTab);
        const auto waitingText = c.signUp ? "Signing up..." : "Logging in...";
        EXPECT_EQ (status(), waitingText);

        release->signal();
        ASSERT_TRUE (formSettles());
        EXPECT_TRUE (status().startsWith ("Cannot reach the service.")) << status();
        EXPECT_TRUE (status().endsWith (c.onOtherTab)) << status();

        // Unlike the waiting text, the failure text follows the tab: its ending loses the tab's
        // name here and gets it back on the next switch.
        click (ownTab);
        EXPECT_TRUE (status().startsWith ("Cannot reach the service.")) << status();
        EXPECT_TRUE (status().endsWith (c.onOwnTab)) << status();

        click (otherTab);
        EXPECT_TRUE (status().endsWith (c.onOtherTab)) << status();
    }
}

// What the service or the form refused belongs to the tab it was refused on.
TEST_F (LoginForm, ARefusalIsClearedWithItsFieldsOutlineByATabSwitch)
{
    // Covers both sources of a refusal: first the form's own, as "pw1" and "pw2" differ, then the
    // service's "Wrong password". A switch to the other tab clears either one.
    server.setReply (storePaths::login, StandInReply::json ("{\"error_message\":\"Wrong password\"}"));
    showForm();

    type (form->emailField, "x.y@z");
    type (form->userField, "ann_1");
    type (form->passwordField, "pw1");
    type (form->confirmField, "pw2");
    click (form->submitButton);
    runOnMessageThread ([&] { EXPECT_EQ (form->getRefusedField(), &form->confirmField); });
    EXPECT_TRUE (status().startsWith ("Password (confirm):")) << status();

    click (form->loginTab);
    EXPECT_EQ (status(), "");
    runOnMessageThread ([&] { EXPECT_EQ (form->getRefusedField(), nullptr); });

    type (form->userField, "ann_1");
    type (form->passwordField, "pw1");
    submit();
    EXPECT_EQ (status(), "The service said: Wrong password");

    // The service's words stood on the desktop too, over the tabs.
    ASSERT_TRUE (loginFormNoMessageOnTheDesktop());
    click (form->signUpTab);
    EXPECT_EQ (status(), "");
    // A click on the tab already shown changes nothing.
    click (form->loginTab);
    submit();
    ASSERT_TRUE (loginFormNoMessageOnTheDesktop());
    click (form->loginTab);
    EXPECT_EQ (status(), "The service said: Wrong password");
}

// The answer is held while the test clicks, switches tabs and waits for the slow notice, then it
// is released and the log-in must complete as usual. The form has to react throughout, so the
// request cannot be running on the message thread.
TEST_F (LoginForm, AWaitingRequestDisablesSubmitSaysSoAndTheFormStaysResponsive)
{
    // The log-in's answer is held until released (or the stand-in's longest wait).
    auto release = std::make_shared<juce::WaitableEvent> (true);
    auto answered = std::make_shared<std::atomic<int>> (0);
    server.setHandler (storePaths::login, [release, answered] (const RecordedRequest&)
    {
        release->wait (StandInServer::maxWaitMs);
        // Counted after the hold, so a count of 0 proves that the answer has not been given yet.
        ++*answered;
        return StandInReply::json (accountAccepted);
    });
    // Releases the handler even when an ASSERT ends the test early.
    struct Releasing
    {
        ~Releasing() { event->signal(); }
        std::shared_ptr<juce::WaitableEvent> event;
    } releasing { release };

    runOnMessageThread ([&] { proc->sharedData->userData.setProperty ("email", "ann@example.invalid", nullptr); });
    showForm();
    type (form->passwordField, "pw-4");

    // The click returns with the answer still held: the request went to the client's thread.
    click (form->submitButton);
    EXPECT_EQ (answered->load(), 0);
    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::login));

    runOnMessageThread ([&]
    {
        EXPECT_TRUE (form->isWaiting());
        EXPECT_FALSE (form->submitButton.isEnabled());
        EXPECT_LT (form->submitButton.getAlpha(), 1.0f);
        EXPECT_EQ (form->statusLine.getText(), "Logging in...");
    });

    // A second click sends nothing more; the tabs still switch.
    click (form->submitButton);
    click (form->signUpTab);
    runOnMessageThread ([&] { EXPECT_EQ (form->submitButton.getButtonText(), "Register"); });
    click (form->loginTab);

    // Once it has waited a while, the line says the service is slow.
    EXPECT_TRUE (waitFor ([&] { return status().contains ("slow to answer"); }, LoginLayout::slowAnswerMs + 10000));
    // Still 0, so the slow notice came during the hold. This needs StandInServer::maxWaitMs to be
    // longer than LoginLayout::slowAnswerMs; otherwise the hold would run out first and the count
    // would be 1.
    EXPECT_EQ (answered->load(), 0);

    release->signal();
    ASSERT_TRUE (formSettles());
    // One request in all, although submit was clicked twice.
    EXPECT_EQ (server.getRequests (storePaths::login).size(), 1u);

    runOnMessageThread ([&]
    {
        EXPECT_EQ (proc->sharedData->getUserId(), 42);
        EXPECT_TRUE (form->submitButton.isEnabled());
        EXPECT_EQ (form->statusLine.getText(), "");
    });
}

// labelTextToShow gives the text to paint, which can differ from the label's own. Masking depends
// on whether the field holds typed text, not on what it reads: a typed "password" shows as eight
// asterisks, the placeholder of the same spelling as the word. Emptying a field ends the masking.
TEST_F (LoginForm, PasswordPlaceholdersReadAsWordsAndTypedPasswordsAsAsterisks)
{
    showForm();

    runOnMessageThread ([&]
    {
        EXPECT_EQ (StyleSheet::labelTextToShow (form->passwordField), "password");
        EXPECT_EQ (StyleSheet::labelTextToShow (form->confirmField), "password (confirm)");
    });

    // Typed text is a secret even when it reads like a placeholder.
    type (form->passwordField, "password");
    type (form->confirmField, "pw-5");
    runOnMessageThread ([&]
    {
        EXPECT_EQ (StyleSheet::labelTextToShow (form->passwordField), "********");
        EXPECT_EQ (StyleSheet::labelTextToShow (form->confirmField), "****");
    });

    type (form->confirmField, "");
    runOnMessageThread ([&] { EXPECT_EQ (StyleSheet::labelTextToShow (form->confirmField), "password (confirm)"); });
}

// An account without a name takes the user name it was logged in with, both locally and at the
// service. An e-mail address typed in the same field is not used as a name, so the name stays
// empty and nothing is sent.
TEST_F (LoginForm, ALogInByUserNameNamesANamelessAccountAndOneByEmailDoesNot)
{
    struct Case
    {
        const char* typed;
        const char* name;  // nullptr: nothing sent
    };

    const Case cases[] = { { "ann_1", "ann_1" }, { "ann@example.invalid", nullptr } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        runOnMessageThread ([&] { proc->sharedData->clearUserData(); });
        showForm();
        // Without a stored address the form opens in the sign-up look, so the log-in tab has to be
        // chosen first.
        click (form->loginTab);
        type (form->userField, c.typed);
        type (form->passwordField, "pw-6");

        const auto before = server.getRequests (storePaths::setUserInfo).size();
        submit();
        const auto sent = server.getRequests (storePaths::setUserInfo);

        runOnMessageThread ([&]
        {
            EXPECT_EQ (proc->sharedData->getUserId(), 42);
            EXPECT_EQ (proc->sharedData->userData["name"].toString(), c.name != nullptr ? c.name : "");
        });

        if (c.name == nullptr)
        {
            EXPECT_EQ (sent.size(), before);
        }
        else
        {
            ASSERT_EQ (sent.size(), before + 1);
            EXPECT_EQ (sent.back().field ("name"), c.name);
        }
    }
}
