// Design classes of the ordered families (Butterworth, Chebyshev I and II,
// elliptic, Bessel, Legendre): an analog prototype, cached while its shape
// parameters stay, mapped onto the digital axis at every redesign.
// Every family is built for every order up to the template's maximum.
#pragma once

#include "effects/dynamics/filterdesign/AnalogPrototype.h"
#include "effects/dynamics/filterdesign/DesignSupport.h"
#include "effects/dynamics/filterdesign/Prototypes.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
enum class Kind
{
    lowPass,
    highPass,
    bandPass,
    bandStop,
    lowShelf,
    highShelf,
    bandShelf
};

namespace detail
{
// Band kinds need two edge frequencies and twice the sections, which is why design and maxStages
// both ask this.
constexpr bool isBand (Kind k) { return k == Kind::bandPass || k == Kind::bandStop || k == Kind::bandShelf; }
constexpr bool isShelf (Kind k) { return k == Kind::lowShelf || k == Kind::highShelf || k == Kind::bandShelf; }

// Shelves share the transforms of the pass designs because their prototypes hold the gain at DC
// and reach 1 at infinity. The low-pass mapping therefore puts the boost or cut at the bottom, the
// high-pass mapping at the top and the band-pass mapping around the centre.
constexpr Transform transformOf (Kind k)
{
    switch (k)
    {
        case Kind::lowPass:   return Transform::lowPass;
        case Kind::highPass:  return Transform::highPass;
        case Kind::bandPass:  return Transform::bandPass;
        case Kind::bandStop:  return Transform::bandStop;
        case Kind::lowShelf:  return Transform::lowPass;
        case Kind::highShelf: return Transform::highPass;
        case Kind::bandShelf: return Transform::bandPass;
    }

    // Reached only for a value outside the enumerators; it gives the function a result on every
    // path.
    return Transform::lowPass;
}

// Sample rate, order, frequency; then the bandwidth of band designs, the gain
// of shelves, then the family's own kinds.
template <class Family, Kind kind>
struct OrderedParamList;

// Sample rate and order must stay the first two entries in all these lists, since
// OrderedDesign::design reads them as p[0] and p[1]. The other parameters are looked up by
// identifier, so their positions may differ between kinds.
template <class Family>
struct OrderedParamList<Family, Kind::lowPass> { using type = typename Family::template List<idSampleRate, idOrder, idFrequency>; };
template <class Family>
struct OrderedParamList<Family, Kind::highPass> : OrderedParamList<Family, Kind::lowPass> {};
template <class Family>
struct OrderedParamList<Family, Kind::bandPass> { using type = typename Family::template List<idSampleRate, idOrder, idFrequency, idBandwidthHz>; };
template <class Family>
struct OrderedParamList<Family, Kind::bandStop> : OrderedParamList<Family, Kind::bandPass> {};
template <class Family>
struct OrderedParamList<Family, Kind::lowShelf> { using type = typename Family::template List<idSampleRate, idOrder, idFrequency, idGain>; };
template <class Family>
struct OrderedParamList<Family, Kind::highShelf> : OrderedParamList<Family, Kind::lowShelf> {};
template <class Family>
struct OrderedParamList<Family, Kind::bandShelf> { using type = typename Family::template List<idSampleRate, idOrder, idFrequency, idBandwidthHz, idGain>; };

// The values that decide the prototype; a change of any of them rebuilds it.
struct PrototypeKey
{
    // An order of -1 cannot match a real one, so the first design call finds a difference and
    // builds the prototype. Slot 0 is the order, 1 the shelf gain, 2 the ripple or stop-band
    // attenuation and 3 the rolloff. Slots a design does not use keep their 0 and compare equal.
    double value[4] { -1.0, 0.0, 0.0, 0.0 };

    bool operator== (const PrototypeKey& o) const noexcept
    {
        // The comparison is exact, without a tolerance: even a tiny step in gain or ripple counts
        // as a new prototype.
        return std::equal (std::begin (value), std::end (value), std::begin (o.value));
    }
};
} // namespace detail

// Joins a family's prototype builder with the transform for one kind of response. The base class
// supplies the parameter list, and design turns a set of values into biquad sections. Each object
// keeps its own prototype, so design changes state even when only the sections seem to be output.
template <class Family, Kind kind, int MaxOrder>
class OrderedDesign : public detail::OrderedParamList<Family, kind>::type
{
    using List = typename detail::OrderedParamList<Family, kind>::type;

public:
    static_assert (MaxOrder >= 1 && MaxOrder <= AnalogPrototype::capacity, "unsupported order");

