#include "effects/time/DriftlatchUI.h"

#include "browser/SearchLayout.h"
#include "effects/EffectHarness.h"
#include "effects/dynamics/DynamicsCurveGraph.h"
#include "effects/dynamics/EffectEditorWindow.h"
#include "effects/time/DriftlatchProcessor.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace
{
using namespace testing_support;
using Rect = juce::Rectangle<int>;

// Encodes the picture in memory, so the same bytes can serve as a file on disk or as a server
// reply. The 60 x 30 size is what showsTestPicture looks for; change both together.
juce::MemoryBlock driftlatchPng (juce::Colour colour)
{
    juce::Image picture (juce::Image::ARGB, 60, 30, true);
    picture.clear (picture.getBounds(), colour);
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (picture, stream);
    return stream.getMemoryBlock();
}

// Creates missing parent folders, replaces earlier content and hands the file back, so a caller
// can write it and keep its path in one expression.
juce::File writeDriftlatchPng (const juce::File& file, juce::Colour colour = juce::Colours::red)
{
    file.getParentDirectory().createDirectory();
    const auto bytes = driftlatchPng (colour);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// A short decaying stereo response.
juce::File writeDriftlatchWav (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // A FileOutputStream opens an existing file at its end, so without this a second call for the
    // same path would append to the old data.
    file.deleteFile();
    juce::AudioBuffer<float> data (2, 256);

    // Both channels get the same signal, which changes sign at each sample: 0.5 at sample 0, about
    // -0.49 at sample 1, and down to about 0.003 in size at sample 255.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            data.setSample (ch, i, (i % 2 == 0 ? 0.5f : -0.5f) * std::exp (-0.02f * (float) i));

    juce::WavAudioFormat wav;
    // The writer takes over the stream, so the file is finished and closed when the writer is
    // destroyed on return. Callers can load it straight away.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (data, 0, 256);
    return file;
}

// Whether the box shows one of the test's 60 x 30 pictures (it starts with a blank one of its own).
bool showsTestPicture (const ImageBox& box)
{
    const auto& image = box.getImage();
    // Size alone decides, so this cannot tell one test picture from another. Where that matters,
    // the tests compare the box's image source as well.
    return image.isValid() && image.getWidth() == 60 && image.getHeight() == 30;
}

// How many pixels of the image's area lie near colour.
int pixelsNear (const juce::Image& image, Rect area, juce::Colour colour, int tolerance = 40)
{
    // Each of red, green and blue must differ by less than the tolerance, and alpha is ignored.
    // With the default of 40, a green of 140 matches pixels from 101 to 179.
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);

            if (std::abs (p.getRed() - colour.getRed()) < tolerance && std::abs (p.getGreen() - colour.getGreen()) < tolerance
                && std::abs (p.getBlue() - colour.getBlue()) < tolerance)
                ++count;
        }

    return count;
}

// Holds one server, one effect and at most one editor. The editor is not opened during set-up,
// because a test first has to prepare whatever the editor reads while it is being built.
class DriftlatchUITest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The editor goes while the effect and the server still exist. The queue is drained
        // afterwards, so messages it left behind are handled before those members are destroyed.
        window.reset();
        drainMessageQueue();
    }

    // The cast is to a reference, so an effect of another type throws instead of giving null.
    DriftlatchProcessor& drift() { return dynamic_cast<DriftlatchProcessor&> (*effect); }
    // Valid only while a window is open: before open() and after window.reset() there is nothing
    // to dereference.
    DriftlatchUI& ui() { return *window->view; }
    // The path is appended as it is, so it has to begin with a slash.
    juce::String at (const juce::String& path) const { return server.getRoot() + path; }

    // The editor in a window, as a host opens it.
    void open()
    {
        window = std::make_unique<EffectEditorWindow<DriftlatchUI>> (*effect);
        // A fatal assertion leaves only the function it stands in, so the calling test carries on
        // after open() even if this fails.
        ASSERT_NE (window->view, nullptr);
    }

    void setAssetId (int id)
    {
        // Called before open(), this gives the look-up made at construction its clip id.
        runOnMessageThread ([&] { drift().getAssetTree().setProperty ("id", id, nullptr); });
    }

    // The picture box reads its file off the message thread.
    bool testPictureArrives()
    {
        return waitFor ([&]
                        {
                            // Reset on each pass, so an earlier answer never carries over into the
                            // next poll.
                            bool shown = false;
                            runOnMessageThread ([&] { shown = showsTestPicture (ui().picture); });
                            return shown;
                        });
    }

    // Waits until the editor's clip look-up has been answered and its picture chosen.
    bool waitForLookUp()
    {
        return waitFor ([&]
                        {
                            // Starts as true, so a pass in which the lambda did not get to run
                            // counts as still busy and not as finished.
                            bool busy = true;
                            runOnMessageThread ([&] { busy = ui().isLookingUp(); });
                            return ! busy;
                        },
                        10000);
    }

    void setThumbnailReply (const juce::String& link)
    {
        // The reply's id is fixed at 5, the id that the tests using this helper give to the asset.
        // The link is pasted into the JSON without escaping, so it must not contain quotes or
        // backslashes.
        server.setReply ("/audioclip/get_audio_info/", StandInReply::json ("{\"id\":5,\"thumb_link\":\"" + link + "\"}"));
    }

    // Waits until the editor's look-ups, its picture's fetches and the effect's own
    // requests have all been answered and heard.
    bool clientsOfTheEditorSettle()
    {
        // Needed before asserting that something was not requested: an empty request list proves
        // nothing while a client may still be about to send.
        return clientsSettle ({ &ui().webClient, &ui().picture.getWebClient(), &drift().apiClient });
    }

    void clickThrough (juce::Component& target)
    {
        // The click goes to the window at the target's centre and not to the target itself, so a
        // component lying in front can take it. The tests of the warning rely on this. Draining
        // the queue then lets the effects of the click happen before the caller checks them.
        runOnMessageThread ([&] { window->shown->click (target.getLocalBounds().getCentre(), &target); });
        drainMessageQueue();
    }

    // Declaration order matters: the service root is taken from the running server, the effect is
    // created with that root in force, and the window, which refers to the effect, comes last.
    // Destruction runs the other way round.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    FactoryEffect effect { DriftlatchProcessor::driftlatchTypeCode, 48000.0, 512 };
    std::unique_ptr<EffectEditorWindow<DriftlatchUI>> window;
};
} // namespace

