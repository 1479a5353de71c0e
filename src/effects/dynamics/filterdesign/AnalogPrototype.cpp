/*
 * Turns a list of analog poles and zeros into digital second-order sections. buildSections
 * prewarps the frequencies, sends each root through a Mapping into one of two QuadLists, adds the
 * zeros at infinity, then pairs pole factors with zero factors. Both lists have to be finished,
 * then padded to equal size, before pairing starts, because finishing may add an entry and pairing
 * marks entries as used. Working storage is of fixed size, so nothing is allocated.
 */
#include "effects/dynamics/filterdesign/AnalogPrototype.h"

#include <cmath>

namespace Dsp
{
namespace
{
using Complex = std::complex<double>;

// The tolerance is absolute up to a real part of 1 and relative above it: at s = -100 an imaginary
// part up to 1e-10 still counts as real.
bool isReal (Complex s) noexcept
{
    return std::abs (s.imag()) <= 1.0e-12 * std::max (1.0, std::abs (s.real()));
}

// Folds a complex root into the upper half plane, so either member of a conjugate pair may be
// given; giving both would count the pair twice.
Root rootOf (Complex s) noexcept
{
    if (isReal (s))
        return { Complex (s.real(), 0.0), false };

    return { Complex (s.real(), std::abs (s.imag())), true };
}

// 1 + c1 z^-1 + c2 z^-2, with one of its roots kept for pairing poles with zeros.
// Left uninitialised in bulk: a list is rebuilt at every sample of a glide.
struct Quad
{
    double c1, c2;
    Complex where;
    bool used;
};

constexpr Quad identityQuad { 0.0, 0.0, Complex (0.0, 0.0), false };

class QuadList
{
public:
    // (1 - z z^-1)(1 - conj (z) z^-1) multiplied out: z = 0.5 + 0.5i gives c1 = -1, c2 = 0.5.
    void addPair (Complex z) noexcept
    {
        add ({ -2.0 * z.real(), std::norm (z), Complex (z.real(), std::abs (z.imag())), false });
    }

    void addRealPair (double z1, double z2) noexcept
    {
        // The midpoint serves only to rank and pair factors; for 1 and -1 it is 0, though both
        // roots lie on the unit circle.
        add ({ -(z1 + z2), z1 * z2, Complex (0.5 * (z1 + z2), 0.0), false });
    }

    // Real roots are joined two by two; finish() closes an odd one alone.
    void addReal (double z) noexcept
    {
        if (hasPending)
        {
            hasPending = false;
            addRealPair (pending, z);
        }
        else
        {
            pending = z;
            hasPending = true;
        }
    }

    // Has to follow the last addReal, or an odd real root would be missing from the list.
    void finish() noexcept
    {
        if (hasPending)
        {
            hasPending = false;
            add ({ -pending, 0.0, Complex (pending, 0.0), false });
        }
    }

    void padTo (int n) noexcept
    {
        while (size < n && size < AnalogPrototype::capacity)
            add (identityQuad);
    }

    Quad quads[AnalogPrototype::capacity]; // the first size entries are set
    int size = 0;

private:
    void add (const Quad& q) noexcept
    {
        if (size < AnalogPrototype::capacity)
            quads[size++] = q;
    }

    double pending = 0.0;
    bool hasPending = false;
};

// Sends the left half plane inside the unit circle: s = -1 gives z = 0, s = -3 gives z = -0.5. s =
// 1 has no image.
Complex bilinear (Complex s) noexcept
{
    return detail::divide (1.0 + s, 1.0 - s);
}

struct Mapping
{
    Transform transform;
    double wc = 1.0;   // low and high pass: prewarped corner
    double w0sq = 1.0; // band designs: prewarped centre squared
    double bw = 1.0;   // band designs: prewarped width

    void map (const Root& r, QuadList& out) const noexcept
    {
        switch (transform)
        {
            case Transform::lowPass:
            case Transform::highPass:
            {
                const Complex s = transform == Transform::lowPass ? r.value * wc : wc * std::conj (r.value) / std::norm (r.value);

                if (r.isPair)
                    out.addPair (bilinear (s));
                else
                    out.addReal (bilinear (s).real());
                break;
            }

            case Transform::bandPass:
            case Transform::bandStop:
            {
                // Each prototype root r gives the two roots of s^2 - b s + w0^2 = 0.
                const Complex b = transform == Transform::bandPass ? r.value * bw : bw * std::conj (r.value) / std::norm (r.value);

                if (r.isPair)
                {
                    // The two roots for a complex r are not each other's conjugates; those come
                    // from conj (r), so each root stands for a pair of its own and the order
                    // doubles.
                    const Complex d = std::sqrt (b * b - 4.0 * w0sq);
                    out.addPair (bilinear (0.5 * (b + d)));
                    out.addPair (bilinear (0.5 * (b - d)));
                    break;
                }

                const double br = b.real();
                const double disc = br * br - 4.0 * w0sq;

                // A real r gives a conjugate pair or two real roots: with w0sq = 1, b = -0.5 makes
                // disc = -3.75, a pair, while b = -3 makes it 5, two reals.
                if (disc < 0.0)
                {
                    out.addPair (bilinear (Complex (0.5 * br, 0.5 * std::sqrt (-disc))));
                }
                else
                {
                    const double d = std::sqrt (disc);
                    out.addRealPair (bilinear (0.5 * (br + d)).real(), bilinear (0.5 * (br - d)).real());
                }
                break;
            }
        }
    }

