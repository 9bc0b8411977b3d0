#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

// The stand-alone test programs log one line per check and exit non-zero when any failed.
inline int failures = 0;

inline void check (bool ok, const juce::String& what)
{
    std::cout << (ok ? "ok   " : "FAIL ") << what << std::endl;
    failures += ok ? 0 : 1;
}
