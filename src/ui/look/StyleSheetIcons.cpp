// The style sheet's vector icons, drawn in code and rebuilt with every palette.
#include "ui/look/StyleSheet.h"

using juce::Colour;
using juce::Line;
using juce::Path;

namespace
{
constexpr float iconPi = juce::MathConstants<float>::pi;
// Fully transparent, so an icon given this fill shows its stroke alone.
const Colour clearFill (0x00000000);

void setIconWidth (juce::DrawablePath& icon, float width)
{
    auto stroke = icon.getStrokeType(); // keeps the joint and end style
    stroke.setStrokeThickness (width);
    icon.setStrokeType (stroke);
}

// Sets all of an icon's drawing state at once, so nothing from an earlier palette survives. The
// icon keeps its own copy of the path, which lets callers pass one path to several icons and then
// clear it.
void defineIcon (juce::DrawablePath& icon, const Path& path, Colour stroke, juce::FillType fill, float width)
{
    icon.setPath (path);
    icon.setStrokeFill (stroke);
    icon.setFill (fill);
    setIconWidth (icon, width);
}

// Starts a new sub-path, so the points do not join onto what the path already holds. An open
// polyline is stroked without its last side, yet a visible fill still covers the area as if it
// were closed.
void addPolyline (Path& p, std::initializer_list<juce::Point<float>> points, bool closed = false)
{
    bool first = true;

    for (auto point : points)
    {
        if (first)
            p.startNewSubPath (point);
        else
            p.lineTo (point);

        first = false;
    }

    if (closed)
        p.closeSubPath();
}

// Adds a bare line with no area, which shows through the stroke alone. Path::addLineSegment, used
// beside it below, adds the outline of a bar with a thickness, which can be filled and whose edges
// are stroked.
void addSegment (Path& p, float x1, float y1, float x2, float y2)
{
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
}
} // namespace

