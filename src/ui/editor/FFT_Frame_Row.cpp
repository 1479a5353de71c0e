/*
 * Works on one AnalysisFrame at a time: chosenRow turns the chooser's id into a list of values and
 * a statistics block, and paint draws both. The owner fills the frame through getFrame, and the
 * next paint picks it up. Each paint reads the whole frame afresh and reuses the values member as
 * scratch space, so nothing drawn depends on an earlier paint. A null statistics block is a normal
 * case and switches off the markers.
 */
#include "ui/editor/FFT_Frame_Row.h"

#include "ui/look/StyleSheet.h"

#include <cmath>
#include <cstdio>

namespace
{
// The general six-significant-digit form ("%g").
juce::String frameRowGeneral (float v)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", (double) v);
    return text;
}

// Index k counts floats from the start of FrameStats, so the numbers in statisticsLine are tied to
// the order of that struct's fields; a field inserted or moved there shifts them.
float frameRowStat (const FrameStats& stats, int k)
{
    return reinterpret_cast<const float*> (&stats)[k];
}
} // namespace

// The correlator may be null, and paint then names no pads. It is kept as a plain pointer, so it
// has to outlive the view.
FFT_Frame_Row::FFT_Frame_Row (BeatCorrelator* correlatorToUse)
    : correlator (correlatorToUse)
{
    chooser.addItem ("Input", inputRow);
    chooser.addItem ("FFT Mag", fftMagRow);
    chooser.addItem ("FFT Change", fftChangeRow);
    chooser.addItem ("Mel FFT", melRow);
    chooser.addItem ("Mel Change", melChangeRow);
    chooser.addItem ("MFCC", mfccRow);
    chooser.addItem ("MFCC Change", mfccChangeRow);
    // Selected after the items exist: paint draws only the background for an id the chooser does
    // not hold.
    chooser.setSelectedId (melRow, juce::sendNotificationAsync);
    addAndMakeVisible (chooser);
}

FFT_Frame_Row::~FFT_Frame_Row()
{
    stopTimer();
}

void FFT_Frame_Row::resized()
{
    chooser.setBounds (4, 4, 100, 20);
}

juce::String FFT_Frame_Row::statisticsLine (const FrameStats* s)
{
    const auto value = [s] (int k, float none) { return s != nullptr ? frameRowStat (*s, k) : none; };

    return "FRAME STATS: energy " + juce::String (value (0, 0.0f), 2)
         + ",  power " + juce::String (value (6, 0.0f), 2)
         + ",  variance " + juce::String (value (10, 0.0f), 2)
         + ",  stdDev " + frameRowGeneral (value (11, 0.0f))
         + ",  avg " + frameRowGeneral (value (9, 0.0f) / 128.0f)
         + ",  flat " + frameRowGeneral (value (18, FrameStats::floorDb));
}

juce::String FFT_Frame_Row::hitLine (const juce::Array<int>& pads)
{
    // Each pad brings its own leading space, so pads 0 and 3 read "m:  0 3" and no hits leave the
    // bare "m: ".
    juce::String line ("m: ");

    for (int pad : pads)
        line << " " << pad;

    return line;
}

// The rows differ in length, so out takes the size of the chosen one and callers must go by
// out.size(). The returned pointer refers into frame and holds only as long as the frame is not
// changed.
const FrameStats* FFT_Frame_Row::chosenRow (int id, std::vector<float>& out) const
{
    const auto assign = [&out] (const std::vector<float>& row, size_t count)
    {
        // The count is capped at the row's size, so a short or empty row gives a short or empty
        // result.
        out.assign (row.begin(), row.begin() + (std::ptrdiff_t) juce::jmin (count, row.size()));
    };

    switch (id)
    {
        case inputRow:
            // Only the first half of the samples is plotted. Null tells paint that this row has no
            // statistics.
            assign (frame.samples, frame.samples.size() / 2);
            return nullptr;
        case fftMagRow:
            out.resize (frame.spectrum.size() / 2);
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = std::abs (frame.spectrum[i]);
            return &frame.spectrumStats;
        case fftChangeRow: assign (frame.flux, frame.flux.size()); return &frame.fluxStats;
        case melRow: assign (frame.mel, frame.mel.size()); return &frame.melStats;
        case melChangeRow: assign (frame.melChange, frame.melChange.size()); return &frame.melChangeStats;
        case mfccRow: assign (frame.cepstrum[0].coefficients, frame.cepstrum[0].coefficients.size()); return &frame.cepstrum[0].stats;
        case mfccChangeRow: assign (frame.cepstrum[1].coefficients, frame.cepstrum[1].coefficients.size()); return &frame.cepstrum[1].stats;
        default: out.clear(); return nullptr;
    }
}

