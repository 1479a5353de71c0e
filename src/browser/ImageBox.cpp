#include "browser/ImageBox.h"

#include "browser/Pictures.h"

#include "core/WebLinks.h"
#include "plugin/MySharedData.h"
#include "ui/look/Painters.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

namespace
{
// Replies the client may keep before the box asks it to drop the old ones.
constexpr int imageBoxMaxKeptReplies = 9;
// How often the waiting dots move while a picture is fetched.
constexpr int imageBoxDotsPeriodMs = 100;

// The starting picture of every box: blank, made once and never drawn into, so
// a box that shows nothing costs no pixels of its own.
const juce::Image& imageBoxBlank()
{
    static const juce::Image blank (juce::Image::ARGB, 400, 80, true);
    return blank;
}
} // namespace

ImageBox::ImageBox()
    : sharedData (MySharedData::getInstance()),
      image (imageBoxBlank())
{
    hueShift = 0.01f;
    saturationFactor = 1.01f;
    brightnessFactor = 0.95f;
    baseHueShift = 0.02f;

    webClient.addChangeListener (this);
    setInterceptsMouseClicks (false, false);
}

ImageBox::~ImageBox()
{
    stopTimer();
    webClient.removeChangeListener (this);
    API_Adaptor::deleteOffMessageThread (std::move (ownedClient));
}

void ImageBox::setImageSource (const juce::String& source)
{
    if (source == imageSource)
        return;

    imageSource = source;

    awaitingDownload = false;

    if (source.isEmpty())
    {
        image = {};
        ++pictureTicket;
    }
    else if (juce::URL::isProbablyAWebsiteURL (source))
    {
        const auto local = localFileForUrl (juce::URL (source));

        if (local != juce::File() && local.existsAsFile())
        {
            showFile (local);
        }
        else
        {
            // A request of this box still under way is given up: only the newest source counts.
            webClient.signalThreadShouldExit();
            webClient.downloadUrl (juce::URL (source));
            image = {};
            ++pictureTicket;
            awaitingDownload = true;

            // Another box fetching the same link may have put the file in place since
            // the look above; the client then queued nothing and nothing will come.
            if (local != juce::File() && local.existsAsFile())
                showFile (local);
        }
    }
    else if (juce::File::isAbsolutePath (source))
    {
        showFile (juce::File (source));
    }

    showChangedPicture();
}

void ImageBox::setImage (const juce::File& file)
{
    showFile (file);
    showChangedPicture();
}

void ImageBox::showFile (const juce::File& file)
{
    // A picture the store holds comes at once; any other arrives later, and only
    // the newest file asked for is shown.
    image = {};
    awaitingDownload = false;
    const auto ticket = ++pictureTicket;
    juce::Component::SafePointer<ImageBox> safeThis (this);

    pictures::loadAsync (file, [safeThis, ticket] (const juce::Image& picture)
    {
        if (safeThis != nullptr && safeThis->pictureTicket == ticket)
        {
            safeThis->image = picture;
            safeThis->showChangedPicture();
        }
    });
}

void ImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &webClient)
    {
        if (webClient.replies.size() > imageBoxMaxKeptReplies)
            webClient.purgeOldReplies();

        for (const auto& reply : webClient.replies.copyAll())
        {
            if (! reply.url.toString (false).startsWith ("file"))
                continue;

            const auto path = reply.replyText;

            if (juce::File::isAbsolutePath (path) && pictures::hasPictureExtension (path))
            {
                showFile (juce::File (path));
                webClient.removeReply (reply);
            }
        }
    }

    showChangedPicture();
}

void ImageBox::showChangedPicture()
{
    updateFetching();
    resized();
    repaint();
}

void ImageBox::updateFetching()
{
    // Looked up here rather than in paint, which takes no lock.
    fetching = webClient.isThreadRunning() || webClient.isDownloading();

    if (fetching && ! isTimerRunning())
        startTimer (imageBoxDotsPeriodMs);
    else if (! fetching)
        stopTimer();

    // The client went quiet without handing over a file: its connection never
    // opened, which it does not announce. Another box may have fetched the same
    // link meanwhile, so the local copy is looked at once.
    if (awaitingDownload && ! fetching)
    {
        awaitingDownload = false;
        const auto local = localFileForUrl (juce::URL (imageSource));

        if (local != juce::File() && local.existsAsFile())
            showFile (local);
    }
}

void ImageBox::timerCallback()
{
    updateFetching();
    repaint();
}

void ImageBox::resized()
{
    // The blank starting picture would only tile transparent pixels.
    if (image.isNull() || image == imageBoxBlank() || getWidth() < 1 || getHeight() < 1)
    {
        scaledImage = {};
        return;
    }

    // The picture's shorter side matches the box's shorter side.
    const auto scale = (float) juce::jmin (getWidth(), getHeight())
                       / (float) juce::jmin (image.getWidth(), image.getHeight());
    const auto width = (int) ((float) image.getWidth() * scale);
    const auto height = (int) ((float) image.getHeight() * scale);

    scaledImage = pictures::rescaled (image, width, height);
}

void ImageBox::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    g.fillAll (findColour (StyleSheet::panelColorId));

    if (scaledImage.isNull())
    {
        if (fetching)
        {
            const auto n = (int) ((juce::Time::currentTimeMillis() % 1000) / 334);
            const auto text = ".." + juce::String::repeatedString (".", n);
            const auto base = findColour (StyleSheet::textColorId);
            const auto colour = base.withBrightness (juce::jmin (1.0f, base.getBrightness() * (0.7f + 0.2f * (float) n / 3.0f)));

            g.setColour (colour);
            g.setFont (juce::Font (20.0f));
            g.drawText (text, 0, 0, getWidth(), getHeight() * 2 / 3, juce::Justification::centred, true);
        }
    }
    else
    {
        switch (drawMode)
        {
            case 0:
                g.drawImageWithin (image, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement (juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination));
                break;

            case 1:
                g.setFillType (juce::FillType (scaledImage, juce::AffineTransform()));
                g.fillRect (bounds);
                break;

            case 3:
                g.drawImageWithin (image, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::stretchToFit);
                break;

            default:
                break;
        }
    }

    if (drawFrame)
        drawShadedBackground (g, *this);

    if (drawVignette)
    {
        const auto base = findColour (StyleSheet::textColorId);
        const auto hue = std::fmod (base.getHue() + 0.5f, 1.0f);
        const auto inner = juce::Colour::fromHSV (hue, base.getSaturation(), 0.1f, base.getFloatAlpha());
        const auto width = (float) getWidth();
        const auto height = (float) getHeight();

        g.setGradientFill (juce::ColourGradient (inner.withAlpha (64.0f / 255.0f), width * 0.5f, height * 0.5f,
                                                 inner.withAlpha (base.getFloatAlpha()), width * 0.875f, height * 0.875f,
                                                 true));
        g.fillRect (bounds);
    }

    drawLightedPanel (g, *this);
}
