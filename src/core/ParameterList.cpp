/*
 * Stores the parameters in blocks that double when full. Adding fills the slot before raising the
 * count, and indexed access reads the count before the block, so an index below the count it saw
 * lies inside the block it gets.
 */
#include "core/ParameterList.h"

#include "core/MidiParam.h"

namespace
{
// Enough for most owners, so that their constructors allocate once.
constexpr int initialCapacity = 32;
} // namespace

ParameterList::Block::Block (int capacityToUse)
    : capacity (capacityToUse),
      items (new MidiParam*[(size_t) capacityToUse]())
{
}

ParameterList::ParameterList()
{
    // The first block exists from the start, because the accessors and add use the current block
    // without a null check.
    blocks.push_back (std::make_unique<Block> (initialCapacity));
    current.store (blocks.back().get(), std::memory_order_release);
}

ParameterList::~ParameterList()
{
    clear (true);
}

MidiParam* ParameterList::operator[] (int index) const noexcept
{
    if (index < 0 || index >= size())
        return nullptr;

    return getUnchecked (index);
}

// The caller must already have checked the index against size().
MidiParam* ParameterList::getUnchecked (int index) const noexcept
{
    return current.load (std::memory_order_acquire)->items[(size_t) index];
}

MidiParam* const* ParameterList::begin() const noexcept
{
    return current.load (std::memory_order_acquire)->items.get();
}

void ParameterList::add (MidiParam* param)
{
    const auto n = count.load (std::memory_order_relaxed);
    auto* block = current.load (std::memory_order_relaxed);

    // Capacity goes 32, 64, 128 and so on; the copy is complete before the new block is published.
    if (n == block->capacity)
    {
        // Readers keep using the old block until they see the new size; it stays alive.
        auto bigger = std::make_unique<Block> (block->capacity * 2);
        std::copy (block->items.get(), block->items.get() + n, bigger->items.get());
        block = bigger.get();
        blocks.push_back (std::move (bigger));
        current.store (block, std::memory_order_release);
    }

    block->items[(size_t) n] = param;
    count.store (n + 1, std::memory_order_release);
}

void ParameterList::clear (bool deleteObjects)
{
    // The count drops to 0 before anything is deleted, so new readers find an empty list. The
    // block stays, and the next add starts again at slot 0.
    auto n = count.exchange (0, std::memory_order_acq_rel);

    if (! deleteObjects)
        return;

    auto* block = current.load (std::memory_order_relaxed);

    while (--n >= 0)
    {
        delete block->items[(size_t) n];
        block->items[(size_t) n] = nullptr;
    }
}
