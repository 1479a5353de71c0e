// Counts heap allocations made by the current thread while a counter is armed,
// so tests can prove that audio-thread paths allocate nothing.
#pragma once

#include <cstddef>

namespace testing_support
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    std::size_t allocations() const noexcept { return count; }
    std::size_t deallocations() const noexcept { return frees; }

    // Called by the replaced global operators.
    static void noteAllocation() noexcept;
    static void noteDeallocation() noexcept;

private:
    ScopedAllocationCounter* previous = nullptr;
    std::size_t count = 0, frees = 0;
};
} // namespace testing_support
