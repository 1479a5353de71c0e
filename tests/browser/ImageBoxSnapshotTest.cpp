// Snapshots of the image box alone in its three drawing modes, with its frame
// and vignette, over a picture that shows how it was placed.
#include "ui/Snapshot.h"

#include "browser/ImageBox.h"
#include "browser/Pictures.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// Wider than high, with a mark in each corner, so cropping, tiling and stretching differ.
juce::File imageBoxSnapshotPicture()
{
    juce::Image picture (juce::Image::ARGB, 96, 48, true);
    {
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::darkblue, 96, 48, false));
        g.fillAll();
        g.setColour (juce::Colours::white);
        g.fillEllipse (36, 12, 24, 24);
        const juce::Colour marks[] = { juce::Colours::red, juce::Colours::lime, juce::Colours::cyan, juce::Colours::yellow };
        const juce::Point<int> corners[] = { { 0, 0 }, { 88, 0 }, { 0, 40 }, { 88, 40 } };

        for (int i = 0; i < 4; ++i)
        {
            g.setColour (marks[i]);
            g.fillRect (corners[i].x, corners[i].y, 8, 8);
        }
    }

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("image-box-snapshot.png");
    file.deleteFile();

    if (auto stream = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (picture, *stream);

    return file;
}

void snapshotImageBox (int mode, const char* name)
{
    juce::File file;
    // Held by the store, so the box shows it at once rather than once read.
    const auto picture = imageBoxSnapshotPicture();
    ASSERT_TRUE (pictures::load (picture).isValid());

    ASSERT_TRUE (testing_support::runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        juce::Component backdrop;
        backdrop.setSize (160, 120);
        ImageBox box;
        box.drawMode = mode;
        box.drawFrame = true;
        box.drawVignette = true;
        backdrop.addAndMakeVisible (box);
        box.setBounds (backdrop.getLocalBounds());
        box.setImage (picture);
        ASSERT_TRUE (box.getScaledImage().isValid());
        file = testing_support::writeSnapshot (backdrop, name);
    }));

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (testing_support::hasDetail (juce::ImageFileFormat::loadFrom (file)));
}
} // namespace

TEST (Snapshot, ImageBoxFilledWithFrameAndVignette) { snapshotImageBox (0, "ImageBoxMode0"); }

TEST (Snapshot, ImageBoxTiledWithFrameAndVignette) { snapshotImageBox (1, "ImageBoxMode1"); }

TEST (Snapshot, ImageBoxStretchedWithFrameAndVignette) { snapshotImageBox (3, "ImageBoxMode3"); }
