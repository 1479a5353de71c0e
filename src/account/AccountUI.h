// The account page of a processor, 640 × 422. Its sign-in and account views
// come with the account subsystem. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

class InternalPlugin;

class AccountUI : public ColorShiftingComponent
{
public:
    explicit AccountUI (InternalPlugin* processor);
    ~AccountUI() override;

    static constexpr int pageWidth = 640, pageHeight = 422;

private:
    InternalPlugin* processor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
