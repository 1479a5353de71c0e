/*
 * Draws analysis frames as drifting smoke or lines, or as two curves with their thresholds, and
 * lets the mouse adjust what is drawn. Each timer tick places the band and buttons, fades the
 * image and draws the current mode into it; paint then only copies that image to the screen. Frame
 * data is copied into a row buffer under a lock and plotted from there after the lock is released.
 * Drags and the send menu write to a pad when there is one to write to; without a selected pad,
 * drags move the band itself or the two threshold parameters.
 */
#include "ui/editor/SmokeGraph.h"

#include "engine/BarPosition.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

#include <cmath>

namespace
{
// Null when the default look and feel is not a StyleSheet; the constructor then leaves the buttons
// without images.
StyleSheet* smokeGraphStyle()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

constexpr juce::uint32 smokeGraphGrey = 0xff808080;

// Message thread: the view's own generator, since the framework's shared one is
// drawn on by web posts on their threads.
juce::Random& smokeRandom()
{
    static juce::Random random;
    return random;
}
} // namespace

SmokeGraph::SmokeGraph (KettlerunProc* processorToUse)
    : processor (processorToUse),
      plume (juce::Colour (smokeGraphGrey).withAlpha ((juce::uint8) 51), 0.0f, 60.0f, juce::Colour (smokeGraphGrey), 0.0f, 40.0f, false),
      sharedData (MySharedData::getInstance()),
      clock ([] { return (juce::int64) juce::Time::getMillisecondCounter(); })
{
    smokeImage.clear (smokeImage.getBounds());
    row.reserve (4 * AnalysisFrame::defaultMelBins); // nothing allocates under the ring's lock

    addAndMakeVisible (band);
    band.setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    auto* style = smokeGraphStyle();

    addAndMakeVisible (styleButton);
    styleButton.setClickingTogglesState (true);

    if (style != nullptr)
        styleButton.setImages (&style->getIcon (74));

    styleButton.onClick = [this]
    {
        displayMode = displayMode == smokeMode ? lineMode : smokeMode;
        smokeStyle = displayMode == smokeMode;
        repaint();
    };

    displayMode = lineMode;

    addAndMakeVisible (refreshButton);

    if (style != nullptr)
        refreshButton.setImages (&style->refreshIcon);

    refreshButton.onClick = [this]
    {
        if (auto* pad = processor->selectedPad.load())
            pad->clear();

        repaint();
    };

    addAndMakeVisible (testButton);

    if (style != nullptr)
        testButton.setImages (&style->getIcon (63));

    testButton.onClick = [this]
    {
        processor->selectPad (0);
        processor->correlator.rebuildPadFeatures (0);
        repaint();
    };

    addChildComponent (sendButton);

    if (style != nullptr)
        sendButton.setImages (&style->getIcon (54));

    sendButton.onClick = [this] { showSendMenu(); };

    setOpaque (true);
    // Listening to the children as well is what brings the band's presses and drags to this view,
    // told apart by eventComponent. The view's own events arrive twice this way, once directly and
    // once as a listener, so the handlers must give the same result when repeated; they do so by
    // working from anchors stored at the press, not by adding up steps.
    addMouseListener (this, true);
    startTimer (timerMs);
}

SmokeGraph::~SmokeGraph()
{
    stopTimer();
    removeMouseListener (this);
}

void SmokeGraph::resized()
{
    const int w = getWidth(), h = getHeight();

    // An image cannot have a zero side, so an empty view keeps its former images. Rescaling
    // carries the smoke already drawn over to the new size.
    if (w > 0 && h > 0)
    {
        smokeImage = smokeImage.rescaled (w, h);
        scratchImage = juce::Image (juce::Image::ARGB, w, h, true);
    }

    styleButton.setBounds (6, 6, 17, 17);
    // Only the two end points matter for plotting: plotRow replaces both colours for each bin but
    // keeps this geometry. They depend on the height, so they must be set again on every resize.
    plume = juce::ColourGradient (juce::Colour (smokeGraphGrey).withAlpha ((juce::uint8) 51), 0.0f, (float) (h - 40),
                                  juce::Colour (smokeGraphGrey), 0.0f, (float) (h - 60), false);
}

