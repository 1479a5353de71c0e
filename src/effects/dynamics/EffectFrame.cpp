/*
 * Builds an effect's parameters and passes the play head on. Each parameter helper appends to the
 * list it is given, so the order of calls fixes the order of the parameters.
 */
#include "effects/dynamics/EffectFrame.h"

namespace EffectFrame
{
// Needs start below 0 and end above it, since 0 dB is the skew centre.
ParameterSetup decibelSetup (float start, float end)
{
    ParameterSetup s;
    s.units = "dB";
    s.start = start;
    s.end = end;
    s.useSkewCentre = true;
    s.skewCentre = 0.0f;
    s.defaultValue = 0.0f;
    s.initialValue = 0.0f;
    return s;
}

// The range must not be empty, because the default is divided by its width: 0 dB in -100..24 is
// stored as 100 / 124, about 0.81.
MidiParam* addOwnParameter (ObjectWithParamArray& list, const juce::String& name, const ParameterSetup& setup)
{
    auto* p = new MidiParam (name, MidiParam::Range (0.0f, 1.0f));
    list.parameters.add (p);

    p->setUnits (setup.units);
    p->setCurrentRange (setup.start, setup.end);

    if (setup.useSkewCentre)
        p->setSkewForCentre (setup.skewCentre);
    else
        p->setSkew (setup.skew);

    // The default is the linear position of the value, whatever the skew.
    p->setDefaultValue ((setup.defaultValue - setup.start) / (setup.end - setup.start), true);
    p->setPlainValue (setup.initialValue);
    return p;
}

MidiParam* addPlainProxy (ObjectWithParamArray& list, MidiParam& source, const juce::String& shownName)
{
    auto* p = new MidiParam (&source);
    // The copied name would otherwise give the identifier ("Enabled" for "intPlugEnabled").
    p->setIdentifier (source.getIdentifier().toString());

    if (shownName.isNotEmpty())
        p->setName (shownName);

    list.parameters.add (p);
    return p;
}

MidiParam* addNamedProxy (ObjectWithParamArray& list, const juce::String& name, MidiParam& source)
{
    auto* p = new MidiParam (name, &source);
    list.parameters.add (p);
    return p;
}

void forwardPlayHead (InternalPlugin& owner, juce::AudioPlayHead* playHead,
                      std::initializer_list<juce::AudioProcessor*> members)
{
    // The qualified call bypasses virtual dispatch; an effect whose own setPlayHead calls this
    // function would otherwise recurse without end.
    owner.InternalPlugin::setPlayHead (playHead);

    for (auto* member : members)
        if (member != nullptr)
            member->setPlayHead (playHead);
}
} // namespace EffectFrame
