/*
 * Shows the processor's ring of analysis frames, either as an envelope with pad and onset marks or
 * as a spectrogram, with an optional statistic curve on top. The timer drives paint(), which picks
 * the drawing by the view chooser's id. Spectrogram columns are kept in an image, and only those
 * between displayFrame and nextFrame are redrawn while the transport plays; paint() moves
 * displayFrame on afterwards. Frames are read through RingFrames with callbacks that copy out what
 * is needed, so that the drawing happens outside them.
 */
#include "ui/editor/FFT_BinsGraph.h"

#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

#include <cmath>

namespace
{
// Entry k of a statistics block, numbered as stored.
float binsGraphStat (const FrameStats& stats, int k)
{
    // Treats the block as a plain array of floats, so the entry numbers below depend on the field
    // order of FrameStats. Moving or inserting a field there changes what is plotted without any
    // compile error.
    return reinterpret_cast<const float*> (&stats)[k];
}

// The statistics entry a statistic chooser id names; -1 for none.
int binsGraphStatEntry (int statisticId)
{
    switch (statisticId)
    {
        case FFT_BinsGraph::magStatistic: return 0;
        case FFT_BinsGraph::maxStatistic: return 1;
        case FFT_BinsGraph::varStatistic: return 10;
        case FFT_BinsGraph::stdDevStatistic: return 11;
        case FFT_BinsGraph::centroidStatistic: return 12;
        case FFT_BinsGraph::spreadStatistic: return 13;
        case FFT_BinsGraph::meanStandardScoreStatistic: return 22;
        case FFT_BinsGraph::powerCentroidStatistic: return 15;
        case FFT_BinsGraph::powerSpreadStatistic: return 16;
        default: return -1;
    }
}

// The result points into the frame, so it may only be used inside the RingFrames callback that
// supplied f. Views without a statistics block, audio and phase, give null.
const FrameStats* binsGraphStatsOf (const AnalysisFrame& f, int viewId)
{
    switch (viewId)
    {
        case FFT_BinsGraph::fftMagView: return &f.spectrumStats;
        case FFT_BinsGraph::fftChangeView: return &f.fluxStats;
        case FFT_BinsGraph::melView: return &f.melStats;
        case FFT_BinsGraph::melChangeView: return &f.melChangeStats;
        case FFT_BinsGraph::mfccView: return &f.cepstrum[0].stats;
        case FFT_BinsGraph::mfccChangeView: return &f.cepstrum[1].stats;
        default: return nullptr;
    }
}

float binsGraphUnit (float v)
{
    return juce::jlimit (0.0f, 1.0f, v);
}
} // namespace

FFT_BinsGraph::FFT_BinsGraph (KettlerunProc* processorToUse)
    : processor (processorToUse), sharedData (MySharedData::getInstance()),
      clock ([] { return juce::Time::currentTimeMillis(); })
{
    // Ids follow the position in this list, and the null entry leaves one id unused: "FFT Mag"
    // gets audioView + 2. The order must match the view constants that the switches here compare
    // with.
    const char* const views[] = { "Audio", nullptr, "FFT Mag", "FFT Phase", "FFT Change", "Mel FFT", "Mel Change", "MFCC", "MFCC Change" };

    for (int i = 0; i < (int) std::size (views); ++i)
        if (views[i] != nullptr)
            viewChooser.addItem (views[i], audioView + i);

    viewChooser.setSelectedId (audioView, juce::dontSendNotification);

    // The entries are numbered upwards from noStatistic in list order, so this list has to follow
    // the statistic constants.
    statisticChooser.addItemList ({ "None", "Mag", "Max", "Var", "StdDev", "Centroid", "Spread",
                                    "Mean Standard Score", "Power Centroid", "Power Spread" }, noStatistic);
    statisticChooser.setTextWhenNothingSelected ("Graph");

    addAndMakeVisible (viewChooser);
    addAndMakeVisible (statisticChooser);

    spectrogram.clear (spectrogram.getBounds());
    setOpaque (true);
    startTimer (timerMs);
}

FFT_BinsGraph::~FFT_BinsGraph()
{
    stopTimer();
}

