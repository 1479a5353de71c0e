#include "effects/time/DriftlatchProcessor.h"

#include "core/MessageThreadJob.h"
#include "core/OutsideFiles.h"
#include "core/StoredPath.h"
#include "effects/dynamics/EffectFrame.h"
#include "effects/dynamics/SoftClip.h"
#include "effects/modulation/ModulatedDelayLine.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
const char* const driftlatchPack = "Driftlatch";
const juce::Identifier driftlatchConvFileId ("convFile");
const juce::Identifier driftlatchAssetId ("asset");

constexpr float driftlatchSilenceDb = -100.0f; // at or below this a gain is exactly 0

bool driftlatchExtensionIn (const juce::String& path, std::initializer_list<const char*> extensions)
{
    const auto extension = DriftlatchProcessor::extensionOf (path);

    for (const auto* e : extensions)
        if (extension.equalsIgnoreCase (e))
            return true;

    return false;
}

// An existing regular file at an absolute path; a relative one names nothing here,
// and a FIFO or device would hold the convolution's loader.
bool driftlatchIsExistingFile (const juce::String& path)
{
    return namesRegularFile (path);
}

// The RMS of n samples, summed in double: NaN when any sample is.
double driftlatchRms (const float* samples, int n) noexcept
{
    double sum = 0.0;

    for (int i = 0; i < n; ++i)
        sum += (double) samples[i] * (double) samples[i];

    return std::sqrt (sum / n);
}

} // namespace

DriftlatchProcessor::DriftlatchProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = driftlatchTypeCode;

    // "Mix" and "Out" write their defaults into the shared values, so the base's
    // "Mix" and the node's "Volume" take them too.
    EffectFrame::addPlainProxy (*this, mixParam)->setDefaultValue (0.85f, true);
    EffectFrame::addPlainProxy (*this, compressor.param (CompressorProcessor::preGainIndex), "Push");

    EffectFrame::ParameterSetup preDelay;
    preDelay.units = "ms";
    preDelay.start = 0.0f;
    preDelay.end = maxPreDelayMs;
    preDelay.useSkewCentre = true; // skew ln 0.5 / ln (15 / 200) = 0.2676
    preDelay.skewCentre = preDelayCentreMs;
    EffectFrame::addOwnParameter (*this, "PreDelay", preDelay);

    // The equaliser's bands, highest first.
    EffectFrame::addPlainProxy (*this, *equaliser.getParameterById (MultiBandEQProcessor::firstBandIndex + 3), "Hi");
    EffectFrame::addPlainProxy (*this, *equaliser.getParameterById (MultiBandEQProcessor::firstBandIndex + 2), "Mid Hi");
    EffectFrame::addPlainProxy (*this, *equaliser.getParameterById (MultiBandEQProcessor::firstBandIndex + 1), "Mid");
    EffectFrame::addPlainProxy (*this, *equaliser.getParameterById (MultiBandEQProcessor::firstBandIndex), "Lo");

    // 0 dB, the linear position in -80..6.
    EffectFrame::addPlainProxy (*this, node.volume, "Out")->setDefaultValue (80.0f / 86.0f, true);

    equaliser.autoLoadDefaultPreset = false;
    compressor.autoLoadDefaultPreset = false;

    compressor.param (CompressorProcessor::thresholdIndex).setPlainValue (-16.0f);
    compressor.param (CompressorProcessor::ratioIndex).setNormalisedValue (0.75f, true, 0.0);
    compressor.param (CompressorProcessor::autoReleaseIndex).setPlainValue (1.0f);
    compressor.param (CompressorProcessor::feedbackModeIndex).setPlainValue (1.0f);
    compressor.param (CompressorProcessor::softClipIndex).setPlainValue (1.0f);
    compressor.param (CompressorProcessor::postGainIndex).setPlainValue (0.0f);

    autoLoadDefaultPreset = false;
    registerParameters();

    // The default response comes only from a preset file at hand: a new
    // instance never waits for the network.
    if (getPresetFolder().getChildFile (defaultPresetName + ".fx").existsAsFile())
        loadPresetByName (defaultPresetName);
}

DriftlatchProcessor::~DriftlatchProcessor()
{
    stopLoadSaveThread();
}

void DriftlatchProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    EffectFrame::forwardPlayHead (*this, newPlayHead, { &convolver, &compressor, &equaliser });
}

//==============================================================================
void DriftlatchProcessor::resizeWetBuffer (int numSamples)
{
    // Rewritten every block: keeps its storage, copies nothing.
    wetBuffer.setSize (2, numSamples, false, false, true);
}

void DriftlatchProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maximumBlockSize);
    currentSampleRate = sampleRate;

    if (wetBuffer.getNumSamples() != maximumBlockSize)
        resizeWetBuffer (maximumBlockSize);

    convolver.prepareToPlay (sampleRate, maximumBlockSize);
    compressor.prepareToPlay (sampleRate, maximumBlockSize);
    equaliser.prepareToPlay (sampleRate, maximumBlockSize);

    const int ringLength = juce::jmax (1, (int) (sampleRate * ringSeconds));
    ring.setSize (2, ringLength, false, false, true);
    ring.clear();
    writeIndex %= ringLength; // a shorter ring must not leave it outside

    if (convolver.getLatencySamples() != getLatencySamples())
        setLatencySamples (convolver.getLatencySamples());
}