// Goes from everything switched off to the controls and then the browser, so each step also shows
// that one switch leaves the other's views alone.
TEST_F (DriftlatchUITest, LaysOutItsViewsAndShowsControlsAndBrowserOnlyWhenSwitchedOn)
{
    open();

    runOnMessageThread ([&]
                        {
                            auto& v = ui();
                            EXPECT_EQ (v.getLocalBounds(), Rect (0, 0, 920, 460));
                            EXPECT_EQ (v.picture.getBounds(), v.getLocalBounds());
                            // The column at the left is spaced by 4: the switch ends at 4 + 25 =
                            // 29 and the panel starts at 33; the panel ends at 4 + 115 = 119 and
                            // the meter starts at 123. The browser's right edge, 644 + 276 = 920,
                            // is that of the editor.
                            EXPECT_EQ (v.panel.getBounds(), Rect (4, 33, 115, 423));
                            EXPECT_EQ (v.meter.getBounds(), Rect (123, 306, 25, 149));
                            EXPECT_EQ (v.browser->getBounds(), Rect (644, 28, 276, 428));
                            EXPECT_EQ (v.loadButton.getBounds(), Rect (644, 4, 20, 20));
                            EXPECT_EQ (v.controlsButton.getBounds(), Rect (4, 4, 25, 25));
                            EXPECT_EQ (v.browserButton.getBounds(), Rect (896, 4, 20, 20));
                            EXPECT_EQ (v.alert.getBounds(), v.getLocalBounds());
                            EXPECT_EQ (v.browser->table.getColumns(), juce::StringArray ({ "name", "user_name", "pack_name" }));
                            EXPECT_EQ (v.browser->getOwner(), effect.get());

                            // Switched off: the picture, the two switches and the idle warning.
                            juce::StringArray visible;

                            // Known children are recognised by address and others are listed by
                            // their component name, so an unexpected visible child changes the
                            // joined text and fails the comparison.
                            for (auto* child : v.getChildren())
                                if (child->isVisible())
                                    visible.add (child == &v.picture ? "picture"
                                                 : child == &v.alert ? "alert"
                                                 : child == &v.controlsButton ? "controls"
                                                 : child == &v.browserButton ? "browser switch"
                                                 : child->getName());

                            // Sorting makes the result independent of the order in which the
                            // children were added or stacked.
                            visible.sort (true);
                            EXPECT_EQ (visible.joinIntoString (","), "alert,browser switch,controls,picture");
                        });

    // The idle warning leaves clicks to the switches beneath it.
    clickThrough (ui().controlsButton);

    runOnMessageThread ([&]
                        {
                            auto& v = ui();
                            EXPECT_TRUE (v.controlsButton.getToggleState());
                            EXPECT_TRUE (v.panel.isVisible());
                            EXPECT_TRUE (v.meter.isVisible());
                            ASSERT_NE (v.meter.getSlider(), nullptr);
                            EXPECT_EQ (v.meter.getSlider()->getMidiParam(), &drift().param (DriftlatchProcessor::outIndex));
                            EXPECT_TRUE (v.meter.getSlider()->isVisible());

                            // Fatal, because the loop and the fixed indices below would otherwise
                            // go on with a wrong number of sliders.
                            ASSERT_EQ (v.panel.sliders.size(), DriftlatchProcessor::numParameters);
                            // Counts the sliders that are really on screen: isShowing() also needs
                            // each parent to be visible, and empty bounds mean that the slider was
                            // given no place.
                            int placed = 0;

                            for (int i = 0; i < v.panel.sliders.size(); ++i)
                            {
                                auto* slider = v.panel.sliders[i];
                                EXPECT_EQ (slider->getMidiParam(), &drift().param (i)) << i;
                                EXPECT_TRUE (slider->forceKnob) << i;

                                if (slider->isShowing() && ! slider->getBounds().isEmpty())
                                    ++placed;
                            }

                            EXPECT_EQ (placed, 7);
                            EXPECT_FALSE (v.panel.sliders.getLast()->isShowing()); // "Out" is the meter's fader
                            // Three large knobs, then four smaller ones under them.
                            EXPECT_EQ (v.panel.sliders[0]->getBounds(), Rect (4, 0, 107, 65));
                            // Each large knob takes 65 plus a gap of 4, so the third starts at 2 *
                            // 69 = 138 and the smaller ones at 3 * 69 = 207. Those advance by 48 +
                            // 4 = 52, which puts the last at 207 + 3 * 52 = 363.
                            EXPECT_EQ (v.panel.sliders[2]->getBounds(), Rect (4, 138, 107, 65));
                            EXPECT_EQ (v.panel.sliders[3]->getBounds(), Rect (4, 207, 107, 48));
                            EXPECT_EQ (v.panel.sliders[6]->getBounds(), Rect (4, 363, 107, 48));
                            EXPECT_FALSE (v.browser->isVisible());
                        });

    clickThrough (ui().browserButton);

    runOnMessageThread ([&]
                        {
                            EXPECT_TRUE (ui().browser->isVisible());
                            EXPECT_TRUE (ui().loadButton.isVisible());
                            EXPECT_FALSE (ui().pictureButton.isVisible()); // maintainers only
                        });
}