void FFT_BinsGraph::timerCallback()
{
    repaint();
}

void FFT_BinsGraph::mouseDown (const juce::MouseEvent&)
{
    processor->selectPad (-1);
}

void FFT_BinsGraph::resized()
{
    viewChooser.setBounds (4, 4, 100, 20);
    statisticChooser.setBounds (4, 28, 100, 20);
}

void FFT_BinsGraph::setSelectedFrame (const AnalysisFrame* frame, int index)
{
    // Keeps the index and the address, not a copy of the frame. paint() later asks
    // RingFrames::read() for it and draws no region if that fails.
    selectedFrame = frame != nullptr ? RingFrameId { index, frame } : RingFrameId {};
}

bool FFT_BinsGraph::isPlaying() const
{
    return sharedData->playHead.getStoredPosition().getIsPlaying();
}

void FFT_BinsGraph::paint (juce::Graphics& g)
{
    shiftColors();

    const int w = getWidth(), h = getHeight();
    const auto fw = (float) w, fh = (float) h;

    // The graph is opaque, so nothing is painted beneath it: without a base of its own
    // the translucent fills land on whatever the window held there before, which a
    // resize changes. Black is what an OpenGL frame is cleared to.
    g.fillAll (juce::Colours::black);
    g.setGradientFill ({ juce::Colours::transparentBlack, 0.0f, 0.0f, findColour (StyleSheet::panelColorId), 0.0f, fh, false });
    g.fillAll();

    const bool playing = isPlaying();
    const int view = viewChooser.getSelectedId();
    const int paintedUpTo = processor->displayFrame.load(); // the position line marks where the last paint ended

    // updateImage() starts at displayFrame, so the marker may only be moved on after it. While the
    // transport is stopped no columns are drawn and the marker just follows the ring.
    if (playing && view != audioView)
        updateImage();
    else if (! playing)
        processor->displayFrame = processor->nextFrame.load();

    if (view == audioView)
        drawAudioView (g);
    else
        g.drawImage (spectrogram, getLocalBounds().toFloat());

    drawStatisticGraph (g);

    if (! playing && selectedFrame.isValid())
    {
        float s = 0.0f, l = 0.0f;

        // The position and length are fractions of the graph's width and are copied out first, so
        // the painting happens after the read.
        if (RingFrames::read (*processor, selectedFrame, [&] (const AnalysisFrame& f) { s = f.onset_pos; l = f.onset_length; }))
        {
            // A position just outside the range wraps round to the other end: -0.1 becomes 0.9.
            if (s < 0.0f)
                s += 1.0f;
            else if (s >= 1.0f)
                s -= 1.0f;

            const float m = fw * s, o = fw * l;
            // The cast selects the overload of withAlpha() that takes 0 to 255 instead of a float
            // from 0 to 1. The two veils darken what lies before and after the region and leave
            // the region itself clear.
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));

            if (m > 0.0f)
                g.fillRect (0.0f, 0.0f, m, fh);

            if (m + o < fw)
                g.fillRect (m + o, 0.0f, fw - m - o, fh);

            g.setColour (findColour (StyleSheet::accentColorId));
            g.drawRect (m, 0.0f, o, fh, 1.0f);
        }
    }

    const int count = RingFrames::count (*processor);

    if (count > 0)
    {
        // With 128 frames and a width of 800, frame 32 puts the line at x = 200. An empty ring has
        // no position, and the test above also avoids the division by zero.
        const float x = fw * (float) paintedUpTo / (float) count;
        g.setColour (juce::Colour (0xffffd700).withAlpha ((juce::uint8) 0x80));
        g.drawLine (x, 4.0f, x, fh - 4.0f, 2.5f);
    }

    processor->displayFrame = processor->nextFrame.load();

    // The gradient always spans 50 pixels, but the filled strip is cut to the height of a lower
    // graph.
    const float fade = juce::jmin (fh, 50.0f);
    g.setGradientFill ({ findColour (StyleSheet::deepBackgroundColorId), 0.0f, fh, juce::Colours::transparentBlack, 0.0f, fh - 50.0f, false });
    g.fillRect (0.0f, fh - fade, fw, fade);

    drawLightedPanel (g, *this);
    drawLitEdges (g, *this);
}

