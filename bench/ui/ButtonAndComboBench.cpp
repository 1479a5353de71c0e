// Paint costs of the parameter button and the wave chooser on the message
// thread, against a 60 fps frame. Run under xvfb-run: the button asks the
// display for its monitor when it shades its colours.
#include "ui/PaintBench.h"

#include "core/MidiParam.h"
#include "core/ParameterAutomator.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Button.h"
#include "ui/look/WaveformComboBox.h"

namespace
{
// A parent with the style sheet, so the control shades its colours as in an editor.
struct ButtonComboBenchParent
{
    ButtonComboBenchParent()
    {
        MySharedData::ensureStyleSheet();
        parent.setBounds (100, 100, 400, 300);
    }

    juce::Component parent;
};

void BM_TH_ButtonWithIcon (benchmark::State& state)
{
    ButtonComboBenchParent holder;
    auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
    MidiParam param ("Play", MidiParam::Range (0.0f, 1.0f));
    param.buttonMode = 1;
    param.getValueObject()->setColour (juce::Colour (0x80ffd700));
    param.getValueObject()->setIcon (sheet.playIcon);
    param.getValueObject()->setOnIcon (sheet.playOnIcon);
    param.getValueObject()->setValue (state.range (0) == 1 ? 1.0f : 0.0f);

    TH_Button button (&param);
    holder.parent.addAndMakeVisible (button);
    button.setBounds (20, 20, 40, 40);

    // 2: running automation, which paints through the glow.
    if (state.range (0) == 2)
    {
        param.getAutomator()->setEnabled (true);
        button.changeListenerCallback (&param);
    }

    bench_support::paintComponent (state, button);
}
// Off, on, and off with the automation glow.
BENCHMARK (BM_TH_ButtonWithIcon)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

void BM_WaveformComboBox (benchmark::State& state)
{
    ButtonComboBenchParent holder;
    WaveformComboBox box ("wave");
    holder.parent.addAndMakeVisible (box);
    box.setBounds (20, 20, 120, 60);
    box.setSelectedIndex ((int) state.range (0));

    bench_support::paintComponent (state, box);
}
// Sine (a computed path) and random (the style sheet's drawing).
BENCHMARK (BM_WaveformComboBox)->Arg (0)->Arg (5)->Unit (benchmark::kMillisecond);
} // namespace
