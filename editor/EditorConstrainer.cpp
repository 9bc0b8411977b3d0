/*
 * Fits every resize of the editor window to the design aspect through editorSize::constrain. The
 * base class's maximum width holds the current limit, which setWidthLimit writes and checkBounds
 * reads back, so there is no second copy to keep in step.
 */
#include "editor/EditorConstrainer.h"

#include "editor/EditorSizing.h"

namespace ov
{
namespace size = editorSize;

EditorConstrainer::EditorConstrainer()
{
    setWidthLimit (size::maxWidth);
}

void EditorConstrainer::setWidthLimit (int limit)
{
    setSizeLimits (size::minWidth, size::minHeight, limit, size::heightFor (limit));
}

void EditorConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>&,
                                     bool stretchingTop, bool stretchingLeft, bool stretchingBottom, bool stretchingRight)
{
    // A corner drag counts as a width change; only a pure top or bottom drag derives the width
    // from the height.
    const bool heightOnly = (stretchingTop || stretchingBottom) && ! (stretchingLeft || stretchingRight);
    const auto fitted = size::constrain ({ bounds.getWidth(), bounds.getHeight() }, heightOnly, getMaximumWidth());
    // The edge that is not dragged stays where it was.
    const int x = stretchingLeft ? previous.getRight() - fitted.width : bounds.getX();
    const int y = stretchingTop ? previous.getBottom() - fitted.height : bounds.getY();
    bounds = { x, y, fitted.width, fitted.height };
}
} // namespace ov
