/*
 * Builds, lays out and tears down the editor of the glitch effect. The constructor binds each view
 * directly to a part of the processor, makes one slider per parameter so that array position and
 * parameter number agree, and sets the size last, which runs the first layout. The layout works
 * downwards and then rightwards, each block starting from the bounds of the one before. Painting
 * keeps no geometry of its own: the caption boxes are worked out from the knobs' current bounds.
 * Edits go straight from the controls to the effect, except the filter type, which comes through a
 * change callback.
 */
#include "effects/time/ShardmillUI.h"

#include "effects/dynamics/BrickWallChart.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "effects/time/ChanceSequenceUI.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/StutterViewer.h"
#include "ui/look/LevelIndicators.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_ComboBox.h"
#include "ui/look/TH_Slider.h"
#include "ui/sampler/ADSR_ControlUI.h"

#include <algorithm>

namespace
{
constexpr int shardmillFirstTypeIcon = 76; // the seven filter shapes the chart's own chooser shows
constexpr int shardmillSmallest = 50;      // nothing is laid out below this on either side
constexpr int shardmillMeterWidth = 40;
constexpr int shardmillGap = 4;
constexpr int shardmillStrip = 10;         // the filter sliders' thickness

// Null when the default look-and-feel is of another class, so callers check before use.
StyleSheet* shardmillStyle()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

// The layout is computed in floating point and cut to whole pixels only here.
juce::Rectangle<int> shardmillCut (double x, double y, double w, double h)
{
    // Position and size are cut separately, each towards zero, so a right edge can fall a pixel
    // short of the unrounded one: x 148.33 with width 52.17 becomes 148 and 52, ending at 200
    // rather than 200.5.
    return { (int) x, (int) y, (int) w, (int) h };
}
} // namespace

void drawLabelBox (juce::Graphics& g, const juce::Component& c, juce::Rectangle<float> r, const juce::String& text)
{
    constexpr float labelBoxCorner = 4.0f;
    constexpr float labelBoxTextHeight = 10.0f;

    g.setColour (c.findColour (StyleSheet::accentShadeColorId));
    g.fillRoundedRectangle (r, labelBoxCorner);

    g.setColour (c.findColour (StyleSheet::accentContrastColorId));
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Italic", labelBoxTextHeight));
    // The last argument turns the ellipsis off: a text too wide for the box simply loses its end.
    g.drawText (text, r, juce::Justification::centred, false);
}

//==============================================================================
// Defined beside the view, so the processor's unit names no view.
juce::Component* GlitchProcessor::createUI()
{
    return new ShardmillUI (this);
}

