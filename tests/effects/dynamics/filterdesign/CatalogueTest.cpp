/*
 * Checks the filter catalogue against a hand-written table of family and type pairs and the
 * parameters each design must have, in order. The same table drives the other tests: listed pairs
 * must make designs, unlisted ones must make nothing, and each listed design is run and measured.
 * One test compares the reported response with processed audio and the two state layouts with each
 * other. The last sweeps parameter ranges, orders and sample rates, and tests the sections for
 * finite coefficients and stable poles. A design added to the catalogue needs a row here, or the
 * test for missing pairs fails.
 */
#include "FilterMeasure.h"

#include "effects/dynamics/filterdesign/FilterCatalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Dsp;
using namespace filter_test;

// The order of params matters, as it is compared index by index with the design's own list.
struct Entry
{
    int family, type;
    std::vector<ParamID> params;
};

// Family ids run from 1 (RBJ) to 8 (custom). The fixed rows give 11 designs, the three families
// with shelves 7 each and the other three 4 each: 44 in all.
std::vector<Entry> catalogue()
{
    const std::vector<ParamID> rbjQ { idSampleRate, idFrequency, idQ };
    const std::vector<ParamID> rbjBand { idSampleRate, idFrequency, idBandwidth };
    const std::vector<ParamID> rbjShelf { idSampleRate, idFrequency, idGain, idSlope };

    std::vector<Entry> entries {
        { 1, 1, rbjQ }, { 1, 2, rbjQ }, { 1, 3, rbjBand }, { 1, 4, rbjBand }, { 1, 5, rbjBand },
        { 1, 6, rbjShelf }, { 1, 7, rbjShelf }, { 1, 8, { idSampleRate, idFrequency, idGain, idBandwidth } }, { 1, 9, rbjQ },
        { 8, 1, { idSampleRate, idGain, idPoleRho, idPoleTheta, idZeroRho, idZeroTheta } },
        { 8, 2, { idSampleRate, idGain, idPoleReal, idZeroReal } },
    };

    struct Ordered
    {
        int family;
        std::vector<ParamID> shape;
        bool shelves;
    };

    const Ordered families[] = {
        { 2, {}, true },
        { 3, { idRippleDb }, true },
        { 4, { idStopDb }, true },
        { 5, { idRippleDb, idRolloff }, false },
        { 6, {}, false },
        { 7, {}, false },
    };

    for (const auto& o : families)
    {
        // Takes the list by value, so the shared base lists stay unchanged, and puts the family's
        // own parameters last. Family 5, type 4 becomes sample rate, order, frequency, bandwidth
        // in Hz, ripple, rolloff.
        auto with = [&] (std::vector<ParamID> ids)
        {
            ids.insert (ids.end(), o.shape.begin(), o.shape.end());
            return ids;
        };

        const std::vector<ParamID> plain { idSampleRate, idOrder, idFrequency };
        const std::vector<ParamID> band { idSampleRate, idOrder, idFrequency, idBandwidthHz };
        const std::vector<ParamID> shelf { idSampleRate, idOrder, idFrequency, idGain };

        // Type 3 is left out on purpose: only family 1 has a second band pass, and the others keep
        // the id 4 for theirs.
        entries.push_back ({ o.family, 1, with (plain) });
        entries.push_back ({ o.family, 2, with (plain) });
        entries.push_back ({ o.family, 4, with (band) });
        entries.push_back ({ o.family, 5, with (band) });

        if (o.shelves)
        {
            entries.push_back ({ o.family, 6, with (shelf) });
            entries.push_back ({ o.family, 7, with (shelf) });
            entries.push_back ({ o.family, 8, with ({ idSampleRate, idOrder, idFrequency, idBandwidthHz, idGain }) });
        }
    }

    return entries;
}

bool listed (int family, int type)
{
    for (const auto& e : catalogue())
        if (e.family == family && e.type == type)
            return true;

    return false;
}

TEST (FilterDesignCatalogue, EveryPairMakesACarrierAndAWorkingDesign)
{
    for (const auto& e : catalogue())
    {
        SCOPED_TRACE ("family " + std::to_string (e.family) + " type " + std::to_string (e.type));
        auto pair = Catalogue::createDesignPair (e.family, e.type);
        // Must be an ASSERT, since both halves of the pair are dereferenced below.
        ASSERT_TRUE (pair);

        EXPECT_EQ (pair.carrier->getNumChannels(), 1);
        EXPECT_EQ (pair.working->getNumChannels(), 2);

        for (const auto* f : { pair.carrier.get(), pair.working.get() })
        {
            ASSERT_EQ (f->getNumParams(), (int) e.params.size());

            for (int i = 0; i < f->getNumParams(); ++i)
                EXPECT_EQ (f->getParamInfo (i).getId(), e.params[(size_t) i]) << i;

            // Families 1 and 8 have no order, so findParamId() gives -1 and the check is skipped.
            // Bessel and Legendre (6 and 7) stop at order 25, the others at 50.
            if (f->findParamId (idOrder) >= 0)
            {
                const double maxOrder = e.family >= 6 ? 25.0 : 50.0;
                EXPECT_EQ (f->getParamInfo (f->findParamId (idOrder)).toNativeValue (1.0), maxOrder);
                EXPECT_EQ (f->getParams()[f->findParamId (idOrder)], 2.0);
            }
        }
    }
}

