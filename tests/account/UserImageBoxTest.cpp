// The user picture box in a real window: fetched by user id, drawn, and one's own
// picture chosen, cropped, stored and uploaded.
#include "account/UserImageBox.h"

#include "account/UserBoxesFixture.h"
#include "browser/Pictures.h"
#include "core/DecoderProcess.h"
#include "support/HostilePictures.h"
#include "support/ProcessResources.h"
#include "support/SanitizerBuild.h"
#include "support/ShownMessages.h"
#include "support/ShownView.h"
#include "support/ThreadNames.h"

#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace
{
class UserImageBoxTest : public UserBoxesTest
{
protected:
    void show()
    {
        runOnMessageThread ([this]
        {
            box = std::make_unique<UserImageBox>();
            shown = std::make_unique<ShownView> (*box, juce::Rectangle<int> (60, 60, 100, 100));
        });
    }

    // As the file chooser's callback does; returns once the choice is stored (or
    // refused), which happens on a thread of its own.
    void choose (const juce::File& file) { ASSERT_TRUE (userImageBoxChoose (*box, file, 20000)); }

    void TearDown() override
    {
        runOnMessageThread ([this] { shown.reset(); box.reset(); });
        UserBoxesTest::TearDown();
    }

    juce::Image picture()
    {
        juce::Image copy;
        runOnMessageThread ([&] { copy = box->getImage().createCopy(); });
        return copy;
    }

    juce::Image drawn()
    {
        juce::Image copy;
        runOnMessageThread ([&] { copy = box->createComponentSnapshot (box->getLocalBounds()); });
        return copy;
    }

    std::unique_ptr<UserImageBox> box;
    std::unique_ptr<ShownView> shown;
};

// The top-level window of that title, or none.
juce::Component* userImageBoxWindowTitled (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent (i)->getName() == title)
            return desktop.getComponent (i);

    return nullptr;
}

juce::FileBrowserComponent* userImageBoxBrowserIn (juce::Component& c)
{
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&c))
        return browser;

    for (auto* child : c.getChildren())
        if (auto* browser = userImageBoxBrowserIn (*child))
            return browser;

    return nullptr;
}

} // namespace

TEST_F (UserImageBoxTest, AUserIdIsAskedForOnceAndItsPictureIsFetchedAndDrawn)
{
    show();
    runOnMessageThread ([this] { box->setUserId (7); box->setUserId (7); });

    ASSERT_TRUE (waitFor ([this] { return userBoxesLooksLike (picture(), juce::Colours::red); }, 10000));
    ASSERT_TRUE (clientSettles (box->getWebClient()));

    const auto asked = requests (storePaths::getUserInfo);
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].field ("user_id"), "7");
    ASSERT_EQ (requests ("/media/u7.jpg").size(), 1u);
    EXPECT_EQ (requests ("/media/u7.jpg")[0].method, "GET");
    EXPECT_TRUE (userBoxesLooksLike (drawn(), juce::Colours::red));
}

TEST_F (UserImageBoxTest, NobodyIsDrawnAsThePersonIconAndAnotherUserAsGreyUntilAPictureComes)
{
    show();
    runOnMessageThread ([this] { box->setUserId (-1); });
    const auto nobody = drawn();

    runOnMessageThread ([this] { box->setUserId (5); });
    const auto someone = drawn();

    // The icon's outline is drawn over the grey; the other box is grey alone.
    int differing = 0;

    for (int y = 0; y < nobody.getHeight(); ++y)
        for (int x = 0; x < nobody.getWidth(); ++x)
            differing += nobody.getPixelAt (x, y) != someone.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (differing, 100);
    EXPECT_TRUE (userBoxesLooksLike (someone, juce::Colour (0xff555555)));
    EXPECT_TRUE (clientSettles (box->getWebClient()));
    EXPECT_TRUE (requests ("/media/u7.jpg").empty());
}

