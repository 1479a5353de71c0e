// The wave-type chooser: a TH_IconComboBox that draws its own pictures of the
// oscillator's six shapes (sine, saw down, saw up, triangle, square, random),
// item k for wave type k. Message thread.
#pragma once

#include "effects/modulation/WaveGenerator.h"
#include "ui/look/TH_ComboBox.h"

class WaveformComboBox : public TH_IconComboBox
{
public:
    explicit WaveformComboBox (const juce::String& name);

    // The pictures are made once, at the first size that is not empty; later
    // sizes stretch them.
    void resized() override;

    // Rebuilds the six pictures at the box's size; nothing while it has none.
    void updateIcons();

private:
    // Only for the tone offset and the shared sine table; never changed.
    WaveGenerator waveGenerator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComboBox)
};
