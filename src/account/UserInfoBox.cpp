#include "account/UserInfoBox.h"

#include "ui/look/StyleSheet.h"

UserInfoBox::UserInfoBox() = default;

UserInfoBox::~UserInfoBox() = default;

void UserInfoBox::setUserInfo (juce::ValueTree record)
{
    info = record;
    repaint();
}

void UserInfoBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::panelColorId));
}