TEST_F (DriftlatchUITest, TheClipLookUpAsksForTheAssetWithoutOwnedAndShowsTheLocalThumbnail)
{
    // The link's path below the server root is repeated below the downloads folder, so
    // /media/t/x.png has its local copy at media/t/x.png there.
    writeDriftlatchPng (downloadsDir.getChildFile ("media/t/x.png"));
    setThumbnailReply (at ("/media/t/x.png"));
    setAssetId (5);
    open();
    ASSERT_TRUE (waitForLookUp());

    // One at construction; an effect change message that arrives once it is answered
    // asks again, as it should.
    const auto lookups = server.getRequests ("/audioclip/get_audio_info/");
    ASSERT_GE (lookups.size(), 1u);

    for (const auto& lookup : lookups)
    {
        EXPECT_EQ (lookup.method, "POST");
        EXPECT_EQ (lookup.field ("id"), "5");
        // Checks the field names and not a value, so even an empty "owned" field would fail.
        EXPECT_FALSE (lookup.fieldNames.contains ("owned"));
    }

    ASSERT_TRUE (testPictureArrives());
    // Only the bare file name is kept in the effect's state, without the folders of the link.
    runOnMessageThread ([&] { EXPECT_EQ (drift().getStateTree()["thumb_fileName"].toString(), "x.png"); });

    // The picture is already showing, but a needless fetch could still be on its way. Once the
    // clients are idle, an empty list means that the local copy was enough.
    ASSERT_TRUE (clientsOfTheEditorSettle());
    EXPECT_TRUE (server.getRequests ("/media/t/x.png").empty());
}

TEST_F (DriftlatchUITest, AThumbnailWithoutALocalCopyIsFetchedOnceByThePicture)
{
    // No file is written this time, so the picture can only come from this reply.
    server.setReply ("/media/t/y.png", StandInReply::bytes (driftlatchPng (juce::Colours::blue), "image/png"));
    setThumbnailReply (at ("/media/t/y.png"));
    setAssetId (5);
    open();

    ASSERT_TRUE (testPictureArrives());

    // Exactly one: finding no local copy must not make both the editor and its picture box ask for
    // the same link.
    EXPECT_EQ (server.getRequests ("/media/t/y.png").size(), 1u);
    EXPECT_EQ (server.getRequests ("/media/t/y.png")[0].method, "GET");
}