TEST_F (UserImageBoxTest, ARecordOfThePreviousUserArrivingLateIsNotShown)
{
    // User 8's record is held until the box has met user 7's.
    auto release = std::make_shared<juce::WaitableEvent> (true);
    const auto root = server.getRoot();
    server.setHandler (storePaths::getUserInfo, [release, root] (const RecordedRequest& r)
    {
        if (r.field ("user_id") == "8")
            release->wait (StandInServer::maxWaitMs);

        return StandInReply::json ("{\"userId\":" + r.field ("user_id") + ",\"profile_image\":\"" + root + "/media/u"
                                   + r.field ("user_id") + ".jpg\"}");
    });

    show();
    runOnMessageThread ([this] { box->setUserId (7); box->setUserId (8); });
    ASSERT_TRUE (server.waitForRequests (2, 10000, storePaths::getUserInfo));
    drainMessageQueue();
    release->signal();

    ASSERT_TRUE (waitFor ([this] { return userBoxesLooksLike (picture(), juce::Colours::blue); }, 10000));
    ASSERT_TRUE (clientSettles (box->getWebClient()));
    drainMessageQueue();

    EXPECT_TRUE (userBoxesLooksLike (picture(), juce::Colours::blue));
    EXPECT_TRUE (requests ("/media/u7.jpg").empty());
}

TEST_F (UserImageBoxTest, APressOnOnesOwnPictureOpensTheChooserAndOnAnothersDoesNothing)
{
    logIn();
    show();

    runOnMessageThread ([this]
    {
        box->setUserId (7);
        shown->click (box->getLocalBounds().getCentre());
        EXPECT_EQ (box->getFileChooser(), nullptr);
        EXPECT_EQ (userImageBoxWindowTitled ("Set Profile Image"), nullptr);

        box->setUserId (42);
        shown->mouseDown (box->getLocalBounds().getCentre());
        EXPECT_NE (box->getFileChooser(), nullptr);
    });

    ASSERT_TRUE (waitFor ([]
    {
        bool open = false;
        runOnMessageThread ([&] { open = userImageBoxWindowTitled ("Set Profile Image") != nullptr; });
        return open;
    }));

    runOnMessageThread ([]
    {
        auto* browser = userImageBoxBrowserIn (*userImageBoxWindowTitled ("Set Profile Image"));
        ASSERT_NE (browser, nullptr);

        for (const auto* name : { "a.jpg", "a.jpeg", "a.png" })
            EXPECT_TRUE (browser->isFileSuitable (juce::File ("/tmp").getChildFile (name))) << name;

        EXPECT_FALSE (browser->isFileSuitable (juce::File ("/tmp/a.wav")));
        EXPECT_TRUE (browser->isDirectorySuitable (juce::File ("/tmp")));
    });
}

TEST_F (UserImageBoxTest, AChosenLandscapePictureIsStoredAsTheCentredSquareAt80AndUploaded)
{
    logIn();
    show();

    // Blue margins of 50 pixels either side of a green square.
    juce::Image landscape (juce::Image::RGB, 300, 200, false);
    landscape.clear (landscape.getBounds(), juce::Colours::blue);
    landscape.clear ({ 50, 0, 200, 200 }, juce::Colours::lime);
    const auto chosen = userImageBoxWrite (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wide.png"),
                                           landscape, juce::PNGImageFormat());

    choose (chosen);
    ASSERT_TRUE (clientSettles (box->getWebClient()));

    const auto stored = settingsDir.getChildFile ("Profile Image.jpeg");
    const auto read = juce::JPEGImageFormat::loadFrom (stored);
    ASSERT_TRUE (read.isValid());
    EXPECT_EQ (read.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));

    for (const auto& at : { juce::Point<int> (2, 2), juce::Point<int> (77, 40), juce::Point<int> (40, 40) })
        EXPECT_TRUE (userBoxesLooksLike (read.getClippedImage ({ at.x, at.y, 1, 1 }), juce::Colours::lime)) << at.toString();

    const auto uploads = requests (storePaths::profileImage);
    ASSERT_EQ (uploads.size(), 1u);
    EXPECT_EQ (uploads[0].field ("user_email"), email);

    juce::MemoryBlock fileBytes;
    stored.loadFileAsData (fileBytes);
    const auto part = std::find_if (uploads[0].parts.begin(), uploads[0].parts.end(),
                                    [] (const RecordedPart& p) { return p.name == "profile_image"; });
    ASSERT_NE (part, uploads[0].parts.end());
    EXPECT_EQ (part->contentType, "image/jpeg");
    EXPECT_EQ (part->bytes, fileBytes);
    EXPECT_TRUE (popUpShows ("Profile Updated"));
    EXPECT_TRUE (userBoxesLooksLike (picture(), juce::Colours::lime));
}

