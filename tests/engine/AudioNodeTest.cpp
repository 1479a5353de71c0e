/*
 * Tests a mixer node's sound path and its state. Volume, pan, mute and a gain factor are folded
 * into one target per side by updateGains(), and applyGainTo() then moves the ramps towards these
 * targets while it scales a buffer. Other tests mix the node's own buffer into and out of others,
 * follow the meters, save and load the parameters, build a node on a foreign thread and change the
 * block length.
 */
#include "core/TestProcessor.h"
#include "engine/AudioNode.h"
#include "plugin/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace
{
using namespace testing_support;

// Stands in for a host by writing the rate and block size straight into the shared data. The rate
// must be there before updateGains(): at 0 the node leaves the audio unscaled.
struct NodeAt44k
{
    NodeAt44k()
    {
        node->sharedData->sampleRate = 44100.0;
        node->sharedData->blockSize = 512;
    }

    MessageThreadOwned<AudioNode> node;
};

TEST (AudioNode, PanLawTargets)
{
    struct Case { float pan; float left, right; };

    // At the centre both sides get 10^(-3/20) = 0.70795, so -3 dB; at either end the far side gets
    // nothing.
    for (const auto& c : { Case { 0.0f, 0.70795f, 0.70795f }, Case { 100.0f, 0.0f, 0.99652f }, Case { -100.0f, 0.99652f, 0.0f } })
    {
        NodeAt44k n;
        n.node->pan.setPlainValue (c.pan);
        n.node->updateGains();
        EXPECT_NEAR (n.node->gainRamps[0].target, c.left, 1e-4f) << "pan " << c.pan;
        EXPECT_NEAR (n.node->gainRamps[1].target, c.right, 1e-4f) << "pan " << c.pan;
    }
}

TEST (AudioNode, VolumeAndGainFactorScaleBothSides)
{
    NodeAt44k n;
    n.node->volume.setPlainValue (-6.0f);
    n.node->gainFactor = 0.5f;
    n.node->updateGains();

    const float expected = std::pow (10.0f, -6.0f / 20.0f) * 0.70795f * 0.5f;
    EXPECT_NEAR (n.node->gainRamps[0].target, expected, 1e-4f);
    EXPECT_NEAR (n.node->gainRamps[1].target, expected, 1e-4f);

    n.node->volume.setPlainValue (-80.0f);
    n.node->gainFactor = 1.0f;
    n.node->updateGains();
    // -80 dB plus the centre's -3 dB makes -83, about 0.00007, so the lowest volume is still not
    // zero. The tolerance is tighter here because 1e-4 would let a zero pass.
    EXPECT_NEAR (n.node->gainRamps[0].target, std::pow (10.0f, -83.0f / 20.0f), 1e-7f);
}

// Mute fades over exactly one 10 ms ramp at 44.1 kHz, in both directions.
TEST (AudioNode, MuteRampsOverTenMilliseconds)
{
    NodeAt44k n;
    auto& node = *n.node;
    constexpr int rampLength = 441;

    auto runSamples = [&node] (int count)
    {
        juce::AudioBuffer<float> ones (2, count);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, count);

        // The target has to be set first, since applyGainTo() only moves towards the target it
        // finds.
        node.updateGains();
        node.applyGainTo (ones);
        return ones;
    };

    runSamples (1000); // settle at the open gain
    const float open = node.gainRamps[0].current;
    ASSERT_NEAR (open, 0.70795f, 1e-4f);

    node.mute.setPlainValue (1.0f);
    auto fading = runSamples (rampLength);
    // The last sample is still above zero though the ramp then stands at 0: a sample is scaled
    // before the ramp takes its step.
    EXPECT_GT (fading.getSample (0, rampLength - 1), 0.0f);
    EXPECT_EQ (node.gainRamps[0].current, 0.0f);
    EXPECT_EQ (node.gainRamps[1].current, 0.0f);

    node.mute.setPlainValue (0.0f);
    // 440 samples must fall short and one more must arrive, which also shows that a ramp goes on
    // from one buffer to the next.
    runSamples (rampLength - 1);
    EXPECT_LT (node.gainRamps[0].current, open);
    runSamples (1);
    EXPECT_NEAR (node.gainRamps[0].current, open, 1e-6f);
}

TEST (AudioNode, AddToCopiesIntoAClearedBufferAndSumsAfterwards)
{
    NodeAt44k a, b;

    for (auto* n : { &a, &b })
    {
        auto& buffer = (*n->node).getBuffer();
        buffer.setSize (2, 64);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), n == &a ? 0.25f : 0.5f, 64);
    }

    juce::AudioBuffer<float> target (2, 64);
    juce::FloatVectorOperations::fill (target.getWritePointer (0), 9.0f, 64); // stale data
    target.clear();

    a.node->addTo (target);
    EXPECT_EQ (target.getSample (0, 10), 0.25f);
    EXPECT_EQ (target.getSample (1, 10), 0.25f);
    // A flag left set would have JUCE take the mixed samples for silence, for instance by skipping
    // a later clear().
    EXPECT_FALSE (target.hasBeenCleared());

    b.node->addTo (target);
    EXPECT_EQ (target.getSample (0, 10), 0.75f);
    EXPECT_EQ (target.getSample (1, 63), 0.75f);

    // A mono target takes both channels.
    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    a.node->addTo (mono);
    EXPECT_EQ (mono.getSample (0, 5), 0.5f);
}

