// Creates designs by the family and type identifiers of the design lists:
// families 1 RBJ biquad, 2 Butterworth, 3 Chebyshev I, 4 Chebyshev II,
// 5 elliptic, 6 Bessel, 7 Legendre, 8 custom; types 1 low pass, 2 high pass,
// 3 band pass (constant skirt), 4 band pass, 5 band stop, 6 low shelf,
// 7 high shelf, 8 band shelf, 9 all pass; for the custom family 1 two-pole
// and 2 one-pole. Ordered families are instantiated at their largest order.
#pragma once

#include "effects/dynamics/filterdesign/Filter.h"

#include <memory>

namespace Dsp
{
namespace Catalogue
{
enum FamilyId
{
    rbjBiquad = 1,
    butterworth,
    chebyshevI,
    chebyshevII,
    elliptic,
    bessel,
    legendre,
    custom
};

constexpr int butterworthMaxOrder = 50; // also Chebyshev I, II and elliptic
constexpr int besselMaxOrder = 25;      // also Legendre

// The working design's glide for a parameter change.
constexpr int workingTransitionSamples = 1024;

// One design of the pair, for one or two channels. transitionSamples > 0
// gives a SmoothedFilterDesign in Direct Form I, otherwise a FilterDesign in
// Direct Form II. Null for a pair without a design. Message thread.
std::unique_ptr<Filter> createDesign (int familyId, int typeId, int numChannels, int transitionSamples);

struct DesignPair
{
    std::unique_ptr<Filter> carrier; // one channel, Direct Form II: carries values across a switch
    std::unique_ptr<Filter> working; // two channels, smoothed Direct Form I: filters the audio

    explicit operator bool() const noexcept { return carrier != nullptr && working != nullptr; }
};

// Both variants of the pair, or an empty pair when it has no design.
DesignPair createDesignPair (int familyId, int typeId);
} // namespace Catalogue
} // namespace Dsp
