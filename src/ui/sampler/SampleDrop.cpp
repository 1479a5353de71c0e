#include "ui/sampler/SampleDrop.h"

#include "core/WebLinks.h"
#include "web/WebConnection.h"

namespace SampleDrop
{
Kind classify (const juce::String& description)
{
    if (description == "File Tree")
        return Kind::fileTree;

    if (description == "Sample")
        return Kind::sample;

    if (description == "drum")
        return Kind::drum;

    // This system's own rule: a leading slash (or the home folder). Windows
    // forms ("C:\x", "\\host\share") name nothing here.
    if (juce::File::isAbsolutePath (description))
        return Kind::absolutePath;

    // The web client's rule for any request: a link it would refuse to fetch
    // is refused here, so a drag never starts a download of another scheme.
    if (WebConnection::isAllowedAddress (description))
        return Kind::webAddress;

    return Kind::refused;
}

bool isAccepted (const juce::var& description)
{
    return classify (description.toString()) != Kind::refused;
}

bool isInterested (const juce::DragAndDropTarget::SourceDetails& details)
{
    return isAccepted (details.description);
}

namespace
{
Outcome loadPath (InternalPlugin& target, const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return Outcome::nothing;

    target.loadFile (juce::File (path).getFullPathName());
    return Outcome::loaded;
}

Outcome loadLink (InternalPlugin& target, const juce::String& text)
{
    const juce::URL url (text);
    const auto local = localFileForUrl (url);

    // A name that would escape its folder gives no file: nothing to fetch or load.
    if (local == juce::File())
        return Outcome::nothing;

    if (local.existsAsFile())
        return loadPath (target, local.getFullPathName());

    target.apiClient.downloadUrl (url);
    return Outcome::downloading;
}
} // namespace

Outcome drop (InternalPlugin& target, const juce::DragAndDropTarget::SourceDetails& details)
{
    const auto text = details.description.toString();

    switch (classify (text))
    {
        case Kind::fileTree:
            if (auto* tree = dynamic_cast<juce::FileTreeComponent*> (details.sourceComponent.get()))
                if (tree->getNumSelectedFiles() > 0)
                    return loadPath (target, tree->getSelectedFile (0).getFullPathName());

            return Outcome::nothing;

        case Kind::absolutePath:
            return loadPath (target, text);

        case Kind::webAddress:
            return loadLink (target, text);

        case Kind::sample:
        case Kind::drum:
        case Kind::refused:
            break;
    }

    return Outcome::nothing;
}

Outcome dropFiles (InternalPlugin& target, const juce::StringArray& files)
{
    return files.isEmpty() ? Outcome::nothing : loadPath (target, files[0]);
}
} // namespace SampleDrop
