#include "sampler/LoopRecordHelper.h"

#include "core/BrokenPipes.h"
#include "plugin/MySharedData.h"
#include "sampler/SamplePlayer.h"

LoopRecordHelper::LoopRecordHelper (SamplePlayer& owner)
    : juce::Thread ("Record helper thread"),
      player (owner)
{
}

LoopRecordHelper::~LoopRecordHelper()
{
    // The pass has no exit points: it always runs to its end, which is short.
    waitForThreadToExit (-1);
}

void LoopRecordHelper::finishLoop (int length)
{
    // A running pass reads the loop fields, and starting the thread again would do
    // nothing: the request waits until the pass is over.
    pendingStart = player.recordStartOffset;
    pendingEnd = (int) player.shifter.startPosition;
    pendingLength = length;
    pendingPass = true;
    startPendingPass();
}

void LoopRecordHelper::startPendingPass()
{
    if (! pendingPass.load() || isThreadRunning())
        return;

    loopStart = pendingStart;
    loopEnd = pendingEnd;
    loopLength = pendingLength;
    pendingPass = false;
    startThread();
}

void LoopRecordHelper::foldLoop (juce::AudioBuffer<float>& buffer, int start, int end, int length, int barLength)
{
    const int numSamples = buffer.getNumSamples();
    const int fade = barLength / 32;  // 1/32 bar: long enough to hide the seam, short enough to keep the attack
    const bool silent = buffer.hasBeenCleared();

    start = juce::jlimit (0, numSamples, start);
    end = juce::jlimit (0, numSamples, end);

    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        if (! silent && fade > 0)
        {
            for (int k = 0; k < fade && start + k < numSamples; ++k)
                data[start + k] *= (float) k / (float) fade;

            for (int k = 0; k < fade; ++k)
                if (juce::isPositiveAndBelow (end - fade + k, numSamples))
                    data[end - fade + k] *= 1.0f - (float) k / (float) fade;
        }

        // The recording's tail, from length - 1 on, lands on the clip's start.
        const int tail = length >= 1 ? juce::jmin (end - length, numSamples - (length - 1)) : 0;

        for (int k = 0; k < tail; ++k)
        {
            if (silent)
                data[k] = data[length - 1 + k];
            else
                data[k] += data[length - 1 + k];
        }
    }
}

void LoopRecordHelper::run()
{
    ignoreBrokenPipesOnThisThread();

    auto& clip = *player.clip;
    const int barLength = player.sharedData->getSamplesPerBar();

    {
        const juce::ScopedLock sl (clip.lock);
        foldLoop (clip.buffer, loopStart, loopEnd, loopLength, barLength);
        clip.buffer.setSize (2, juce::jmax (0, loopLength), true, true, true);
        clip.publishLength();
        clip.updateLevels (0, clip.buffer.getNumSamples());
    }

    sendChangeMessage();
}
