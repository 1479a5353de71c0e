#include "account/UserInfoBox.h"

#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

UserInfoBox::UserInfoBox()
    : sharedData (MySharedData::getInstance())
{
}

UserInfoBox::~UserInfoBox() = default;

void UserInfoBox::requestUserInfo (int) {}

void UserInfoBox::setUserInfo (juce::ValueTree record)
{
    info = record;
    repaint();
}

void UserInfoBox::updateEditability() {}

void UserInfoBox::textEditorFocusLost (juce::TextEditor&) {}

void UserInfoBox::changeListenerCallback (juce::ChangeBroadcaster*) {}

void UserInfoBox::resized() {}

void UserInfoBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::panelColorId));
}
