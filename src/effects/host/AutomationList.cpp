/*
 * Shows the automated parameters of a plugin as rows of names and keeps track of the selected
 * automator. A change message from the plugin leads to rebuildRows(), which compares each
 * parameter with the rows through applyAutomated() and then updates the view once. The add
 * button's menu comes in through setAutomated() and uses the same path. Clicks and selection
 * changes end in selectAutomatorOfRow(), which sends a change message so that a listening editor
 * can rebind. Rows hold only names, so findParameter() is the way back from a row to its
 * parameter.
 */
#include "effects/host/AutomationList.h"

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

namespace
{
constexpr int automationListAddIconNumber = 54;
constexpr int automationListMinimumPaintWidth = 50;

// Switches the parameter's automator off. One that was running leaves the
// parameter at its base value, not wherever the last swing put it.
void automationListDisable (MidiParam& param)
{
    auto* automator = param.getAutomator();
    // Has to be read before the automator is switched off, since the state beforehand decides
    // whether the base value is restored.
    const bool wasRunning = param.isAutomated();
    automator->setEnabled (false);

    if (wasRunning)
    {
        const auto base = automator->getBaseValue();
        // An inverted parameter takes the mirrored base: 0.3 is written as 0.7.
        param.setNormalisedValue (param.isInverted() ? 1.0f - base : base, true, 0.0);
    }
}

void automationListMenuFinished (int result, AutomationList* list)
{
    // The callback made by forComponent() passes null if the list was deleted while the menu was
    // open.
    if (list != nullptr)
        list->addMenuFinished (result);
}
} // namespace

AutomationList::AutomationList()
{
    MySharedData::ensureStyleSheet();

    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        auto& plus = sheet->getIcon (automationListAddIconNumber);
        addButton.setImages (&plus, nullptr, nullptr, nullptr, &plus);
    }

    addAndMakeVisible (addButton);
    addButton.addListener (this);
    addButton.setColour (juce::TextButton::buttonColourId, juce::Colours::yellow);
    addButton.setColour (StyleSheet::controlColorId, juce::Colours::yellow);
    addButton.setWantsKeyboardFocus (false);
    addButton.setToggleState (true, juce::dontSendNotification);

    setColour (juce::ListBox::outlineColourId, findColour (StyleSheet::outlineColorId));
    setModel (this);
    setOutlineThickness (1);
    setWantsKeyboardFocus (true);
}

AutomationList::~AutomationList()
{
    if (auto* p = plugin.get())
        p->removeChangeListener (this);

    // The list is its own model, so both links to this object are cut before its members and the
    // ListBox base are destroyed.
    addButton.removeListener (this);
    setModel (nullptr);
}

void AutomationList::setPlugin (InternalPlugin* newPlugin)
{
    // Allows calls from other threads. Waiting for the lock is given up when the calling thread is
    // told to exit, and then the old plugin stays bound.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());

    if (! mml.lockWasGained())
        return;

    // Unregistering before the pointer changes keeps the old plugin from notifying this list.
    // Setting the same plugin again also ends with a single registration.
    if (auto* old = plugin.get())
        old->removeChangeListener (this);

    plugin = newPlugin;

    if (newPlugin != nullptr)
        newPlugin->addChangeListener (this);

    rebuildRows();
}

MidiParam* AutomationList::findParameter (const juce::String& name) const
{
    // Names are compared at the length of ten used to store the rows; another length here could
    // miss a row. Where several parameters share a name, the first one stands for the row.
    if (auto* p = plugin.get())
        for (auto* param : p->parameters)
            if (param != nullptr && param->getName (10) == name)
                return param;

    return nullptr;
}

