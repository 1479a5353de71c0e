/*
 * Shows an effect host's sections as columns of buttons and swaps them for the one section the
 * user opens. A click runs from buttonClicked to the host, which creates the component for that
 * index, and on to openSection, which takes ownership; closeSection destroys it and the buttons
 * return. The section pointer decides the view: null means buttons, and resized, keyPressed and
 * getTooltip branch on it. Opening and closing therefore change the pointer first and call resized
 * afterwards.
 */
#include "effects/host/ControlsContainer.h"

#include "effects/host/EffectsHost.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Button.h"

namespace
{
// Copies the colours set on one component to another.
void controlsContainerCopyColours (juce::Component& from, juce::Component& to)
{
    auto& props = from.getProperties();

    for (int i = 0; i < props.size(); ++i)
    {
        const auto key = props.getName (i).toString();

        // JUCE's setColour stores a colour as a property with this prefix. Colours that come only
        // from the look and feel have no such property and are not copied.
        if (key.startsWith ("jcclr_"))
            to.getProperties().set (props.getName (i), props.getValueAt (i));
    }

    to.repaint();
}
} // namespace

ControlsContainer::ControlsContainer (EffectsHost* host)
    : DynamicControl ("Controls", host)
{
    setName ("Control");
    setColorShift (0.1f, 1.06f);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    addKeyListener (this);

    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        closeButton.setImages (&sheet->folderIcon);

    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                   | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    closeButton.setAlwaysOnTop (true);
    closeButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (closeButton);
    closeButton.addListener (this);

    if (enableButton != nullptr)
        enableButton->setVisible (false);

    if (host != nullptr)
    {
        const auto names = host->getSectionNames();
        const auto base = findColour (StyleSheet::controlColorId).withSaturation (0.2f);

        for (int i = 0; i < names.size(); ++i)
        {
            auto* button = sectionButtons.add (std::make_unique<juce::TextButton> (names[i]));
            button->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
            button->addListener (this);
            button->setWantsKeyboardFocus (false);
            // Each section turns the hue 0.02 further, so section 5 sits a tenth of the colour
            // circle from the base. A button that is off shows the same hue at 80 % brightness.
            const auto hue = base.withRotatedHue (0.02f * (float) i);
            button->setColour (juce::TextButton::buttonColourId,
                               hue.withBrightness (juce::jmin (1.0f, hue.getBrightness() * 0.8f)));
            button->setColour (juce::TextButton::buttonOnColourId, hue);
            addAndMakeVisible (button);
        }
    }

    referencer->addChangeListener (this);
    // Comes after the buttons are added, because the resized it triggers lays them out and then
    // replaces the 120 by the width their columns need.
    setSize (120, 150);
}

ControlsContainer::~ControlsContainer()
{
    referencer->removeChangeListener (this);
    section.reset();
    sectionButtons.clear();
}

void ControlsContainer::openSection (juce::Component* component)
{
    if (component == nullptr)
        return;

    setComponentID (component->getName());
    setName (component->getName());
    component->setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    component->setWantsKeyboardFocus (true);

    if (section != nullptr)
        removeChildComponent (section.get());

    // The row owns the component from here on, so it must come from new and the caller must not
    // delete it.
    section.reset (component);
    addAndMakeVisible (component);
    setSize (component->getWidth() + 25, getHeight());
    controlsContainerCopyColours (*this, *component);
    // setSize calls resized only when the size really changes; this call places the section when
    // the row already had that width.
    resized();
}

void ControlsContainer::closeSection()
{
    if (section != nullptr)
    {
        removeChildComponent (section.get());
        section.reset();
    }

    setName ("Control");
    resized();
    repaint();
}

void ControlsContainer::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
    {
        closeSection();
        return;
    }

    // The cast serves only the pointer comparison. Buttons were added in the order of the host's
    // section names, so the position is also the section index.
    const int index = sectionButtons.indexOf (static_cast<juce::TextButton*> (button));

    if (index < 0)
        return;

    if (auto* host = referencer->getEffectsHost())
        openSection (host->createSectionComponent (index));
}

bool ControlsContainer::keyPressed (const juce::KeyPress& key, juce::Component* originator)
{
    if (originator != this || ! isPlainDeleteKey (key))
        return false;

    // The first Delete closes an open section, the next removes the row. removeSelf may delete
    // this object, so no member may be touched after it.
    if (section != nullptr)
        closeSection();
    else
        removeSelf();

    return true;
}

juce::String ControlsContainer::getTooltip()
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (section.get()))
        return client->getTooltip();

    return "Dynamic Control\n select a control to view";
}

void ControlsContainer::resized()
{
    DynamicControl::resized();

    const int w = getWidth();
    const int h = getHeight();

    if (section == nullptr)
    {
        const int n = sectionButtons.size();

        if (n == 0)
            return;

        closeButton.setSize (0, 0);
        // With h = 150 and 8 sections, 150 / 8 = 18 is raised to 20, giving c = 126 / 20 = 6 rows
        // of 21 px. Button 7 then lands in column 1, row 1, at x = 90, y = 41.
        const int a0 = juce::jlimit (20, 25, h / n);
        // Below about 45 px not even one row fits: keep one, as low as it comes.
        const int c = juce::jmax (1, (h - 24) / a0);
        const float a = (float) (h - 24) / (float) c;

        for (int i = 0; i < n; ++i)
        {
            auto* button = sectionButtons[i];
            button->setBounds ((i / c) * buttonWidth + 20, (int) ((float) (i % c) * a + 20.0f), buttonWidth, juce::jmax (0, (int) a));
            button->setVisible (w > 50);
        }

        // This re-enters resized once; the second pass asks for the same width, which ends the
        // recursion. A row folded to 25 px or less keeps its width.
        if (w > 25)
            setSize (sectionButtons.getLast()->getRight() + 20, h);

        return;
    }

    closeButton.setBounds (w - 14, 2, 12, 12);
    section->setBounds (20, 20, w - 30, h - 25);

    if (w > 50 && w < section->getWidth() + 25)
        setSize (section->getWidth() + 20, h);

    for (auto* button : sectionButtons)
        button->setVisible (false);
}
