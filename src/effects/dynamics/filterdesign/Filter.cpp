#include "effects/dynamics/filterdesign/Filter.h"

namespace Dsp
{
void Filter::setParam (int index, double nativeValue) noexcept
{
    if (index < 0 || index >= getNumParams())
        return;

    Params p = params;
    p[index] = nativeValue;
    setParams (p);
}

void Filter::setParamById (ParamID id, double nativeValue) noexcept
{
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
