#include "engine/PadFingerprint.h"

namespace
{
const juce::Identifier onsetAudioKey ("onsetAudio");
const juce::Identifier melSpecChangeKey ("melSpecChange");
const juce::Identifier onsetPosKey ("onset_pos");
const juce::Identifier onsetLengthKey ("onset_length");
const juce::Identifier magnitudeThresholdKey ("magnitudeThreshold");
const juce::Identifier varianceThresholdKey ("varianceThreshold");
const juce::Identifier correlationThresholdKey ("correlationThreshold");
const juce::Identifier matchSensitivityKey ("matchSensitivity");
const juce::Identifier scanLoKey ("scan_lo");
const juce::Identifier scanHiKey ("scan_hi");
const juce::Identifier enabledKey ("enabled");

bool isFiniteNumber (const juce::var& v) noexcept
{
    return (v.isDouble() || v.isInt() || v.isInt64()) && std::isfinite ((double) v);
}

// A list of finite numbers of at most maxCount entries, or nothing.
const juce::Array<juce::var>* numberList (const juce::var& v, int maxCount)
{
    const auto* list = v.getArray();

    if (list == nullptr || list->size() > maxCount)
        return nullptr;

    for (const auto& item : *list)
        if (! isFiniteNumber (item))
            return nullptr;

    return list;
}

// The property as a float when it is a finite number, else the current value.
float readNumber (const juce::ValueTree& child, const juce::Identifier& key, float current)
{
    const auto& v = child.getProperty (key);
    return isFiniteNumber (v) ? (float) (double) v : current;
}
} // namespace

PadFingerprint::PadFingerprint()
{
    audioBuffer.reserve ((size_t) reservedAudioSamples);
}

void PadFingerprint::setScanRange (float lo, float hi) noexcept
{
    scan_lo = lo;

    if (scan_hi.load() < lo)
        scan_hi = lo;

    scan_hi = hi;

    if (scan_lo.load() > hi)
        scan_lo = hi;
}

juce::String PadFingerprint::getLabel() const
{
    const juce::ScopedLock sl (padLock);
    return label;
}

void PadFingerprint::setLabel (const juce::String& newLabel)
{
    const juce::ScopedLock sl (padLock);

    if (label != newLabel)
        label = newLabel;
}

StepHit PadFingerprint::getStep (int step) const
{
    const juce::ScopedLock sl (padLock);
    return steps.get (step);
}

void PadFingerprint::clear()
{
    const juce::ScopedLock sl (padLock);
    learned = false;
    learnedFrame.clear();
    audioBuffer.clear();
}

void PadFingerprint::keepTaughtAudio()
{
    const auto n = (size_t) learnedFrame.getSize();
    audioBuffer.assign (learnedFrame.samples.begin(), learnedFrame.samples.begin() + (std::ptrdiff_t) juce::jmin (n, learnedFrame.samples.size()));
}

bool PadFingerprint::needsFeatureRebuild() const noexcept
{
    return ! learnedFrame.empty && learnedFrame.cepstrum[0].signature.isEmpty();
}

void PadFingerprint::resizeLearnedFrame (int n)
{
    const bool refill = ! audioBuffer.empty() && (learned.load() || needsFeatureRebuild());

    learnedFrame.resize (n, AnalysisFrame::defaultMelBins);

    if (! refill)
        return;

    // The resize zeroed the samples and emptied the row-0 signature, so the
    // next analysis pass rebuilds the features from this audio. The audio
    // keeps its distance from the frame's end, where every onset frame holds
    // its hit: the onset index found again then still places recorded notes
    // on the hit at the new size. A smaller frame keeps the newest samples.
    const auto size = (size_t) learnedFrame.getSize();
    const auto kept = juce::jmin (audioBuffer.size(), size);
    std::copy (audioBuffer.end() - (std::ptrdiff_t) kept, audioBuffer.end(), learnedFrame.samples.begin() + (std::ptrdiff_t) (size - kept));
    learnedFrame.empty = false;
}

