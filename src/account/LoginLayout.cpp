/*
 * Runs the sign-up and log-in form: one set of fields and one submit button, with two tabs that
 * decide which request goes out. A submit passes local checks, posts through web and blocks
 * further submits; the reply is merged into the shared user data, and a second request then reads
 * the user record. Every outcome must end in stopWaiting or hand over to another request, or the
 * button stays disabled. Placeholder words are ordinary label text, so code that reads a field has
 * to allow for finding one there.
 */
#include "account/LoginLayout.h"

#include "core/DisplayMessage.h"
#include "plugin/MySharedData.h"
#include "ui/look/DisplayWindow.h"
#include "ui/look/StyleSheet.h"
#include "web/JsonToJuceReader.h"

namespace
{
const char* const loginEmailPlaceholder = "email";
const char* const loginUserPlaceholder = "username or email";
const char* const loginNewUserPlaceholder = "username";
const char* const loginPasswordPlaceholder = "password";
const char* const loginConfirmPlaceholder = "password (confirm)";

constexpr int loginRowHeight = 20;
constexpr float loginFontHeight = 12.0f;
// The submit button ends at 150 + 20 = 170, so the status area starts 30 pixels below it.
constexpr int loginStatusY = 200, loginStatusHeight = 80;
constexpr float loginWaitingAlpha = 0.4f;

// The shared data can hold loggedOutUserEmail in place of an address; that value and an empty one
// both count as no address.
bool loginIsRealEmail (const juce::String& email)
{
    return email.isNotEmpty() && email != loggedOutUserEmail;
}

// A cheap test before the request, not a full address check. The untouched placeholder "email"
// fails it for want of an @.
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

    // Text is set before the listener is added and without notification, so filling the form does
    // not run labelTextChanged.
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

    statusLine.setFont (juce::Font (loginFontHeight));
    statusLine.setJustificationType (juce::Justification::topLeft);
    statusLine.setColour (StyleSheet::textColorId, text);
    statusLine.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (statusLine);

    // Gives the two password fields their placeholder mark, which tells the word shown there from
    // a password typed with the same letters.
    for (auto* field : { &passwordField, &confirmField })
        showPlaceholder (*field);

    // A known address opens the form on the log-in tab, anything else on sign-up. The toggles must
    // be set before setMode, which reads them through isSignUpLook.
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

// A user id other than -1 gives the sign-up look whatever the tabs say.
bool LoginLayout::isSignUpLook() const
{
    return sharedData->getUserId() != -1 || signUpTab.getToggleState();
}

// Brings fields and submit text in line with the current look. It overwrites the user field, so a
// name typed on one tab is gone after a click on either; the e-mail and password fields keep their
// text.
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

// What an emptied field falls back to. The user field gets the log-in wording here, while setMode
// puts in the shorter sign-up wording itself.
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
    // Matched by containment, so one word covers each variant: "username" fits both user
    // placeholders and "password" also fits "password (confirm)". This decides the style only; the
    // password fields' placeholder mark is kept separately.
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
    // With a user id present the form keeps the bounds it had.
    if (sharedData->getUserId() != -1)
        return;

    const auto w = getWidth();
    signUpTab.setBounds (0, 0, (int) (w * 0.5), loginRowHeight);
    loginTab.setBounds (w / 2, 0, w / 2, loginRowHeight);

    int y = 30;

    // Rows are 20 high and 30 apart: 30, 60, 90 and 120, then the submit button at 150. Hidden
    // fields keep their place, so the user field stays at 60 when the e-mail field above it is not
    // shown.
    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
    {
        field->setBounds (0, y, w, loginRowHeight);
        y += 30;
    }

    submitButton.setBounds (0, 150, w, loginRowHeight);
    submitButton.setVisible (true);
    statusLine.setBounds (0, loginStatusY, w, loginStatusHeight);
}

// Drawn over the children, as the field itself would otherwise cover its red frame. A hidden field
// gets none.
void LoginLayout::paintOverChildren (juce::Graphics& g)
{
    if (refusedField != nullptr && refusedField->isVisible())
    {
        g.setColour (findColour (StyleSheet::redColorId, true));
        g.drawRect (refusedField->getBounds(), 1);
    }
}

void LoginLayout::labelTextChanged (juce::Label* label)
{
    const auto emptied = label->getText().isEmpty();

    if (emptied)
        label->setText (placeholderOf (*label), juce::dontSendNotification);

    // Typed text that reads like the placeholder is still a password.
    label->getProperties().set (StyleSheet::showsPlaceholderProperty, emptied);

    // Editing the refused field takes its frame away; the other fields leave it, since the
    // complaint still stands.
    if (label == refusedField)
    {
        refusedField = nullptr;
        repaint();
    }

    updateFieldStyles();
}

