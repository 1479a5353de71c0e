#include "account/LoginLayout.h"

#include "core/DisplayMessage.h"
#include "plugin/MySharedData.h"
#include "ui/look/DisplayWindow.h"
#include "ui/look/StyleSheet.h"

namespace
{
const char* const loginEmailPlaceholder = "email";
const char* const loginUserPlaceholder = "username or email";
const char* const loginNewUserPlaceholder = "username";
const char* const loginPasswordPlaceholder = "password";
const char* const loginConfirmPlaceholder = "password (confirm)";

constexpr int loginRowHeight = 20;
constexpr float loginFontHeight = 12.0f;

bool loginIsRealEmail (const juce::String& email)
{
    return email.isNotEmpty() && email != loggedOutUserEmail;
}

bool loginEmailPasses (const juce::String& email)
{
    return email.isNotEmpty() && email.containsChar ('@') && email.containsChar ('.')
           && ! email.containsAnyOf (" \t\r\n");
}

bool loginUserNamePasses (const juce::String& name)
{
    // The untouched field is refused too, or the account would be called "username".
    return name.isNotEmpty() && name != loginUserPlaceholder && name != loginNewUserPlaceholder
           && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}
} // namespace

LoginLayout::LoginLayout()
    : sharedData (MySharedData::getInstance())
{
    auto email = sharedData->getUserEmail();

    if (! loginIsRealEmail (email))
        email = loginEmailPlaceholder;

    const auto text = getLookAndFeel().findColour (StyleSheet::textColorId);

    const std::pair<juce::Label*, juce::String> fields[] = { { &emailField, email },
                                                             { &userField, loginUserPlaceholder },
                                                             { &passwordField, loginPasswordPlaceholder },
                                                             { &confirmField, loginConfirmPlaceholder } };

    for (const auto& [field, initial] : fields)
    {
        field->setColour (juce::Label::textWhenEditingColourId, text);
        field->setColour (juce::Label::outlineWhenEditingColourId, text);
        field->setText (initial, juce::dontSendNotification);
        field->setEditable (true, false);
        field->addListener (this);
        addAndMakeVisible (*field);
    }

    for (auto* button : { &signUpTab, &loginTab, &submitButton })
    {
        button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (buttonColour));
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    const auto loginLook = email != loginEmailPlaceholder;
    signUpTab.setToggleState (! loginLook, juce::dontSendNotification);
    loginTab.setToggleState (loginLook, juce::dontSendNotification);
    submitButton.setToggleState (false, juce::dontSendNotification);

    setMode();
    updateFieldStyles();
}

LoginLayout::~LoginLayout()
{
    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
        field->removeListener (this);
}

bool LoginLayout::isSignUpLook() const
{
    return sharedData->getUserId() != -1 || signUpTab.getToggleState();
}

void LoginLayout::setMode()
{
    const auto signUp = isSignUpLook();
    confirmField.setVisible (signUp);
    emailField.setVisible (signUp);

    if (signUp)
    {
        userField.setText (loginNewUserPlaceholder, juce::dontSendNotification);
        submitButton.setButtonText ("Register");
    }
    else
    {
        const auto email = sharedData->getUserEmail();
        userField.setText (loginIsRealEmail (email) ? email : juce::String (loginUserPlaceholder),
                           juce::dontSendNotification);
        submitButton.setButtonText ("Login");
    }

    // The user field's text changed without a notification.
    updateFieldStyles();
    resized();
}

juce::String LoginLayout::placeholderOf (const juce::Label& field) const
{
    if (&field == &emailField)
        return loginEmailPlaceholder;

    if (&field == &userField)
        return loginUserPlaceholder;

    if (&field == &passwordField)
        return loginPasswordPlaceholder;

    return loginConfirmPlaceholder;
}

void LoginLayout::updateFieldStyles()
{
    const std::pair<juce::Label*, const char*> words[] = { { &emailField, "email" },
                                                           { &userField, "username" },
                                                           { &passwordField, "password" },
                                                           { &confirmField, "password" } };
    const auto text = getLookAndFeel().findColour (StyleSheet::textColorId);

    for (const auto& [field, word] : words)
    {
        const auto placeholder = field->getText().contains (word);
        field->setFont (juce::Font (loginFontHeight, placeholder ? juce::Font::italic : juce::Font::plain));
        field->setColour (StyleSheet::textColorId, placeholder ? text.withAlpha ((juce::uint8) 128) : text);
    }
}

