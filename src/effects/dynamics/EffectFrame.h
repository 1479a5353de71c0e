// What every internal effect builds itself from: its buses, its own
// parameters set up in one fixed order, proxies of other parameters, and the
// play head handed on to the members it runs through their block loop.
//
// Threads: everything but forwardPlayHead runs in an effect's constructor
// (message thread); forwardPlayHead runs wherever the host sets a play head.
#pragma once

#include "core/InternalPlugin.h"

#include <initializer_list>

namespace EffectFrame
{
// Adds a stereo input "In" and a stereo output "Out", both enabled. An effect
// passes its BusesProperties(), a type only processors may name.
template <typename Buses>
Buses stereoBuses (Buses buses)
{
    return buses.withInput ("In", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Out", juce::AudioChannelSet::stereo(), true);
}

// What an own parameter is set up with. A skew centre inside the range makes
// that value the middle of the control; a written skew is used as it is.
struct ParameterSetup
{
    juce::String units;
    float start = 0.0f;
    float end = 1.0f;
    float skewCentre = 0.0f;
    bool useSkewCentre = false;
    double skew = 1.0;
    float defaultValue = 0.0f; // plain; stored as its linear position in the range
    float initialValue = 0.0f; // plain
};

// A level in dB over start..end with 0 dB in the middle of the control, as
// its default and as its first value.
ParameterSetup decibelSetup (float start, float end);

// Appends a parameter of the effect's own, made on 0..1 and then given its
// units, range, skew, default and initial value, in that order.
MidiParam* addOwnParameter (ObjectWithParamArray& list, const juce::String& name, const ParameterSetup& setup);

// Appends a second parameter on source's value; it keeps source's identifier,
// so a shown name given here changes only what the user reads.
MidiParam* addPlainProxy (ObjectWithParamArray& list, MidiParam& source, const juce::String& shownName = {});

// Appends a second parameter on source's value, saved under its own name;
// it shows source's name until given another.
MidiParam* addNamedProxy (ObjectWithParamArray& list, const juce::String& name, MidiParam& source);

// Stores the play head on the owner as the base does (null is ignored), then
// hands the same pointer to every member, which would otherwise output
// silence from its block loop.
void forwardPlayHead (InternalPlugin& owner, juce::AudioPlayHead* playHead,
                      std::initializer_list<juce::AudioProcessor*> members);
} // namespace EffectFrame