void SmokeGraph::setShownFrame (const AnalysisFrame* frame, int index)
{
    // A null frame clears the choice whatever the index says. The frame kept here is what
    // drawSpectrum shows while stopped with no pad selected, and what sendToPad teaches.
    shownFrame = frame != nullptr ? RingFrameId { index, frame } : RingFrameId {};
}

bool SmokeGraph::isPlaying() const
{
    return sharedData->playHead.getStoredPosition().getIsPlaying();
}

MidiParam* SmokeGraph::getParam (int index) const
{
    return processor->parameters[index];
}

juce::Colour SmokeGraph::plotColour (PadFingerprint* pad) const
{
    // A selected pad that has not learned anything yet is still plotted in grey.
    return pad != nullptr && pad->learned.load() ? juce::Colour (pad->colour.load()) : juce::Colour (smokeGraphGrey);
}

//==============================================================================
void SmokeGraph::timerCallback()
{
    // One tick is the whole animation step. The order matters: layout first, since plotRow reads
    // the band's bounds to decide which bins are highlighted, then the fade, then the new drawing
    // on top.
    const int W = getWidth(), H = getHeight();
    const bool playing = isPlaying();
    auto* pad = processor->selectedPad.load();

    // Playback moves on from a frame picked while stopped, so the choice is dropped and cannot be
    // sent to a pad later.
    if (playing)
        shownFrame = {};

    if (displayMode != thresholdMode)
        layOutBand (pad, W, H);

    // Placed from the send button and the band, so it has to follow layOutBand.
    testButton.setBounds (sendButton.getX() + 5, band.getY() - 30, 20, 20);

    styleButton.setVisible (displayMode != thresholdMode);
    sendButton.setVisible (displayMode != thresholdMode && band.isVisible() && band.getWidth() > 0);

    if (displayMode == thresholdMode)
    {
        refreshButton.setVisible (false);
        testButton.setVisible (false);
        band.setVisible (false);
    }
    else
    {
        refreshButton.setVisible (playing && pad != nullptr && sharedData->debugMode);
        testButton.setVisible (sharedData->debugMode);
    }

    if (smokeImage.isValid())
    {
        // Older strokes lose 5 percent of their opacity per tick, which leaves about half after 14
        // ticks. The thin background veil on top pulls them towards the panel colour as well.
        smokeImage.multiplyAllAlphas (0.95f);
        juce::Graphics g (smokeImage);
        g.setColour (findColour (StyleSheet::deepBackgroundColorId).withAlpha ((juce::uint8) 15));
        g.fillAll();
    }

    if (displayMode == thresholdMode)
        drawThresholds (pad);
    else
        drawSpectrum (pad, playing);

    repaint();
}

