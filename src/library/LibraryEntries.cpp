// Entries and menus of the library. Placeholders until the entries land.
#include "library/LibraryManager.h"

juce::ValueTree LibraryManager::addAudioFile (const juce::String&) { return {}; }
juce::ValueTree LibraryManager::addSample (const juce::String&) { return {}; }
juce::ValueTree LibraryManager::addTrack (const juce::String&) { return {}; }
void LibraryManager::fillEntryFromFile (juce::ValueTree&) {}
juce::ValueTree LibraryManager::mergeScannedEntry (const juce::ValueTree&) { return {}; }
juce::PopupMenu LibraryManager::buildLibraryMenu() { return {}; }
juce::PopupMenu LibraryManager::buildArtistMenu() { return {}; }
juce::ValueTree LibraryManager::findSampleByPath (const juce::String&) { return {}; }
std::unique_ptr<juce::DocumentWindow> LibraryManager::createScanWindow() { return {}; }
std::unique_ptr<juce::Thread> LibraryManager::createScanner (const juce::StringArray&) { return {}; }