TEST_F (DriftlatchUITest, AThumbnailLinkLeavingTheDownloadsFolderReadsNoLocalFile)
{
    // What the links name, outside the downloads folder: through its parents, or a
    // local path given as the link.
    const auto secret = writeDriftlatchPng (userRoot.getChildFile ("secret.png")).getFullPathName();

    // The first two links are the same path, since %2e is an encoded dot, so the result has to
    // hold after decoding as well. The last two name the existing picture directly, once as a
    // plain path and once as a file URL.
    for (const auto& link : { at ("/media/../../secret.png"), at ("/media/%2e%2e/%2e%2e/secret.png"), secret, "file://" + secret })
    {
        setThumbnailReply (link);
        setAssetId (5);
        open();
        ASSERT_TRUE (waitForLookUp());
        // The look-up's answer decides on the picture and may start a fetch, so both waits are
        // needed before checking that nothing was shown or requested.
        ASSERT_TRUE (clientsOfTheEditorSettle());

        runOnMessageThread ([&]
                            {
                                EXPECT_FALSE (showsTestPicture (ui().picture)) << link;
                                EXPECT_FALSE (drift().getStateTree().hasProperty ("thumb_fileName")) << link;
                            });

        for (const auto& request : server.getRequests())
            EXPECT_FALSE (request.path.contains ("secret")) << request.path;

        // Assigning a new window in open() builds it before the old one is released. Closing it
        // here keeps two editors from being alive on the same effect at once.
        window.reset();
    }
}

TEST_F (DriftlatchUITest, WithoutALinkThePresetsNameFindsThePictureInTheMediaFolder)
{
    // The preset "Big Room" is matched to BigRoom.png, so the space is dropped from the name
    // before the file is looked for.
    const auto folder = apiMediaDir.getChildFile ("30").getChildFile ("Driftlatch");
    const auto picture = writeDriftlatchPng (folder.getChildFile ("BigRoom.png"));
    writeDriftlatchPng (userRoot.getChildFile ("Outside.png"));
    setAssetId (5);

    // No reply with a link is set up in this test, so the choice of picture falls to this name. It
    // has to be in the state before the editor opens.
    runOnMessageThread ([&] { drift().getStateTree().setProperty ("preset_name", "Big Room", nullptr); });
    open();
    ASSERT_TRUE (waitForLookUp());

    ASSERT_TRUE (testPictureArrives());
    // The size check cannot say which file is shown, so the source path is compared too.
    runOnMessageThread ([&] { EXPECT_EQ (ui().picture.getImageSource(), picture.getFullPathName()); });

    struct Case
    {
        const char* presetName;
        bool shown;
    };

    // Only one plain file name in the folder counts.
    for (const auto& c : { Case { "Small Room", false }, Case { "../../../../Outside", false },
                           Case { "a/BigRoom", false }, Case { "..", false }, Case { "Big Room", true } })
    {
        // The first case follows a shown picture, so it also proves that an unmatched name clears
        // the old one. "a/BigRoom" ends in a name that exists and must still be refused. "Big
        // Room" comes last to show that a refresh finds the picture again after four misses.
        runOnMessageThread ([&]
                            {
                                drift().getStateTree().setProperty ("preset_name", c.presetName, nullptr);
                                ui().refreshPicture();
                            });
        // refreshPicture() starts a new look-up, and the picture is settled only when that has
        // been answered.
        ASSERT_TRUE (waitForLookUp()) << c.presetName;
        runOnMessageThread ([&] { EXPECT_EQ (showsTestPicture (ui().picture), c.shown) << c.presetName; });
    }

    // No clip: cleared without a look-up.
    runOnMessageThread ([&]
                        {
                            // All within one call on the message thread, so no queued message can
                            // come between the refresh and the checks: the box has to be cleared
                            // at once and no look-up begun.
                            drift().getAssetTree().removeProperty ("id", nullptr);
                            ui().refreshPicture();
                            EXPECT_FALSE (ui().isLookingUp());
                            EXPECT_FALSE (showsTestPicture (ui().picture));
                        });

    // One look-up at construction and one per refresh with a clip (the effect's own
    // change messages may ask for more).
    EXPECT_GE (server.getRequests ("/audioclip/get_audio_info/").size(), 6u);
}

