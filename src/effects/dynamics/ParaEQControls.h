// The parametric equaliser's editor: a band selector with tabs "1" to "4",
// three sliders on the second band's "Mix", "Fc" and "Gain", and
// ParaFreqGraph: the combined response of the enabled bands in dB over a
// logarithmic grid, on the equaliser's spectrum, with one draggable marker
// per band placed by the band's "Mix" (x) and "Fc" (y).
//
// Message thread. The graph copies each band's design values under that
// band's lock, then computes and paints from its own copies.
#pragma once

#include "effects/dynamics/ParametricEQProcessor.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// A vertical list of text tabs, one row per item.
class BasicSelector : public ColorShiftingComponent,
                      public juce::ChangeBroadcaster
{
public:
    static constexpr int rowHeight = 17;

    BasicSelector();

    void addItem (const juce::String& text) { items.add (text); }

    // Selects the row under the press (one past the last selects none shown).
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    juce::int32 selectedIndex = -1;
    juce::StringArray items;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicSelector)
};

class ParaFreqGraph : public ColorShiftingComponent,
                      public juce::Timer,
                      public juce::ChangeBroadcaster
{
public:
    static constexpr int timerMs = 50;
    static constexpr int markerSize = 12;
    static constexpr juce::uint32 selectedColour = 0xffff4500;
    static constexpr juce::uint32 markerColour = 0xffff8c00;
    static constexpr juce::uint32 curveColour = 0xffdaa520;

    explicit ParaFreqGraph (ParametricEQProcessor* equaliserToShow);
    ~ParaFreqGraph() override;

    void timerCallback() override;
    // The combined response of the enabled bands, in pixels.
    void rebuildCurve();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override {}

    // The grid's x for a frequency: the design's own log mapping of 10..22040 Hz.
    static float xForHz (double hz, int width);
    juce::Colour getDarkenedColour() const;
    bool isActive() const;

    ParametricEQProcessor* equaliser;
    DynFilterProcessor* selectedBand = nullptr;
    juce::Path curve;
    std::unique_ptr<juce::Component> spectrumView;

private:
    juce::Point<float> normalisedMouse (const juce::MouseEvent& e) const;

    // A design of each band's pair, given the copied values.
    struct ShownBand
    {
        std::unique_ptr<Dsp::Filter> design;
        int familyId = 0, typeId = 0;
    };

    std::array<ShownBand, ParametricEQProcessor::numBands> shownBands;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};

class ParaEQControls : public ColorShiftingComponent,
                       public juce::ChangeListener
{
public:
    explicit ParaEQControls (ParametricEQProcessor* equaliserToEdit);
    ~ParaEQControls() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    ParametricEQProcessor* equaliser;
    ParaFreqGraph graph;
    BasicSelector bandSelector;
    juce::OwnedArray<TH_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaEQControls)
};
