// An ordered, owning list of parameters that one thread may append to while
// the audio thread walks it.  Storage never moves under a reader: a full
// block is copied into a larger one, published, and the old block is kept
// until the list dies; the new size is published only after the element is
// in place.  Readers see the first size() entries.
//
// Threads: one writer at a time (the owner's constructor, then the message
// thread); readers anywhere, lock-free and without allocation.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

class MidiParam;

class ParameterList
{
public:
    ParameterList();
    ~ParameterList();

    int size() const noexcept { return count.load (std::memory_order_acquire); }
    bool isEmpty() const noexcept { return size() == 0; }

    // The parameter at index, null outside the list.
    MidiParam* operator[] (int index) const noexcept;
    MidiParam* getUnchecked (int index) const noexcept;

    // Takes ownership and appends.
    void add (MidiParam* param);

    // Empties the list; deleteObjects deletes the parameters, the last first.
    void clear (bool deleteObjects = true);

    MidiParam* const* begin() const noexcept;
    MidiParam* const* end() const noexcept { return begin() + size(); }

private:
    struct Block
    {
        explicit Block (int capacityToUse);
        int capacity;
        std::unique_ptr<MidiParam*[]> items;
    };

    std::atomic<Block*> current { nullptr };
    std::atomic<int> count { 0 };
    std::vector<std::unique_ptr<Block>> blocks; // every block ever made, freed with the list

    ParameterList (const ParameterList&) = delete;
    ParameterList& operator= (const ParameterList&) = delete;
};
