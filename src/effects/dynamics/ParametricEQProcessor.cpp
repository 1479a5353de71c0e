/*
 * Filters each block in place through four bands in turn, then passes the result to one shared
 * analyser. The constructor works in two passes: it first gives each band a design with starting
 * values, then swaps in a fresh design that already holds the band's settled values. Preparation,
 * the play head, saved state and the loading status are all forwarded to the bands, which hold the
 * actual filter settings.
 */
#include "effects/dynamics/ParametricEQProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "effects/dynamics/filterdesign/FilterCatalogue.h"

namespace
{
// The number is zero-based, so band 2 gives "band2". Saving and loading both build their key here;
// a changed prefix would leave the bands in existing saved states unfound.
juce::Identifier parametricBandKey (int band)
{
    return juce::Identifier ("band" + juce::String (band));
}
} // namespace

ParametricEQProcessor::ParametricEQProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    enabledParam.setPlainValue (1.0f);

    for (auto& band : bands)
    {
        band = std::make_unique<DynFilterProcessor>();
        band->analyse = false;
    }

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = *bands[(size_t) b];
        const int typeId = bandTypeIds[(size_t) b];
        auto design = Dsp::Catalogue::createDesign (Dsp::Catalogue::butterworth, typeId, 2, bandTransitionSamples);
        design->reset();
        design->copyParamsFrom (nullptr);
        // The band takes ownership and the local pointer is empty afterwards, so the starting
        // values below go through the band.
        band.setDesign (std::move (design), Dsp::Catalogue::butterworth, typeId, bandTransitionSamples);

        band.setDesignValue (Dsp::idSampleRate, 44100.0);
        band.setDesignValue (Dsp::idGain, bandInitialGainDb);
        band.setDesignValue (Dsp::idOrder, (double) bandOrder);
        band.rebuildParameters();
    }

    for (int i = 0; i < numFreeParameters; ++i)
    {
        EffectFrame::ParameterSetup setup;
        EffectFrame::addOwnParameter (*this, "p" + juce::String (i), setup);
    }

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = *bands[(size_t) b];
        band.rebuildParameters();

        // Its range limits it to 10 Hz.
        if (auto* fc = band.getOwnParameter (DynFilterProcessor::freqIndex); fc->getPlainValue() != 0.01f)
            fc->setPlainValue (0.01f);

        // "Fc" and "BW" reach the design now, not at their notices' later
        // arrival; "Gain" keeps the design's 0.01 dB until it moves.
        band.applyParameter (DynFilterProcessor::freqIndex);
        band.applyParameter (DynFilterProcessor::resIndex);

        // A design of these values from the start: gliding there from the
        // library's defaults would ring for seconds through the band shelves'
        // poles near 0 Hz.
        auto settled = Dsp::Catalogue::createDesign (Dsp::Catalogue::butterworth, bandTypeIds[(size_t) b], 2, bandTransitionSamples);
        // Must follow both applyParameter calls, since the copy takes whatever values the band's
        // current design holds at this moment.
        settled->setParams (band.copyDesign().params);
        band.setDesign (std::move (settled), Dsp::Catalogue::butterworth, bandTypeIds[(size_t) b], bandTransitionSamples);
        band.reset();

        // Only places the band's marker: the bands run outside any slot, so it mixes nothing.
        band.getOwnParameter (DynFilterProcessor::mixIndex)->setNormalisedValue (bandMarkerPositions[(size_t) b], false, 0.0);
    }

    registerParameters();
}

ParametricEQProcessor::~ParametricEQProcessor()
{
    // Done here because members are destroyed before the base class destructor runs, and loading
    // or saving reaches into the bands.
    stopLoadSaveThread();
}

void ParametricEQProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    EffectFrame::forwardPlayHead (*this, playHead,
                                  { bands[0].get(), bands[1].get(), bands[2].get(), bands[3].get(), &analyser });
}

void ParametricEQProcessor::prepare (double sampleRate, int blockSize)
{
    analyser.prepareToPlay (sampleRate, blockSize);

    for (auto& band : bands)
        band->prepareToPlay (sampleRate, blockSize);
}

void ParametricEQProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Each band overwrites the buffer, so the next one filters its output and the analyser sees
    // the sound after all four.
    for (auto& band : bands)
        band->processBlock (buffer, midi);

    analyser.processBlock (buffer, midi);
}

void ParametricEQProcessor::saveExtraState (juce::ValueTree& tree)
{
    for (int b = 0; b < numBands; ++b)
    {
        juce::ValueTree child (parametricBandKey (b));
        bands[(size_t) b]->saveStateInto (child);
        tree.appendChild (child, nullptr);
    }
}

void ParametricEQProcessor::loadExtraState (juce::ValueTree tree)
{
    for (int b = 0; b < numBands; ++b)
    {
        const auto child = tree.getChildWithName (parametricBandKey (b));

        // A tree without this band's child leaves the band's current settings alone, while the
        // other bands still load.
        if (child.isValid())
            bands[(size_t) b]->loadStateFrom (child);
    }
}

bool ParametricEQProcessor::isLoadingState()
{
    if (InternalPlugin::isLoadingState())
        return true;

    // One band still loading is enough to report the whole equaliser as loading.
    for (auto& band : bands)
        if (band->isLoadingState())
            return true;

    return false;
}
