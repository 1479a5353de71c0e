// The internal-effect factory: one entry per effect type code.
#include "core/InternalPlugin.h"

InternalPlugin* InternalPlugin::createInternalEffect (int typeCode)
{
    juce::ignoreUnused (typeCode);
    return nullptr; // no internal effect is built yet
}
