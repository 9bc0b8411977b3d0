/*
 * Takes a picture of the X root window with the external import program and collects the distinct
 * colours in part of such a picture. An unreadable picture gives no colours.
 */
#include "Screenshots.h"

namespace screen
{
bool take (const juce::File& png)
{
    juce::ChildProcess import;
    return import.start (juce::StringArray { "import", "-window", "root", png.getFullPathName() })
           && import.waitForProcessToFinish (20000) && png.existsAsFile();
}

Colours coloursIn (const juce::File& png, juce::Rectangle<int> area)
{
    const auto image = juce::ImageFileFormat::loadFrom (png);
    Colours colours;
    if (! image.isValid())
        return colours;
    // Keeps the pixel reads inside the picture; an area wholly outside it leaves both loops empty.
    area = area.getIntersection (image.getBounds());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
            colours.seen.insert (pixels.getPixelColour (x, y).getARGB());
    colours.count = colours.seen.size();
    return colours;
}
} // namespace screen
