// The main editor's page layout and what it paints behind its children.
#include "ui/editor/Kettlefold_Editor.h"

#include "ui/editor/RingFrames.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

namespace
{
// The band sliders' spacing: 200 / 9 and 1000 / 9 in single precision, and
// 700 / 9 above the crossfade slider.
constexpr float kettlefoldLayoutBandStep = 22.222221f;
// Five band steps: four columns and one left empty, which separates the two groups.
constexpr float kettlefoldLayoutGroupStep = 111.11111f;
// With the crossfade slider at y 455 the bands start at 377, and being 66 high they end 12 pixels
// above it.
constexpr float kettlefoldLayoutBandRise = 77.777775f;
// A hair under 100, half of the crossfade slider's width, so the first column starts at that
// slider's left edge once truncated.
constexpr float kettlefoldLayoutBandLead = 99.999996f;
} // namespace

// The order matters. The tabs come first because the pages hang from their bottom edge, and the
// pad row next because all three page layouts read its bounds. The matching slider follows the
// page layout because it is placed against the onset graph, which LEARN may just have moved.
void Kettlefold_Editor::resized()
{
    const int w = getWidth(), h = getHeight();

    learnTab.setBounds (w / 2 - 151, 5, 100, 20);
    buildTab.setBounds (w / 2 - 50, 5, 100, 20);
    mixTab.setBounds (w / 2 + 50, 5, 100, 20);

    // The pad row hangs under the bins graph's last LEARN bounds, so it stays put on the other pages.
    const auto G = binsGraph.getBounds();
    // At the default width of 700, e is 103.33 and the boxes start 107.33 apart. The last one ends
    // at x 649, which leaves the refresh button 43 pixels.
    const float e = (float) (w - 80) / 6.0f;
    const float f = e * 0.5f;

    for (int i = 0; i < padBoxes.size(); ++i)
        padBoxes[i]->setBounds ((int) ((float) i * (e + 4.0f) + 10.0f), (int) ((float) G.getY() + (float) G.getHeight() + 8.0f),
                                (int) e, (int) f);

    // getLast returns null for an empty array, so the refresh button can be placed only when there
    // is a pad to stand beside.
    if (! padBoxes.isEmpty())
    {
        const auto g = (float) padBoxes.getLast()->getRight() + 4.0f;
        refreshButton.setBounds ((int) g, (int) ((float) padBoxes[0]->getY() + 4.0f), (int) ((float) w - g - 4.0f),
                                 (int) (f - 8.0f));
    }

    if (learnTab.getToggleState())
        layOutLearnPage (w, h);
    else if (buildTab.getToggleState())
        layOutBuildPage (w, h);
    else
        layOutMixPage (w, h);

    const auto O = onsetGraph.getBounds();
    // The 20 pixels above the slider and the 25 below it leave room for the words "exact" and
    // "loose", which paint draws outside its bounds. Away from LEARN the graph's bounds are those
    // left by the last LEARN layout.
    matchingSlider.setBounds ((int) ((float) w - 25.0f - 13.0f), O.getY() + 20, 26, O.getHeight() - 45);

    const auto h0 = (float) mixTab.getBottom() + 4.0f + 17.0f;
    thruMeter.setBounds ((int) ((float) w - 45.0f), (int) h0, 40, (int) ((float) h * 0.2f - 15.0f));
    // The second meter starts 27 pixels below the end of the first, give or take rounding, which
    // leaves space for its 15 pixel label.
    beatsMeter.setBounds ((int) ((float) w - 45.0f), (int) (h0 + (float) h * 0.2f + 12.0f), 40, (int) ((float) h * 0.2f - 15.0f));
}

// The onset graph's bounds set here matter beyond this page: resized places the matching slider by
// them, and paint takes the lower panel and title strip from them on BUILD too.
void Kettlefold_Editor::layOutLearnPage (int w, int h)
{
    binsGraph.setBounds (10, learnTab.getBottom() + 4, (int) ((float) w - 60.0f), (int) ((float) h * 0.45f));

    // The 28 pixels are a gap of 8 and a strip of 20 for the title and sub-tabs. Without pads the
    // panel starts at the top.
    const auto l = padBoxes.isEmpty() ? 0.0f : (float) padBoxes.getLast()->getBottom() + 8.0f + 20.0f;
    onsetGraph.setBounds (13, (int) l, (int) ((float) w - 66.0f), (int) ((float) h - l - 4.0f));
    featureRows.setBounds (10, (int) l, (int) ((float) w - 60.0f), (int) ((float) h - l - 4.0f));

    const auto O = onsetGraph.getBounds();
    // Three tabs of 80 make the 240, so the row ends flush with the graph's right edge.
    spectrumTab.setBounds ((int) ((float) O.getX() + (float) O.getWidth() - 240.0f), O.getY() - 20, 80, 17);
    thresholdsTab.setBounds (spectrumTab.getRight(), O.getY() - 20, 80, 17);
    infoTab.setBounds (thresholdsTab.getRight(), O.getY() - 20, 80, 17);

    const int sliderY = (int) ((float) O.getY() + (float) O.getHeight() + 4.0f);
    thresholdSlider.setBounds (O.getX(), sliderY, O.getWidth() / 2, 25);
    varianceSlider.setBounds ((int) ((float) O.getX() + (float) (O.getWidth() / 2)), sliderY, O.getWidth() / 2, 25);
}

