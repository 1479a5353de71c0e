/*
 * Checks filter designs and their analog prototypes against values that can be worked out by hand.
 * Design tests go through makeDesign, which asks the catalogue for a filter and sets its
 * parameters by id; the result is then measured twice, with responseDb and with settledSineDb on
 * the running filter. Prototype tests skip the catalogue: a detail function fills an
 * AnalogPrototype, whose roots are compared directly or turned into a magnitude by
 * analogMagnitude. Frequencies are in Hz for designs, while prototypes have their edge at w = 1.
 */
#include "FilterMeasure.h"

#include "effects/dynamics/filterdesign/FilterCatalogue.h"
#include "effects/dynamics/filterdesign/Prototypes.h"
#include "effects/dynamics/filterdesign/RBJ.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

namespace
{
using namespace Dsp;
using namespace filter_test;
using Complex = std::complex<double>;

// These numbers go straight to Catalogue::createDesign as its type argument, so they must match
// the catalogue's numbering. The value 3 has no enumerator here.
enum Type
{
    lowPass = 1,
    highPass = 2,
    bandPass = 4,
    bandStop = 5,
    lowShelf = 6,
    highShelf = 7,
    bandShelf = 8
};

// One parameter in native units, addressed by id so a test need not know the parameter's index in
// a given family.
struct Setting
{
    ParamID id;
    double value;
};

// Builds a design with one channel and a transition of 0, so settings take effect without a glide.
// Parameters not listed keep the design's defaults, which several tests rely on for the order.
std::unique_ptr<Filter> makeDesign (int family, int type, double sampleRate, std::initializer_list<Setting> settings)
{
    auto f = Catalogue::createDesign (family, type, 1, 0);

    // A combination the catalogue does not offer comes back as null, and the caller has to check
    // for it before use.
    if (f == nullptr)
        return f;

    f->setParamById (idSampleRate, sampleRate);

    for (const auto& s : settings)
    {
        // A negative index means the design lacks this parameter. The check is not fatal, so the
        // failure names the label and the remaining settings are still applied.
        EXPECT_GE (f->findParamId (s.id), 0) << ParamInfo (s.id).getLabel();
        f->setParamById (s.id, s.value);
    }

    return f;
}

// Compares the stored entries by position. A conjugate pair is stored as one entry, so expected
// lists just the member with the positive imaginary part.
void expectRoots (const Root* roots, int count, std::vector<Complex> expected)
{
    // A mismatch leaves this helper before the loop can index past the end of expected; the
    // calling test carries on.
    ASSERT_EQ (count, (int) expected.size());

    for (int i = 0; i < count; ++i)
    {
        EXPECT_NEAR (roots[i].value.real(), expected[(size_t) i].real(), 1e-6) << i;
        EXPECT_NEAR (roots[i].value.imag(), expected[(size_t) i].imag(), 1e-6) << i;
    }
}

// The same prototype object is refilled by each call, so every builder must replace the roots and
// counts left by the one before it.
TEST (FilterDesignOrdered, SecondOrderPrototypes)
{
    AnalogPrototype p;

    // Poles on the unit circle at 135 degrees: cos and sin give -0.7071 and 0.7071.
    detail::butterworthLowPass (2, p);
    expectRoots (p.poles, p.numPoleRoots, { { -0.7071068, 0.7071068 } });
    EXPECT_EQ (p.numZeroRoots, 0);

    // With e = sqrt (10^0.1 - 1) = 0.5088 and a = asinh (1 / e) / 2 = 0.714, the pole is -sinh (a)
    // / sqrt 2 and cosh (a) / sqrt 2.
    detail::chebyshevILowPass (2, 1.0, p);
    expectRoots (p.poles, p.numPoleRoots, { { -0.5488671, 0.8951285 } });

    // The zero lies at 1 / cos (pi / 4) = 1.4142, whatever the stop-band level.
    detail::chebyshevIILowPass (2, 48.0, p);
    expectRoots (p.zeros, p.numZeroRoots, { { 0.0, 1.4142136 } });

    // Roots of s^2 + 3s + 3, scaled for unit delay and not for -3 dB at w = 1.
    detail::besselLowPass (2, p);
    expectRoots (p.poles, p.numPoleRoots, { { -1.5, 0.8660254 } });

    // At order 2 the optimum-L polynomial is w^4, the same as Butterworth, hence the same pole.
    detail::legendreLowPass (2, p);
    expectRoots (p.poles, p.numPoleRoots, { { -0.7071068, 0.7071068 } });

    // Rolloff 0 gives a selectivity xi = 5 / e + 1 = 2.839. With t = sqrt (1 - 1 / xi^2) = 0.9359
    // the zero is at 1 / sqrt (1 - t) = 3.951.
    detail::ellipticLowPass (2, 1.0, 0.0, p);
    ASSERT_EQ (p.numZeroRoots, 1);
    EXPECT_NEAR (p.zeros[0].value.real(), 0.0, 1e-9);
    EXPECT_NEAR (p.zeros[0].value.imag(), 3.951, 5e-4);
}

// Low and high pass of every family at the design frequency, at two rates.
TEST (FilterDesignOrdered, LowAndHighPassAtTheirFrequency)
{
    // The shape holds the extra settings a family needs beyond frequency and order; atFcDb is the
    // level expected at the design frequency.
    struct Case
    {
        const char* name;
        int family;
        std::vector<Setting> shape;
        double atFcDb;
    };

    const Case cases[] = {
        { "Butterworth", Catalogue::butterworth, {}, -3.01 },
        { "Chebyshev I", Catalogue::chebyshevI, { { idRippleDb, 1.0 } }, -1.0 },
        { "Chebyshev II", Catalogue::chebyshevII, { { idStopDb, 48.0 } }, -48.0 },
        { "Elliptic", Catalogue::elliptic, { { idRippleDb, 1.0 }, { idRolloff, 0.0 } }, -1.0 },
        { "Bessel", Catalogue::bessel, {}, -1.60 },
        { "Legendre", Catalogue::legendre, {}, -3.01 },
    };

    for (const auto& c : cases)
        for (double rate : { 44100.0, 96000.0 })
            for (int type : { lowPass, highPass })
            {
                SCOPED_TRACE (std::string (c.name) + (type == lowPass ? " low pass at " : " high pass at ") + std::to_string (rate));
                auto f = makeDesign (c.family, type, rate, { { idFrequency, 1000.0 }, { idOrder, 2.0 } });
                ASSERT_NE (f, nullptr);

                for (const auto& s : c.shape)
                    f->setParamById (s.id, s.value);

                // The same level is expected at both rates, so the mapping from analog to digital
                // must land the prototype's w = 1 exactly on 1000 Hz.
                EXPECT_NEAR (responseDb (*f, 1000.0, rate), c.atFcDb, 0.01);
                EXPECT_NEAR (settledSineDb (*f, 1000.0, rate), c.atFcDb, 0.01);
            }
}

TEST (FilterDesignOrdered, HigherOrdersKeepTheirCornerAndRipple)
{
    const double rate = 44100.0;

    for (int order : { 3, 4, 7, 12, 31, 50 })
    {
        SCOPED_TRACE (order);
        auto butterworth = makeDesign (Catalogue::butterworth, lowPass, rate, { { idFrequency, 2000.0 }, { idOrder, (double) order } });
        EXPECT_NEAR (responseDb (*butterworth, 2000.0, rate), -3.01, 0.01);
        EXPECT_NEAR (settledSineDb (*butterworth, 2000.0, rate), -3.01, 0.01);
        // Each section takes one conjugate pair, and an odd order needs one more for its real
        // pole: order 7 gives 4 sections, order 50 gives 25.
        EXPECT_EQ (butterworth->getNumStages(), (order + 1) / 2);

        auto chebyshev = makeDesign (Catalogue::chebyshevI, lowPass, rate,
                                     { { idFrequency, 2000.0 }, { idOrder, (double) order }, { idRippleDb, 2.0 } });
        EXPECT_NEAR (responseDb (*chebyshev, 2000.0, rate), -2.0, 0.01);

        // The pass band ripples between 0 and -2 dB and never rises above 0 dB.
        double highest = -100.0, lowest = 100.0;

        for (double hz = 5.0; hz < 2000.0; hz += 5.0)
        {
            const double db = responseDb (*chebyshev, hz, rate);
            highest = std::max (highest, db);
            lowest = std::min (lowest, db);
        }

        EXPECT_LT (highest, 1e-6);
        // The upper bound alone would also accept a response that is too quiet, so the sweep must
        // come within 0.01 dB of 0 dB as well.
        EXPECT_GT (highest, -0.01);
        EXPECT_GT (lowest, -2.0 - 1e-6);

        // Every section stays stable, also at the largest orders.
        for (const auto* f : { butterworth.get(), chebyshev.get() })
            for (int s = 0; s < f->getNumStages(); ++s)
            {
                const auto section = f->getStage (s);
                // Together these two bounds are the stability triangle of a second-order section.
                // The second one also forces a2 above -1, so no separate lower bound is needed.
                EXPECT_LT (section.a2, 1.0);
                EXPECT_LT (std::abs (section.a1), 1.0 + section.a2);
            }
    }
}

TEST (FilterDesignOrdered, ChebyshevIPassBandPeaksAtZeroDb)
{
    auto f = makeDesign (Catalogue::chebyshevI, lowPass, 44100.0, { { idFrequency, 1000.0 }, { idRippleDb, 1.0 } });
    double highest = -100.0;

    for (double hz = 1.0; hz < 1000.0; hz += 1.0)
        highest = std::max (highest, responseDb (*f, hz, 44100.0));

    // The order stays at its default, and the two checks fit an even one: at order 2 the
    // polynomial 2w^2 - 1 is -1 at DC, so the response starts at the ripple floor of -1 dB, and it
    // is 0 near w = 0.707, where the peak of 0 dB lies.
    EXPECT_NEAR (highest, 0.0, 0.001);
    EXPECT_NEAR (responseDb (*f, 0.0, 44100.0), -1.0, 0.01);
}

// Band designs put the prototype's response at w = 1 on both band edges and
// its response at DC (band pass) or infinity (band stop) at the centre f0,
// cos (2 pi f0 / fs) = cos (2 pi Fc / fs) / cos (pi BW / fs).
TEST (FilterDesignOrdered, BandDesignsPlaceThePrototypeOnTheirEdges)
{
    // edgeDb applies to both band edges and both types; the centre level depends on whether the
    // band passes or stops.
    struct Case
    {
        const char* name;
        int family;
        std::vector<Setting> shape;
        double edgeDb, passCentreDb, stopCentreDb;
    };

    // An even-order elliptic response keeps its stop-band floor at infinity:
    // 1 / sqrt (1 + e^2 R^2) with R = (t + 1) / (t - 1), t = sqrt (1 - 1 / xi^2).
    const double xi = 5.0 * std::exp (-1.0) + 1.0, t = std::sqrt (1.0 - 1.0 / (xi * xi));
    // For the 1 dB elliptic case xi is 2.839, t is 0.936 and R is about -30.2, which gives a floor
    // near -23.8 dB. The formula holds for order 2, the default used below.
    const double ellipticFloorDb = toDb (1.0 / std::sqrt (1.0 + (std::pow (10.0, 0.1) - 1.0) * std::pow ((t + 1) / (t - 1), 2.0)));

    // Marks families whose band stop has a true null at its centre; the value selects a check
    // below and is never compared with a measured level.
    const double noFloor = -1000.0;
    const Case cases[] = {
        { "Butterworth", Catalogue::butterworth, {}, -3.01, 0.0, noFloor },
        { "Chebyshev I", Catalogue::chebyshevI, { { idRippleDb, 0.5 } }, -0.5, -0.5, noFloor },
        { "Elliptic", Catalogue::elliptic, { { idRippleDb, 1.0 } }, -1.0, -1.0, ellipticFloorDb },
        { "Bessel", Catalogue::bessel, {}, -1.598, 0.0, noFloor },
        { "Legendre", Catalogue::legendre, {}, -3.01, 0.0, noFloor },
    };

    const double rate = 48000.0, fc = 3000.0, bw = 1200.0;
    // The centre is not the midpoint of the edges. Here the edges are 2400 and 3600 Hz and f0
    // comes to about 2942 Hz, so measuring at fc would miss the null.
    const double f0 = std::acos (std::cos (2 * pi * fc / rate) / std::cos (pi * bw / rate)) * rate / (2 * pi);

    for (const auto& c : cases)
        for (int type : { bandPass, bandStop })
        {
            SCOPED_TRACE (std::string (c.name) + (type == bandPass ? " band pass" : " band stop"));
            auto f = makeDesign (c.family, type, rate, { { idFrequency, fc }, { idBandwidthHz, bw } });

            for (const auto& s : c.shape)
                f->setParamById (s.id, s.value);

            EXPECT_NEAR (responseDb (*f, fc - bw / 2, rate), c.edgeDb, 0.01);
            EXPECT_NEAR (responseDb (*f, fc + bw / 2, rate), c.edgeDb, 0.01);
            EXPECT_NEAR (settledSineDb (*f, fc + bw / 2, rate), c.edgeDb, 0.01);

            if (type == bandPass)
            {
                EXPECT_NEAR (responseDb (*f, f0, rate), c.passCentreDb, 0.01);
                // This bound has to hold for the elliptic case too, which levels off near -23.8 dB
                // far from the band.
                EXPECT_LT (responseDb (*f, 20.0, rate), -20.0);
            }
            else if (c.stopCentreDb == noFloor)
            {
                // The null is exact in theory, but rounding leaves a small finite response, so
                // only an upper bound can be tested.
                EXPECT_LT (responseDb (*f, f0, rate), -100.0);
            }
            else
            {
                EXPECT_NEAR (responseDb (*f, f0, rate), c.stopCentreDb, 0.05);
            }
        }
}

// Every shelf: its gain at the shelf end, 0 dB at the other; Butterworth
// shelves also half the gain (in dB) at the corner or the band edges.
TEST (FilterDesignOrdered, ShelvesReachTheirGainAndReturnToZero)
{
    const double rate = 44100.0, fc = 1000.0, bw = 800.0;

    for (int family : { (int) Catalogue::butterworth, (int) Catalogue::chebyshevI, (int) Catalogue::chebyshevII })
        for (int order : { 2, 3, 4 })
            for (double gain : { 9.0, -15.0 })
            {
                SCOPED_TRACE ("family " + std::to_string (family) + " order " + std::to_string (order) + " gain " + std::to_string (gain));

                auto low = makeDesign (family, lowShelf, rate, { { idFrequency, fc }, { idOrder, (double) order }, { idGain, gain } });
                EXPECT_NEAR (responseDb (*low, 0.0, rate), gain, 0.05);
                EXPECT_NEAR (responseDb (*low, rate / 2, rate), 0.0, 0.05);

                auto high = makeDesign (family, highShelf, rate, { { idFrequency, fc }, { idOrder, (double) order }, { idGain, gain } });
                EXPECT_NEAR (responseDb (*high, 0.0, rate), 0.0, 0.05);
                EXPECT_NEAR (responseDb (*high, rate / 2, rate), gain, 0.05);

                auto band = makeDesign (family, bandShelf, rate,
                                        { { idFrequency, fc }, { idOrder, (double) order }, { idBandwidthHz, bw }, { idGain, gain } });
                // The band shelf reaches its full gain at this warped centre, found as for the
                // band designs, and not at fc.
                const double f0 = std::acos (std::cos (2 * pi * fc / rate) / std::cos (pi * bw / rate)) * rate / (2 * pi);
                EXPECT_NEAR (responseDb (*band, f0, rate), gain, 0.05);
                EXPECT_NEAR (responseDb (*band, 0.0, rate), 0.0, 0.05);
                EXPECT_NEAR (responseDb (*band, rate / 2, rate), 0.0, 0.05);

                // Only Butterworth is held to half the gain at its edges, for example 4.5 dB for a
                // 9 dB shelf; the Chebyshev families are checked just at their ends.
                if (family == Catalogue::butterworth)
                {
                    EXPECT_NEAR (responseDb (*low, fc, rate), gain / 2, 0.01);
                    EXPECT_NEAR (settledSineDb (*low, fc, rate), gain / 2, 0.01);
                    EXPECT_NEAR (responseDb (*high, fc, rate), gain / 2, 0.01);
                    EXPECT_NEAR (responseDb (*band, fc - bw / 2, rate), gain / 2, 0.01);
                    EXPECT_NEAR (responseDb (*band, fc + bw / 2, rate), gain / 2, 0.01);
                }
            }
}

// The cookbook section at Q = 1/sqrt 2 is the second-order Butterworth
// section: crossovers may build on either.
TEST (FilterDesignOrdered, CookbookSectionAtButterworthQ)
{
    for (int type : { lowPass, highPass })
    {
        auto f = makeDesign (Catalogue::butterworth, type, 48000.0, { { idFrequency, 1200.0 } });
        ASSERT_EQ (f->getNumStages(), 1);
        const auto b = f->getStage (0);
        const auto c = type == lowPass ? RBJ::lowPass (48000.0, 1200.0, std::sqrt (0.5))
                                       : RBJ::highPass (48000.0, 1200.0, std::sqrt (0.5));

        // Comparing coefficients is stricter than comparing levels: it also requires both designs
        // to share one sign convention and normalisation.
        EXPECT_NEAR (b.b0, c.b0, 1e-12);
        EXPECT_NEAR (b.b1, c.b1, 1e-12);
        EXPECT_NEAR (b.b2, c.b2, 1e-12);
        EXPECT_NEAR (b.a1, c.a1, 1e-12);
        EXPECT_NEAR (b.a2, c.a2, 1e-12);
    }
}

// A shelf at 0 dB is transparent, as the parametric equaliser's idle bands need.
TEST (FilterDesignOrdered, FlatShelfPassesUnchanged)
{
    // The gain is 0.01 dB rather than 0, and the tolerance of 0.011 leaves room for exactly that
    // much inside the band.
    auto f = makeDesign (Catalogue::butterworth, bandShelf, 44100.0, { { idFrequency, 10.0 }, { idGain, 0.01 } });

    for (double hz : { 5.0, 100.0, 1000.0, 15000.0 })
        EXPECT_NEAR (responseDb (*f, hz, 44100.0), 0.0, 0.011);
}

// Bessel prototypes of any order: the known roots of orders 3 and 4, and a
// group delay of exactly one at DC (the sum of -Re (1 / p) over all poles).
TEST (FilterDesignOrdered, BesselPrototypesOfEveryOrder)
{
    AnalogPrototype p;

    detail::besselLowPass (3, p);
    // Order 3 has one real pole and one pair, hence two entries. Taking max and min below keeps
    // the test independent of the order in which they are stored.
    ASSERT_EQ (p.numPoleRoots, 2);
    EXPECT_NEAR (std::max (p.poles[0].value.real(), p.poles[1].value.real()), -1.8389073, 1e-6);
    EXPECT_NEAR (std::min (p.poles[0].value.real(), p.poles[1].value.real()), -2.3221854, 1e-6);

    detail::besselLowPass (4, p);
    ASSERT_EQ (p.numPoleRoots, 2);
    const double real0 = p.poles[0].value.real(), real1 = p.poles[1].value.real();
    EXPECT_NEAR (std::min (real0, real1), -2.8962106, 1e-6);
    EXPECT_NEAR (std::max (real0, real1), -2.1037894, 1e-6);

    for (int order = 1; order <= 25; ++order)
    {
        detail::besselLowPass (order, p);
        EXPECT_EQ (p.poleDegree(), order);
        double delay = 0.0;

        for (int i = 0; i < p.numPoleRoots; ++i)
        {
            EXPECT_LT (p.poles[i].value.real(), 0.0) << order;
            // A pair counts twice because 1 / p and its conjugate share a real part. At order 2, p
            // = -1.5 + 0.866j has |p|^2 = 3, so Re (1 / p) is -0.5 and the pair gives a delay of
            // 1.
            delay -= (p.poles[i].isPair ? 2.0 : 1.0) * (1.0 / p.poles[i].value).real();
        }

        EXPECT_NEAR (delay, 1.0, 1e-6) << order;
    }

    auto f = makeDesign (Catalogue::bessel, lowPass, 44100.0, { { idFrequency, 1000.0 }, { idOrder, 25.0 } });
    // Order 25 makes twelve pairs and one real pole, so thirteen sections.
    EXPECT_EQ (f->getNumStages(), 13);
    EXPECT_NEAR (responseDb (*f, 0.0, 44100.0), 0.0, 1e-9);
    EXPECT_NEAR (settledSineDb (*f, 300.0, 44100.0), responseDb (*f, 300.0, 44100.0), 0.01);
}

// Magnitude at s = jw, computed from the roots and scaled so that w = 0 gives dcGain. This divides
// by the value at s = 0, so the prototype must have no root there.
double analogMagnitude (const AnalogPrototype& p, double w)
{
    // Product of the distances to the zeros over those to the poles; a pair entry contributes its
    // root and the conjugate.
    auto unscaled = [&] (Complex s)
    {
        Complex h = 1.0;

        for (int i = 0; i < p.numZeroRoots; ++i)
            h *= p.zeros[i].isPair ? (s - p.zeros[i].value) * (s - std::conj (p.zeros[i].value)) : s - p.zeros[i].value;

        for (int i = 0; i < p.numPoleRoots; ++i)
            h /= p.poles[i].isPair ? (s - p.poles[i].value) * (s - std::conj (p.poles[i].value)) : s - p.poles[i].value;

        return std::abs (h);
    };

    return p.dcGain * unscaled (Complex (0.0, w)) / unscaled (0.0);
}

// Elliptic prototypes of any order: -Ripple at w = 1, an equiripple pass band
// inside 0..-Ripple, and a stop band from the selectivity on that never rises
// above its level at the selectivity.
TEST (FilterDesignOrdered, EllipticPrototypesOfEveryOrder)
{
    for (int order : { 1, 2, 3, 4, 5, 8, 13 })
        for (double ripple : { 0.1, 1.0, 3.0 })
            for (double rolloff : { -2.0, 0.0, 2.0 })
            {
                SCOPED_TRACE ("order " + std::to_string (order) + " ripple " + std::to_string (ripple) + " W " + std::to_string (rolloff));
                AnalogPrototype p;
                detail::ellipticLowPass (order, ripple, rolloff, p);
                EXPECT_EQ (p.poleDegree(), order);
                // An odd order has one zero at infinity, which is not stored: order 5 has four
                // finite zeros, order 1 none.
                EXPECT_EQ (p.zeroDegree(), order - order % 2);

                for (int i = 0; i < p.numPoleRoots; ++i)
                    EXPECT_LT (p.poles[i].value.real(), 0.0);

                EXPECT_NEAR (toDb (analogMagnitude (p, 1.0)), -ripple, 1e-6);

                double highest = -1000.0, lowest = 1000.0;

                for (double w = 0.0; w <= 1.0; w += 0.0005)
                {
                    highest = std::max (highest, toDb (analogMagnitude (p, w)));
                    lowest = std::min (lowest, toDb (analogMagnitude (p, w)));
                }

                EXPECT_LT (highest, 1e-9);
                EXPECT_GT (lowest, -ripple - 1e-6);

                // Order 1 has no finite zeros and no equiripple stop band, so the checks from here
                // on start at order 2.
                if (order > 1)
                {
                    EXPECT_GT (highest, -1e-4);

                    // The stop-band edge the rolloff stands for: about 1.25 at -2, 2.84 at 0 and
                    // 14.6 at 2.
                    const double xi = 5.0 * std::exp (rolloff - 1.0) + 1.0;
                    const double floorDb = toDb (analogMagnitude (p, xi));
                    double stopHighest = -1000.0;

                    // Steps grow in proportion to w, so the sweep covers 40 times the edge
                    // frequency with the same relative resolution throughout.
                    for (double w = xi; w < 40.0 * xi; w *= 1.0005)
                        stopHighest = std::max (stopHighest, toDb (analogMagnitude (p, w)));

                    EXPECT_LT (stopHighest, floorDb + 1e-6);
                    EXPECT_LT (floorDb, -ripple);
                }
            }
}

// Legendre prototypes: the known optimum-L polynomials of orders 3 and 4,
// and for every order -3.01 dB at w = 1 with a monotonic pass band.
TEST (FilterDesignOrdered, LegendrePrototypesOfEveryOrder)
{
    AnalogPrototype p;

    // Takes the polynomial in u = w^2 and expects a magnitude of 1 / sqrt (1 + l (u)). Both
    // polynomials below are 1 at u = 1 (3 - 3 + 1 and 6 - 8 + 3), which is the -3.01 dB point.
    auto expectPolynomial = [&] (int order, auto l)
    {
        detail::legendreLowPass (order, p);

        for (double w : { 0.2, 0.5, 0.9, 1.0, 1.3, 3.0 })
            EXPECT_NEAR (analogMagnitude (p, w), 1.0 / std::sqrt (1.0 + l (w * w)), 1e-9) << order << " at " << w;
    };

    expectPolynomial (3, [] (double u) { return 3 * u * u * u - 3 * u * u + u; });
    expectPolynomial (4, [] (double u) { return 6 * u * u * u * u - 8 * u * u * u + 3 * u * u; });

    for (int order = 1; order <= 25; ++order)
    {
        SCOPED_TRACE (order);
        detail::legendreLowPass (order, p);
        EXPECT_EQ (p.poleDegree(), order);

        for (int i = 0; i < p.numPoleRoots; ++i)
            EXPECT_LT (p.poles[i].value.real(), 0.0);

        // Extended precision keeps the top orders within a thousandth of a dB.
        EXPECT_NEAR (toDb (analogMagnitude (p, 1.0)), -3.0103, order < 20 ? 1e-4 : 1e-3);

        // Starts above any pass-band magnitude so that the first comparison, at DC, always
        // succeeds.
        double previous = 2.0;

        for (double w = 0.0; w <= 1.0; w += 0.01)
        {
            const double m = analogMagnitude (p, w);
            // The small allowance absorbs rounding where the curve is nearly flat.
            EXPECT_LE (m, previous + 1e-12) << w;
            previous = m;
        }
    }

    // Repeats order 2 on the object that just held order 25, so leftover roots or counts would
    // show up here.
    detail::legendreLowPass (2, p);
    expectRoots (p.poles, p.numPoleRoots, { { -0.7071068, 0.7071068 } });
}

} // namespace
