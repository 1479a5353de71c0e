#include "effects/host/PluginListWindow.h"

#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

namespace
{
juce::Colour pluginListWindowDefaultBackground()
{
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
}

constexpr int pluginListWindowMargin = 20;
constexpr int pluginListTableInset = 2; // the list component's margin around its table
} // namespace

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow ("Available Plugins", pluginListWindowDefaultBackground(),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      sharedData (MySharedData::getInstance())
{
    // A crash while scanning names the plug-in file here, so the next scan skips it.
    const auto deadMansPedal = settingsDir.getChildFile ("RecentlyCrashedPluginsList");
    settingsDir.createDirectory();

    // Scans run on the message thread: allowing asynchronous instantiation
    // would move them to a pool thread, where VST3 hosting must not run.
    auto* list = new juce::PluginListComponent (sharedData->getFormatManager(), sharedData->knownPluginList,
                                                deadMansPedal, nullptr, false);

    // As made, the list shows its first three columns and a sliver of
    // "Manufacturer": wide enough for every column, the window shows them all.
    auto& table = list->getTableListBox();
    const int columnsWidth = table.getHeader().getTotalWidth() + table.getVerticalScrollBar().getWidth()
                             + 2 * pluginListTableInset + 2 * table.getOutlineThickness();
    list->setSize (juce::jmax (list->getWidth(), columnsWidth), list->getHeight());

    setContentOwned (list, true);
    setVisible (true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth() + pluginListWindowMargin, getHeight() + pluginListWindowMargin);
    setTitleBarHeight (titleBarHeight);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);

    setColour (juce::ResizableWindow::backgroundColourId, findColour (StyleSheet::backgroundColorId));
    setColour (juce::DocumentWindow::textColourId, findColour (StyleSheet::accentColorId));
}

PluginListWindow::~PluginListWindow()
{
    clearContentComponent();
    sharedData.reset();
}

juce::PluginListComponent* PluginListWindow::getListComponent() const
{
    return dynamic_cast<juce::PluginListComponent*> (getContentComponent());
}

void PluginListWindow::closeButtonPressed()
{
    delete this;
}

bool PluginListWindow::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return juce::DocumentWindow::keyPressed (key);

    closeButtonPressed();
    return true;
}
