// Details of a store record, and the rule by which the result views pick a
// record's link. Message thread only.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// The record's "asset" child when it has one, else the record itself: its
// "download_link", else its "preview_link", else an empty URL. The service gives
// "download_link" only for content the user may download.
juce::URL getStoreLink (const juce::ValueTree& record);