// Redraws the spectrogram columns of the frames that arrived since the last paint. The image has
// one column per ring frame, at least 10, and one row per bin of half the FFT size; paint()
// stretches it over the component.
void FFT_BinsGraph::updateImage()
{
    const int count = RingFrames::count (*processor);
    const int fftSize = processor->analysisThread.frameSize.load();
    const int rows = juce::jmax (1, fftSize / 2);
    const int columns = juce::jmax (10, count);

    // A changed ring length or FFT size stretches the old picture until new frames overwrite its
    // columns.
    if (spectrogram.getWidth() != columns || spectrogram.getHeight() != rows)
        spectrogram = spectrogram.rescaled (columns, rows);

    if (! imageCleared)
    {
        spectrogram.clear (spectrogram.getBounds(), juce::Colours::black);
        imageCleared = true;
    }

    if (count <= 0)
        return;

    const int view = viewChooser.getSelectedId();
    const int end = processor->nextFrame.load();
    const auto H = (float) rows;
    const bool fftView = view == fftMagView || view == fftPhaseView || view == fftChangeView;
    column.reserve ((size_t) juce::jmax (rows, AnalysisFrame::defaultMelBins)); // nothing allocates under the ring's lock
    juce::Image::BitmapData pixels (spectrogram, juce::Image::BitmapData::writeOnly);

    // Walks from the last painted frame up to, but not including, the next one to be written. With
    // 128 frames, 126 as the start and 2 as the end, it visits 126, 127, 0 and 1. The start is
    // clamped because the ring may have become shorter, and the guard ends the loop after one
    // round if the end is not a valid index.
    for (int t = juce::jlimit (0, count - 1, processor->displayFrame.load()), guard = 0;
         t != end && guard < count; t = (t + 1) % juce::jmin (count, columns), ++guard)
    {
        // Stays false for an empty frame, whose column then keeps its older picture.
        bool holdsSpectrum = false;
        int half = 0;

        // Only the row this view draws is copied out of the ring.
        RingFrames::readAt (*processor, t, [&] (const AnalysisFrame& f)
        {
            holdsSpectrum = ! f.empty;

            if (! holdsSpectrum)
                return;

            // A frame may have been analysed with another FFT size than the current one, so its
            // own size limits the number of bins.
            half = juce::jmin (rows, f.getSize() / 2);
            const std::vector<float>* source = nullptr;

            switch (view)
            {
                case fftMagView:
                case fftPhaseView:
                    column.resize ((size_t) half);
                    for (int i = 0; i < half; ++i)
                        column[(size_t) i] = view == fftMagView ? std::abs (f.spectrum[(size_t) i]) : std::arg (f.spectrum[(size_t) i]);
                    return;
                case fftChangeView: source = &f.flux; break;
                case melView: source = &f.mel; break;
                case melChangeView: source = &f.melChange; break;
                case mfccView: source = &f.cepstrum[0].coefficients; break;
                case mfccChangeView: source = &f.cepstrum[1].coefficients; break;
                default: return;
            }

            column.assign (source->begin(), source->end());
        });

        if (! holdsSpectrum)
            continue;

        // The column is emptied first because the logarithmic scale below leaves gaps between the
        // low bins, where the previous round would otherwise show through.
        for (int y = 0; y < rows; ++y)
            pixels.setPixelColour (t, y, juce::Colours::transparentBlack);

        const int rowCount = (int) column.size();

        for (int i = 0; i < half; ++i)
        {
            const float d = (float) i / (float) half;
            juce::Colour c (0xff000000);
            float y;

            if (fftView)
            {
                // Spreads three decades over the height: a bin at 0.1 of the range gives (3 - 1) /
                // 3 and lands a third of the way down from the top. Bins at or below 0.001 map to
                // y = H, just outside the image, and are skipped by the row test. High bins can
                // share a row, where the last one wins.
                y = (1.0f - juce::jlimit (0.0f, 1.0f, (std::log10 (d * 10000.0f) - 1.0f) / 3.0f)) * H;
                const float v = i < rowCount ? column[(size_t) i] : 0.0f;

                // Brightness covers four decades: a magnitude of 1 is black, 100 is half bright
                // and 10000 is full. Smaller values stay black.
                if (view == fftMagView && v >= 0.001f)
                    c = juce::Colour (0xff008000).withBrightness (binsGraphUnit (0.25f * juce::jmax (0.0f, std::log10 (v))));
                else if (view == fftPhaseView)
                    c = juce::Colour (0xffffff00).withBrightness (binsGraphUnit (v));
                else if (view == fftChangeView && v >= 0.001f)
                {
                    // Starts two decades lower than the magnitude: a change of 0.01 is black, and
                    // 1 reaches full brightness with the hue turned by 0.2.
                    const float b = juce::jmax (0.0f, std::log10 (v) + 2.0f);
                    c = juce::Colour (0xffffa500).withBrightness (binsGraphUnit (0.5f * b)).withRotatedHue (b / 10.0f);
                }
            }
            else
            {
                y = (1.0f - d) * H;
                // Stretches a short row over the column: with 512 rows and 128 mel bins each bin
                // fills about four rows.
                const int index = (int) ((float) rowCount * d);
                const float v = index < rowCount ? column[(size_t) index] : 0.0f;

                if (view == melView)
                    c = juce::Colour (0xff008000).withBrightness (binsGraphUnit (v)).withRotatedHue (0.2f * v);
                else if (view == melChangeView)
                    c = juce::Colour (0xffffa500).withBrightness (binsGraphUnit (std::abs (v))).withRotatedHue (0.1f * v);
                else
                    c = juce::Colour (0xff4682b4).withBrightness (juce::jmin (1.0f, std::abs (0.1f * v))).withRotatedHue (v / 100.0f);
            }

            const int row = (int) y;

            if (std::isfinite (y) && row >= 0 && row < rows)
                pixels.setPixelColour (t, row, c);
        }
    }
}

