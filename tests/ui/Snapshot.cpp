/*
 * Renders a component to a PNG file and checks that such a picture is more than one flat colour,
 * with a wait that keeps the message loop turning in between.
 */
#include "ui/Snapshot.h"

#include "support/TestHelpers.h"

namespace testing_support
{
juce::File snapshotFolder()
{
    return juce::File (KETTLERUN_SNAPSHOT_DIR);
}

void letTimersRun (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

    while (juce::Time::getMillisecondCounter() < end)
    {
        // Draining and sleeping alternate, so timers that fall due during a sleep are served on
        // the next pass.
        drainMessageQueue();
        juce::Thread::sleep (10);
    }
}

juce::File writeSnapshot (juce::Component& view, const juce::String& name)
{
    const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    const auto file = snapshotFolder().getChildFile (name + ".png");
    snapshotFolder().createDirectory();
    // JUCE's output stream appends to an existing file. Deleting first also keeps an old picture
    // from passing for a new one when the write fails.
    file.deleteFile();

    if (auto stream = file.createOutputStream())
    {
        juce::PNGImageFormat png;
        png.writeImageToStream (image, *stream);
    }

    return file;
}

bool hasDetail (const juce::Image& image)
{
    if (! image.isValid())
        return false;

    // One pixel unlike the top-left one is enough.
    const auto first = image.getPixelAt (0, 0);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != first)
                return true;

    return false;
}
} // namespace testing_support
