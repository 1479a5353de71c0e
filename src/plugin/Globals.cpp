#include "plugin/Globals.h"

#include <mutex>

juce::String lastDownloadUrl;
juce::CriticalSection lastDownloadUrlLock;
juce::ValueTree apiUserData ("userData");

juce::Array<PluginWindow*> openPluginWindows;
juce::Array<SettingsWindow*> desktopSettingsWindows;
juce::Array<EffectRowUI*> openEffectViewRows;

// The framework's cadet blue, goldenrod and dark magenta, built from their
// values: copying the named colour objects would depend on initialisation order.
const juce::Colour limiterCompressColour (0xff5f9ea0);
const juce::Colour limiterExpandColour (0xffdaa520);
const juce::Colour limiterGateColour (0xff8b008b);

juce::MouseCursor stepGridDragCursor;
juce::ReferenceCountedArray<BeatSequence::NoteEvent, juce::CriticalSection> selectedStepNotes;

juce::CriticalSection presetSearchLock;
juce::CriticalSection previewPlayerLock;

juce::Array<float> blepStepTable;
juce::Array<float> blepRampTable;
juce::Array<float> sineTable;

namespace
{
constexpr float sineTablePhaseStep = 0.06283186f; // 2 pi / 100 in single precision
constexpr float twoPiSingle = 6.2831855f;
constexpr int sineTableSize = 100;
} // namespace

void fillSineTable()
{
    // Generators may be built on several threads at once; the first fills, the others wait.
    static std::once_flag once;

    std::call_once (once, []
                    {
                        if (! sineTable.isEmpty())
                            return;

                        sineTable.ensureStorageAllocated (sineTableSize + 1);

                        for (float phase = 0.0f; phase < twoPiSingle; phase += sineTablePhaseStep)
                            sineTable.add (std::sin (phase));
                    });
}

float sineTableAt (float phase) noexcept
{
    const int size = sineTable.size();

    if (size == 0)
        return 0.0f;

    const float x = phase / twoPiSingle * (float) sineTableSize;

    if (! std::isfinite (x))
        return 0.0f;
    const float whole = std::floor (x);
    const float frac = x - whole;
    int i = (int) whole % size;

    if (i < 0)
        i += size;

    const float a = sineTable.getUnchecked (i);
    const float b = sineTable.getUnchecked ((i + 1) % size);
    return a + (b - a) * frac;
}
