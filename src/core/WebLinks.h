// Where the system keeps what a web link points at.
#pragma once

#include <juce_core/juce_core.h>

// The local file for a preset download or a media link of the web service.
// Computes paths and reads file attributes only; any thread.
// Returns an invalid File() when the link would leave its folder or names no
// file at all; callers treat that as nothing to download or load.
juce::File localFileForUrl (const juce::URL& url);
