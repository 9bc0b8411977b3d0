/*
 * Passes the heap requests of the test binary through noteAllocation, which raises a per-thread
 * tally while at least one AllocationCounter is open on that thread. The malloc wrappers and the
 * operator new forms count first and then call the real allocator. A counter remembers the tally
 * at its construction and reports the difference.
 */
#include "support/AllocationCounter.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

// The test binaries link with --wrap for malloc, calloc and realloc (tests/CMakeLists.txt), so
// JUCE's heap blocks are seen too; operator new goes straight to the real malloc and counts once.
extern "C"
{
    // With --wrap the linker sends calls of malloc to __wrap_malloc and resolves __real_malloc to
    // the library's own function, so these names must keep their exact spelling.
    void* __real_malloc (std::size_t);
    void* __real_calloc (std::size_t, std::size_t);
    void* __real_realloc (void*, std::size_t);
}

namespace
{
// A depth rather than a flag, so that counters can nest. Both variables start from constants, so
// touching them inside malloc runs no constructor.
thread_local int openCounters = 0;
// Never reset, since open counters rely on differences.
thread_local long allocations = 0;

void noteAllocation() noexcept
{
    if (openCounters > 0)
        ++allocations;
}

// A request for zero bytes becomes one byte, because malloc (0) may return null and orThrow would
// take that for a failure.
void* allocate (std::size_t size) noexcept
{
    noteAllocation();
    return __real_malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    noteAllocation();
    // posix_memalign refuses alignments below the size of a pointer, so 4 becomes 8 on a 64-bit
    // system.
    const auto align = std::max ((std::size_t) alignment, sizeof (void*));
    void* p = nullptr;
    return posix_memalign (&p, align, size == 0 ? 1 : size) == 0 ? p : nullptr;
}

// Keeps the throw out of the allocators, so that they serve both the throwing and the nothrow
// forms of operator new.
template <typename Pointer>
Pointer orThrow (Pointer p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

namespace testsupport
{
// The tally is per thread, so a counter has to be created, read and destroyed on the same thread.
AllocationCounter::AllocationCounter()
    : startCount (allocations)
{
    ++openCounters;
}

AllocationCounter::~AllocationCounter()
{
    --openCounters;
}

// May be read while the counter is open: a start of 3 and a tally of 5 give 2. Allocations made
// under a nested counter are included.
long AllocationCounter::count() const
{
    return allocations - startCount;
}
} // namespace testsupport

extern "C"
{
    void* __wrap_malloc (std::size_t size)
    {
        noteAllocation();
        return __real_malloc (size);
    }

    void* __wrap_calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __real_calloc (count, size);
    }

    // Counts each call as one, even when the block shrinks or stays in place.
    void* __wrap_realloc (void* p, std::size_t size)
    {
        noteAllocation();
        return __real_realloc (p, size);
    }
}

// clang-format off
void* operator new (std::size_t size) { return orThrow (allocate (size)); }
void* operator new[] (std::size_t size) { return orThrow (allocate (size)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return orThrow (allocateAligned (size, a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return orThrow (allocateAligned (size, a)); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (size, a); }

// Blocks from malloc and from posix_memalign are both released with free, so the delete forms need
// no distinction by size or alignment.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
// clang-format on