TEST (FilterDesignCatalogue, PairsWithoutADesignMakeNothing)
{
    int missing = 0;

    // Both ranges reach one past the valid ids at each end. Of the 110 pairs 44 are listed, which
    // leaves 66 that must give an empty pair and a null design.
    for (int family = 0; family <= 9; ++family)
        for (int type = 0; type <= 10; ++type)
            if (! listed (family, type))
            {
                ++missing;
                EXPECT_FALSE (Catalogue::createDesignPair (family, type)) << family << "/" << type;
                EXPECT_EQ (Catalogue::createDesign (family, type, 2, 1024), nullptr) << family << "/" << type;
            }

    // Guards the loop itself: if the table listed everything, no pair would have been tried.
    EXPECT_GT (missing, 0);
    EXPECT_FALSE (Catalogue::createDesignPair (5, 6));
}

// For every design: the response it reports is what it does to a sine, the
// two state layouts filter alike, and a one-channel design leaves a second
// channel alone.
TEST (FilterDesignCatalogue, ResponseMatchesTheRunningFilter)
{
    const double rate = 44100.0;

    for (const auto& e : catalogue())
    {
        SCOPED_TRACE ("family " + std::to_string (e.family) + " type " + std::to_string (e.type));
        auto carrier = Catalogue::createDesign (e.family, e.type, 1, 0);
        carrier->setParamById (idSampleRate, rate);

        // The left side comes from processed audio, the right side from the design's coefficients
        // alone.
        for (double hz : { 300.0, 1900.0, 6000.0 })
            EXPECT_NEAR (settledSineDb (*carrier, hz, rate), responseDb (*carrier, hz, rate), 0.05) << hz;

        auto directFormI = Catalogue::createDesign (e.family, e.type, 1, 1);
        // All parameters are copied, the sample rate included, so the two filters differ only in
        // their state layout.
        directFormI->setParams (carrier->getParams());

        const int n = 2048;
        std::vector<float> a ((size_t) n), b ((size_t) n), untouched ((size_t) n);
        juce::Random random (7);

        for (int i = 0; i < n; ++i)
            a[(size_t) i] = b[(size_t) i] = untouched[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;

        const auto original = untouched;
        // The sines above left their tail in this filter's state. Without the reset it would leak
        // into the noise and the comparison with the fresh second filter would fail.
        carrier->reset();
        float* twoChannels[] = { a.data(), untouched.data() };
        // Two channels are offered to a one-channel design. The second holds the same noise and
        // must come back bit for bit.
        carrier->process (n, twoChannels, 2);
        float* one[] = { b.data() };
        directFormI->process (n, one);

        double worst = 0.0;

        for (int i = 0; i < n; ++i)
            worst = std::max (worst, (double) std::abs (a[(size_t) i] - b[(size_t) i]));

        // The layouts round differently in their arithmetic, so they are compared within a
        // tolerance and not for equality.
        EXPECT_LT (worst, 1e-5);
        EXPECT_EQ (untouched, original);
    }
}
} // namespace

namespace
{
// Every design over the corners of its parameter ranges, at low and high
// sample rates and before it has one (0 designs at the default rate): finite sections, and poles inside the unit circle wherever
// the parameters do not place them on it (custom poles at the range ends).
TEST (FilterDesignCatalogue, DesignsStayStableAcrossTheirRanges)
{
    for (const auto& e : catalogue())
        for (double rate : { 0.0, 11025.0, 44100.0, 192000.0 })
            for (double v : { 0.0, 0.3, 0.7, 1.0 })
                for (double order : { 1.0, 2.0, 3.0, 6.0, 25.0, 50.0 })
                {
                    SCOPED_TRACE ("family " + std::to_string (e.family) + " type " + std::to_string (e.type) + " rate "
                                  + std::to_string (rate) + " v " + std::to_string (v) + " order " + std::to_string (order));
                    auto f = Catalogue::createDesign (e.family, e.type, 1, 0);
                    Params p = f->getDefaultParams();

                    for (int i = 0; i < f->getNumParams(); ++i)
                    {
                        const auto id = f->getParamInfo (i).getId();
                        // Rate and order are native values, the others are mapped from 0 to 1.
                        // Order 50 is therefore also handed to families whose range ends at 25.
                        p[i] = id == idSampleRate ? rate : id == idOrder ? order : f->getParamInfo (i).toNativeValue (v);
                    }

                    f->setParams (p);
                    const bool mayTouchCircle = e.family == Catalogue::custom && (v == 0.0 || v == 1.0);

                    for (int s = 0; s < f->getNumStages(); ++s)
                    {
                        const auto b = f->getStage (s);

                        for (double c : { b.b0, b.b1, b.b2, b.a1, b.a2 })
                            ASSERT_TRUE (std::isfinite (c)) << "section " << s;

                        if (! mayTouchCircle)
                        {
                            // For a denominator 1 + a1 z^-1 + a2 z^-2 these two conditions
                            // together put both poles inside the unit circle. A double pole at 0.9
                            // gives a1 = -1.8 and a2 = 0.81, and passes narrowly with 1.8 < 1.81.
                            EXPECT_LT (b.a2, 1.0) << "section " << s;
                            EXPECT_LT (std::abs (b.a1), 1.0 + b.a2) << "section " << s;
                        }
                    }

                    // Frequencies are fractions of the sample rate, so 0.45 is just below the
                    // Nyquist limit of 0.5.
                    for (double at : { 0.01, 0.2, 0.45 })
                        EXPECT_TRUE (std::isfinite (std::abs (f->response (at)))) << at;
                }
}
} // namespace