TEST_F (UserImageBoxTest, AChoiceThatIsNoPictureKeepsTheStoredOneAndSendsNothing)
{
    logIn();
    show();

    const auto stored = settingsDir.getChildFile ("Profile Image.jpeg");
    settingsDir.createDirectory();
    const auto old = userBoxesPictureBytes (juce::Colours::red, juce::JPEGImageFormat());
    ASSERT_TRUE (stored.replaceWithData (old.getData(), old.getSize()));

    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("user-image-box-choices");
    temp.deleteRecursively();
    temp.createDirectory();
    const auto garbage = temp.getChildFile ("broken.png");
    garbage.replaceWithText ("not a picture");
    const auto folderLikeAPicture = temp.getChildFile ("album.png");
    folderLikeAPicture.createDirectory();
    const auto plainFolder = temp.getChildFile ("album");
    plainFolder.createDirectory();
    // Wider than the 4096 pixels a picture may have: refused before it is decoded.
    juce::Image wide (juce::Image::RGB, 4097, 1, true);
    const auto tooWide = userImageBoxWrite (temp.getChildFile ("wide.png"), wide, juce::PNGImageFormat());

    juce::Array<juce::File> choices { folderLikeAPicture, plainFolder, juce::File(), garbage, tooWide };

    // JPEGs that libjpeg refuses part-way, or of too many scans.
    for (const auto& [name, bytes] : hostile_pictures::jpegRefused())
        choices.add (hostile_pictures::write (temp.getChildFile (name).withFileExtension ("jpg"), bytes));

    for (const auto& choice : choices)
    {
        SCOPED_TRACE (choice.getFullPathName());
        choose (choice);

        juce::MemoryBlock now;
        stored.loadFileAsData (now);
        EXPECT_EQ (now, old);
        EXPECT_TRUE (stored.existsAsFile());
    }

    EXPECT_TRUE (clientSettles (box->getWebClient()));
    EXPECT_TRUE (requests (storePaths::profileImage).empty());
    temp.deleteRecursively();
}

TEST_F (UserImageBoxTest, FollowingAnotherUserLeavesThePictureOtherBoxesShowAlone)
{
    const auto stored = settingsDir.getChildFile ("Profile Image.jpeg");
    settingsDir.createDirectory();
    const auto red = userBoxesPictureBytes (juce::Colours::red, juce::JPEGImageFormat());
    ASSERT_TRUE (stored.replaceWithData (red.getData(), red.getSize()));
    // Held by the store, so the boxes show it at once rather than once read.
    ASSERT_TRUE (pictures::load (stored).isValid());

    show();

    runOnMessageThread ([this]
    {
        // Both show the one decoded picture; the first then turns grey for user 5.
        UserImageBox other;
        box->loadLocalImage();
        other.loadLocalImage();
        ASSERT_TRUE (userBoxesLooksLike (other.getImage(), juce::Colours::red));

        box->setUserId (5);
        EXPECT_TRUE (userBoxesLooksLike (box->getImage(), juce::Colour (0xff555555)));
        EXPECT_TRUE (userBoxesLooksLike (other.getImage(), juce::Colours::red));

        UserImageBox third;
        third.loadLocalImage();
        EXPECT_TRUE (userBoxesLooksLike (third.getImage(), juce::Colours::red));
    });

    EXPECT_TRUE (clientSettles (box->getWebClient()));
}