void LoginLayout::editorHidden (juce::Label* label, juce::TextEditor& editor)
{
    // Typed text equal to the old one sends no change: only an emptied editor leaves
    // the placeholder showing.
    label->getProperties().set (StyleSheet::showsPlaceholderProperty, editor.getText().isEmpty());
}

void LoginLayout::showPlaceholder (juce::Label& field)
{
    field.setText (placeholderOf (field), juce::dontSendNotification);
    field.getProperties().set (StyleSheet::showsPlaceholderProperty, true);
}

void LoginLayout::editorShown (juce::Label* label, juce::TextEditor& editor)
{
    // Set each time an editor opens, because a label makes a new one for every edit.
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
        // Compared before the toggles change. With sign-up active, a click on the log-in tab gives
        // false != true, a switch; a click on the sign-up tab gives true != true, no switch, and
        // the status line stays.
        const auto switched = (button == &signUpTab) != signUpTab.getToggleState();
        signUpTab.setToggleState (button == &signUpTab, juce::dontSendNotification);
        loginTab.setToggleState (button == &loginTab, juce::dontSendNotification);

        if (switched)
            updateStatusForTab();

        setMode();
        return;
    }

    // One request at a time: lastRequestSignsUp and the wait state describe a single request.
    if (button != &submitButton || waiting)
        return;

    if (refusedField != nullptr)
    {
        refusedField = nullptr;
        repaint();
    }

    if (signUpTab.getToggleState())
        submitSignUp();
    else
        submitLogin();
}

// The message window is passing, so the status line keeps the longer reason, and the frame shows
// where to look until that field is edited, the tab switched or the form submitted again.
void LoginLayout::refuse (juce::Label& field, const juce::String& message, const juce::String& status)
{
    showMessageOn (this, message);
    setStatus (status);
    refusedField = &field;
    repaint();
}

void LoginLayout::submitSignUp()
{
    const auto email = emailField.getText();
    const auto userName = userField.getText();

    if (! loginEmailPasses (email))
    {
        refuse (emailField, "Invalid Email", "Email: an address needs an @ and a dot, and no spaces.");
        return;
    }

    if (! loginUserNamePasses (userName))
    {
        refuse (userField, "User Name Invalid", "User name: use letters, digits and _ only.");
        return;
    }

    if (passwordField.getText() != confirmField.getText())
    {
        refuse (confirmField, "Passwords Don't Match", "Password (confirm): type the same password twice.");
        return;
    }

    lastRequestSignsUp = true;
    startWaiting ("Signing up...");
    // The name is captured by value: a tab click during the wait resets the field, and the record
    // must be named after what was sent.
    web.postThenReport (API_Adaptor::signUpRequest (email, userName, passwordField.getText()), API_Adaptor::signUpTimeoutMs,
                        [this, userName] (const juce::String& text) { takeAccountReply (text, userName); });
}

void LoginLayout::submitLogin()
{
    // Logged out before asking: a refused log-in leaves nobody logged in.
    sharedData->clearUserData();

    const auto user = userField.getText();
    lastRequestSignsUp = false;
    startWaiting ("Logging in...");
    web.postThenReport (API_Adaptor::loginRequest (user, passwordField.getText()), API_Adaptor::loginTimeoutMs,
                        [this, user] (const juce::String& text) { takeAccountReply (text, user); });
}

// Shared by both requests. The merge has to come first, because fetchUserRecord takes the address
// it asks for from the shared data.
void LoginLayout::takeAccountReply (const juce::String& replyText, const juce::String& typedName)
{
    juce::ValueTree reply ("response");
    JsonToJuceReader::parse (replyText, reply);

    if (mergeReply (reply))
        fetchUserRecord (typedName);
}

// Returns true only when the reply was merged, and the wait then goes on for the user record. On
// false the wait is already over and the typed passwords are still in their fields for another
// try.
bool LoginLayout::mergeReply (const juce::ValueTree& reply)
{
    if (reply.hasProperty ("error_message"))
    {
        const auto refusal = reply["error_message"].toString();
        showDisplayMessage (refusal);
        stopWaiting ("The service said: " + refusal);
        return false;
    }

    // An empty tree means the service could not be reached or answered no JSON:
    // that is no success, and there is nothing to merge.
    if (reply.getNumProperties() == 0 && reply.getNumChildren() == 0)
    {
        showDisplayMessage ("Network Error");
        showUnreachable();
        return false;
    }

    showDisplayMessage ("Success!!");
    sharedData->setUserData (reply);
    forgetPasswords();
    sendChangeMessage();
    return true;
}

void LoginLayout::fetchUserRecord (const juce::String& typedName)
{
    startWaiting ("Reading your account...");
    web.postThenReport (API_Adaptor::userDataRequest (sharedData->getUserEmail()), API_Adaptor::userDataTimeoutMs,
                        [this, typedName] (const juce::String& text) { takeUserRecord (text, typedName); });
}