void DriftlatchProcessor::reset()
{
    resetRequested = true;
}

void DriftlatchProcessor::clearHistories() noexcept
{
    ring.clear();
    wetBuffer.clear();

    for (auto& level : outputLevels)
        AudioNode::storeMeter (level, 0.0f);

    // The convolver's reset clears its engine and keeps the response; the
    // equaliser and the compressor clear their own state when a non-finite
    // value reaches them.
    convolver.reset();
    equaliser.reset();
    compressor.reset();
}

void DriftlatchProcessor::runPreDelay (int numSamples) noexcept
{
    const int length = ring.getNumSamples();

    if (length == 0)
        return;

    const double ms = param (preDelayIndex).getPlainValue();
    const float delay = (float) (currentSampleRate / 1000.0 * ms);

    // A piece and the delay must fit the ring together, or the read would
    // meet what this very piece wrote: a block longer than that goes through
    // in pieces.
    const int maxPiece = juce::jmax (1, length - (int) std::ceil (delay));

    for (int start = 0; start < numSamples;)
    {
        const int n = juce::jmin (maxPiece, numSamples - start);
        const int readIndex = ((int) ((float) writeIndex - delay + (float) length)) % length;

        for (int ch = 0; ch < 2; ++ch)
        {
            float* wet = wetBuffer.getWritePointer (ch, start);
            float* r = ring.getWritePointer (ch);

            const int firstWrite = juce::jmin (n, length - writeIndex);
            juce::FloatVectorOperations::copy (r + writeIndex, wet, firstWrite);
            juce::FloatVectorOperations::copy (r, wet + firstWrite, n - firstWrite);

            const int firstRead = juce::jmin (n, length - readIndex);
            juce::FloatVectorOperations::copy (wet, r + readIndex, firstRead);
            juce::FloatVectorOperations::copy (wet + firstRead, r, n - firstRead);
        }

        writeIndex = (writeIndex + n) % length;
        start += n;
    }
}

void DriftlatchProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (feedbackDetected.load (std::memory_order_relaxed))
    {
        buffer.clear();
        return;
    }

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    if (n == 0 || channels == 0)
        return;

    if (resetRequested.exchange (false))
        clearHistories();

    // A block that brings a NaN or an infinity leaves silent, whatever the gains.
    const bool inputIsFinite = ModulatedDelay::isFinite (buffer, n);

    if (wetBuffer.getNumSamples() != n)
        resizeWetBuffer (n);

    // A one-channel block feeds channel 0 only; the other wet channel is silent.
    for (int ch = 0; ch < 2; ++ch)
    {
        if (ch < channels)
            wetBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
        else
            wetBuffer.clear (ch, 0, n);
    }

    convolver.processBlock (wetBuffer, midi);
    runPreDelay (n);
    equaliser.processBlock (wetBuffer, midi);
    compressor.processBlock (wetBuffer, midi);

    // Dry and wet gains are constant over the block. While a state loads the
    // wet path is not heard.
    const float mix = param (mixIndex).getNormalisedValue();
    const float wetGain = isBusyOrRestoring() ? 0.0f : mix;
    const float dryGain = 1.0f - mix;

    for (int ch = 0; ch < channels; ++ch)
        buffer.applyGain (ch, 0, n, dryGain);

    const bool wetIsZero = std::abs (wetGain) <= std::numeric_limits<float>::min();

    if (! wetIsZero)
        for (int ch = 0; ch < channels; ++ch)
            buffer.addFrom (ch, 0, wetBuffer, ch, 0, n, wetGain);

    const float outDb = param (outIndex).getPlainValue();
    const float outGain = outDb > driftlatchSilenceDb ? std::pow (10.0f, 0.05f * outDb) : 0.0f;

    for (int ch = 0; ch < channels; ++ch)
        buffer.applyGain (ch, 0, n, outGain);

    // The meters: a rise is taken at once, a fall smoothed.
    for (int ch = 0; ch < channels; ++ch)
    {
        const double rms = buffer.hasBeenCleared() ? 0.0 : driftlatchRms (buffer.getReadPointer (ch), n);
        const double old = getOutputLevel (ch);
        const double level = rms > old ? rms : old * 0.9 + rms * 0.1;
        AudioNode::storeMeter (outputLevels[(size_t) ch], (float) level);
    }

    // Nothing non-finite leaves, and nothing of it stays in a history (the
    // ring would play it back a pre-delay later): a NaN or an infinity in any
    // channel, coming in or made here, silences the block and clears the path.
    const bool wetIsFinite = ModulatedDelay::isFinite (wetBuffer, n);

    if (! inputIsFinite || (! buffer.hasBeenCleared() && ! ModulatedDelay::isFinite (buffer, n)))
    {
        buffer.clear();
        clearHistories();
    }
    else if (! wetIsFinite)
    {
        clearHistories();
    }

    for (int ch = 0; ch < channels; ++ch)
        softClip (buffer.getWritePointer (ch), n);
}

