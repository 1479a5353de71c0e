/*
 * Lets the user pick an automated parameter and shape its modulation with five sliders and a wave
 * graph. The embedded list owns the selection and announces it with change messages; the callback
 * answers them by running refresh(), which rebinds the sliders and graph to the selected
 * automator. The rate, depth, skew and phase sliders stay tied to this object's own parameters,
 * and only the value objects beneath those are swapped. The wave combo works the other way and
 * writes its choice straight into the selected automator's oscillator.
 */
#include "effects/host/AutomationControl.h"

#include "core/InternalPlugin.h"
#include "core/ParameterAutomator.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

namespace
{
// Tempo range of the rate: 1/64 to 4 measures, half a measure at the slider's middle.
constexpr float automationControlShortestMeasures = 1.0f / 64.0f;
constexpr float automationControlLongestMeasures = 4.0f;
// Half a measure lies (0.5 - 1/64) / (4 - 1/64) = 0.12156863 of the way along the range, and that
// proportion raised to this skew gives 0.5. Changing either limit above means working the skew out
// again.
constexpr float automationControlRateSkew = 0.32893f; // ln 0.5 / ln 0.12156863
constexpr int automationControlBeatQuantisation = 5;
constexpr float automationControlMaxAspect = 0.66f;

MidiParam::Range automationControlRange (float start, float end)
{
    return MidiParam::Range (start, end);
}
} // namespace

