// Recording into the pad's clip, layering over a loop, and the armed stop at the bar.
//
// Threads: everything here runs on the audio thread inside the player's block
// step, except onLoopRecorded (message thread, the loop recorder's change message).
// A recording writes the clip only while it holds the clip's try-lock, so a load
// or a clear that replaces the buffer meanwhile never meets a write.
#include "sampler/SamplePlayer.h"

#include "engine/BarPosition.h"
#include "plugin/MySharedData.h"
#include "sampler/LoopRecordHelper.h"

namespace
{
constexpr float stackFadeStep = 0.001f;   // per clip sample: a full fade takes 1000 samples
constexpr int growthHeadroom = 100;       // samples kept free before the clip grows by a bar
constexpr double armedStopBarFraction = 0.0625; // an armed loop recording ends 1/16 bar after its start phase
} // namespace

void SamplePlayer::startRecording()
{
    const auto spb = (double) sharedData->getSamplesPerBar();
    const auto bar = (int) spb;
    int offset = 0;

    if (isLooping() && bar > 0)
    {
        // The bar position one block earlier: the press was heard a block ago.
        const auto f = barPositionFraction (sharedData->playHead.getStoredPosition());
        offset = juce::jmax (0, (int) ((double) (int) (f * spb) - sharedData->blockSize + spb)) % bar;
    }

    recordStartOffset = offset;
    shifter.triggerAt (offset, 0, 1.0f);
    recording = true;

    if (isLooping())
    {
        voiceActive = true;
        loopRunning = true;
    }

    focus();
}

void SamplePlayer::setStacking (bool on)
{
    // An empty pad gets one bar of silence to layer into, in the room its clip keeps
    // while empty; a bar that outgrew the room (a slower tempo since) is given on the
    // message thread. During a load nothing is touched.
    if (on && getClipLength() <= 0)
        if (AudioClip::ScopedTryAccess access { *clip })
        {
            auto& buffer = access.getBuffer();
            const auto bar = juce::jmax (0, sharedData->getSamplesPerBar());

            if (buffer.getNumSamples() == 0 && bar <= clip->getRoomWhileEmpty())
            {
                buffer.setSize (2, bar, false, true, true);
                buffer.clear();
            }
            else if (buffer.getNumSamples() == 0)
            {
                postMessageJob (stackingRoomJob);
            }
        }

    if (recording.load())
    {
        stackPending = on;
        return;
    }

    if (on)
    {
        voiceActive = true;
        loopRunning = true;
        shifter.startPosition = std::trunc (shifter.position);
    }

    stacking = on;

    setParameterPlain (recordIndex, on ? 1.0f : 0.0f);
    setParameterPlain (stackIndex, on ? 1.0f : 0.0f);

    focus();
}

void SamplePlayer::keepRoomForStacking (bool sizeForLayering)
{
    const auto bar = juce::jmax (0, sharedData->getSamplesPerBar());
    clip->keepRoomWhileEmpty (bar);

    if (! sizeForLayering || ! (stacking.load() || stackPending.load()) || clip->loading.load())
        return;

    const juce::ScopedLock sl (clip->lock);

    if (clip->buffer.getNumSamples() == 0)
    {
        clip->buffer.setSize (2, bar, false, true, true);
        clip->buffer.clear();
        clip->publishLength();
    }
}

void SamplePlayer::requestRecordStop()
{
    if (stacking.load())
    {
        recording = false;
        stacking = false;
    }
    else if (isLooping())
    {
        recordArmed = true;
        setLaunchState (armedState);
    }
    else
    {
        finishRecording();
    }

    node.updateGains();
}

void SamplePlayer::finishRecording()
{
    recording = false;

    const auto spb = (double) sharedData->getSamplesPerBar();
    const auto bar = (int) spb;
    const auto written = (int) shifter.startPosition;

    if (isLooping() && bar > 0)
    {
        const auto remainder = written % bar;
        const auto whole = written - remainder;

        if (whole > 0 && whole < clip->buffer.getNumSamples())
        {
            const auto bars = juce::jmax (1, juce::roundToInt ((double) whole / spb));
            recordHelper->finishLoop (bar * bars);
        }

        // The loop's seam as a fraction of the clip; a recording shorter than a bar has none.
        const auto seam = whole > 0 ? (float) remainder / (float) whole : 0.0f;
        loopPoints[0]->setPlainValue (seam);
        loopPoints[1]->setPlainValue (seam);
    }
    else if (AudioClip::ScopedTryAccess access { *clip })
    {
        // Shrinking keeps the allocation: nothing is freed on this thread.
        if (access.getBuffer().getNumSamples() > written)
            access.getBuffer().setSize (2, juce::jmax (0, written), true, true, true);
    }

    shifter.setClip (&clip->buffer, clip.get());

    if (stackPending.exchange (false))
        setStacking (true);
}

