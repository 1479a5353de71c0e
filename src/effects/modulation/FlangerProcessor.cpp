/*
 * Mixes the input with a copy of itself read from a delay ring at a speed that the LFO keeps
 * changing. In process, the feedback ring is added to the block, the block is written to the delay
 * ring, and the swept read is corrected, stored for later feedback, widened and mixed back in. The
 * ring positions and the previous LFO, depth and feedback values carry the sweep from one block to
 * the next. They are cleared together by prepare, by reset and at the start of a transport run, so
 * that none refers to old ring contents.
 */
#include "effects/modulation/FlangerProcessor.h"

#include "core/InternalPluginSupport.h"
#include "effects/dynamics/EffectFrame.h"
#include "effects/modulation/ModulatedDelaySetup.h"
#include "effects/time/RingBufferOps.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
constexpr float flangerDryGain = 0.7f, flangerWetGain = 0.7f;
constexpr int flangerFeedbackDivision = 16; // the feedback returns a sixteenth of a bar later
constexpr float flangerCorrectionScale = 1024.0f;
} // namespace

FlangerProcessor::FlangerProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = flangerTypeCode;
    enabledParam.setPlainValue (1.0f);
    lfo.generator.setWaveType (WaveGenerator::sine);

    // Parameters are looked up by index later, so the order of these add calls must match
    // ParameterIndex: mix, depth, feedback, freq, warp, spread.
    auto* mix = EffectFrame::addPlainProxy (*this, mixParam);
    mix->setPlainValue (100.0f);

    auto* depth = EffectFrame::addPlainProxy (*this, *lfo.getParameterById (WaveGenProcessor::ampIndex), "Depth");
    ModulatedDelaySetup::setPlainRange (*depth, "ms", 0.025f, 10.0f, 8.0f);

    EffectFrame::ParameterSetup feedback;
    feedback.units = "%";
    // The range ends at 50 %, which process turns into a loop gain of 0.5, so a repeat comes back
    // at half its level at the most.
    feedback.end = 50.0f;
    feedback.defaultValue = 5.0f;
    feedback.initialValue = 5.0f;
    EffectFrame::addOwnParameter (*this, "Feedback", feedback);

    auto* freq = EffectFrame::addPlainProxy (*this, *lfo.getParameterById (WaveGenProcessor::freqIndex), "Freq");
    ModulatedDelaySetup::setTempoSyncedRate (*freq, 1.0f / 64.0f, 4.0f, 0.5f, 1.0f);

    EffectFrame::addPlainProxy (*this, *lfo.getParameterById (WaveGenProcessor::warpIndex), "Warp");

    EffectFrame::ParameterSetup spread;
    spread.units = "%";
    // The top of the range gives a width of 2.0 in process, which doubles the normalised value.
    spread.end = 200.0f;
    spread.defaultValue = 100.0f;
    spread.initialValue = 150.0f;
    EffectFrame::addOwnParameter (*this, "Spread", spread);

    lfo.generator.setStereo (true);
    lfo.generator.setMode (WaveGenerator::lfoEvents);

    for (auto& fifo : displayFifos)
        fifo.setSize (displayFifoSize);

    registerParameters();
}

FlangerProcessor::~FlangerProcessor()
{
    // Done in the body because the LFO and the rings are destroyed only after it, so the thread
    // has ended while they still exist.
    stopLoadSaveThread();
}

void FlangerProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    EffectFrame::forwardPlayHead (*this, playHead, { &lfo });
}

void FlangerProcessor::prepare (double sampleRate, int blockSize)
{
    prepareLines (sampleRate, blockSize, flangerFeedbackDivision);
    // Starts over, as the LFO does: a bounce plays the same however long it ran before.
    clearLines();
    correction.reset();

    lfo.prepareToPlay (sampleRate, blockSize);
}

