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

//==============================================================================
// What the design lists show: an item's identifier and its text.
struct ListItem
{
    int id;
    const char* text;
};

struct ListItems
{
    const ListItem* first = nullptr;
    const ListItem* last = nullptr;

    const ListItem* begin() const noexcept { return first; }
    const ListItem* end() const noexcept { return last; }
    int size() const noexcept { return (int) (last - first); }
};

// The eight families, identifiers 1..8 in list order.
ListItems familyItems() noexcept;

// The family's types in list order; type identifiers mean the same kind in
// every family, so a family without a type skips its identifier. Empty for a
// family outside 1..8.
ListItems typeItems (int familyId) noexcept;
} // namespace Catalogue
} // namespace Dsp
