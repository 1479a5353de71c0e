// The sign-up and log-in form the account hub shows while nobody is logged in.
// Sign-up input is checked here before anything is sent; the requests block the
// message thread for at most their time-outs. A merged reply is announced by a
// change message. The typed password only ever leaves as the request's field:
// it is never put into the user tree, a message or a log. Message thread only.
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

    // A message shown inside parent, centred, shrinking to half size and fading out
    // over messageMs; it deletes itself and never goes onto the desktop.
    static void showMessageOn (juce::Component* parent, const juce::String& text);

    static constexpr int messageMs = 2500;
    static constexpr juce::uint32 buttonColour = 0xff800080;

    juce::Label emailField, userField, passwordField { "password" }, confirmField { "password2" };
    juce::TextButton signUpTab { "Sign Up" }, loginTab { "Login" }, submitButton { "Login" };

private:
    void submitSignUp();
    void submitLogin();
    // Merges an accepted reply; false (with the message shown) when it was refused or empty.
    bool mergeReply (const juce::ValueTree& reply);
    void fetchUserRecord();
    void forgetPasswords();
    juce::String placeholderOf (const juce::Label& field) const;

    std::shared_ptr<MySharedData> sharedData;
    API_Adaptor web;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};