void FlangerProcessor::process (juce::AudioBuffer<float>& block, juce::MidiBuffer&)
{
    const int n = block.getNumSamples();

    if (n <= 0)
        return;

    const int samplesPerBar = ModulatedDelaySetup::boundedSamplesPerBar (*sharedData, getSampleRate());

    // The LFO needs a play head before renderBlock; if none was forwarded, it takes the flanger's
    // own.
    if (lfo.getPlayHead() == nullptr)
        lfo.setPlayHead (getPlayHead());

    // The rings only grow: a faster tempo keeps the longer feedback path.
    ModulatedDelaySetup::growWork (workBuffer, n);
    ModulatedDelaySetup::growWork (speedBuffer, n);

    // At 48 kHz and 120 BPM, a bar of four beats is 96000 samples, so the feedback ring needs
    // 6000, or 125 ms.
    if (feedbackRing.getLength() < samplesPerBar / flangerFeedbackDivision)
        feedbackRing.setLength (samplesPerBar / flangerFeedbackDivision);

    if (delayRing.getLength() < samplesPerBar)
        delayRing.setLength (samplesPerBar);

    const double fs = getSampleRate();
    const float fb = getParameterById (feedbackIndex)->getPlainValue() / 100.0f;
    // Milliseconds become samples: 8 ms at 48 kHz is 384.
    const float depth = (float) (getParameterById (depthIndex)->getPlainValue() * fs / 1000.0);

    // Must come before startedRun is asked and before the LFO's work buffer is read, as both
    // concern this block.
    lfo.renderBlock (n);

    // A run of the host's transport starts the lines over with the LFO, so
    // what it plays does not depend on the blocks before it.
    if (lfo.startedRun())
    {
        clearLines();
        correction.reset();
    }

    // Views of this block's length: a longer buffer left from a larger block
    // must not reach the rings.
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), 2, n);
    juce::AudioBuffer<float> speeds (speedBuffer.getArrayOfWritePointers(), 2, n);
    work.clear();

    // The feedback joins the block before the delay ring is written, so it is delayed again and is
    // also heard in the dry part of the output.
    addFromRingWithRamp (block, feedbackRing.get(), feedbackPosition, 1.0f, 1.0f);
    copyToRingWithRamp (delayRing.get(), (int) writePosition, block, 1.0f, 1.0f);

    const auto& lfoBlock = lfo.getWorkBuffer();
    float starts[2];

    for (int c = 0; c < 2; ++c)
    {
        // The buffer first holds the LFO scaled to samples, such as 0.5 * 384 = 192, and
        // computeSpeeds then works on it in place. The previous LFO value and depth go in as well,
        // so the sweep carries on from the last block.
        juce::FloatVectorOperations::multiply (speeds.getWritePointer (c), lfoBlock.getReadPointer (c), depth, n);
        starts[c] = ModulatedDelay::computeSpeeds (speeds.getWritePointer (c), n, previousLfo[(size_t) c], previousDepth, depth,
                                                   writePosition, delayRing.getLength(),
                                                   { false, ModulatedDelay::StartWrap::once });
    }

    readRingAtSpeeds (delayRing.get(), work, speeds, starts, n);

    // Correction runs before the feedback copy, so the corrected signal is what goes round the
    // loop.
    correction.setBandwidth (lfo.generator.getFrequencyHz(), fs, correctionDepth * flangerCorrectionScale);
    correction.process (lfo.generator, work, n);

    // Writes where this block's feedback was read above, so the samples return once the position
    // has gone round the ring: its length is the feedback delay. The gain glides from the last
    // block's value to the new one, and the copy comes before the spread so that widening does not
    // build up with each repeat.
    copyToRingWithRamp (feedbackRing.get(), feedbackPosition, work, (float) previousFeedback, fb);
    previousFeedback = fb;
    feedbackPosition = (feedbackPosition + n) % feedbackRing.getLength();

    // A mono block has no side; the ring's other channel may hold an older stereo block.
    if (block.getNumChannels() > 1)
        ModulatedDelay::applySpread (work, n, 2.0 * getParameterById (spreadIndex)->getNormalisedValue());

    previousDepth = depth;
    writePosition += (float) n;

    // One subtraction is enough while a block is no longer than the ring: with a length of 96000,
    // 95900 + 512 = 96412 becomes 412.
    if (writePosition >= (float) delayRing.getLength())
        writePosition -= (float) delayRing.getLength();

    displayPhase = ModulatedDelay::feedDisplay (&displayFifos[0], &displayFifos[1], work, n, displayPhase);

    // Scales the block before the delayed signal is added, so that the wet part gets only its own
    // gain.
    block.applyGain (flangerDryGain);
    block.addFrom (0, 0, work, 0, 0, n, flangerWetGain);

    if (block.getNumChannels() > 1)
        block.addFrom (1, 0, work, 1, 0, n, flangerWetGain);

    // A NaN in the feedback or delay ring would circulate for ever.
    if (! ModulatedDelay::isFinite (block, n))
        reset();
}

void FlangerProcessor::reset()
{
    clearLines();
    correction.reset();
    lfo.generator.clearEvents();
    lfo.generator.setPhase (0.0f);
}

void FlangerProcessor::saveExtraState (juce::ValueTree& state)
{
    // The LFO writes into the flanger's own tree, and loadExtraState hands that same tree back to
    // it.
    lfo.saveStateInto (state);
}

void FlangerProcessor::loadExtraState (juce::ValueTree state)
{
    ModulatedDelaySetup::loadMemberStateNow (lfo, state);
}