TEST_F (DriftlatchUITest, AChosenPictureBecomesTheThumbnailOnlyOfAStorePresetsClip)
{
    const auto chosen = writeDriftlatchPng (userRoot.getChildFile ("my pictures/room.png"));
    open();

    runOnMessageThread ([&]
                        {
                            // Not a picture by its name: ignored.
                            ui().loadPictureFile (userRoot.getChildFile ("notes.txt").getFullPathName());
                            EXPECT_TRUE (ui().picture.getImageSource().isEmpty());

                            // A picture, but no preset id: shown, nothing sent.
                            ui().loadPictureFile (chosen.getFullPathName());
                            EXPECT_EQ (ui().picture.getImageSource(), chosen.getFullPathName());
                        });

    EXPECT_TRUE (server.getRequests ("/audioclip/set_audio_thumbnail/").empty());

    runOnMessageThread ([&]
                        {
                            // Two different ids: 5 belongs to the clip and 12 to the preset.
                            // Having the second allows the upload, but the first is what must be
                            // sent, and the different values show which one was used.
                            drift().getAssetTree().setProperty ("id", 5, nullptr);
                            drift().getStateTree().setProperty ("id", 12, nullptr);
                            ui().picture.setImageSource ({});
                            ui().loadPictureFile (chosen.getFullPathName().replace (".png", ".PNG"));
                        });

    // The upper-case name is a picture too, but no such file exists: nothing to send.
    EXPECT_TRUE (server.getRequests ("/audioclip/set_audio_thumbnail/").empty());

    runOnMessageThread ([&] { ui().loadPictureFile (chosen.getFullPathName()); });

    ASSERT_TRUE (server.waitForRequests (1, 10000, "/audioclip/set_audio_thumbnail/"));
    const auto uploads = server.getRequests ("/audioclip/set_audio_thumbnail/");
    // Exactly one also rules out a late upload from the attempt with the upper-case name.
    ASSERT_EQ (uploads.size(), 1u);
    EXPECT_EQ (uploads[0].field ("id"), "5");
    ASSERT_EQ (uploads[0].parts.size() > 0, true);

    // Without this flag the loop would pass silently if the upload had no part called thumb_file.
    bool found = false;

    for (const auto& part : uploads[0].parts)
        if (part.name == "thumb_file")
        {
            found = true;
            EXPECT_EQ (part.contentType, "image/png");
            EXPECT_EQ (part.bytes.getSize(), (size_t) chosen.getSize());
        }

    EXPECT_TRUE (found);
}

TEST_F (DriftlatchUITest, ChoosingAResponseFileLoadsItAndClearsThePicture)
{
    // The upper-case extension has to be accepted like a lower-case one, and it is left out of the
    // preset name, which becomes "hall".
    const auto hall = writeDriftlatchWav (userRoot.getChildFile ("ir/hall.WAV"));
    const auto picture = writeDriftlatchPng (userRoot.getChildFile ("p.png"));
    open();

    runOnMessageThread ([&]
                        {
                            // A picture is set first so that its removal can be observed, and so
                            // that the ignored path can be seen to leave it alone.
                            ui().picture.setImageSource (picture.getFullPathName());

                            // No extension after the last separator: ignored.
                            ui().loadImpulseResponseFile ("/srv/my.folder/impulse");
                            // The only dot is in the folder name. Looking for the last dot in the
                            // whole path would take "folder/impulse" for the extension, so the
                            // search has to stay within the file name.
                            EXPECT_EQ (ui().picture.getImageSource(), picture.getFullPathName());
                            EXPECT_TRUE (drift().getImpulseResponsePath().isEmpty());

                            ui().loadImpulseResponseFile (hall.getFullPathName());
                            EXPECT_TRUE (ui().picture.getImageSource().isEmpty());
                            EXPECT_EQ (drift().getImpulseResponsePath(), hall.getFullPathName());
                            EXPECT_EQ (drift().getStateTree()["preset_name"].toString(), "hall");
                        });
}

