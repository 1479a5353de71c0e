/*
 * Keeps a filter's parameters in one atomic slot each and builds access by index and by kind on
 * top of them. Single changes are merged into a full copy and passed to the virtual setParams,
 * which decides when the design is recomputed. storeParams only publishes the values.
 */
#include "effects/dynamics/filterdesign/Filter.h"

namespace Dsp
{
Params Filter::getParams() const noexcept
{
    Params p;

    // Each slot is atomic but the set is not: a read during a write may mix old and new values.
    for (int i = 0; i < maxParameters; ++i)
        p[i] = params[i].load (std::memory_order_relaxed);

    return p;
}

double Filter::getParam (int index) const noexcept
{
    return index >= 0 && index < maxParameters ? params[index].load (std::memory_order_relaxed) : 0.0;
}

void Filter::storeParams (const Params& p) noexcept
{
    for (int i = 0; i < maxParameters; ++i)
        params[i].store (p[i], std::memory_order_relaxed);
}

void Filter::setParam (int index, double nativeValue) noexcept
{
    if (index < 0 || index >= getNumParams())
        return;

    Params p = getParams();
    p[index] = nativeValue;
    setParams (p);
}

void Filter::setParamById (ParamID id, double nativeValue) noexcept
{
    // A kind this design lacks gives -1, which setParam ignores.
    setParam (findParamId (id), nativeValue);
}

int Filter::findParamId (ParamID id) const noexcept
{
    for (int i = 0; i < getNumParams(); ++i)
        if (getParamInfo (i).getId() == id)
            return i;

    return -1;
}

void Filter::copyParamsFrom (const Filter* other) noexcept
{
    Params p = getDefaultParams();

    if (other != nullptr)
    {
        const Params source = other->getParams();

        for (int i = 0; i < getNumParams(); ++i)
        {
            const auto info = getParamInfo (i);
            // Matching goes by kind, since the same parameter can sit at a different index in each
            // design.
            const int j = other->findParamId (info.getId());

            if (j >= 0)
                p[i] = info.clamp (source[j]);
        }
    }

    setParams (p);
}

Params Filter::getDefaultParams() const noexcept
{
    Params p;

    for (int i = 0; i < getNumParams(); ++i)
        p[i] = getParamInfo (i).getDefaultValue();

    return p;
}
} // namespace Dsp