void Kettlefold_Editor::layOutBuildPage (int w, int h)
{
    // The top moves down 24 pixels for the row of buttons and the height shrinks by the same 24.
    // The grid therefore ends where the bins graph does on LEARN, and the pad row fits under both.
    stepGrid.setBounds (10, (int) ((float) learnTab.getBottom() + 4.0f + 24.0f), (int) ((float) w - 60.0f),
                        (int) ((float) h * 0.45f - 20.0f - 4.0f));

    recordButton.setBounds (10, stepGrid.getY() - 22, 60, 20);
    snapButton.setBounds ((int) ((float) recordButton.getRight() + 12.0f), recordButton.getY(), 20, 20);
    exportButton.setBounds ((int) ((float) stepGrid.getRight() - 40.0f), recordButton.getY(), 40, 20);

    const auto l = padBoxes.isEmpty() ? 0.0f : (float) padBoxes.getLast()->getBottom() + 12.0f + 20.0f;
    samplerStrip.setBounds (13, (int) l, (int) ((float) w - 56.0f), (int) ((float) h - l - 4.0f));
}

void Kettlefold_Editor::layOutMixPage (int w, int h)
{
    // The first pad box anchors everything on this page, so without one the components keep their
    // earlier bounds.
    if (padBoxes.isEmpty())
        return;

    const auto pad0 = padBoxes[0]->getBounds();

    // Strip i stands in the column of pad box i. Paint relies on the same pairing when it tints
    // strip i with the colour of pad i.
    for (int i = 0; i < mixerStrips.size() && i < padBoxes.size(); ++i)
        mixerStrips[i]->setBounds (padBoxes[i]->getX(), 50, padBoxes[i]->getWidth(), (int) ((float) pad0.getY() - 50.0f - 4.0f));

    midiMeter.setBounds ((int) ((float) w - 25.0f - 5.0f), (int) ((float) pad0.getBottom() + 30.0f), 10,
                         (int) ((float) h * 0.2f - 5.0f));

    crossfadeSlider.setBounds ((int) ((float) pad0.getX() + 30.0f), (int) ((float) pad0.getBottom() + 120.0f), 200, 45);
    const auto C = crossfadeSlider.getBounds();

    const float t = (float) C.getY() - kettlefoldLayoutBandRise;
    float u = (float) C.getX() + (float) (C.getWidth() / 2) - kettlefoldLayoutBandLead;

    for (int group = 0; group < 2; ++group)
    {
        for (int band = 0; band < 4; ++band)
        {
            // The eight band sliders must sit in a row in parameterSliders. Group 1, band 2 is
            // thruLoIndex + 6, and with u starting at 40 it lands at x 195.
            const int index = KettlerunProc::thruLoIndex + 4 * group + band;

            if (index < parameterSliders.size())
                parameterSliders[index]->setBounds ((int) (u + (float) band * kettlefoldLayoutBandStep), (int) t, 22, 66);
        }

        // Stepping once leaves u at the start of the second group, and the offset to the effect
        // panels below counts from there.
        if (group == 0)
            u += kettlefoldLayoutGroupStep;
    }

    u += 130.0f;
    thruEffectPanel.setBounds ((int) u, (int) (t - 10.0f), 150, 150);
    beatsEffectPanel.setBounds ((int) (u + 160.0f), (int) (t - 10.0f), 150, 150);

    const auto placePair = [] (EffectPanel& panel, juce::Button& thru, juce::Button& beats)
    {
        const int y = (int) ((float) panel.getBottom() + 4.0f);
        thru.setBounds (panel.getX(), y, 75, 20);
        beats.setBounds ((int) ((float) panel.getX() + 75.0f), y, 75, 20);
    };

    placePair (thruEffectPanel, thruPanelThruButton, thruPanelBeatsButton);
    placePair (beatsEffectPanel, beatsPanelThruButton, beatsPanelBeatsButton);
}

