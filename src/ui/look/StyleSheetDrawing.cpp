// The style sheet's drawing of the framework's controls.
#include "ui/look/StyleSheet.h"

#include "ui/look/Painters.h"

using juce::Colour;

namespace
{
// A component's colour without asking its parents: its own, else its look-and-feel's.
Colour ownColourOf (const juce::Component& c, int id)
{
    // The false stops the search from climbing to parent components, so a colour set on an
    // enclosing panel does not reach the control. An id that neither the component nor its
    // look-and-feel knows ends in a debug assertion and black.
    return c.findColour (id, false);
}

// The amount is a fraction of a full turn round the colour wheel: 0.1 turns the hue by 36 degrees.
// Saturation, brightness and alpha stay as they are, so a pure grey comes out unchanged.
Colour withHueTurnedBy (Colour colour, float amount)
{
    return colour.withRotatedHue (amount);
}
} // namespace

//==============================================================================
int StyleSheet::getDefaultScrollbarWidth()
{
    return 10;
}

// Paints in layers, and the order matters: background, slot, slot shading, thumb, shading on the
// thumb's far half, then its outline. The thumb's start and size are measured along the bar in the
// same coordinates as x and y, so x or y is added just for the direction across the bar.
void StyleSheet::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                                bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                bool /*isMouseOver*/, bool /*isMouseDown*/)
{
    // fillAll covers the whole clip region, not just the x, y, width, height area, so it has to
    // come before the other layers.
    g.fillAll (ownColourOf (scrollbar, juce::ScrollBar::backgroundColourId));

    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    // The slot keeps a margin of one pixel on both sides, and half its remaining thickness as
    // corner radius makes its ends semicircles. At the default width of 10 that is a slot 8 wide
    // with a radius of 4.
    const auto thickness = isScrollbarVertical ? fw - 2.0f : fh - 2.0f;

    juce::Path slot;
    slot.addRoundedRectangle (fx + 1.0f, fy + 1.0f, fw - 2.0f, fh - 2.0f, thickness * 0.5f);

    juce::Path thumb;

    // With no thumb to show, the path stays empty and the drawing stops after the slot.
    if (thumbSize > 0)
    {
        const auto start = (float) thumbStartPosition, size = (float) thumbSize;

        // The thumb is inset two pixels on every side. In a vertical bar 10 wide, a start of 20
        // and a size of 50 give a thumb 6 wide with corner radius 3, running from 22 to 68.
        if (isScrollbarVertical)
            thumb.addRoundedRectangle (fx + 2.0f, start + 2.0f, fw - 4.0f, size - 4.0f, (fw - 4.0f) * 0.5f);
        else
            thumb.addRoundedRectangle (start + 2.0f, fy + 2.0f, size - 4.0f, fh - 4.0f, (fh - 4.0f) * 0.5f);
    }

    const auto thumbColour = ownColourOf (scrollbar, juce::ScrollBar::thumbColourId);
    Colour trackTop, trackBottom;

    // A track colour set on the scrollbar or on this sheet gives a flat track. With neither, the
    // track is a shade of the thumb colour, so it follows whatever thumb colour is in force.
    if (scrollbar.isColourSpecified (juce::ScrollBar::trackColourId)
        || isColourSpecified (juce::ScrollBar::trackColourId))
    {
        trackTop = trackBottom = ownColourOf (scrollbar, juce::ScrollBar::trackColourId);
    }
    else
    {
        // Black is laid over the thumb colour at about 27 percent for the near edge and about 10
        // percent for the far one. In a vertical bar the "top" colour is therefore the left edge.
        trackTop = thumbColour.overlaidWith (Colour (0x44000000));
        trackBottom = thumbColour.overlaidWith (Colour (0x19000000));
    }

    // Gradients run across the bar: from its edge to a fraction of its thickness.
    auto across = [&] (Colour c1, float from, Colour c2, float to)
    {
        // The fractions count from the bar's near edge. In a vertical bar at x 0 and 10 wide, a
        // range of 0.0 to 0.7 runs from x 0 to x 7, and beyond either end the nearer colour simply
        // continues.
        if (isScrollbarVertical)
            return juce::ColourGradient (c1, fx + from * fw, 0.0f, c2, fx + to * fw, 0.0f, false);

        return juce::ColourGradient (c1, 0.0f, fy + from * fh, c2, 0.0f, fy + to * fh, false);
    };

    g.setGradientFill (across (trackTop, 0.0f, trackBottom, 0.7f));
    g.fillPath (slot);

    // A second pass over the slot fades in a faint shadow from 60 percent of the thickness to the
    // far edge. Being transparent at its start, it leaves the rest of the track as painted above.
    g.setGradientFill (across (Colour (0x00000000), 0.6f, Colour (0x19000000), 1.0f));
    g.fillPath (slot);

    if (thumbSize <= 0)
        return;

    g.setColour (thumbColour);
    g.fillPath (thumb);

    {
        // The narrowed clip region must end with this block, or the outline drawn afterwards would
        // appear on one half of the thumb only.
        juce::Graphics::ScopedSaveState save (g);

        // Subtracting the half from the whole keeps the odd pixel: for a width of 11 the clip
        // starts at 5 and is 6 wide, so it reaches the far edge.
        if (isScrollbarVertical)
            g.reduceClipRegion (juce::Rectangle<int> (x + width / 2, y, width - width / 2, height));
        else
            g.reduceClipRegion (juce::Rectangle<int> (x, y + height / 2, width, height - height / 2));

        g.setGradientFill (across (Colour (0x10000000), 0.6f, Colour (0x00000000), 1.0f));
        g.fillPath (thumb);
    }

    // Black at about 30 percent, so the outline darkens whatever thumb colour lies beneath it
    // instead of needing a colour of its own.
    g.setColour (Colour (0x4c000000));
    g.strokePath (thumb, juce::PathStrokeType (0.4f));
}

