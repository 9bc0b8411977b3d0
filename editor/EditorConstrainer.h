#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ov
{
// Keeps the editor on the design aspect with exactly the integer heights of editorSize, within
// the current width limit. No fixed aspect ratio is set: JUCE's own (here and in the VST3
// wrapper's size check) works from the height in floating point, so a stored 1300 x 771 came
// back as 1299 x 771, and the limit 1118 x 663 as 1117 x 663.
class EditorConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    EditorConstrainer();

    void setWidthLimit (int limit);

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                      bool stretchingTop, bool stretchingLeft, bool stretchingBottom, bool stretchingRight) override;
};
} // namespace ov
