// The windows a pad's load menu opens belong to the library and browser views;
// those install their openers here so the player needs none of their headers.
// Message thread.
#pragma once

#include <functional>

class LibraryManager;
class SamplePlayer;

struct SampleLoadHooks
{
    // "Scan for Audio": a window that scans chosen folders into the library.
    static std::function<void (LibraryManager&)>& scanForAudio()
    {
        static std::function<void (LibraryManager&)> hook;
        return hook;
    }

    // "Browse Online": the store's browser for this player's presets.
    static std::function<void (SamplePlayer&)>& browseOnline()
    {
        static std::function<void (SamplePlayer&)> hook;
        return hook;
    }
};
