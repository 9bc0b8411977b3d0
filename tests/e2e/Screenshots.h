#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the X screen shows: a picture of the root window, and the colours of one area of it.
namespace screen
{
struct Colours
{
    size_t count = 0;
    std::set<juce::uint32> seen;
    bool has (juce::uint32 argb) const { return seen.count (argb) > 0; }
};

bool take (const juce::File& png);
// Every second pixel of the area, both ways.
Colours coloursIn (const juce::File& png, juce::Rectangle<int> area);
} // namespace screen