    static constexpr int maxOrder = MaxOrder;
    // A band design of order n needs n sections; the others (n + 1) / 2.
    static constexpr int maxStages = detail::isBand (kind) ? MaxOrder : (MaxOrder + 1) / 2;

    // The sections array needs room for maxStages entries, the limit passed to buildSections,
    // whose result is returned. At a MaxOrder of 50 that is 25 for a low pass and 50 for a band
    // pass.
    int design (const Params& p, Biquad* sections) noexcept
    {
        const double sampleRate = detail::sampleRateOf (p[0]);

        detail::PrototypeKey key;
        // Rounding comes first because a control or a glide can deliver a fractional order, and
        // 2.6 becomes 3. The min is needed as well, since the clamp is not told this template's
        // MaxOrder.
        key.value[0] = std::min ((double) MaxOrder, detail::clampedValue (idOrder, std::round (p[1])));

        if constexpr (detail::isShelf (kind))
            key.value[1] = detail::clampedValue (idGain, p[List::indexOf (idGain)]);

        // All three positions are passed for every family, although its list may lack some of
        // these parameters. Each readShape must therefore use only the positions of parameters
        // that its own List adds.
        Family::readShape (p, List::indexOf (idRippleDb), List::indexOf (idStopDb), List::indexOf (idRolloff), key);

        // Frequency, bandwidth and sample rate are left out of the key, so sweeping them reuses
        // the prototype and repeats only the mapping below. That spares Bessel and Legendre
        // designs their iterative root search. A new parameter that shapes the prototype has to
        // enter the key, or its changes would go unnoticed.
        if (! (key == cachedKey))
        {
            cachedKey = key;
            Family::build ((int) key.value[0], detail::isShelf (kind), key, prototype);
        }

        const double fc = p[List::indexOf (idFrequency)];
        double first = detail::normalisedFrequency (fc, sampleRate);
        double second = first;

        // The band edges lie at equal distances in Hz around fc: 1000 Hz with a width of 400 Hz
        // gives 800 and 1200 Hz. Other kinds keep first and second equal.
        if constexpr (detail::isBand (kind))
        {
            const double halfWidth = 0.5 * detail::clampedValue (idBandwidthHz, p[List::indexOf (idBandwidthHz)]);
            first = detail::normalisedFrequency (fc - halfWidth, sampleRate);
            second = detail::normalisedFrequency (fc + halfWidth, sampleRate);

            // Edges that come out equal or reversed would leave no band, so the lower one moves to
            // half the upper: 0.4 and 0.4 become 0.2 and 0.4. The negated test also catches NaN.
            if (! (second > first))
                first = 0.5 * second;
        }

        return buildSections (prototype, detail::transformOf (kind), first, second, sections, maxStages);
    }

private:
    // Describes the contents of prototype; the two must be updated together, as design does.
    detail::PrototypeKey cachedKey;
    AnalogPrototype prototype;
};

namespace detail
{
// Families without shape parameters of their own.
template <void (*lowPass) (int, AnalogPrototype&), void (*shelf) (int, double, AnalogPrototype&)>
struct PlainFamily
{
    template <ParamID... ids>
    using List = ParamList<ids...>;

    // Leaves slots 2 and 3 at 0, so only order and shelf gain can trigger a rebuild.
    static void readShape (const Params&, int, int, int, PrototypeKey&) noexcept {}

    static void build (int order, bool shelved, const PrototypeKey& key, AnalogPrototype& out) noexcept
    {
        if (shelved)
            shelf (order, key.value[1], out);
        else
            lowPass (order, out);
    }
};

// Families with one shape parameter (ripple or stop-band attenuation).
template <ParamID shapeId,
          void (*lowPass) (int, double, AnalogPrototype&),
          void (*shelf) (int, double, double, AnalogPrototype&)>
struct ShapedFamily
{
    template <ParamID... ids>
    using List = ParamList<ids..., shapeId>;

