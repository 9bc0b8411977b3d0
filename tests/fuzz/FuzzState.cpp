// Saved-state bytes from a host: restored, saved again and restored once more.
#include "FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzzProcessor();
    processor.setStateInformation (data, (int) std::min (size, (size_t) std::numeric_limits<int>::max()));
    checkParameters (processor);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    checkParameters (processor);

    // What was restored must save to bytes that restore.
    juce::MemoryBlock again;
    processor.getStateInformation (again);
    if (again != saved)
        __builtin_trap();

    return 0;
}
