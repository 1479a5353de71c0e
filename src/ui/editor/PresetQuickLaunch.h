// The row of ten favourite-preset slots under the header's top row. A click on
// a free slot stores the current preset, on a filled slot loads it, on its "x"
// empties it. The slots start from the processor's favourites and are written
// back to them when the row goes. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    class PresetButton : public ColorShiftingComponent,
                         public juce::AudioProcessorListener
    {
    public:
        explicit PresetButton (InternalPlugin* processor);
        ~PresetButton() override;

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        // Any thread: only posts a repaint, so the highlight follows the current preset.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

        juce::String presetName;

        // The "x" that empties a filled slot covers this many pixels at the right.
        static constexpr int clearZoneWidth = 25;

    private:
        bool isPointerOverClearZone() const;

        InternalPlugin* processor = nullptr;
        // Made here, copied by the listener callback on any thread.
        const juce::Component::SafePointer<PresetButton> self { this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetButton)
    };

    explicit PresetQuickLaunch (InternalPlugin* processor);
    ~PresetQuickLaunch() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int numSlots = 10;

    InternalPlugin* processor = nullptr;
    juce::OwnedArray<PresetButton> slots;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
