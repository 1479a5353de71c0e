// The sign-up and log-in form the account hub shows while nobody is logged in.
// Sign-up input is checked here before anything is sent. The requests go out on the
// form's web client's thread, one after the other as before, and their answers come
// back to the message thread: while one waits the submit button is disabled and the
// status line under it says what happens, what went wrong and how to try again. A
// merged reply is announced by a change message. The typed password only ever
// leaves as the request's field: it is never put into the user tree, a message or a
// log. Message thread only.
#pragma once

#include "web/API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    public juce::Button::Listener,
                    public juce::Label::Listener
{
public:
    LoginLayout();
    ~LoginLayout() override;

    // Sign-up look while somebody is logged in or the "Sign Up" tab is on, else the log-in look.
    void setMode();
    void updateFieldStyles();
    bool isSignUpLook() const;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void labelTextChanged (juce::Label* label) override;
    void editorShown (juce::Label* label, juce::TextEditor& editor) override;
    void editorHidden (juce::Label* label, juce::TextEditor& editor) override;
    void paintOverChildren (juce::Graphics& g) override;

    // Whether a request of the form is waiting for its answer.
    bool isWaiting() const noexcept { return waiting; }
    // The field whose input was refused last, until it is edited; null when none.
    const juce::Label* getRefusedField() const noexcept { return refusedField; }
    API_Adaptor& getWebClient() noexcept { return web; }

    // A message shown inside parent, centred, shrinking to half size and fading out
    // over messageMs; it deletes itself and never goes onto the desktop.
    static void showMessageOn (juce::Component* parent, const juce::String& text);

    static constexpr int messageMs = 2500;
    static constexpr juce::uint32 buttonColour = 0xff800080;
    // How long a request may wait before the status line says the service is slow.
    static constexpr int slowAnswerMs = 3000;

    juce::Label emailField, userField, passwordField { "password" }, confirmField { "password2" };
    juce::TextButton signUpTab { "Sign Up" }, loginTab { "Login" }, submitButton { "Login" };
    // What the form is doing, or why it stopped: under the submit button.
    juce::Label statusLine { "status" };

private:
    void submitSignUp();
    void submitLogin();
    // Refuses the field's input: the message on the form, the field named in the status line.
    void refuse (juce::Label& field, const juce::String& message, const juce::String& status);
    // Takes a log-in or sign-up answer; typedName is the user text as it was submitted.
    void takeAccountReply (const juce::String& replyText, const juce::String& typedName);
    // Merges an accepted reply; false (with the message shown) when it was refused or empty.
    bool mergeReply (const juce::ValueTree& reply);
    void fetchUserRecord (const juce::String& typedName);
    void takeUserRecord (const juce::String& replyText, const juce::String& typedName);
    void startWaiting (const juce::String& status);
    void stopWaiting (const juce::String& status);
    // Says the service cannot be reached and how to send the last request again,
    // from the tab that shows now.
    void showUnreachable();
    // After a tab switch: a request still waiting keeps its line, the unreachable
    // service is said again for this tab, anything else of the other tab goes.
    void updateStatusForTab();
    void setStatus (const juce::String& text);
    void forgetPasswords();
    void showPlaceholder (juce::Label& field);
    juce::String placeholderOf (const juce::Label& field) const;

    std::shared_ptr<MySharedData> sharedData;
    API_Adaptor web;
    bool waiting = false;
    // Whether the last request sent was a sign-up (else a log-in): its answer may
    // come while the other tab shows.
    bool lastRequestSignsUp = false;
    bool statusSaysUnreachable = false;
    int waitSerial = 0;
    juce::Label* refusedField = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};