void AutomationList::rebuildRows()
{
    auto* p = plugin.get();

    if (p == nullptr)
        return;

    // One view update for the whole pass: it runs on every change message of the processor.
    const int count = p->getParameterCount();

    for (int i = 0; i < count; ++i)
    {
        auto* param = p->parameters[i];
        auto* automator = param != nullptr ? param->getExistingAutomator() : nullptr;
        // A parameter counts as automated only if its automator exists, has a target and is
        // enabled. An enabled automator without a target is therefore switched off by this pass.
        applyAutomated (i, automator != nullptr && automator->getTarget() != nullptr && automator->isEnabled());
    }

    updateView();
}

void AutomationList::setAutomated (int index, bool on)
{
    applyAutomated (index, on);
    updateView();
}

void AutomationList::applyAutomated (int index, bool on)
{
    auto* p = plugin.get();

    // An index of -1 empties the list and drops the selection, as does a missing plugin.
    if (p == nullptr || index == -1)
    {
        selectedAutomator = nullptr;
        rows.clear();
        selectedRow = -1;
    }

    if (p == nullptr)
        return;

    auto* param = p->parameters[index];

    if (param == nullptr)
        return;

    const auto name = param->getName (10);

    if (on)
    {
        param->getAutomator()->setEnabled (true);
        rows.addIfNotAlreadyThere (name);

        // With nothing selected yet, the automator comes from findParameter(), so it is the same
        // one a click on the row would give.
        if (selectedAutomator == nullptr)
        {
            selectedRow = rows.size() - 1;

            if (auto* first = findParameter (name))
                selectedAutomator = first->getAutomator();

            sendChangeMessage();
        }

        // Change messages are delivered later and pending ones are merged, so a rebuild that sends
        // many of them still reaches a listener as one callback.
        sendChangeMessage();
        return;
    }

    automationListDisable (*param);

    if (! rows.contains (name))
        return;

    // A row stands for every parameter of its name: it goes only when none of them is automated.
    for (auto* other : p->parameters)
        if (other != nullptr && other != param && other->getName (10) == name && other->isAutomated())
            return;

    rows.removeString (name);
}

void AutomationList::updateView()
{
    // The ListBox must know the new row count before a row is selected, as it checks the index
    // against that count. A selectedRow of -1 clears the selection, and resized() then moves the
    // add button to fit the rows.
    updateContent();
    selectRow (selectedRow, true, true);
    resized();
    repaint();
}

void AutomationList::selectAutomatorOfRow (int row)
{
    // An index outside the rows reads as an empty name. When no parameter matches, the previous
    // automator stays selected and no message is sent.
    if (auto* param = findParameter (rows[row]))
    {
        selectedAutomator = param->getAutomator();
        sendChangeMessage();
    }
}

//==============================================================================
juce::PopupMenu AutomationList::createAddMenu()
{
    juce::PopupMenu menu;
    auto* p = plugin.get();

    if (p == nullptr)
        return menu;

    const auto& hostParameters = p->getParameters();
    // The fixed saturation gives even grey text a hue, so that the rotation for each section
    // shows.
    const auto itemColour = findColour (StyleSheet::textColorId).withSaturation (0.5f);
    juce::String previousGroup;
    int sections = 0;

    for (int i = 0; i < hostParameters.size(); ++i)
    {
        const auto name = hostParameters[i]->getName (10);
        const auto group = p->getGroupName (i);

        if (group.isEmpty())
        {
            // IDs start at 1 because 0 reports a dismissed menu: parameter 4 gets ID 5, and
            // addMenuFinished() takes the 1 off again. The index is later used on p->parameters,
            // so that array must have the same order as getParameters().
            menu.addItem (i + 1, name);
        }
        else
        {
            // A header appears whenever the group differs from that of the parameter before, so a
            // group split by other parameters gets more than one. Each header turns the hue by a
            // tenth, and the colours repeat after ten.
            if (group != previousGroup)
            {
                menu.addSectionHeader (group);
                ++sections;
            }

            juce::PopupMenu::Item item (name);
            item.itemID = i + 1;
            item.colour = itemColour.withRotatedHue ((float) sections / 10.0f);
            menu.addItem (item);
        }

        previousGroup = group;
    }

    return menu;
}