void LoginLayout::resized()
{
    if (sharedData->getUserId() != -1)
        return;

    const auto w = getWidth();
    signUpTab.setBounds (0, 0, (int) (w * 0.5), loginRowHeight);
    loginTab.setBounds (w / 2, 0, w / 2, loginRowHeight);

    int y = 30;

    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
    {
        field->setBounds (0, y, w, loginRowHeight);
        y += 30;
    }

    submitButton.setBounds (0, 150, w, loginRowHeight);
    submitButton.setVisible (true);
}

void LoginLayout::labelTextChanged (juce::Label* label)
{
    if (label->getText().isEmpty())
        label->setText (placeholderOf (*label), juce::dontSendNotification);

    updateFieldStyles();
}

void LoginLayout::editorShown (juce::Label* label, juce::TextEditor& editor)
{
    if (label == &passwordField || label == &confirmField)
        editor.setPasswordCharacter ('*');

    // Typing starts on an empty field, not after the placeholder; leaving it empty
    // puts the placeholder back.
    if (label->getText() == placeholderOf (*label)
        || (label == &userField && label->getText() == loginNewUserPlaceholder))
        editor.setText ({}, false);
}

void LoginLayout::buttonClicked (juce::Button* button)
{
    if (button == &signUpTab || button == &loginTab)
    {
        signUpTab.setToggleState (button == &signUpTab, juce::dontSendNotification);
        loginTab.setToggleState (button == &loginTab, juce::dontSendNotification);
        setMode();
        return;
    }

    if (button != &submitButton)
        return;

    if (signUpTab.getToggleState())
        submitSignUp();
    else
        submitLogin();
}

void LoginLayout::submitSignUp()
{
    const auto email = emailField.getText();
    const auto userName = userField.getText();

    if (! loginEmailPasses (email))
    {
        showMessageOn (this, "Invalid Email");
        return;
    }

    if (! loginUserNamePasses (userName))
    {
        showMessageOn (this, "User Name Invalid");
        return;
    }

    if (passwordField.getText() != confirmField.getText())
    {
        showMessageOn (this, "Passwords Don't Match");
        return;
    }

    if (mergeReply (web.signUp (email, userName, passwordField.getText())))
        fetchUserRecord();
}

void LoginLayout::submitLogin()
{
    // Logged out before asking: a refused log-in leaves nobody logged in.
    sharedData->clearUserData();

    if (mergeReply (web.login (userField.getText(), passwordField.getText())))
        fetchUserRecord();
}

bool LoginLayout::mergeReply (const juce::ValueTree& reply)
{
    if (reply.hasProperty ("error_message"))
    {
        showDisplayMessage (reply["error_message"].toString());
        return false;
    }

    // The blocking calls give an empty tree when the service could not be reached
    // or answered no JSON: that is no success, and there is nothing to merge.
    if (reply.getNumProperties() == 0 && reply.getNumChildren() == 0)
    {
        showDisplayMessage ("Network Error");
        return false;
    }

    showDisplayMessage ("Success!!");
    sharedData->setUserData (reply);
    forgetPasswords();
    sendChangeMessage();
    return true;
}

void LoginLayout::fetchUserRecord()
{
    auto info = web.fetchUserData (sharedData->getUserEmail(), true);

    if (! info.hasProperty ("userId"))
    {
        showDisplayMessage ("Network Error");
        return;
    }

    sharedData->setUserData (info);

    if (info["name"].toString().isEmpty())
    {
        info.setProperty ("name", userField.getText(), nullptr);
        web.setUserInfo (info);
    }

    setMode();
    resized();
}

void LoginLayout::forgetPasswords()
{
    passwordField.setText (loginPasswordPlaceholder, juce::dontSendNotification);
    confirmField.setText (loginConfirmPlaceholder, juce::dontSendNotification);
    updateFieldStyles();
}

void LoginLayout::showMessageOn (juce::Component* parent, const juce::String& text)
{
    if (parent == nullptr)
        return;

    auto* window = new DisplayWindow (text);
    parent->addAndMakeVisible (window);
    window->setCentrePosition (parent->getLocalBounds().getCentre());
    window->shrinkAndFade (messageMs, true, 0.0);
}
