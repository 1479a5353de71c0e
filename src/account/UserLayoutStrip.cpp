/*
 * Gives the address of the web account page, the text for a balance and the test for a logged-in
 * user, which rests on the shared data's user id.
 */
#include "account/UserLayoutStrip.h"

#include "plugin/MySharedData.h"
#include "web/ServiceAddress.h"

UserLayoutStrip::UserLayoutStrip()
    : sharedData (MySharedData::getInstance()),
      userTree (sharedData->userData)
{
}

UserLayoutStrip::~UserLayoutStrip() = default;

void UserLayoutStrip::paint (juce::Graphics&) {}

void UserLayoutStrip::resized() {}

void UserLayoutStrip::buttonClicked (juce::Button*) {}

void UserLayoutStrip::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) {}

juce::URL UserLayoutStrip::getWebAccountPage()
{
    return juce::URL (getServiceRoot() + "/customer/view");
}

juce::String UserLayoutStrip::getBalanceText (float balance)
{
    // The cast cuts the fraction off instead of rounding: 12.99 gives "$12".
    return "$" + juce::String ((int) balance);
}

UserImageBox* UserLayoutStrip::getImageBox() const noexcept
{
    return nullptr;
}

bool UserLayoutStrip::isLoggedIn() const
{
    return sharedData->getUserId() != -1;
}
