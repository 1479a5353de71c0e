// The abstract filter design that effects hold, and the two ways a design
// class is run: FilterDesign (coefficients change at once) and
// SmoothedFilterDesign (a parameter change glides over a fixed number of samples).
#pragma once

#include "effects/dynamics/filterdesign/Biquad.h"
#include "effects/dynamics/filterdesign/Params.h"

#include <algorithm>
#include <atomic>
#include <complex>
#include <type_traits>

namespace Dsp
{
class Filter
{
public:
    virtual ~Filter() = default;

    virtual int getNumParams() const noexcept = 0;
    virtual ParamInfo getParamInfo (int index) const noexcept = 0;

    // The parameters last set (for a smoothed design: where it is heading).
    Params getParams() const noexcept;
    double getParam (int index) const noexcept;

    virtual void setParams (const Params& newParams) noexcept = 0;
    void setParam (int index, double nativeValue) noexcept;
    void setParamById (ParamID id, double nativeValue) noexcept;

    // Index of the parameter of that kind, or -1.
    int findParamId (ParamID id) const noexcept;

    // Defaults first, then every kind that both designs carry, clamped to this
    // design's range. A null design leaves the defaults.
    void copyParamsFrom (const Filter* other) noexcept;

    Params getDefaultParams() const noexcept;

    // Clears the filter state (not the parameters).
    virtual void reset() noexcept = 0;

    // Lands on the parameters last set at once, ending a glide under way. The
    // processing thread, between blocks.
    virtual void finishTransition() noexcept {}

    // Complex response at a frequency given as a fraction of the sample rate,
    // for the parameters last set. Computed on the caller's stack from a copy of
    // the parameters, so a view may call it while the audio thread filters.
    virtual std::complex<double> response (double normalisedFrequency) const noexcept = 0;

    virtual int getNumChannels() const noexcept = 0;

    // Filters in place; reads getNumChannels() channel pointers.
    void process (int numSamples, float* const* channels) noexcept
    {
        processChannels (numSamples, channels, getNumChannels());
    }

    // Filters in place the first min (numChannelsGiven, getNumChannels()) channels.
    void process (int numSamples, float* const* channels, int numChannelsGiven) noexcept
    {
        processChannels (numSamples, channels, std::min (numChannelsGiven, getNumChannels()));
    }

    // The sections in use now (for a smoothed design: at the current point of a transition).
    virtual int getNumStages() const noexcept = 0;
    virtual Biquad getStage (int index) const noexcept = 0;

protected:
    virtual void processChannels (int numSamples, float* const* channels, int numChannels) noexcept = 0;

    // The parameters last set, slot by slot atomic: a view or another thread
    // may read them while they are written.
    void storeParams (const Params& p) noexcept;

private:
    std::atomic<double> params[maxParameters] {};
};

// Runs design class D on numChannels channels with the given state layout.
// setParams redesigns at once; callers that change parameters from another
// thread than the one processing serialise the two (a lock around both).
template <class D, int numChannels, class StateType>
class FilterDesign : public Filter
{
public:
    static_assert (numChannels >= 1, "a design filters at least one channel");

    FilterDesign() noexcept
    {
        const Params defaults = getDefaultParams();
        storeParams (defaults);
        redesign (defaults);
    }

    int getNumParams() const noexcept override { return D::numParams; }

    ParamInfo getParamInfo (int index) const noexcept override
    {
        return ParamInfo (D::paramId (index), D::maxOrder);
    }

    void setParams (const Params& newParams) noexcept override
    {
        storeParams (newParams);
        redesign (newParams);
    }

    void reset() noexcept override
    {
        for (auto& channel : state)
            for (auto& s : channel)
                s.reset();
    }

    std::complex<double> response (double normalisedFrequency) const noexcept override
    {
        const Params p = getParams();
        D local;
        Biquad sections[(size_t) D::maxStages];
        const int n = local.design (p, sections);
        const auto zInverse = std::polar (1.0, -2.0 * 3.14159265358979323846 * normalisedFrequency);

        std::complex<double> h (1.0, 0.0);

        for (int i = 0; i < n; ++i)
            h *= sections[i].responseAt (zInverse);

        return h;
    }

    int getNumChannels() const noexcept override { return numChannels; }

    int getNumStages() const noexcept override { return numStages; }

    Biquad getStage (int index) const noexcept override
    {
        return index >= 0 && index < numStages ? stages[index] : Biquad();
    }

protected:
    void processChannels (int numSamples, float* const* channels, int channelsToRun) noexcept override
    {
        runSteady (0, numSamples, channels, channelsToRun);
    }

    void redesign (const Params& p) noexcept
    {
        const int previous = numStages;
        numStages = designer.design (p, stages);

        // Sections that come into use start from silence.
        for (int s = previous; s < numStages; ++s)
            for (auto& channel : state)
                channel[s].reset();
    }

    // Filters samples [start, end) with the current sections.
    void runSteady (int start, int end, float* const* channels, int channelsToRun) noexcept
    {
        const int count = std::min (channelsToRun, numChannels);

        // One or two sections (most designs at low orders, and band designs of
        // order two): a loop of that length, with its sections and state in locals.
        if (numStages == 1)
        {
            runSections<1> (start, end, channels, count);
            return;
        }

        if constexpr (D::maxStages >= 2)
        {
            if (numStages == 2)
            {
                runSections<2> (start, end, channels, count);
                return;
            }
        }

        for (int c = 0; c < count; ++c)
        {
            auto* data = channels[c];
            auto& channelState = state[c];

            for (int i = start; i < end; ++i)
            {
                double x = data[i];

                for (int s = 0; s < numStages; ++s)
                    x = channelState[s].process (x, stages[s]);

                data[i] = (float) x;
            }
        }
    }

