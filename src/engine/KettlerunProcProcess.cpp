// The main processor's block: history, thru delay, clip playback, crossfade,
// equalisers, effect slots and the MIDI output. Audio thread.
#include "engine/KettlerunProc.h"

#include "effects/host/EffectsHost.h"
#include "core/InternalPluginSupport.h"
#include "engine/BarPosition.h"
#include "plugin/MySharedData.h"

#include <bitset>
#include <cmath>

namespace
{
constexpr float crossfadeExponent = 0.0439433f;
constexpr float crossfadeHeadroomDb = 6.0f;
constexpr float silenceDb = -100.0f;        // at or below: gain 0
constexpr float velocityScale = 0.007874016f; // 1/127 in single precision
constexpr float clipUnitsPerBar = MidiClip::barLength;
constexpr int midiChannel = 1;

float gainFromDb (float db) noexcept
{
    if (db <= silenceDb)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, std::pow (10.0f, juce::jmin (db, 0.0f) / 20.0f));
}

// Copies n samples of the ring `source` from `start`, wrapping at its end,
// into `dest` from sample 0, for every channel both have.
void readWithWrap (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& source, int start, int n) noexcept
{
    const int length = source.getNumSamples();
    const int channels = juce::jmin (dest.getNumChannels(), source.getNumChannels());
    n = juce::jmin (n, dest.getNumSamples());

    for (int done = 0, pos = start; done < n; pos = 0)
    {
        const int chunk = juce::jmin (n - done, length - pos);

        for (int c = 0; c < channels; ++c)
            dest.copyFrom (c, done, source, c, pos, chunk);

        done += chunk;
    }
}

juce::Optional<juce::AudioPlayHead::PositionInfo> positionOf (juce::AudioPlayHead* head)
{
    return head != nullptr ? head->getPosition() : juce::nullopt;
}
} // namespace

//==============================================================================
void KettlerunProc::writeWithWrap (juce::AudioBuffer<float>& target, int index, const juce::AudioBuffer<float>& source,
                                   float startGain, float endGain) noexcept
{
    const int length = target.getNumSamples();
    const int n = source.getNumSamples();
    const int channels = juce::jmin (target.getNumChannels(), source.getNumChannels());

    if (! juce::isPositiveAndBelow (index, length) || n == 0)
        return;

    const bool constantGain = juce::approximatelyEqual (startGain, endGain);
    const float slope = (endGain - startGain) / (float) n;

    for (int done = 0, pos = index; done < n; pos = 0)
    {
        const int chunk = juce::jmin (n - done, length - pos);

        for (int c = 0; c < channels; ++c)
        {
            if (constantGain)
                target.copyFrom (c, pos, source.getReadPointer (c, done), chunk, startGain);
            else
                target.copyFromWithRamp (c, pos, source.getReadPointer (c, done), chunk,
                                         startGain + slope * (float) done,
                                         startGain + slope * (float) (done + chunk));
        }

        done += chunk;
    }
}

KettlerunProc::CrossfadeGains KettlerunProc::crossfadeTargets (float m) noexcept
{
    m = juce::jlimit (0.0f, 1.0f, m);

    // A steep curve: flat at unity over the middle, falling only near the far end.
    auto sideDb = [] (float x) { return std::pow (x, crossfadeExponent) * 100.0f - 100.0f + crossfadeHeadroomDb; };

    return { gainFromDb (sideDb (1.0f - m)), gainFromDb (sideDb (m)) };
}

int KettlerunProc::clipEventOffset (double t, double windowStart, int L) noexcept
{
    // From the event's own sample, so that where a host splits its cycles
    // moves no note by a rounding.
    return (int) std::floor (t * 0.25 * (double) L - windowStart);
}

