/*
 * Bends the pitch by reading a delay ring at a speed that follows the LFO. In process the input
 * plus the returning feedback goes into the delay ring, the swept reading lands in a work buffer,
 * and that buffer feeds the feedback ring before it is spread and replaces the block. Positions,
 * depth and feedback gain are kept between blocks so that the next one carries on from them.
 */
#include "effects/modulation/VibratoProcessor.h"

#include "core/InternalPluginSupport.h"
#include "effects/dynamics/EffectFrame.h"
#include "effects/modulation/ModulatedDelaySetup.h"
#include "effects/time/RingBufferOps.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
constexpr int vibratoFeedbackDivision = 16; // the feedback returns a sixteenth of a bar later

// The default and the starting value are separate: "Spread" has a default of 100 but starts at
// 150.
EffectFrame::ParameterSetup vibratoSetup (const juce::String& units, float start, float end, float defaultValue, float initial)
{
    EffectFrame::ParameterSetup s;
    s.units = units;
    s.start = start;
    s.end = end;
    s.defaultValue = defaultValue;
    s.initialValue = initial;
    return s;
}
} // namespace

// The order of these calls fixes the parameter indices that process and the shared editor rely on.
VibratoProcessor::VibratoProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = vibratoTypeCode;
    enabledParam.setPlainValue (1.0f);
    lfo.generator.setWaveType (WaveGenerator::sine);

    EffectFrame::addNamedProxy (*this, "Mix", mixParam);
    EffectFrame::addOwnParameter (*this, "Depth", vibratoSetup ("ms", 0.05f, 10.0f, 5.0f, 5.0f));
    EffectFrame::addOwnParameter (*this, "Feedback", vibratoSetup ("%", 0.0f, 50.0f, 5.0f, 5.0f));

    auto* freq = EffectFrame::addPlainProxy (*this, *lfo.getParameterById (WaveGenProcessor::freqIndex), "Freq");
    ModulatedDelaySetup::setTempoSyncedRate (*freq, 1.0f / 64.0f, 2.0f, 0.0f, 0.25f);

    EffectFrame::addPlainProxy (*this, *lfo.getParameterById (WaveGenProcessor::warpIndex), "Skew");
    EffectFrame::addOwnParameter (*this, "Spread", vibratoSetup ("%", 0.0f, 200.0f, 100.0f, 150.0f));

    lfo.generator.setStereo (false); // both channels sweep alike
    registerParameters();
}

// Loading and saving use lfo, so their thread has to stop before the members are destroyed.
VibratoProcessor::~VibratoProcessor()
{
    stopLoadSaveThread();
}

void VibratoProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    EffectFrame::forwardPlayHead (*this, playHead, { &lfo });
}

void VibratoProcessor::prepare (double sampleRate, int blockSize)
{
    prepareLines (sampleRate, blockSize, vibratoFeedbackDivision);
    // Starts over, as the LFO does: a bounce plays the same however long it ran before.
    clearLines();

    lfo.prepareToPlay (sampleRate, blockSize);
}