// The processor must not be null and must outlive the editor: it is dereferenced unchecked here,
// and the views are given pointers to its members.
ShardmillUI::ShardmillUI (GlitchProcessor* processorToShow)
    : processor (processorToShow)
{
    hueShift = 0.01f;
    saturationFactor = 1.01f;
    brightnessFactor = 0.95f;
    baseHueShift = 0.02f;

    setTooltip ("Shardmill\nA simple glitch effect, used to stutter short portions of the audio");

    viewer = std::make_unique<StutterViewer> (processor);
    addAndMakeVisible (*viewer);

    chanceView = std::make_unique<ChanceSequenceUI> (&processor->chance);
    chanceView->setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    addAndMakeVisible (*chanceView);

    // The effect shows "Dry" as "Thru" from now on, wherever its name appears.
    auto* dry = processor->getParameterById (drySlider);
    auto* wet = processor->getParameterById (wetSlider);
    dry->setName ("Thru");
    wet->setName ("Wet");

    // The meter loads its sources atomically, as it does a node's meters.
    inputMeter = std::make_unique<AudioLevelIndicator> (&processor->inputLevels[0], &processor->inputLevels[1]);
    inputMeter->attachSlider (dry, true);
    outputMeter = std::make_unique<AudioLevelIndicator> (&processor->node, juce::String(), true);
    outputMeter->attachSlider (wet, true);

    for (auto [meter, caption] : { std::pair { inputMeter.get(), "Thru" }, std::pair { outputMeter.get(), "Glitches" } })
    {
        // A meter may have no slider; it then goes without a caption but is still shown.
        if (auto* slider = meter->getSlider())
            slider->setSliderName (caption);

        addAndMakeVisible (*meter);
    }

    chart = std::make_unique<BrickWallChart> (&processor->filter);
    addAndMakeVisible (*chart);
    chart->showFilterTypeSelector();

    lfoGraph.reset (processor->filter.lfo.createWaveGraph());
    addAndMakeVisible (*lfoGraph);

    // A negative wave type selects nothing and leaves the combo as the graph set it up.
    if (const int wave = processor->filter.lfo.generator.getWaveType(); wave >= 0)
        lfoGraph->waveCombo.setSelectedIndex (wave);

    lfoGraph->waveCombo.setVisible (true);

    typeChooser = std::make_unique<TH_IconComboBox> ("Type");

    // Icons are added in item order, because the selected index is later handed to typeForItem.
    // Without the style sheet the chooser has no icons.
    if (auto* style = shardmillStyle())
        for (int i = 0; i < BrickWallChart::numSelectorItems; ++i)
            typeChooser->addIcon (style->getIcon (shardmillFirstTypeIcon + i));

    typeChooser->addChangeListener (this);
    addChildComponent (*typeChooser);

    // The sliders that get no place stay hidden at zero size: a shown slider
    // grows itself to 10 x 10 and would sit over the input meter. "Dry" and
    // "Wet" are reached through the meters, the envelope through its panel.
    const std::initializer_list<int> placed = { lengthSlider,       repeatsSlider,       decaySlider,      panSlider,
                                                reverseSlider,      pitchChanceSlider,   pitchShiftSlider, pitchRampSlider,
                                                filterFreqSlider,   filterResSlider,     filterLfoFreqSlider,
                                                filterLfoAmpSlider, filterWarpSlider };

    for (int i = 0; i < processor->getParameterCount(); ++i)
    {
        // The array owns the slider. No parameter may be skipped here, or the SliderIndex values
        // used below would point at the wrong sliders.
        auto* slider = sliders.add (new TH_Slider (processor->getParameterById (i)));

        if (std::find (placed.begin(), placed.end(), i) != placed.end())
            addAndMakeVisible (slider);
        else
            addChildComponent (slider);
    }

    const struct
    {
        int index;
        const char* caption;
    } captions[] = {
        { drySlider, "Thru" },         { wetSlider, "Wet" },        { pitchChanceSlider, "Chance" },
        { pitchShiftSlider, "Amount" }, { pitchRampSlider, "Ramp" }, { reverseSlider, "Reverse" },
        { filterLfoAmpSlider, "%" },   { filterFreqSlider, "Freq" }, { filterResSlider, "Res" },
        { filterLfoFreqSlider, "Freq" }, { filterWarpSlider, "Skew" },
    };

    for (const auto& c : captions)
    {
        // isVisible reads the slider's own flag, set in the loop above, so it works before the
        // editor is on screen. "Thru" and "Wet" are not among the placed ones and take the other
        // branch, where the qualified call goes past any override of setName.
        if (sliders[c.index]->isVisible())
            sliders[c.index]->setSliderName (c.caption);
        else
            sliders[c.index]->juce::Component::setName (c.caption); // a label would size the hidden slider
    }

    // Relies on the numbers 3 to 10 being contiguous: they are exactly the eight sliders of the
    // knob row, "Reverse" included.
    for (int i = lengthSlider; i <= pitchRampSlider; ++i)
        sliders[i]->forceKnob = true;

    envelopePanel = std::make_unique<ADSR_ControlUI> (processor->envelope);
    addAndMakeVisible (*envelopePanel);

    // Must stay last: the size change calls resized at once, and that dereferences the meters, the
    // views and the sliders by index.
    setSize (editorWidth, editorHeight);
}

ShardmillUI::~ShardmillUI()
{
    typeChooser->removeChangeListener (this);
    // The views go before the sliders and meters that share the effect's parameters.
    envelopePanel.reset();
    lfoGraph.reset();
    chart.reset();
    viewer.reset();
    chanceView.reset();
    sliders.clear();
    // The meters go last on purpose. Left to member destruction, which runs in reverse order of
    // declaration, they would go before the sliders.
    inputMeter.reset();
    outputMeter.reset();
}

void ShardmillUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != typeChooser.get())
        return;

    // An index outside the items, such as a negative one for no selection, leaves the filter as it
    // is.
    if (const int item = typeChooser->selectedIndex; item >= 0 && item < BrickWallChart::numSelectorItems)
        processor->filter.setFilterType (BrickWallChart::typeForItem (item));
}

// Meaningful only after a layout. At 720 x 300 the knobs start at y 232, so the box is at 44, 222
// and is 208 wide, from the left of "Length" to the right of "Pan".
juce::Rectangle<int> ShardmillUI::getGrainLabelBounds() const
{
    const auto first = sliders[lengthSlider]->getBounds(), last = sliders[panSlider]->getBounds();
    return { first.getX(), first.getY() - labelBoxHeight, last.getRight() - first.getX(), labelBoxHeight };
}

