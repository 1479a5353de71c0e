#include "browser/ImageBox.h"

#include "browser/Pictures.h"

#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "support/HostilePictures.h"
#include "support/RepaintRequests.h"
#include "support/SanitizerBuild.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/look/StyleSheet.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// Four quadrants of distinct colours, so a scaled or tiled copy shows where it starts.
juce::Image quadrantPicture (int width, int height)
{
    // The fills cover the whole picture even when a side is odd: with a width of 5, red gets 2
    // columns and lime the other 3. Blue spans the full width of the lower half.
    juce::Image picture (juce::Image::ARGB, width, height, true);
    juce::Graphics g (picture);
    g.setColour (juce::Colours::red);
    g.fillRect (0, 0, width / 2, height / 2);
    g.setColour (juce::Colours::lime);
    g.fillRect (width / 2, 0, width - width / 2, height / 2);
    g.setColour (juce::Colours::blue);
    g.fillRect (0, height / 2, width, height - height / 2);
    return picture;
}

// Encodes in memory, so the same bytes can be written to disk, served as a reply and compared with
// the stored download.
juce::MemoryBlock pngBytes (const juce::Image& picture)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (picture, stream);
    return stream.getMemoryBlock();
}

// The default size is the one showsPicture() looks for. A test that passes another size has to
// wait with a check of its own.
juce::File writePng (const juce::File& file, int width = 40, int height = 20)
{
    // The folder comes first, since writing the file does not create it.
    file.getParentDirectory().createDirectory();
    const auto bytes = pngBytes (quadrantPicture (width, height));
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// Counts the repaints the box asks for at once, on the message thread, so the
// count does not depend on when the display gets round to painting.
struct CountingImageBox : ImageBox
{
    // The counter is looked up once, while the box is being built, and is not owned by it.
    CountingImageBox() : counter (&testing_support::RepaintRequests::countFor (*this)) {}

    testing_support::RepaintRequests* counter;
};

// Parent of the box that counts the mouse presses reaching it, which shows whether a click went
// through the box.
struct BoxBackdrop : juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++clicks; }
    int clicks = 0;
};

// Gives each test a box of 200 x 200 inside a shown backdrop. The expected scaled sizes and the
// sampled pixel positions in the tests follow from that size, so changing it means working them
// out again.
class ImageBoxTest : public ::testing::Test
{
protected:
    // The box is in its parent and has its bounds before the window opens, so no test starts with
    // a box of size zero.
    void SetUp() override
    {
        runOnMessageThread ([this]
                            {
                                MySharedData::ensureStyleSheet();
                                box = std::make_unique<CountingImageBox>();
                                backdrop.setSize (300, 240);
                                backdrop.addAndMakeVisible (*box);
                                box->setBounds (20, 20, 200, 200);
                                shown = std::make_unique<ShownView> (backdrop, juce::Rectangle<int> (60, 60, 300, 240));
                            });
    }

    // The window goes before the box it shows, both on the message thread. Draining the queue
    // afterwards lets jobs already posted run while the server and the backdrop still exist.
    void TearDown() override
    {
        runOnMessageThread ([this]
                            {
                                shown.reset();
                                box.reset();
                            });
        drainMessageQueue();
    }

    // The path has to begin with a slash, as it is simply joined to the server's root.
    juce::String at (const juce::String& path) const { return server.getRoot() + path; }

    void setSource (const juce::String& source)
    {
        runOnMessageThread ([&] { box->setImageSource (source); });
    }

    // Needs both the picture and a scaled copy of it. A null image has a width of 0 and so fails
    // the size check.
    bool showsPicture()
    {
        bool showing = false;
        // The test's own 40 x 20 picture: the box starts with a blank one of 400 x 80.
        runOnMessageThread ([&] { showing = box->getImage().getWidth() == 40 && box->getImage().getHeight() == 20
                                            && box->getScaledImage().isValid(); });
        return showing;
    }

    // Files are decoded off the message thread: the picture comes once read.
    bool pictureArrives()
    {
        // Returns false when the wait runs out. A 40 x 20 picture left from an earlier source also
        // satisfies it, so it proves an arrival only when none was showing before.
        return waitFor ([this] { return showsPicture(); });
    }

