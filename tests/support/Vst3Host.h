// Loads the built VST3 module the way a host does, through JUCE's VST3 hosting.
// Instances are created, prepared and destroyed on the message thread; blocks may
// run from the test thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace testing_support
{
// The module's .so, as built next to the tests.
juce::File builtVst3Binary();

// The bundle folder "TH Kettlerun.vst3" that holds it.
juce::File builtVst3Bundle();

// Every description that the VST3 format finds in the built bundle.
juce::OwnedArray<juce::PluginDescription> describeBuiltVst3();

// A hosted instance of the built module; null (with the error in `error`) on failure.
std::unique_ptr<juce::AudioPluginInstance> createHostedInstance (double sampleRate, int blockSize,
                                                                 juce::String& error);

// Prepares on the message thread.
void prepareOnMessageThread (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

// Destroys on the message thread (releasing resources first).
void destroyOnMessageThread (std::unique_ptr<juce::AudioPluginInstance> instance);

// A hosted instance's editor in a top-level window of its own on the desktop,
// as a host shows it: the window takes the editor's size and follows it when
// the plug-in resizes its view. Message thread only; the instance outlives it.
class HostedEditorWindow
{
public:
    // Null when the instance gives no editor.
    static std::unique_ptr<HostedEditorWindow> open (juce::AudioPluginInstance& instance);

    // Deletes the editor while its window is still on the desktop, so the
    // plug-in detaches its view from a live window, then closes the window.
    ~HostedEditorWindow();

    juce::AudioProcessorEditor& getEditor() const noexcept { return *editor; }
    juce::Component& getWindow() noexcept { return window; }

private:
    explicit HostedEditorWindow (std::unique_ptr<juce::AudioProcessorEditor> editorToShow);

    struct Window : juce::Component
    {
        void paint (juce::Graphics& g) override;
        void childBoundsChanged (juce::Component* child) override;
    };

    Window window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE (HostedEditorWindow)
};

// Opens and closes an editor from any thread, on the message thread. Opening
// gives null, and closing false, when the message thread did not answer in
// time (far above the 4 s an opening has taken with every processor busy); the
// window is then closed there once the call runs.
std::unique_ptr<HostedEditorWindow> openEditorOnMessageThread (juce::AudioPluginInstance& instance,
                                                               int timeoutMs = 120000);
bool closeEditorOnMessageThread (std::unique_ptr<HostedEditorWindow> window, int timeoutMs = 120000);
} // namespace testing_support
