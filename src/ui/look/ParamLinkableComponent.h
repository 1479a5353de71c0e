// What a parameter-bound control keeps so an editor can re-link it to another
// parameter of the same owner: the owner whose parameters it may follow, and
// the name the control was made with. No virtual functions: a plain mixin.
#pragma once

#include <juce_core/juce_core.h>

class ObjectWithParamArray;

class ParamLinkableComponent
{
public:
    explicit ParamLinkableComponent (const juce::String& name) : linkName (name) {}

    // Not owned; null until an editor that offers re-linking sets it.
    ObjectWithParamArray* linkedObject = nullptr;
    juce::String linkName;
};
