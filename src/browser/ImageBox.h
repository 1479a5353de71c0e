// A small view that shows one picture named by a source text: a web link,
// fetched by the box's own web client (or taken from its local copy at once),
// or an absolute path of an image file. It never takes mouse clicks. Pictures
// and their rescaled copies come from the process's shared store (Pictures.h).
// Message thread only; the client's thread only stores replies and announces them.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <memory>

class MySharedData;

class ImageBox : public ColorShiftingComponent,
                 public juce::ChangeListener,
                 private juce::Timer
{
public:
    ImageBox();
    ~ImageBox() override;

    // Shows the picture source names. The same text again does nothing, not even
    // a repaint; an empty text clears the picture; a web link without a local copy
    // is downloaded and shown once it arrives; any other relative text keeps the
    // picture.
    void setImageSource (const juce::String& source);
    const juce::String& getImageSource() const noexcept { return imageSource; }

    // Shows the picture in file (an unreadable file shows none). The source stays.
    // Files are decoded off the message thread: a picture the shared store does not
    // hold yet shows once it has been read, the box empty meanwhile.
    void setImage (const juce::File& file);

    // The folder the owner keeps the box's pictures in; the box only stores it.
    void setFolder (const juce::String& newFolder) { folder = newFolder; }
    const juce::String& getFolder() const noexcept { return folder; }

    // Takes the newest finished picture download of the box's own client.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Whether the client was fetching when the box last looked (at a new source,
    // a change message or a tick of the dots): the box then shows its waiting dots.
    bool isFetching() const noexcept { return fetching.load(); }

    const juce::Image& getImage() const noexcept { return image; }
    const juce::Image& getScaledImage() const noexcept { return scaledImage; }
    API_Adaptor& getWebClient() noexcept { return webClient; }

    // How a picture is drawn: 0 fills the box keeping its proportions (cropped),
    // 1 tiles the rescaled copy from the top-left corner, 3 stretches it; any
    // other value draws none. Set by the owner after construction.
    int drawMode = 1;
    bool drawFrame = false;
    bool drawVignette = false;

private:
    void timerCallback() override;
    void showChangedPicture();
    // Asks the store for file's picture; only the newest file asked for is shown.
    void showFile (const juce::File& file);
    // Asks the client whether it still fetches; the dots move while it does.
    void updateFetching();

    std::shared_ptr<MySharedData> sharedData;
    // Handed off when the box goes, so that the message thread never waits for its
    // downloads (a rebuilt list drops many boxes at once).
    std::unique_ptr<API_Adaptor> ownedClient { std::make_unique<API_Adaptor>() };
    API_Adaptor& webClient { *ownedClient };
    juce::Image image;
    juce::Image scaledImage;
    juce::String imageSource;
    juce::String folder;
    juce::uint64 pictureTicket = 0; // the newest file asked for; any other source drops it
    std::atomic<bool> fetching { false }; // written on the message thread, read from any
    bool awaitingDownload = false; // a download of the source was asked for and no file taken yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
