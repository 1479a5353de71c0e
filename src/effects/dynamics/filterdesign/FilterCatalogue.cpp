/*
 * Turns a family and type identifier into a filter object and supplies the matching lists for
 * display. createDesign dispatches on the family to a helper, the helper dispatches on the type to
 * a design class, and make wraps that class for the channel count and transition length. typeItems
 * covers the same families from the display side, so the identifiers it offers and the cases the
 * helpers handle have to change together. An identifier without a case ends in a null pointer or
 * an empty list.
 */
#include "effects/dynamics/filterdesign/FilterCatalogue.h"

#include "effects/dynamics/filterdesign/Custom.h"
#include "effects/dynamics/filterdesign/OrderedDesign.h"
#include "effects/dynamics/filterdesign/RBJ.h"

namespace Dsp
{
namespace Catalogue
{
namespace
{
// The channel count is a template argument, so the runtime number has to be mapped to an
// instantiation here. Counts of 1 or less give one channel and larger ones give two: a request for
// 6 channels still returns a two-channel filter.
template <class D>
std::unique_ptr<Filter> make (int numChannels, int transitionSamples)
{
    // Zero and negative lengths both skip this branch and give the unsmoothed class, which takes
    // no length.
    if (transitionSamples > 0)
    {
        if (numChannels <= 1)
            return std::make_unique<SmoothedFilterDesign<D, 1, DirectFormI>> (transitionSamples);

        return std::make_unique<SmoothedFilterDesign<D, 2, DirectFormI>> (transitionSamples);
    }

    if (numChannels <= 1)
        return std::make_unique<FilterDesign<D, 1, DirectFormII>>();

    return std::make_unique<FilterDesign<D, 2, DirectFormII>>();
}

std::unique_ptr<Filter> rbj (int typeId, int numChannels, int transitionSamples)
{
    using namespace RBJ::Design;

    switch (typeId)
    {
        case 1: return make<LowPass> (numChannels, transitionSamples);
        case 2: return make<HighPass> (numChannels, transitionSamples);
        case 3: return make<BandPass1> (numChannels, transitionSamples);
        case 4: return make<BandPass2> (numChannels, transitionSamples);
        case 5: return make<BandStop> (numChannels, transitionSamples);
        case 6: return make<LowShelf> (numChannels, transitionSamples);
        case 7: return make<HighShelf> (numChannels, transitionSamples);
        case 8: return make<BandShelf> (numChannels, transitionSamples);
        case 9: return make<AllPass> (numChannels, transitionSamples);
        default: return nullptr;
    }
}

// Type 3 has no case and yields null, because only the RBJ family tells two band passes apart;
// type 9 is absent for the same kind of reason.
template <class Family, int maxOrder, bool hasShelves>
std::unique_ptr<Filter> ordered (int typeId, int numChannels, int transitionSamples)
{
    switch (typeId)
    {
        case 1: return make<OrderedDesign<Family, Kind::lowPass, maxOrder>> (numChannels, transitionSamples);
        case 2: return make<OrderedDesign<Family, Kind::highPass, maxOrder>> (numChannels, transitionSamples);
        case 4: return make<OrderedDesign<Family, Kind::bandPass, maxOrder>> (numChannels, transitionSamples);
        case 5: return make<OrderedDesign<Family, Kind::bandStop, maxOrder>> (numChannels, transitionSamples);
        default: break;
    }

    // With hasShelves false the shelf designs are never instantiated, and types 6 to 8 fall
    // through to null. This matters because the builders of those families ignore the gain and
    // would produce a plain low pass.
    if constexpr (hasShelves)
    {
        switch (typeId)
        {
            case 6: return make<OrderedDesign<Family, Kind::lowShelf, maxOrder>> (numChannels, transitionSamples);
            case 7: return make<OrderedDesign<Family, Kind::highShelf, maxOrder>> (numChannels, transitionSamples);
            case 8: return make<OrderedDesign<Family, Kind::bandShelf, maxOrder>> (numChannels, transitionSamples);
            default: break;
        }
    }

    return nullptr;
}

// The type identifiers have their own meaning here: 1 is a two-pole design, not a low pass, so a
// type kept from another family selects something unrelated.
std::unique_ptr<Filter> customDesign (int typeId, int numChannels, int transitionSamples)
{
    switch (typeId)
    {
        case 1: return make<Custom::Design::TwoPole> (numChannels, transitionSamples);
        case 2: return make<Custom::Design::OnePole> (numChannels, transitionSamples);
        default: return nullptr;
    }
}
} // namespace

std::unique_ptr<Filter> createDesign (int familyId, int typeId, int numChannels, int transitionSamples)
{
    switch (familyId)
    {
        case rbjBiquad:   return rbj (typeId, numChannels, transitionSamples);
        // The last template argument must agree with typeItems: true for families that list the
        // shelves, false for those that list only the pass and stop types.
        case butterworth: return ordered<detail::ButterworthFamily, butterworthMaxOrder, true> (typeId, numChannels, transitionSamples);
        case chebyshevI:  return ordered<detail::ChebyshevIFamily, butterworthMaxOrder, true> (typeId, numChannels, transitionSamples);
        case chebyshevII: return ordered<detail::ChebyshevIIFamily, butterworthMaxOrder, true> (typeId, numChannels, transitionSamples);
        case elliptic:    return ordered<detail::EllipticFamily, butterworthMaxOrder, false> (typeId, numChannels, transitionSamples);
        case bessel:      return ordered<detail::BesselFamily, besselMaxOrder, false> (typeId, numChannels, transitionSamples);
        case legendre:    return ordered<detail::LegendreFamily, besselMaxOrder, false> (typeId, numChannels, transitionSamples);
        case custom:      return customDesign (typeId, numChannels, transitionSamples);
        default:          return nullptr;
    }
}

namespace
{
constexpr ListItem catalogueFamilies[] = {
    { rbjBiquad, "RBJ Biquad" },
    { butterworth, "Butterworth" },
    { chebyshevI, "Chebyshev I" },
    { chebyshevII, "Chebyshev II" },
    { elliptic, "Elliptic" },
    { bessel, "Bessel" },
    { legendre, "Legendre" },
    { custom, "Custom" }
};

constexpr ListItem catalogueRbjTypes[] = {
    { 1, "Low Pass" }, { 2, "High Pass" }, { 3, "Band Pass 1" }, { 4, "Band Pass 2" }, { 5, "Band Stop" },
    { 6, "Low Shelf" }, { 7, "High Shelf" }, { 8, "Band Shelf" }, { 9, "All Pass" }
};

// The order matters: the pass and stop types must stay in front, since the families without
// shelves show only that leading part of the array.
constexpr ListItem catalogueShelvingTypes[] = {
    { 1, "Low Pass" }, { 2, "High Pass" }, { 4, "Band Pass" }, { 5, "Band Stop" },
    { 6, "Low Shelf" }, { 7, "High Shelf" }, { 8, "Band Shelf" }
};

// The first four of the shelving families' list.
constexpr int cataloguePassAndStopTypes = 4;

constexpr ListItem catalogueCustomTypes[] = { { 1, "Two-Pole" }, { 2, "One-Pole" } };

// The result points into the array without copying it, so it suits only arrays that outlive the
// list, as the namespace-scope ones here do. count must not exceed n.
template <size_t n>
ListItems catalogueItemsOf (const ListItem (&items)[n], size_t count = n) noexcept
{
    return { items, items + count };
}
} // namespace

ListItems familyItems() noexcept
{
    return catalogueItemsOf (catalogueFamilies);
}

ListItems typeItems (int familyId) noexcept
{
    switch (familyId)
    {
        case rbjBiquad:   return catalogueItemsOf (catalogueRbjTypes);
        case butterworth:
        case chebyshevI:
        case chebyshevII: return catalogueItemsOf (catalogueShelvingTypes);
        case elliptic:
        case bessel:
        case legendre:    return catalogueItemsOf (catalogueShelvingTypes, cataloguePassAndStopTypes);
        case custom:      return catalogueItemsOf (catalogueCustomTypes);
        default:          return {};
    }
}

DesignPair createDesignPair (int familyId, int typeId)
{
    DesignPair pair;
    pair.carrier = createDesign (familyId, typeId, 1, 0);

    // A missing carrier means the identifiers have no design, so the second lookup is skipped and
    // both pointers stay null.
    if (pair.carrier != nullptr)
        pair.working = createDesign (familyId, typeId, 2, workingTransitionSamples);

    return pair;
}
} // namespace Catalogue
} // namespace Dsp