//==============================================================================
juce::Font StyleSheet::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text takes 70 percent of the button's height, capped at 16: a height of 20 gives 14, and
    // from a height of 23 upwards the cap applies.
    return juce::Font (juce::jmin ((float) buttonHeight * 0.7f, 16.0f));
}

// The leading :: picks the free function; without it the lookup would stop at this member of the
// same name. The background colour passed in is ignored, and the toggle state is added from the
// button.
void StyleSheet::drawButtonBackground (juce::Graphics& g, juce::Button& button, const Colour&,
                                       bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    ::drawButtonBackground (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown,
                            button.getToggleState());
}

void StyleSheet::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();

    // Text is inset by 4 pixels on each side, so buttons of 11 pixels or less in either direction
    // get none. This also keeps the width and height passed below at 4 or more.
    if (w <= 11 || h <= 11)
        return;

    // The "on" text colour serves both toggle states; the off colour is not consulted here.
    auto colour = hueShiftedByPosition (ownColourOf (button, juce::TextButton::textColourOnId), button);

    // withAlpha replaces the alpha instead of scaling it, so disabled text is exactly half opaque
    // even if its colour was set fainter or stronger.
    if (! button.isEnabled())
        colour = colour.withAlpha (0.5f);

    g.setFont (getTextButtonFont (button, h));
    g.setColour (colour);
    g.drawFittedText (button.getButtonText(), 4, 4, w - 8, h - 8, juce::Justification::centred, 2);
}

void StyleSheet::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();

    // There is no tick box: the state shows solely in the colour shared by frame and text, gold
    // when on, a faint and half-saturated text colour when off. Mouse-over, pressed and disabled
    // states do not change the look.
    const auto colour = button.getToggleState()
                            ? Colour (0xffffd700)
                            : ownColourOf (button, textColorId).withAlpha (0.33f).withMultipliedSaturation (0.5f);

    g.setColour (colour);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 5.0f, 0.7f);
    // Three quarters of the height, capped at 12, which is reached at a height of 16.
    g.setFont (juce::Font (juce::jmin ((float) h * 0.75f, 12.0f)));
    g.drawFittedText (button.getButtonText(), 0, 0, w, h, juce::Justification::centred, 10);
}