    // Where a prototype zero at infinity lands.
    void mapInfiniteZero (QuadList& out) const noexcept
    {
        // Infinity goes to Nyquist for a low pass, to DC for a high pass, to one of each for a
        // band pass, and to the centre frequency for a band stop, which puts the notch there.
        switch (transform)
        {
            case Transform::lowPass:  out.addReal (-1.0); break;
            case Transform::highPass: out.addReal (1.0); break;
            case Transform::bandPass: out.addRealPair (1.0, -1.0); break;
            case Transform::bandStop: out.addPair (centre()); break;
        }
    }

    // The digital centre of a band: tan (w/2) = sqrt (w0sq).
    Complex centre() const noexcept
    {
        // This is bilinear (j sqrt (w0sq)) written out; w0sq = 1 gives z = j, a quarter of the
        // sample rate.
        return Complex ((1.0 - w0sq) / (1.0 + w0sq), 2.0 * std::sqrt (w0sq) / (1.0 + w0sq));
    }

    // z^-1 at the point where the digital response equals the prototype's at s = 0.
    Complex referenceZInverse() const noexcept
    {
        switch (transform)
        {
            case Transform::lowPass:  return 1.0;
            case Transform::highPass: return -1.0;
            case Transform::bandPass: return std::conj (centre());
            case Transform::bandStop: return 1.0;
        }

        return 1.0;
    }
};

int takeNearest (QuadList& list, Complex where) noexcept
{
    int best = -1;
    double bestDistance = 0.0;

    for (int i = 0; i < list.size; ++i)
    {
        if (list.quads[i].used)
            continue;

        const double d = std::norm (list.quads[i].where - where);

        if (best < 0 || d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }

    if (best >= 0)
        list.quads[best].used = true;

    return best;
}

int takeOutermost (QuadList& list) noexcept
{
    int best = -1;

    for (int i = 0; i < list.size; ++i)
        if (! list.quads[i].used && (best < 0 || std::norm (list.quads[i].where) > std::norm (list.quads[best].where)))
            best = i;

    if (best >= 0)
        list.quads[best].used = true;

    return best;
}
} // namespace

void AnalogPrototype::addPole (std::complex<double> s) noexcept
{
    if (numPoleRoots < capacity)
        poles[numPoleRoots++] = rootOf (s);
}

void AnalogPrototype::addZero (std::complex<double> s) noexcept
{
    if (numZeroRoots < capacity)
        zeros[numZeroRoots++] = rootOf (s);
}

int AnalogPrototype::poleDegree() const noexcept
{
    int n = 0;

    for (int i = 0; i < numPoleRoots; ++i)
        n += poles[i].isPair ? 2 : 1;

    return n;
}

int AnalogPrototype::zeroDegree() const noexcept
{
    int n = 0;

    for (int i = 0; i < numZeroRoots; ++i)
        n += zeros[i].isPair ? 2 : 1;

    return n;
}

int buildSections (const AnalogPrototype& prototype, Transform transform,
                   double firstFrequency, double secondFrequency,
                   Biquad* sections, int maxSections) noexcept
{
    constexpr double pi = 3.14159265358979323846;

    Mapping mapping { transform };
    // tan makes up for the frequency warping of the bilinear transform, so the corner lands on the
    // requested frequency: 0.25 gives 1.
    const double w1 = std::tan (pi * firstFrequency);

    if (transform == Transform::lowPass || transform == Transform::highPass)
    {
        mapping.wc = w1;
    }
    else
    {
        // A band needs its second edge above the first; a negative bw would move stable poles
        // outside the unit circle.
        const double w2 = std::tan (pi * secondFrequency);
        mapping.w0sq = w1 * w2;
        mapping.bw = w2 - w1;
    }

    QuadList poles, zeros;

    for (int i = 0; i < prototype.numPoleRoots; ++i)
        mapping.map (prototype.poles[i], poles);

    for (int i = 0; i < prototype.numZeroRoots; ++i)
        mapping.map (prototype.zeros[i], zeros);

    for (int i = prototype.zeroDegree(); i < prototype.poleDegree(); ++i)
        mapping.mapInfiniteZero (zeros);

    poles.finish();
    zeros.finish();
    poles.padTo (zeros.size);
    zeros.padTo (poles.size);

    const int numSections = std::min (poles.size, maxSections);
    const Complex zInverse = mapping.referenceZInverse();
    Complex phase (1.0, 0.0);

    // Sections nearest the unit circle take the zeros nearest to them; each is
    // scaled to unit gain at the reference point, the prototype gain goes to the first.
    for (int s = 0; s < numSections; ++s)
    {
        // The index is never -1 here, as numSections is at most poles.size and each pass uses up
        // one entry.
        const auto& p = poles.quads[takeOutermost (poles)];
        const int zi = takeNearest (zeros, p.where);
        const Quad z = zi >= 0 ? zeros.quads[zi] : identityQuad;

        Biquad section { 1.0, z.c1, z.c2, p.c1, p.c2 };
        const Complex h = section.responseAt (zInverse);
        const double magnitude = std::sqrt (std::norm (h));

        // A section that is zero or not finite at the reference point stays unscaled and adds
        // nothing to phase.
        if (std::isfinite (magnitude) && magnitude > 0.0)
        {
            section.b0 /= magnitude;
            section.b1 /= magnitude;
            section.b2 /= magnitude;
            phase *= h / magnitude;
        }

        sections[s] = section;
    }

    if (numSections > 0)
    {
        // Scaling by magnitude leaves each section's direction; if their product points to the
        // negative side, the gain is negated to make the overall response there positive.
        const double gain = phase.real() < 0.0 ? -prototype.dcGain : prototype.dcGain;
        sections[0].b0 *= gain;
        sections[0].b1 *= gain;
        sections[0].b2 *= gain;
    }

    return numSections;
}
} // namespace Dsp
