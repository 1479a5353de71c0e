/*
 * Keeps the parameter list and its position groups, and builds the menu that offers those
 * parameters. Positions come into being on demand: asking for one past the end fills the gap with
 * placeholders. Mirroring walks a source list and binds this list's parameters to the source's
 * value objects, so two lists can hold different parameters that share values. The mirroring check
 * and the menu's tick therefore compare value objects, not parameter pointers.
 */
#include "core/ObjectWithParamArray.h"

namespace
{
// Palette text colour of the style sheet; grouped menu items are tinted from it.
constexpr int paletteTextColourId = 10006;

// The name "Enabled" marks an effect's own on/off switch, which slots show separately.
const juce::String enabledName ("Enabled");

juce::String placeholderName (int position)
{
    return "Parameter" + juce::String (position);
}
} // namespace

ObjectWithParamArray::ObjectWithParamArray() = default;

ObjectWithParamArray::~ObjectWithParamArray()
{
    parameters.clear (true);
}

int ObjectWithParamArray::getParameterCount() const
{
    return parameters.size();
}

MidiParam* ObjectWithParamArray::getParameterById (int id)
{
    return parameters[id];
}

juce::String ObjectWithParamArray::getParameterNameById (int)
{
    return "gah";
}

ParameterValueObject* ObjectWithParamArray::getValueObjectById (int id)
{
    auto* param = parameters[id];
    return param != nullptr ? param->getValueObject() : nullptr;
}

void ObjectWithParamArray::appendPlaceholder()
{
    // The size is read before the add, so names count from zero: the first placeholder of an empty
    // list is "Parameter0".
    parameters.add (new MidiParam (placeholderName (parameters.size()), juce::NormalisableRange<float> (0.0f, 1.0f)));
}

MidiParam* ObjectWithParamArray::getOrCreateParameter (int index)
{
    if (index < 0)
        return nullptr;

    // With 2 parameters, index 4 appends positions 2, 3 and 4.
    while (index >= parameters.size())
        appendPlaceholder();

    return parameters[index];
}

void ObjectWithParamArray::addParameterGroup (int first, int last, const juce::String& groupName)
{
    groups.add ({ first, last, groupName });
}

juce::String ObjectWithParamArray::getGroupName (int index) const
{
    juce::String result;

    // No early exit, so a later group overrides an earlier one: after 0 to 7 "A" and 4 to 5 "B",
    // index 4 gives "B".
    for (const auto& group : groups)
        if (group.first <= index && index <= group.last)
            result = group.name;

    return result;
}

void ObjectWithParamArray::mirrorParameters (ObjectWithParamArray* source)
{
    if (source == nullptr)
    {
        for (auto* param : parameters)
            param->copySettingsFrom (nullptr, false);

        return;
    }

    // j counts the positions bound and falls behind i by one for each source entry skipped.
    int j = 0;

    for (int i = 0; i < source->getParameterCount(); ++i)
    {
        // Runs before the skip, so the list holds more than i entries here; as j never exceeds i,
        // parameters[j] below exists.
        if (parameters.size() == i)
            appendPlaceholder();

        auto* s = source->getOrCreateParameter (i);

        if (s == nullptr || s->getName (10) == enabledName)
            continue;

        parameters[j]->copySettingsFrom (s, true);
        ++j;
    }
}

bool ObjectWithParamArray::isMirroring (ObjectWithParamArray* source)
{
    if (source == nullptr)
        return false;

    int j = 0;

    for (int i = 0; i < source->getParameterCount(); ++i)
    {
        auto* s = source->getOrCreateParameter (i);

        // Must skip the same entries as mirrorParameters, or j would compare the wrong pairs.
        if (s == nullptr || s->getName (10) == enabledName)
            continue;

        // A list too short counts as not mirroring and is not grown; positions past the last j are
        // not looked at.
        if (j >= parameters.size() || parameters[j]->getValueObject() != s->getValueObject())
            return false;

        ++j;
    }

    return true;
}

//==============================================================================
juce::PopupMenu createParameterMenu (ObjectWithParamArray* owner, MidiParam* current)
{
    juce::PopupMenu menu;

    if (owner == nullptr)
        return menu;

    // Only processors show their groups; in this system every processor
    // that keeps a parameter list is a processor of the plug-in base.
    const bool ownerIsProcessor = dynamic_cast<juce::AudioProcessor*> (owner) != nullptr;

    juce::String lastGroup;
    int groupCount = 0;

    for (int i = 0; i < owner->getParameterCount(); ++i)
    {
        auto* param = owner->getOrCreateParameter (i);

        const bool ticked = current != nullptr && param != nullptr
                            && param->getValueObject() == current->getValueObject();
        const auto text = param != nullptr ? param->getName (10) : juce::String();
        const auto groupName = ownerIsProcessor ? owner->getGroupName (i) : juce::String();

        if (groupName.isNotEmpty())
        {
            // Ungrouped items leave lastGroup alone, so a group resuming after them gets no second
            // header; one resuming after another group does, with a new tint.
            if (groupName != lastGroup)
            {
                menu.addSectionHeader (groupName);
                ++groupCount;
            }

            lastGroup = groupName;

            // Each header turns the hue by a tenth: 0.1 for the first, 0.2 for the second, and the
            // eleventh repeats the first.
            const auto colour = juce::LookAndFeel::getDefaultLookAndFeel()
                                    .findColour (paletteTextColourId)
                                    .withSaturation (0.5f)
                                    .withRotatedHue ((float) groupCount / 10.0f);

            menu.addColouredItem (parameterMenuBaseId + i, text, colour, true, ticked);
        }
        else
        {
            menu.addItem (parameterMenuBaseId + i, text, true, ticked);
        }
    }

    return menu;
}
