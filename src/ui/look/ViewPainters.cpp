/*
 * Paints the backgrounds, edges and path displays of views as if lit from the middle of the
 * screen. The lighted panel and the lit edges compare the component's centre with the centre of
 * its display's user area, both in screen coordinates, so their look depends on where the
 * component sits as well as on its size and colours. The panel's light is first worked out as a
 * small set of values and then painted, either directly or into an image the caller keeps between
 * paints. The fitted path display draws its background and curve first and lays that panel over
 * them.
 */
#include "ui/look/ViewPainters.h"

#include "ui/look/Painters.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
using juce::Point;

// The centre of c on the screen, through all its parents and their transforms,
// and the centre of the user area of the display that holds it.
Point<float> viewScreenCentre (const juce::Component& c)
{
    return c.localPointToGlobal (c.getLocalBounds().toFloat().getCentre());
}

// With no display known (the list is empty while the system reports none),
// the light falls straight on: the framework's own monitor-area call would
// dereference a missing display.
Point<float> viewMonitorCentre (const juce::Component& c)
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (c.getScreenBounds()))
        return display->userArea.toFloat().getCentre();

    // Returning the component's own centre makes the distance to the light zero, so callers need
    // no special case.
    return viewScreenCentre (c);
}

// Where the lighted panel's light lies and how strong it is, from c's place on its screen.
struct LightedPanelFill
{
    // Together with the image size these four values decide whether a kept image is still valid.
    // Anything added here that changes the painting must also be compared and stored in the
    // caching drawLightedPanel.
    juce::Colour base;
    // The centre of the radial gradient and the point where it has faded to clear, in the
    // component's own coordinates.
    Point<float> light, far;
    float opacity = 0.0f;
};

// Divides by w, so callers must rule out an empty component first.
LightedPanelFill lightedPanelFill (juce::Component& c, int w, int h)
{
    const auto base = c.findColour (StyleSheet::textColorId).interpolatedWith (juce::Colours::white, 0.5f);
    const auto p = viewScreenCentre (c);
    const auto m = viewMonitorCentre (c);

    // The angle runs clockwise from straight up and, after adding pi, points from the component to
    // the screen centre. For a panel right of the centre atan2 gives pi/2, the sum is 3 pi/2 with
    // a sine of -1, and the light moves left.
    const auto theta = std::atan2 (p.x - m.x, m.y - p.y) + juce::MathConstants<float>::pi;
    // The shift grows with distance and stops at one panel width. With w = 200, a panel 100 pixels
    // off centre gets d = 0.5 and r = 50; from 200 pixels on, r stays at 100.
    const auto d = juce::jlimit (0.0f, 1.0f, p.getDistanceFrom (m) / (float) w);
    const auto r = d * (float) w * 0.5f;

    // The light lies r pixels from the panel's centre towards the screen centre.
    const Point<float> light ((float) (w / 2) + r * std::sin (theta), (float) (h / 2) - r * std::cos (theta));
    // The fade ends half a width beyond the side on which the light lies, level with the panel's
    // middle.
    const Point<float> far (light.x > (float) w * 0.5f ? 1.5f * (float) w : -0.5f * (float) w, (float) h * 0.5f);
    // The two points are about half a width or more apart, so the result runs from 0.07 to roughly
    // 0.1. A light in the panel's centre is a full width away: 0.6 - 1 = -0.4, raised to 0.07.
    const auto opacity = juce::jlimit (0.07f, 0.6f, 0.6f - light.getDistanceFrom (far) / (float) w);

    return { base, light, far, opacity };
}

void paintLightedPanelFill (juce::Graphics& g, const LightedPanelFill& f, int w, int h)
{
    g.setGradientFill (juce::ColourGradient (f.base.withAlpha (f.opacity), f.light, f.base.withAlpha (0.0f), f.far, true));
    // The jmax calls keep the size from going negative in components under 12 pixels. The corner
    // radius follows the height within 2 to 12, so h = 30 gives 10.
    g.fillRoundedRectangle (6.0f, 6.0f, (float) juce::jmax (w - 12, 0), (float) juce::jmax (h - 12, 0),
                            (float) juce::jlimit (2, 12, h / 3));
}
} // namespace

void drawLightedPanel (juce::Graphics& g, juce::Component& c)
{
    const int w = c.getWidth();
    const int h = c.getHeight();

    if (w <= 0 || h <= 0)
        return;

    paintLightedPanelFill (g, lightedPanelFill (c, w, h), w, h);
}