    // Repaints the box has asked for so far, including any its posted jobs ask for.
    int repaintRequests()
    {
        drainMessageQueue();
        int requests = 0;
        runOnMessageThread ([&] { requests = box->counter->count(); });
        return requests;
    }

    // Members are destroyed in reverse order, so the server outlives the service root that points
    // at it. The root takes the server's address and must stay declared after it.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    BoxBackdrop backdrop;
    std::unique_ptr<CountingImageBox> box;
    std::unique_ptr<ShownView> shown;
};
} // namespace

TEST_F (ImageBoxTest, ConstructionGivesABlankPictureAndTheViewsThemeFactors)
{
    // This box is never given a size, which is why it has a picture but no scaled copy.
    runOnMessageThread ([&]
                        {
                            ImageBox fresh;
                            EXPECT_EQ (fresh.getImage().getWidth(), 400);
                            EXPECT_EQ (fresh.getImage().getHeight(), 80);
                            EXPECT_EQ (fresh.getImage().getPixelAt (10, 10).getAlpha(), 0);
                            EXPECT_TRUE (fresh.getScaledImage().isNull());
                            EXPECT_TRUE (fresh.getImageSource().isEmpty());
                            EXPECT_TRUE (fresh.getFolder().isEmpty());
                            EXPECT_EQ (fresh.drawMode, 1);
                            EXPECT_FALSE (fresh.drawFrame);
                            EXPECT_FALSE (fresh.drawVignette);
                            EXPECT_FLOAT_EQ (fresh.hueShift, 0.01f);
                            EXPECT_FLOAT_EQ (fresh.saturationFactor, 1.01f);
                            EXPECT_FLOAT_EQ (fresh.brightnessFactor, 0.95f);
                            EXPECT_FLOAT_EQ (fresh.baseHueShift, 0.02f);
                            // Both flags start as true, so the checks below fail unless the box
                            // really reports false for each.
                            bool clicks = true, childClicks = true;
                            fresh.getInterceptsMouseClicks (clicks, childClicks);
                            EXPECT_FALSE (clicks);
                            EXPECT_FALSE (childClicks);
                        });
}

TEST_F (ImageBoxTest, TheSameSourceTwiceDoesNotRepaintAndOtherTextsRepaintAsTheyShould)
{
    const auto file = writePng (userRoot.getChildFile ("pictures/one.png"));
    setSource (file.getFullPathName());
    ASSERT_TRUE (pictureArrives());
    // Later counts are compared with this one, because how many repaints the first showing takes
    // is not fixed.
    const auto before = repaintRequests();
    EXPECT_GT (before, 0);

    setSource (file.getFullPathName());
    EXPECT_EQ (repaintRequests(), before);

    // A relative path whose first segment is long and has no dot is neither a link
    // nor a path: the picture stays, but the box repaints.
    setSource ("pictures/one.png");
    EXPECT_TRUE (showsPicture());
    EXPECT_GT (repaintRequests(), before);

    // An empty source leaves a null image, not the blank 400 x 80 picture a new box starts with.
    setSource ({});
    EXPECT_FALSE (showsPicture());
    runOnMessageThread ([&] { EXPECT_TRUE (box->getImage().isNull()); });

    // A bare file name with a three-letter extension counts as a web link: it
    // clears the picture and, naming no host, fetches nothing.
    setSource (file.getFullPathName());
    // No wait is needed this time: the file was decoded earlier in this test and the picture is
    // still held.
    EXPECT_TRUE (showsPicture());
    setSource ("one.png");
    EXPECT_FALSE (showsPicture());
    // Once the client has settled, a request sent late would have been recorded too, so the empty
    // list means something.
    ASSERT_TRUE (clientsSettle ({ &box->getWebClient() }));
    EXPECT_TRUE (server.getRequests().empty());
}

TEST_F (ImageBoxTest, AWebSourceWithALocalCopyShowsItWithoutARequest)
{
    // The link's path is repeated below the downloads folder: /media/t/x.png is looked for as
    // media/t/x.png there.
    writePng (downloadsDir.getChildFile ("media/t/x.png"));

    setSource (at ("/media/t/x.png"));
    ASSERT_TRUE (pictureArrives());
    // The shorter side, 20, is scaled to the box's 200. That is a factor of 10, so the copy is 400
    // x 200.
    runOnMessageThread ([&] { EXPECT_EQ (box->getScaledImage().getHeight(), 200); });

    ASSERT_TRUE (clientsSettle ({ &box->getWebClient() }));
    EXPECT_TRUE (server.getRequests().empty());
}