    static void readShape (const Params& p, int rippleIndex, int stopIndex, int, PrototypeKey& key) noexcept
    {
        // shapeId is fixed at compile time, so a ripple family always reads the ripple position
        // and a stop-band family the other. Both store the value in slot 2, where build expects
        // it.
        const int index = shapeId == idRippleDb ? rippleIndex : stopIndex;
        key.value[2] = clampedValue (shapeId, p[index]);
    }

    static void build (int order, bool shelved, const PrototypeKey& key, AnalogPrototype& out) noexcept
    {
        if (shelved)
            shelf (order, key.value[1], key.value[2], out);
        else
            lowPass (order, key.value[2], out);
    }
};

// Shelves are not part of these families; no design class asks for one.
inline void noShelf (int order, double, AnalogPrototype& out) noexcept { butterworthLowPass (order, out); }

struct EllipticFamily
{
    template <ParamID... ids>
    using List = ParamList<ids..., idRippleDb, idRolloff>;

    static void readShape (const Params& p, int rippleIndex, int, int rolloffIndex, PrototypeKey& key) noexcept
    {
        key.value[2] = clampedValue (idRippleDb, p[rippleIndex]);
        key.value[3] = clampedValue (idRolloff, p[rolloffIndex]);
    }

    // The shelf flag is ignored, and the gain slot with it: this family has only a low-pass
    // prototype.
    static void build (int order, bool, const PrototypeKey& key, AnalogPrototype& out) noexcept
    {
        ellipticLowPass (order, key.value[2], key.value[3], out);
    }
};

using ButterworthFamily = PlainFamily<butterworthLowPass, butterworthShelf>;
using BesselFamily = PlainFamily<besselLowPass, noShelf>;
using LegendreFamily = PlainFamily<legendreLowPass, noShelf>;
using ChebyshevIFamily = ShapedFamily<idRippleDb, chebyshevILowPass, chebyshevIShelf>;
using ChebyshevIIFamily = ShapedFamily<idStopDb, chebyshevIILowPass, chebyshevIIShelf>;
} // namespace detail

// Generates Name::Design with an alias for each pass and stop kind, leaving only the order open.
// The shelving macro further down expands this one and then reopens the same namespace to add its
// aliases, so both must stay defined until the last family is declared.
#define KETTLERUN_ORDERED_FAMILY(Name, FamilyType)                                             \
    namespace Name                                                                             \
    {                                                                                          \
    namespace Design                                                                           \
    {                                                                                          \
    template <int MaxOrder> using LowPass = OrderedDesign<FamilyType, Kind::lowPass, MaxOrder>;   \
    template <int MaxOrder> using HighPass = OrderedDesign<FamilyType, Kind::highPass, MaxOrder>; \
    template <int MaxOrder> using BandPass = OrderedDesign<FamilyType, Kind::bandPass, MaxOrder>; \
    template <int MaxOrder> using BandStop = OrderedDesign<FamilyType, Kind::bandStop, MaxOrder>; \
    }                                                                                          \
    }

KETTLERUN_ORDERED_FAMILY (Elliptic, detail::EllipticFamily)
KETTLERUN_ORDERED_FAMILY (Bessel, detail::BesselFamily)
KETTLERUN_ORDERED_FAMILY (Legendre, detail::LegendreFamily)

#define KETTLERUN_SHELVING_FAMILY(Name, FamilyType)                                                \
    KETTLERUN_ORDERED_FAMILY (Name, FamilyType)                                                    \
    namespace Name                                                                                 \
    {                                                                                              \
    namespace Design                                                                               \
    {                                                                                              \
    template <int MaxOrder> using LowShelf = OrderedDesign<FamilyType, Kind::lowShelf, MaxOrder>;   \
    template <int MaxOrder> using HighShelf = OrderedDesign<FamilyType, Kind::highShelf, MaxOrder>; \
    template <int MaxOrder> using BandShelf = OrderedDesign<FamilyType, Kind::bandShelf, MaxOrder>; \
    }                                                                                              \
    }

KETTLERUN_SHELVING_FAMILY (Butterworth, detail::ButterworthFamily)
KETTLERUN_SHELVING_FAMILY (ChebyshevI, detail::ChebyshevIFamily)
KETTLERUN_SHELVING_FAMILY (ChebyshevII, detail::ChebyshevIIFamily)

#undef KETTLERUN_SHELVING_FAMILY
#undef KETTLERUN_ORDERED_FAMILY
} // namespace Dsp
