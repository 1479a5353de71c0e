// Snapshots of the flanger, chorus and vibrato editors and of the goniometer
// after two seconds of a stereo sweep, for a person to look at. Each editor is
// deleted before its effect, as the rack does.
#include "ui/Snapshot.h"

#include "effects/modulation/FlangerProcessor.h"
#include "effects/modulation/FlangerUI.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include "core/TestProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// A failed ASSERT returns from this helper alone, so a missing file is not loaded but the caller
// carries on with its next check.
void expectModulationSnapshot (const juce::File& file)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
}

TEST (Snapshot, ModulationEditors)
{
    for (const auto& [code, name] : { std::pair<int, const char*> { 8, "flanger-editor" },
                                      std::pair<int, const char*> { 15, "chorus-editor" },
                                      std::pair<int, const char*> { 35, "vibrato-editor" } })
    {
        SCOPED_TRACE (name);
        juce::File file;

        // C++17 lambdas cannot capture structured bindings, so code and name are copied into
        // captures of the same names.
        ASSERT_TRUE (runOnMessageThread ([&, code = code, name = name]
        {
            MySharedData::ensureStyleSheet();
            std::unique_ptr<InternalPlugin> effect (InternalPlugin::createInternalEffect (code));
            ASSERT_NE (effect, nullptr);
            std::unique_ptr<juce::Component> editor (effect->createUI());
            ASSERT_NE (editor, nullptr);
            file = writeSnapshot (*editor, name);
            editor.reset();
            effect.reset();
        }));

        expectModulationSnapshot (file);
    }
}

TEST (Snapshot, GoniometerAfterAStereoSweep)
{
    // Declared before the flanger, which is given its address, so that it outlives the flanger
    // even when an assert ends the test early.
    StaticPlayHead playHead;
    std::unique_ptr<FlangerProcessor> flanger;
    std::unique_ptr<FlangerUI> editor;
    

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        flanger = std::make_unique<FlangerProcessor>();
        flanger->setPlayHead (&playHead);
        flanger->prepareToPlay (48000.0, 480);
        editor = std::make_unique<FlangerUI> (*flanger);
        editor->setTopLeftPosition (100, 100);
        // A JUCE component counts as showing only when it sits in a desktop window, so the editor
        // gets one of its own.
        editor->addToDesktop (0);
        editor->setVisible (true);
    }));

    // 2 s: a sine gliding from 100 Hz to 2 kHz, its right channel a quarter turn behind.
    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer midi;
    double phase = 0.0;

    // One tick is 5 blocks of 480 samples, 2400 samples or 50 ms at 48 kHz, and is followed by 50
    // ms of message loop. Audio and editor timers so advance at about the same pace. The 40 ticks
    // make 96000 samples.
    for (int tick = 0; tick < 40; ++tick)
    {
        for (int b = 0; b < 5; ++b)
        {
            for (int i = 0; i < 480; ++i)
            {
                // Sample index over the whole run, not within the block: the last one is (39 * 5 +
                // 4) * 480 + 479 = 95999.
                const double t = (tick * 5 + b) * 480 + i;
                // The phase is summed step by step because the frequency changes with each sample.
                // Halfway, at t = 48000, the step is that of 100 + 1900 * 0.5 = 1050 Hz.
                phase += juce::MathConstants<double>::twoPi * (100.0 + 1900.0 * t / 96000.0) / 48000.0;
                block.setSample (0, i, 0.8f * (float) std::sin (phase));
                block.setSample (1, i, 0.8f * (float) std::cos (phase));
            }

            // processBlock() works in place, so the block has to be refilled before each call.
            flanger->processBlock (block, midi);
        }

        letTimersRun (50);
    }

    juce::File scopeFile, editorFile;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // The goniometer is a part of the editor, so both pictures are taken before the editor is
        // reset.
        scopeFile = writeSnapshot (editor->goniometer, "goniometer");
        editorFile = writeSnapshot (*editor, "flanger-editor-playing");
        editor->removeFromDesktop();
        editor.reset();
        flanger.reset();
    }));

    expectModulationSnapshot (scopeFile);
    expectModulationSnapshot (editorFile);
}
} // namespace