// The picture a user's record names, broken or too large to show: the box stays
// grey, on the first visit (downloaded) and on the next (the local copy). Of the files
// only the decoder can turn away, it shows none or one within the limit.
TEST_F (UserImageBoxTest, APictureThatDoesNotDecodeOrIsTooLargeLeavesTheBoxGrey)
{
    auto cases = hostile_pictures::malformed();

    for (auto& bomb : hostile_pictures::bombs())
        cases.push_back (std::move (bomb));

    const auto firstTrap = cases.size();

    for (auto& trap : hostile_pictures::decoderTraps())
        cases.push_back (std::move (trap));

    const auto read = [] { return pictures::getCounts().decodes + pictures::getCounts().refusals; };
    const auto copy = downloadsDir.getChildFile ("media/u7.jpg");
    const auto grey = juce::Colour (0xff555555);
    const auto messageThreadReads = pictures::getCounts().messageThreadReads;

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& [name, bytes] = cases[i];
        const auto shownAsExpected = [&, trap = i >= firstTrap]
        {
            if (trap)
            {
                const auto shownPicture = picture();
                return shownPicture.getWidth() <= pictures::maxSide && shownPicture.getHeight() <= pictures::maxSide;
            }

            return userBoxesLooksLike (picture(), grey) && userBoxesLooksLike (drawn(), grey);
        };

        SCOPED_TRACE (name);
        copy.deleteFile();
        server.setReply ("/media/u7.jpg", StandInReply::bytes (bytes, "image/jpeg"));
        const auto before = read();
        const hostile_pictures::DecoderCost cost;

        show();
        runOnMessageThread ([this] { box->setUserId (7); });
        // The box takes the download's reply as it reads the file.
        ASSERT_TRUE (waitFor ([&] { return read() == before + 1; }, 10000));
        ASSERT_TRUE (clientSettles (box->getWebClient()));
        drainMessageQueue();
        EXPECT_TRUE (shownAsExpected());
        EXPECT_TRUE (cost.allAnswered());
        EXPECT_LT (cost.peakKb(), hostile_pictures::allowedPeakKb (picture(), bytes));

        // Opened again: the record names the copy already here, which is shown
        // while it is fetched again; each new copy is read once.
        runOnMessageThread ([this] { shown.reset(); box.reset(); });
        const auto fetched = requests ("/media/u7.jpg").size();
        show();
        runOnMessageThread ([this] { box->setUserId (7); });
        ASSERT_TRUE (clientSettles (box->getWebClient()));
        const auto again = (int) (requests ("/media/u7.jpg").size() - fetched);
        ASSERT_TRUE (waitFor ([&] { return read() == before + 1 + again; }));
        drainMessageQueue();
        EXPECT_TRUE (shownAsExpected());
        runOnMessageThread ([this] { shown.reset(); box.reset(); });
    }

    // Every one of them was read on the picture store's thread.
    EXPECT_EQ (pictures::getCounts().messageThreadReads, messageThreadReads);
}

// The upload waits on the box's web client, not on the view: with the service holding
// its answer the choice is stored and shown at once, and the answer is shown when it comes.
TEST_F (UserImageBoxTest, AChosenPictureIsShownAtOnceWhileTheServiceHoldsItsAnswer)
{
    logIn();
    show();

    juce::Image square (juce::Image::RGB, 40, 40, false);
    square.clear (square.getBounds(), juce::Colours::lime);
    const auto chosen = userImageBoxWrite (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("held.png"),
                                           square, juce::PNGImageFormat());

    {
        HeldReply held (server, storePaths::profileImage);
        choose (chosen);

        // Back on the message thread with the answer still held: the view never waited for it.
        EXPECT_FALSE (held.answered());
        EXPECT_TRUE (userBoxesLooksLike (picture(), juce::Colours::lime));
        EXPECT_TRUE (settingsDir.getChildFile ("Profile Image.jpeg").existsAsFile());
        ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::profileImage));
        EXPECT_TRUE (runOnMessageThread ([] {}, 1000)) << "the message thread is held";
        EXPECT_FALSE (held.answered());
    }

    // The stand-in's answer ("{}") is a success.
    ASSERT_TRUE (clientSettles (box->getWebClient()));
    EXPECT_TRUE (popUpShows ("Profile Updated"));
    EXPECT_TRUE (requests (storePaths::errorEmail).empty());
}