TEST_F (ImageBoxTest, AWebSourceWithoutALocalCopyShowsDotsThenOneGetThenThePicture)
{
    // The reply stops after 10 bytes until it is released, which holds the box in its fetching
    // state long enough to be painted and examined.
    auto stalled = StandInReply::bytes (pngBytes (quadrantPicture (40, 20)), "image/png");
    stalled.stallAfterBytes = 10;
    server.setReply ("/media/t/y.png", stalled);

    juce::Image fillOnly;
    runOnMessageThread ([&]
                        {
                            // Taken before the source is set. The box still has its transparent
                            // blank picture then, so this shows what is painted with no picture
                            // and no dots.
                            fillOnly = box->createComponentSnapshot (box->getLocalBounds());
                            box->setImageSource (at ("/media/t/y.png"));
                            EXPECT_TRUE (box->getImage().isNull());
                        });

    // The request, the client's download and the box's own fetching state are awaited in turn,
    // because each may become visible at a different moment and the snapshot needs all three.
    ASSERT_TRUE (server.waitForRequests (1, 3000, "/media/t/y.png"));
    ASSERT_TRUE (waitFor ([&] { return box->getWebClient().isDownloading(); }, 3000));
    ASSERT_TRUE (waitFor ([&] { return box->isFetching(); }, 3000));

    // The dots: the top two thirds differ from a paint of the fill alone; the rest does not.
    runOnMessageThread ([&]
                        {
                            EXPECT_TRUE (box->isFetching());
                            const auto waiting = box->createComponentSnapshot (box->getLocalBounds());
                            // Two thirds of 200 is 133.3, so rows 0 to 133 may differ and row 134
                            // may not. The count is kept because a box that painted no dots at all
                            // would pass the row check.
                            int differing = 0;

                            for (int y = 0; y < 200; ++y)
                                for (int x = 0; x < 200; ++x)
                                    if (waiting.getPixelAt (x, y) != fillOnly.getPixelAt (x, y))
                                    {
                                        ++differing;
                                        EXPECT_LT (y, 134) << x;
                                    }

                            EXPECT_GT (differing, 10);
                        });

    server.releaseStalled();
    ASSERT_TRUE (waitFor ([&] { return showsPicture(); }, 5000));
    // A single request shows that neither the stall nor the repaints made the box ask again.
    EXPECT_EQ (server.getRequests ("/media/t/y.png").size(), 1u);
    EXPECT_EQ (server.getRequests ("/media/t/y.png").front().method, "GET");
    EXPECT_TRUE (downloadsDir.getChildFile ("media/t/y.png").existsAsFile());

    // The finished reply was taken; the dots are gone once the client is idle.
    ASSERT_TRUE (waitFor ([&] { return ! box->isFetching(); }, 3000));
    runOnMessageThread ([&] { EXPECT_EQ (box->getWebClient().replies.size(), 0); });
}

TEST_F (ImageBoxTest, ACapitalPngDownloadIsShownAndAGifIsIgnoredAndStaysStored)
{
    server.setReply ("/media/t/Z.PNG", StandInReply::bytes (pngBytes (quadrantPicture (40, 20)), "image/png"));
    setSource (at ("/media/t/Z.PNG"));
    ASSERT_TRUE (waitFor ([&] { return showsPicture(); }, 5000));

    // Six bytes are enough here, since the box is expected to leave a gif alone and not to decode
    // it.
    server.setReply ("/media/t/w.gif", StandInReply::bytes (juce::MemoryBlock ("GIF89a", 6), "image/gif"));
    setSource (at ("/media/t/w.gif"));
    // The new source takes the earlier picture away at once, before any reply has come.
    EXPECT_FALSE (showsPicture());

    const auto gif = downloadsDir.getChildFile ("media/t/w.gif");
    ASSERT_TRUE (downloadReplyArrives (box->getWebClient(), gif));
    // Heard by the box as well: the download's thread announced it before ending.
    ASSERT_TRUE (clientsSettle ({ &box->getWebClient() }));

    EXPECT_FALSE (showsPicture());
    // The reply is still with the client, found under the local file's URL and holding its path as
    // text. A png's reply is taken by the box instead, as the test before this one shows.
    EXPECT_EQ (box->getWebClient().getReply (juce::URL (gif)).replyText, gif.getFullPathName());
}

