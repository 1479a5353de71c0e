// The "LFO" effect's editor: the generator's graph over the top half, with its
// pad on "Freq" across and "Amp" up, and one slider per parameter in a row
// along the bottom half. Message thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class TH_Slider;
class WaveGenProcessor;
class WaveGeneratorGraph;

class LFOUI : public juce::AudioProcessorEditor
{
public:
    static constexpr int defaultWidth = 300, defaultHeight = 200;

    explicit LFOUI (WaveGenProcessor& processorToShow);
    ~LFOUI() override;

    void resized() override;

    WaveGeneratorGraph& getGraph() noexcept { return *graph; }
    int getNumSliders() const noexcept { return sliders.size(); }
    TH_Slider* getSlider (int index) const noexcept { return sliders[index]; }

private:
    WaveGenProcessor& processor;
    juce::OwnedArray<TH_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LFOUI)
};
