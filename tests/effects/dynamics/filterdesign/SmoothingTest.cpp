#include "effects/dynamics/filterdesign/FilterCatalogue.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Dsp;

void expectSameSections (const Filter& a, const Filter& b)
{
    ASSERT_EQ (a.getNumStages(), b.getNumStages());

    for (int s = 0; s < a.getNumStages(); ++s)
    {
        const auto x = a.getStage (s), y = b.getStage (s);
        const double xs[] = { x.b0, x.b1, x.b2, x.a1, x.a2 };
        const double ys[] = { y.b0, y.b1, y.b2, y.a1, y.a2 };

        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR (xs[i], ys[i], 1e-9 * std::max (1.0, std::abs (ys[i]))) << "section " << s << " coefficient " << i;
    }
}

class Runner
{
public:
    explicit Runner (Filter& f) : filter (f), left (4096), right (4096) {}

    // Processes n samples of noise in blocks of blockSize.
    void run (int n, int blockSize)
    {
        for (int done = 0; done < n;)
        {
            const int count = std::min (blockSize, n - done);

            for (int i = 0; i < count; ++i)
                left[(size_t) i] = right[(size_t) i] = random.nextFloat() - 0.5f;

            float* channels[] = { left.data(), right.data() };
            filter.process (count, channels);
            done += count;
        }
    }

private:
    Filter& filter;
    std::vector<float> left, right;
    juce::Random random { 3 };
};

// The design at one sample of a glide equals a fixed design at the
// interpolated parameters.
void expectAt (const Filter& smoothed, int family, int type, Params at)
{
    auto reference = Catalogue::createDesign (family, type, 2, 0);
    reference->setParams (at);
    expectSameSections (smoothed, *reference);
}

