// The style sheet's vector icons, drawn in code and rebuilt with every palette.
#include "ui/look/StyleSheet.h"

using juce::Colour;
using juce::Line;
using juce::Path;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
const Colour transparent (0x00000000);

void setWidth (juce::DrawablePath& icon, float width)
{
    auto stroke = icon.getStrokeType(); // keeps the joint and end style
    stroke.setStrokeThickness (width);
    icon.setStrokeType (stroke);
}

void define (juce::DrawablePath& icon, const Path& path, Colour stroke, juce::FillType fill, float width)
{
    icon.setPath (path);
    icon.setStrokeFill (stroke);
    icon.setFill (fill);
    setWidth (icon, width);
}

void polyline (Path& p, std::initializer_list<juce::Point<float>> points, bool closed = false)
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

void segment (Path& p, float x1, float y1, float x2, float y2)
{
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
}
} // namespace

void StyleSheet::buildIcons()
{
    const Colour grey (0xff808080), gold (0xffffd700), lightBlue (0xffadd8e6), white (0xffffffff);
    const Colour green (0xff008000), darkRed (0xff8b0000), lightGrey (0xffd3d3d3), goldenrod (0xffdaa520);
    const Colour yellowGreen (0xff9acd32), lightGreen (0xff90ee90);
    Path p;

    // 0, 1: power
    p.clear();
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    segment (p, 10.0f, 0.0f, 10.0f, 8.0f);
    define (powerIcon, p, grey, transparent, 4.0f);
    define (powerOnIcon, p, gold, gold, 4.0f);

    // 2: bolt
    p.clear();
    polyline (p, { { 7.0f, 0.0f }, { 0.0f, 14.0f }, { 5.0f, 14.0f }, { 3.0f, 25.0f }, { 12.0f, 9.0f }, { 7.0f, 9.0f } }, true);
    define (boltIcon, p, lightBlue, lightBlue, 2.0f);

    // 3 to 6: record and ring
    p.clear();
    p.addEllipse (0.0f, 0.0f, 45.0f, 45.0f);
    define (recordIcon, p, darkRed, darkRed.withAlpha (0.5f), 6.0f);
    define (recordOnIcon, p, darkRed, Colour (0xffff0000), 6.0f);
    define (ringIcon, p, Colour (0xffaa0000), transparent, 8.0f);
    define (ringOnIcon, p, Colour (0xffaa0000), Colour (0xff0000ff), 8.0f);

    // 7: stack of layers
    p.clear();
    polyline (p, { { 10.0f, 0.0f }, { 20.0f, 5.0f }, { 10.0f, 10.0f }, { 0.0f, 5.0f } }, true);
    polyline (p, { { 0.0f, 10.0f }, { 10.0f, 15.0f }, { 20.0f, 10.0f } });
    polyline (p, { { 0.0f, 15.0f }, { 10.0f, 20.0f }, { 20.0f, 15.0f } });
    define (stackIcon, p, darkRed, Colour (0xffff0000).withAlpha (0.5f), 2.0f);

    // 8, 10, 11: play
    p.clear();
    p.addTriangle (0.0f, 0.0f, 20.0f, 10.0f, 0.0f, 20.0f);
    define (playIcon, p, green, Colour (0xff006400), 3.0f);
    define (playOnIcon, p, green, lightGreen, 3.0f);
    define (playOffIcon, p, lightGrey, transparent, 3.0f);

    // 9: pause
    p.clear();
    p.addLineSegment ({ 5.0f, 0.0f, 5.0f, 20.0f }, 2.0f);
    p.addLineSegment ({ 15.0f, 0.0f, 15.0f, 20.0f }, 2.0f);
    define (pauseIcon, p, text, transparent, 5.0f);

    // 12: export
    p.clear();
    p.addArrow ({ 10.0f, 0.0f, 10.0f, 14.0f }, 4.0f, 10.0f, 6.0f);
    p.addRectangle (0.0f, 17.0f, 20.0f, 3.0f);
    define (exportIcon, p, Colour (0xffb8860b), goldenrod, 1.0f);

    // 13, 16: stop
    p.clear();
    p.addRectangle (0.0f, 0.0f, 16.0f, 16.0f);
    define (stopIcon, p, Colour (0xff0000ff), Colour (0xff00008b), 3.0f);
    define (stopOnIcon, p, Colour (0xff87ceeb), Colour (0xff0000ff), 3.0f);

    // 14, 15: next and previous
    p.clear();
    p.addTriangle (0.0f, 0.0f, 25.0f, 20.0f, 0.0f, 40.0f);
    p.addRectangle (30.0f, 0.0f, 5.0f, 40.0f);
    define (nextIcon, p, green, transparent, 5.0f);
    p.clear();
    p.addRectangle (0.0f, 0.0f, 5.0f, 40.0f);
    p.addTriangle (35.0f, 0.0f, 10.0f, 20.0f, 35.0f, 40.0f);
    define (previousIcon, p, green, transparent, 5.0f);

    // 17, 18: upload and download
    p.clear();
    polyline (p, { { 0.0f, 5.0f }, { 0.0f, 10.0f }, { 10.0f, 10.0f }, { 10.0f, 5.0f } });
    p.addArrow ({ 5.0f, 7.0f, 5.0f, 0.0f }, 1.0f, 4.0f, 3.0f);
    define (uploadIcon, p, white, transparent, 1.0f);
    p.clear();
    polyline (p, { { 0.0f, 5.0f }, { 0.0f, 10.0f }, { 10.0f, 10.0f }, { 10.0f, 5.0f } });
    p.addArrow ({ 5.0f, 0.0f, 5.0f, 8.0f }, 1.0f, 4.0f, 3.0f);
    define (downloadIcon, p, white, transparent, 1.0f);

    // 19: save preset
    p.clear();
    polyline (p, { { 0.0f, 2.0f }, { 7.0f, 2.0f }, { 9.0f, 4.0f }, { 20.0f, 4.0f }, { 20.0f, 18.0f }, { 0.0f, 18.0f } }, true);
    p.addLineSegment ({ 4.0f, 9.0f, 16.0f, 9.0f }, 1.5f);
    p.addLineSegment ({ 4.0f, 13.0f, 16.0f, 13.0f }, 1.5f);
    define (savePresetIcon, p, white, transparent, 1.5f);

    // 20: share
    p.clear();
    p.addEllipse (0.0f, 7.5f, 5.0f, 5.0f);
    p.addEllipse (15.0f, 0.0f, 5.0f, 5.0f);
    p.addEllipse (15.0f, 15.0f, 5.0f, 5.0f);
    segment (p, 2.5f, 10.0f, 17.5f, 2.5f);
    segment (p, 2.5f, 10.0f, 17.5f, 17.5f);
    define (shareIcon, p, text, background, 1.0f);

    // 21: close (its fill is left alone)
    p.clear();
    segment (p, 0.0f, 0.0f, 25.0f, 25.0f);
    segment (p, 25.0f, 0.0f, 0.0f, 25.0f);
    closeIcon.setPath (p);
    closeIcon.setStrokeFill (text);
    setWidth (closeIcon, 6.0f);

    // 22 to 24: loop
    p.clear();
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    p.addTriangle (-3.0f, 11.0f, 3.0f, 11.0f, 0.0f, 7.0f);
    p.addTriangle (17.0f, 9.0f, 23.0f, 9.0f, 20.0f, 13.0f);
    define (loopIcon, p, Colour (0xff006400), transparent, 3.0f);
    define (loopTextIcon, p, text, transparent, 3.0f);
    define (loopOnIcon, p, yellowGreen, transparent, 3.0f);

    // 25 to 27: target
    p.clear();
    for (auto diameter : { 2.0f, 3.0f, 6.0f, 12.0f })
        p.addEllipse (10.0f - diameter * 0.5f, 10.0f - diameter * 0.5f, diameter, diameter);
    define (targetIcon, p, white, transparent, 2.0f);
    define (targetTextIcon, p, text, transparent, 2.0f);
    define (targetOnIcon, p, yellowGreen, transparent, 2.0f);

    // 28, 29: bypass
    p.clear();
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    segment (p, 3.0f, 17.0f, 17.0f, 3.0f);
    define (bypassIcon, p, text, transparent, 4.0f);
    define (bypassOnIcon, p, Colour (0xffff0000), transparent, 3.0f);

    // 30, 31: three lines (fills left alone)
    p.clear();
    for (auto y : { 4.0f, 10.0f, 16.0f })
        segment (p, 0.0f, y, 20.0f, y);
    threeLinesIcon.setPath (p);
    threeLinesIcon.setStrokeFill (findColour (controlColorId));
    setWidth (threeLinesIcon, 4.0f);
    threeLinesOnIcon.setPath (p);
    threeLinesOnIcon.setStrokeFill (goldenrod);
    setWidth (threeLinesOnIcon, 4.0f);

    // 32: invert (its stroke colour is left alone)
    p.clear();
    p.addLineSegment ({ 0.0f, 20.0f, 20.0f, 0.0f }, 2.0f);
    p.addLineSegment ({ 0.0f, 5.0f, 8.0f, 5.0f }, 2.0f);
    p.addLineSegment ({ 4.0f, 1.0f, 4.0f, 9.0f }, 2.0f);
    p.addLineSegment ({ 12.0f, 15.0f, 20.0f, 15.0f }, 2.0f);
    invertIcon.setPath (p);
    invertIcon.setFill (juce::ColourGradient (grey.withBrightness (0.2f), 0.0f, 0.0f,
                                              grey.withBrightness (0.8f), 20.0f, 20.0f, false));
    setWidth (invertIcon, 1.0f);

    auto strokeOnly = [] (juce::DrawablePath& icon, const Path& path, Colour stroke, float width)
    {
        icon.setPath (path);
        icon.setStrokeFill (stroke);
        setWidth (icon, width);
    };

    // 33 to 36: four lines, even and staggered
    p.clear();
    for (auto y : { 2.0f, 8.0f, 14.0f, 20.0f })
        segment (p, 0.0f, y, 20.0f, y);
    strokeOnly (fourLinesIcon, p, text, 3.0f);
    strokeOnly (fourLinesOnIcon, p, lightBlue, 3.0f);
    p.clear();
    segment (p, 0.0f, 2.0f, 20.0f, 2.0f);
    segment (p, 0.0f, 8.0f, 14.0f, 8.0f);
    segment (p, 0.0f, 14.0f, 20.0f, 14.0f);
    segment (p, 0.0f, 20.0f, 10.0f, 20.0f);
    strokeOnly (fourLinesAltIcon, p, text, 3.0f);
    strokeOnly (fourLinesAltOnIcon, p, lightBlue, 3.0f);

    // 37: window
    p.clear();
    p.addRectangle (0.0f, 0.0f, 20.0f, 20.0f);
    p.addRectangle (5.0f, 5.0f, 10.0f, 10.0f);
    define (windowIcon, p, text, transparent, 1.0f);

    // 38, 39: library shelf
    p.clear();
    for (auto x : { 1.0f, 5.0f, 9.0f, 13.0f })
        p.addLineSegment ({ x, 4.0f, x, 20.0f }, 2.0f);
    p.addLineSegment ({ 16.0f, 5.0f, 20.0f, 19.0f }, 2.0f);
    p.addLineSegment ({ 0.0f, 20.0f, 20.0f, 20.0f }, 2.0f);
    define (libraryIcon, p, grey, transparent, 4.0f);
    define (libraryOnIcon, p, gold, transparent, 4.0f);

    // 40: menu
    p.clear();
    for (auto y : { 2.0f, 10.0f, 18.0f })
        p.addLineSegment ({ 0.0f, y, 20.0f, y }, 4.0f);
    define (menuIcon, p, lightBlue, transparent, 1.5f);

    // 41, 42: pack
    p.clear();
    p.addRectangle (0.0f, 10.0f, 20.0f, 20.0f);
    segment (p, 0.0f, 10.0f, 5.0f, 3.0f);
    segment (p, 5.0f, 3.0f, 15.0f, 3.0f);
    segment (p, 15.0f, 3.0f, 20.0f, 10.0f);
    segment (p, 10.0f, 10.0f, 10.0f, 30.0f);
    define (packIcon, p, grey, grey.withAlpha (0.33f), 2.0f);
    define (packOnIcon, p, Colour (0xfffffacd), Colour (0xfffffacd).withAlpha (0.5f), 2.0f);

    // 43, 45: arrow up
    p.clear();
    segment (p, 10.0f, 20.0f, 10.0f, 5.0f);
    p.addTriangle (5.0f, 5.0f, 15.0f, 5.0f, 10.0f, 0.0f);
    define (arrowUpIcon, p, white, transparent, 5.0f);
    define (arrowUpOnIcon, p, goldenrod, transparent, 5.0f);

    // 44: arrow right
    p.clear();
    segment (p, 0.0f, 10.0f, 10.0f, 10.0f);
    polyline (p, { { 5.0f, 5.0f }, { 10.0f, 10.0f }, { 5.0f, 15.0f } });
    define (arrowRightIcon, p, white, transparent, 5.0f);

    // 46, 47: arrow down
    p.clear();
    segment (p, 10.0f, 0.0f, 10.0f, 15.0f);
    p.addTriangle (5.0f, 15.0f, 15.0f, 15.0f, 10.0f, 20.0f);
    define (arrowDownIcon, p, white, transparent, 5.0f);
    define (arrowDownOnIcon, p, goldenrod, transparent, 5.0f);

    // 48, 49: home
    p.clear();
    polyline (p, { { 0.0f, 10.0f }, { 10.0f, 0.0f }, { 20.0f, 10.0f }, { 17.0f, 10.0f },
                   { 17.0f, 20.0f }, { 3.0f, 20.0f }, { 3.0f, 10.0f } }, true);
    define (homeIcon, p, lightBlue, lightBlue.withAlpha (0.3f), 2.0f);
    define (homeOnIcon, p, gold, lightBlue.withAlpha (0.3f), 5.0f);

    // 50: star
    p.clear();
    p.addStar ({ 10.0f, 10.0f }, 7, 5.0f, 10.0f);
    define (starIcon, p, lightBlue, lightBlue.withAlpha (0.5f), 2.0f);

    // 51: MIDI keys
    p.clear();
    for (auto x : { 0.0f, 8.0f, 16.0f })
        p.addRectangle (x, 0.0f, 8.0f, 15.0f);
    p.addLineSegment ({ 8.0f, 0.0f, 8.0f, 9.0f }, 3.0f);
    p.addLineSegment ({ 16.0f, 0.0f, 16.0f, 9.0f }, 3.0f);
    define (midiIcon, p, lightGreen, transparent, 1.0f);

    // 52: speaker
    p.clear();
    polyline (p, { { 0.0f, 6.0f }, { 5.0f, 6.0f }, { 11.0f, 0.0f }, { 11.0f, 20.0f }, { 5.0f, 14.0f }, { 0.0f, 14.0f } }, true);
    define (speakerIcon, p, Colour (0xfffa8072), Colour (0xfffa8072).withBrightness (0.5f), 1.5f);

    // 53: quantize grid
    p.clear();
    p.addRoundedRectangle (0.0f, 0.0f, 15.0f, 15.0f, 2.0f);
    for (auto v : { 5.0f, 10.0f })
    {
        segment (p, v, 0.0f, v, 15.0f);
        segment (p, 0.0f, v, 15.0f, v);
    }
    define (quantizeIcon, p, lightGrey, transparent, 1.0f);

    // 54: add
    p.clear();
    segment (p, 10.0f, 0.0f, 10.0f, 20.0f);
    segment (p, 0.0f, 10.0f, 20.0f, 10.0f);
    define (addIcon, p, accent, accent.withAlpha (0.0f), 0.0f);

    // 55, 60: two lines
    p.clear();
    segment (p, 0.0f, 7.0f, 20.0f, 7.0f);
    segment (p, 0.0f, 13.0f, 20.0f, 13.0f);
    define (twoLinesIcon, p, lightBlue, transparent, 2.0f);
    twoLinesGreenIcon.setPath (p);
    twoLinesGreenIcon.setStrokeFill (green);
    twoLinesGreenIcon.setFill (green);

    // 56: folder
    p.clear();
    polyline (p, { { 0.0f, 0.0f }, { 8.0f, 0.0f }, { 10.0f, 3.0f }, { 20.0f, 3.0f }, { 20.0f, 20.0f }, { 0.0f, 20.0f } }, true);
    define (folderIcon, p, white, transparent, 1.5f);

    // 57: file
    p.clear();
    polyline (p, { { 0.0f, 0.0f }, { 7.0f, 0.0f }, { 10.0f, 3.0f }, { 10.0f, 12.0f }, { 0.0f, 12.0f } }, true);
    polyline (p, { { 7.0f, 0.0f }, { 7.0f, 3.0f }, { 10.0f, 3.0f } });
    define (fileIcon, p, white, transparent, 1.0f);

    // 58: lock
    p.clear();
    p.addRectangle (0.0f, 9.0f, 16.0f, 11.0f);
    p.addCentredArc (8.0f, 9.0f, 5.0f, 6.0f, 0.0f, -pi * 0.5f, pi * 0.5f, true);
    define (lockIcon, p, gold, gold.withAlpha (0.5f), 2.0f);

    // 59: dollar, the glyph's outline (its width is left alone)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (25.0f), "$", 0.0f, 0.0f);
        p.clear();
        glyphs.createPath (p);
        dollarIcon.setPath (p);
        dollarIcon.setStrokeFill (green);
        dollarIcon.setFill (green);
    }

    // 61, 62: search and zoom in
    p.clear();
    p.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    segment (p, 8.5f, 8.5f, 15.0f, 15.0f);
    define (searchIcon, p, white, transparent, 1.0f);
    segment (p, 5.0f, 2.5f, 5.0f, 7.5f);
    segment (p, 2.5f, 5.0f, 7.5f, 5.0f);
    define (zoomInIcon, p, white, transparent, 1.0f);

    // 63: camera (only its fill is set)
    p.clear();
    polyline (p, { { 0.0f, 5.0f }, { 15.0f, 5.0f }, { 18.0f, 0.0f }, { 32.0f, 0.0f }, { 35.0f, 5.0f },
                   { 50.0f, 5.0f }, { 50.0f, 35.0f }, { 0.0f, 35.0f } }, true);
    p.addEllipse (15.0f, 10.0f, 20.0f, 20.0f);
    cameraIcon.setPath (p);
    cameraIcon.setFill (Colour (0xff00bfff).withSaturation (0.6f));

    // 64: cloud
    p.clear();
    p.addCentredArc (6.0f, 13.0f, 5.0f, 5.0f, 0.0f, pi, 2.0f * pi, true);
    p.addCentredArc (13.0f, 9.0f, 6.0f, 6.0f, 0.0f, -pi * 0.5f, pi * 0.5f, false);
    p.addCentredArc (20.0f, 13.0f, 5.0f, 5.0f, 0.0f, 0.0f, pi, false);
    p.closeSubPath();
    define (cloudIcon, p, Colour (0xfff5f5dc), Colour (0xfff5f5dc).withAlpha (0.6f), 2.0f);

    // 65: page
    p.clear();
    polyline (p, { { 2.0f, 0.0f }, { 16.0f, 0.0f }, { 14.0f, 20.0f }, { 0.0f, 20.0f } }, true);
    segment (p, 4.0f, 7.0f, 12.0f, 7.0f);
    segment (p, 3.0f, 13.0f, 11.0f, 13.0f);
    define (pageIcon, p, white, transparent, 1.0f);

    // 66: user
    p.clear();
    p.addEllipse (6.0f, 0.0f, 8.0f, 9.0f);
    p.addCentredArc (10.0f, 20.0f, 9.0f, 8.0f, 0.0f, -pi * 0.5f, pi * 0.5f, true);
    define (userIcon, p, lightGrey, grey.withAlpha (0.5f), 1.0f);

    // 67: envelope
    p.clear();
    polyline (p, { { 0.0f, 10.0f }, { 2.5f, 0.0f }, { 6.0f, 5.0f }, { 10.0f, 5.0f }, { 15.0f, 10.0f } });
    define (envelopeIcon, p, Colour (0xffffa500), transparent, 1.0f);

    // 68: sliders
    p.clear();
    {
        const float knobs[] = { 12.0f, 5.0f, 15.0f, 8.0f };
        int i = 0;

        for (auto x : { 2.5f, 7.5f, 12.5f, 17.5f })
        {
            p.addLineSegment ({ x, 0.0f, x, 20.0f }, 0.5f);
            p.addLineSegment ({ x - 2.0f, knobs[i], x + 2.0f, knobs[i] }, 3.0f);
            ++i;
        }
    }
    define (slidersIcon, p, lightGrey, transparent, 2.0f);

    // 69: wave (nothing but its path)
    p.clear();
    {
        constexpr int points = 32;
        p.startNewSubPath (0.0f, 0.0f);

        for (int i = 1; i <= points; ++i)
        {
            const auto phase = (float) i / (float) points;
            p.lineTo (phase, std::sin (phase * 2.0f * pi) * (1.0f - 0.5f * phase));
        }

        p.applyTransform (p.getTransformToScaleToFit (0.0f, 0.0f, 200.0f, 100.0f, false));
    }
    waveIcon.setPath (p);

    // 70: automation
    p.clear();
    polyline (p, { { 0.0f, 15.0f }, { 5.0f, 15.0f }, { 8.0f, 5.0f }, { 13.0f, 5.0f }, { 16.0f, 12.0f }, { 20.0f, 12.0f } });
    define (automationIcon, p, white, transparent, 1.0f);

    // 71: colours (its stroke colour is left alone)
    p.clear();
    p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    colorsIcon.setPath (p);
    {
        juce::ColourGradient rainbow (Colour (0xffff0000), 0.0f, 0.0f, Colour (0xff0000ff), 10.0f, 10.0f, false);
        rainbow.addColour (0.33, Colour (0xffffff00));
        rainbow.addColour (0.66, Colour (0xff00ff00));
        colorsIcon.setFill (rainbow);
    }
    setWidth (colorsIcon, 2.0f);

    // 72: settings gear with a hole
    p.clear();
    {
        constexpr int teeth = 8;

        for (int i = 0; i < teeth * 2; ++i)
        {
            const auto angle = (float) i * pi / (float) teeth;
            const auto radius = (i % 2) == 0 ? 10.0f : 7.5f;
            const juce::Point<float> from (10.0f + radius * std::sin (angle - pi / (2.0f * teeth)),
                                           10.0f - radius * std::cos (angle - pi / (2.0f * teeth)));
            const juce::Point<float> to (10.0f + radius * std::sin (angle + pi / (2.0f * teeth)),
                                         10.0f - radius * std::cos (angle + pi / (2.0f * teeth)));

            if (i == 0)
                p.startNewSubPath (from);
            else
                p.lineTo (from);

            p.lineTo (to);
        }

        p.closeSubPath();
        p.addEllipse (7.5f, 7.5f, 5.0f, 5.0f);
        p.setUsingNonZeroWinding (false);
    }
    define (settingsIcon, p, grey, grey.withAlpha (0.6f), 1.2f);

    // 73: refresh
    p.clear();
    {
        constexpr float endAngle = 7.85f;
        p.addCentredArc (10.0f, 10.0f, 8.0f, 8.0f, 0.0f, 2.51f, endAngle, true);
        const juce::Point<float> end (10.0f + 8.0f * std::sin (endAngle), 10.0f - 8.0f * std::cos (endAngle));
        p.addTriangle (end.x - 4.0f, end.y - 1.0f, end.x + 4.0f, end.y - 1.0f, end.x, end.y + 4.0f);
    }
    define (refreshIcon, p, lightGreen, transparent, 4.0f);

    // 74: bars (nothing but its path)
    p.clear();
    segment (p, 2.0f, 20.0f, 2.0f, 12.0f);
    segment (p, 7.0f, 20.0f, 7.0f, 6.0f);
    segment (p, 12.0f, 20.0f, 12.0f, 2.0f);
    segment (p, 17.0f, 20.0f, 17.0f, 9.0f);
    barsIcon.setPath (p);

    // 76 to 82: filter shapes, coloured by their users
    p.clear();
    p.startNewSubPath (0.0f, 7.0f);
    p.lineTo (8.0f, 7.0f);
    p.cubicTo (10.0f, 7.0f, 11.0f, 0.0f, 12.5f, 0.0f);
    p.cubicTo (14.0f, 0.0f, 17.0f, 30.0f, 20.0f, 30.0f);
    p.lineTo (30.0f, 30.0f);
    lowPassIcon.setPath (p);
    p.applyTransform (juce::AffineTransform::verticalFlip (30.0f).rotated (pi, 15.0f, 15.0f));
    highPassIcon.setPath (p);

    p.clear();
    p.startNewSubPath (0.0f, 10.0f);
    p.lineTo (5.0f, 10.0f);
    p.cubicTo (15.0f, 10.0f, 15.0f, 0.0f, 20.0f, 0.0f);
    p.cubicTo (25.0f, 0.0f, 25.0f, 10.0f, 35.0f, 10.0f);
    p.lineTo (40.0f, 10.0f);
    bandPassIcon.setPath (p);
    p.applyTransform (juce::AffineTransform::verticalFlip (10.0f));
    notchIcon.setPath (p);

    p.clear();
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (10.0f, 0.0f);
    p.cubicTo (11.0f, 0.0f, 11.0f, 10.0f, 12.0f, 10.0f);
    p.lineTo (22.0f, 10.0f);
    stepDownIcon.setPath (p);
    p.applyTransform (juce::AffineTransform::verticalFlip (10.0f));
    stepUpIcon.setPath (p);

    p.clear();
    p.startNewSubPath (0.0f, 10.0f);
    p.lineTo (10.0f, 10.0f);
    p.cubicTo (11.0f, 10.0f, 11.0f, 0.0f, 12.0f, 0.0f);
    p.lineTo (15.0f, 0.0f);
    p.cubicTo (16.0f, 0.0f, 16.0f, 10.0f, 17.0f, 10.0f);
    p.lineTo (27.0f, 10.0f);
    pulseIcon.setPath (p);
}