TEST (AudioNode, AddFromCopiesIntoAClearedNode)
{
    NodeAt44k n;
    auto& node = *n.node;
    node.getBuffer().clear();

    // 600 samples are more than the block size of 512: the node has to take on the source's
    // length.
    juce::AudioBuffer<float> source (2, 600);
    juce::FloatVectorOperations::fill (source.getWritePointer (0), 0.5f, 600);
    juce::FloatVectorOperations::fill (source.getWritePointer (1), -0.5f, 600);

    node.addFrom (source);
    EXPECT_EQ (node.getBuffer().getSample (0, 599), 0.5f);
    node.addFrom (source);
    EXPECT_EQ (node.getBuffer().getSample (1, 0), -1.0f);
    EXPECT_EQ (node.getCurrentLength(), 600);
}

TEST (AudioNode, SilenceDrainsAFullMeterAfter225Updates)
{
    NodeAt44k n;
    auto& node = *n.node;
    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();

    node.outputMeters.rms[0] = 1.0f;
    node.outputMeters.peak[1] = 1.0f;

    // Stops one call short of the end, so the checks hold the count from both sides: above zero
    // after 224, exactly zero after 225.
    for (int i = 0; i < 224; ++i)
        node.measureOutputLevels (silence);

    EXPECT_GT (node.outputMeters.rms[0], 0.0f);
    EXPECT_GT (node.outputMeters.peak[1], 0.0f);

    node.measureOutputLevels (silence);
    EXPECT_EQ (node.outputMeters.rms[0], 0.0f);
    EXPECT_EQ (node.outputMeters.peak[1], 0.0f);
}

TEST (AudioNode, MetersFollowASignalAndIgnoreTheBufferTheyMeter)
{
    NodeAt44k n;
    auto& node = *n.node;
    juce::AudioBuffer<float> full (3, 64);

    // A constant signal has the same RMS and peak, its absolute value: 0.5 for the -0.5 channels.
    // The 4.0 channel exceeds full scale to show the clamp.
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (full.getWritePointer (ch), ch == 2 ? 4.0f : -0.5f, 64);

    const auto before = full;
    node.measureInputLevels (full);

    EXPECT_FLOAT_EQ (node.inputMeters.rms[0], 0.5f);
    EXPECT_FLOAT_EQ (node.inputMeters.peak[1], 0.5f);
    EXPECT_FLOAT_EQ (node.inputMeters.peak[2], 1.0f) << "clamped to 1";
    EXPECT_EQ (node.inputMeters.numChannels, 3);
    EXPECT_EQ (full.getSample (2, 0), before.getSample (2, 0));
    EXPECT_EQ (node.outputMeters.rms[0], 0.0f);
}

TEST (AudioNode, SavesItsFourParametersInOrder)
{
    NodeAt44k n;
    juce::ValueTree tree ("state");
    n.node->saveState (tree);

    juce::StringArray names;

    for (const auto& child : tree)
        names.add (child.getType().toString());

    EXPECT_EQ (names, juce::StringArray ({ "Volume", "Pan", "Mute", "Solo" }));

    NodeAt44k other;
    n.node->volume.setPlainValue (-12.0f);
    n.node->pan.setPlainValue (40.0f);
    n.node->mute.setPlainValue (1.0f);
    juce::ValueTree changed ("state");
    n.node->saveState (changed);
    other.node->loadState (changed);

    EXPECT_NEAR (other.node->volume.getPlainValue(), -12.0f, 1e-3f);
    EXPECT_NEAR (other.node->pan.getPlainValue(), 40.0f, 1e-3f);
    EXPECT_EQ (other.node->mute.getPlainValue(), 1.0f);
}

TEST (AudioNode, StartsAtUnityWithConsecutiveIds)
{
    // Ids follow the order of construction, so the check holds only if nothing builds another node
    // between these three.
    NodeAt44k a, b, c;

    EXPECT_EQ (b.node->nodeId, a.node->nodeId + 1);
    EXPECT_EQ (c.node->nodeId, b.node->nodeId + 1);

    EXPECT_EQ (a.node->volume.getPlainValue(), 0.0f);
    EXPECT_EQ (a.node->volume.getUnits(), "dB");
    // 0 dB lies 80 dB above the bottom of a range 86 dB wide, from -80 to +6: 80 / 86 = 0.93.
    EXPECT_NEAR (a.node->volume.getDefaultProportion(), 80.0f / 86.0f, 1e-6f);
    EXPECT_EQ (a.node->pan.getPlainValue(), 0.0f);
    EXPECT_EQ (a.node->mute.getPlainValue(), 0.0f);
    EXPECT_EQ (a.node->solo.getName (10), "S");
    EXPECT_EQ (a.node->mute.buttonMode.load(), 1);
}