//==============================================================================
void KettlerunProc::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // 1.
    const int n = buffer.getNumSamples();
    const auto position = positionOf (getPlayHead());
    const bool playing = position.hasValue() && position->getIsPlaying();

    // 2. Views of storage sized in prepare: no allocation for any block up to that size.
    for (auto* path : { &thruNode, &beatsNode })
        path->setBlockLength (n);

    auto& thru = thruNode.getBuffer();
    auto& beats = beatsNode.getBuffer();

    // 3.
    const double phase = barPositionFraction (position);
    const int L = sharedData->getSamplesPerBar();

    if (L > 0)
    {
        // 4. A new tempo or meter: the history starts empty, thru is silent for one latency.
        if (L != inputHistory.getNumSamples())
        {
            inputHistory.setSize (2, L);
            inputHistory.clear();
            // The same number of frames spans the new bar. The fraction asked
            // for, not the ring's size: the ring may still be being rebuilt.
            setBeatSize (analysisThread.frameFraction.load());
        }

        // 5. The write position follows the host's bar phase.
        historyWritePosition = barSampleAt (phase, L);
        writeWithWrap (inputHistory, historyWritePosition, buffer, 1.0f, 1.0f);
        historyWritePosition = (historyWritePosition + n) % L;

        // 6. So thru is the input delayed by exactly the latency.
        int s = historyWritePosition - getLatencySamples() - n;

        if (s < 0)
            s += L;

        if (juce::isPositiveAndBelow (s, L))
            readWithWrap (thru, inputHistory, s, n);
    }

    // 7.-8. The analysis feed and frame marking while playing, its reset while
    // stopped. Offline, a pending frame rebuild is in place before the block is
    // written (it empties the input), and the analysis has taken the block
    // before its notes are drained.
    const bool offline = isNonRealtime();
    const int blockStart = L > 0 ? barSampleAt (phase, L) : 0;

    if (offline)
        waitForAnalysisWhileOffline (false);

    processAnalysisInput (buffer, position.hasValue() ? *position : juce::AudioPlayHead::PositionInfo {});

    if (offline && playing)
        waitForAnalysisWhileOffline (true);

    // 9. Drained in every block, so live note-offs queued after recording stopped still leave.
    if (offline)
        midiCollector.removeNextBlockOfMessagesAt (liveMidi, n, blockStart, L);
    else
        midiCollector.removeNextBlockOfMessages (liveMidi, n);

    takeLiveNotes (n, offline);
    startHitPads (n, blockStart, L, offline);

    // 10.
    if (playing && ! beatClip.recording.load() && L > 0)
    {
        // A block's window trails it: right after a start that stretch was
        // never played, so nothing of it (the bar's tail, or note-offs of
        // notes never sent) is sent now.
        if (clipRunning)
            playClip (n, blockStart, L);

        clipRunning = true;
    }
    else
    {
        endSoundingClipNotes();
        clipRunning = false;
    }

    // 11.
    beats.clear();
    // Each player gets its own copy of the block and its MIDI, so none hears another's output.
    const int playerSamples = juce::jmin (n, playerInput.getNumSamples());
    // A view of the prepared storage at this block's length; it allocates nothing.
    juce::AudioBuffer<float> playerBlock (playerInput.getArrayOfWritePointers(), playerInput.getNumChannels(), playerSamples);

    for (auto* player : players)
    {
        for (int c = 0; c < playerBlock.getNumChannels() && buffer.getNumChannels() > 0; ++c)
            playerBlock.copyFrom (c, 0, buffer, juce::jmin (c, buffer.getNumChannels() - 1), 0, playerSamples);

        // The players send no MIDI on: long messages (system exclusive) stay out.
        playerMidi.clear();
        addShortMidiMessages (playerMidi, midi, n);
        player->processBlock (playerBlock, playerMidi);

        const auto& rendered = player->node.getBuffer();

        for (int c = 0; c < juce::jmin (beats.getNumChannels(), rendered.getNumChannels()); ++c)
            beats.addFrom (c, 0, rendered, c, 0, juce::jmin (playerSamples, rendered.getNumSamples()));
    }

    // 12.
    buffer.clear();

    // 13. While the host is stopped, thru is silent.
    {
        const auto now = positionOf (getPlayHead());

        if (! (now.hasValue() && now->getIsPlaying()))
            thru.clear();
    }

    // 14.
    applyCrossfade (n);

    // 15.
    thruEQ.processBlock (thru, midi);
    beatsEQ.processBlock (beats, midi);

    // 16.
    runEffectSlots (midi);

    // 17. buffer is clear, so thru is copied in and beats added on top.
    thruNode.updateGains();
    beatsNode.updateGains();

    for (auto* path : { &thruNode, &beatsNode })
    {
        path->applyGain();
        path->measureLevels();
        path->addTo (buffer);
    }

    // 18.
    midi.addEvents (outMidi, 0, n, 0);
    outMidi.clear();
}

void KettlerunProc::takeLiveNotes (int n, bool offline)
{
    // The analysis often ends a short hit in the pass that found it, and the
    // collector then stamps both at one sample. Hosts put a note-off before a
    // note-on at the same time or reorder them, which sticks the note; so a
    // note never ends in the block it began in: its off leads the next block.
    for (int note = 0; heldLiveNoteOffs.any() && note < 128; ++note)
    {
        if (heldLiveNoteOffs.test ((size_t) note))
            outMidi.addEvent (juce::MidiMessage::noteOff (midiChannel, note), 0);
    }

    heldLiveNoteOffs.reset();
    std::bitset<128> begun;
    std::array<int, 128> begunAt {};

    for (const auto event : liveMidi)
    {
        const auto* data = event.data;
        const int type = event.numBytes == 3 ? (data[0] & 0xf0) : 0;
        const auto note = (size_t) (data[1] & 0x7f);
        const bool isOn = type == 0x90 && data[2] > 0;
        const bool isOff = type == 0x80 || (type == 0x90 && data[2] == 0);

        if (isOff && begun.test (note))
        {
            const int at = juce::jmax (event.samplePosition, begunAt[note] + 1);

            if (offline && at < n)
            {
                outMidi.addEvent (data, event.numBytes, at);
                begun.reset (note);
            }
            else
            {
                heldLiveNoteOffs.set (note);
            }

            continue;
        }

        // A new start of a note whose end was held: that end goes just before it.
        if (isOn && heldLiveNoteOffs.test (note))
        {
            outMidi.addEvent (juce::MidiMessage::noteOff (midiChannel, (int) note), event.samplePosition);
            heldLiveNoteOffs.reset (note);
        }

        if (isOn)
        {
            begun.set (note);
            begunAt[note] = event.samplePosition;
        }

        outMidi.addEvent (data, event.numBytes, event.samplePosition);
    }

    liveMidi.clear();
}