// Draws the levels of the whole ring as one filled envelope. The steps of the correlator are
// turned into marks along the top and into colour stops of the gradient that fills the envelope,
// so a hit tints the sound at its position.
void FFT_BinsGraph::drawAudioView (juce::Graphics& g)
{
    const int n = RingFrames::count (*processor);
    const auto w = (float) getWidth(), h = (float) getHeight();
    const juce::Colour darkGrey (0xff555555), grey (0xff808080);

    juce::ColourGradient fill (darkGrey, 0.0f, 0.0f, darkGrey, w, 0.0f, false);
    const juce::ColourGradient stroke (juce::Colour (0xffd3d3d3), 0.0f, 0.0f, darkGrey, w, 0.0f, false);

    auto* selected = processor->selectedPad.load();
    int selectedIndex = -1;
    juce::Colour padColours[KettlerunProc::numPads];

    // The selected pad is known only by its address, so its index is found by comparison. It stays
    // -1 without a selection, and missing pads are grey.
    for (int k = 0; k < KettlerunProc::numPads; ++k)
    {
        auto* p = processor->correlator.getPad (k);
        padColours[k] = p != nullptr ? juce::Colour (p->colour.load()) : grey;

        if (p != nullptr && p == selected)
            selectedIndex = k;
    }

    const int position = processor->nextFrame.load();
    const float frameStep = processor->analysisThread.frameFraction.load() * (float) sharedData->getSamplesPerBar();
    // The width of one frame less a pixel of gap: 800 pixels and a frame fraction of 1/128 give
    // 5.25. A bar length or fraction of zero gives 0 instead of a division by zero.
    const float o = frameStep > 0.0f ? w / ((float) sharedData->getSamplesPerBar() / frameStep) - 1.0f : 0.0f;
    bool previousMarked = false;

    for (int e = 0; e < BeatCorrelator::numSteps; ++e)
    {
        const float p = (float) e / 256.0f;
        // Pad hits are looked up two steps before the step being drawn, wrapping at the start:
        // step 0 asks for 0.992. The onset flag is read at the step itself.
        float q = p - 1.0f / 128.0f;

        if (q < 0.0f)
            q += 1.0f;

        const auto hitting = processor->correlator.getPadsHitAt (q);
        const bool onset = processor->correlator.getOnsetFlag (e);
        const int r = (int) ((float) n * q);

        if (! onset && hitting.isEmpty())
        {
            previousMarked = false;
            continue;
        }

        g.setColour (grey);
        g.fillRect (w * p, 6.0f, o, 2.0f);

        for (int k : hitting)
        {
            g.setColour (padColours[juce::jlimit (0, KettlerunProc::numPads - 1, k)]);
            g.fillRect (w * p, 10.0f + 4.0f * (float) k, o, 4.0f);
        }

        juce::Colour t = grey;
        // Decides whether this step colours the envelope. With a pad selected, only steps that it
        // hits do, or bare onsets; hits of other pads alone add no stop. In a run of marked steps
        // a bare onset adds no further grey stop.
        bool addStop = true;

        if (! hitting.isEmpty())
        {
            if (selectedIndex < 0)
            {
                // Each pad is blended over the result so far, so the order counts: one pad gives
                // its pure colour, while two leave a quarter grey, a quarter of the first and half
                // of the second.
                for (int k : hitting)
                    t = t.interpolatedWith (padColours[juce::jlimit (0, KettlerunProc::numPads - 1, k)], 1.0f / (float) hitting.size());
            }
            else if (hitting.contains (selectedIndex))
                t = padColours[selectedIndex];
            else
                addStop = false;
        }
        else
        {
            addStop = ! previousMarked;
        }

        previousMarked = true;

        // Steps beyond the write position still show the previous round and are dimmed. At
        // position 0 nothing is dimmed.
        if (position != 0 && position < r)
            t = t.withMultipliedSaturation (0.66f).withMultipliedBrightness (0.66f);

        if (addStop)
        {
            // A dark stop right before the colour gives a hard left edge, after which the colour
            // runs out towards the next stop. At the very start that stop would lie below 0, so it
            // is left out.
            if (p > 0.001f)
                fill.addColour (p - 0.0001f, darkGrey);

            fill.addColour (p, t);
        }
    }

    levels.resize ((size_t) juce::jmax (0, n));
    bool silent = true;

    for (int i = 0; i < n; ++i)
    {
        float level = 0.0f;
        // Entry i takes frame i - 1, and entry 0 the last frame of the ring, so the envelope sits
        // one frame to the right.
        RingFrames::readAt (*processor, (n + i - 1) % n, [&] (const AnalysisFrame& f) { level = f.melStats.sum; });
        levels[(size_t) i] = std::isfinite (level) ? level : 0.0f;
        silent = silent && levels[(size_t) i] == 0.0f;
    }

    envelope.clear();
    // A lone point that draws nothing but keeps the fitted scale from growing with quiet input: a
    // level of 60 fills half the height, and only levels above 120 shrink the rest.
    envelope.startNewSubPath (0.0f, -120.0f);
    envelope.startNewSubPath (0.0f, 0.0f);

    for (int i = 0; i < n; ++i)
        envelope.lineTo ((float) i, -levels[(size_t) i]);

    envelope.lineTo ((float) juce::jmax (0, n - 1), 0.0f);
    envelope.closeSubPath();

    if (silent)
    {
        // Gives 0 to 3 dots on each side, changing every 250 ms; 600 ms into a second shows two.
        const auto k = (int) ((clock() % 1000) / 250);
        const auto dots = juce::String::repeatedString (".", k);
        g.setColour (findColour (StyleSheet::textColorId).withAlpha ((juce::uint8) 0x80));
        g.setFont (juce::Font (20.0f, juce::Font::italic));
        g.drawText (dots + "  Listening  " + dots, getLocalBounds(), juce::Justification::centred, false);
    }

    const auto area = juce::Rectangle<float> (0.0f, 40.0f, w, h - 40.0f);

    // A single frame has no width to scale from, so the envelope needs at least two.
    if (n > 1 && ! area.isEmpty())
    {
        envelope.applyTransform (envelope.getTransformToScaleToFit (area, false));

        if (! g.getClipBounds().isEmpty())
        {
            g.setGradientFill (fill);
            g.fillPath (envelope);
            g.setGradientFill (stroke);
            g.strokePath (envelope, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }
}

// Plots one statistic of each ring frame as a line over the spectrogram, and the value under the
// mouse. It draws nothing in the audio view or with "None" chosen.
void FFT_BinsGraph::drawStatisticGraph (juce::Graphics& g)
{
    const int view = viewChooser.getSelectedId();
    const int stat = statisticChooser.getSelectedId();
    const int entry = binsGraphStatEntry (stat);

    if (view < fftMagView || view > mfccChangeView || entry < 0)
        return;

    const int n = RingFrames::count (*processor);
    const auto w = (float) getWidth(), h = (float) getHeight();
    int hovered = -1;

    // Maps the mouse position to a frame: x = 400 of 800 with 128 frames gives 64. The index can
    // reach n at the right edge, so it is checked again before use.
    if (isMouseOver (true) && w > 0.0f)
        hovered = (int) ((float) n * (float) getMouseXYRelative().x / w);

    const bool centreLike = stat == centroidStatistic || stat == spreadStatistic
                            || stat == powerCentroidStatistic || stat == powerSpreadStatistic;
    statistic.resize ((size_t) juce::jmax (0, n));
    int melBins = 0, cepstrumLength = 0;

    for (int i = 0; i < n; ++i)
    {
        float v = view == fftPhaseView && centreLike ? -1.0f : 0.0f;

        RingFrames::readAt (*processor, i, [&] (const AnalysisFrame& f)
        {
            if (const auto* stats = binsGraphStatsOf (f, view))
                v = binsGraphStat (*stats, entry);

            melBins = f.getMelBins();
            cepstrumLength = (int) f.cepstrum[0].coefficients.size();
        });

        // One infinite or NaN value would spoil the path's bounds and with them the whole scale.
        statistic[(size_t) i] = std::isfinite (v) ? v : 0.0f;
    }

    if (n <= 0)
        return;

    statisticPath.clear();
    statisticPath.startNewSubPath (0.0f, -statistic[0]);

    for (int i = 1; i < n; ++i)
        statisticPath.lineTo ((float) i, -statistic[(size_t) i]);

    // For these statistics a lone point stretches the bounds up to a fixed height, so that small
    // values stay small instead of being blown up to the full graph.
    if (stat == magStatistic || stat == varStatistic || stat == stdDevStatistic)
    {
        if (view == fftMagView || view == fftPhaseView)
            statisticPath.startNewSubPath (0.0f, (float) -melBins);
        else if (view == fftChangeView)
            statisticPath.startNewSubPath (0.0f, (float) -cepstrumLength);
    }

    const auto bounds = statisticPath.getBounds();

    // A completely flat line cannot be scaled to fit, so the view is left without the dark veil
    // too.
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.fillAll();

    const auto colour = juce::Colour (0xff0000ff).withAlpha ((juce::uint8) 0xbf)
                            .withRotatedHue ((float) (4 * view + stat) / 40.0f)
                            .withLightness (0.8f);
    // The transform is kept because the hovered point must be mapped by the same one to land on
    // the line. The top 20 pixels stay free of the curve.
    const auto transform = statisticPath.getTransformToScaleToFit ({ 0.0f, 20.0f, w, h - 20.0f }, false);
    auto mapped = statisticPath;
    mapped.applyTransform (transform);
    g.setColour (colour);
    g.strokePath (mapped, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (juce::isPositiveAndBelow (hovered, n))
    {
        const auto value = statistic[(size_t) hovered];
        auto point = juce::Point<float> ((float) hovered, -value).transformedBy (transform);
        g.setColour (colour.withLightness (juce::jmin (1.0f, colour.getLightness() * 1.3f)));
        g.drawEllipse (point.x - 2.0f, point.y - 2.0f, 4.0f, 4.0f, 1.0f);
        g.drawText (juce::String (value), juce::Rectangle<float> (point.x - 50.0f, 10.0f, 100.0f, 20.0f),
                    juce::Justification::centred, false);
    }
}