void PadFingerprint::saveState (juce::ValueTree& child)
{
    const juce::ScopedLock sl (padLock);

    // A pad unlearned for lack of hits keeps its audio in memory, but a restored
    // project must not bring it back taught.
    if (! audioBuffer.empty() && (learned.load() || needsFeatureRebuild()))
    {
        // The taught samples followed by as many zeros, as the frame holds them.
        juce::Array<juce::var> audio;
        audio.ensureStorageAllocated ((int) audioBuffer.size() * 2);

        for (float s : audioBuffer)
            audio.add ((double) s);

        for (size_t i = 0; i < audioBuffer.size(); ++i)
            audio.add (0.0);

        juce::Array<juce::var> melChange;

        for (float m : learnedFrame.melChange)
            melChange.add ((double) m);

        child.setProperty (onsetAudioKey, audio, nullptr);
        child.setProperty (melSpecChangeKey, melChange, nullptr);
        child.setProperty (onsetPosKey, (double) learnedFrame.onset_pos, nullptr);
        child.setProperty (onsetLengthKey, (double) learnedFrame.onset_length, nullptr);
    }
    else
    {
        // An untaught pad must not bring back audio an earlier save left here.
        child.removeProperty (onsetAudioKey, nullptr);
        child.removeProperty (melSpecChangeKey, nullptr);
        child.removeProperty (onsetPosKey, nullptr);
        child.removeProperty (onsetLengthKey, nullptr);
    }

    child.setProperty (magnitudeThresholdKey, (double) magnitudeThreshold.load(), nullptr);
    child.setProperty (varianceThresholdKey, (double) varianceThreshold.load(), nullptr);
    child.setProperty (correlationThresholdKey, (double) correlationThreshold.load(), nullptr);
    child.setProperty (matchSensitivityKey, (double) matchSensitivity.load(), nullptr);
    child.setProperty (scanLoKey, (double) scan_lo.load(), nullptr);
    child.setProperty (scanHiKey, (double) scan_hi.load(), nullptr);
    // A pad the user switched off stays off in the reopened project.
    child.setProperty (enabledKey, enabled.load(), nullptr);
}

void PadFingerprint::loadState (const juce::ValueTree& child)
{
    const juce::ScopedLock sl (padLock);

    // Anything but a list of finite numbers (or a huge one) loads no audio.
    if (const auto* audio = numberList (child.getProperty (onsetAudioKey), maxStoredValues); audio != nullptr && audio->size() >= 2)
    {
        const int n = audio->size() / 2;

        if (n != learnedFrame.getSize())
            learnedFrame.resize (n, AnalysisFrame::defaultMelBins);

        learnedFrame.empty = false;

        for (int i = 0; i < 2 * n; ++i)
            learnedFrame.samples[(size_t) i] = (float) (double) audio->getReference (i);

        // New audio: the features built from the old audio no longer apply.
        learnedFrame.cepstrum[0].signature.clear();
        keepTaughtAudio();

        learnedFrame.onset_pos = readNumber (child, onsetPosKey, learnedFrame.onset_pos);
        learnedFrame.onset_length = readNumber (child, onsetLengthKey, learnedFrame.onset_length);

        if (const auto* melChange = numberList (child.getProperty (melSpecChangeKey), maxStoredValues))
        {
            learnedFrame.melChange.resize ((size_t) melChange->size());

            for (int i = 0; i < melChange->size(); ++i)
                learnedFrame.melChange[(size_t) i] = (float) (double) melChange->getReference (i);
        }
    }

    magnitudeThreshold = readNumber (child, magnitudeThresholdKey, magnitudeThreshold);
    varianceThreshold = readNumber (child, varianceThresholdKey, varianceThreshold);
    correlationThreshold = readNumber (child, correlationThresholdKey, correlationThreshold);
    matchSensitivity = readNumber (child, matchSensitivityKey, matchSensitivity);

    const float lo = readNumber (child, scanLoKey, scan_lo);
    const float hi = readNumber (child, scanHiKey, scan_hi);
    scan_hi = hi;
    scan_lo = juce::jmin (lo, hi);

    // Projects saved before the switch was kept leave the pad as it is.
    if (const auto& on = child.getProperty (enabledKey); on.isBool() || isFiniteNumber (on))
        enabled = (bool) on;
}
