// Paint cost of the impulse-response echo's editor at 920 x 460 on the message
// thread (the benchmarks' main thread), against a 60 fps frame: a picture
// behind, controls and browser shown, the effect's meter fed. Run under xvfb-run.
#include "ui/PaintBench.h"

#include "core/BenchProcessor.h"
#include "effects/time/DriftlatchProcessor.h"
#include "effects/time/DriftlatchUI.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Installs the style sheet as the default look for as long as the object lives. Declare it before
// any component, so that the components are destroyed first.
struct DriftlatchUIBenchLook
{
    DriftlatchUIBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    // A destructor's body runs before the members are destroyed, so the sheet still exists while
    // the default is switched away from it.
    ~DriftlatchUIBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    // Member initialisers run before the constructor's body, so this holds the look that was the
    // default before the sheet replaced it.
    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

// Writes a 1200 x 600 radial gradient to a temporary PNG. The caller has to delete the file.
juce::File driftlatchUIBenchPicture()
{
    const auto file = juce::File::createTempFile (".png");
    juce::Image picture (juce::Image::RGB, 1200, 600, true);
    juce::Graphics g (picture);
    g.setGradientFill (juce::ColourGradient (juce::Colours::darkslategrey, 0, 0, juce::Colours::goldenrod, 1200, 600, true));
    g.fillAll();
    // createTempFile only picks a name; this stream creates the file, and its destructor flushes
    // what is left before the caller can load the picture.
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (picture, stream);
    return file;
}

void BM_DriftlatchUIPaint (benchmark::State& state)
{
    DriftlatchUIBenchLook look;
    bench_support::HostPlayHead head;
    DriftlatchProcessor effect;
    effect.setPlayHead (&head);
    effect.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> block (2, 512);
    juce::Random random (5);
    juce::MidiBuffer midi;

    for (int n = 0; n < 20; ++n)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

        effect.processBlock (block, midi);
    }

    const auto file = driftlatchUIBenchPicture();
    DriftlatchUI editor (&effect);
    juce::Component parent;
    parent.setBounds (0, 0, editor.getWidth(), editor.getHeight());
    parent.addAndMakeVisible (editor);
    editor.picture.setImageSource (file.getFullPathName());
    // The toggles change without notifying listeners, so the layout is refreshed by the direct
    // call to resized() below, before the first paint.
    editor.controlsButton.setToggleState (true, juce::dontSendNotification);
    editor.browserButton.setToggleState (true, juce::dontSendNotification);
    editor.resized();

    bench_support::paintComponent (state, parent);
    // Deleted only here, so the picture stays on disk for the whole measurement.
    file.deleteFile();
}
BENCHMARK (BM_DriftlatchUIPaint)->Unit (benchmark::kMillisecond);
} // namespace