juce::Rectangle<int> ShardmillUI::getPitchLabelBounds() const
{
    // The box ends at the "Ramp" knob; "Reverse", which follows in the same row, stays outside it.
    const auto first = sliders[pitchChanceSlider]->getBounds(), last = sliders[pitchRampSlider]->getBounds();
    return { first.getX(), first.getY() - labelBoxHeight, last.getRight() - first.getX(), labelBoxHeight };
}

void ShardmillUI::paint (juce::Graphics& g)
{
    shiftColors();
    drawLabelBox (g, *this, getGrainLabelBounds().toFloat(), "Grain");
    drawLabelBox (g, *this, getPitchLabelBounds().toFloat(), "Pitch Shift");
}

void ShardmillUI::resized()
{
    const double W = getWidth(), H = getHeight();

    // Below the smallest size the children keep the bounds they had.
    if (W < shardmillSmallest || H < shardmillSmallest)
        return;

    const int meterHeight = (int) (H * 0.67);
    inputMeter->setBounds (0, 0, shardmillMeterWidth, meterHeight);
    outputMeter->setBounds ((int) (W - shardmillMeterWidth), 0, shardmillMeterWidth, meterHeight);

    const double x0 = shardmillMeterWidth + shardmillGap;
    // The middle column takes two thirds of the width between the meters: (720 - 88) * 2 / 3 =
    // 421.33.
    const double c = (W - 2.0 * x0) * 2.0 / 3.0;

    const double viewerHeight = 2.0 * H / 9.0 - 4.0;
    viewer->setBounds (shardmillCut (x0, 0.0, c, viewerHeight));

    // Starts from the viewer's whole-pixel bottom, not its computed height: 62.67 is cut to 62, so
    // this is 66.
    const double sequenceY = viewer->getBottom() + shardmillGap;
    const double sequenceHeight = H / 2.0;
    chanceView->setBounds (shardmillCut (x0, sequenceY, c, sequenceHeight));

    // The knob row, under the label boxes.
    const double knobTop = chanceView->getBottom() + shardmillGap + 12;
    const double knobHeight = H - knobTop;
    // Eight knobs and the 4 pixels between the two groups fill the column: 8 * 52.17 + 4 = 421.33.
    const double s = (c - 4.0) / 8.0;

    const int grain[] = { lengthSlider, repeatsSlider, decaySlider, panSlider };
    const int pitch[] = { pitchChanceSlider, pitchShiftSlider, pitchRampSlider, reverseSlider };
    const double x1 = x0 + 4.0 * s + 4.0;

    for (int i = 0; i < 4; ++i)
    {
        sliders[grain[i]]->setBounds (shardmillCut (x0 + i * s, knobTop, s, knobHeight));
        sliders[pitch[i]]->setBounds (shardmillCut (x1 + i * s, knobTop, s, knobHeight));
    }

    // The right column: the LFO graph, the chart and the envelope panel.
    const double rx = x0 + c + shardmillGap;
    // The 44 is the right meter's width plus the gap, so the column ends at 676 when the editor is
    // 720 wide.
    const double r = W - rx - 44.0;

    // The 10 pixels taken off the left and the bottom make room for the slider strips beside and
    // under the graph.
    const double graphX = rx + 10.0, graphWidth = r - 10.0, graphHeight = viewerHeight - 10.0;
    lfoGraph->setBounds (shardmillCut (graphX, 0.0, graphWidth, graphHeight));

    const double half = graphWidth / 2.0;
    sliders[filterLfoFreqSlider]->setBounds (shardmillCut (graphX, graphHeight, half - 2.0, shardmillStrip));
    sliders[filterWarpSlider]->setBounds (shardmillCut (graphX + half + 4.0, graphHeight, half - 2.0, shardmillStrip));
    sliders[filterLfoAmpSlider]->setBounds (shardmillCut (graphX - shardmillStrip, 0.0, shardmillStrip, graphHeight));

    const double chartX = graphX + 2.0, chartWidth = r - 10.0, chartHeight = sequenceHeight - 10.0;
    chart->setBounds (shardmillCut (chartX, sequenceY, chartWidth, chartHeight));
    chart->showFilterTypeSelector();
    sliders[filterFreqSlider]->setBounds (shardmillCut (chartX, sequenceY + chartHeight, chartWidth, shardmillStrip));
    sliders[filterResSlider]->setBounds (shardmillCut (chartX - shardmillStrip, sequenceY, shardmillStrip, chartHeight));

    // The 14 covers the 10 pixel strip under the chart and a gap of 4: 66 + 140 + 14 = 220, which
    // leaves the panel 80 of the 300.
    const double envelopeY = sequenceY + chartHeight + 14.0;
    envelopePanel->setBounds (shardmillCut (chartX - 10.0, envelopeY, r, H - envelopeY));
}
