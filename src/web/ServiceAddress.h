// Base address of the maker's web service: every request path is appended to it.
// Process-wide; any thread may read it. It has no trailing "/".
#pragma once

#include <juce_core/juce_core.h>

juce::String getServiceRoot();

// Points every web client of the process at another service (tests use a loopback stand-in).
void setServiceRoot (const juce::String& root);

// Base address of the maker's web site (the update check, installers and product pages),
// kept like the service root: process-wide, any thread, no trailing "/".
juce::String getSiteRoot();

// Points the process at another web site (tests use a loopback stand-in).
void setSiteRoot (const juce::String& root);
