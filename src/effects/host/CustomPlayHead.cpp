/*
 * Keeps one transport snapshot in an array of atomic words guarded by a counter. Blocks enter
 * through copyFrom or advance, which hand a change to update; update adds any requested tempo and
 * passes both to write, which edits a copy and publishes it. Readers go through read, which
 * repeats readWords until the counter proves the copy whole. A requested tempo waits outside the
 * snapshot in requestedTempo, so asking for one never competes with a block's write.
 */
#include "effects/host/CustomPlayHead.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace
{
constexpr double defaultTempo = 120.0;
}

CustomPlayHead::CustomPlayHead()
{
    Snapshot initial;
    initial.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    initial.position.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (30));
    initial.position.setBpm (defaultTempo);
    initial.position.setPpqPosition (0.0);
    initial.position.setPpqPositionOfLastBarStart (0.0);
    initial.position.setIsPlaying (true);
    setPosition (initial.position);
}

// The copy may mix two updates, so a caller must check the counter before relying on it. The word
// count is rounded up: a snapshot of 100 bytes would take 13 words, and the last 4 bytes are
// ignored here.
void CustomPlayHead::readWords (Snapshot& destination) const noexcept
{
    std::array<std::uint64_t, numWords> raw;

    for (size_t i = 0; i < numWords; ++i)
        raw[i] = words[i].load (std::memory_order_relaxed);

    std::memcpy (static_cast<void*> (&destination), raw.data(), sizeof (Snapshot));
}

CustomPlayHead::Snapshot CustomPlayHead::read() const noexcept
{
    Snapshot copy;

    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        if ((before & 1u) == 0)
        {
            readWords (copy);
            // Keeps the word loads above from being ordered after the second look at the counter.
            // If it read 6 before and 7 or 8 now, a writer came in between and the copy is
            // dropped.
            std::atomic_thread_fence (std::memory_order_acquire);

            if (sequence.load (std::memory_order_relaxed) == before)
                return copy;
        }
    }
}

// The counter goes from, say, 6 to 7 while the words are stored and to 8 when they are complete.
// change runs before the counter is claimed, so its result can be thrown away, and setPosition may
// run it again: it must touch nothing but the snapshot.
template <typename Change>
bool CustomPlayHead::write (Change&& change) noexcept
{
    auto seen = sequence.load (std::memory_order_acquire);

    if ((seen & 1u) != 0)
        return false;

    Snapshot snapshot;
    readWords (snapshot);
    change (snapshot);

    // Claiming the counter from the value read above also proves that nobody
    // wrote between that read and this write.
    if (! sequence.compare_exchange_strong (seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed))
        return false;

    // Orders the odd counter before the word stores, so a reader that sees a new word also finds
    // the counter changed and retries.
    std::atomic_thread_fence (std::memory_order_release);

    std::array<std::uint64_t, numWords> raw {};
    std::memcpy (raw.data(), &snapshot, sizeof (Snapshot));

    for (size_t i = 0; i < numWords; ++i)
        words[i].store (raw[i], std::memory_order_relaxed);

    // The release order makes all words visible to a reader that sees this even value.
    sequence.store (seen + 2, std::memory_order_release);
    return true;
}

template <typename Change>
void CustomPlayHead::update (Change&& change) noexcept
{
    // Read once, so the tempo written and the request cleared are the same. If 140 is being
    // written and 150 arrives, the exchange finds 150 instead of 140 and leaves it.
    auto asked = requestedTempo.load (std::memory_order_acquire);

    const bool written = write ([asked, &change] (Snapshot& s)
                                {
                                    if (asked > 0.0)
                                        s.position.setBpm (asked);

                                    change (s);
                                });

    // A newer request stays for the next block; a skipped write keeps this one.
    if (written && asked > 0.0)
        requestedTempo.compare_exchange_strong (asked, 0.0, std::memory_order_acq_rel);
}

void CustomPlayHead::setPosition (const PositionInfo& newPosition) noexcept
{
    requestedTempo.store (0.0, std::memory_order_release);

    // Not a block's write (nor ever made on the audio thread): a block writing
    // meanwhile would make it skip, and the caller would go on from a position
    // it never set. It tries again after the block's write instead.
    while (! write ([&newPosition] (Snapshot& s)
                    {
                        s.position = newPosition;
                        // copyFrom falls back to lastPpq, so a host without a position holds the
                        // clock at the place set here.
                        s.lastPpq = newPosition.getPpqPosition().orFallback (0.0);
                    }))
        std::this_thread::yield();
}

