// The log-in form inside the account hub, typed into through the display's keyboard
// and clicked through the window's peer, as a new user meets it.
#include "account/AccountFormStage.h"

#include "account/AccountUI.h"
#include "support/XTestKeys.h"
#include "ui/Snapshot.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
class LoginFormTyping : public AccountFormStage
{
protected:
    void SetUp() override
    {
        AccountFormStage::SetUp();
        ASSERT_TRUE (keys.isAvailable()) << "no XTest on the test display";
        runOnMessageThread ([this]
        {
            hub = std::make_unique<AccountUI> (proc.get());
            shown = std::make_unique<ShownView> (*hub, juce::Rectangle<int> (20, 20, AccountUI::pageWidth, AccountUI::pageHeight));
        });
        ASSERT_TRUE (waitFor ([this]
        {
            bool focused = false;
            runOnMessageThread ([&] { focused = shown->takeFocus(); });
            return focused;
        }));
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            shown.reset();
            hub.reset();
        });
        AccountFormStage::TearDown();
    }

    LoginLayout& hubForm() { return hub->getLoginForm(); }
    // The stage's helpers (submit, formSettles, status) drive the hub's form.
    LoginLayout* formUnderTest() override { return hub != nullptr ? &hub->getLoginForm() : nullptr; }

    // Clicks into the field and types text key by key (letters, digits, "@" and "."); the
    // editor stays open, as it does when a user goes straight on to the next click.
    void typeKeys (juce::Label& field, const juce::String& text)
    {
        runOnMessageThread ([&] { shown->click (field.getLocalBounds().getCentre(), &field); });
        ASSERT_TRUE (waitFor ([&] { return editorHolds (field, {}, true); }));

        // The wait below could not tell typed keys from text the editor opened with:
        // keys still on their way would land in the next field clicked.
        juce::String opened;
        runOnMessageThread ([&] { opened = field.getCurrentTextEditor()->getText(); });
        ASSERT_NE (opened, text) << "type something other than what the field holds";

        for (auto c : text)
        {
            const char plain[2] = { (char) c, 0 };
            const auto* name = c == '@' ? "at" : c == '.' ? "period" : plain;

            if (c == '@')
                keys.press ("Shift_L");

            keys.press (name);
            keys.release (name);

            if (c == '@')
                keys.release ("Shift_L");
        }

        ASSERT_TRUE (waitFor ([&] { return editorHolds (field, text, false); }));
    }

    bool editorHolds (juce::Label& field, const juce::String& text, bool anyText)
    {
        bool holds = false;
        runOnMessageThread ([&]
        {
            auto* editor = field.getCurrentTextEditor();
            holds = editor != nullptr && editor->hasKeyboardFocus (true) && (anyText || editor->getText() == text);
        });
        return holds;
    }

    void clickRegister()
    {
        auto& button = hubForm().submitButton;
        runOnMessageThread ([&] { shown->click (button.getLocalBounds().getCentre(), &button); });
    }

    XTestKeys keys;
    std::unique_ptr<AccountUI> hub;
};
} // namespace

TEST_F (LoginFormTyping, EachRefusedSignUpInputIsNamedOnTheFormAndNothingIsSent)
{
    auto& f = hubForm();
    typeKeys (f.emailField, "notanemail");
    typeKeys (f.userField, "a");
    typeKeys (f.passwordField, "123");
    typeKeys (f.confirmField, "456");

    // The first refused input is named: a message on the form, the field named in the
    // line under the button, and the field framed until it is edited.
    clickRegister();
    runOnMessageThread ([&]
    {
        EXPECT_EQ (messagesInside (f), juce::StringArray ("Invalid Email"));
        EXPECT_TRUE (f.statusLine.isShowing());
        EXPECT_TRUE (f.statusLine.getText().startsWith ("Email:")) << f.statusLine.getText();
        EXPECT_EQ (f.getRefusedField(), &f.emailField);
        EXPECT_FALSE (f.isWaiting());
        EXPECT_TRUE (writeSnapshot (shown->getWindow(), "login-form-refused-email").existsAsFile());
    });

    EXPECT_TRUE (server.getRequests (storePaths::signUp).empty());
}

TEST_F (LoginFormTyping, ATypedSignUpInTheHubOpensTheProfileOrSaysTheServiceIsUnreachable)
{
    struct Case
    {
        const char* name;
        bool closed;  // the service's port takes no connection
        const char* email;
        const char* user;
    };

    // Each case types its own texts: the second finds the first one's e-mail still there.
    const Case cases[] = { { "accepted", false, "x.y@z", "ann1" }, { "unreachable", true, "u.v@w", "bob2" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<ScopedServiceRoot> closed;

        if (c.closed)
            closed = std::make_unique<ScopedServiceRoot> ("http://127.0.0.1:" + juce::String (closedPort()));

        runOnMessageThread ([this]
        {
            proc->sharedData->clearUserData();
            hub->resized();
            hubForm().setMode();
        });

        auto& f = hubForm();
        typeKeys (f.emailField, c.email);
        typeKeys (f.userField, c.user);
        typeKeys (f.passwordField, "pw1");
        typeKeys (f.confirmField, "pw1");

        PopUpWatch messages;
        submit();

        if (c.closed)
            EXPECT_TRUE (status().contains ("Cannot reach the service")) << status();

        runOnMessageThread ([&]
        {
            if (c.closed)
            {
                EXPECT_EQ (proc->sharedData->getUserId(), -1);
                EXPECT_TRUE (f.isShowing());
            }
            else
            {
                EXPECT_EQ (proc->sharedData->getUserId(), 42);
                EXPECT_FALSE (f.isVisible());
                EXPECT_TRUE (hub->getViewport().isVisible());
            }
        });
        EXPECT_EQ (messages.takeNew(), juce::StringArray (c.closed ? "Network Error" : "Success!!"));

        if (! c.closed)
        {
            // What was typed is what was sent.
            const auto sent = server.getRequests (storePaths::signUp);
            ASSERT_EQ (sent.size(), 1u);
            EXPECT_EQ (sent[0].field ("email"), c.email);
            EXPECT_EQ (sent[0].field ("user_name"), c.user);
            EXPECT_EQ (sent[0].field ("password"), "pw1");
        }
    }
}