// Derives the band's place from the selected pad's scan range on every tick, so a drag that
// changes the pad shows up here without moving the band directly. The buttons beside it are placed
// from the result.
void SmokeGraph::layOutBand (PadFingerprint* pad, int W, int H)
{
    auto colour = juce::Colour (smokeGraphGrey);

    if (pad != nullptr)
    {
        if (pad->learned.load())
        {
            colour = juce::Colour (pad->colour.load());

            // A learned pad is dimmed to two thirds of its brightness until it sounds.
            if (! pad->sounding.load())
                colour = colour.withMultipliedBrightness (0.66f);
        }

        const float lo = pad->scan_lo.load(), hi = pad->scan_hi.load();
        // The range maps onto the width less a 10 pixel margin at each side, the same mapping
        // plotRow uses for its bins. With W = 420 and a range of 0.25 to 0.75, left is 110 and the
        // width 200.
        const float left = lo * (float) (W - 20) + 10.0f;
        band.setBounds ((int) left, (int) (H - 21), (int) (hi * (float) (W - 20) + 10.0f - left), 12);
        band.setVisible (true);
    }
    else
    {
        band.setVisible (true);

        // With no pad the band's own bounds hold the range, so they are set only when it has no
        // width yet; setting them on each tick would undo the user's drag.
        if (band.getWidth() == 0)
            band.setBounds (W / 4, (int) (H - 21), W / 2, 12);
    }

    band.setColour (StyleSheet::controlColorId, colour);
    band.repaint();

    const auto b = band.getBounds();

    // The button needs 5 pixels of gap and 20 of width, so it moves to the band's left side when
    // fewer than that remain on the right.
    if (b.getRight() >= W - 25)
        sendButton.setBounds (b.getX() - 25, b.getY() - 5, 20, 20);
    else
        sendButton.setBounds (b.getRight() + 5, b.getY() - 5, 20, 20);

    refreshButton.setBounds (sendButton.getBounds());
}

// While stopped, one still row is redrawn on each tick to make up for the fade. While playing, the
// image is shifted first and then gets the rows that arrived since the last tick.
void SmokeGraph::drawSpectrum (PadFingerprint* pad, bool playing)
{
    if (! smokeImage.isValid())
        return;

    const auto base = plotColour (pad);

    if (! playing)
    {
        bool have = false;

        if (pad != nullptr)
        {
            // Holds the lock for the copy only; the slower plotting below works on the row buffer.
            // A selected pad takes precedence over a picked frame.
            const juce::ScopedLock sl (pad->padLock);
            row.assign (pad->learnedFrame.melChange.begin(), pad->learnedFrame.melChange.end());
            have = true;
        }
        else if (shownFrame.isValid())
        {
            have = RingFrames::read (*processor, shownFrame, [this] (const AnalysisFrame& f)
            {
                row.assign (f.melChange.begin(), f.melChange.end());
            });
        }

        if (have)
        {
            juce::Graphics g (smokeImage);
            plotRow (g, base);
        }

        return;
    }

    const int Wi = smokeImage.getWidth(), Hi = smokeImage.getHeight();
    // Line mode moves the picture 4 pixels right and 4 up per tick, like receding ridges; smoke
    // rises 3.5 pixels and sways by up to one pixel to either side.
    const float dx = displayMode == lineMode ? 4.0f : smokeRandom().nextFloat() * 2.0f - 1.0f;
    const float dy = displayMode == lineMode ? -4.0f : -3.5f;

    // The scratch image must match the smoke image, or the copy below would lose its edges.
    if (scratchImage.getWidth() != Wi || scratchImage.getHeight() != Hi)
        scratchImage = juce::Image (juce::Image::ARGB, Wi, Hi, true);

    {
        // The picture goes through a second image because the transformed copy cannot be read from
        // the image it is being drawn into.
        juce::Graphics s (scratchImage);
        s.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        scratchImage.clear (scratchImage.getBounds());
        s.drawImageAt (smokeImage, 0, 0);
    }

    juce::Graphics g (smokeImage);
    smokeImage.clear (smokeImage.getBounds());
    // Besides the shift, the picture grows slightly about its horizontal centre and its bottom
    // edge. The third term cancels the growth at the centre: with Wi = 400, x = 200 gives 200.4 -
    // 0.4 = 200, while x = 400 goes to 400.4, before dx is added.
    g.drawImageTransformed (scratchImage, juce::AffineTransform (1.002f, 0.0f, -0.002f * (float) (Wi / 2) + dx,
                                                                 0.0f, 1.001f, -0.001f * (float) Hi + dy));

    const int n = RingFrames::count (*processor);

    if (n <= 0)
        return;

    const int display = processor->displayFrame.load();

    // The ring can be shorter than it was at the last tick, so an index past its end restarts at
    // the display frame, held within the ring.
    if (lastPlottedFrame >= n)
        lastPlottedFrame = juce::jlimit (0, n - 1, display);

    // Plots from the last position up to, but not including, the display frame, wrapping at the
    // end: with n = 8, a last position of 6 and a display frame of 1 it plots 6, 7 and 0. The
    // guard stops after one turn, should the display frame lie outside the ring and never be met.
    // A frame that cannot be read is skipped, but the position still advances.
    for (int guard = 0; lastPlottedFrame != display && guard < n; ++guard)
    {
        if (RingFrames::readAt (*processor, lastPlottedFrame, [this] (const AnalysisFrame& f)
            {
                row.assign (f.melChange.begin(), f.melChange.end());
            }))
            plotRow (g, base);

        lastPlottedFrame = (lastPlottedFrame + 1) % n;
    }
}

