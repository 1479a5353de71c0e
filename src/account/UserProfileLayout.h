// The "MY ACCOUNT" page of the account hub: the logged-in user's picture, the
// login button and editors for name, headline and web address. Edits go into
// the user tree, are saved and sent to the service when an editor loses focus.
// Sends a change message when the user logs out. Message thread only.
#pragma once

#include "account/UserImageBox.h"
#include "ui/look/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

class UserProfileLayout : public ColorShiftingComponent,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::ValueTree::Listener,
                          public juce::ChangeBroadcaster,
                          public juce::DeletedAtShutdown
{
public:
    UserProfileLayout();
    ~UserProfileLayout() override;

    // Follows the user tree: logged out, an empty disabled name and "Login";
    // logged in, the user's name and "Logout".
    void updateLoginState();

    void resized() override;
    void paint (juce::Graphics& g) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}

    UserImageBox& getImageBox() noexcept { return imageBox; }
    juce::TextButton& getLoginButton() noexcept { return loginButton; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    juce::TextEditor& getUrlEditor() noexcept { return urlEditor; }
    API_Adaptor& getWebClient() noexcept { return webClient; }

    int minimumHeight = 200;

private:
    API_Adaptor webClient;
    std::shared_ptr<MySharedData> sharedData;
    UserImageBox imageBox;
    juce::TextButton loginButton;
    juce::ValueTree userTree;
    juce::TextEditor nameEditor { "userName" };
    juce::TextEditor headlineEditor { "userHeadline" };
    juce::TextEditor urlEditor { "userURL" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