void SamplePlayer::onLoopRecorded()
{
    shifter.getParameter (BPMShifter::tempoIndex).setPlainValue (1.0f);
    shifter.getParameter (BPMShifter::pitchIndex).setPlainValue (0.0f);
    shifter.getParameter (BPMShifter::loopingIndex).setPlainValue (1.0f);

    const auto position = sharedData->playHead.getStoredPosition();
    const auto spb = MySharedData::getSamplesPerBarFor (sharedData->sampleRate, position);
    const auto bar = (int) spb;
    const auto f = barPositionFraction (position);

    if (bar > 0)
        shifter.getParameter (BPMShifter::syncedLengthIndex).setPlainValue ((float) (getClipLength() / bar));

    playMode = loopMode;
    recordArmed = false;
    startNote ((int) (spb * f), 1.0f);
    requestPresetInfo (false);
    sendChangeMessage();
}

void SamplePlayer::recordBlock (juce::AudioBuffer<float>& input)
{
    const int n = input.getNumSamples();
    const auto spb = (double) sharedData->getSamplesPerBar();

    if (recording.load())
    {
        if (AudioClip::ScopedTryAccess access { *clip })
        {
            auto& buffer = access.getBuffer();
            const auto w = (int) shifter.startPosition;

            // The only allocation on this thread: a recording outgrows its clip a bar at a time.
            if (n + w + growthHeadroom >= buffer.getNumSamples())
                buffer.setSize (2, buffer.getNumSamples() + (int) spb, true, true, true);

            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, w, input, juce::jmin (ch, input.getNumChannels() - 1), 0, n);

            if (spb > 0.0)
                shifter.getParameter (BPMShifter::syncedLengthIndex)
                    .setPlainValue ((float) (int) ((double) (int) (w - recordStartOffset) / spb + 1.0));

            clip->updateLevels (w, 2 * n);
            shifter.startPosition = (float) (w + n);
        }
    }
    else if (stacking.load() || stackFade > 0.0f)
    {
        if (AudioClip::ScopedTryAccess access { *clip })
        {
            auto& buffer = access.getBuffer();
            const int length = buffer.getNumSamples();

            if (length > 0 && n > 0)
            {
                const auto tempo = (double) shifter.getParameter (BPMShifter::tempoIndex).getPlainValue();
                const auto decay = getParameterValue (stackDecayIndex);
                const auto covered = (double) n * tempo; // clip samples this block covers
                const auto start = (int) shifter.startPosition;
                const bool layering = stacking.load();
                const int lastIn = n - 1;
                const float* in[2] = { input.getReadPointer (0), input.getReadPointer (juce::jmin (1, input.getNumChannels() - 1)) };

                // The block covers the clip positions [w, w + covered). Each clip sample in
                // that span is written once: the end is taken as the stored position will
                // hold it, so the next block starts exactly there and a fractional
                // coverage never writes a sample twice (a click when layering adds).
                const auto w = (double) shifter.startPosition;
                const auto end = (double) (float) (w + covered);

                for (auto i = (juce::int64) std::ceil (w); (double) i < end && covered > 0.0; ++i)
                {
                    const int l = (int) (((i % length) + length) % length);
                    const auto m = ((double) i - w) / covered * n;
                    const int j = (int) m;
                    const auto mu = (float) (m - j);
                    const int j0 = juce::jlimit (0, lastIn, j);
                    const int j1 = juce::jlimit (0, lastIn, j + 1);

                    stackFade = juce::jlimit (0.0f, 1.0f, stackFade + (layering ? stackFadeStep : -stackFadeStep));
                    const auto keep = layering ? 1.0f - stackFade * (1.0f - decay) : 1.0f;

                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const auto sample = in[ch][j0] + mu * (in[ch][j1] - in[ch][j0]);
                        auto* out = buffer.getWritePointer (ch);
                        out[l] = sample * stackFade + keep * out[l];
                    }
                }

                clip->updateLevels (start, (int) (covered * 10.0));

                auto next = (float) end;

                if (next < 0.0f)
                    next += (float) length;
                else if (next >= (float) length)
                    next -= (float) length;

                shifter.startPosition = next;
            }
        }
    }

    input.clear();
}

void SamplePlayer::checkArmedStop (double barPos, double span, double samplesPerBar)
{
    if (! recording.load() || ! recordArmed.load())
        return;

    const auto mark = recordStartOffset + samplesPerBar * armedStopBarFraction;
    const auto end = mark + span;
    const auto pos = end >= samplesPerBar ? barPos + samplesPerBar : barPos;

    if (mark <= pos && pos <= end)
        finishRecording();
}

void SamplePlayer::prepareRecording()
{
    // A recording is no store clip.
    forgetStoreRecord();
    clip->clear();

    const auto bar = sharedData->getSamplesPerBar();

    {
        const juce::ScopedLock sl (clip->lock);
        clip->buffer.setSize (2, juce::jmax (0, bar), false, true, true);
        clip->buffer.clear();
        clip->publishLength();
    }

    setParameterPlain (syncedLengthIndex, 1.0f);
    setParameterPlain (tempoIndex, 1.0f);
    setParameterPlain (speedIndex, 0.0f);
    setParameterPlain (pitchIndex, 0.0f);
    shifter.setClip (&clip->buffer, clip.get());

    Command start;
    start.type = Command::startRecording;
    postCommand (start);
}
