// The library's sample and track menus, the lookup by path and the scan window.
// Message thread: the trees change only there.
#include "library/LibraryEntries.h"
#include "library/LibraryManager.h"
#include "library/ScanForAudioUI.h"
#include "sampler/SampleLoadHooks.h"
#include "ui/look/StyleSheet.h"

namespace LibraryMenus
{
// The artist submenus carry the load menu's icons: play for samples, library for tracks.
const juce::Drawable* artistIcon (bool samples)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());

    if (sheet == nullptr)
        return nullptr;

    return samples ? &sheet->playOffIcon : &sheet->libraryIcon;
}

// "Scan for Audio" in a pad's load menu opens a window over the library.
const bool scanForAudioInstalled = []
{
    SampleLoadHooks::scanForAudio() = [] (LibraryManager& library) { library.createScanWindow().release(); };
    return true;
}();
} // namespace LibraryMenus

using LibraryMenus::artistIcon;

juce::PopupMenu LibraryManager::buildLibraryMenu()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return {};

    ensureLoaded();
    return LibraryEntries::buildMenu (samplesTree, juce::Colour (LibraryEntries::sampleMenuColour), LibraryEntries::sampleMenuIdOffset,
                                      [this] { return nextUid(); }, artistIcon (true));
}

juce::PopupMenu LibraryManager::buildArtistMenu()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return {};

    ensureLoaded();
    return LibraryEntries::buildMenu (tracksTree, juce::Colour (LibraryEntries::trackMenuColour), 0,
                                      [this] { return nextUid(); }, artistIcon (false));
}

juce::ValueTree LibraryManager::getTrack (int uid)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return {};

    ensureLoaded();
    return tracksTree.getChildWithProperty ("UID", uid);
}

juce::ValueTree LibraryManager::findSampleByPath (const juce::String& path)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return {};

    ensureLoaded();

    if (auto found = LibraryEntries::findFirstWith (libraryTree, "path", path); found.isValid())
        return found;

    return LibraryEntries::findFirstWith (libraryTree, "audioFile", path);
}

std::unique_ptr<juce::DocumentWindow> LibraryManager::createScanWindow()
{
    return std::make_unique<ScanForAudioWindow> (*this);
}