TEST (FilterDesignSmoothing, ParametersGlideLinearlyOverTheTransition)
{
    struct Case
    {
        int family, type, transition, blockSize;
        ParamID moving;
        double from, to;
    };

    const Case cases[] = {
        { Catalogue::rbjBiquad, 1, 1024, 64, idFrequency, 1000.0, 2000.0 },
        { Catalogue::rbjBiquad, 1, 1024, 512, idFrequency, 1000.0, 2000.0 },
        { Catalogue::rbjBiquad, 8, 512, 64, idGain, -12.0, 6.0 },
        { Catalogue::rbjBiquad, 4, 50, 7, idBandwidth, 0.5, 3.0 },
        { Catalogue::butterworth, 4, 1024, 100, idFrequency, 1000.0, 2000.0 },
        { Catalogue::chebyshevII, 8, 50, 64, idGain, 0.0, 12.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("family " + std::to_string (c.family) + " type " + std::to_string (c.type) + " transition "
                      + std::to_string (c.transition) + " blocks of " + std::to_string (c.blockSize));

        auto f = Catalogue::createDesign (c.family, c.type, 2, c.transition);
        const int index = f->findParamId (c.moving);
        Params start = f->getDefaultParams();
        start[index] = c.from;

        // The first parameters apply at once.
        f->setParams (start);
        expectAt (*f, c.family, c.type, start);

        f->setParam (index, c.to);
        Runner runner (*f);
        const int half = c.transition / 2;
        runner.run (half, c.blockSize);

        Params midway = start;
        midway[index] = c.from + (c.to - c.from) * half / c.transition;
        expectAt (*f, c.family, c.type, midway);

        runner.run (c.transition - half, c.blockSize);
        Params end = start;
        end[index] = c.to;
        expectAt (*f, c.family, c.type, end);

        // Nothing moves once the target is reached.
        runner.run (c.transition, c.blockSize);
        expectAt (*f, c.family, c.type, end);
    }
}

TEST (FilterDesignSmoothing, ChangeDuringATransitionStartsAFreshOne)
{
    const int transition = 1024;
    auto f = Catalogue::createDesign (Catalogue::rbjBiquad, 1, 2, transition);
    Params p = f->getDefaultParams();
    p[1] = 1000.0;
    f->setParams (p);

    f->setParam (1, 2000.0);
    Runner runner (*f);
    runner.run (700, 64);

    const double reached = 1000.0 + 1000.0 * 700.0 / transition;
    f->setParam (1, 3000.0);
    runner.run (512, 64);

    Params at = p;
    at[1] = reached + (3000.0 - reached) * 512.0 / transition;
    expectAt (*f, Catalogue::rbjBiquad, 1, at);

    runner.run (511, 64);
    at[1] = reached + (3000.0 - reached) * 1023.0 / transition;
    expectAt (*f, Catalogue::rbjBiquad, 1, at);

    runner.run (1, 64);
    at[1] = 3000.0;
    expectAt (*f, Catalogue::rbjBiquad, 1, at);
}

// Every parameter moves together, including those a caller did not touch in
// the second change.
TEST (FilterDesignSmoothing, WholeVectorMoves)
{
    auto f = Catalogue::createDesign (Catalogue::rbjBiquad, 6, 2, 100);
    Params p = f->getDefaultParams();
    f->setParams (p);

    Params target = p;
    target[1] = 4000.0;
    target[2] = 12.0;
    target[3] = 0.5;
    f->setParams (target);
    EXPECT_EQ (f->getParams(), target);

    Runner runner (*f);
    runner.run (25, 25);

    Params quarter = p;

    for (int i = 0; i < maxParameters; ++i)
        quarter[i] = p[i] + (target[i] - p[i]) * 0.25;

    expectAt (*f, Catalogue::rbjBiquad, 6, quarter);
}

TEST (FilterDesignSmoothing, TransitionAllocatesNothing)
{
    for (int family = Catalogue::rbjBiquad; family <= Catalogue::custom; ++family)
    {
        auto f = Catalogue::createDesign (family, 1, 2, 1024);
        f->setParams (f->getDefaultParams());
        Runner runner (*f);
        runner.run (64, 64);

        const int moving = f->findParamId (idFrequency) >= 0 ? f->findParamId (idFrequency) : 1;
        testing_support::ScopedAllocationCounter counter;
        f->setParam (moving, f->getParams()[moving] * 0.5);
        runner.run (2048, 512);
        EXPECT_EQ (counter.allocations(), 0u) << family;
    }
}
} // namespace

