/*
 * Builds Hann windows and hands out one shared table per size from a mutex-guarded cache of weak
 * pointers, which keep no table alive.
 */
#include "engine/core/HannWindow.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace ov
{
namespace
{
    std::shared_ptr<HannWindow> makeWindow (int size)
    {
        auto window = std::make_shared<HannWindow>();
        window->table.resize ((size_t) size);

        // At size 1 the only value is 0, and the floor under the sum then prevents a division by
        // zero.
        auto sum = 0.0f;
        for (int i = 0; i < size; ++i)
        {
            window->table[(size_t) i] = 0.5f * (1.0f - std::cos (6.2831855f * (float) i / (float) size));
            sum += window->table[(size_t) i];
        }

        // The periodic window sums to N / 2, so this is 4 / N.
        window->norm = 2.0f / std::max (sum, 1.0e-9f);
        return window;
    }
} // namespace

std::shared_ptr<const HannWindow> HannWindow::shared (int size)
{
    static std::mutex mutex;
    static std::map<int, std::weak_ptr<HannWindow>> cache;

    const std::scoped_lock lock (mutex);
    auto& entry = cache[size];

    if (auto live = entry.lock())
        return live;

    // Built under the lock, so two threads asking for one size get one table.
    auto window = makeWindow (size);
    entry = window;
    return window;
}
} // namespace ov
