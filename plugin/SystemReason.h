#pragma once

#include <juce_core/juce_core.h>

// The system's text for an errno value, in English like the sentences around it whatever the
// host's locale (and safe while other threads fail too).
juce::String systemReason (int error);
