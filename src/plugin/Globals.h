// Module-wide objects, one per loaded module, shared by every instance and thread.
// Each object's own header comment in its user's class says how it is used.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/MidiClip.h"

class PluginWindow;
class SettingsWindow;
class EffectRowUI;

// The last address a preset download was requested for (preset code, any thread
// that loads presets). Read, compared and replaced only under lastDownloadUrlLock,
// as one step.
extern juce::String lastDownloadUrl;
extern juce::CriticalSection lastDownloadUrlLock;

// The user tree as the web client sees it; each processor points it at the
// shared user tree. Until then an empty "userData" tree: nobody logged in.
extern juce::ValueTree apiUserData;

// Message thread only; the arrays own nothing.
extern juce::Array<PluginWindow*> openPluginWindows;
extern juce::Array<SettingsWindow*> desktopSettingsWindows;
extern juce::Array<EffectRowUI*> openEffectViewRows;

extern const juce::Colour limiterCompressColour;
extern const juce::Colour limiterExpandColour;
extern const juce::Colour limiterGateColour;

extern juce::MouseCursor stepGridDragCursor;

// The notes selected in any step grid; holding them keeps them alive after
// their row lets go. Its own lock guards every single access.
extern juce::ReferenceCountedArray<BeatSequence::NoteEvent, juce::CriticalSection> selectedStepNotes;

extern juce::CriticalSection presetSearchLock;
extern juce::CriticalSection previewPlayerLock; // the audio thread only ever tries it

// Wave tables shared by every wave generator; filled once, then read without a lock.
extern juce::Array<float> blepStepTable;
extern juce::Array<float> blepRampTable;
extern juce::Array<float> sineTable;

// Fills one sine cycle of 100 entries into `sineTable` when it is empty, once per
// process; concurrent first callers wait until it is complete. Any thread.
void fillSineTable();

// Linear read of `sineTable` at a phase in 0..2 pi, wrapping from the last entry to the first.
float sineTableAt (float phase) noexcept;
