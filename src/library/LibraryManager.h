// The sample library of the process, made on first use by the shared data.
//
// Until the library is filled it knows no entries: its menus are empty, a clip
// is a new empty entry and no path matches. Message thread.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

class LibraryManager
{
public:
    LibraryManager() = default;
    ~LibraryManager() = default;

    // The samples, grouped by artist; item ids are 100000 + the entry's id.
    juce::PopupMenu buildLibraryMenu() { return {}; }
    // The tracks, grouped by artist; item ids are the entries' ids.
    juce::PopupMenu buildArtistMenu() { return {}; }

    // The entry with that id; a new empty entry when none exists.
    juce::ValueTree getClip (int) { return juce::ValueTree ("clip"); }
    // The entry whose file is path; invalid when none is.
    juce::ValueTree findSampleByPath (const juce::String&) { return {}; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
