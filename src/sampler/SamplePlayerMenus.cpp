// The pad's load menu and its open-file dialog.
#include "sampler/SamplePlayer.h"

#include "library/LibraryManager.h"
#include "plugin/MySharedData.h"
#include "sampler/SampleLoadHooks.h"
#include "ui/look/CustomMenuItem.h"
#include "ui/look/StyleSheet.h"

#include <limits>

namespace
{
constexpr int openFileId = 217;
constexpr int scanForAudioId = 219;
constexpr int browseOnlineId = 220;
constexpr int firstLibrarySampleId = 100000;

// The library gives a track the id of its "UID", which can equal a sample's ("UID" +
// 100000) once the library has numbered that many files: here a track is chosen as
// minus its "UID", which no other item uses.
juce::PopupMenu withTrackIds (juce::PopupMenu tracks)
{
    for (juce::PopupMenu::MenuItemIterator it (tracks, true); it.next();)
        if (auto& item = it.getItem(); item.subMenu == nullptr && item.itemID > 0)
            item.itemID = -item.itemID;

    return tracks;
}

// The style sheet's icons by number: play off, library, file, search, cloud.
constexpr int samplesIconNumber = 11;
constexpr int tracksIconNumber = 38;
constexpr int openFileIconNumber = 57;
constexpr int scanForAudioIconNumber = 61;
constexpr int browseOnlineIconNumber = 64;
} // namespace

juce::PopupMenu SamplePlayer::buildLoadMenu()
{
    MySharedData::ensureStyleSheet();

    // Off the message thread the style sheet may still be on its way: no icons then.
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    const juce::DrawablePath noIcon;
    auto icon = [&] (int number) -> const juce::DrawablePath& { return sheet != nullptr ? sheet->getIcon (number) : noIcon; };

    juce::PopupMenu menu;

    if (auto* library = sharedData->getLibraryManager())
    {
        menu.addSubMenu ("Samples", library->buildLibraryMenu(), true, icon (samplesIconNumber).createCopy(), false);
        menu.addSubMenu ("Tracks", withTrackIds (library->buildArtistMenu()), true, icon (tracksIconNumber).createCopy(), false);
    }

    menu.addSeparator();

    auto addAction = [&menu] (int id, const juce::DrawablePath& actionIcon, const juce::String& text)
    {
        menu.addCustomItem (id, std::make_unique<CustomMenuItem> (actionIcon, text, false), nullptr, text);
    };

    addAction (openFileId, icon (openFileIconNumber), "Open File");
    addAction (scanForAudioId, icon (scanForAudioIconNumber), "Scan for Audio");
    addAction (browseOnlineId, icon (browseOnlineIconNumber), "Browse Online");
    return menu;
}

void SamplePlayer::handleLoadMenuResult (int id)
{
    if (id == 0)
        return;  // dismissed

    // A track loads as a sample does; a clip of a minute or more plays as a track.
    if (id < 0)
    {
        if (auto* library = sharedData->getLibraryManager(); library != nullptr && id != std::numeric_limits<int>::min())
            if (const auto track = library->getTrack (-id); track.isValid())
                loadEntry (track);

        return;
    }

    switch (id)
    {
        case openFileId:
            triggerLoadDialog();
            return;

        case scanForAudioId:
            if (auto& hook = SampleLoadHooks::scanForAudio())
                if (auto* library = sharedData->getLibraryManager())
                    hook (*library);
            return;

        case browseOnlineId:
            if (auto& hook = SampleLoadHooks::browseOnline())
                hook (*this);
            return;

        default:
            break;
    }

    if (id > firstLibrarySampleId)
        if (auto* library = sharedData->getLibraryManager())
            loadEntry (library->getClip (id - firstLibrarySampleId));
}

void SamplePlayer::triggerLoadDialog()
{
    // FLAC is left out of the pattern on purpose; dropped or library FLAC files still load.
    fileChooser = std::make_unique<juce::FileChooser> ("Load Audio", juce::File(), "*.wav;*.aif;*.aiff;*.mp3", true);

    juce::WeakReference<SamplePlayer> weakThis (this);
    constexpr auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                           | juce::FileBrowserComponent::canSelectDirectories;

    fileChooser->launchAsync (flags, [weakThis] (const juce::FileChooser& chooser)
    {
        const auto path = chooser.getResult().getFullPathName();

        // A cancelled dialog leaves the pad as it was.
        if (auto* player = weakThis.get(); player != nullptr && path.isNotEmpty())
            player->loadFile (path);
    });
}