void StyleSheet::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool)
{
    // Mouse state is read from the button itself, not from the two unnamed flags.
    const bool on = button.getToggleState();
    ::drawButtonBackground (g, button, button.isMouseOver(), button.isMouseButtonDown(), on);

    // The on state's normal image is the shown image when it is none of the off images.
    auto* normal = button.getNormalImage();
    auto* shown = button.getCurrentImage();
    auto* image = normal;

    if (on && shown != nullptr && shown != normal && shown != button.getOverImage()
        && shown != button.getDownImage())
        image = shown;

    // The cast yields null both for a missing image and for a drawable that is not a plain shape,
    // such as a bitmap or a group. Those keep their own colours, and just the background is
    // painted for them.
    auto* shape = dynamic_cast<juce::DrawableShape*> (image);

    if (shape == nullptr)
        return;

    // The wrap at 1 moves the icon's brightness away from the background's. A background of 0.2
    // gives k 0.53 and an off icon of 0.624; a background of 0.8 wraps to 0.13 and gives 0.304.
    // The on state compresses the range towards the bright end, 0.718 for the first case.
    const auto k = std::fmod (findColour (backgroundColorId).getBrightness() + 0.33f, 1.0f);
    const auto grey = on ? k * 0.6f + 0.4f : k * 0.8f + 0.2f;
    // The seed colour comes from the application's default look-and-feel, not from this sheet, so
    // that object has to know the id. A bright seed flips the result: 0.624 becomes 0.376.
    const bool lightScheme = getDefaultLookAndFeel().findColour (seedColorId).getBrightness() >= 0.5f;
    const auto strokeBrightness = lightScheme ? 1.0f - grey : grey;

    // This recolours the button's own drawable while painting, so the change outlasts this call.
    // withBrightness sets a value and does not scale the old one, so repeated painting does not
    // compound.
    shape->setStrokeFill (shape->getStrokeFill().colour.withBrightness (strokeBrightness));
    // Working on a copy of the stroke type keeps its joint and end styles and changes the
    // thickness alone.
    auto stroke = shape->getStrokeType();
    stroke.setStrokeThickness (1.5f);
    shape->setStrokeType (stroke);
    // Half a turn away from the stroke's brightness, then lifted to at least 0.2, keeps the fill
    // apart from the outline: a stroke of 0.624 gives a fill of about 0.3.
    shape->setFill (shape->getFill().colour.withBrightness (std::fmod (strokeBrightness + 0.5f, 1.0f) * 0.8f + 0.2f));
}

//==============================================================================
void StyleSheet::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    // A disabled editor takes the panel colour, so it blends into panels instead of looking like a
    // field to type in.
    g.fillAll (editor.isEnabled() ? ownColourOf (editor, juce::TextEditor::backgroundColourId)
                                  : ownColourOf (editor, panelColorId));
}

// Disabled is tested first, so such an editor gets its plain outline at half alpha whatever the
// focus. The focus colour is for editors that can be typed into; a read-only one keeps the plain
// outline. Focus held by a child component of the editor counts too.
void StyleSheet::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    auto colour = ownColourOf (editor, juce::TextEditor::outlineColourId);

    if (! editor.isEnabled())
        colour = colour.withAlpha (0.5f);
    else if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
        colour = ownColourOf (editor, juce::TextEditor::focusedOutlineColourId);

    g.setColour (colour);
    g.drawRect (0, 0, width, height, 1);
}

