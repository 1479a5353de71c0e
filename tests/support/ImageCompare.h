// Pixel comparison of rendered images, for tests that check what a painter drew.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace testing_support
{
// Same size and every pixel equal, outside the area left out (empty: none).
inline bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> leftOut = {})
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! leftOut.contains (x, y) && a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace testing_support