TEST_F (DriftlatchUITest, AMissingResponseFileShowsNotLoaded)
{
    const auto file = writeDriftlatchWav (userRoot.getChildFile ("ir/gone.wav"));
    // Loaded before the editor opens, so the editor starts with a response that is present and the
    // warning has to come from a later change.
    runOnMessageThread ([&] { drift().convolver.loadImpulseResponse (file.getFullPathName()); });
    open();

    // Centred in the editor: 260 + 200 = 460 is half of 920, and 210 + 20 = 230 is half of 460.
    const Rect box (260, 210, 400, 40);
    const juce::Colour orange (0xffff8c00);
    int before = 0;

    runOnMessageThread ([&]
                        {
                            // Pixels near orange may be there without the warning, so they are
                            // counted first and the later count has to exceed them by more than
                            // 20.
                            const auto image = ui().createComponentSnapshot (ui().getLocalBounds());
                            before = pixelsNear (image, box, orange);
                        });

    runOnMessageThread ([&] { EXPECT_FALSE (ui().isNotLoadedShown()); });
    ASSERT_TRUE (file.deleteFile());

    // The editor's next poll finds the file gone.
    ASSERT_TRUE (waitFor ([&]
                          {
                              bool shown = false;
                              runOnMessageThread ([&] { shown = ui().isNotLoadedShown(); });
                              return shown;
                          }));

    runOnMessageThread ([&]
                        {
                            ASSERT_TRUE (drift().isImpulseResponseMissing());
                            const auto image = ui().createComponentSnapshot (ui().getLocalBounds());
                            EXPECT_GT (pixelsNear (image, box, orange), before + 20);
                            // Nothing of the text outside the box.
                            EXPECT_EQ (pixelsNear (image, Rect (260, 260, 400, 40), orange), 0);
                            EXPECT_TRUE (ui().picture.getImageSource().isEmpty());
                        });

    // Back in place, the warning goes at the next poll.
    writeDriftlatchWav (file);
    // The flag starts as true here, so the wait ends only when the lambda has really run and found
    // the warning gone.
    EXPECT_TRUE (waitFor ([&]
                          {
                              bool shown = true;
                              runOnMessageThread ([&] { shown = ui().isNotLoadedShown(); });
                              return ! shown;
                          }));
}

TEST_F (DriftlatchUITest, FeedbackShowsTheWarningAndMarksTheMeterUntilAClickClearsBoth)
{
    open();
    const juce::Colour orange (0xffff8c00);
    // This differs from the other orange by only 25 in green (165 against 140), which is within
    // the tolerance of 40. Each count would accept either colour, so it is the area that tells the
    // two texts apart.
    const juce::Colour lowered (0xffffa500);
    // Just to the right of the meter and level with its foot: the meter ends at 123 + 25 = 148
    // across and at 306 + 149 = 455 down, where this area ends too.
    const Rect loweredArea (152, 435, 100, 20);

    runOnMessageThread ([&]
                        {
                            // The warning component is visible even when there is nothing to
                            // report, while the meter is hidden because the controls are switched
                            // off.
                            EXPECT_TRUE (ui().alert.isVisible());
                            EXPECT_FALSE (ui().meter.isVisible());
                            drift().feedbackDetected = true;
                        });

    // The warning's next tick repaints it; the editor paints over it then.
    ASSERT_TRUE (waitFor ([&]
                          {
                              // The effect set on the meter serves as the sign that the editor has
                              // painted since the flag was raised.
                              bool marked = false;
                              runOnMessageThread ([&] { marked = ui().meter.getComponentEffect() != nullptr; });
                              return marked;
                          }));

    runOnMessageThread ([&]
                        {
                            auto& v = ui();
                            // Feedback brings the meter out although the controls are still
                            // switched off.
                            EXPECT_TRUE (v.meter.isVisible());
                            EXPECT_EQ (v.meter.getComponentEffect(), &v.glow);
                            const auto image = v.createComponentSnapshot (v.getLocalBounds());
                            EXPECT_GT (pixelsNear (image, Rect (260, 210, 400, 40), orange), 20);
                            EXPECT_GT (pixelsNear (image, loweredArea, lowered), 5);
                        });

    // A click anywhere on the warning clears the flag; it does not reach the switch beneath.
    clickThrough (ui().controlsButton);

    runOnMessageThread ([&]
                        {
                            auto& v = ui();
                            EXPECT_FALSE (drift().feedbackDetected.load());
                            EXPECT_FALSE (v.alert.isVisible());
                            EXPECT_FALSE (v.controlsButton.getToggleState());
                            // The snapshot paints the editor, and the meter's mark and visibility
                            // are read only after it, so these checks do not depend on a pending
                            // repaint.
                            const auto image = v.createComponentSnapshot (v.getLocalBounds());
                            EXPECT_EQ (pixelsNear (image, loweredArea, lowered), 0);
                            EXPECT_EQ (v.meter.getComponentEffect(), nullptr);
                            EXPECT_FALSE (v.meter.isVisible());
                        });

    // The next report shows it again at the next tick.
    runOnMessageThread ([&] { drift().feedbackDetected = true; });
    // The click has hidden the warning, so this passes only if the flag is still being watched
    // while the warning is out of sight.
    EXPECT_TRUE (waitFor ([&]
                          {
                              bool shown = false;
                              runOnMessageThread ([&] { shown = ui().alert.isVisible(); });
                              return shown;
                          }));
}