//==============================================================================
void DriftlatchProcessor::saveExtraState (juce::ValueTree& tree)
{
    const auto path = getImpulseResponsePath();

    if (driftlatchIsExistingFile (path))
        tree.setProperty (driftlatchConvFileId, path, nullptr);

    equaliser.saveStateInto (tree);
}

void DriftlatchProcessor::loadExtraState (juce::ValueTree tree)
{
    // The asset record is the message thread's. Only read: a state loaded
    // without one must not come to save an empty record.
    juce::File assetFile;
    MessageThreadJob::run ([this, &assetFile]
                           {
                               if (meta.getChildWithName (driftlatchAssetId).isValid())
                                   assetFile = getAssetFile();
                           });

    juce::String toLoad;

    if (isRegularFile (assetFile))
    {
        toLoad = assetFile.getFullPathName();
    }
    else
    {
        // A state saved with a file of the user's own has no asset: "convFile"
        // brings it back when it still names an audio file.
        const auto stored = fixStoredPath (tree[driftlatchConvFileId].toString());

        if (isImpulseResponseName (stored) && driftlatchIsExistingFile (stored))
            toLoad = stored;
    }

    convolver.forgetImpulseResponse();

    if (toLoad.isNotEmpty())
        convolver.loadImpulseResponse (toLoad);

    equaliser.loadStateFrom (tree);

    // From now on "Mix" keeps whole percents.
    if (auto* value = mixParam.getValueObject())
        value->setWholeNumbers (true);

    sendChangeMessage();
}

void DriftlatchProcessor::reloadContent (bool)
{
    const auto path = getImpulseResponsePath();

    if (! driftlatchIsExistingFile (path))
        return;

    // A failed upload gives a record without an "id", which is not filed.
    const auto record = apiClient.uploadAudio (juce::File (path), driftlatchPack);

    if (record.isValid())
        applyAssetReply (record);
}

//==============================================================================
juce::String DriftlatchProcessor::extensionOf (const juce::String& path)
{
    const int separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    const int dot = path.lastIndexOfChar ('.');
    return dot > separator ? path.substring (dot + 1) : juce::String();
}

juce::String DriftlatchProcessor::fileNameOf (const juce::String& path)
{
    const int separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (separator + 1);
}

juce::String DriftlatchProcessor::baseNameOf (const juce::String& path)
{
    const auto name = fileNameOf (path);
    const int dot = name.lastIndexOfChar ('.');
    return dot >= 0 ? name.substring (0, dot) : name;
}

bool DriftlatchProcessor::isImpulseResponseName (const juce::String& path)
{
    return driftlatchExtensionIn (path, { "wav", "aif", "aiff", "mp3" });
}

bool DriftlatchProcessor::isPictureName (const juce::String& path)
{
    return driftlatchExtensionIn (path, { "png", "jpg", "jpeg" });
}

bool DriftlatchProcessor::isImpulseResponseMissing() const
{
    const auto path = getImpulseResponsePath();
    return path.isNotEmpty() && ! driftlatchIsExistingFile (path);
}

bool DriftlatchProcessor::chooseImpulseResponseFile (const juce::String& path)
{
    if (path.isEmpty() || ! isImpulseResponseName (path))
        return false;

    if (driftlatchIsExistingFile (path))
        convolver.loadImpulseResponse (path);

    // The asset record described the previous preset's clip: kept, the next
    // load would bring that response back and the upload's record would be
    // refused as another clip's.
    if (auto asset = meta.getChildWithName (driftlatchAssetId); asset.isValid())
        asset.removeAllProperties (nullptr);

    meta.removeAllProperties (nullptr);
    setDirty (true);
    updateHostDisplay (ChangeDetails().withProgramChanged (true));

    auto preset = getStateTree();
    const auto name = baseNameOf (path);
    preset.setProperty ("product_name", getName(), nullptr);
    preset.setProperty ("product_version", (double) productVersion, nullptr);
    preset.setProperty ("name", name, nullptr);
    preset.setProperty ("preset_name", name, nullptr);
    preset.removeProperty ("id", nullptr);

    // A maintainer publishes the renamed preset at once, with its file.
    if (sharedData != nullptr && sharedData->isAdminUser())
    {
        // The file just written: another pack may hold an older one of that name.
        const auto presetFile = saveCurrentPreset();

        if (presetFile.existsAsFile())
            apiClient.uploadPreset (preset, presetFile.getFullPathName());
    }

    return true;
}

juce::Component* DriftlatchProcessor::createUI()
{
    // Defined beside the editor: the processor includes no view header.
    juce::Component* createDriftlatchUI (DriftlatchProcessor*);
    return createDriftlatchUI (this);
}