void VibratoProcessor::process (juce::AudioBuffer<float>& block, juce::MidiBuffer&)
{
    const int n = block.getNumSamples();

    if (n <= 0)
        return;

    // The floor of 16 keeps the feedback ring at one sample or more, as its length is a divisor
    // further down. A bar of 96000 samples gives a feedback ring of 6000.
    const int samplesPerBar = juce::jmax (vibratoFeedbackDivision, ModulatedDelaySetup::boundedSamplesPerBar (*sharedData, getSampleRate()));

    if (lfo.getPlayHead() == nullptr)
        lfo.setPlayHead (getPlayHead());

    // The rings follow the tempo both ways.
    ModulatedDelaySetup::growWork (workBuffer, n);
    ModulatedDelaySetup::growWork (speedBuffer, n);
    feedbackRing.setLength (samplesPerBar / vibratoFeedbackDivision);
    delayRing.setLength (samplesPerBar);

    const float fb = getParameterById (feedbackIndex)->getPlainValue() / 100.0f;
    // Milliseconds become samples: 5 ms at 48000 Hz is 240.
    const double depth = (double) (getParameterById (depthIndex)->getPlainValue() * (float) getSampleRate() / 1000.0f);

    lfo.renderBlock (n);

    // A run of the host's transport starts the lines over with the LFO.
    if (lfo.startedRun())
        clearLines();

    // These are views of the first n samples of the member buffers, so they share that memory and
    // copy nothing.
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), 2, n);
    juce::AudioBuffer<float> speeds (speedBuffer.getArrayOfWritePointers(), 2, n);
    work.clear();

    // Read before the same position is overwritten below, so what returns is one feedback ring
    // old. The gain is 1 here because the feedback amount was applied when the samples were
    // stored.
    addFromRingWithRamp (block, feedbackRing.get(), feedbackPosition, 1.0f, 1.0f);
    copyToRingWithRamp (delayRing.get(), (int) writePosition, block, 1.0f, 1.0f);

    const auto& lfoBlock = lfo.getWorkBuffer();
    float starts[2];

    for (int c = 0; c < 2; ++c)
    {
        // The wave becomes a sweep in samples, then computeSpeeds replaces it in place with
        // reading speeds. Both channels need the old depth and the block's starting write
        // position, so those two are updated after the loop.
        juce::FloatVectorOperations::multiply (speeds.getWritePointer (c), lfoBlock.getReadPointer (c), (float) depth, n);
        starts[c] = ModulatedDelay::computeSpeeds (speeds.getWritePointer (c), n, previousLfo[(size_t) c], previousDepth, depth,
                                                   writePosition, delayRing.getLength(),
                                                   { true, ModulatedDelay::StartWrap::repeatedThenClamped });
    }

    // The result goes to the feedback ring before the spread is applied, so the widening does not
    // build up with each pass.
    readRingAtSpeeds (delayRing.get(), work, speeds, starts, n);

    // A ring shorter than the block takes one ring length of it.
    copyToRingWithRamp (feedbackRing.get(), feedbackPosition, work, (float) previousFeedback, fb);
    previousFeedback = fb;
    feedbackPosition = (feedbackPosition + n) % feedbackRing.getLength();

    // A mono block has no side; the ring's other channel may hold an older stereo block.
    if (block.getNumChannels() > 1)
        ModulatedDelay::applySpread (work, n, getParameterById (spreadIndex)->getPlainValue() / 100.0);

    previousDepth = depth;
    writePosition += (float) n;

    // One subtraction is enough while the block is no longer than the ring: at length 96000,
    // position 95900 plus 512 wraps to 412.
    if (writePosition >= (float) delayRing.getLength())
        writePosition -= (float) delayRing.getLength();

    // A mono block takes the left channel; channels past the second repeat left and right in turn.
    for (int c = 0; c < block.getNumChannels(); ++c)
        block.copyFrom (c, 0, work, c % 2, 0, n);

    displayPhase = ModulatedDelay::feedDisplay (&displayFifos[0], &displayFifos[1], block, n, displayPhase);

    // A non-finite sample left in the rings would come back through the feedback, so they are
    // cleared along with the LFO's phase.
    if (! ModulatedDelay::isFinite (block, n))
        reset();
}

// Process calls this as well, so whatever is added here also runs on the audio thread.
void VibratoProcessor::reset()
{
    clearLines();
    lfo.generator.clearEvents();
    lfo.generator.setPhase (0.0f);
}

void VibratoProcessor::saveExtraState (juce::ValueTree& state)
{
    lfo.saveStateInto (state);
}

void VibratoProcessor::loadExtraState (juce::ValueTree state)
{
    ModulatedDelaySetup::loadMemberStateNow (lfo, state);
}
