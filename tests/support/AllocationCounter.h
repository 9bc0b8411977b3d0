#pragma once

namespace testsupport
{
// Counts the heap allocations (operator new and malloc, calloc, realloc) that the calling thread
// makes while the counter lives, so a test can prove that a real-time path allocates nothing.
// Other threads, such as JUCE's timers, are not counted.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    long count() const;

private:
    long startCount;
};
} // namespace testsupport
