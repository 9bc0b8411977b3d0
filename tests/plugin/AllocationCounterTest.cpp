#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>
#include <thread>

#include "support/AllocationCounter.h"

TEST (AllocationCounter, SeesNewAndJuceHeapBlocksOnThisThreadOnly)
{
    testsupport::AllocationCounter counter;
    EXPECT_EQ (counter.count(), 0);

    auto p = std::make_unique<int> (1);
    EXPECT_EQ (counter.count(), 1);

    juce::AudioBuffer<float> buffer (2, 64); // a HeapBlock: malloc, not new
    EXPECT_EQ (counter.count(), 2);

    // The thread's start-up state is allocated here; what the thread allocates is not counted.
    std::thread ([]
                 { auto q = std::make_unique<int> (2); })
        .join();
    EXPECT_EQ (counter.count(), 3);
}