// Gives the same picture as the overload without an image but fills the gradient only when
// something has changed. The caller owns kept and should use one per component, since alternating
// sizes or positions would repaint it each time.
void drawLightedPanel (juce::Graphics& g, juce::Component& c, LightedPanelImage& kept)
{
    const int w = c.getWidth();
    const int h = c.getHeight();

    if (w <= 0 || h <= 0)
        return;

    const auto fill = lightedPanelFill (c, w, h);

    // A scaled context would blur a pixel-for-pixel copy: it gets the fill itself.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        paintLightedPanelFill (g, fill, w, h);
        return;
    }

    // The fill stays inside the panel inset 6 pixels: the image holds that much.
    constexpr int inset = 6;

    if (w <= 2 * inset || h <= 2 * inset)
        return;

    // Moving the component on the screen can change the light and so renew the image, even when
    // its size stays the same. A new LightedPanelImage is renewed on its first use because its
    // size does not match.
    if (kept.image.getWidth() != w - 2 * inset || kept.image.getHeight() != h - 2 * inset || kept.base != fill.base
        || kept.light != fill.light || kept.far != fill.far || kept.opacity != fill.opacity)
    {
        kept.image = juce::Image (juce::Image::ARGB, w - 2 * inset, h - 2 * inset, true, juce::SoftwareImageType());
        juce::Graphics painted (kept.image);
        // Shifts the origin so that the fill's usual coordinates apply: its corner at (6, 6) lands
        // on the image's pixel (0, 0).
        painted.setOrigin ({ -inset, -inset });
        paintLightedPanelFill (painted, fill, w, h);
        kept.base = fill.base;
        kept.light = fill.light;
        kept.far = fill.far;
        kept.opacity = fill.opacity;
    }

    // The image is placed back at the inset that was taken off when it was painted.
    g.drawImageAt (kept.image, inset, inset);
}

void drawLitEdges (juce::Graphics& g, juce::Component& c)
{
    const auto edge = c.findColour (StyleSheet::panelColorId);
    const auto p = viewScreenCentre (c);
    const auto m = viewMonitorCentre (c);

    // Without the added pi this angle points from the screen centre to the component, opposite to
    // the one in lightedPanelFill.
    const auto theta = std::atan2 (p.x - m.x, m.y - p.y);
    // The contrast grows up to 200 pixels from the screen centre and then stays at 0.5.
    const auto q = 0.5f * juce::jlimit (0.0f, 1.0f, p.getDistanceFrom (m) / 200.0f);

    // In the component's unscaled units; the strips lean a few pixels towards the screen centre.
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (&c);
    const auto onScreen = c.localAreaToGlobal (c.getLocalBounds().toFloat());
    const auto W = onScreen.getWidth() / scale;
    const auto H = onScreen.getHeight() / scale;
    const auto scaledCentre = p / scale;
    // A component of no width gets no shift, which avoids a division by zero.
    const auto shift = onScreen.getWidth() > 0.0f ? -(scaledCentre - m) / onScreen.getWidth() : Point<float>();
    constexpr float t = 2.0f;

    auto strip = [&] (Point<float> a, Point<float> b, Point<float> e, Point<float> f)
    {
        juce::Path path;
        path.startNewSubPath (a + shift);
        path.lineTo (b + shift);
        path.lineTo (e + shift);
        path.lineTo (f + shift);
        path.closeSubPath();
        return path;
    };

    // The order matters: index k stands for a quarter turn clockwise from the top in the loop
    // below. Each strip reaches t to both sides of its edge, and the slanted ends let neighbours
    // meet on the corner diagonals.
    const juce::Path strips[] = {
        strip ({ -t, -t }, { W + t, -t }, { W - t, t }, { t, t }),                 // top
        strip ({ W + t, H + t }, { W + t, -t }, { W - t, t }, { W - t, H - t }),   // right: the left one turned by half a turn
        strip ({ -t, H + t }, { W + t, H + t }, { W - t, H - t }, { t, H - t }),   // bottom: the top one mirrored
        strip ({ -t, -t }, { -t, H + t }, { t, H - t }, { t, t })                  // left
    };

    for (int k = 0; k < 4; ++k)
    {
        // The edge facing away from the screen centre is brightest. Far to the right of it theta
        // is pi/2 and q is 0.5, so the right strip gets 1.5, the left 0.5, and top and bottom stay
        // at 1.
        const auto factor = 1.0f + q * std::cos (theta - (float) k * juce::MathConstants<float>::halfPi);
        g.setColour (edge.withMultipliedBrightness (factor));
        g.fillPath (strips[k]);
    }
}

