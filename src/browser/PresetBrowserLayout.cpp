/*
 * Shows the store's search page in a fixed-size window and loads the entry focused there into a
 * processor. A timer polls the page's table and copies a newly focused entry into the details
 * pane, which also enables "Load". A click does not use that copy: it reads the focus again and
 * lets the client's current query decide between loading a preset by name and loading or
 * downloading a clip. Two static functions open the browser for a sample player.
 */
#include "browser/PresetBrowserLayout.h"

#include "core/InternalPlugin.h"
#include "core/WebLinks.h"
#include "sampler/SampleLoadHooks.h"
#include "sampler/SamplePlayer.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"
#include "ui/look/StyleSheet.h"
#include "web/API_Adaptor.h"

namespace
{
// The store's query kinds the "Load" button acts on.
constexpr int browserClipsKind = 0;
constexpr int browserPresetsKind = 2;
} // namespace

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* p)
    : processor (p),
      searchPage (p),
      propertiesBox (preset)
{
    // The base's default theme factors (0.01, 1.01, 0.95, 0.02) are this view's.
    addAndMakeVisible (loadButton);
    loadButton.setButtonText ("Load");
    loadButton.addListener (this);
    loadButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    loadButton.setEnabled (false);

    // The page takes its mode from the owner's audio flag itself.
    addAndMakeVisible (searchPage);
    addAndMakeVisible (propertiesBox);

    setVisible (true);
    // Calls resized() at once, so the children must already be added here.
    setSize (defaultWidth, defaultHeight);
    startTimer (focusPeriodMs);

    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (true);
}

PresetBrowserLayout::~PresetBrowserLayout()
{
    // The callback reads the page and the pane, which are destroyed before the Timer base would
    // stop itself.
    stopTimer();
    loadButton.removeListener (this);
}

void PresetBrowserLayout::mouseDown (const juce::MouseEvent&)
{
    setAlwaysOnTop (true);
    toFront (true);
}

void PresetBrowserLayout::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColorId));
}

void PresetBrowserLayout::resized()
{
    // At 450 x 700 the page gets 442 x 666, leaving 30 px above and 4 below.
    searchPage.setBounds (4, 30, getWidth() - 8, getHeight() - 34);

    // Where the pane and "Load" go is not settled: they follow the focus unseen.
    propertiesBox.setVisible (false);
    loadButton.setBounds (propertiesBox.getX() + 4, getHeight() - 30, propertiesBox.getWidth() - 8, 26);
    loadButton.toFront (false);
    loadButton.setAlwaysOnTop (true);
    loadButton.setVisible (false);
}

void PresetBrowserLayout::timerCallback()
{
    // The table's empty focusedItem stands for no entry: nothing is focused yet.
    const auto entry = searchPage.table.getFocusedEntry();

    // Trees compare by node, not content, so a different node with equal properties still counts
    // as a new entry.
    if (! entry.isValid() || entry == searchPage.table.focusedItem || entry == preset)
        return;

    preset = entry;
    propertiesBox.setItem (preset);
    loadButton.setEnabled (true);
}

void PresetBrowserLayout::buttonClicked (juce::Button* button)
{
    if (button != &loadButton || processor == nullptr)
        return;

    const auto entry = searchPage.table.getFocusedEntry();
    auto* api = searchPage.getApi();

    if (api == nullptr || ! entry.isValid())
        return;

    // The kind belongs to the client's current query, not to the entry; kinds other than the two
    // above do nothing.
    const auto kind = (int) api->currentQuery.kind;

    if (kind == browserPresetsKind)
    {
        // A missing property reads as empty text, so the three keys are tried in turn. With no
        // name at all the browser stays open.
        auto name = entry["preset_name"].toString();

        if (name.isEmpty())
            name = entry["presetName"].toString();

        if (name.isEmpty())
            name = entry["name"].toString();

        if (name.isNotEmpty())
        {
            processor->loadPresetByName (name);
            setVisible (false);
        }
    }
    else if (kind == browserClipsKind)
    {
        if (! entry.hasProperty ("download_link") && ! entry.hasProperty ("preview_link"))
            return;

        const auto link = (bool) entry["owned"] ? entry["download_link"].toString() : entry["preview_link"].toString();
        const juce::URL url (link);
        const auto file = localFileForUrl (url);

        // A clip that is not on disk is only downloaded by this click; it takes another click to
        // load it once the file exists.
        if (file != juce::File() && file.existsAsFile())
            processor->loadFile (file.getFullPathName());
        else
            processor->apiClient.downloadUrl (url);
    }
}

void PresetBrowserLayout::openForSamplePlayer (SamplePlayer& player)
{
    new Screen (new SettingsWindow (player.getName() + " Presets", new PresetBrowserLayout (&player)));
}

void PresetBrowserLayout::installBrowseOnline()
{
    SampleLoadHooks::browseOnline() = [] (SamplePlayer& player) { openForSamplePlayer (player); };
}