namespace
{
// Another thread retargets the design while the audio thread filters: every
// output stays finite and, once the writes stop, the glide ends exactly on the
// last target.
TEST (FilterDesignSmoothing, RetargetingFromAnotherThreadWhileFiltering)
{
    auto f = Catalogue::createDesign (Catalogue::butterworth, 4, 2, 256);
    Params p = f->getDefaultParams();
    f->setParams (p);

    std::atomic<bool> done { false };
    std::atomic<double> lastFrequency { 0.0 };

    std::thread writer ([&]
    {
        juce::Random random (11);

        // Centres that keep the default 1720 Hz band above 0 Hz: below half the
        // width the lower edge is clamped near DC, which puts a pole there, and a
        // glide across such designs can ring far above the input whichever
        // thread sets the target (a property of the design, not of the hand-over).
        for (int i = 0; i < 20000; ++i)
        {
            const double hz = 1000.0 + 7000.0 * random.nextDouble();
            f->setParamById (idFrequency, hz);
            lastFrequency = hz;
        }

        done = true;
    });

    std::vector<float> left (64), right (64);
    float* channels[] = { left.data(), right.data() };
    juce::Random noise (5);
    bool allFinite = true;

    auto block = [&]
    {
        for (int i = 0; i < 64; ++i)
            left[(size_t) i] = right[(size_t) i] = noise.nextFloat() - 0.5f;

        f->process (64, channels);

        for (float y : left)
            allFinite = allFinite && std::isfinite (y) && std::abs (y) < 100.0f;
    };

    while (! done)
        block();

    writer.join();

    for (int i = 0; i < 8; ++i)
        block();

    EXPECT_TRUE (allFinite);
    p[f->findParamId (idFrequency)] = lastFrequency;
    expectAt (*f, Catalogue::butterworth, 4, p);
}

// A steady block comes out as its sections give it sample by sample, to the
// bit: one section and several, smoothed (Direct Form I) and not (Form II),
// each channel of a stereo design on its own signal as a mono design gives it.
template <class State>
std::vector<float> filterBySections (const Filter& design, const std::vector<float>& input)
{
    std::vector<State> states ((size_t) design.getNumStages());
    std::vector<float> out;

    for (float v : input)
    {
        double x = v;

        for (int s = 0; s < design.getNumStages(); ++s)
            x = states[(size_t) s].process (x, design.getStage (s));

        out.push_back ((float) x);
    }

    return out;
}

std::vector<float> steadyTestNoise (int seed)
{
    juce::Random random (seed);
    std::vector<float> input (1500);

    for (auto& v : input)
        v = random.nextFloat() - 0.5f;

    return input;
}

TEST (FilterDesignSmoothing, SteadyBlocksMatchTheirSectionsToTheBit)
{
    struct Case
    {
        int family, type, transition, order, stages;
    };

    // RBJ band pass (one section), Butterworth band pass of order 2 and 5 (two
    // sections and five), each in one channel and in two.
    const Case cases[] = { { 1, 4, 1024, 0, 1 }, { 1, 4, 0, 0, 1 }, { 2, 4, 1024, 2, 2 }, { 2, 4, 0, 2, 2 },
                           { 2, 4, 1024, 5, 5 }, { 2, 4, 0, 5, 5 } };

    for (const auto& c : cases)
    {
        for (const int channelCount : { 1, 2 })
        {
            auto design = Catalogue::createDesign (c.family, c.type, channelCount, c.transition);
            ASSERT_NE (design, nullptr);
            // The first parameters a smoothed design gets land at once; later ones glide.
            auto p = design->getDefaultParams();

            if (c.order > 0)
                p[design->findParamId (idOrder)] = c.order;

            design->setParams (p);

            ASSERT_EQ (design->getNumStages(), c.stages) << c.family << "/" << c.type;

            std::vector<float> data[] = { steadyTestNoise (5), steadyTestNoise (6) };
            std::vector<float> expected[2];

            for (int ch = 0; ch < channelCount; ++ch)
                expected[ch] = c.transition > 0 ? filterBySections<DirectFormI> (*design, data[ch])
                                                : filterBySections<DirectFormII> (*design, data[ch]);

            for (int start = 0; start < (int) data[0].size(); start += 500)
            {
                float* channels[] = { data[0].data() + start, data[1].data() + start };
                design->process (500, channels);
            }

            for (int ch = 0; ch < channelCount; ++ch)
                EXPECT_TRUE (data[ch] == expected[ch]) << c.family << "/" << c.type << " stages " << c.stages
                                                        << " channel " << ch << " of " << channelCount;
        }
    }
}

// A caller that hands one channel's memory for both channels gets it filtered
// by the first channel's state, then by the second's.
TEST (FilterDesignSmoothing, OneBufferGivenForBothChannelsIsFilteredTwice)
{
    for (const int order : { 1, 2 })
    {
        auto design = Catalogue::createDesign (2, 4, 2, 0);
        ASSERT_NE (design, nullptr);
        auto p = design->getDefaultParams();
        p[design->findParamId (idOrder)] = order;
        design->setParams (p);

        const auto input = steadyTestNoise (7);
        const auto expected = filterBySections<DirectFormII> (*design, filterBySections<DirectFormII> (*design, input));
        auto data = input;
        float* channels[] = { data.data(), data.data() };
        design->process ((int) data.size(), channels);

        EXPECT_TRUE (data == expected) << "order " << order;
    }
}
} // namespace