    // runSteady for exactly numSections sections. Channels go through in pairs:
    // a section's recursion waits on its previous output, and two independent
    // channels in one loop fill that wait. Per channel the arithmetic is the
    // same as one channel at a time, so the output is too.
    template <int numSections>
    void runSections (int start, int end, float* const* channels, int count) noexcept
    {
        Biquad sections[(size_t) numSections];
        std::copy (stages, stages + numSections, sections);

        int c = 0;

        for (; c + 1 < count; c += 2)
        {
            float* left = channels[c];
            float* right = channels[c + 1];

            // The same memory twice must be filtered twice in turn.
            if (left == right)
                break;

            // Two sections and more in vector lanes, where built.
            if constexpr (numSections >= 2 && std::is_same_v<StateType, DirectFormI>)
                if (DirectFormI::processPair<numSections> (left, right, start, end, sections, state[c], state[c + 1]))
                    continue;

            StateType l[(size_t) numSections], r[(size_t) numSections];
            std::copy (state[c], state[c] + numSections, l);
            std::copy (state[c + 1], state[c + 1] + numSections, r);

            for (int i = start; i < end; ++i)
            {
                double x = left[i], y = right[i];

                for (int s = 0; s < numSections; ++s)
                {
                    x = l[s].process (x, sections[s]);
                    y = r[s].process (y, sections[s]);
                }

                left[i] = (float) x;
                right[i] = (float) y;
            }

            std::copy (l, l + numSections, state[c]);
            std::copy (r, r + numSections, state[c + 1]);
        }

        for (; c < count; ++c)
        {
            float* data = channels[c];
            StateType m[(size_t) numSections];
            std::copy (state[c], state[c] + numSections, m);

            for (int i = start; i < end; ++i)
            {
                double x = data[i];

                for (int s = 0; s < numSections; ++s)
                    x = m[s].process (x, sections[s]);

                data[i] = (float) x;
            }

            std::copy (m, m + numSections, state[c]);
        }
    }

    // Filters one sample of every channel with the current sections.
    void runSample (int i, float* const* channels, int channelsToRun) noexcept
    {
        for (int c = 0; c < std::min (channelsToRun, numChannels); ++c)
        {
            double x = channels[c][i];

            for (int s = 0; s < numStages; ++s)
                x = state[c][s].process (x, stages[s]);

            channels[c][i] = (float) x;
        }
    }

    D designer;
    Biquad stages[(size_t) D::maxStages];
    int numStages = 0;
    StateType state[(size_t) numChannels][(size_t) D::maxStages];
};

// A design whose parameter changes glide: the whole native parameter vector
// moves linearly, sample by sample, from where it is to the new target over
// transitionSamples, and the sections are redesigned at every sample.
// The first setParams after construction applies at once. A change during a
// transition starts a new one from the vector reached so far.
//
// setParams only publishes the target; the processing thread picks it up at
// the start of its next block, so the glide state is touched by that thread alone.
template <class D, int numChannels, class StateType>
class SmoothedFilterDesign : public FilterDesign<D, numChannels, StateType>
{
    using Base = FilterDesign<D, numChannels, StateType>;

public:
    explicit SmoothedFilterDesign (int transitionSamples) noexcept
        : transitionLength (std::max (0, transitionSamples))
    {
        current = heading = this->getParams();
    }

    int getTransitionSamples() const noexcept { return transitionLength; }

    void setParams (const Params& newParams) noexcept override
    {
        this->storeParams (newParams);

        if (! hasBeenSet)
        {
            hasBeenSet = true;
            seenVersion = version.load (std::memory_order_relaxed);
            current = heading = newParams;
            remaining = 0;
            this->redesign (current);
            return;
        }

        version.fetch_add (1, std::memory_order_release);
    }

protected:
    void processChannels (int numSamples, float* const* channels, int channelsToRun) noexcept override
    {
        takeNewTarget();

        int i = 0;

        for (; i < numSamples && remaining > 0; ++i)
        {
            step();
            this->runSample (i, channels, channelsToRun);
        }

        if (i < numSamples)
            this->runSteady (i, numSamples, channels, channelsToRun);
    }

    void finishTransition() noexcept override
    {
        takeNewTarget();

        if (remaining == 0)
            return;

        current = heading;
        remaining = 0;
        this->redesign (current);
    }

private:
    void takeNewTarget() noexcept
    {
        const auto v = version.load (std::memory_order_acquire);

        if (v == seenVersion)
            return;

        seenVersion = v;
        const Params target = this->getParams();

        if (target == heading)
            return;

        heading = target;
        start = current;

        for (int p = 0; p < maxParameters; ++p)
            delta[p] = heading[p] - start[p];

        stepIndex = 0;
        remaining = transitionLength;

        if (remaining == 0)
        {
            current = heading;
            this->redesign (current);
        }
    }

    void step() noexcept
    {
        ++stepIndex;
        --remaining;

        if (remaining == 0)
        {
            current = heading;
        }
        else
        {
            const double fraction = (double) stepIndex / (double) transitionLength;

            for (int p = 0; p < maxParameters; ++p)
                current[p] = start[p] + delta[p] * fraction;
        }

        this->redesign (current);
    }

    const int transitionLength;
    bool hasBeenSet = false;
    std::atomic<unsigned> version { 0 };
    unsigned seenVersion = 0;

    Params current, heading, start;
    double delta[maxParameters] {};
    int stepIndex = 0, remaining = 0;
};
} // namespace Dsp
