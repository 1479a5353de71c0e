#include "account/UserImageBox.h"

#include "plugin/MySharedData.h"

UserImageBox::UserImageBox()
    : sharedData (MySharedData::getInstance())
{
}

UserImageBox::~UserImageBox() = default;

void UserImageBox::setUserId (int id)
{
    userId = id;
}

void UserImageBox::loadLocalImage() {}

void UserImageBox::applyChosenImage (const juce::File&) {}

void UserImageBox::mouseDown (const juce::MouseEvent&) {}

void UserImageBox::changeListenerCallback (juce::ChangeBroadcaster*) {}

void UserImageBox::paint (juce::Graphics&) {}