// Plots the row buffer, one mark per bin, so callers must fill it first. An empty row draws
// nothing.
void SmokeGraph::plotRow (juce::Graphics& g, juce::Colour base)
{
    const int c = (int) row.size();
    const int W = juce::jmax (1, getWidth());
    const auto H = (float) getHeight();
    const auto Wi = (float) smokeImage.getWidth();
    // The band's edges are turned from pixels into bin numbers, so the loop can compare them with
    // i: with 128 bins and W = 400, a band from 100 to 300 covers bins 32 to 96.
    const float bandLow = (float) band.getX() * (float) c / (float) W;
    const float bandHigh = (float) band.getRight() * (float) c / (float) W;

    for (int i = 0; i < c; ++i)
    {
        const float v = row[(size_t) i];

        // A NaN would pass through the limit below and end up in the coordinates.
        if (! std::isfinite (v))
            continue;

        // The limited value drives only the colour and the cut-off for faint bins. The size
        // further down uses v itself, so a bin above 1 keeps growing after its colour has settled.
        const float f = juce::jlimit (0.0f, 1.0f, v);

        if (f < 0.04f)
            continue;

        auto colour = base.withMultipliedSaturation (0.5f * f + 1.0f);
        colour = colour.withLightness (juce::jmin (1.0f, colour.getLightness() * (f + 0.4f))).withAlpha (1.0f);
        // The hue turns around the base colour by strength: -0.1 near zero, none at 0.5 and +0.1
        // at full strength.
        colour = colour.withRotatedHue (f / 5.0f - 0.1f);

        // A band without width selects nothing in particular, so every bin then counts as inside.
        // Bins outside turn into dark grey.
        const bool inside = bandLow == bandHigh || (bandLow <= (float) i && (float) i <= bandHigh);
        colour = inside ? colour.withMultipliedBrightness (1.33f)
                        : colour.withMultipliedBrightness (0.33f).withSaturation (0.0f);

        plume.setColour (0, colour.withAlpha (0.0f));
        plume.setColour (1, colour);
        g.setGradientFill (plume);

        const float x = (float) i / (float) c * (Wi - 20.0f) + 10.0f;
        // At v = 1, e is 25: smoke is a 37.5 pixel circle centred on x, and a line is 50 pixels
        // tall.
        const float e = 25.0f * v;

        if (displayMode == smokeMode)
            g.fillEllipse (x - 0.75f * e, H - 40.0f - e, 1.5f * e, 1.5f * e);
        else
            g.drawLine (x, H - 30.0f - 2.0f * e, x, H - 30.0f, 2.0f);
    }
}