void AutomationList::addMenuFinished (int result)
{
    if (result <= 0)
        return;

    setAutomated (result - 1, true);
    // A new name is appended, so the last row is the one just added. Selecting it moves
    // selectedAutomator there even if another was selected before.
    selectRow (getNumRows() - 1, true, true);
}

void AutomationList::buttonClicked (juce::Button*)
{
    if (plugin == nullptr)
        return;

    createAddMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton),
                                   juce::ModalCallbackFunction::forComponent (automationListMenuFinished, this));
}

void AutomationList::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == plugin.get())
        rebuildRows();
}

//==============================================================================
int AutomationList::getNumRows()
{
    return rows.size();
}

void AutomationList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // ListBox may ask for rows past the end to fill its visible area.
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;

    const auto text = findColour (StyleSheet::textColorId);
    const auto mixed = text.interpolatedWith (findColour (StyleSheet::accentColorId), 0.5f);

    if (rowIsSelected)
    {
        g.setColour (mixed.withBrightness (0.2f));
        g.fillRect (0, 0, width, height);
    }

    auto colour = rowIsSelected ? mixed.withBrightness (0.8f) : text;

    // A light theme: darker text.
    if (findColour (StyleSheet::seedColorId).getBrightness() >= 0.5f)
        colour = colour.withBrightness (0.66f);

    g.setColour (colour);
    g.drawText (rows[row], 10, 0, width - 20, height, juce::Justification::centredLeft, false);
}

void AutomationList::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // A click on the row that is already selected brings no selectedRowsChanged(), so the
    // automator is chosen here as well. Taking the focus lets the delete key reach the list.
    selectedRow = row;
    selectAutomatorOfRow (row);
    grabKeyboardFocus();
}

void AutomationList::selectedRowsChanged (int)
{
    selectedRow = juce::ListBox::getSelectedRow (0);
    selectAutomatorOfRow (selectedRow);
}

void AutomationList::deleteKeyPressed (int row)
{
    if (row < 0)
        return;

    // Until another row is chosen, the next updateView() then clears the selection instead of
    // selecting whatever row moved into this place.
    selectedRow = -1;
    const auto name = rows[row];

    if (auto* param = findParameter (name))
        automationListDisable (*param);

    rows.remove (row);
    updateContent();
    repaint();
}

//==============================================================================
void AutomationList::paint (juce::Graphics& g)
{
    setColour (juce::ListBox::outlineColourId, findColour (StyleSheet::outlineColorId));

    if (getWidth() >= automationListMinimumPaintWidth)
        juce::ListBox::paint (g);
}

void AutomationList::paintOverChildren (juce::Graphics& g)
{
    juce::ListBox::paintOverChildren (g);
    drawLightedPanel (g, *this);
    drawEdgeShade (g, *this);

    if (rows.isEmpty())
    {
        // The cast picks the overload with a 0 to 255 scale; 0xb2 is 178, about 70 % opaque.
        g.setColour (findColour (StyleSheet::textColorId).withAlpha ((juce::uint8) 0xb2));
        g.setFont (juce::Font (14.0f, juce::Font::italic));
        g.drawText ("Add Automation", juce::Rectangle<int> (5, 4, getWidth() - 10, getHeight() - 4),
                    juce::Justification::centred, true);
    }
}

void AutomationList::resized()
{
    juce::ListBox::resized();

    const int w = getWidth(), h = getHeight();

    // An empty list has the button above the centred hint; otherwise it sits at the right, just
    // below the last row. Three rows of height 22 put it at y = 70.
    if (rows.isEmpty())
        addButton.setBounds (w / 2 - 7, h / 2 - addButtonSize - 8, addButtonSize, addButtonSize);
    else
        addButton.setBounds (w - addButtonSize - 4, rows.size() * getRowHeight() + 4, addButtonSize, addButtonSize);
}
