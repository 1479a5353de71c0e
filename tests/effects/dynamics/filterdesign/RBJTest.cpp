#include "FilterMeasure.h"

#include "effects/dynamics/filterdesign/RBJ.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{
using namespace Dsp;
using namespace filter_test;

constexpr double fs = 48000.0;
constexpr double fc = 1000.0;

template <class D>
std::unique_ptr<Filter> makeRbj (double third, double fourth = 0.0)
{
    auto f = std::make_unique<FilterDesign<D, 1, DirectFormII>>();
    Params p = f->getParams();
    p[0] = fs;
    p[1] = fc;
    p[2] = third;
    p[3] = fourth;
    f->setParams (p);
    return f;
}

struct Point
{
    double hz, expectedDb, tolerance;
};

void expectPoints (Filter& f, std::initializer_list<Point> points)
{
    for (const auto& pt : points)
    {
        SCOPED_TRACE ("at " + std::to_string (pt.hz) + " Hz");
        EXPECT_NEAR (responseDb (f, pt.hz, fs), pt.expectedDb, pt.tolerance);

        // The running filter agrees wherever a sine can settle.
        if (pt.hz > 0.0 && pt.hz < fs / 2)
            EXPECT_NEAR (settledSineDb (f, pt.hz, fs), pt.expectedDb, pt.tolerance);
    }
}

TEST (FilterDesignRBJ, PassAndStopDesignsAtTheirFrequencies)
{
    const double octaveUp = fc * std::sqrt (2.0), octaveDown = fc / std::sqrt (2.0);

    {
        SCOPED_TRACE ("LowPass");
        expectPoints (*makeRbj<RBJ::Design::LowPass> (0.7071), { { 0.0, 0.0, 0.01 }, { fc, -3.01, 0.01 } });
    }
    {
        SCOPED_TRACE ("HighPass");
        expectPoints (*makeRbj<RBJ::Design::HighPass> (0.7071), { { fs / 2, 0.0, 0.01 }, { fc, -3.01, 0.01 } });
    }
    {
        SCOPED_TRACE ("BandPass2");
        expectPoints (*makeRbj<RBJ::Design::BandPass2> (1.0),
                      { { fc, 0.0, 0.01 }, { octaveDown, -3.01, 0.02 }, { octaveUp, -3.01, 0.02 } });
    }
    {
        // Constant skirt gain: the peak is Q, here 1.41 for one octave.
        SCOPED_TRACE ("BandPass1");
        expectPoints (*makeRbj<RBJ::Design::BandPass1> (1.0), { { fc, 2.98, 0.01 } });
    }
    {
        SCOPED_TRACE ("BandStop");
        auto f = makeRbj<RBJ::Design::BandStop> (1.0);
        EXPECT_LT (responseDb (*f, fc, fs), -100.0);
        EXPECT_LT (settledSineDb (*f, fc, fs), -100.0);
        expectPoints (*f, { { octaveDown, -3.01, 0.02 }, { 0.0, 0.0, 0.01 } });
    }
}

TEST (FilterDesignRBJ, ShelvesAndPeakReachTheirGains)
{
    {
        SCOPED_TRACE ("LowShelf");
        expectPoints (*makeRbj<RBJ::Design::LowShelf> (6.0, 1.0),
                      { { 0.0, 6.0, 0.01 }, { fc, 3.0, 0.01 }, { fs / 2, 0.0, 0.01 } });
    }
    {
        SCOPED_TRACE ("HighShelf");
        expectPoints (*makeRbj<RBJ::Design::HighShelf> (6.0, 1.0),
                      { { 0.0, 0.0, 0.01 }, { fc, 3.0, 0.01 }, { fs / 2, 6.0, 0.01 } });
    }
    {
        SCOPED_TRACE ("BandShelf");
        expectPoints (*makeRbj<RBJ::Design::BandShelf> (6.0, 1.0),
                      { { fc, 6.0, 0.01 }, { 0.0, 0.0, 0.01 }, { fs / 2, 0.0, 0.01 } });
    }
}

TEST (FilterDesignRBJ, AllPassKeepsUnitMagnitudeEverywhere)
{
    auto f = makeRbj<RBJ::Design::AllPass> (0.7071);

    for (double hz = 0.0; hz <= fs / 2; hz += 250.0)
        EXPECT_NEAR (std::abs (f->response (hz / fs)), 1.0, 1e-6) << hz;

    // Half a turn of phase at the centre.
    EXPECT_NEAR (std::abs (std::arg (f->response (fc / fs))), pi, 1e-6);
}

// The slope form asks for a negative square root when the slope is steeper
// than the gain allows (24 dB at slope 4); the design holds a stable shelf of
// the largest Q (16) instead of producing NaN or unstable sections.
TEST (FilterDesignRBJ, SteepestShelfStaysStable)
{
    for (double gain : { 24.0, -24.0 })
    {
        auto f = makeRbj<RBJ::Design::LowShelf> (gain, 4.0);
        const auto s = f->getStage (0);

        for (double c : { s.b0, s.b1, s.b2, s.a1, s.a2 })
            EXPECT_TRUE (std::isfinite (c)) << gain;

        EXPECT_LT (s.a2, 1.0);
        EXPECT_LT (std::abs (s.a1), 1.0 + s.a2);

        EXPECT_NEAR (responseDb (*f, 0.0, fs), gain, 0.01);
        EXPECT_NEAR (responseDb (*f, fs / 2, fs), 0.0, 0.01);
    }
}

// Frequencies at or beyond Nyquist (a high corner at a low sample rate) give
// a stable section just below Nyquist.
TEST (FilterDesignRBJ, CornerBeyondNyquistStaysStable)
{
    auto f = std::make_unique<FilterDesign<RBJ::Design::LowPass, 1, DirectFormII>>();
    f->setParams ([&] { Params p = f->getParams(); p[0] = 11025.0; p[1] = 20000.0; p[2] = 4.0; return p; }());
    const auto s = f->getStage (0);

    EXPECT_LT (s.a2, 1.0);
    EXPECT_LT (std::abs (s.a1), 1.0 + s.a2);
}
} // namespace
