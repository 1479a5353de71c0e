#include "ui/look/CustomMenuItem.h"

#include "ui/look/StyleSheet.h"

CustomMenuItem::CustomMenuItem (const juce::DrawablePath& iconToShow, const juce::String& textToShow, bool isTicked)
    : juce::PopupMenu::CustomComponent (true),
      icon (iconToShow),
      text (textToShow),
      ticked (isTicked)
{
    icon.setStrokeThickness (1.0f);
}

namespace
{
constexpr int customMenuItemWidth = 100, customMenuItemHeight = 25;
constexpr int customMenuItemTextMargin = 12; // kept clear right of the text
} // namespace

void CustomMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealHeight = customMenuItemHeight;
    idealWidth = customMenuItemWidth;

    // The text starts one item height in: a longer one widens the menu rather
    // than running into its edge.
    if (text.isNotEmpty())
        idealWidth = juce::jmax (idealWidth, idealHeight + juce::roundToInt (std::ceil (juce::Font().getStringWidthFloat (text)))
                                                 + customMenuItemTextMargin);
}

// A mouse over it, or any pointer pressing on it; a touch that only rests does not count.
bool CustomMenuItem::isPointedAt() const
{
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        auto* under = source.getComponentUnderMouse();

        if (under == nullptr || (under != this && ! isParentOf (under)))
            continue;

        if (! source.isTouch() || source.isDragging())
            return true;
    }

    return false;
}

void CustomMenuItem::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const juce::Rectangle<float> band (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f);
    const auto outline = findColour (StyleSheet::outlineColorId);

    if (isItemHighlighted() || isPointedAt())
    {
        g.setColour (outline.withAlpha ((juce::uint8) 128));
        g.fillRect (band);
    }

    if (ticked)
    {
        g.setColour (outline.withRotatedHue (0.15f).withAlpha ((juce::uint8) 128));
        g.fillRect (band);
    }

    if (text.isNotEmpty())
    {
        const auto side = (float) juce::jmax (h - 12, 0);
        icon.drawWithin (g, { 6.0f, 6.0f, side, side }, juce::RectanglePlacement::centred, 1.0f);
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (juce::Font()); // the font the ideal width is measured in
        g.drawFittedText (text, h, 0, w - h, h, juce::Justification::topLeft, 1);
    }
    else
    {
        icon.drawWithin (g, { 10.0f, 3.0f, (float) juce::jmax (w - 20, 0), (float) juce::jmax (h - 6, 0) },
                         juce::RectanglePlacement::stretchToFit, 1.0f);
    }
}
