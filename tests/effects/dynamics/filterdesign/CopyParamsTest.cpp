/*
 * Checks how a design takes over parameters from another: values are matched by parameter kind,
 * limited to the receiver's range, and whatever the source lacks goes back to its default. Each
 * test sets values on one design, copies them into another and reads the result by id.
 */
#include "effects/dynamics/filterdesign/FilterCatalogue.h"

#include <gtest/gtest.h>

namespace
{
using namespace Dsp;

TEST (FilterDesignCopyParams, CarriesSharedKindsOnly)
{
    auto bandPass = Catalogue::createDesign (Catalogue::rbjBiquad, 4, 2, 1024);
    bandPass->setParamById (idFrequency, 3000.0);
    bandPass->setParamById (idBandwidth, 2.0);
    bandPass->setParamById (idSampleRate, 48000.0);

    auto lowPass = Catalogue::createDesign (Catalogue::butterworth, 1, 1, 0);
    // Set away from the default of 2 so that the copy can be seen to reset it, as the band pass
    // has no order to give.
    lowPass->setParamById (idOrder, 7.0);
    lowPass->copyParamsFrom (bandPass.get());

    EXPECT_EQ (lowPass->getParams()[lowPass->findParamId (idFrequency)], 3000.0);
    EXPECT_EQ (lowPass->getParams()[lowPass->findParamId (idSampleRate)], 48000.0);
    EXPECT_EQ (lowPass->getParams()[lowPass->findParamId (idOrder)], 2.0); // the default, not the 7 before
    // The source's bandwidth has no counterpart here and is dropped; -1 means that the design has
    // no such parameter.
    EXPECT_EQ (lowPass->findParamId (idBandwidth), -1);
    EXPECT_EQ (lowPass->findParamId (idBandwidthHz), -1);
}

TEST (FilterDesignCopyParams, ClampsToTheNewRange)
{
    // A custom design's gain carries over between shelves within -24..24 dB.
    auto custom = Catalogue::createDesign (Catalogue::custom, 2, 1, 0);
    custom->setParamById (idGain, 40.0);

    auto shelf = Catalogue::createDesign (Catalogue::chebyshevII, 6, 1, 0);
    shelf->copyParamsFrom (custom.get());
    EXPECT_EQ (shelf->getParams()[shelf->findParamId (idGain)], 24.0);

    custom->setParamById (idGain, -30.0);
    shelf->copyParamsFrom (custom.get());
    EXPECT_EQ (shelf->getParams()[shelf->findParamId (idGain)], -24.0);

    auto rbjShelf = Catalogue::createDesign (Catalogue::rbjBiquad, 8, 1, 0);
    // 12.5 lies inside the shelf's range and must arrive unchanged, replacing the -24 left by the
    // copy before.
    rbjShelf->setParamById (idGain, 12.5);
    shelf->copyParamsFrom (rbjShelf.get());
    EXPECT_EQ (shelf->getParams()[shelf->findParamId (idGain)], 12.5);
}

TEST (FilterDesignCopyParams, CustomHasNoFrequencyAndNullGivesDefaults)
{
    auto lowPass = Catalogue::createDesign (Catalogue::rbjBiquad, 1, 1, 0);
    lowPass->setParamById (idFrequency, 5000.0);
    lowPass->setParamById (idQ, 3.0);

    auto twoPole = Catalogue::createDesign (Catalogue::custom, 1, 1, 0);
    twoPole->copyParamsFrom (lowPass.get());
    EXPECT_EQ (twoPole->findParamId (idFrequency), -1);
    // The sample rate is the one kind both designs share, and the low pass still has its default,
    // so the whole set must equal the defaults.
    EXPECT_EQ (twoPole->getParams(), twoPole->getDefaultParams());

    lowPass->copyParamsFrom (nullptr);
    EXPECT_EQ (lowPass->getParams(), lowPass->getDefaultParams());
    // Index 1 is the frequency in this design, back at 2000 from the 5000 set above.
    EXPECT_EQ (lowPass->getParams()[1], 2000.0);
}
} // namespace
