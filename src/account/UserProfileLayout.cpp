#include "account/UserProfileLayout.h"

#include "plugin/MySharedData.h"

UserProfileLayout::UserProfileLayout()
    : sharedData (MySharedData::getInstance())
{
}

UserProfileLayout::~UserProfileLayout() = default;

void UserProfileLayout::updateLoginState() {}

void UserProfileLayout::resized() {}

void UserProfileLayout::paint (juce::Graphics&) {}

void UserProfileLayout::textEditorFocusLost (juce::TextEditor&) {}

void UserProfileLayout::buttonClicked (juce::Button*) {}

void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster*) {}

void UserProfileLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) {}