// Rebuilds the picture from the whole ring on every tick, so this mode leaves no trails. The upper
// half shows the level curve with its threshold, the lower half the flatness curve.
void SmokeGraph::drawThresholds (PadFingerprint* pad)
{
    if (! smokeImage.isValid())
        return;

    smokeImage.clear (smokeImage.getBounds(), findColour (StyleSheet::deepBackgroundColorId));

    auto* magParam = getParam (KettlerunProc::magThresholdIndex);
    auto* varParam = getParam (KettlerunProc::varThresholdIndex);

    if (magParam == nullptr || varParam == nullptr)
        return;

    const auto base = pad != nullptr ? juce::Colour (pad->colour.load()) : juce::Colour (smokeGraphGrey);
    const auto magRange = magParam->copyCurrentRange();
    const auto varRange = varParam->copyCurrentRange();
    const int n = RingFrames::count (*processor);

    magnitudes.resize ((size_t) juce::jmax (0, n));
    variances.resize ((size_t) juce::jmax (0, n));

    for (int i = 0; i < n; ++i)
    {
        // Both start at the bottom of their ranges, so a frame that cannot be read is drawn at the
        // floor.
        float s8 = magRange.start, s18 = varRange.start;
        // Reading begins at the ring's last slot and wraps: with n = 4 the order is 3, 0, 1, 2.
        // Adding n keeps the index from going negative at i = 0.
        RingFrames::readAt (*processor, (n + i - 1) % n, [&] (const AnalysisFrame& f)
        {
            s8 = f.melChangeStats.positiveLevelDb;
            s18 = f.melStats.flatnessDb;
        });
        // Non-finite levels go to the floor before they can reach the path, where they would spoil
        // its bounds and the scaling taken from them.
        magnitudes[(size_t) i] = std::isfinite (s8) ? juce::jlimit (magRange.start, magRange.end, s8) : magRange.start;
        variances[(size_t) i] = std::isfinite (s18) ? juce::jlimit (varRange.start, varRange.end, s18) : varRange.start;
    }

    // Values are negated because y grows downwards. The two empty sub-paths at the end draw
    // nothing but stretch the bounds from low to high, so the scaling covers the parameter's full
    // range however flat the data is.
    const auto buildPath = [n] (juce::Path& path, const std::vector<float>& values, float low, float high)
    {
        path.clear();
        path.startNewSubPath (0.0f, -low);

        for (int i = 0; i < n; ++i)
            path.lineTo ((float) i, -values[(size_t) i]);

        path.lineTo ((float) juce::jmax (0, n - 1), -low);
        path.startNewSubPath (0.0f, -low);
        path.startNewSubPath (0.0f, -high);
    };

    buildPath (magnitudePath, magnitudes, magRange.start, magRange.end);
    buildPath (variancePath, variances, varRange.start, varRange.end);

    // A selected pad carries its own thresholds; the parameters count only without one. The mouse
    // handlers make the same choice.
    const float magThreshold = pad != nullptr ? pad->magnitudeThreshold.load() : magParam->getPlainValue();
    const float varThreshold = pad != nullptr ? pad->varianceThreshold.load() : varParam->getPlainValue();

    const int Wi = smokeImage.getWidth(), Hi = smokeImage.getHeight();
    const auto accent = findColour (StyleSheet::accentColorId);
    juce::Graphics g (smokeImage);

    const auto plot = [&] (juce::Path& path, float threshold, float top, float hueTurn)
    {
        const juce::Rectangle<float> area (4.0f, top, (float) juce::jmax (Wi - 8, 0), (float) juce::jmax (Hi / 2 - 8, 0));

        if (area.isEmpty())
            return;

        // Width and height are stretched independently to fill the area. The copy takes the
        // transform, so the member path stays in frame and value units.
        const auto transform = path.getTransformToScaleToFit (area, false);
        auto mapped = path;
        mapped.applyTransform (transform);
        g.setColour (base);
        g.strokePath (mapped, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The threshold passes through the same transform as the curve, so the two line up: for a
        // range of -60 to 0 in an area starting at 4 and 92 high, a threshold of -15 lands at 4 +
        // 92 / 4 = 27. The fill changes colour within 5 pixels of that line.
        const float yt = juce::Point<float> (0.0f, -threshold).transformedBy (transform).y;
        g.setGradientFill ({ base.withMultipliedBrightness (0.8f), 0.0f, yt - 5.0f,
                             base.withMultipliedBrightness (0.3f).withRotatedHue (hueTurn), 0.0f, yt + 5.0f, false });
        g.fillPath (mapped);
        g.setColour (base.interpolatedWith (accent, 0.33f));
        g.fillRect (4, (int) yt, Wi - 4, 1);
    };

    // A path without height cannot be stretched to fit, so a range with equal ends draws no curve.
    if (magnitudePath.getBounds().getHeight() > 0.0f)
        plot (magnitudePath, magThreshold, 4.0f, 0.1f);

    if (variancePath.getBounds().getHeight() > 0.01f)
        plot (variancePath, varThreshold, (float) (Hi / 2 + 4), -0.1f);

    const auto fHi = (float) Hi, fWi = (float) Wi;
    // Darkens the lowest 50 pixels of each half, so the labels stay readable over the filled
    // curves.
    g.setGradientFill ({ juce::Colours::black, 0.0f, fHi / 2.0f, juce::Colours::transparentBlack, 2.0f, fHi / 2.0f - 50.0f, false });
    g.fillRect (0.0f, fHi / 2.0f - 50.0f, fWi, 50.0f);
    g.setGradientFill ({ juce::Colours::black, 0.0f, fHi, juce::Colours::transparentBlack, 2.0f, fHi - 50.0f, false });
    g.fillRect (0.0f, fHi - 50.0f, fWi, 50.0f);

    g.setColour (findColour (StyleSheet::textColorId));
    g.drawText ("Threshold", 8, (int) ((float) Hi / 2.0f - 15.0f - 4.0f), 100, 15, juce::Justification::centredLeft, true);
    g.drawText ("Variance", 8, (int) ((float) Hi - 15.0f - 4.0f), 100, 15, juce::Justification::centredLeft, true);

    // Marks the play head's place in the bar as a fraction of the full width.
    const float f = barPositionFraction (sharedData->playHead.getStoredPosition());
    g.setColour (juce::Colour (0xffffd700).withAlpha ((juce::uint8) 128));
    g.drawLine (fWi * f, 0.0f, fWi * f, (float) getHeight());
}

//==============================================================================
void SmokeGraph::paint (juce::Graphics& g)
{
    shiftColors();

    // Opaque, as the bins graph: its own black base under the translucent fills.
    g.fillAll (juce::Colours::black);
    g.setGradientFill ({ findColour (StyleSheet::controlColorId), 0.0f, 0.0f,
                         juce::Colours::transparentBlack, 0.0f, (float) getHeight(), false });
    g.fillAll();
    g.drawImageAt (smokeImage, 0, 0);

    drawLightedPanel (g, *this);
    drawLitEdges (g, *this);
}

void SmokeGraph::paintOverChildren (juce::Graphics& g)
{
    auto* pad = processor->selectedPad.load();

    // Only over the band while it shows: in threshold mode its bounds are stale.
    if (pad == nullptr || pad->learned.load() || ! band.isVisible())
        return;

    const auto b = band.getBounds();
    g.setColour (juce::Colour (0xff555555).withAlpha ((juce::uint8) 168));
    g.fillRect (b);

    // The dots step through none, one and two, 450 ms each: at 1000 ms the quotient is 2, so two
    // show. The timer's repaints keep them moving.
    const auto k = (int) ((clock() / 450) % 3);
    g.setColour (findColour (StyleSheet::textColorId));
    g.drawFittedText (" scan " + juce::String::repeatedString (".", k),
                      b.getX() - b.getHeight() - 2, b.getY(), b.getWidth(), b.getHeight(),
                      juce::Justification::centred, 1);
}

void SmokeGraph::mouseMove (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && displayMode == thresholdMode)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

// Stores the values as they are at the press; mouseDrag adds the whole distance moved to these
// anchors, so rounding does not build up over a long drag.
void SmokeGraph::mouseDown (const juce::MouseEvent& e)
{
    auto* pad = processor->selectedPad.load();
    const auto W = (float) juce::jmax (1, getWidth());

    if (e.eventComponent == &band)
    {
        if (pad != nullptr)
        {
            const float lo = pad->scan_lo.load(), hi = pad->scan_hi.load();
            // A range of 0.2 to 0.6 gives a centre and a width of 0.4 each.
            centreAnchor = lo + (hi - lo) / 2.0f;
            widthAnchor = hi - lo;
        }
        else
        {
            // Without a pad the band's pixels are the only record of the range, so the anchors are
            // taken from them as fractions of the view's width.
            centreAnchor = ((float) band.getWidth() / 2.0f + (float) band.getX()) / W;
            widthAnchor = (float) band.getWidth() / W;
        }
    }
    else if (e.eventComponent == this && displayMode == thresholdMode)
    {
        auto* magParam = getParam (KettlerunProc::magThresholdIndex);
        auto* varParam = getParam (KettlerunProc::varThresholdIndex);

        if (magParam == nullptr || varParam == nullptr)
            return;

        const int y0 = juce::roundToInt (e.position.y);

        // The press picks the curve by the half it falls in. Setting the other anchor to -1 tells
        // mouseDrag which one is held, since valid positions run from 0 to 1.
        if (y0 <= getHeight() / 2)
        {
            magnitudeAnchor = pad != nullptr ? magParam->convertTo0to1 (pad->magnitudeThreshold.load()) : magParam->getValue();
            varianceAnchor = -1.0f;
        }
        else
        {
            varianceAnchor = pad != nullptr ? varParam->convertTo0to1 (pad->varianceThreshold.load()) : varParam->getValue();
            magnitudeAnchor = -1.0f;
        }
    }
}

void SmokeGraph::mouseDrag (const juce::MouseEvent& e)
{
    auto* pad = processor->selectedPad.load();
    const auto W = (float) juce::jmax (1, getWidth());
    const auto H = (float) juce::jmax (1, getHeight());
    const auto dx = (float) juce::roundToInt (e.position.x - e.mouseDownPosition.x);
    const auto dy = (float) juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    // Screen y grows downwards, so the sign is turned to make an upward drag positive.
    const float up = -dy / H;

    if (e.eventComponent == &band)
    {
        if (centreAnchor < 0.0f)
            return;

        const float centre = dx / W + centreAnchor;

        // A move that would take the centre off the view is ignored, which leaves the last valid
        // position in place.
        if (centre < 0.0f || centre > 1.0f)
            return;

        // Sideways movement shifts the centre while vertical movement sets the width: in a view
        // 200 high, 20 pixels up turns a width of 0.4 into 0.5. The lower limit keeps the band
        // wide enough to grab.
        const float width = juce::jlimit (0.05f, 0.9f, up + widthAnchor);

        if (pad != nullptr)
        {
            pad->setScanRange (centre - width / 2.0f, centre + width / 2.0f);
        }
        else
        {
            // Moving the band is itself the change here: layOutBand leaves these bounds alone, and
            // sendToPad reads the range from them.
            const auto left = (centre - width / 2.0f) * W;
            const auto right = (centre + width / 2.0f) * W;
            band.setBounds ((int) left, band.getY(), (int) (right - left), band.getHeight());
        }
    }
    else if (e.eventComponent == this && displayMode == thresholdMode)
    {
        const bool magnitude = magnitudeAnchor >= 0.0f;

        if (! magnitude && varianceAnchor < 0.0f)
            return;

        auto* param = getParam (magnitude ? KettlerunProc::magThresholdIndex : KettlerunProc::varThresholdIndex);

        if (param == nullptr)
            return;

        // Doubled because each curve fills only half of the height: in a view 200 high, 25 pixels
        // up is 0.125 of the view but 0.25 of the parameter's range.
        const float value = juce::jlimit (0.0f, 1.0f, 2.0f * up + (magnitude ? magnitudeAnchor : varianceAnchor));

        // With a pad selected its own thresholds move, the parameters stay;
        // a parameter's new value is reported to the host.
        if (pad != nullptr)
            (magnitude ? pad->magnitudeThreshold : pad->varianceThreshold) = param->convertFrom0to1 (value);
        else
            param->setNormalisedValue (value, true, 0.0);
    }
}

//==============================================================================
void SmokeGraph::showSendMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Send To FingerPrint");

    // Item numbers start at 1 because the menu reports 0 when it is dismissed; sendToPad rejects
    // that and subtracts one to get the pad's index.
    for (int k = 1; k <= BeatCorrelator::numPads; ++k)
        menu.addItem (k, "Send to " + juce::String (k));

    // The menu answers later, when the view may already be gone; the safe pointer then reads as
    // null.
    juce::Component::SafePointer<SmokeGraph> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sendButton),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->sendToPad (result);
                        });
}