//==============================================================================
juce::Colour Kettlefold_Editor::accentColour()
{
    // A frame on show outranks the selected pad, in the same order as getLearnTitle, so colour and
    // title describe the same thing.
    if (onsetGraph.getShownFrame().isValid())
        return juce::Colour (0xff555555);

    if (auto* pad = processor->selectedPad.load())
        return juce::Colour (pad->colour.load());

    return findColour (StyleSheet::deepBackgroundColorId);
}

juce::String Kettlefold_Editor::getLearnTitle()
{
    const auto shown = onsetGraph.getShownFrame();

    if (shown.isValid())
    {
        // The empty callback ignores the frame's contents, as just the success of the read counts.
        // Index 11 gives "Frame 12", and a failed read gives "Frame 0".
        const bool inRing = RingFrames::read (*processor, shown, [] (const AnalysisFrame&) {});
        return "Frame " + juce::String (inRing ? shown.index + 1 : 0);
    }

    if (auto* pad = processor->selectedPad.load())
    {
        // The pad's number is found by comparing pointers. A selected pad that matches none of
        // them falls through to "Input Viewer".
        for (int i = 0; i < KettlerunProc::numPads; ++i)
            if (processor->correlator.getPad (i) == pad)
                return "Fingerprint " + juce::String (i + 1);
    }

    return "Input Viewer";
}

