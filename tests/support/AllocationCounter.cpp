/*
 * Replaces the global operators new and delete and, outside sanitizer builds, malloc, calloc,
 * realloc and free, so that each call is noted before the C library does the work. A note walks a
 * per-thread chain of live counters, from the innermost outwards, and raises the tally of those it
 * concerns. The first allocation a counter sees also stores its call stack, which is turned into
 * text only on request. Counters link themselves in on construction and must be destroyed in
 * reverse order on the same thread.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <execinfo.h>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KETTLERUN_COUNT_MALLOC 0
#else
 #define KETTLERUN_COUNT_MALLOC 1

// The C library's allocator under its own names, so the stand-ins below and
// operator new reach it without passing through each other.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void __libc_free (void*);
#endif

namespace testing_support
{
namespace
{
// Head of this thread's chain. Work on other threads leaves it untouched, and its constant
// initialiser means malloc can read it without running any set-up code.
thread_local ScopedAllocationCounter* activeCounter = nullptr;
}

ScopedAllocationCounter::ScopedAllocationCounter (bool countMalloc) noexcept
    : previous (activeCounter), includesMalloc (countMalloc)
{
    activeCounter = this;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    activeCounter = previous;
}

void ScopedAllocationCounter::counted (ScopedAllocationCounter& c) noexcept
{
    if (c.count++ == 0)
    {
        // The unwinder may allocate on its first use: nothing counts meanwhile.
        auto* const armed = activeCounter;
        // Clearing the head hides the whole chain, outer counters included. The walk that called
        // this still goes on, since it follows its own pointer.
        activeCounter = nullptr;
        c.firstStackDepth = ::backtrace (c.firstStack, maxStackFrames);
        activeCounter = armed;
    }
}

std::string ScopedAllocationCounter::firstAllocationStack() const
{
    std::string text;

    if (firstStackDepth <= 0)
        return text;

    if (char** lines = ::backtrace_symbols (firstStack, firstStackDepth))
    {
        for (int i = 0; i < firstStackDepth; ++i)
            text.append (lines[i]).append ("\n");

        // The array and its strings are one block, so a single free releases them all.
        std::free (lines);
    }

    return text;
}

void ScopedAllocationCounter::noteAllocation() noexcept
{
    for (auto* c = activeCounter; c != nullptr; c = c->previous)
        counted (*c);
}

void ScopedAllocationCounter::noteDeallocation() noexcept
{
    for (auto* c = activeCounter; c != nullptr; c = c->previous)
        ++c->frees;
}

void ScopedAllocationCounter::noteMallocAllocation() noexcept
{
    // Each counter decides for itself: with an outer one made with false and an inner one with
    // true, a malloc raises only the inner tally.
    for (auto* c = activeCounter; c != nullptr; c = c->previous)
        if (c->includesMalloc)
            counted (*c);
}

void ScopedAllocationCounter::noteMallocDeallocation() noexcept
{
    for (auto* c = activeCounter; c != nullptr; c = c->previous)
        if (c->includesMalloc)
            ++c->frees;
}

bool ScopedAllocationCounter::countsMalloc() noexcept
{
    return KETTLERUN_COUNT_MALLOC != 0;
}
} // namespace testing_support

namespace
{
void* allocate (std::size_t size)
{
    testing_support::ScopedAllocationCounter::noteAllocation();

#if KETTLERUN_COUNT_MALLOC
    // A zero-size new must still give a non-null pointer, while malloc (0) may return null, which
    // would end in bad_alloc here.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
#else
    if (void* p = std::malloc (size == 0 ? 1 : size))
#endif
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    testing_support::ScopedAllocationCounter::noteAllocation();
    const auto align = static_cast<std::size_t> (alignment);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: size 100 at alignment 64
    // gives 163 / 64 * 64 = 128.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;

    if (void* p = std::aligned_alloc (align, rounded))
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    // Deleting null is legal and frees nothing, so it is not counted.
    if (p != nullptr)
        testing_support::ScopedAllocationCounter::noteDeallocation();

#if KETTLERUN_COUNT_MALLOC
    __libc_free (p);
#else
    std::free (p);
#endif
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The throw must not leave a noexcept function, so failure becomes null. The attempt has been
    // counted by then.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }

#if KETTLERUN_COUNT_MALLOC
// Stand-ins for the C library's allocator, counted only by counters that ask.
// The executable exports them, so a module loaded into the tests calls them too.
extern "C" void* malloc (std::size_t size)
{
    testing_support::ScopedAllocationCounter::noteMallocAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    testing_support::ScopedAllocationCounter::noteMallocAllocation();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    // Counts as one allocation whether or not the block moves, and adds nothing to the
    // deallocations.
    testing_support::ScopedAllocationCounter::noteMallocAllocation();
    return __libc_realloc (p, size);
}

extern "C" void free (void* p)
{
    if (p != nullptr)
        testing_support::ScopedAllocationCounter::noteMallocDeallocation();

    __libc_free (p);
}
#endif