// One scratch path is cleared, drawn and handed to one or more icons in turn. Each icon has a
// coordinate space of its own, and stroke widths are in those units, so a width of 6 on a 45-unit
// circle is finer than 4 on a 20-unit one. The palette members, the colours read through
// findColour and the typefaces must be in place before this runs. Calling it again replaces the
// shapes and the colours set here.
void StyleSheet::buildIcons()
{
    // These colours are fixed and do not follow the palette; icons using text, background, accent
    // or findColour do.
    const Colour grey (0xff808080), gold (0xffffd700), lightBlue (0xffadd8e6), white (0xffffffff);
    const Colour green (0xff008000), darkRed (0xff8b0000), lightGrey (0xffd3d3d3), goldenrod (0xffdaa520);
    const Colour yellowGreen (0xff9acd32), lightGreen (0xff90ee90);
    Path p;

    // 0, 1: power
    p.clear();
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    // The stem starts on the circle's top edge and ends just above its centre.
    addSegment (p, 10.0f, 0.0f, 10.0f, 8.0f);
    defineIcon (powerIcon, p, grey, clearFill, 4.0f);
    defineIcon (powerOnIcon, p, gold, gold, 4.0f);

    // 2: bolt
    p.clear();
    addPolyline (p, { { 7.0f, 0.0f }, { 0.0f, 14.0f }, { 5.0f, 14.0f }, { 3.0f, 25.0f }, { 12.0f, 9.0f }, { 7.0f, 9.0f } }, true);
    defineIcon (boltIcon, p, lightBlue, lightBlue, 2.0f);

    // 3 to 6: record and ring
    p.clear();
    p.addEllipse (0.0f, 0.0f, 45.0f, 45.0f);
    // The idle state uses the stroke colour at half alpha as its fill; the on state swaps in a
    // solid, brighter red on the same path.
    defineIcon (recordIcon, p, darkRed, darkRed.withAlpha (0.5f), 6.0f);
    defineIcon (recordOnIcon, p, darkRed, Colour (0xffff0000), 6.0f);
    defineIcon (ringIcon, p, Colour (0xffaa0000), clearFill, 8.0f);
    defineIcon (ringOnIcon, p, Colour (0xffaa0000), Colour (0xff0000ff), 8.0f);

    // 7: stack of layers
    p.clear();
    // A closed diamond for the top sheet, then two open chevrons, each 5 units lower, for the
    // edges of the sheets beneath. The half-transparent fill also tints the triangles the chevrons
    // span.
    addPolyline (p, { { 10.0f, 0.0f }, { 20.0f, 5.0f }, { 10.0f, 10.0f }, { 0.0f, 5.0f } }, true);
    addPolyline (p, { { 0.0f, 10.0f }, { 10.0f, 15.0f }, { 20.0f, 10.0f } });
    addPolyline (p, { { 0.0f, 15.0f }, { 10.0f, 20.0f }, { 20.0f, 15.0f } });
    defineIcon (stackIcon, p, darkRed, Colour (0xffff0000).withAlpha (0.5f), 2.0f);

    // 8, 10, 11: play
    p.clear();
    p.addTriangle (0.0f, 0.0f, 20.0f, 10.0f, 0.0f, 20.0f);
    defineIcon (playIcon, p, green, Colour (0xff006400), 3.0f);
    defineIcon (playOnIcon, p, green, lightGreen, 3.0f);
    defineIcon (playOffIcon, p, lightGrey, clearFill, 3.0f);

    // 9: pause
    p.clear();
    // Bars 2 units wide with a transparent fill would look hollow, but the stroke of 5 reaches 2.5
    // inwards from both edges and closes them into solid bars 7 wide.
    p.addLineSegment ({ 5.0f, 0.0f, 5.0f, 20.0f }, 2.0f);
    p.addLineSegment ({ 15.0f, 0.0f, 15.0f, 20.0f }, 2.0f);
    defineIcon (pauseIcon, p, text, clearFill, 5.0f);

    // 12: export
    p.clear();
    // The arrow points down, its tip at y 14, and leaves a gap of 3 above the tray that starts at
    // 17.
    p.addArrow ({ 10.0f, 0.0f, 10.0f, 14.0f }, 4.0f, 10.0f, 6.0f);
    p.addRectangle (0.0f, 17.0f, 20.0f, 3.0f);
    defineIcon (exportIcon, p, Colour (0xffb8860b), goldenrod, 1.0f);

    // 13, 16: stop
    p.clear();
    p.addRectangle (0.0f, 0.0f, 16.0f, 16.0f);
    defineIcon (stopIcon, p, Colour (0xff0000ff), Colour (0xff00008b), 3.0f);
    defineIcon (stopOnIcon, p, Colour (0xff87ceeb), Colour (0xff0000ff), 3.0f);

    // 14, 15: next and previous
    p.clear();
    // Next and previous mirror each other about x 17.5: a point at x moves to 35 - x, so the bar
    // at 30 to 35 becomes 0 to 5 and the tip at 25 becomes 10. Change both together.
    p.addTriangle (0.0f, 0.0f, 25.0f, 20.0f, 0.0f, 40.0f);
    p.addRectangle (30.0f, 0.0f, 5.0f, 40.0f);
    defineIcon (nextIcon, p, green, clearFill, 5.0f);
    p.clear();
    p.addRectangle (0.0f, 0.0f, 5.0f, 40.0f);
    p.addTriangle (35.0f, 0.0f, 10.0f, 20.0f, 35.0f, 40.0f);
    defineIcon (previousIcon, p, green, clearFill, 5.0f);

    // 17, 18: upload and download
    p.clear();
    addPolyline (p, { { 0.0f, 5.0f }, { 0.0f, 10.0f }, { 10.0f, 10.0f }, { 10.0f, 5.0f } });
    // The arrow's direction comes from the order of its end points: from y 7 to 0 it points up for
    // upload, and from 0 to 8 down for download. The tray is the same in both.
    p.addArrow ({ 5.0f, 7.0f, 5.0f, 0.0f }, 1.0f, 4.0f, 3.0f);
    defineIcon (uploadIcon, p, white, clearFill, 1.0f);
    p.clear();
    addPolyline (p, { { 0.0f, 5.0f }, { 0.0f, 10.0f }, { 10.0f, 10.0f }, { 10.0f, 5.0f } });
    p.addArrow ({ 5.0f, 0.0f, 5.0f, 8.0f }, 1.0f, 4.0f, 3.0f);
    defineIcon (downloadIcon, p, white, clearFill, 1.0f);

    // 19: save preset
    p.clear();
    addPolyline (p, { { 0.0f, 2.0f }, { 7.0f, 2.0f }, { 9.0f, 4.0f }, { 20.0f, 4.0f }, { 20.0f, 18.0f }, { 0.0f, 18.0f } }, true);
    p.addLineSegment ({ 4.0f, 9.0f, 16.0f, 9.0f }, 1.5f);
    p.addLineSegment ({ 4.0f, 13.0f, 16.0f, 13.0f }, 1.5f);
    defineIcon (savePresetIcon, p, white, clearFill, 1.5f);

    // 20: share
    p.clear();
    p.addEllipse (0.0f, 7.5f, 5.0f, 5.0f);
    p.addEllipse (15.0f, 0.0f, 5.0f, 5.0f);
    p.addEllipse (15.0f, 15.0f, 5.0f, 5.0f);
    // The connecting lines run between the circles' centres: the circle at (0, 7.5) with size 5
    // has its centre at (2.5, 10). The fill is painted before the stroke, so the line ends stay
    // visible inside the circles.
    addSegment (p, 2.5f, 10.0f, 17.5f, 2.5f);
    addSegment (p, 2.5f, 10.0f, 17.5f, 17.5f);
    defineIcon (shareIcon, p, text, background, 1.0f);

    // 21: close (its fill is left alone)
    p.clear();
    // Two crossing lines have no area, so the fill that is left alone does not matter here.
    addSegment (p, 0.0f, 0.0f, 25.0f, 25.0f);
    addSegment (p, 25.0f, 0.0f, 0.0f, 25.0f);
    closeIcon.setPath (p);
    closeIcon.setStrokeFill (text);
    setIconWidth (closeIcon, 6.0f);

    // 22 to 24: loop
    p.clear();
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    // The left arrowhead points up from y 11 to 7 and the right one down from 9 to 13, so together
    // they read as clockwise motion round the circle.
    p.addTriangle (-3.0f, 11.0f, 3.0f, 11.0f, 0.0f, 7.0f);
    p.addTriangle (17.0f, 9.0f, 23.0f, 9.0f, 20.0f, 13.0f);
    defineIcon (loopIcon, p, Colour (0xff006400), clearFill, 3.0f);
    defineIcon (loopTextIcon, p, text, clearFill, 3.0f);
    defineIcon (loopOnIcon, p, yellowGreen, clearFill, 3.0f);

    // 25 to 27: target
    p.clear();
    // Rings of different sizes share the centre (10, 10): the corner is the centre less half the
    // diameter, so a diameter of 12 starts at 4 and ends at 16.
    for (auto diameter : { 2.0f, 3.0f, 6.0f, 12.0f })
        p.addEllipse (10.0f - diameter * 0.5f, 10.0f - diameter * 0.5f, diameter, diameter);
    defineIcon (targetIcon, p, white, clearFill, 2.0f);
    defineIcon (targetTextIcon, p, text, clearFill, 2.0f);
    defineIcon (targetOnIcon, p, yellowGreen, clearFill, 2.0f);

    // 28, 29: bypass
    p.clear();
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    // The slash ends 7 units from the centre on both axes, about 9.9 in a straight line, so it
    // just meets the circle of radius 10.
    addSegment (p, 3.0f, 17.0f, 17.0f, 3.0f);
    defineIcon (bypassIcon, p, text, clearFill, 4.0f);
    defineIcon (bypassOnIcon, p, Colour (0xffff0000), clearFill, 3.0f);

    // 30, 31: three lines (fills left alone)
    p.clear();
    for (auto y : { 4.0f, 10.0f, 16.0f })
        addSegment (p, 0.0f, y, 20.0f, y);
    threeLinesIcon.setPath (p);
    // Takes the control colour from the sheet's colour table, so that entry must already be set;
    // the on state uses a fixed colour instead.
    threeLinesIcon.setStrokeFill (findColour (controlColorId));
    setIconWidth (threeLinesIcon, 4.0f);
    threeLinesOnIcon.setPath (p);
    threeLinesOnIcon.setStrokeFill (goldenrod);
    setIconWidth (threeLinesOnIcon, 4.0f);

    // 32: invert (its stroke colour is left alone)
    p.clear();
    // A diagonal parts a plus at the upper left, made of two crossing bars centred on (4, 5), from
    // a minus at the lower right.
    p.addLineSegment ({ 0.0f, 20.0f, 20.0f, 0.0f }, 2.0f);
    p.addLineSegment ({ 0.0f, 5.0f, 8.0f, 5.0f }, 2.0f);
    p.addLineSegment ({ 4.0f, 1.0f, 4.0f, 9.0f }, 2.0f);
    p.addLineSegment ({ 12.0f, 15.0f, 20.0f, 15.0f }, 2.0f);
    invertIcon.setPath (p);
    // The gradient is in the path's own coordinates and runs dark to light from the top left
    // corner to the bottom right one, along the other diagonal from the dividing line.
    invertIcon.setFill (juce::ColourGradient (grey.withBrightness (0.2f), 0.0f, 0.0f,
                                              grey.withBrightness (0.8f), 20.0f, 20.0f, false));
    setIconWidth (invertIcon, 1.0f);

    // Like defineIcon but without touching the fill, which is enough for paths made of bare lines,
    // as these have no area to fill.
    auto strokeOnly = [] (juce::DrawablePath& icon, const Path& path, Colour stroke, float width)
    {
        icon.setPath (path);
        icon.setStrokeFill (stroke);
        setIconWidth (icon, width);
    };

    // 33 to 36: four lines, even and staggered
    p.clear();
    for (auto y : { 2.0f, 8.0f, 14.0f, 20.0f })
        addSegment (p, 0.0f, y, 20.0f, y);
    strokeOnly (fourLinesIcon, p, text, 3.0f);
    strokeOnly (fourLinesOnIcon, p, lightBlue, 3.0f);
    p.clear();
    // The staggered variant keeps the same four heights but draws lengths of 20, 14, 20 and 10.
    addSegment (p, 0.0f, 2.0f, 20.0f, 2.0f);
    addSegment (p, 0.0f, 8.0f, 14.0f, 8.0f);
    addSegment (p, 0.0f, 14.0f, 20.0f, 14.0f);
    addSegment (p, 0.0f, 20.0f, 10.0f, 20.0f);
    strokeOnly (fourLinesAltIcon, p, text, 3.0f);
    strokeOnly (fourLinesAltOnIcon, p, lightBlue, 3.0f);

    // 37: window
    p.clear();
    p.addRectangle (0.0f, 0.0f, 20.0f, 20.0f);
    p.addRectangle (5.0f, 5.0f, 10.0f, 10.0f);
    defineIcon (windowIcon, p, text, clearFill, 1.0f);

    // 38, 39: library shelf
    p.clear();
    // Four upright spines, then a leaning fifth, all standing on the bar at y 20. The bars are 2
    // thick and the stroke is 4, so they come out solid despite the clear fill.
    for (auto x : { 1.0f, 5.0f, 9.0f, 13.0f })
        p.addLineSegment ({ x, 4.0f, x, 20.0f }, 2.0f);
    p.addLineSegment ({ 16.0f, 5.0f, 20.0f, 19.0f }, 2.0f);
    p.addLineSegment ({ 0.0f, 20.0f, 20.0f, 20.0f }, 2.0f);
    defineIcon (libraryIcon, p, grey, clearFill, 4.0f);
    defineIcon (libraryOnIcon, p, gold, clearFill, 4.0f);

    // 40: menu
    p.clear();
    // With bars 4 thick and a stroke of 1.5, the clear fill stays visible inside, so this menu
    // shows hollow bars, unlike the solid pause and library shapes.
    for (auto y : { 2.0f, 10.0f, 18.0f })
        p.addLineSegment ({ 0.0f, y, 20.0f, y }, 4.0f);
    defineIcon (menuIcon, p, lightBlue, clearFill, 1.5f);

    // 41, 42: pack
    p.clear();
    // The box is the only part with an area, so the fill tints it alone; the lid and the seam are
    // bare lines.
    p.addRectangle (0.0f, 10.0f, 20.0f, 20.0f);
    addSegment (p, 0.0f, 10.0f, 5.0f, 3.0f);
    addSegment (p, 5.0f, 3.0f, 15.0f, 3.0f);
    addSegment (p, 15.0f, 3.0f, 20.0f, 10.0f);
    addSegment (p, 10.0f, 10.0f, 10.0f, 30.0f);
    defineIcon (packIcon, p, grey, grey.withAlpha (0.33f), 2.0f);
    defineIcon (packOnIcon, p, Colour (0xfffffacd), Colour (0xfffffacd).withAlpha (0.5f), 2.0f);

    // 43, 45: arrow up
    p.clear();
    // The shaft stops at the base of the arrowhead, at y 5, and the tip is at 0. The down arrow
    // further on is the same shape flipped about y 10.
    addSegment (p, 10.0f, 20.0f, 10.0f, 5.0f);
    p.addTriangle (5.0f, 5.0f, 15.0f, 5.0f, 10.0f, 0.0f);
    defineIcon (arrowUpIcon, p, white, clearFill, 5.0f);
    defineIcon (arrowUpOnIcon, p, goldenrod, clearFill, 5.0f);

    // 44: arrow right
    p.clear();
    addSegment (p, 0.0f, 10.0f, 10.0f, 10.0f);
    addPolyline (p, { { 5.0f, 5.0f }, { 10.0f, 10.0f }, { 5.0f, 15.0f } });
    defineIcon (arrowRightIcon, p, white, clearFill, 5.0f);

    // 46, 47: arrow down
    p.clear();
    addSegment (p, 10.0f, 0.0f, 10.0f, 15.0f);
    p.addTriangle (5.0f, 15.0f, 15.0f, 15.0f, 10.0f, 20.0f);
    defineIcon (arrowDownIcon, p, white, clearFill, 5.0f);
    defineIcon (arrowDownOnIcon, p, goldenrod, clearFill, 5.0f);

    // 48, 49: home
    p.clear();
    addPolyline (p, { { 0.0f, 10.0f }, { 10.0f, 0.0f }, { 20.0f, 10.0f }, { 17.0f, 10.0f },
                   { 17.0f, 20.0f }, { 3.0f, 20.0f }, { 3.0f, 10.0f } }, true);
    defineIcon (homeIcon, p, lightBlue, lightBlue.withAlpha (0.3f), 2.0f);
    // The on state differs in its stroke, which is gold and much wider; the light blue fill is
    // shared.
    defineIcon (homeOnIcon, p, gold, lightBlue.withAlpha (0.3f), 5.0f);

    // 50: star
    p.clear();
    // Seven points, with the inner radius half the outer one, round the middle of a 20-unit
    // square.
    p.addStar ({ 10.0f, 10.0f }, 7, 5.0f, 10.0f);
    defineIcon (starIcon, p, lightBlue, lightBlue.withAlpha (0.5f), 2.0f);

    // 51: MIDI keys
    p.clear();
    for (auto x : { 0.0f, 8.0f, 16.0f })
        p.addRectangle (x, 0.0f, 8.0f, 15.0f);
    // The short bars sit on the joins between the three 8-unit keys, at x 8 and 16, and reach 9 of
    // the 15 units down, as black keys do.
    p.addLineSegment ({ 8.0f, 0.0f, 8.0f, 9.0f }, 3.0f);
    p.addLineSegment ({ 16.0f, 0.0f, 16.0f, 9.0f }, 3.0f);
    defineIcon (midiIcon, p, lightGreen, clearFill, 1.0f);

    // 52: speaker
    p.clear();
    addPolyline (p, { { 0.0f, 6.0f }, { 5.0f, 6.0f }, { 11.0f, 0.0f }, { 11.0f, 20.0f }, { 5.0f, 14.0f }, { 0.0f, 14.0f } }, true);
    defineIcon (speakerIcon, p, Colour (0xfffa8072), Colour (0xfffa8072).withBrightness (0.5f), 1.5f);

    // 53: quantize grid
    p.clear();
    p.addRoundedRectangle (0.0f, 0.0f, 15.0f, 15.0f, 2.0f);
    // Lines at 5 and 10 in both directions split the 15-unit square into nine cells of 5 by 5.
    for (auto v : { 5.0f, 10.0f })
    {
        addSegment (p, v, 0.0f, v, 15.0f);
        addSegment (p, 0.0f, v, 15.0f, v);
    }
    defineIcon (quantizeIcon, p, lightGrey, clearFill, 1.0f);

    // 54: add
    p.clear();
    addSegment (p, 10.0f, 0.0f, 10.0f, 20.0f);
    addSegment (p, 0.0f, 10.0f, 20.0f, 10.0f);
    defineIcon (addIcon, p, accent, accent.withAlpha (0.0f), 0.0f);

    // 55, 60: two lines
    p.clear();
    addSegment (p, 0.0f, 7.0f, 20.0f, 7.0f);
    addSegment (p, 0.0f, 13.0f, 20.0f, 13.0f);
    defineIcon (twoLinesIcon, p, lightBlue, clearFill, 2.0f);
    // The owned mark of store rows: open lines fill nothing, so it needs a stroke to show at all.
    defineIcon (twoLinesGreenIcon, p, green, green, 2.0f);

    // 56: folder
    p.clear();
    addPolyline (p, { { 0.0f, 0.0f }, { 8.0f, 0.0f }, { 10.0f, 3.0f }, { 20.0f, 3.0f }, { 20.0f, 20.0f }, { 0.0f, 20.0f } }, true);
    defineIcon (folderIcon, p, white, clearFill, 1.5f);

    // 57: file
    p.clear();
    addPolyline (p, { { 0.0f, 0.0f }, { 7.0f, 0.0f }, { 10.0f, 3.0f }, { 10.0f, 12.0f }, { 0.0f, 12.0f } }, true);
    // The fold repeats the cut corner: it joins both ends of the slanted edge through (7, 3).
    addPolyline (p, { { 7.0f, 0.0f }, { 7.0f, 3.0f }, { 10.0f, 3.0f } });
    defineIcon (fileIcon, p, white, clearFill, 1.0f);

    // 58: lock
    p.clear();
    p.addRectangle (0.0f, 9.0f, 16.0f, 11.0f);
    // Path angles are measured clockwise from the top, so this runs from the left (3, 9) over the
    // top (8, 3) to the right (13, 9). The final true begins a new sub-path; with false a line
    // would join the shackle to the body.
    p.addCentredArc (8.0f, 9.0f, 5.0f, 6.0f, 0.0f, -iconPi * 0.5f, iconPi * 0.5f, true);
    defineIcon (lockIcon, p, gold, gold.withAlpha (0.5f), 2.0f);

    // 59: dollar, the glyph's outline (its width is left alone), in the sheet's
    // own face: a font left to find its face would ask the desktop for the
    // default look-and-feel, and the desktop connects to the display.
    {
        juce::GlyphArrangement glyphs;
        // The typefaces object is dereferenced here, so it must exist before the icons are built.
        // The text's baseline is at y 0, which places the glyph mainly at negative y.
        glyphs.addLineOfText (juce::Font (typefaces->upright).withHeight (25.0f), "$", 0.0f, 0.0f);
        p.clear();
        glyphs.createPath (p);
        dollarIcon.setPath (p);
        dollarIcon.setStrokeFill (green);
        dollarIcon.setFill (green);
    }

    // 61, 62: search and zoom in
    p.clear();
    p.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    // The handle starts at 8.5 on both axes, where the circle of radius 5 round (5, 5) crosses its
    // diagonal.
    addSegment (p, 8.5f, 8.5f, 15.0f, 15.0f);
    defineIcon (searchIcon, p, white, clearFill, 1.0f);
    // The path is deliberately not cleared: the plus is added to the magnifier just used, so the
    // search icon has to be defined first.
    addSegment (p, 5.0f, 2.5f, 5.0f, 7.5f);
    addSegment (p, 2.5f, 5.0f, 7.5f, 5.0f);
    defineIcon (zoomInIcon, p, white, clearFill, 1.0f);

    // 63: camera (only its fill is set)
    p.clear();
    addPolyline (p, { { 0.0f, 5.0f }, { 15.0f, 5.0f }, { 18.0f, 0.0f }, { 32.0f, 0.0f }, { 35.0f, 5.0f },
                   { 50.0f, 5.0f }, { 50.0f, 35.0f }, { 0.0f, 35.0f } }, true);
    p.addEllipse (15.0f, 10.0f, 20.0f, 20.0f);
    cameraIcon.setPath (p);
    // The saturation is lowered to 0.6 while hue and brightness stay, which softens the blue.
    cameraIcon.setFill (Colour (0xff00bfff).withSaturation (0.6f));

    // 64: cloud
    p.clear();
    // The outline runs clockwise through three arcs: the left lobe from its bottom (6, 18) to its
    // top (6, 8), the upper lobe from (7, 9) to (19, 9), the right lobe from (20, 8) to its bottom
    // (20, 18). Passing false joins an arc to the previous one with a short line, and closing the
    // path draws the flat base back to (6, 18).
    p.addCentredArc (6.0f, 13.0f, 5.0f, 5.0f, 0.0f, iconPi, 2.0f * iconPi, true);
    p.addCentredArc (13.0f, 9.0f, 6.0f, 6.0f, 0.0f, -iconPi * 0.5f, iconPi * 0.5f, false);
    p.addCentredArc (20.0f, 13.0f, 5.0f, 5.0f, 0.0f, 0.0f, iconPi, false);
    p.closeSubPath();
    defineIcon (cloudIcon, p, Colour (0xfff5f5dc), Colour (0xfff5f5dc).withAlpha (0.6f), 2.0f);

    // 65: page
    p.clear();
    addPolyline (p, { { 2.0f, 0.0f }, { 16.0f, 0.0f }, { 14.0f, 20.0f }, { 0.0f, 20.0f } }, true);
    // The page leans by 2 units over its height, so the lower rule starts and ends one unit
    // further left than the upper one.
    addSegment (p, 4.0f, 7.0f, 12.0f, 7.0f);
    addSegment (p, 3.0f, 13.0f, 11.0f, 13.0f);
    defineIcon (pageIcon, p, white, clearFill, 1.0f);

    // 66: user
    p.clear();
    p.addEllipse (6.0f, 0.0f, 8.0f, 9.0f);
    // The shoulders arch from (1, 20) over (10, 12) to (19, 20). The arc is left open, so no line
    // is stroked along the bottom, though the fill covers the area above it.
    p.addCentredArc (10.0f, 20.0f, 9.0f, 8.0f, 0.0f, -iconPi * 0.5f, iconPi * 0.5f, true);
    defineIcon (userIcon, p, lightGrey, grey.withAlpha (0.5f), 1.0f);

    // 67: envelope
    p.clear();
    // y grows downwards, so the line climbs to its peak at (2.5, 0), falls to a level stretch at 5
    // and ends at 10.
    addPolyline (p, { { 0.0f, 10.0f }, { 2.5f, 0.0f }, { 6.0f, 5.0f }, { 10.0f, 5.0f }, { 15.0f, 10.0f } });
    defineIcon (envelopeIcon, p, Colour (0xffffa500), clearFill, 1.0f);

    // 68: sliders
    p.clear();
    {
        // One knob height for each x in the loop below, in the same order; adding a slider means
        // extending both lists, or the index would run past the array.
        const float knobs[] = { 12.0f, 5.0f, 15.0f, 8.0f };
        int i = 0;

        for (auto x : { 2.5f, 7.5f, 12.5f, 17.5f })
        {
            p.addLineSegment ({ x, 0.0f, x, 20.0f }, 0.5f);
            // The knob is a short thick bar across the rail: the first slider, at x 2.5, gets one
            // from 0.5 to 4.5 at height 12.
            p.addLineSegment ({ x - 2.0f, knobs[i], x + 2.0f, knobs[i] }, 3.0f);
            ++i;
        }
    }
    defineIcon (slidersIcon, p, lightGrey, clearFill, 2.0f);

    // 69: wave (nothing but its path)
    p.clear();
    {
        constexpr int points = 32;
        p.startNewSubPath (0.0f, 0.0f);

        for (int i = 1; i <= points; ++i)
        {
            const auto phase = (float) i / (float) points;
            // One sine cycle whose size shrinks from full to half along the way: at a quarter of
            // the cycle the value is 0.875, at three quarters -0.625. Positive values lie
            // downwards, so the curve dips before it rises.
            p.lineTo (phase, std::sin (phase * 2.0f * iconPi) * (1.0f - 0.5f * phase));
        }

        // The raw curve is 1 unit wide. The false lets width and height scale separately, so it
        // fills 200 by 100 exactly.
        p.applyTransform (p.getTransformToScaleToFit (0.0f, 0.0f, 200.0f, 100.0f, false));
    }
    waveIcon.setPath (p);

    // 70: automation
    p.clear();
    addPolyline (p, { { 0.0f, 15.0f }, { 5.0f, 15.0f }, { 8.0f, 5.0f }, { 13.0f, 5.0f }, { 16.0f, 12.0f }, { 20.0f, 12.0f } });
    defineIcon (automationIcon, p, white, clearFill, 1.0f);

    // 71: colours (its stroke colour is left alone)
    p.clear();
    p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    colorsIcon.setPath (p);
    {
        juce::ColourGradient rainbow (Colour (0xffff0000), 0.0f, 0.0f, Colour (0xff0000ff), 10.0f, 10.0f, false);
        // The stops are fractions of the diagonal: red at the top left, yellow at a third, green
        // at two thirds, blue at the bottom right.
        rainbow.addColour (0.33, Colour (0xffffff00));
        rainbow.addColour (0.66, Colour (0xff00ff00));
        colorsIcon.setFill (rainbow);
    }
    setIconWidth (colorsIcon, 2.0f);

    // 72: settings gear with a hole
    p.clear();
    {
        constexpr int teeth = 8;

        for (int i = 0; i < teeth * 2; ++i)
        {
            // Sixteen steps of 22.5 degrees, counted clockwise from the top, alternate between
            // tooth (radius 10) and gap (7.5).
            const auto angle = (float) i * iconPi / (float) teeth;
            const auto radius = (i % 2) == 0 ? 10.0f : 7.5f;
            // Each step covers 11.25 degrees to either side of its angle, so it ends at the angle
            // where the next one begins. The line between the two radii is therefore radial and
            // forms the tooth's flank. Step 0 runs from about (8.05, 0.19) to (11.95, 0.19).
            const juce::Point<float> from (10.0f + radius * std::sin (angle - iconPi / (2.0f * teeth)),
                                           10.0f - radius * std::cos (angle - iconPi / (2.0f * teeth)));
            const juce::Point<float> to (10.0f + radius * std::sin (angle + iconPi / (2.0f * teeth)),
                                         10.0f - radius * std::cos (angle + iconPi / (2.0f * teeth)));

            if (i == 0)
                p.startNewSubPath (from);
            else
                p.lineTo (from);

            p.lineTo (to);
        }

        p.closeSubPath();
        p.addEllipse (7.5f, 7.5f, 5.0f, 5.0f);
        // Even-odd filling turns the inner circle into a hole whichever way it was drawn; with
        // non-zero winding that would depend on its direction.
        p.setUsingNonZeroWinding (false);
    }
    defineIcon (settingsIcon, p, grey, grey.withAlpha (0.6f), 1.2f);

    // 73: refresh
    p.clear();
    {
        // Just under two and a half pi, which is a full turn plus a quarter, so the arc ends at
        // the right-hand side. From 2.51, at the lower right, it sweeps about 306 degrees
        // clockwise.
        constexpr float endAngle = 7.85f;
        p.addCentredArc (10.0f, 10.0f, 8.0f, 8.0f, 0.0f, 2.51f, endAngle, true);
        // Works out the arc's end from the same angle, about (18, 10), so the arrowhead follows if
        // the angle changes. The head always points down, which suits a clockwise arc ending on
        // the right.
        const juce::Point<float> end (10.0f + 8.0f * std::sin (endAngle), 10.0f - 8.0f * std::cos (endAngle));
        p.addTriangle (end.x - 4.0f, end.y - 1.0f, end.x + 4.0f, end.y - 1.0f, end.x, end.y + 4.0f);
    }
    defineIcon (refreshIcon, p, lightGreen, clearFill, 4.0f);

    // 74: bars (nothing but its path)
    p.clear();
    // Bars rise from the common base at y 20, with heights of 8, 14, 18 and 11.
    addSegment (p, 2.0f, 20.0f, 2.0f, 12.0f);
    addSegment (p, 7.0f, 20.0f, 7.0f, 6.0f);
    addSegment (p, 12.0f, 20.0f, 12.0f, 2.0f);
    addSegment (p, 17.0f, 20.0f, 17.0f, 9.0f);
    barsIcon.setPath (p);

    // 76 to 82: filter shapes, coloured by their users
    p.clear();
    p.startNewSubPath (0.0f, 7.0f);
    p.lineTo (8.0f, 7.0f);
    // A level stretch, a small hump up to y 0 just before the corner, then the fall to y 30. The
    // control points lie level with the curve's ends, so the pieces join without a kink.
    p.cubicTo (10.0f, 7.0f, 11.0f, 0.0f, 12.5f, 0.0f);
    p.cubicTo (14.0f, 0.0f, 17.0f, 30.0f, 20.0f, 30.0f);
    p.lineTo (30.0f, 30.0f);
    lowPassIcon.setPath (p);
    // Flipping vertically and then turning by half a circle about the centre amounts to a
    // left-to-right mirror: (0, 7) goes to (30, 7) and (30, 30) to (0, 30). It changes the shared
    // path in place, so the low-pass icon must take its copy first.
    p.applyTransform (juce::AffineTransform::verticalFlip (30.0f).rotated (iconPi, 15.0f, 15.0f));
    highPassIcon.setPath (p);

    p.clear();
    p.startNewSubPath (0.0f, 10.0f);
    p.lineTo (5.0f, 10.0f);
    p.cubicTo (15.0f, 10.0f, 15.0f, 0.0f, 20.0f, 0.0f);
    p.cubicTo (25.0f, 0.0f, 25.0f, 10.0f, 35.0f, 10.0f);
    p.lineTo (40.0f, 10.0f);
    bandPassIcon.setPath (p);
    // y becomes 10 - y, so the hump from the base line at 10 up to 0 turns into a dip from 0 down
    // to 10. The curve is symmetrical about x 20, so the flip alone is enough.
    p.applyTransform (juce::AffineTransform::verticalFlip (10.0f));
    notchIcon.setPath (p);

    p.clear();
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (10.0f, 0.0f);
    p.cubicTo (11.0f, 0.0f, 11.0f, 10.0f, 12.0f, 10.0f);
    p.lineTo (22.0f, 10.0f);
    stepDownIcon.setPath (p);
    // The same flip turns the fall from y 0 to 10 into a rise, with the edge still between x 10
    // and 12.
    p.applyTransform (juce::AffineTransform::verticalFlip (10.0f));
    stepUpIcon.setPath (p);

    p.clear();
    p.startNewSubPath (0.0f, 10.0f);
    // Low at y 10, high between x 12 and 15, then low again. Both edges are 2 units wide and the
    // shape is symmetrical about x 13.5.
    p.lineTo (10.0f, 10.0f);
    p.cubicTo (11.0f, 10.0f, 11.0f, 0.0f, 12.0f, 0.0f);
    p.lineTo (15.0f, 0.0f);
    p.cubicTo (16.0f, 0.0f, 16.0f, 10.0f, 17.0f, 10.0f);
    p.lineTo (27.0f, 10.0f);
    pulseIcon.setPath (p);
}
