// The product's name and identifiers shared by the user data, the web client and the views.
#pragma once

#include <juce_core/juce_core.h>

// "TH Kettlerun" without the maker's short prefix: "Kettlerun".
juce::String getProductName();

// text with every character removed that is not an ASCII letter, digit or underscore.
juce::String makeIdentifier (const juce::String& text);

// The version this build writes into its states and presets and compares stored ones with.
constexpr float productVersion = 8.3f;

// That version as preset files and the store carry it, with two decimals: "8.30".
inline juce::String productVersionText() { return juce::String (productVersion, 2); }

// The e-mail address that stands for "nobody is logged in".
extern const char* const loggedOutUserEmail;
