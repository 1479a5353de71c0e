// A TH_Slider in a shown window, bound to a live main processor's parameter or
// to a parameter of its own, for the slider and label tests. The processor
// installs the style sheet. Build and use it on the message thread, except
// where a member says otherwise.
#pragma once

#include "ui/look/NameAndValueLabel.h"
#include "ui/look/TH_Slider.h"

#include "core/MidiParam.h"
#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <memory>

namespace testing_support
{
struct SliderStage
{
    SliderStage() { proc = std::make_unique<KettlerunProc>(); }

    ~SliderStage()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        slider.reset();
        shown.reset();
        own.reset();
        proc.reset();
    }

    MidiParam* procParam (const juce::String& name) const
    {
        for (int i = 0; i < proc->getParameterCount(); ++i)
            if (auto* p = proc->getParameterById (i); p != nullptr && p->getName() == name)
                return p;

        return nullptr;
    }

    // A parameter of the stage's own, not hosted.
    MidiParam* ownParam (const juce::String& name, float start = 0.0f, float end = 1.0f)
    {
        own = std::make_unique<MidiParam> (name, MidiParam::Range (start, end));
        return own.get();
    }

    // The slider at (20, 20) with the given size, style and knob flag, shown in
    // a window at the given place on the screen.
    TH_Slider& show (MidiParam* param, int w, int h, int style = 7, bool knob = false,
                     juce::Point<int> windowPosition = { 60, 60 })
    {
        slider = std::make_unique<TH_Slider> (param);
        slider->sliderStyle = style;
        slider->forceKnob = knob;
        top.setSize (w + 80, h + 80);
        top.addAndMakeVisible (*slider);
        slider->setBounds (20, 20, w, h);
        shown = std::make_unique<ShownView> (top, juce::Rectangle<int> (windowPosition.x, windowPosition.y, w + 80, h + 80));
        return *slider;
    }

    juce::Point<int> centre() const { return slider->getLocalBounds().getCentre(); }

    std::unique_ptr<KettlerunProc> proc;
    std::unique_ptr<MidiParam> own;
    juce::Component top;
    std::unique_ptr<TH_Slider> slider;
    std::unique_ptr<ShownView> shown;
};

// Builds the stage on the message thread and takes it down there.
struct ShownSlider
{
    ShownSlider() { runOnMessageThread ([this] { stage = std::make_unique<SliderStage>(); }); }
    ~ShownSlider() { runOnMessageThread ([this] { stage.reset(); }); }

    SliderStage* operator->() const { return stage.get(); }

    std::unique_ptr<SliderStage> stage;
};
} // namespace testing_support
