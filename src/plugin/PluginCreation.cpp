// The creation function that the format wrappers call for each new instance.
#include "engine/KettlerunProc.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KettlerunProc();
}