void FFT_Frame_Row::paint (juce::Graphics& g)
{
    shiftColors();

    const int W = getWidth(), H = getHeight();
    const auto fW = (float) W;
    g.fillAll (findColour (StyleSheet::deepBackgroundColorId));

    const int id = chooser.getSelectedId();

    // An empty first cepstrum row stands for a frame without usable data, whichever row is chosen.
    if (frame.cepstrum[0].coefficients.empty() || chooser.indexOfItemId (id) < 0)
        return;

    const auto* s = chosenRow (id, values);
    const int c = (int) values.size();

    // The curve, from (0, 0) so that the vertical range always holds 0.
    float xMin = 0.0f, xMax = 0.0f, yMin = 0.0f, yMax = 0.0f;

    for (int i = 0; i < c; ++i)
    {
        // Infinities and NaN become 0 and are written back, so the range, the path and the hover
        // text below all see the same finite number.
        const float v = std::isfinite (values[(size_t) i]) ? values[(size_t) i] : 0.0f;
        values[(size_t) i] = v;
        xMax = juce::jmax (xMax, (float) i);
        // Screen y grows downwards, so values enter negated: the largest value gives yMin and
        // lands at the top.
        yMin = juce::jmin (yMin, -v);
        yMax = juce::jmax (yMax, -v);
    }

    // A row of zeros has no vertical range; the flag keeps the division below from running and
    // skips the curve.
    const bool curve = yMax - yMin > 0.0f;
    const float xScale = xMax > xMin ? (fW - 8.0f) / (xMax - xMin) : 0.0f;
    // The curve fills half the height. With values 1 and 3 and H = 200, yMin is -3 and yScale
    // 33.3, so 3 lands at y = 4 and the zero line at y = 104.
    const float yScale = curve ? (float) (H / 2) / (yMax - yMin) : 0.0f;
    const auto map = [&] (float x, float y) { return juce::Point<float> ((x - xMin) * xScale + 4.0f, (y - yMin) * yScale + 4.0f); };

    if (curve)
    {
        juce::Path path;
        path.startNewSubPath (map (0.0f, 0.0f));

        for (int i = 0; i < c; ++i)
            path.lineTo (map ((float) i, -values[(size_t) i]));

        g.setColour (juce::Colours::white);
        g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        if (isMouseOver (true) && W > 0)
        {
            // Maps the mouse to a value index: with W = 512 and 128 values, x = 100 gives 25. The
            // floor matters left of the view, where x = -1 becomes -1 and is rejected; a plain
            // cast would turn it into 0.
            const int j = (int) std::floor ((float) getMouseXYRelative().x * (float) c / fW);

            if (juce::isPositiveAndBelow (j, c))
            {
                const auto p = map ((float) j, -values[(size_t) j]);
                g.setColour (juce::Colour (0xffff4500));
                g.drawEllipse (p.x - 2.0f, p.y - 2.0f, 4.0f, 4.0f, 2.0f);
                g.drawFittedText (frameRowGeneral (values[(size_t) j]), (int) (p.x - 20.0f), (int) (p.y - 20.0f), 100, 17,
                                  juce::Justification::centred, 1);
            }
        }
    }

    // The marker positions divide by the number of values, hence the test on c; a block whose sum
    // is 0 gets no markers.
    if (s != nullptr && s->sum != 0.0f && c > 0)
    {
        const float fc = (float) c;
        const float y0 = (float) H - 70.0f;

        // Centre and spread are in value indices. With fW = 512, 128 values, centre 32 and spread
        // 8, the tick stands at x = 128, the band runs from 96 to 160 and the text starts at 164.
        const auto marker = [&] (float centre, float spread, float y, juce::Colour line, juce::Colour bandColour, const juce::String& text)
        {
            const float x = fW * centre / fc;
            g.setColour (line);
            g.drawLine (x, y, x, y + 10.0f);
            // The cast selects the 0 to 255 overload of withAlpha; 76 is about 30 percent opaque.
            g.setColour (bandColour.withAlpha ((juce::uint8) 76));
            g.fillRect (fW * (centre - spread) / fc, y, 2.0f * fW * spread / fc, 10.0f);
            g.setColour (line);
            g.drawText (text, (int) (fW * (centre + spread) / fc + 4.0f), (int) y, 100, 15, juce::Justification::centredLeft, true);
        };

        marker (s->centroid, s->spread, y0, juce::Colours::white, juce::Colour (0xff808080), "centroid");
        marker (s->powerCentroid, s->powerSpread, y0 + 13.0f, juce::Colour (0xffffa500), juce::Colour (0xffff8c00), "power centroid");

        // Third marker row: the three start at H - 70, H - 57 and H - 44, and this tick ends at H
        // - 29, clear of the text line at H - 15.
        const float x = fW * s->maximumIndex / fc, y = y0 + 26.0f;
        g.setColour (juce::Colour (0xffffc0cb));
        g.drawLine (x, y, x, y + 15.0f, 3.0f);
        g.drawFittedText ("max " + juce::String (s->maximum, 2), (int) (x + 4.0f), (int) y, 50, 15, juce::Justification::centredLeft, 1);
    }

    if (id == mfccRow && s != nullptr)
    {
        const auto& v = frame.cepstrum[0].coefficients;
        const int n = (int) v.size();
        // The score below is taken against norm / 64, whatever the row's real length, so this
        // figure assumes 64 coefficients.
        const float m = s->norm / 64.0f;
        const float d = s->stdDev;
        // Guards the division by d; a NaN or infinite deviation counts as no spread too.
        const bool spread = d != 0.0f && std::isfinite (d);

        juce::ColourGradient strip (juce::Colours::black, 0.6f * fW, 0.0f, juce::Colours::black, 0.85f * fW, 0.0f, false);

        // Up to 64 colour stops at j / 64 along the strip. Brightness follows the size of the
        // coefficient up to 1, hue its signed value: 2 gives full brightness and a fifth of a
        // turn.
        if (spread)
            for (int j = 0; j < juce::jmin (n, 64); ++j)
                strip.addColour ((double) j / 64.0,
                                 juce::Colour (0xff4682b4).withBrightness (juce::jmin (1.0f, std::abs (v[(size_t) j])))
                                     .withRotatedHue (0.1f * v[(size_t) j]));

        const juce::Rectangle<int> stripArea ((int) (0.6f * fW), 2, (int) (0.25f * fW), 15);
        g.setGradientFill (strip);
        g.fillRect (stripArea);
        g.setColour (juce::Colour (0xff808080));
        g.drawRect (stripArea, 3);

        // A row without spread has no standard scores: its cells stay black.
        const int k = (int) std::sqrt (64.0);

        for (int j = 0; j < juce::jmin (n, k * k); ++j)
        {
            const int column = j % k, row = j / k;
            // With m = 1 and d = 0.5, a coefficient of 1.25 scores 0.5 and is drawn at half
            // brightness. The sign is dropped in the next line, so 0.75 looks the same.
            const float u = spread ? (v[(size_t) j] - m) / d : 0.0f;
            g.setColour (juce::Colours::white.withBrightness (juce::jmin (1.0f, std::abs (u))));
            // Cells are 6 pixels wide and the grid starts 56 pixels from the right edge: j = 19 is
            // column 3, row 2, at x = W - 38, y = 20.
            g.fillRect ((int) ((float) W - 6.0f * (float) k - 8.0f) + 6 * column, 8 + 6 * row, 6, 6);
        }
    }

    g.setColour (juce::Colours::white);
    g.drawFittedText (statisticsLine (s), 10, H - 15, W, 15, juce::Justification::centredLeft, 1);

    const auto hits = correlator != nullptr ? correlator->getPadsHitAt (frame.onset_pos) : juce::Array<int>();
    g.drawFittedText (hitLine (hits), W / 2, H - 15, W / 2 - 10, 15, juce::Justification::centredRight, 1);
}