// The triangle is built in a unit square, pointing down when open and right when closed, and
// scaled into the box afterwards.
void StyleSheet::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                           Colour backgroundColour, bool isOpen, bool isMouseOver)
{
    juce::Path triangle;

    if (isOpen)
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    // An area of 16 by 16 leaves a box of 12 by 8. Since proportions are kept, the triangle
    // becomes 8 by 8, centred in that box.
    const auto box = area.reduced (2.0f, area.getHeight() * 0.25f);
    g.setColour (backgroundColour.contrasting()
                     .withAlpha (isMouseOver ? 0.8f : 0.5f)
                     .withBrightness (0.5f));
    g.fillPath (triangle, triangle.getTransformToScaleToFit (box, true));
}

void StyleSheet::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window,
                               const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    LookAndFeel_V4::drawAlertBox (g, window, textArea, layout);
}

//==============================================================================
void StyleSheet::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    // Bigger menus get a stronger hue turn: 200 by 300 gives 550 / 15000, about 0.037 of a turn or
    // 13 degrees.
    const auto shift = (w + h) * 1.1f / 15000.0f;

    // The gradient is radial, centred on the top left corner, with a radius that reaches the
    // bottom right one, where the turned colour is fully reached.
    g.setGradientFill (juce::ColourGradient (findColour (panelColorId), 0.0f, 0.0f,
                                             withHueTurnedBy (findColour (backgroundColorId).darker (0.4f), shift), w, h, true));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    const auto edge = findColour (outlineColorId);
    g.setGradientFill (juce::ColourGradient (edge, 0.0f, 0.0f, withHueTurnedBy (edge, shift), w, h, true));
    // The half-pixel inset keeps the one-pixel stroke wholly inside the component, where it would
    // otherwise be cut in half at the edges.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             const juce::String& sectionName)
{
    // The turn grows with the header's position, so headers further down differ slightly: x 0 and
    // y 300 give 0.01 of a turn. Background and text use the same turn.
    const auto shift = (float) (area.getX() / 2 + area.getY() / 2) / 15000.0f;

    g.setColour (withHueTurnedBy (findColour (panelColorId), shift));
    g.fillRect (area);

    g.setFont (getPopupMenuFont().boldened());
    g.setColour (withHueTurnedBy (findColour (juce::PopupMenu::headerTextColourId), shift));
    // Text starts 12 pixels in and stops 4 short of the right edge. Bottom alignment within the
    // upper 80 percent lifts it off the lower edge: in a header 20 high the text box is 16 high.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

//==============================================================================
void StyleSheet::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                               juce::ComboBox& box)
{
    // Just the background and arrows are painted here; the chosen text belongs to the combo box's
    // own label and goes through drawLabel.
    g.fillAll (ownColourOf (box, backgroundColorId));

    auto arrows = ownColourOf (box, textColorId);

    // Multiplying keeps any transparency the colour already has, unlike withAlpha, which would
    // overwrite it.
    if (! box.isEnabled())
        arrows = arrows.withMultipliedAlpha (0.3f);

    drawChooserArrows (g, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), arrows);
}

// drawLabel takes its text from here, so masking happens at painting and the label's stored text
// is untouched.
juce::String StyleSheet::labelTextToShow (const juce::Label& label)
{
    // A password is never shown in the clear, whatever the text says; a placeholder
    // is words, so that "password" can be told from "confirm".
    const auto text = label.getText();

    // Masking hangs on the component name, in any letter case, so renaming such a label would
    // reveal its text. A label without the placeholder property reads as false and is masked.
    if (! label.getName().containsIgnoreCase ("password") || (bool) label.getProperties()[showsPlaceholderProperty])
        return text;

    // One star stands for one character, so "abc" becomes "***" and an empty text stays empty.
    return juce::String::repeatedString ("*", text.length());
}

