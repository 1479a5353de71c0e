// The impulse-response echo's editor opened up: controls and browser shown, a
// picture of the space behind them and the effect running: driftlatch-open.png.
#include "ui/Snapshot.h"

#include "browser/SearchLayout.h"
#include "effects/EffectHarness.h"
#include "effects/time/DriftlatchProcessor.h"
#include "effects/time/DriftlatchUI.h"
#include "plugin/Defaults.h"
#include "support/ShownView.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// A room-like picture: a warm floor under a dark, lit wall.
juce::File driftlatchSnapshotPicture()
{
    const auto file = userRoot.getChildFile ("pictures/room.png");
    // The output stream can create the file but not a missing folder, so the folder has to exist
    // first.
    file.getParentDirectory().createDirectory();
    juce::Image picture (juce::Image::RGB, 1200, 600, true);
    juce::Graphics g (picture);
    // A radial gradient centred on (600, 150) with its edge at the corner (0, 0), a radius of
    // about 618 pixels. That puts the light high on the wall and darkens it towards the sides.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1c2430), 600, 150, juce::Colour (0xff06080c), 0, 0, true));
    g.fillAll();
    // A linear gradient from y 420 to y 600, the same rows the rectangle below fills, so the floor
    // runs through the whole range from its light to its dark colour.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6b4a2b), 0, 420, juce::Colour (0xff2a1c10), 0, 600, false));
    g.fillRect (0, 420, 1200, 180);
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (picture, stream);
    // The stream closes as the function returns, so the caller's path leads to the finished
    // picture.
    return file;
}
} // namespace

TEST (Snapshot, DriftlatchOpen)
{
    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, 48000.0, 512);
    const auto picture = driftlatchSnapshotPicture();
    // Declared after the effect and before its holder, so that if the test ends early the holder
    // goes first, then the editor, then the effect.
    std::unique_ptr<DriftlatchUI> editor;
    std::unique_ptr<ShownView> shown;

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            editor.reset (dynamic_cast<DriftlatchUI*> (effect->createUI()));
                            // An assertion inside the lambda leaves only the lambda. The same
                            // check is therefore repeated after the call, where it ends the test.
                            ASSERT_NE (editor, nullptr);
                            shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (50, 50, 920, 460));
                            editor->picture.setImageSource (picture.getFullPathName());
                            // Synchronous notification runs the buttons' handlers inside these
                            // calls, so the panel and the browser are already opening when the
                            // lambda returns.
                            editor->controlsButton.setToggleState (true, juce::sendNotificationSync);
                            editor->browserButton.setToggleState (true, juce::sendNotificationSync);
                        });

    ASSERT_NE (editor, nullptr);
    // Declared last, so it stops before the editor and the effect are destroyed; until then the
    // effect runs through the wait and the picture.
    RenderingThread rendering (*effect);
    letTimersRun (500);

    // The tests' service is never reached: the page says so once its search has failed.
    ASSERT_TRUE (testing_support::waitFor ([&]
                                           {
                                               bool answered = false;
                                               runOnMessageThread ([&] { answered = ! editor->browser->isAwaitingStore(); });
                                               return answered;
                                           },
                                           15000));

    runOnMessageThread ([&]
                        {
                            EXPECT_TRUE (editor->panel.isVisible());
                            EXPECT_TRUE (editor->browser->isVisible());
                            // A page taller than wide shows its result view under the search box.
                            EXPECT_EQ (editor->browser->searchBox.getBounds(), juce::Rectangle<int> (69, 0, 138, 20));
                            // The notice takes the place under the search box: the box ends at y
                            // 20, and a gap of 4 puts the notice at 24.
                            const auto& notice = editor->browser->offlineNotice;
                            EXPECT_TRUE (notice.isVisible());
                            EXPECT_EQ (notice.getY(), 24);
                            // The columns start 4 pixels under the notice and end at y 428
                            // whatever height its text needs. A notice 40 high would end at 64, so
                            // the columns would start at 68 and be 360 high.
                            const auto top = notice.getBottom() + 4;
                            EXPECT_EQ (editor->browser->searchCols.getBounds(), juce::Rectangle<int> (0, top, 276, 428 - top));
                            EXPECT_FALSE (editor->browser->table.isVisible());
                            const auto file = writeSnapshot (*editor, "driftlatch-open");
                            ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
                            EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
                            // The holder refers to the editor, so it is released before the editor
                            // is destroyed.
                            shown.reset();
                            editor.reset();
                        });
}