TEST (AudioNode, NoGainWithoutASampleRate)
{
    NodeAt44k n;
    auto& node = *n.node;
    node.sharedData->sampleRate = 0.0;
    // Were the gain applied, this volume would bring the ones down to about 0.07; they must stay
    // 1.
    node.volume.setPlainValue (-20.0f);
    node.updateGains();

    juce::AudioBuffer<float> b (2, 32);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), 1.0f, 32);
    juce::FloatVectorOperations::fill (b.getWritePointer (1), 1.0f, 32);
    node.applyGainTo (b);
    EXPECT_EQ (b.getSample (0, 31), 1.0f);
    node.sharedData->sampleRate = 44100.0;
}

TEST (AudioNode, BuiltOffTheMessageThreadTakesTheStyleSheetColoursSafely)
{
    // As a VST3 host on Linux builds the plug-in: on its own thread, while the
    // framework's message thread installs the style sheet the shared data asked for.
    // Build with ThreadSanitizer too: it reports any look-and-feel access off
    // the message thread that the lock does not cover.
    std::unique_ptr<AudioNode> node;
    std::thread host ([&] { node = std::make_unique<AudioNode>(); });
    host.join();

    juce::Colour expectedMute, expectedSolo;
    runOnMessageThread ([&]
                        {
                            auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
                            const auto colourOf = [&] (int id)
                            {
                                // findColour() asserts on an id that has no colour set, so opaque
                                // black takes its place.
                                return lookAndFeel.isColourSpecified (id) ? lookAndFeel.findColour (id) : juce::Colour (0xff000000);
                            };
                            expectedMute = colourOf (10028);
                            expectedSolo = colourOf (10029);
                        });

    EXPECT_EQ (node->mute.getValueObject()->getColour(), expectedMute);
    EXPECT_EQ (node->solo.getValueObject()->getColour(), expectedSolo);
    // Released on the message thread; left to the end of the test, the node would be destroyed on
    // this one.
    runOnMessageThread ([&] { node.reset(); });
}

// A block length within the prepared size only moves the buffer's end:
// nothing is allocated or freed, the samples it had stay, the part grown
// back reads as zeros, and a cleared buffer is still cleared after growing.
TEST (AudioNode, BlockLengthsWithinThePreparedSizeKeepSamplesAndAllocateNothing)
{
    NodeAt44k n;
    auto& node = *n.node;
    node.prepare (1024);
    node.setBlockLength (1024);
    auto& buffer = node.getBuffer();

    // The values start at 1, so a sample that was cut off and zeroed can be told from one that was
    // kept.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i)
            buffer.setSample (c, i, 1.0f + (float) i);

    {
        ScopedAllocationCounter counter (true);

        // The lengths run 100, 512 through updateGains(), 1024 and 700: the first cut leaves only
        // 100 of the old samples, and the buffer ends at 700.
        for (const int length : { 100, 1024, 700 })
        {
            node.setBlockLength (length);
            EXPECT_EQ (buffer.getNumSamples(), length);
            node.updateGains(); // grows a shorter block back to the host's 512, as before
        }

        EXPECT_EQ (counter.allocations(), 0u);
        EXPECT_EQ (counter.deallocations(), 0u);
    }

    // The first 100 samples were never cut off; what was, came back as zeros.
    for (int i = 0; i < 700; i += 13)
    {
        // Steps of 13 pass the cut between 91, which must still hold 92, and 104, which must hold
        // 0.
        EXPECT_EQ (buffer.getSample (0, i), i < 100 ? 1.0f + (float) i : 0.0f) << i;
        EXPECT_EQ (buffer.getSample (1, i), i < 100 ? 1.0f + (float) i : 0.0f) << i;
    }

    buffer.clear();
    node.setBlockLength (10);
    node.setBlockLength (1024);
    EXPECT_TRUE (buffer.hasBeenCleared());
    EXPECT_EQ (buffer.getMagnitude (0, 1024), 0.0f);

    // Beyond the prepared size the storage grows, keeping what it held.
    buffer.setSample (0, 5, 0.5f);
    node.setBlockLength (4096);
    EXPECT_EQ (buffer.getNumSamples(), 4096);
    EXPECT_EQ (buffer.getSample (0, 5), 0.5f);
    // 6 + 4090 = 4096: what follows the one sample set must be zero up to the new end.
    EXPECT_EQ (buffer.getMagnitude (0, 6, 4090), 0.0f);
}
} // namespace
