#pragma once

#include <cstddef>

// Counts the heap allocations made on the calling thread (global operator new is replaced for the
// whole engine test binary), so a test can show that audio processing allocates nothing.
namespace allocations
{
std::size_t madeOnThisThread() noexcept;

struct Scope
{
    std::size_t start = madeOnThisThread();
    std::size_t count() const noexcept { return madeOnThisThread() - start; }
};
} // namespace allocations
