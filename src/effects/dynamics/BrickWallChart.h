// The response chart of an auto filter: its magnitude response over the mel
// range, the live spectrum of its output behind, a handle dragged to set
// "Freq" across and "Res" up, and a seven-icon selector of filter types
// that fades in under the mouse. Shown by the auto filter's editor and by
// the editors of effects that embed one. Message thread only; it must not
// outlive its filter.
#pragma once

#include "effects/dynamics/filterdesign/Filter.h"
#include "ui/editor/FFTGraphView.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/ViewPainters.h"
#include "ui/look/TH_ComboBox.h"

#include <memory>

class AutoFilterProcessor;
class MidiParam;

class BrickWallChart : public ColorShiftingComponent,
                       public juce::Timer,
                       public juce::ChangeListener
{
public:
    static constexpr int timerPeriodMs = 50;
    static constexpr int numSelectorItems = 7;

    explicit BrickWallChart (AutoFilterProcessor* filterToShow);
    ~BrickWallChart() override;

    // Shows the selector on the filter's current type and lets presses hide it.
    void showFilterTypeSelector();

    // Selector items 0..6 stand for types 1, 2, 4, 5, 6, 7 and 8.
    static int typeForItem (int item) noexcept;
    // The item a type shows: types 2 and 3 show item 1; none (-1) for type 9
    // or a type outside 1..9.
    static int itemForType (int type) noexcept;

    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void focusLost (FocusChangeType) override;

    AutoFilterProcessor* const filter;
    MidiParam* freqParam = nullptr;
    MidiParam* resParam = nullptr;
    juce::Path responsePath;
    juce::AffineTransform pathTransform;
    FFTGraphView spectrumView;
    bool selectorEnabled = false;
    TH_IconComboBox typeSelector { {} };
    juce::ComponentAnimator animator;

private:
    LightedPanelImage lightedPanel; // the light's radial fill, drawn again only when it changes
    void buildResponsePath();
    void setFromMouse (juce::Point<int> position);

    // The chart's own design, given the filter's published parameters: it never
    // reads the design the audio thread runs.
    std::unique_ptr<Dsp::Filter> viewDesign;
    int viewDesignKind = 0;
    // The type the selector last showed or set.
    int shownType = 0;
    // While no block runs (no audio, effect not processed) the published design
    // stands still: the curve then follows "Freq" and "Res" as the controls hold them.
    juce::uint32 blocksSeen = 0;
    bool followControls = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrickWallChart)
};
