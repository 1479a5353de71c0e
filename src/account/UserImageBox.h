// A user's picture: the link named by the user's record, fetched by the box's
// own web client and kept as a local copy. On the logged-in user's own picture a
// click picks a new one, which is cropped to a square, stored as settingsDir /
// "Profile Image.jpeg" and uploaded. Message thread only.
#pragma once

#include "web/API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class MySharedData;

class UserImageBox : public juce::Component,
                     public juce::ChangeListener,
                     public juce::ValueTree::Listener
{
public:
    UserImageBox();
    ~UserImageBox() override;

    // Follows another user: clears the picture to grey and asks for the user's
    // record (a request goes out for ids of 1 or more). The same id does nothing.
    void setUserId (int id);
    int getUserId() const noexcept { return userId; }

    // Shows the picture last chosen on this machine, when there is one. Pictures
    // are decoded off the message thread: one the shared store does not hold yet
    // shows once it has been read.
    void loadLocalImage();

    // Crops a chosen picture to its centred square, stores it at 80 × 80 as the
    // local picture and uploads it. A picture that does not decode (or whose header
    // declares more than 4096 × 4096) changes nothing. Message thread; the picture is
    // decoded, cropped and written on the picture store's thread (browser/Pictures.h),
    // so the plug-in's end ends that work and nothing is written after it. Only the
    // newest choice is stored (also when the box has gone meanwhile), shown and uploaded.
    void applyChosenImage (const juce::File& file);

    // Whether a chosen picture is still being stored. Message thread.
    bool isStoringPicture() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void paint (juce::Graphics& g) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    const juce::Image& getImage() const noexcept { return image; }
    const juce::File& getLocalImageFile() const noexcept { return localImageFile; }
    juce::FileChooser* getFileChooser() const noexcept { return chooser.get(); }
    API_Adaptor& getWebClient() noexcept { return webClient; }

    static constexpr int storedImageSize = 80;

private:
    // Asks the store for file's picture, shown when it decodes (Pictures.h).
    void showFile (const juce::File& file);

    std::shared_ptr<MySharedData> sharedData;
    API_Adaptor webClient;
    juce::Image image;
    juce::File localImageFile;
    int userId = -1;
    juce::uint64 pictureTicket = 0; // the newest file asked for
    // The newest choice and how many are being stored, shared with their threads.
    juce::uint64 choiceTicket = 0;
    std::shared_ptr<std::atomic<juce::uint64>> latestChoice { std::make_shared<std::atomic<juce::uint64>> (0) };
    std::shared_ptr<std::atomic<int>> pendingCount { std::make_shared<std::atomic<int>> (0) };
    juce::ValueTree userTree;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserImageBox)
};
