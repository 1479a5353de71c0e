/*
 * Finds the built VST3 bundle from a path set at build time, scans it with JUCE's hosting classes
 * and creates instances and editors from it. Each step that touches the plug-in is wrapped in
 * runOnMessageThread(), so tests can call the free functions from their worker thread. The usual
 * order is create, prepare, open an editor, close it, then destroy the instance.
 * HostedEditorWindow itself asserts the message thread and is reached from elsewhere through the
 * open and close functions at the end.
 */
#include "support/Vst3Host.h"
#include "support/TestHelpers.h"

namespace testing_support
{
juce::File builtVst3Binary()
{
    return juce::File (juce::String::fromUTF8 (KETTLERUN_VST3_BINARY));
}

juce::File builtVst3Bundle()
{
    // <bundle>/Contents/<arch>-linux/<name>.so
    return builtVst3Binary().getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::OwnedArray<juce::PluginDescription> describeBuiltVst3()
{
    juce::OwnedArray<juce::PluginDescription> found;

    runOnMessageThread ([&found]
                        {
                            juce::VST3PluginFormat format;
                            format.findAllTypesForFile (found, builtVst3Bundle().getFullPathName());
                        });
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> createHostedInstance (double sampleRate, int blockSize,
                                                                 juce::String& error)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;

    runOnMessageThread ([&]
                        {
                            juce::VST3PluginFormat format;
                            juce::OwnedArray<juce::PluginDescription> found;
                            format.findAllTypesForFile (found, builtVst3Bundle().getFullPathName());

                            // The scan gives only an empty list when it finds nothing, so the
                            // reason is written here.
                            if (found.isEmpty())
                            {
                                error = "no plug-in found in " + builtVst3Bundle().getFullPathName();
                                return;
                            }

                            // The first type found is used. On failure the instance stays null and
                            // JUCE puts the reason in error.
                            instance = format.createInstanceFromDescription (*found[0], sampleRate,
                                                                             blockSize, error);
                        });
    return instance;
}

void prepareOnMessageThread (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    runOnMessageThread ([&]
                        {
                            // Stored first, so getSampleRate() and getBlockSize() already give the
                            // new values while prepareToPlay() runs.
                            instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
                            instance.prepareToPlay (sampleRate, blockSize);
                        });
}

void destroyOnMessageThread (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    runOnMessageThread ([&instance]
                        {
                            if (instance != nullptr)
                                instance->releaseResources();

                            // Reset inside the job, because the parameter would otherwise delete
                            // the instance on the calling thread when the function ends.
                            instance.reset();
                        });
}

//==============================================================================
std::unique_ptr<HostedEditorWindow> HostedEditorWindow::open (juce::AudioPluginInstance& instance)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! instance.hasEditor())
        return {};

    // JUCE returns the editor already active if there is one, so none may be open for this
    // instance: two windows would then own the same editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor == nullptr)
        return {};

    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<HostedEditorWindow> (new HostedEditorWindow (std::move (editor)));
}

HostedEditorWindow::HostedEditorWindow (std::unique_ptr<juce::AudioProcessorEditor> editorToShow)
    : editor (std::move (editorToShow))
{
    // On the desktop before it becomes visible: the plug-in's view is attached
    // to the native window once the editor is shown inside one, as in a host.
    window.setOpaque (true);
    // An editor that has no size yet gets a 1 by 1 window, which childBoundsChanged() enlarges
    // later.
    window.setSize (juce::jmax (1, editor->getWidth()), juce::jmax (1, editor->getHeight()));
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.addAndMakeVisible (*editor);
    window.setVisible (true);
}

HostedEditorWindow::~HostedEditorWindow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    editor.reset();
    window.removeFromDesktop();
}

void HostedEditorWindow::Window::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void HostedEditorWindow::Window::childBoundsChanged (juce::Component* child)
{
    // Empty bounds are skipped, so the window does not collapse before the editor is laid out.
    // With the editor at 0, 0 its right and bottom edges are its size: 800 by 600 gives a window
    // of 800 by 600.
    if (child != nullptr && ! child->getBounds().isEmpty())
        setSize (child->getRight(), child->getBottom());
}

std::unique_ptr<HostedEditorWindow> openEditorOnMessageThread (juce::AudioPluginInstance& instance, int timeoutMs)
{
    // Held by the call as well: one that runs after the wait gave up still
    // closes its window there, on the message thread.
    auto opened = std::make_shared<std::unique_ptr<HostedEditorWindow>>();
    // The job copies this address, not the instance, so the instance must outlive even a job that
    // runs after the time-out.
    auto* target = &instance;

    if (! runOnMessageThread ([opened, target] { *opened = HostedEditorWindow::open (*target); }, timeoutMs))
        return {};

    // The job has finished once the wait succeeds, so nothing else touches the pointer while it is
    // moved out.
    return std::move (*opened);
}

bool closeEditorOnMessageThread (std::unique_ptr<HostedEditorWindow> window, int timeoutMs)
{
    // The call owns the window, so it is never deleted on the calling thread.
    auto* toClose = window.release();
    // After a time-out the delete stays queued and runs later, so the instance must live until
    // then. A null window is accepted, since deleting null does nothing.
    return runOnMessageThread ([toClose] { delete toClose; }, timeoutMs);
}
} // namespace testing_support