TEST_F (DriftlatchUITest, AMaintainerInDebugModeGetsThePictureButtonAndTheMembersViews)
{
    auto shared = MySharedData::getInstance();

    runOnMessageThread ([&]
                        {
                            // The shared data outlives the editor, so what is set here is undone
                            // at the end of the test. The account is entered before the editor
                            // opens, with debug mode still off.
                            shared->userData.setProperty ("email", "admin@tarnhollowsoftware.com", nullptr);
                            shared->debugMode = false;
                        });
    open();

    runOnMessageThread ([&]
                        {
                            auto& v = ui();
                            // Both views exist already and are only hidden, so switching debug
                            // mode on later needs no new editor.
                            ASSERT_NE (v.curveView, nullptr);
                            ASSERT_NE (v.equaliserEditor, nullptr);
                            EXPECT_FALSE (v.pictureButton.isVisible());
                            EXPECT_FALSE (v.curveView->isVisible());
                            EXPECT_FALSE (v.equaliserEditor->isVisible());

                            shared->debugMode = true;
                            // Visibility and placing are worked out again in resized(). It is
                            // called directly because the window's size has not changed.
                            v.resized();
                            EXPECT_TRUE (v.pictureButton.isVisible());
                            EXPECT_EQ (v.pictureButton.getBounds(), Rect (320, 426, 30, 30));
                            EXPECT_EQ (v.curveView->getBounds(), Rect (100, 360, 100, 100));
                            EXPECT_EQ (v.equaliserEditor->getBounds(), Rect (300, 50, 300, 300));
                            EXPECT_TRUE (v.curveView->isVisible());
                            EXPECT_TRUE (v.equaliserEditor->isVisible());
                            // In front of the warning.
                            EXPECT_GT (v.getIndexOfChildComponent (&v.pictureButton), v.getIndexOfChildComponent (&v.alert));

                            shared->debugMode = false;
                            shared->userData.removeProperty ("email", nullptr);
                        });
}

TEST_F (DriftlatchUITest, TheMeterIsLabelledGainWhileItShows)
{
    open();
    // The meter's middle is at 123 + 12.5 = 135.5 and so is the label's, 103 + 32.5. The label
    // ends at 304, 2 above the meter.
    const Rect label (103, 292, 65, 12); // centred above the meter

    // The text colour is asked of the editor and not written out, so the count follows the style
    // in use.
    auto textPixels = [&]
    {
        int count = 0;
        runOnMessageThread ([&]
                            {
                                const auto image = ui().createComponentSnapshot (ui().getLocalBounds());
                                count = pixelsNear (image, label, ui().findColour (StyleSheet::textColorId), 60);
                            });
        return count;
    };

    // The picture beneath may hold pixels of the text colour already, so only the increase after
    // switching on counts.
    const auto hidden = textPixels();
    clickThrough (ui().controlsButton);
    EXPECT_GT (textPixels(), hidden + 5);
}

TEST_F (DriftlatchUITest, LoadIROpensAChooserThatGoesWithTheEditor)
{
    open();
    // The load button is shown only along with the browser, so it cannot be clicked before this.
    clickThrough (ui().browserButton);
    runOnMessageThread ([&] { EXPECT_EQ (ui().getFileChooser(), nullptr); });
    clickThrough (ui().loadButton);

    runOnMessageThread ([&]
                        {
                            ASSERT_NE (ui().getFileChooser(), nullptr);
                            // An empty result means that the chooser is open and waiting: the
                            // click has returned without a file being chosen.
                            EXPECT_TRUE (ui().getFileChooser()->getResult() == juce::File());
                        });

    // The editor is destroyed while its chooser is still open. Draining the queue gives a late
    // answer from the chooser its chance to run, and the effect, which outlives the window, must
    // still have no response path.
    window.reset();
    drainMessageQueue();
    EXPECT_TRUE (drift().getImpulseResponsePath().isEmpty());
}

TEST_F (DriftlatchUITest, TheEffectsChangeMessageRefreshesThePicture)
{
    // The file is there from the start, but with neither preset name nor clip id the editor has no
    // reason to show it yet.
    writeDriftlatchPng (apiMediaDir.getChildFile ("30/Driftlatch/Hall.png"));
    open();
    runOnMessageThread ([&] { EXPECT_FALSE (showsTestPicture (ui().picture)); });

    // As after a state load: the preset and its clip are there, then the effect tells its listeners.
    runOnMessageThread ([&]
                        {
                            // Both properties are set before the message is sent, so the listener
                            // finds the complete state. Unlike the earlier tests, this one never
                            // calls refreshPicture() itself.
                            drift().getStateTree().setProperty ("preset_name", "Hall", nullptr);
                            drift().getAssetTree().setProperty ("id", 9, nullptr);
                            drift().sendChangeMessage();
                        });

    EXPECT_TRUE (waitFor ([&]
                          {
                              bool shown = false;
                              runOnMessageThread ([&] { shown = showsTestPicture (ui().picture); });
                              return shown;
                          }));
    // The look-up is made even though the picture is found by the preset's name in the end.
    EXPECT_GE (server.getRequests ("/audioclip/get_audio_info/").size(), 1u);
}

