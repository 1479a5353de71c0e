/*
 * Paints button backgrounds, chooser arrows and component frames from a component's colours and
 * state. The two button entry points differ only in the colour they pick; both settle the lit
 * state with isButtonLit and leave the drawing to paintButtonBackground. That one tones the
 * colour, then turns its hue by position so neighbouring buttons differ slightly. The functions
 * keep no state between calls.
 */
#include "ui/look/Painters.h"

#include "ui/look/StyleSheet.h"

using juce::Colour;

// The position is the one within the parent: x = 300 and y = 450 give 750 / 15000 = 0.05 of a full
// turn.
juce::Colour hueShiftedByPosition (Colour colour, const juce::Component& c)
{
    return colour.withRotatedHue ((float) (c.getX() + c.getY()) / 15000.0f);
}

bool isButtonLit (const juce::Component& component, bool toggled)
{
    return toggled || component.getProperties().contains ("alwaysOn");
}

void paintButtonBackground (juce::Graphics& g, juce::Component& component, Colour colour,
                            bool highlighted, bool lit)
{
    const auto w = component.getWidth();
    const auto h = component.getHeight();

    if (w < 10 || h < 10)
        return;

    // Capped before the boosts, so that a bright colour still leaves room for the states to show.
    // At the cap of 0.5, an enabled unlit button gets (0.5 + 0.2) * 0.75 = 0.525; enabled,
    // highlighted and lit adds up to 1.1, which the second clamp brings to 1.
    auto b = juce::jlimit (0.0f, 0.5f, colour.getBrightness());
    auto s = juce::jlimit (0.0f, 0.3f, colour.getSaturation());
    auto a = juce::jlimit (0.0f, 0.6f, colour.getFloatAlpha());

    if (highlighted)
        b += 0.2f;

    if (component.isEnabled())
        b += 0.2f;

    if (lit)
    {
        s += 0.4f;
        b += 0.2f;
    }
    else
    {
        a *= 0.5f;
        b *= 0.75f;
    }

    b = juce::jlimit (0.0f, 1.0f, b);
    s = juce::jlimit (0.0f, 0.7f, s);
    const auto fill = hueShiftedByPosition (colour.withBrightness (b).withSaturation (s).withAlpha (a), component);

    juce::Path shape;
    const juce::Rectangle<float> area (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f);

    if ((bool) component.getProperties().getWithDefault ("square", false))
        shape.addRectangle (area);
    else
        shape.addRoundedRectangle (area, (float) (h / 3 - 2));

    // The radial gradient is centred on the top left corner and reaches its darker end at the
    // bottom right. The outline repeats it with a much darker end, so the edge stands out more
    // towards that corner.
    g.setGradientFill (juce::ColourGradient (fill, 0.0f, 0.0f,
                                             fill.withMultipliedBrightness (0.7f), (float) w, (float) h, true));
    g.fillPath (shape);

    g.setGradientFill (juce::ColourGradient (fill, 0.0f, 0.0f,
                                             fill.withMultipliedBrightness (0.3f), (float) w, (float) h, true));
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

void drawButtonBackground (juce::Graphics& g, juce::Component& component,
                           bool highlighted, bool down, bool toggled)
{
    const auto colour = component.findColour (down ? juce::TextButton::buttonOnColourId
                                                   : juce::TextButton::buttonColourId);
    paintButtonBackground (g, component, colour, highlighted, isButtonLit (component, toggled));
}

void drawButtonBackgroundInButtonColour (juce::Graphics& g, juce::Component& component,
                                         bool highlighted, bool /*down*/, bool toggled)
{
    paintButtonBackground (g, component, component.findColour (juce::TextButton::buttonColourId),
                           highlighted, isButtonLit (component, toggled));
}

void drawChooserArrows (juce::Graphics& g, juce::Rectangle<float> area, Colour colour)
{
    const auto m = juce::jmin (area.getWidth(), area.getHeight());
    const auto left = area.getRight() - m;
    const auto top = area.getY();
    // Maps the unit square onto the arrow square. For an area of 100 × 20 at the origin, m is 20
    // and left is 80, so the upper tip lands at (90, 5).
    auto at = [&] (float x, float y) { return juce::Point<float> (left + x * m, top + y * m); };

    juce::Path arrows;
    arrows.addTriangle (at (0.5f, 0.25f), at (0.7f, 0.45f), at (0.3f, 0.45f));
    arrows.addTriangle (at (0.5f, 0.75f), at (0.7f, 0.55f), at (0.3f, 0.55f));

    g.setColour (colour);
    g.fillPath (arrows);
}

void drawShadedBackground (juce::Graphics& g, juce::Component& c)
{
    const auto w = c.getWidth();
    const auto h = c.getHeight();

    if (w < 8 || h < 8)
        return;

    const auto base = c.findColour (StyleSheet::controlColorId);
    auto a = base.withMultipliedBrightness (0.5f);
    // The hue turns with the width here, not the position: 150 pixels give 0.01 of a turn.
    auto b = base.withRotatedHue ((float) w / 15000.0f);

    bool mouseInside = false;

    for (auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        auto* under = source.getComponentUnderMouse();

        // A pointer over a child counts as over c. A touch counts only while it is pressed, since
        // a finger has no hovering state.
        if (under != nullptr && (under == &c || c.isParentOf (under))
            && (source.isDragging() || ! source.isTouch()))
        {
            mouseInside = true;
            break;
        }
    }

    if (mouseInside)
    {
        a = a.withMultipliedBrightness (1.2f);
        b = b.withMultipliedBrightness (1.25f);
    }

    // True also when a child has the focus. The factors multiply with those for the mouse, so a
    // focused component under the mouse is brightest.
    if (c.hasKeyboardFocus (true))
    {
        b = b.withMultipliedBrightness (1.5f);
        a = a.withMultipliedBrightness (1.4f);
    }

    g.setGradientFill (juce::ColourGradient (a, 0.0f, 0.0f, b, (float) w, 2.0f * (float) h / 3.0f, true));
    juce::Path frame;
    // The half-pixel inset centres the one-pixel stroke on the outermost pixels; on whole
    // coordinates it would be blurred and half clipped.
    frame.addRectangle (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f);
    g.strokePath (frame, juce::PathStrokeType (1.0f));
}