// Two boxes fetch one link into one local file (a news page shows a picture on two
// cards). The first request to arrive is held until the other box shows the picture,
// then answered, or closed unanswered, which the client does not announce. Either
// way both boxes end up showing it, and the file is whole.
TEST_F (ImageBoxTest, TwoBoxesFetchingOneLinkAtOnceBothShowThePicture)
{
    struct Case
    {
        const char* name;
        bool closeHeldRequest;
    };

    const Case cases[] = { { "answered", false }, { "closed", true } };
    const auto png = pngBytes (quadrantPicture (40, 20));

    // Each case has a path of its own, so the second cannot find the local copy stored by the
    // first.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = juce::String ("/media/s/") + c.name + ".png";

        struct Held
        {
            std::atomic<int> asked { 0 };
            juce::WaitableEvent release { true };
        };

        // Shared with the handler, which keeps its own reference. The counter and the event
        // therefore stay alive for a waiting request even when a failed ASSERT leaves this test
        // early.
        auto held = std::make_shared<Held>();
        auto heldReply = StandInReply::bytes (png, "image/png");
        heldReply.closeWithoutReply = c.closeHeldRequest;

        server.setHandler (path, [held, heldReply, png] (const RecordedRequest&)
        {
            // The counter is atomic and read as it is raised, so exactly one request sees 0 and is
            // held, whichever box sent it and whichever thread answers.
            if (held->asked++ == 0)
            {
                // The wait has a limit, so a test that ends before signalling does not block the
                // handler for good.
                held->release.wait (StandInServer::maxWaitMs);
                return heldReply;
            }

            return StandInReply::bytes (png, "image/png");
        });

        std::unique_ptr<ImageBox> other;
        runOnMessageThread ([&]
                            {
                                // Clears the picture left by the previous case, which would
                                // otherwise count as showing already.
                                box->setImageSource ({});
                                other = std::make_unique<ImageBox>();
                                backdrop.addAndMakeVisible (*other);
                                other->setBounds (box->getBounds());
                                // Both sources are set in one call on the message thread, so no
                                // other message is handled between the two.
                                box->setImageSource (at (path));
                                other->setImageSource (at (path));
                            });

        // Checks the size alone; a scaled copy is not asked for, unlike in showsPicture().
        auto showing = [&] (const ImageBox& b) { return b.getImage().getWidth() == 40 && b.getImage().getHeight() == 20; };
        auto countShowing = [&]
        {
            int n = 0;
            runOnMessageThread ([&] { n = (showing (*box) ? 1 : 0) + (showing (*other) ? 1 : 0); });
            return n;
        };

        // The box answered at once shows the picture while the other's request is held.
        ASSERT_TRUE (server.waitForRequests (2, 10000, path));
        // Exactly one: the held request keeps the other box waiting until the event is signalled.
        ASSERT_TRUE (waitFor ([&] { return countShowing() == 1; }, 10000));
        EXPECT_EQ (countShowing(), 1);

        held->release.signal();
        EXPECT_TRUE (waitFor ([&] { return countShowing() == 2; }, 10000));
        EXPECT_TRUE (clientsSettle ({ &box->getWebClient(), &other->getWebClient() }));
        // Two in both cases: the request that was closed without a reply is not sent again.
        EXPECT_EQ (server.getRequests (path).size(), 2u);

        // Both downloads aim at this one file, so comparing every byte would reveal a mixed or
        // cut-off write.
        juce::MemoryBlock stored;
        const auto folder = downloadsDir.getChildFile ("media/s");
        EXPECT_TRUE (folder.getChildFile (juce::String (c.name) + ".png").loadFileAsData (stored));
        EXPECT_TRUE (stored == png);
        // No temporary file is left beside it.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + c.name + "*").size(), 1);

        // Has to go on the message thread, and before the next case adds another box to the
        // backdrop.
        runOnMessageThread ([&] { other.reset(); });
    }
}