void drawFramedPanel (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setColour (colour);
    g.fillRoundedRectangle (x + 1.0f, y + 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 4.0f);

    // The hue drifts with the horizontal position, by 0.01 for every 150 units, so panels side by
    // side differ slightly.
    const auto a = colour.withMultipliedBrightness (1.35f).withRotatedHue (x / 15000.0f);
    const auto b = colour.withMultipliedBrightness (0.75f).withRotatedHue ((x + w) / 15000.0f);
    g.setGradientFill (juce::ColourGradient (a, 0.2f * w, 0.2f * h, b, 0.9f * w, 0.9f * h, true));
    // The two strokes overlap into one border: this one covers 0.75 to 2.25 units from the edge,
    // the next one 0 to 1.5.
    g.drawRoundedRectangle (x + 1.5f, y + 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (x + 0.75f, y + 0.75f, juce::jmax (w - 1.5f, 0.0f), juce::jmax (h - 1.5f, 0.0f), 4.0f, 1.5f);
}

void drawEdgeShade (juce::Graphics& g, juce::Component& c)
{
    const auto w = (float) c.getWidth();
    const auto h = (float) c.getHeight();
    const auto colour = c.findColour (StyleSheet::panelColorId);
    const auto clear = juce::Colours::transparentBlack;
    // In a component under 6 pixels the band shrinks to fit, while its gradient still spans the
    // full 6 and is simply cut short.
    const auto across = juce::jmin (6.0f, w);
    const auto down = juce::jmin (6.0f, h);

    // Fades from the panel colour at the edge to clear 6 pixels inward. The bands overlap in the
    // corners, where the shade is therefore stronger.
    auto band = [&] (juce::Rectangle<float> area, Point<float> edge, Point<float> inward)
    {
        g.setGradientFill (juce::ColourGradient (colour, edge, clear, inward, false));
        g.fillRect (area);
    };

    band ({ w - across, 0.0f, across, h }, { w, 0.0f }, { w - 6.0f, 0.0f });   // right
    band ({ 0.0f, 0.0f, across, h }, { 0.0f, 0.0f }, { 6.0f, 0.0f });          // left
    band ({ 0.0f, 0.0f, w, down }, { 0.0f, 0.0f }, { 0.0f, 6.0f });            // top
    band ({ 0.0f, h - down, w, down }, { 0.0f, h }, { 0.0f, h - 6.0f });       // bottom
}

void drawControlPoint (juce::Graphics& g, juce::Component& c, float x, float y)
{
    const int w = c.getWidth();
    const int h = c.getHeight();

    if (w < 10 || h < 10)
        return;

    constexpr float diameter = 10.0f;
    const auto colour = c.findColour (StyleSheet::accentColorId);
    // x and y are fractions of the size, with y counted upwards from the bottom. In a 200 by 100
    // component, (0.25, 0.75) lands at (50, 25).
    const auto centre = juce::Point<float> (x * (float) w, (float) h - y * (float) h);
    const auto circle = juce::Rectangle<float> (diameter, diameter).withCentre (centre);

    // Restores the caller's clip region on return; the narrower clip cuts off a point near the
    // border one pixel inside it.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (c.getLocalBounds().reduced (1));
    g.setColour (colour.withAlpha (0.6f));
    g.fillEllipse (circle);
    g.setColour (colour);
    g.drawEllipse (circle, 1.3f);
}

// The toggle state only chooses the colour; whether the button looks lit is decided separately by
// isButtonLit, which receives forceOn.
void drawViewButtonBackground (juce::Graphics& g, juce::Component& c, bool highlighted, bool toggled, bool forceOn)
{
    const auto colour = c.findColour (toggled ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    paintButtonBackground (g, c, colour, highlighted, isButtonLit (c, forceOn));
}

namespace
{
// Takes the path by value because it is transformed in place. A null kept means the panel is
// painted directly. Below a width of 20 nothing is drawn, not even the background.
void fittedPathPainter (juce::Graphics& g, juce::Component& c, juce::Path path, LightedPanelImage* kept)
{
    const int w = c.getWidth();
    const int h = c.getHeight();

    if (w < 20)
        return;

    constexpr float margin = 8.0f;
    constexpr float smallestSpan = 1.0e-3f; // a flat path still gets a finite scale
    const auto background = c.findColour (StyleSheet::deepBackgroundColorId);
    g.fillAll (background);

    const auto area = c.getLocalBounds().toFloat().reduced (margin);
    auto bounds = path.getBounds();

    // An empty path, or a component too low for the margins, still gets its background and panel.
    if (! path.isEmpty() && area.getWidth() > 0.0f && area.getHeight() > 0.0f)
    {
        const auto sx = area.getWidth() / juce::jmax (bounds.getWidth(), smallestSpan);
        const auto sy = area.getHeight() / juce::jmax (bounds.getHeight(), smallestSpan);
        // Width and height are scaled separately, so the path fills the area without keeping its
        // proportions. A level line has no height to stretch and ends up on the area's top edge.
        path.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                                 .scaled (sx, sy)
                                 .translated (area.getX(), area.getY()));

        // Moves the brightness half the range away from the background so that the line stands
        // out: 0.1 becomes 0.6, and 0.8 wraps round to 0.3.
        const auto a = juce::Colour::fromHSV (background.getHue(), background.getSaturation(),
                                              std::fmod (background.getBrightness() + 0.5f, 1.0f),
                                              background.getFloatAlpha());
        const auto b = a.withRotatedHue (0.2f).withAlpha (0.2f);

        juce::ColourGradient gradient (a, (float) w * 0.5f, (float) h * 0.5f, b, 0.0f, 0.0f, true);
        gradient.addColour (0.7, a.withAlpha (0.8f));
        g.setGradientFill (gradient);
        g.strokePath (path, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    if (kept != nullptr)
        drawLightedPanel (g, c, *kept);
    else
        drawLightedPanel (g, c);
}
} // namespace

void drawFittedPath (juce::Graphics& g, juce::Component& c, juce::Path path)
{
    fittedPathPainter (g, c, std::move (path), nullptr);
}

void drawFittedPath (juce::Graphics& g, juce::Component& c, juce::Path path, LightedPanelImage& kept)
{
    fittedPathPainter (g, c, std::move (path), &kept);
}
