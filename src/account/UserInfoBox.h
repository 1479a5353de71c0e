// A user of the web service as a small card: picture, name, headline and web
// address. The author box of the save panel and of the preset browser's
// properties. The editors take edits only when the card shows the logged-in
// user; an edit is kept in the user data and sent to the service.
// Message thread only.
#pragma once

#include "account/UserImageBox.h"
#include "ui/look/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class MySharedData;

class UserInfoBox : public ColorShiftingComponent,
                    public juce::TextEditor::Listener,
                    public juce::ChangeListener
{
public:
    UserInfoBox();
    ~UserInfoBox() override;

    // Asks the service for that user's record (nothing for ids below 1); the
    // reply is shown when it arrives.
    void requestUserInfo (int userId);

    // The record shown: the logged-in user's tree or a store reply about a user.
    void setUserInfo (juce::ValueTree record);
    juce::ValueTree getUserInfo() const { return info; }

    // Editors take edits only for the logged-in user's own record.
    void updateEditability();

    void textEditorFocusLost (juce::TextEditor& editor) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    UserImageBox& getImageBox() noexcept { return imageBox; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    juce::TextEditor& getUrlEditor() noexcept { return urlEditor; }
    API_Adaptor& getWebClient() noexcept { return webClient; }

private:
    // The record shown is the logged-in user's own.
    bool isEditable() const;

    API_Adaptor webClient;
    std::shared_ptr<MySharedData> sharedData;
    juce::ValueTree info;
    UserImageBox imageBox;
    juce::TextEditor nameEditor { "userName" };
    juce::TextEditor headlineEditor { "userHeadline" };
    juce::TextEditor urlEditor { "userURL" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