TEST_F (ImageBoxTest, TheShorterSideMatchesTheBoxAndModeOneTilesFromTheTopLeft)
{
    // Larger than the box on both sides, so this picture is scaled down where the 40 x 20 one is
    // scaled up.
    const auto file = writePng (userRoot.getChildFile ("pictures/wide.png"), 1000, 500);
    setSource (file.getFullPathName());
    // Waits for the width of 1000, since pictureArrives() would look for 40 x 20 and never
    // succeed.
    ASSERT_TRUE (waitFor ([&]
                          {
                              bool read = false;
                              runOnMessageThread ([&] { read = box->getImage().getWidth() == 1000; });
                              return read;
                          }));

    runOnMessageThread ([&]
                        {
                            ASSERT_TRUE (box->getScaledImage().isValid());
                            // The shorter side, 500, becomes 200. The factor of 0.4 turns the
                            // width of 1000 into 400, twice that of the box.
                            EXPECT_EQ (box->getScaledImage().getWidth(), 400);
                            EXPECT_EQ (box->getScaledImage().getHeight(), 200);

                            // The lighted panel goes over everything: compare hues, away from the edges.
                            const auto image = box->createComponentSnapshot (box->getLocalBounds());
                            EXPECT_GT (image.getPixelAt (20, 20).getRed(), 150);    // red quadrant
                            EXPECT_LT (image.getPixelAt (20, 20).getBlue(), 100);
                            EXPECT_GT (image.getPixelAt (180, 60).getRed(), 150);   // still red: 400 wide
                            EXPECT_GT (image.getPixelAt (20, 180).getBlue(), 150);  // blue half

                            // Modes 0 (fill, cropped) and 3 (stretch) fit the whole width: the
                            // right of the top row is the green quadrant; other modes draw nothing.
                            for (int mode : { 0, 3 })
                            {
                                box->drawMode = mode;
                                const auto fitted = box->createComponentSnapshot (box->getLocalBounds());
                                // Stretched to 200 wide, the picture's green part begins at x =
                                // 100, so x = 180 is green. With tiling it begins at x = 200,
                                // outside the box.
                                EXPECT_GT (fitted.getPixelAt (180, 60).getGreen(), 150) << mode;
                                EXPECT_LT (fitted.getPixelAt (180, 60).getRed(), 100) << mode;
                            }

                            // A mode that draws no picture has to look like a box without one, so
                            // its paint is compared with that of the cleared box.
                            box->drawMode = 2;
                            const auto none = box->createComponentSnapshot (box->getLocalBounds());
                            box->setImageSource ({});
                            const auto empty = box->createComponentSnapshot (box->getLocalBounds());

                            for (const auto p : { juce::Point<int> (20, 20), juce::Point<int> (100, 100), juce::Point<int> (180, 180) })
                                EXPECT_EQ (none.getPixelAt (p.x, p.y), empty.getPixelAt (p.x, p.y)) << p.toString();

                            box->drawMode = 1;
                            box->setImageSource (file.getFullPathName());
                            // With a width of zero there is nothing to scale to: the scaled copy
                            // goes, while the full picture stays for a later size.
                            box->setSize (0, 200);
                            EXPECT_TRUE (box->getScaledImage().isNull());
                            EXPECT_TRUE (box->getImage().isValid());
                        });
}

TEST_F (ImageBoxTest, AnUnreadableFileShowsNoPictureAndTheVignetteGoesOverTheFill)
{
    runOnMessageThread ([&]
                        {
                            // The picture is null within this same call, with no wait, when the
                            // file does not exist.
                            box->setImageSource (userRoot.getChildFile ("missing.png").getFullPathName());
                            EXPECT_TRUE (box->getImage().isNull());

                            // Without a picture the paint is the fill and the lighted panel; a frame
                            // and a vignette only go over that.
                            const auto plain = box->createComponentSnapshot (box->getLocalBounds());
                            box->drawVignette = true;
                            const auto vignetted = box->createComponentSnapshot (box->getLocalBounds());
                            // Sampled 10 pixels from the right and lower edges, where the vignette
                            // changes the fill.
                            EXPECT_NE (plain.getPixelAt (190, 190), vignetted.getPixelAt (190, 190));
                        });
}

TEST_F (ImageBoxTest, ClicksPassThroughToTheViewBehind)
{
    runOnMessageThread ([&] { shown->click ({ 100, 100 }, box.get()); });
    // The press may still be in the queue, so it is drained before the clicks are read.
    drainMessageQueue();
    runOnMessageThread ([&] { EXPECT_EQ (backdrop.clicks, 1); });
}