// The plug-in's end while a chosen picture is decoded: the decoder program is ended and
// the thread that waited for it is gone by the time the end returns, and the stored
// picture is left as it was, also once the decode could have gone on. The decoder here
// is the real one, started only once the test lets it (a FIFO it waits on), so that the
// end meets it under way; and the slowest JPEG the real decoder reads within its bounds.
TEST_F (UserImageBoxTest, ThePlugInsEndEndsAChosenPicturesDecodeAndWritesNothingAfter)
{
    logIn();

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("user-image-box-end");
    folder.deleteRecursively();
    folder.createDirectory();

    const auto stored = settingsDir.getChildFile ("Profile Image.jpeg");
    settingsDir.createDirectory();
    const auto old = userBoxesPictureBytes (juce::Colours::red, juce::JPEGImageFormat());
    ASSERT_TRUE (stored.replaceWithData (old.getData(), old.getSize()));

    juce::Image square (juce::Image::RGB, 40, 40, false);
    square.clear (square.getBounds(), juce::Colours::lime);
    const auto held = userImageBoxWrite (folder.getChildFile ("held.png"), square, juce::PNGImageFormat());
    const auto slowest = hostile_pictures::write (folder.getChildFile ("slowest.jpg"), hostile_pictures::slowestBeforeTheBounds());

    const auto gate = folder.getChildFile ("gate");
    ASSERT_EQ (mkfifo (gate.getFullPathName().toRawUTF8(), 0600), 0);
    const auto program = folder.getChildFile ("held-decoder");
    program.replaceWithText ("#!/bin/bash\nread -r _ < '" + gate.getFullPathName() + "'\nexec '" + decoderProgram().getFullPathName() + "' \"$@\"\n",
                             false, false, "\n");
    program.setExecutePermission (true);

    for (const bool heldDecoder : { true, false })
    {
        SCOPED_TRACE (heldDecoder ? "a decoder held until the end" : "the slowest JPEG");
        const auto chosen = heldDecoder ? held : slowest;

        if (heldDecoder)
            useDecoderProgram (program);

        show();
        const auto before = process_resources::childProcesses();
        runOnMessageThread ([&] { box->applyChosenImage (chosen); });
        ASSERT_TRUE (waitFor ([&] { return process_resources::childProcesses() > before; }, 20000));

        double endMs = -1.0;
        runOnMessageThread ([&]
        {
            shown.reset();
            box.reset();

            const auto start = juce::Time::getMillisecondCounterHiRes();
            juce::DeletedAtShutdown::deleteAll();
            endMs = juce::Time::getMillisecondCounterHiRes() - start;

            EXPECT_TRUE (noThreadNamedOnceJoined ({ "Profile picture", "Picture Decoder" }));
            EXPECT_EQ (process_resources::childProcesses(), before);
        });

        std::cout << "the end took " << juce::String (endMs, 1) << " ms\n";

        // Had the decoder lived on, it would now go on to its picture.
        if (heldDecoder)
        {
            const auto fd = ::open (gate.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

            if (fd >= 0)
            {
                [[maybe_unused]] const auto written = ::write (fd, "go\n", 3);
                ::close (fd);
            }

            useDecoderProgram ({});
        }

        EXPECT_TRUE (noThreadNamed ({ "Profile picture" }, 20000));
        drainMessageQueue();

        juce::MemoryBlock now;
        stored.loadFileAsData (now);
        EXPECT_EQ (now, old);
    }

    EXPECT_TRUE (requests (storePaths::profileImage).empty());
    folder.deleteRecursively();
}
