// A user of the web service as a small card: the author box of the save panel
// and of the preset browser's properties. This form keeps the record it is
// given and draws its background; the name, headline and picture come later.
// Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_data_structures/juce_data_structures.h>

class UserInfoBox : public ColorShiftingComponent
{
public:
    UserInfoBox();
    ~UserInfoBox() override;

    // The record shown: the logged-in user's tree or a store reply about a user.
    void setUserInfo (juce::ValueTree record);
    juce::ValueTree getUserInfo() const { return info; }

    void paint (juce::Graphics& g) override;

private:
    juce::ValueTree info;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