TEST_F (ImageBoxTest, SetImageShowsAFileAndKeepsTheSource)
{
    const auto file = writePng (userRoot.getChildFile ("pictures/set.png"));
    const auto missing = userRoot.getChildFile ("gone.png").getFullPathName();
    // The missing source leaves the box without a picture, so the one awaited next can only come
    // from setImage().
    runOnMessageThread ([&] { box->setImageSource (missing); box->setImage (file); });
    ASSERT_TRUE (pictureArrives());

    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (box->getScaledImage().getHeight(), 200);
                            // The source still names the missing file: setImage() changes the
                            // picture and leaves the text alone.
                            EXPECT_EQ (box->getImageSource(), missing);

                            box->setImage (userRoot.getChildFile ("nothing.png"));
                            EXPECT_TRUE (box->getImage().isNull());
                        });
}

TEST_F (ImageBoxTest, BoxesOnOneFileDecodeItOnceAndRescaleItOncePerSize)
{
    const auto file = writePng (userRoot.getChildFile ("pictures/shared.png"));
    setSource (file.getFullPathName());
    ASSERT_TRUE (pictureArrives());

    runOnMessageThread ([&]
                        {
                            // Taken after the first box has its picture and scaled copy, so any
                            // increase below comes from the other boxes.
                            const auto before = pictures::getCounts();
                            std::vector<std::unique_ptr<ImageBox>> others;

                            for (int i = 0; i < 3; ++i)
                            {
                                others.push_back (std::make_unique<ImageBox>());
                                backdrop.addAndMakeVisible (*others.back());
                                others.back()->setImageSource (file.getFullPathName());
                                others.back()->setBounds (box->getBounds());
                            }

                            EXPECT_EQ (pictures::getCounts().decodes, before.decodes);
                            EXPECT_EQ (pictures::getCounts().rescales, before.rescales);

                            for (const auto& other : others)
                            {
                                // Comparing two juce::Image objects tells whether they share the
                                // same pixel data, not whether the pixels look alike. This proves
                                // that the boxes hold one picture between them.
                                EXPECT_TRUE (other->getImage() == box->getImage());
                                EXPECT_TRUE (other->getScaledImage() == box->getScaledImage());
                            }

                            // Another size is rescaled once, for every box that takes it.
                            for (const auto& other : others)
                                other->setSize (100, 100);

                            // Three boxes change to 100 x 100 and the count rises by one. The
                            // shorter side goes from 20 to 100, so the shared copy is 200 x 100.
                            EXPECT_EQ (pictures::getCounts().rescales, before.rescales + 1);
                            EXPECT_EQ (others.front()->getScaledImage().getHeight(), 100);
                        });
}

TEST_F (ImageBoxTest, ABoxWithoutAPictureScalesNothingAndPaintsTheFillAlone)
{
    runOnMessageThread ([&]
                        {
                            const auto before = pictures::getCounts();
                            // Two ways of having nothing to show: the first keeps the transparent
                            // blank picture, the second has a null image because its file does not
                            // exist.
                            ImageBox blank, cleared;
                            blank.setSize (200, 200);
                            cleared.setImageSource ("/no/such/picture.png");
                            cleared.setSize (200, 200);

                            EXPECT_TRUE (blank.getScaledImage().isNull());
                            EXPECT_EQ (blank.getImage().getWidth(), 400);
                            EXPECT_TRUE (ImageBox().getImage() == blank.getImage()); // one blank for all
                            // Both boxes were given a size, yet neither the blank picture nor the
                            // null image was scaled.
                            EXPECT_EQ (pictures::getCounts().rescales, before.rescales);

                            const auto a = blank.createComponentSnapshot (blank.getLocalBounds());
                            const auto b = cleared.createComponentSnapshot (cleared.getLocalBounds());

                            for (const auto p : { juce::Point<int> (3, 3), juce::Point<int> (100, 100), juce::Point<int> (196, 150) })
                                EXPECT_EQ (a.getPixelAt (p.x, p.y), b.getPixelAt (p.x, p.y)) << p.toString();
                        });
}

