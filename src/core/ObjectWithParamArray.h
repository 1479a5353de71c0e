// An ordered, owning list of parameters with named groups of positions.  The
// list order is the host order, the MIDI order, the save order and the order
// in which views build their controls.
//
// Threads: filled by the owner's constructor; grown on the message thread by
// getOrCreateParameter and mirrorParameters; the audio thread reads positions
// below getParameterCount() (see ParameterList for why that is safe).
#pragma once

#include "core/MidiParam.h"
#include "core/ParameterList.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ObjectWithParamArray
{
public:
    struct ParameterGroup
    {
        int first = 0;
        int last = 0; // inclusive
        juce::String name;
    };

    ObjectWithParamArray();
    virtual ~ObjectWithParamArray();

    virtual int getParameterCount() const;
    virtual MidiParam* getParameterById (int id);
    virtual juce::String getParameterNameById (int id);
    virtual ParameterValueObject* getValueObjectById (int id);

    // The parameter at index, appending "Parameter<n>" parameters (0..1) until
    // it exists; null for a negative index.
    MidiParam* getOrCreateParameter (int index);

    void addParameterGroup (int first, int last, const juce::String& groupName);
    // The name of the last added group that holds index, "" when none does.
    juce::String getGroupName (int index) const;

    // Rebinds this list, position by position, to the source's parameters,
    // skipping any named "Enabled". Without a source every parameter gets a
    // fresh value object and the name "none". Message thread.
    void mirrorParameters (ObjectWithParamArray* source);
    // True when mirrorParameters (source) would bind every position to the
    // value object it already has. Message thread.
    bool isMirroring (ObjectWithParamArray* source);

    juce::Array<ParameterGroup> groups;
    ParameterList parameters;

private:
    void appendPlaceholder();

    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};

// The "Parameter" submenu of a parameter control: one item per parameter of
// owner (id 30000 + position), ticked where it shares current's value object.
// A processor's grouped positions get section headers and tinted items.
// Message thread.
juce::PopupMenu createParameterMenu (ObjectWithParamArray* owner, MidiParam* current);

// First result id of the parameter menu; the position is the id minus this.
constexpr int parameterMenuBaseId = 30000;