AutomationControl::AutomationControl()
    : baseParam ("Base", automationControlRange (0.0f, 1.0f)),
      rateParam ("Freq", automationControlRange (0.1f, 10.0f)),
      skewParam ("Skew", automationControlRange (-100.0f, 100.0f)),
      phaseParam ("Phase", automationControlRange (-180.0f, 180.0f)),
      depthParam ("Range", automationControlRange (0.0f, 100.0f)),
      valueSlider (&baseParam),
      depthSlider (&depthParam),
      rateSlider (&rateParam),
      skewSlider (&skewParam),
      phaseSlider (&phaseParam)
{
    target = &baseParam;
    setName ("Automation");
    copyAllExplicitColoursTo (graph);
    graph.waveCombo.setVisible (true);
    graph.autoHideCombo = true;

    addAndMakeVisible (depthSlider);
    depthSlider.setSliderName ("%");
    depthSlider.showNameLabel();
    depthParam.setName ("Spectrum");
    depthParam.setModeRange (ParameterValueObject::plainMode, automationControlRange (0.0f, 100.0f), false);
    depthParam.getValueObject()->setColour (juce::Colours::blue);

    addAndMakeVisible (rateSlider);
    rateSlider.setSliderName ("Freq");
    rateSlider.showNameLabel();
    rateParam.setUnits ("Hz");
    rateParam.setModeRange (ParameterValueObject::plainMode, automationControlRange (0.1f, 10.0f), false);
    // The rate carries one range per mode, 0.1 to 10 Hz in plain mode and 1/64 to 4 measures in
    // tempo mode, so both have to be set here.
    rateParam.setModeRange (ParameterValueObject::tempoMode,
                            { automationControlShortestMeasures, automationControlLongestMeasures, 0.0f, automationControlRateSkew },
                            false);
    rateParam.setBeatQuantisation (automationControlBeatQuantisation);

    addAndMakeVisible (valueSlider);
    valueSlider.setSliderName ("Value");
    valueSlider.showNameLabel();
    baseParam.setName ("Base");

    addAndMakeVisible (skewSlider);
    skewSlider.setDefaultValue (0.0);
    skewParam.setModeRange (ParameterValueObject::plainMode, automationControlRange (-100.0f, 100.0f), false);
    skewParam.setUnits ("%");
    skewSlider.setSliderName ("Skew");
    skewSlider.showNameLabel();

    addAndMakeVisible (phaseSlider);
    phaseSlider.setDefaultValue (0.0);
    phaseSlider.setSliderName ("Phase");
    phaseSlider.showNameLabel();
    phaseParam.setModeRange (ParameterValueObject::plainMode, automationControlRange (-180.0f, 180.0f), false);
    // The unit is a two-byte UTF-8 sequence, which has to go through CharPointer_UTF8 because a
    // juce::String made from a plain char pointer expects ASCII.
    phaseParam.setUnits (juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")));

    addAndMakeVisible (list);
    addAndMakeVisible (graph);
    graph.xParam = &rateParam;
    graph.yParam = &depthParam;

    list.addChangeListener (this);
    graph.waveCombo.addChangeListener (this);

    setColorShift (-0.1f, 1.05f);
    // Comes last because setSize() calls resized() at once, which lays out the children added
    // above.
    setSize (620, 320);
}

AutomationControl::~AutomationControl()
{
    graph.waveCombo.removeChangeListener (this);
    list.removeChangeListener (this);
}

void AutomationControl::setPlugin (InternalPlugin* newPlugin)
{
    // The list must switch first: refresh() reads the automator that the list has selected.
    list.setPlugin (newPlugin);
    plugin = newPlugin;
    refresh();
}

InternalPlugin* AutomationControl::getPlugin() const
{
    return plugin.get();
}

void AutomationControl::refresh()
{
    auto* automator = list.getSelectedAutomator();

    if (automator != nullptr && automator->getTarget() != nullptr)
    {
        // The value slider is bound to the automated parameter itself, unlike the other four,
        // which keep their MidiParam and only get new value objects.
        target = automator->getTarget();
        valueSlider.setMidiParam (target);
        valueSlider.setSliderName (target->getName (1024));
        valueSlider.showNameLabel();

        depthParam.setValueObject (automator->getRangeValue());
        rateParam.setValueObject (automator->getRateValue());
        skewParam.setValueObject (automator->getSkewValue());
        phaseParam.setValueObject (automator->getPhaseValue());

        auto& oscillator = automator->getOscillator();
        graph.setGenerator (&oscillator);
        graph.waveCombo.setSelectedIndex (oscillator.getWaveType());
        graph.xParam = &rateParam;
        graph.yParam = &depthParam;
        resized();
        return;
    }

    // The value slider keeps showing the parameter it was bound to last.
    target = &baseParam;
    depthParam.setValueObject (nullptr);
    rateParam.setValueObject (nullptr);
    skewParam.setValueObject (nullptr);
    phaseParam.setValueObject (nullptr);
    graph.setGenerator (nullptr);
}

//==============================================================================
void AutomationControl::paint (juce::Graphics& g)
{
    shiftColors();
    // A parent paints before its children, so the list already has these colours when it draws in
    // the same pass.
    copyAllExplicitColoursTo (list);

    if (drawBackground)
        drawFramedPanel (g, getLocalBounds().toFloat(), findColour (StyleSheet::panelColorId));
}

void AutomationControl::resized()
{
    const int w = getWidth(), h = getHeight();

    // Never taller than two thirds of the width: the new size lays it out again.
    if ((float) h > (float) w * automationControlMaxAspect)
    {
        // The cast rounds down, so the nested resized() passes the test above and the recursion
        // ends there. A 200 by 200 request, for example, ends up no taller than 132.
        setSize (w, (int) ((float) w * automationControlMaxAspect));
        return;
    }

    // After the aspect check the height is the smaller side, so two sliders of m / 6 fit below the
    // graph. At 620 by 320, m is 312 and d is 306: the graph spans y 4 to 196, the rate slider
    // ends at 209, the value slider covers 213 to 265 and the bottom pair ends at 317.
    const int m = juce::jmin (w - 8, h - 8);
    const int d = w / 2 - 4;

    // Too small to lay out: the children keep their previous bounds.
    if (m < 30 || d < 30)
        return;

    graph.setBounds (17, 4, d - 18, (2 * h) / 3 - 21);
    rateSlider.setBounds (graph.getX(), graph.getBottom(), graph.getWidth(), 13);
    depthSlider.setBounds (graph.getX() - 13, graph.getY(), 13, graph.getHeight());
    valueSlider.setBounds (4, rateSlider.getBottom() + 4, d - 4, m / 6);
    skewSlider.setBounds (4, valueSlider.getBottom(), (d - 4) / 2, m / 6);
    phaseSlider.setBounds (skewSlider.getRight(), skewSlider.getY(), (d - 4) / 2, m / 6);

    const int x0 = graph.getRight() + 4;
    list.setBounds (x0, 4, w - x0 - 8, h - 8);
}

void AutomationControl::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &graph.waveCombo)
    {
        // Without a selected automator, or with a negative index, the choice is dropped and no
        // oscillator changes.
        if (auto* automator = list.getSelectedAutomator(); automator != nullptr && graph.waveCombo.selectedIndex >= 0)
            automator->getOscillator().setWaveType (graph.waveCombo.selectedIndex);

        return;
    }

    if (dynamic_cast<AutomationList*> (source) != nullptr)
        refresh();
}

juce::String AutomationControl::getTooltip()
{
    return "Automation Control\nAutomate this parameter";
}