// Broken pictures and pictures too large to show, from a path, from a download and
// from the download's local copy on a page opened again: none is shown, nothing
// crashes, and the box paints its fill. Of the files only the decoder can turn away,
// none is shown or one within the limit.
TEST_F (ImageBoxTest, APictureThatDoesNotDecodeOrIsTooLargeShowsNone)
{
    auto cases = hostile_pictures::malformed();

    for (auto& bomb : hostile_pictures::bombs())
        cases.push_back (std::move (bomb));

    // Cases before this index must show nothing. From here on a picture may appear as long as it
    // keeps within the size limit.
    const auto firstTrap = cases.size();

    for (auto& trap : hostile_pictures::decoderTraps())
        cases.push_back (std::move (trap));

    // A file that is read ends up as either a decode or a refusal, so the sum of both rises by one
    // per file whatever the outcome. That makes it usable as a signal that the read is over.
    const auto read = [] { return pictures::getCounts().decodes + pictures::getCounts().refusals; };
    const auto messageThreadReads = pictures::getCounts().messageThreadReads;
    juce::Image fillOnly;
    runOnMessageThread ([&] { box->setImageSource ({}); fillOnly = box->createComponentSnapshot (box->getLocalBounds()); });

    // Checks the paint as well as the images. One pixel in the lower part of the box is compared
    // with the fill, below the rows where the waiting dots may appear.
    const auto showsNone = [&]
    {
        bool none = false;
        runOnMessageThread ([&]
                            {
                                const auto painted = box->createComponentSnapshot (box->getLocalBounds());
                                none = box->getImage().isNull() && box->getScaledImage().isNull()
                                       && painted.getPixelAt (100, 180) == fillOnly.getPixelAt (100, 180);
                            });
        return none;
    };

    // A null image has sides of 0 and passes too, so this accepts either outcome.
    const auto showsNoneOrWithinLimit = [&]
    {
        bool within = false;
        runOnMessageThread ([&]
                            {
                                const auto& shownPicture = box->getImage();
                                within = shownPicture.getWidth() <= pictures::maxSide && shownPicture.getHeight() <= pictures::maxSide;
                            });
        return within;
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& [name, bytes] = cases[i];
        // The two lambdas have different types, so both are wrapped for the choice to compile. The
        // const reference keeps the resulting temporary alive until the end of this pass.
        const auto& expected = i < firstTrap ? std::function<bool()> (showsNone) : std::function<bool()> (showsNoneOrWithinLimit);
        SCOPED_TRACE (name);
        const juce::String fileName = juce::String (name) + ".png";
        const auto before = read();

        {
            // The block limits the measurement to the read from a path; the download that follows
            // is outside it.
            const hostile_pictures::DecoderCost cost;
            setSource (hostile_pictures::write (userRoot.getChildFile ("hostile").getChildFile (fileName), bytes).getFullPathName());
            // Waiting for the picture itself would not do, as most cases never show one. The
            // counter moves either way.
            ASSERT_TRUE (waitFor ([&] { return read() == before + 1; }));
            drainMessageQueue();
            EXPECT_TRUE (expected());

            juce::Image shownPicture;
            // The allowance depends on what is shown, so the image is fetched before the peak is
            // judged.
            runOnMessageThread ([&] { shownPicture = box->getImage(); });
            EXPECT_TRUE (cost.allAnswered());
            EXPECT_LT (cost.peakKb(), hostile_pictures::allowedPeakKb (shownPicture, bytes));
        }

        server.setReply ("/media/h/" + fileName, StandInReply::bytes (bytes, "image/png"));
        setSource (at ("/media/h/" + fileName));
        // The box takes the download's reply as it reads the file.
        ASSERT_TRUE (waitFor ([&] { return read() == before + 2; }, 10000));
        ASSERT_TRUE (clientsSettle ({ &box->getWebClient() }));
        drainMessageQueue();
        EXPECT_TRUE (expected());

        // The page again, with the copy in place: no request, and still none.
        runOnMessageThread ([&] { box->setImageSource ({}); box->setImageSource (at ("/media/h/" + fileName)); });
        // The source was emptied before being set again, because setting the same text twice in a
        // row does nothing.
        drainMessageQueue();
        EXPECT_TRUE (expected());
        // Still the one request from the first opening, so the local copy was used even though it
        // gave no picture.
        EXPECT_EQ (server.getRequests ("/media/h/" + fileName).size(), 1u);
    }

    // Every one of them was read on the picture store's thread.
    EXPECT_EQ (pictures::getCounts().messageThreadReads, messageThreadReads);
}
