// The parameter slider's paint and its label's value text, on the message
// thread, against a 60 fps frame. Run under xvfb-run: painting asks the
// display for its monitor.
#include "ui/PaintBench.h"

#include "core/MidiParam.h"
#include "core/ParameterAutomator.h"
#include "ui/look/NameAndValueLabel.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Slider.h"

namespace
{
// A slider on a parent with the style sheet, laid out as an editor leaves it.
struct SliderBenchStage
{
    // Style and parent are set before the bounds, and the name label is shown last, once the
    // slider has its place. The value 0.6 lies at 20 when counted linearly from -100 to 100.
    SliderBenchStage (int w, int h, int style)
        : param ("Bench", MidiParam::Range (-100.0f, 100.0f))
    {
        parent.setLookAndFeel (&sheet);
        parent.setBounds (100, 100, 400, 300);
        param.setNormalisedValue (0.6f, false, 0.0);
        slider = std::make_unique<TH_Slider> (&param);
        slider->sliderStyle = style;
        parent.addAndMakeVisible (*slider);
        slider->setBounds (20, 20, w, h);
        slider->showNameLabel();
    }

    // The slider goes first, while its parameter, parent and sheet all exist; the parent then lets
    // go of the sheet.
    ~SliderBenchStage()
    {
        slider.reset();
        parent.setLookAndFeel (nullptr);
    }

    StyleSheet sheet;
    juce::Component parent;
    MidiParam param;
    std::unique_ptr<TH_Slider> slider;
};

void BM_SliderLargeKnob (benchmark::State& state)
{
    SliderBenchStage stage (60, 60, 7);
    // The automation band and a sub-range, as a busy knob draws them.
    stage.param.getAutomator()->setEnabled (true);
    stage.param.getValueObject()->setValue (20.0f);
    // The sub-range encloses the value of 20, with 70 units below it and 50 above.
    stage.param.getValueObject()->setCurrentRange (-50.0f, 70.0f);
    bench_support::paintComponent (state, *stage.slider);
    // Switched off again before the stage is destroyed.
    stage.param.getAutomator()->setEnabled (false);
}
BENCHMARK (BM_SliderLargeKnob)->Unit (benchmark::kMicrosecond);

void BM_SliderSmallKnob (benchmark::State& state)
{
    SliderBenchStage stage (24, 24, 7);
    bench_support::paintComponent (state, *stage.slider);
}
BENCHMARK (BM_SliderSmallKnob)->Unit (benchmark::kMicrosecond);

void BM_SliderBar (benchmark::State& state)
{
    // The same style number as the two knobs; only the wide 100 x 40 bounds differ.
    SliderBenchStage stage (100, 40, 7);
    bench_support::paintComponent (state, *stage.slider);
}
BENCHMARK (BM_SliderBar)->Unit (benchmark::kMicrosecond);

void BM_SliderFader (benchmark::State& state)
{
    SliderBenchStage stage (30, 120, 1);
    bench_support::paintComponent (state, *stage.slider);
}
BENCHMARK (BM_SliderFader)->Unit (benchmark::kMicrosecond);

void BM_NameAndValueLabelShowValue (benchmark::State& state)
{
    SliderBenchStage stage (60, 60, 7);
    stage.param.setUnits ("ms");
    auto* label = stage.slider->getNameLabel();
    float v = 0.0f;

    for (auto _ : state)
    {
        // Climbs by 7.3 and drops to -90 once past 90: 7.3, 14.6 and so on to 94.9, then -90 up to
        // 92.5. The value stays inside the parameter's range and the label gets a new number on
        // each call.
        v = v > 90.0f ? -90.0f : v + 7.3f;
        stage.param.getValueObject()->setValue (v);
        label->showValue();
        benchmark::DoNotOptimize (label->getText().length());
    }
}
BENCHMARK (BM_NameAndValueLabelShowValue)->Unit (benchmark::kMicrosecond);

void BM_NameAndValueLabelFormatValue (benchmark::State& state)
{
    float v = 0.0f;

    for (auto _ : state)
    {
        // v runs from about 0.01 to just over 0.9, inside the 0 to 4 of the first call. Times 3000
        // it spans about 30 to 2713, inside the 20 to 20000 of the second. Each iteration
        // therefore times two formats, one with 4 as its fourth argument and one with 0.
        v = v > 0.9f ? 0.01f : v + 0.0137f;
        benchmark::DoNotOptimize (NameAndValueLabel::formatValue (v, "", "meas", 4, 0.0f, 4.0f).length());
        benchmark::DoNotOptimize (NameAndValueLabel::formatValue (v * 3000.0f, "", "Hz", 0, 20.0f, 20000.0f).length());
    }
}
BENCHMARK (BM_NameAndValueLabelFormatValue)->Unit (benchmark::kMicrosecond);
} // namespace
