#include "account/UserImageBox.h"

#include "account/UserInfoReplies.h"

#include "browser/Pictures.h"
#include "core/TreeFileWriter.h"
#include "core/WebLinks.h"
#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "ui/look/Painters.h"
#include "ui/look/StyleSheet.h"

#include <functional>
#include <mutex>

namespace
{
const juce::Colour userImageBoxGrey (0xff555555);

// A picture of the box's grey alone. A new one each time: the picture shown before
// may be shared with other views and must not be painted over.
juce::Image userImageBoxGreyPicture()
{
    juce::Image grey (juce::Image::RGB, 200, 200, false);
    grey.clear (grey.getBounds(), userImageBoxGrey);
    return grey;
}
} // namespace

UserImageBox::UserImageBox()
    : sharedData (MySharedData::getInstance()),
      image (userImageBoxGreyPicture()),
      localImageFile (settingsDir.getChildFile ("Profile Image.jpeg"))
{
    webClient.addChangeListener (this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setUserId (sharedData->getUserId());

    userTree = sharedData->userData;
    userTree.addListener (this);
}

UserImageBox::~UserImageBox()
{
    userTree.removeListener (this);
    webClient.removeChangeListener (this);
    chooser.reset();
}

void UserImageBox::setUserId (int id)
{
    if (id == userId)
        return;

    userId = id;
    image = userImageBoxGreyPicture();
    ++pictureTicket;
    webClient.getUserInfo (id);
    repaint();
}

void UserImageBox::loadLocalImage()
{
    if (localImageFile.existsAsFile())
        showFile (localImageFile);
}

void UserImageBox::showFile (const juce::File& file)
{
    // Shown once decoded, when it decodes, unless another file was asked for or
    // the picture was replaced (another user, a chosen picture) meanwhile.
    const auto ticket = ++pictureTicket;
    const auto shownBefore = image;
    juce::Component::SafePointer<UserImageBox> safeThis (this);

    pictures::loadAsync (file, [safeThis, ticket, shownBefore] (const juce::Image& picture)
    {
        if (safeThis != nullptr && safeThis->pictureTicket == ticket && safeThis->image == shownBefore && picture.isValid())
        {
            safeThis->image = picture;
            safeThis->repaint();
        }
    });
}

void UserImageBox::mouseDown (const juce::MouseEvent&)
{
    const auto& tree = sharedData->userData;
    const int ownId = tree.hasProperty ("userId") ? (int) tree["userId"] : 0;

    if (ownId != userId)
        return;

    chooser = std::make_unique<juce::FileChooser> ("Set Profile Image", juce::File(), "*.jpg, *.jpeg, *.png", true);

    const auto chooserFlags = juce::FileBrowserComponent::openMode
                       | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::canSelectDirectories;

    juce::Component::SafePointer<UserImageBox> safeThis (this);
    chooser->launchAsync (chooserFlags, [safeThis] (const juce::FileChooser& fc)
    {
        if (safeThis != nullptr)
            safeThis->applyChosenImage (fc.getResult());
    });
}

namespace
{
// One stored picture is written at a time, and only the newest choice's.
std::mutex userImageBoxWriteLock;

// The chosen picture's centred square at side × side, written as the stored picture;
// an invalid image when the picture is none (the file did not decode, or is beyond the
// size limit) or was not written. On the picture store's thread: cropping and writing
// take a while, and the store's end (the plug-in's) waits for a write under way and
// lets none start after it.
juce::Image userImageBoxStore (const juce::Image& decoded, const juce::File& stored, int side,
                               const std::function<bool()>& stillWanted)
{
    // The stored picture is only replaced by a real one.
    if (! decoded.isValid())
        return {};

    const auto shorter = juce::jmin (decoded.getWidth(), decoded.getHeight());
    const auto square = decoded.getClippedImage ({ (decoded.getWidth() - shorter) / 2, (decoded.getHeight() - shorter) / 2,
                                                   shorter, shorter });
    const auto scaled = square.rescaled (side, side, juce::Graphics::highResamplingQuality);

    auto* storedFormat = juce::ImageFileFormat::findImageFormatForFileExtension (stored);

    if (storedFormat == nullptr || ! stored.getParentDirectory().createDirectory())
        return {};

    const std::lock_guard<std::mutex> hold (userImageBoxWriteLock);

    if (! stillWanted() || juce::Thread::currentThreadShouldExit())
        return {};

    // Written beside the stored picture and moved over it, so a failed write keeps it.
    const auto written = writeFileReplacing (stored, [&] (juce::OutputStream& out)
    {
        return storedFormat->writeImageToStream (scaled, out);
    });

    return written ? scaled : juce::Image();
}
} // namespace

void UserImageBox::applyChosenImage (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return;

    if (juce::ImageFileFormat::findImageFormatForFileExtension (file) == nullptr || file.getFileExtension().isEmpty())
        return;

    // Decoded, cropped and written on the picture store's thread, which the plug-in's
    // end stops (ending the decoder program under way); the newest choice is shown and
    // uploaded once stored.
    const auto ticket = ++choiceTicket;
    auto newest = latestChoice;
    newest->store (ticket);
    ++(*pendingCount);

    juce::Component::SafePointer<UserImageBox> safeThis (this);
    auto pending = pendingCount;
    const auto stored = localImageFile;

    pictures::loadAsync (file,
                         [stored, ticket, newest] (const juce::Image& decoded)
                         {
                             return userImageBoxStore (decoded, stored, storedImageSize, [&] { return newest->load() == ticket; });
                         },
                         [safeThis, ticket, newest, pending] (const juce::Image& picture)
                         {
                             --(*pending);

                             if (safeThis == nullptr || ! picture.isValid() || newest->load() != ticket)
                                 return;

                             safeThis->image = picture;
                             safeThis->repaint();
                             safeThis->webClient.uploadProfileImage (safeThis->localImageFile);
                         });
}

bool UserImageBox::isStoringPicture() const
{
    return pendingCount->load() > 0;
}

void UserImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &webClient)
    {
        const auto replies = account_replies::takeReplies (webClient);

        for (auto i = (int) replies.size(); --i >= 0;)
        {
            const auto& reply = replies[(size_t) i];

            if (account_replies::isUserInfo (reply))
            {
                // A record still stored for the user shown before must not paint over this one.
                if (account_replies::requestedUserId (reply) != userId)
                    continue;

                const auto link = reply.tree["profile_image"].toString();

                if (juce::URL::isProbablyAWebsiteURL (link))
                {
                    const auto local = localFileForUrl (juce::URL (link));

                    if (local != juce::File() && local.existsAsFile())
                        showFile (local);

                    // The record stays stored, so later change messages meet it again
                    // while its picture is still on its way: one download per file.
                    if (local == juce::File() || ! webClient.isDownloading (local.getFullPathName()))
                        webClient.downloadUrl (juce::URL (link));
                }
            }
            else if (reply.url.toString (false).startsWith ("file"))
            {
                const auto path = reply.replyText;

                if (juce::File::isAbsolutePath (path) && pictures::hasPictureExtension (path))
                {
                    showFile (juce::File (path));

                    webClient.removeReply (reply);
                }
            }
        }
    }

    repaint();
}

void UserImageBox::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (userImageBoxGrey);

    if (userId == -1)
    {
        if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
            sheet->userIcon.drawWithin (g, juce::Rectangle<int> (w / 2 - w / 4, h / 2 - w / 4, w / 2, w / 2).toFloat(),
                                        juce::RectanglePlacement::centred, 1.0f);
    }
    else if (image.isValid())
    {
        g.drawImageWithin (image, 0, 0, w, h, juce::RectanglePlacement::centred);
    }

    drawShadedBackground (g, *this);
}