void KettlerunProc::startHitPads (int n, int blockStart, int L, bool offline)
{
    const auto scope = padStartFifo.read (padStartFifo.getNumReady());

    scope.forEach ([&] (int index)
                   {
                       const auto& start = padStarts[(size_t) index];

                       if (auto* player = padPlayers[(size_t) start.pad].load())
                           player->startNote (offline ? LiveNoteQueue::offsetInBlock (start.barSample, n, blockStart, L) : 0,
                                              start.gain);
                   });
}

void KettlerunProc::playClip (int n, int blockStart, int L)
{
    // The window trails the block by one prepared block (or the longest block
    // a host gave beyond it): a host that splits its cycles then gets every
    // note exactly once, each at the same place as with whole blocks, whatever
    // the lengths of the parts.
    clipDelay = juce::jmax (clipDelay, n, getBlockSize());
    const double windowStart = (double) (blockStart - clipDelay);
    // A sample wider on each side: an event on a window's edge is taken by
    // both neighbours, and its offset below gives it to exactly one.
    const float samplesToClip = clipUnitsPerBar / (float) L;
    const float start = (float) (windowStart - 1.0) * samplesToClip;
    const float end = (float) (windowStart + n + 1.0) * samplesToClip;

    // The clip is a one-bar loop: notes ending past the bar line end early in
    // the next bar, and a window that starts before the bar line also takes
    // the end of the bar.
    beatClip.getEventsInRange (start, end, clipEvents);
    beatClip.getEventsInRange (start + clipUnitsPerBar, end + clipUnitsPerBar, wrappedClipEvents);

    for (auto event : wrappedClipEvents)
    {
        event.time -= clipUnitsPerBar;
        clipEvents.add (event);
    }

    for (const auto& event : clipEvents)
    {
        const int pad = event.noteNumber - firstPadNote;
        const auto* fingerprint = correlator.getPad (pad);

        if (fingerprint == nullptr || ! fingerprint->enabled.load())
            continue;

        const int offset = clipEventOffset (event.time, windowStart, L);

        if (! juce::isPositiveAndBelow (offset, n))
            continue;

        const bool isStart = event.isNoteOn() && event.velocity > 0;
        outMidi.addEvent (event.toMidiMessage(), offset);

        if (isStart)
            soundingClipNotes |= 1u << pad;
        else
            soundingClipNotes &= ~(1u << pad);

        if (isStart)
        {
            // The player's voice sounds from this offset of its coming block, from the clip's start.
            if (auto* player = players[pad])
                player->startNoteAt (offset, (float) event.velocity * velocityScale);

            if (auto* hit = correlator.getPad (pad))
                hit->newHit = true;
        }
        else
        {
            // Outside sample mode a note-off never cuts a sample that is still playing.
            if (auto* player = players[pad])
                if (player->playMode.load() == SamplePlayer::sampleMode || player->getPlayProgress() >= 1.0)
                    player->releaseEnvelope();
        }
    }
}

void KettlerunProc::endSoundingClipNotes()
{
    for (int pad = 0; soundingClipNotes != 0 && pad < numPads; ++pad)
    {
        if ((soundingClipNotes & (1u << pad)) != 0)
            outMidi.addEvent (juce::MidiMessage::noteOff (midiChannel, firstPadNote + pad), 0);
    }

    soundingClipNotes = 0;
}

void KettlerunProc::applyCrossfade (int n)
{
    const auto range = crossfadeParam->copyCurrentRange(); // a state load may be writing it
    const float width = range.end - range.start;
    const float m = width > 0.0f ? (crossfadeParam->getPlainValue() - range.start) / width : 0.5f;
    const auto target = crossfadeTargets (m);

    auto& thru = thruNode.getBuffer();
    auto& beats = beatsNode.getBuffer();

    for (int c = 0; c < thru.getNumChannels(); ++c)
        thru.applyGainRamp (c, 0, n, crossfadeGains.thru, target.thru);

    for (int c = 0; c < beats.getNumChannels(); ++c)
        beats.applyGainRamp (c, 0, n, crossfadeGains.beats, target.beats);

    crossfadeGains = target;
}

void KettlerunProc::runEffectSlots (juce::MidiBuffer& midi)
{
    // Made here only when the creation function gave the base none.
    auto* host = getEffectsHost();

    for (int i = 0; i < 2; ++i)
    {
        if (i >= host->getNumSlots())
            break;

        auto& target = slotRouting[i].load() ? thruNode.getBuffer() : beatsNode.getBuffer();
        const PluginReferencer::Ptr slot (host->getExistingSlot (i));

        // An empty slot would swallow the block's MIDI.
        if (slot != nullptr && slot->effect != nullptr && slot->effect->hostsProcessor())
            slot->effect->process (target, midi);
    }
}