void LoginLayout::takeUserRecord (const juce::String& replyText, const juce::String& typedName)
{
    juce::ValueTree info ("userData");
    JsonToJuceReader::parse (replyText, info);

    // Without a userId the reply is no user record, and nothing of it is merged. What the first
    // reply brought stays in the shared data.
    if (! info.hasProperty ("userId"))
    {
        showDisplayMessage ("Network Error");
        showUnreachable();
        return;
    }

    // A record without a name is named after the user name typed, and so is the user
    // tree. A log-in by e-mail names nothing: the address is no name to show others.
    const auto nameIt = info["name"].toString().isEmpty() && loginUserNamePasses (typedName);

    // The name goes in before the merge and the post, so both carry it. Typing "mary" for a
    // nameless record stores "mary"; anything with an @ fails the name test and leaves the record
    // nameless.
    if (nameIt)
        info.setProperty ("name", typedName, nullptr);

    sharedData->setUserData (info);

    // Posted without a callback: the form does not wait for this answer or report on it.
    if (nameIt)
        web.postThenReport (API_Adaptor::setUserInfoRequest (info), API_Adaptor::setUserInfoTimeoutMs, nullptr);

    stopWaiting ({});
    setMode();
    resized();
}

// May be called again while already waiting, as fetchUserRecord does. The new serial then silences
// the earlier timer: if the log-in wait was 1 and the record wait is 2, the timer holding 1 finds
// 2 and says nothing.
void LoginLayout::startWaiting (const juce::String& status)
{
    waiting = true;
    submitButton.setEnabled (false);
    submitButton.setAlpha (loginWaitingAlpha);
    setStatus (status);

    // Said while the request still waits; a later request has its own serial.
    const auto serial = ++waitSerial;
    // The delayed call cannot be withdrawn and may come after the form is gone, hence the safe
    // pointer.
    juce::Component::SafePointer<LoginLayout> safeThis (this);
    juce::Timer::callAfterDelay (slowAnswerMs, [safeThis, serial]
    {
        if (safeThis != nullptr && safeThis->waiting && safeThis->waitSerial == serial)
            safeThis->setStatus ("The service is slow to answer. Still waiting...");
    });
}

void LoginLayout::stopWaiting (const juce::String& status)
{
    waiting = false;
    // Makes the pending slow-answer timer stale even if another wait has begun by the time it
    // fires.
    ++waitSerial;
    submitButton.setEnabled (true);
    submitButton.setAlpha (1.0f);
    setStatus (status);
}

void LoginLayout::showUnreachable()
{
    // The request's own button, which the other tab does not show.
    const juce::String button = lastRequestSignsUp ? "Register" : "Login";
    // The tab is named only when it is not the one in view. After a failed log-in seen from the
    // sign-up tab, false differs from true and the text reads "Press Login on the Login tab to try
    // again."
    const juce::String where = lastRequestSignsUp == signUpTab.getToggleState()
                                   ? juce::String()
                                   : juce::String (" on the ") + (lastRequestSignsUp ? "Sign Up" : "Login") + " tab";

    stopWaiting ("Cannot reach the service. Presets, samples and effects keep working offline. Press " + button + where
                 + " to try again.");
    // Must follow stopWaiting, whose setStatus clears the flag.
    statusSaysUnreachable = true;
}

// Called after the toggles have changed, since showUnreachable words its advice for the tab now in
// view. During a wait the progress text stays, as the request runs on whichever tab is shown.
void LoginLayout::updateStatusForTab()
{
    if (! waiting)
    {
        if (statusSaysUnreachable)
            showUnreachable();
        else
            setStatus ({});
    }

    if (refusedField != nullptr)
    {
        refusedField = nullptr;
        repaint();
    }
}

void LoginLayout::setStatus (const juce::String& text)
{
    // The colour is read now: the look may have changed since the form was built.
    statusLine.setColour (StyleSheet::textColorId, getLookAndFeel().findColour (StyleSheet::textColorId));
    statusLine.setText (text, juce::dontSendNotification);
    statusSaysUnreachable = false;
}

// Called once a reply is merged, when the request already carries its own copy of the password.
void LoginLayout::forgetPasswords()
{
    showPlaceholder (passwordField);
    showPlaceholder (confirmField);
    updateFieldStyles();
}

void LoginLayout::showMessageOn (juce::Component* parent, const juce::String& text)
{
    // With no parent there is nothing to show the message on, and no window is made.
    if (parent == nullptr)
        return;

    auto* window = new DisplayWindow (text);
    parent->addAndMakeVisible (window);
    // The form is narrower than most messages at their own size: they would be cut at both ends.
    window->fitInside (parent->getLocalBounds());
    window->shrinkAndFade (messageMs, true, 0.0);
}
