#pragma once

#include "engine/core/VectorDispatch.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vectorpaths
{
// Runs a check once with the portable loops and, where the processor has it, once with AVX2.
template <typename Check>
void onEveryPath (Check check)
{
    for (bool avx2 : { false, true })
    {
        if (avx2 && ! ov::vec::avx2Available())
            continue;
        ov::vec::useAvx2 (avx2);
        SCOPED_TRACE (avx2 ? "AVX2" : "portable");
        check();
    }
    ov::vec::useAvx2 (true);
}

// What produce () gives on the portable path and on the AVX2 path; the second is empty where
// the processor has no AVX2.
template <typename Produce>
std::pair<std::vector<float>, std::vector<float>> resultsOfBothPaths (Produce produce)
{
    std::vector<float> results[2];
    onEveryPath ([&]
                 { results[ov::vec::usingAvx2() ? 1 : 0] = produce(); });
    return { std::move (results[0]), std::move (results[1]) };
}
} // namespace vectorpaths
