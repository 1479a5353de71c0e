#include "library/Preset_Scanner.h"

Preset_Scanner::Preset_Scanner (InternalPlugin* p)
    : juce::Thread ("TH Content RESCANNER"), processor (p)
{
    juce::ignoreUnused (processor);
}

Preset_Scanner::~Preset_Scanner()
{
    stopThread (-1);
}