void SmokeGraph::sendToPad (int k)
{
    if (k <= 0 || k > BeatCorrelator::numPads)
        return;

    const int index = k - 1;
    auto* pad = processor->correlator.getPad (index);

    if (pad == nullptr)
        return;

    // Without a picked frame, or when the copy fails, the pad is not taught, but it still receives
    // the band's range and becomes the selected one.
    if (shownFrame.isValid())
    {
        // One hold for the whole copy; the pad is taught from the copy under
        // the correlator's engine lock and the pad's lock, keeping its audio.
        AnalysisFrame copy (1024);

        if (RingFrames::copy (*processor, shownFrame, copy))
            processor->correlator.learnPad (index, &copy);
    }

    // The band's pixels become fractions of the full width: with W = 400, a band from 100 to 300
    // gives 0.25 and 0.75.
    const auto W = (float) juce::jmax (1, getWidth());
    const float lo = (float) band.getX() / W;
    const float hi = juce::jmax ((float) band.getRight() / W, lo);
    pad->setScanRange (lo, hi);

    {
        // Done after learnPad, so that the centre and spread follow the chosen band instead of the
        // taught frame. For 0.25 to 0.75 both come to 64. The pad's lock is needed because
        // drawSpectrum reads the same frame under it.
        const juce::ScopedLock sl (pad->padLock);
        pad->learnedFrame.melChangeStats.powerCentroid = (lo / 2.0f + hi / 2.0f) * 128.0f;
        pad->learnedFrame.melChangeStats.powerSpread = (hi - lo) * 128.0f;
    }

    // Selected last, so the pad has its new data and range before the view switches to it.
    processor->selectPad (index);
}

//==============================================================================
void SmokeGraph::CentroidAdjust::paint (juce::Graphics& g)
{
    const auto c = findColour (StyleSheet::controlColorId);
    const int w = getWidth(), h = getHeight();
    // The body fills the lower two thirds, 8 of 12 pixels, so the three upright marks stand out
    // above it.
    const int lower = juce::jmin (h, 2 * h / 3);

    g.setColour (c);
    g.fillRect (0, h - lower, w, lower);

    g.setColour (c.withLightness (0.9f).withAlpha (1.0f));

    if (w > 0)
        g.fillRect (0, h - 1, w, 1);

    for (const auto x : { 0.0f, (float) w / 2.0f, (float) w })
        g.drawLine (x, 0.0f, x, (float) h, 2.0f);
}

// Changes the cursor only: where the band is gripped makes no difference to the view's mouseDrag.
// With a width of 100, x up to 9 shows the left edge cursor and x from 91 the right one. The left
// test comes first, so it wins on a very narrow band.
void SmokeGraph::CentroidAdjust::mouseMove (const juce::MouseEvent& e)
{
    const int x = juce::roundToInt (e.position.x);

    if (x <= 9)
        setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor);
    else if (x > getWidth() - 10)
        setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor);
    else
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}
