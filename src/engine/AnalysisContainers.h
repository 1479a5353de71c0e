// The owning containers of the beat analysis: the frame ring, the correlator's
// pad list, a pad's step grid and a cepstrum row's signature.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <vector>

// An owning array whose every element access takes its own lock. Removed
// elements are taken out under the lock and deleted after it is released, so
// a destructor never runs while the lock is held; destruction deletes the
// elements from the last to the first.
// Any thread; a caller that must keep an element alive across a computation
// holds getLock() for that time.
template <typename ElementType>
class LockedOwnedArray
{
public:
    LockedOwnedArray() = default;
    ~LockedOwnedArray() { clear(); }

    juce::CriticalSection& getLock() const noexcept { return lock; }

    int size() const
    {
        const juce::ScopedLock sl (lock);
        return elements.size();
    }

    // The element at index, or nullptr when the index is out of range.
    ElementType* operator[] (int index) const
    {
        const juce::ScopedLock sl (lock);
        return juce::isPositiveAndBelow (index, elements.size()) ? elements.getUnchecked (index) : nullptr;
    }

    ElementType* add (std::unique_ptr<ElementType> element)
    {
        const juce::ScopedLock sl (lock);
        auto* raw = element.release();
        elements.add (raw);
        return raw;
    }

    void ensureStorageAllocated (int count)
    {
        const juce::ScopedLock sl (lock);
        elements.ensureStorageAllocated (count);
    }

    // Exchanges the contents with `other` in one pointer swap under the lock,
    // allocating nothing. Ownership moves with the pointers: the caller owns
    // whatever `other` holds afterwards that this array no longer holds.
    void swapContents (juce::Array<ElementType*>& other) noexcept
    {
        const juce::ScopedLock sl (lock);
        elements.swapWith (other);
    }

    // Removes and deletes every element from index `start` to the end.
    void removeFrom (int start)
    {
        juce::Array<ElementType*> removed;

        {
            const juce::ScopedLock sl (lock);
            start = juce::jlimit (0, elements.size(), start);

            if (start == elements.size())
                return;

            removed.addArray (elements.begin() + start, elements.size() - start);
            elements.removeRange (start, elements.size() - start);
        }

        for (int i = removed.size(); --i >= 0;)
            delete removed.getUnchecked (i);
    }

    void clear() { removeFrom (0); }

private:
    mutable juce::CriticalSection lock;
    juce::Array<ElementType*> elements;

    JUCE_DECLARE_NON_COPYABLE (LockedOwnedArray)
};

// Where in the bar a pad was recognised, one record per step of the bar.
struct StepHit
{
    bool hitMark = false;
    int hitCount = 0;
    float averageScore = 0.0f;
    float peak = 0.0f;
    float lag = 0.0f;
    float score = 0.0f;
    float gain = 0.0f; // 0..1
};

// Exactly 256 steps per bar, all zero when made. A step outside the grid
// reads as a zero record and is never written.
class StepGrid
{
public:
    static constexpr int numSteps = 256;

    StepHit get (int step) const noexcept
    {
        return juce::isPositiveAndBelow (step, numSteps) ? steps[(size_t) step] : StepHit {};
    }

    void set (int step, const StepHit& hit) noexcept
    {
        if (juce::isPositiveAndBelow (step, numSteps))
            steps[(size_t) step] = hit;
    }

    StepHit& operator[] (int step) noexcept { return steps[(size_t) step]; }
    const StepHit& operator[] (int step) const noexcept { return steps[(size_t) step]; }

    int size() const noexcept { return numSteps; }

private:
    std::array<StepHit, numSteps> steps {};
};

// The significance flags of one cepstrum row. Growing appends false entries.
// Clearing empties it but keeps its storage, so the per-frame rebuild of a
// signature never allocates; an empty row-0 signature marks a frame whose
// features are not built.
class CepstrumSignature
{
public:
    int size() const noexcept { return (int) flags.size(); }
    bool isEmpty() const noexcept { return flags.empty(); }

    void resize (int newSize) { flags.resize ((size_t) juce::jmax (0, newSize), 0); }
    void clear() noexcept { flags.clear(); }

    // An index beyond the signature reads as false.
    bool operator[] (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, size()) && flags[(size_t) index] != 0;
    }

    void set (int index, bool value) noexcept
    {
        if (juce::isPositiveAndBelow (index, size()))
            flags[(size_t) index] = value ? 1 : 0;
    }

    // Takes the other signature's entries; keeps this one's storage where it suffices.
    void assign (const CepstrumSignature& other) { flags.assign (other.flags.begin(), other.flags.end()); }

private:
    std::vector<unsigned char> flags;
};
