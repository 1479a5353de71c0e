// The product's name and identifiers shared by the user data, the web client and the views.
#pragma once

#include <juce_core/juce_core.h>

// "TH Kettlerun" without the maker's short prefix: "Kettlerun".
juce::String getProductName();

// text with every character removed that is not an ASCII letter, digit or underscore.
juce::String makeIdentifier (const juce::String& text);

// The e-mail address that stands for "nobody is logged in".
extern const char* const loggedOutUserEmail;
