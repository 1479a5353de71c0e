// Paint cost of the picture box on the message thread (the benchmarks' main
// thread), against a 60 fps frame: a picture tiled from its rescaled copy, then
// with the frame and the vignette over it. Run under xvfb-run.
#include "ui/PaintBench.h"

#include "browser/ImageBox.h"
#include "ui/look/StyleSheet.h"

namespace
{
struct ImageBoxBenchLook
{
    ImageBoxBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    ~ImageBoxBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

// A 640 x 400 picture of soft gradients in a 200 x 120 box (a news item's size).
juce::File imageBoxBenchPicture()
{
    const auto file = juce::File::createTempFile (".png");
    juce::Image picture (juce::Image::RGB, 640, 400, true);
    juce::Graphics g (picture);
    g.setGradientFill (juce::ColourGradient (juce::Colours::darkblue, 0, 0, juce::Colours::orange, 640, 400, false));
    g.fillAll();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (picture, stream);
    return file;
}

void paintImageBox (benchmark::State& state, bool frameAndVignette)
{
    ImageBoxBenchLook look;
    const auto file = imageBoxBenchPicture();
    ImageBox box;
    juce::Component parent;
    parent.setBounds (0, 0, 200, 120);
    parent.addAndMakeVisible (box);
    box.setBounds (parent.getLocalBounds());
    box.drawFrame = frameAndVignette;
    box.drawVignette = frameAndVignette;
    box.setImageSource (file.getFullPathName());

    bench_support::paintComponent (state, parent);
    file.deleteFile();
}

void BM_ImageBoxPaint (benchmark::State& state)
{
    paintImageBox (state, false);
}
BENCHMARK (BM_ImageBoxPaint)->Unit (benchmark::kMillisecond);

void BM_ImageBoxPaintFramedWithVignette (benchmark::State& state)
{
    paintImageBox (state, true);
}
BENCHMARK (BM_ImageBoxPaintFramedWithVignette)->Unit (benchmark::kMillisecond);
} // namespace