void CustomPlayHead::requestTempo (double bpm) noexcept
{
    // 0 stands for no request, so only values above it may be stored. NaN fails the first
    // comparison, infinity the second.
    if (bpm > 0.0 && std::isfinite (bpm))
        requestedTempo.store (bpm, std::memory_order_release);
}

double CustomPlayHead::getTempo() const noexcept
{
    const auto asked = requestedTempo.load (std::memory_order_acquire);
    return asked > 0.0 ? asked : getStoredPosition().getBpm().orFallback (0.0);
}

void CustomPlayHead::copyFrom (juce::AudioPlayHead* source)
{
    if (source == nullptr)
        return;

    const auto given = source->getPosition();

    if (! given.hasValue())
        return;

    const auto& host = *given;

    update ([&host] (Snapshot& s)
            {
                auto& p = s.position;

                // A missing time signature keeps the stored one, whereas frame rate and times are
                // overwritten even when the host leaves them empty.
                if (const auto signature = host.getTimeSignature())
                    p.setTimeSignature (*signature);

                // The host's tempo comes first, then the stored one, which update has already set
                // to any requested tempo, then 120.
                p.setBpm (host.getBpm().orFallback (p.getBpm().orFallback (defaultTempo)));
                p.setIsPlaying (host.getIsPlaying());
                p.setIsRecording (host.getIsRecording());
                p.setIsLooping (host.getIsLooping());

                // Without a host position the clock stands still.
                p.setPpqPosition (host.getPpqPosition().orFallback (s.lastPpq));
                s.lastPpq = *p.getPpqPosition();

                p.setPpqPositionOfLastBarStart (host.getPpqPositionOfLastBarStart().orFallback (0.0));
                p.setFrameRate (host.getFrameRate());
                p.setTimeInSeconds (host.getTimeInSeconds());
                p.setTimeInSamples (host.getTimeInSamples());
            });
}

void CustomPlayHead::advance (int numSamples, float sampleRate) noexcept
{
    update ([numSamples, sampleRate] (Snapshot& s)
            {
                auto& p = s.position;
                p.setIsPlaying (true);

                const float samples = (float) p.getTimeInSamples().orFallback (0) + (float) numSamples;
                p.setTimeInSamples ((int64_t) samples);

                // Taken before the position moves, so it holds the start of this block while the
                // position becomes its end.
                s.lastPpq = p.getPpqPosition().orFallback (0.0);

                // Without a rate the clock cannot move in beats; an infinite
                // position would poison every reader.
                if (sampleRate <= 0.0f)
                {
                    p.setPpqPosition (s.lastPpq);
                    return;
                }

                const auto tempo = (float) p.getBpm().orFallback (defaultTempo);
                // Beats per sample times samples: 480 samples at 48000 Hz and 120 bpm move the
                // clock by 0.02 beats.
                const float increment = (float) numSamples * (tempo * (1.0f / 60.0f) * (1.0f / sampleRate));
                p.setPpqPosition (s.lastPpq + (double) increment);
                p.setTimeInSeconds ((double) ((float) *p.getTimeInSamples() / sampleRate));
            });
}

int CustomPlayHead::getTimeSigNumerator() const noexcept
{
    if (const auto signature = getStoredPosition().getTimeSignature())
        return signature->numerator;

    return 4;
}

int CustomPlayHead::getBeatInBar() const noexcept
{
    // One copy serves both values, so numerator and position belong to the same update. Position
    // 6.7 in 4/4 gives 6 % 4 + 1 = beat 3; a zero numerator returns early because the remainder
    // would divide by it.
    const auto stored = getStoredPosition();
    const int numerator = stored.getTimeSignature().hasValue() ? stored.getTimeSignature()->numerator : 4;

    if (numerator == 0)
        return 1;

    const auto beat = (int) (float) stored.getPpqPosition().orFallback (0.0);
    return beat % numerator + 1;
}
