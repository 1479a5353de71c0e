#include "core/ScaleMenu.h"

namespace
{
struct ScaleMenuEntry
{
    const char* text;
    int value;
};

// Bit k of a mask is the pitch class k semitones above the base key.
// 2773 (0 2 4 6 7 9 11) is the lydian mode, and is named so.
constexpr ScaleMenuEntry scaleMenuScales[] = {
    { "none", 1 },         { "semis", 4095 },      { "major", 2741 },     { "minor", 1453 },
    { "maj pent", 661 },   { "min pent", 1193 },   { "maj blue", 669 },   { "min blue", 1257 },
    { "spanish", 1459 },   { "gypsy", 2483 },      { "mixolydian", 1717 }, { "dorian", 1709 },
    { "phrygian", 1451 },  { "lydian", 2773 },     { "whole tone", 1365 }, { "diminished", 2925 },
    { "half Dim", 1755 },  { "Mel Minor Asc", 2733 }
};

// There is no type 1 item: 1 is not a division type.
constexpr ScaleMenuEntry scaleMenuBeatTypes[] = {
    { "none", 0 }, { "dotted", 2 }, { "straight", 3 }, { "triplets", 4 }, { "common", 5 }, { "all ints", 6 }
};
} // namespace

juce::PopupMenu createScaleMenu (int current, bool pitch)
{
    juce::PopupMenu menu;

    if (pitch)
    {
        for (const auto& entry : scaleMenuScales)
            menu.addItem (scaleMenuBaseId + entry.value, entry.text, true, current == entry.value);
    }
    else
    {
        for (const auto& entry : scaleMenuBeatTypes)
        {
            const bool ticked = entry.value == 0 ? current <= 0 : current == entry.value;
            menu.addItem (beatMenuBaseId + entry.value, entry.text, true, ticked);
        }
    }

    return menu;
}
