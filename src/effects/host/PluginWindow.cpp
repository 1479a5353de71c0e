/*
 * Opens, finds and closes the windows that show hosted processors' editors. The shared list
 * openPluginWindows ties it together: getWindowFor searches it before building anything and adds
 * each window it makes, and the destructor takes the window out again, so a plain delete is enough
 * to close one.
 */
#include "effects/host/PluginWindow.h"

#include "plugin/Globals.h"

PluginWindow::PluginWindow (juce::Component* editor, juce::AudioProcessor* processorShown)
    : juce::DocumentWindow (editor->getName(), juce::Colours::black,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      processor (processorShown)
{
    setTitleBarHeight (titleBarHeight);
    setContentOwned (editor, true);
    setVisible (true);
    setAlwaysOnTop (true);
    setBroughtToFrontOnMouseClick (true);
    toFront (true);
}

PluginWindow::~PluginWindow()
{
    // The processor hears of it while its editor still exists.
    processor->editorBeingDeleted (dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()));
    openPluginWindows.removeFirstMatchingValue (this);
    clearContentComponent();
}

PluginWindow* PluginWindow::getWindowFor (juce::AudioProcessor* processor)
{
    jassert (processor != nullptr);

    for (int i = openPluginWindows.size(); --i >= 0;)
        if (auto* w = openPluginWindows.getUnchecked (i); w->processor == processor)
        {
            w->toFront (true);
            return w;
        }

    juce::AudioProcessorEditor* editor = nullptr;

    if (processor->hasEditor())
        editor = processor->createEditorIfNeeded();

    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*processor);

    // The window's constructor takes its title from the editor's name, so the name has to be set
    // first.
    editor->setName (processor->getName());

    auto* window = new PluginWindow (editor, processor);
    openPluginWindows.add (window);
    return window;
}

void PluginWindow::closeWindowsFor (juce::AudioProcessor* processor)
{
    // Each delete shrinks the list through the destructor; counting down keeps the indices still
    // to visit valid.
    for (int i = openPluginWindows.size(); --i >= 0;)
        if (auto* w = openPluginWindows[i]; w != nullptr && w->processor == processor)
            delete w;
}

void PluginWindow::closeAllWindows()
{
    for (int i = openPluginWindows.size(); --i >= 0;)
        delete openPluginWindows[i];
}

void PluginWindow::closeButtonPressed()
{
    // The destructor unlists the window; no member may be touched after this line.
    delete this;
}
