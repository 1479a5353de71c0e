// The internal-effect factory: one entry per effect type code.
#include "core/InternalPlugin.h"

#include "engine/FFTProcessor.h"

InternalPlugin* InternalPlugin::createInternalEffect (int typeCode)
{
    if (typeCode == FFTProcessor::fftProcessorTypeCode) return new FFTProcessor();
    return nullptr;
}
