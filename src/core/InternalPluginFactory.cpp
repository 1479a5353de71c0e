// The internal-effect factory: one entry per effect type code.
#include "core/InternalPlugin.h"

#include "effects/dynamics/GainProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"

InternalPlugin* InternalPlugin::createInternalEffect (int typeCode)
{
    InternalPlugin* made = nullptr;

    switch (typeCode)
    {
        case GainProcessor::gainTypeCode: made = new GainProcessor(); break;
        case MultiBandEQProcessor::eqTypeCode: made = new MultiBandEQProcessor(); break;
        default: break;
    }

    // Parameters already known to the framework are skipped.
    if (made != nullptr)
        made->registerParameters();

    return made;
}
