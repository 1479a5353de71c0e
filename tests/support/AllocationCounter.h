// Counts heap allocations made by the current thread while a counter is armed,
// so tests can prove that audio-thread paths allocate nothing. Operator new
// and delete count, and by default the C library's malloc, calloc, realloc
// and free too, which the framework's heap blocks and message posts use and
// which a hosted module's code calls (not in sanitizer builds, whose runtime
// owns those calls). countMalloc = false counts operator new alone.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support
{
class ScopedAllocationCounter
{
public:
    explicit ScopedAllocationCounter (bool countMalloc = true) noexcept;
    ~ScopedAllocationCounter() noexcept;

    std::size_t allocations() const noexcept { return count; }
    std::size_t deallocations() const noexcept { return frees; }

    // The stack of the first allocation counted, one frame a line (empty if none):
    // what a failing test names. Allocates: read it once the counted work is done.
    std::string firstAllocationStack() const;

    // Called by the replaced global operators.
    static void noteAllocation() noexcept;
    static void noteDeallocation() noexcept;
    static void noteMallocAllocation() noexcept;
    static void noteMallocDeallocation() noexcept;

    // False in sanitizer builds: there malloc and free are not counted.
    static bool countsMalloc() noexcept;

private:
    static void counted (ScopedAllocationCounter& c) noexcept;

    ScopedAllocationCounter* previous = nullptr;
    std::size_t count = 0, frees = 0;
    bool includesMalloc = false;
    static constexpr int maxStackFrames = 32;
    void* firstStack[maxStackFrames] = {};
    int firstStackDepth = 0;
};
} // namespace testing_support
