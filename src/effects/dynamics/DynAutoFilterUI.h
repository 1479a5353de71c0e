// The dynamic filter's editor: the family and type lists, one slider per
// parameter, and DynFilterDisplay, the filter's spectrum with its magnitude
// response over it and a marker that sets two parameters at once.
//
// The lists show the filter's design as they open and install nothing until
// the user picks; a pick installs the new design into the filter.
//
// Message thread. The display copies the design's values under the filter's
// lock, then computes and paints from its own copy.
#pragma once

#include "effects/dynamics/DynFilterProcessor.h"
#include "ui/editor/FFTGraphView.h"
#include "ui/look/TH_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Clears the list (with an asynchronous notification) and adds the eight families.
void fillFamilyList (juce::ComboBox& list);

class DynFilterDisplay : public juce::Component,
                         public juce::Timer
{
public:
    static constexpr int timerMs = 50;
    static constexpr int inset = 4;
    static constexpr int markerSize = 10;
    static constexpr juce::uint32 markerColour = 0xffff4500;

    explicit DynFilterDisplay (DynFilterProcessor* filterToShow);
    ~DynFilterDisplay() override;

    void timerCallback() override;
    // The curve and its scale from a copy of the filter's design.
    void rebuildCurve();

    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Where curve point (t, m) is drawn.
    juce::AffineTransform getCurvePlacement() const;

    DynFilterProcessor* filter;
    float scale = 1.0f;
    juce::Path curve; // x = t in 0..1, y = linear magnitude
    MidiParam* xParameter = nullptr;
    MidiParam* yParameter = nullptr;
    std::unique_ptr<FFTGraphView> spectrumView;

private:
    void setFromMouse (juce::Point<float> position);

    // A design of the filter's pair, given the copied values.
    std::unique_ptr<Dsp::Filter> shownDesign;
    int shownFamilyId = 0, shownTypeId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynFilterDisplay)
};

class DynAutoFilterUI : public juce::Component,
                        public juce::ComboBox::Listener,
                        public juce::ChangeListener
{
public:
    explicit DynAutoFilterUI (DynFilterProcessor* filterToEdit);
    ~DynAutoFilterUI() override;

    void comboBoxChanged (juce::ComboBox* list) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Brings the sliders and the display's parameters in line with the filter's.
    void refreshControls();
    // Installs the lists' selected pair into the filter.
    void createDesign();
    // Refills list with the types of the family list's selected family.
    void fillTypeList (juce::ComboBox& list);

    void resized() override;
    void paint (juce::Graphics& g) override;

    DynFilterProcessor* filter;
    std::unique_ptr<DynFilterDisplay> display;
    juce::ComboBox familyList, typeList;
    juce::OwnedArray<TH_Slider> sliders;
    int lastTypeId = 0;

private:
    void addSlider (MidiParam* param);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynAutoFilterUI)
};
