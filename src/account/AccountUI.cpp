#include "account/AccountUI.h"

AccountUI::AccountUI (InternalPlugin* p)
    : processor (p)
{
    juce::ignoreUnused (processor);
    setSize (pageWidth, pageHeight);
}

AccountUI::~AccountUI() = default;