// The clip look-up and the thumbnail upload wait on the client's thread: while the
// service holds its reply, the message thread goes on turning.
TEST_F (DriftlatchUITest, TheMessageThreadKeepsTurningWhileTheLookUpAndTheThumbnailUploadWait)
{
    // Per path: 1 when the message thread turned while the request still waited
    // for its reply, 0 when not; -1 before.
    std::atomic<int> lookUpTurned { -1 }, uploadTurned { -1 };

    // The stand-in holds each reply until a message posted meanwhile has run. A
    // message thread that waited for the reply could run it only once its wait
    // had ended (by the client's time-out), when nothing waits any more and the
    // reply goes nowhere. stillWaiting runs on the message thread.
    const auto holdUntilTurned = [] (std::atomic<int>& result, std::function<bool()> stillWaiting, juce::String reply)
    {
        return [&result, stillWaiting, reply] (const RecordedRequest&)
        {
            // Shared between the handler and the message, because the message may run after the
            // handler has given up waiting and returned.
            auto turned = std::make_shared<juce::WaitableEvent>();
            juce::MessageManager::callAsync ([&result, stillWaiting, turned]
            {
                // Stored before the signal, so the result is known by the time the reply is
                // released. If the message thread had been blocked until the request ended,
                // stillWaiting() would be false here and the result 0.
                result = stillWaiting() ? 1 : 0;
                turned->signal();
            });
            // Limited, so a blocked message thread delays the reply but cannot hold the server's
            // handler for good.
            turned->wait (StandInServer::maxWaitMs);
            return StandInReply::json (reply);
        };
    };

    // The look-up's record names a thumbnail: the picture shows only if the held reply arrived.
    server.setReply ("/media/t/held.png", StandInReply::bytes (driftlatchPng (juce::Colours::blue), "image/png"));
    // In place before any case runs, since the first one sends its look-up while opening the
    // editor. The check for a window covers a message that runs when none is open.
    server.setHandler ("/audioclip/get_audio_info/",
                       holdUntilTurned (lookUpTurned, [this] { return window != nullptr && ui().isLookingUp(); },
                                        "{\"id\":5,\"thumb_link\":\"" + at ("/media/t/held.png") + "\"}"));
    server.setHandler ("/audioclip/set_audio_thumbnail/",
                       holdUntilTurned (uploadTurned, [this] { return window != nullptr && ui().webClient.uploading.load(); }, "{}"));

    struct Case
    {
        const char* what;
        std::function<void()> start; // on the message thread
        // A reference to one of the two results above, so the loop reads what the handler for that
        // path has stored.
        std::atomic<int>& turned;
        std::function<bool()> answered; // on the message thread
    };

    const auto chosen = writeDriftlatchPng (userRoot.getChildFile ("held/room.png"));
    // The clip id serves both cases: the look-up asks for it, and the upload needs it along with
    // the preset id set in the second case.
    setAssetId (5);

    const Case cases[] = {
        { "the clip look-up, as the editor opens",
          [&] { window = std::make_unique<EffectEditorWindow<DriftlatchUI>> (*effect); },
          lookUpTurned,
          [&] { return showsTestPicture (ui().picture); } },
        { "the thumbnail upload",
          [&]
          {
              drift().getStateTree().setProperty ("id", 12, nullptr);
              ui().loadPictureFile (chosen.getFullPathName());
          },
          uploadTurned,
          [&] { return ! ui().webClient.uploading.load(); } },
    };

    // The order counts: the second case uses the window opened by the first.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The limit is longer than the server's own wait, so a start that blocks until the reply
        // comes still returns and is then reported by the result below, not as a time-out here.
        ASSERT_TRUE (runOnMessageThread (c.start, StandInServer::maxWaitMs + 10000));
        // Waits for either outcome, as both 0 and 1 replace the initial -1; the next line then
        // demands 1.
        ASSERT_TRUE (waitFor ([&] { return c.turned.load() >= 0; }, StandInServer::maxWaitMs + 10000));
        EXPECT_EQ (c.turned.load(), 1);
        // Turning alone is not enough, the held reply has to be used as well. For the look-up this
        // means that its link was read and the picture fetched; for the upload, that the client no
        // longer reports one under way.
        EXPECT_TRUE (waitFor ([&]
        {
            bool answered = false;
            runOnMessageThread ([&] { answered = c.answered(); });
            return answered;
        }));
    }

    // The look-ups end.
    ASSERT_TRUE (waitForLookUp());
}