void StyleSheet::drawLabel (juce::Graphics& g, juce::Label& labelToDraw)
{
    const auto w = labelToDraw.getWidth();
    const auto h = labelToDraw.getHeight();

    // While a label is being edited its editor shows the text, and painting it here as well would
    // put a second copy underneath.
    if (w < 10 || labelToDraw.isBeingEdited())
        return;

    auto colour = ownColourOf (labelToDraw, textColorId);

    if (! labelToDraw.isEnabled())
        colour = colour.withMultipliedAlpha (0.25f);

    const auto shownText = labelTextToShow (labelToDraw);

    g.setColour (colour);
    g.setFont (labelToDraw.getFont());
    // The line limit is so generous that height is what restricts the text in practice. The jmax
    // keeps it at one or more for labels under 7 pixels high.
    g.drawFittedText (shownText, 3, 3, w - 6, h - 6, labelToDraw.getJustificationType(),
                      juce::jmax (1, h - 6), labelToDraw.getMinimumHorizontalScale());
}

//==============================================================================
void StyleSheet::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                   float sliderPos, float minSliderPos, float maxSliderPos,
                                   const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Two-value styles are painted here; all others go to the base class with their arguments
    // unchanged.
    if (style != juce::Slider::TwoValueHorizontal && style != juce::Slider::TwoValueVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                          style, slider);
        return;
    }

    const bool enabled = slider.isEnabled();
    // The bar fills the middle half of the height: with a height of 40 it starts 10 below y and is
    // 20 high.
    const auto barY = (float) (y + height / 4);
    const auto barH = (float) (height / 2);

    g.setColour (findColour (deepBackgroundColorId).withAlpha (0.5f));
    g.fillRoundedRectangle ((float) x, barY, (float) width, barH, 4.0f);

    const auto textColour = findColour (textColorId);
    g.setColour (textColour.withAlpha (enabled ? 0.5f : 0.25f));
    g.fillRoundedRectangle (minSliderPos, barY, maxSliderPos - minSliderPos, barH, 4.0f);

    g.setColour (enabled ? textColour : textColour.withMultipliedBrightness (0.5f));

    // The end markers come last, so they lie over the selected range, and they span the full
    // height while the bar covers half of it.
    for (auto position : { minSliderPos, maxSliderPos })
        g.drawLine (position, (float) y, position, (float) (y + height), 3.0f);
}

void StyleSheet::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                             float, float, float,
                                             const juce::Slider::SliderStyle, juce::Slider& slider)
{
    // The groove is slightly thinner than the thumb's radius: a radius of 12 gives a groove 10
    // thick.
    const auto r = (float) getSliderThumbRadius (slider) - 2.0f;
    const auto track = ownColourOf (slider, juce::Slider::trackColourId);
    // Black over the track colour makes the near edge look sunken; a disabled slider gets a much
    // weaker shade and so looks flatter.
    const auto top = track.overlaidWith (juce::Colours::black.withAlpha (slider.isEnabled() ? 0.5f : 0.13f));
    const auto bottom = track.overlaidWith (Colour (0x14000000));

    juce::Path groove;

    if (slider.isHorizontal())
    {
        // Centred across the slider: for a height of 40 and r of 10 the groove starts 15 below y.
        // It also extends by half of r past both ends, so the thumb's centre still has groove
        // under it at the extremes.
        const auto iy = (float) y + (float) height * 0.5f - r * 0.5f;
        groove.addRoundedRectangle ((float) x - r * 0.5f, iy, (float) width + r, r, 5.0f);
        g.setGradientFill (juce::ColourGradient (top, 0.0f, iy, bottom, 0.0f, iy + r, false));
    }
    else
    {
        const auto ix = (float) x + (float) width * 0.5f - r * 0.5f;
        groove.addRoundedRectangle (ix, (float) y - r * 0.5f, r, (float) height + r, 5.0f);
        g.setGradientFill (juce::ColourGradient (top, ix, 0.0f, bottom, ix + r, 0.0f, false));
    }

    g.fillPath (groove);
    g.setColour (ownColourOf (slider, outlineColorId));
    g.strokePath (groove, juce::PathStrokeType (0.5f));
}