void Kettlefold_Editor::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto text = findColour (StyleSheet::textColorId);

    // 1. Background.
    drawFramedPanel (g, getLocalBounds().toFloat(), findColour (StyleSheet::panelColorId));

    // 2. The tab row's lines, fading out at both ends.
    {
        // At width 700 the gradient runs from x 87 to 612 and is opaque from 192 to 507. The lines
        // thus reach full strength just where they meet the outer tabs, at 199 and 500.
        juce::ColourGradient lines (text.withAlpha (0.0f), (float) (w / 8), 0.0f, text.withAlpha (0.0f), (float) (7 * w / 8), 0.0f, false);
        lines.addColour (0.2, text);
        lines.addColour (0.8, text);
        g.setGradientFill (lines);
        g.drawLine (0.0f, (float) learnTab.getBottom(), (float) learnTab.getX(), (float) learnTab.getBottom(), 1.5f);
        g.drawLine ((float) mixTab.getRight(), (float) mixTab.getBottom(), (float) w, (float) mixTab.getBottom(), 1.5f);
    }

    // 3. Meter labels.
    g.setColour (text);
    const auto labelAbove = [&g] (juce::Component& c, const juce::String& label, int margin)
    {
        // The margin widens the text area on both sides. The MIDI meter is 10 wide, so its margin
        // of 15 gives the word 40 pixels.
        g.drawText (label, c.getX() - margin, c.getY() - 15, c.getWidth() + 2 * margin, 15, juce::Justification::centred, true);
    };
    labelAbove (thruMeter, "THRU", 5);
    labelAbove (beatsMeter, "BEATS", 5);

    if (midiMeter.isVisible())
        labelAbove (midiMeter, "MIDI", 15);

    // 4. The lower panel's accent.
    const auto D = accentColour();
    const auto O = onsetGraph.getBounds();

    // 5. Lower panel, at the onset graph's last LEARN bounds.
    const bool mix = mixTab.getToggleState();
    const juce::Rectangle<int> S (O.getX() - 3, O.getY() - 22, juce::jmax (0, O.getWidth() + 6), juce::jmax (0, juce::jmin (O.getHeight(), 20)));

    if (! mix)
    {
        // The strip fades to alpha 0x26, the same as the panel body below, so the two merge
        // towards the right.
        g.setGradientFill (juce::ColourGradient (D.withAlpha ((juce::uint8) 0xa8), 0.0f, 0.0f,
                                                 D.withAlpha ((juce::uint8) 0x26), (float) w, 0.0f, false));
        g.fillRect (S);
        g.setColour (D.withAlpha ((juce::uint8) 0x26));
        g.fillRect (O.getX() - 3, O.getY(), O.getWidth() + 6, juce::jmax (0, h - getY() - 4));
        g.setColour (D);
        g.drawLine ((float) O.getX() - 1.5f, (float) (O.getY() - 22), (float) O.getX() - 3.0f, (float) (h - 4), 3.0f);
    }

    // 6. What the ends of "Matching" mean.
    if (matchingSlider.isVisible())
    {
        g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::italic));
        g.setColour (text);
        const auto M = matchingSlider.getBounds();
        g.drawText ("exact", M.getX() - 5, M.getY() - 20, M.getWidth() + 10, 20, juce::Justification::centred);
        g.drawText ("loose", M.getX() - 5, M.getBottom(), M.getWidth() + 10, 20, juce::Justification::centred);
    }

    // 7.
    if (exportButton.isVisible())
    {
        g.setFont (juce::Font (12.0f));
        g.setColour (text);
        const auto E = exportButton.getBounds();
        g.drawText ("MIDI", E.getX() - 47, E.getY(), 45, E.getHeight(), juce::Justification::centredRight);
    }

    // Half the strip's width keeps the title clear of the sub-tabs at the default size: it ends at
    // x 334 and they begin at 407.
    const auto titleArea = juce::Rectangle<float> ((float) S.getX() + 4.0f, (float) S.getY(), (float) S.getWidth() * 0.5f, (float) S.getHeight());

    // 8. LEARN: the title and the accent line to the sub-tabs.
    if (learnTab.getToggleState())
    {
        g.setFont (juce::Font (12.0f));
        // Fixing the lightness keeps the accent's hue but makes the title legible even when the
        // pad's colour is dark.
        g.setColour (D.withLightness (0.85f));
        g.drawText (getLearnTitle(), titleArea, juce::Justification::centredLeft);

        if (spectrumTab.isVisible())
        {
            const auto y = (float) spectrumTab.getBottom();
            g.setGradientFill (juce::ColourGradient (text.withAlpha (0.0f), 140.0f, 0.0f, text, 220.0f, 0.0f, false));
            g.drawLine (100.0f, y, (float) spectrumTab.getX(), y, 1.0f);
        }
    }

    // 9. BUILD: the strip's player.
    if (buildTab.getToggleState() && ! learnTab.getToggleState())
    {
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.setColour (D.withLightness (0.75f));

        if (auto* pad = processor->selectedPad.load())
            for (int i = 0; i < KettlerunProc::numPads; ++i)
                if (processor->correlator.getPad (i) == pad)
                    g.drawText ("Sample " + juce::String (i + 1), titleArea, juce::Justification::centredLeft);
    }

    // 10. MIX: each mixer strip tinted in its pad's colour.
    if (mix)
    {
        for (int i = 0; i < mixerStrips.size(); ++i)
        {
            auto* pad = processor->correlator.getPad (i);
            // A missing pad gives transparent black. Its strip still gets a dark backing, because
            // the fill sets its own alpha, but the edge line stays invisible.
            const auto P = juce::Colour (pad != nullptr ? pad->colour.load() : 0u);
            const auto r = mixerStrips[i]->getBoundsInParent();
            g.setColour (P.withBrightness (0.15f).withAlpha (0.7f));
            g.fillRect (r);
            g.setColour (P);
            g.drawLine ((float) r.getX() + 1.5f, (float) r.getY(), (float) r.getX() + 1.5f, (float) r.getBottom(), 3.0f);
        }
    }

    // 11.
    if (auto* label = crossfadeSlider.getNameLabel())
        label->setVisible (false);

    // 12. "THRU" and "BEATS" running upwards on either side of the crossfade.
    if (crossfadeSlider.isVisible())
    {
        const auto C = crossfadeSlider.getBounds().toFloat();
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        // The box reaches 96 pixels above the slider so that it also backs the band sliders, which
        // start about 78 above it.
        g.fillRoundedRectangle (C.getX() - 30.0f, C.getY() - 96.0f, C.getWidth() + 60.0f, C.getHeight() + 110.0f, 8.0f);
        g.setFont (juce::Font (15.0f, juce::Font::italic));
        g.setColour (text.withAlpha (0.75f));

        const auto upwards = [&g] (const juce::String& label, float x, float y)
        {
            // Restores the transform when the lambda returns. Otherwise "BEATS" would be turned on
            // top of the rotation for "THRU", and the shade would be turned as well.
            juce::Graphics::ScopedSaveState save (g);
            // A quarter turn about (x, y) makes the 100 by 20 text area a column 20 wide that
            // rises 100 pixels from y.
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, x, y));
            g.drawText (label, juce::Rectangle<float> (x, y, 100.0f, 20.0f), juce::Justification::centredLeft);
        };
        upwards ("THRU", C.getX() - 30.0f, C.getY());
        upwards ("BEATS", C.getRight() + 10.0f, C.getY());
    }

    // 13. Shade.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x26), 0.0f, 0.0f,
                                             juce::Colours::black.withAlpha ((juce::uint8) 0x73), 0.0f, (float) h, false));
    // Must come last, since it tints everything painted above. The child components are drawn
    // after this method and stay unshaded.
    g.fillAll();
}
