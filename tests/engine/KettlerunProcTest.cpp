#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

TEST (KettlerunProc, RunsOnTheProcessorBaseAndPassesAudioAndMidi)
{
    StaticPlayHead head;
    MessageThreadOwned<KettlerunProc> proc;

    EXPECT_EQ (proc->typeCode, KettlerunProc::kettlerunTypeCode);
    EXPECT_EQ (proc->getStateIdentifier().toString(), "Kettlerun");
    EXPECT_TRUE (proc->producesMidi());
    EXPECT_EQ (proc->getProgramName (0), "Default");

    proc->setPlayHead (&head);
    runOnMessageThread ([&] { proc->prepareToPlay (48000.0, 256); });
    EXPECT_EQ (proc->sharedData->sampleRate, 48000.0);
    EXPECT_EQ (proc->sharedData->blockSize, 256);

    juce::AudioBuffer<float> in (2, 256);
    juce::Random random (3);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            in.setSample (ch, i, random.nextFloat() - 0.5f);

    auto out = in;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 17);
    proc->processBlock (out, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));

    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).samplePosition, 17);
}
} // namespace
