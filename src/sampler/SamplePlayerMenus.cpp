// The pad's load menu and its open-file dialog.
#include "sampler/SamplePlayer.h"

#include "library/LibraryManager.h"
#include "plugin/MySharedData.h"
#include "sampler/SampleLoadHooks.h"

namespace
{
constexpr int openFileId = 217;
constexpr int scanForAudioId = 219;
constexpr int browseOnlineId = 220;
constexpr int firstLibrarySampleId = 100000;
} // namespace

juce::PopupMenu SamplePlayer::buildLoadMenu()
{
    juce::PopupMenu menu;

    if (auto* library = sharedData->getLibraryManager())
    {
        menu.addSubMenu ("Samples", library->buildLibraryMenu(), true);
        menu.addSubMenu ("Tracks", library->buildArtistMenu(), true);
    }

    menu.addSeparator();
    menu.addItem (openFileId, "Open File");
    menu.addItem (scanForAudioId, "Scan for Audio");
    menu.addItem (browseOnlineId, "Browse Online");
    return menu;
}

void SamplePlayer::handleLoadMenuResult (int id)
{
    if (id <= 0)
        return;  // dismissed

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

    // Tracks carry their own library id, which names no sample: they load nothing.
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