void StyleSheet::drawLinearSliderThumb (juce::Graphics& g, int, int, int width, int height,
                                        float sliderPos, float, float,
                                        const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The hue turn follows the slider's x within its parent, so neighbouring sliders differ a
    // little: x 300 gives 0.022 of a turn.
    const auto shift = (float) slider.getX() * 1.1f / 15000.0f;
    const auto b = withHueTurnedBy (ownColourOf (slider, backgroundColorId), shift);
    const auto c = withHueTurnedBy (ownColourOf (slider, controlColorId), shift);
    const auto p = withHueTurnedBy (ownColourOf (slider, panelColorId), shift);
    // Here x is the turned text colour, not a coordinate; the position parameters are left unnamed
    // in the signature.
    const auto x = withHueTurnedBy (ownColourOf (slider, textColorId), shift);

    if (style == juce::Slider::LinearHorizontal)
    {
        const auto q = height / 4;
        const auto half = height / 2;
        // Keeps the thumb, 2q wide, inside the slider: at a height of 40 and a width of 200 its
        // centre stays between 10 and 190. The jmax keeps the upper limit from falling below the
        // lower one, which jlimit requires, when the slider is narrower than the thumb.
        const auto cx = juce::jlimit (q, juce::jmax (q, slider.getWidth() - q), (int) sliderPos);
        const auto h = (float) height;

        juce::ColourGradient fill (c, 0.0f, 0.0f, p, 0.0f, h, false);
        fill.addColour (0.3, b);
        fill.addColour (0.6, b);
        g.setGradientFill (fill);
        g.fillRoundedRectangle ((float) (cx - q), 0.0f, (float) half, h, 6.0f);

        // Five grip lines spread round the centre: a height of 40 gives half 20 and step 3, so
        // they sit at -6, -3, 0, 3 and 6. Below a height of 12 the step is 0 and they fall on one
        // another.
        const auto step = half / 6;
        g.setGradientFill (juce::ColourGradient (b, 0.0f, 0.0f, c, 0.0f, h, false));

        for (int i = -2; i <= 2; ++i)
        {
            const auto lineX = (float) (cx + i * step);
            g.drawLine (lineX, 4.0f, lineX, h - 4.0f, 0.7f);
        }

        g.setGradientFill (juce::ColourGradient (x, (float) (cx + q), 0.0f, b, (float) (cx + q), h, true));
        g.drawRoundedRectangle ((float) (cx - q), 1.0f, (float) half, h - 2.0f, 6.0f, 0.5f);
        return;
    }

    // Vertical thumbs follow the slider's value, not the position handed in.
    const auto m = juce::jmin (width, 35);
    // A quarter of the thumb's width is its half height: at the cap of 35, q is 8 and the thumb is
    // 16 high.
    const auto q = m / 4;

    // Leaves when the height has no room for the thumb to move, which also guarantees the jlimit
    // below a lower bound under its upper one.
    if (q >= height - q)
        return;

    // valueToProportionOfLength applies the slider's skew. The proportion is then inverted because
    // y grows downwards: 0.25 on a slider 200 high puts the centre at 150.
    const auto proportion = slider.valueToProportionOfLength (slider.getValue());
    const auto cy = (int) juce::jlimit ((double) q, (double) (height - q),
                                        (1.0 - proportion) * (double) slider.getHeight());
    const auto left = (float) (width / 2 - m / 2);
    const auto fq = (float) q, fm = (float) m, fcy = (float) cy;

    // Two halves meet at the centre line in the same colour b, so the thumb looks like one rounded
    // body lit from above.
    g.setGradientFill (juce::ColourGradient (x, 0.0f, fcy - fq, b, 0.0f, fcy, false));
    g.fillRoundedRectangle (left, fcy - fq, fm, fq, 4.0f);
    g.setGradientFill (juce::ColourGradient (b, 0.0f, fcy, p, 0.0f, fcy + fq, false));
    g.fillRoundedRectangle (left, fcy, fm, fq, 4.0f);
    g.setColour (b);
    g.drawRoundedRectangle (left + 3.0f, fcy - fq / 2.0f, fm - 6.0f, fq, 4.0f, 1.0f);
}

void StyleSheet::drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&)
{
    // Rotary sliders draw themselves.
}

//==============================================================================
void StyleSheet::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    // Two thin lines run from the top and left edges towards the middle and stop two pixels short
    // of it. At 16 by 16 both end at 6, with the centre at 8.
    g.setColour (findColour (textColorId));
    g.drawLine ((float) (w / 2), 0.0f, (float) (w / 2), (float) (h / 2 - 2), 0.5f);
    g.drawLine (0.0f, (float) (h / 2), (float) (w / 2 - 2), (float) (h / 2), 0.5f);
}

void StyleSheet::drawResizableFrame (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border)
{
    if (border.isEmpty())
        return;

    // What remains inside the border. For 100 by 80 with a border of 4 this is 92 by 72 at (4, 4).
    const juce::Rectangle<int> inner (border.getLeft(), border.getTop(),
                                      w - border.getLeftAndRight(), h - border.getTopAndBottom());
    // Excluding the content area confines the drawing to the border, and the saved state gives the
    // caller its clip region back.
    juce::Graphics::ScopedSaveState save (g);
    g.excludeClipRegion (inner);
    g.setColour (findColour (backgroundColorId));
    // Growing the rectangle by one pixel puts the line directly outside the content.
    g.drawRect (inner.expanded (1), 1);
}

// Measures the trimmed text at 60 percent of the tab's depth and adds the overlap for both sides.
// The limits apply before the final 20 is added, so a depth of 30 gives widths from 80 to 260.
int StyleSheet::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    const auto textWidth = (int) std::ceil (juce::Font ((float) tabDepth * 0.6f)
                                                .getStringWidthFloat (button.getButtonText().trim()));
    const auto width = textWidth + getTabButtonOverlap (tabDepth) * 2;
    return juce::jlimit (tabDepth * 2, tabDepth * 8, width) + 20;
}

void StyleSheet::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto w = (float) header.getWidth();
    const auto h = (float) header.getHeight();

    g.setGradientFill (juce::ColourGradient (findColour (panelColorId), 0.0f, 0.0f,
                                             findColour (controlColorId), 0.0f, h, false));
    g.fillAll();
    g.setColour (findColour (panelColorId));
    g.drawLine (0.0f, h, w, h);
}

void StyleSheet::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&,
                                        const juce::String& columnName, int, int width, int height,
                                        bool, bool, int columnFlags)
{
    // Capitalises the first letter alone, so "name" becomes "Name". An empty name stays empty.
    auto title = columnName.substring (0, 1).toUpperCase() + columnName.substring (1);

    // This compares the capitalised title and is case sensitive: "user_Name" matches, "user_name"
    // does not.
    if (title == "User_Name")
        title = "User";

    g.setFont (juce::Font (13.0f));
    g.setColour (text.withMultipliedAlpha (0.5f));
    g.drawText (title, 4, 4, width - 8, height - 8, juce::Justification::centredLeft, false);

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (forwards || backwards)
    {
        const auto w = (float) width, h = (float) height;
        // u sets the height of the arrow's tip, and its base lies at h - u. For a height of 20,
        // forwards gives a tip at 7 over a base at 13, pointing up; backwards swaps the two and
        // points down.
        const auto u = (forwards ? 0.35f : 0.65f) * h;
        juce::Path arrow;
        arrow.addTriangle (w - h, h - u, w - h + h * 0.25f, u, w - h + h * 0.5f, h - u);
        g.setColour (accent);
        g.fillPath (arrow);
    }

    // The separator is inset 3 pixels at top and bottom, so a header needs a height of at least 7
    // for anything to remain of it.
    if (height - 3 > 3)
    {
        g.setColour (findColour (panelColorId));
        g.fillRect (width - 1, 3, 1, height - 6);
    }
}
