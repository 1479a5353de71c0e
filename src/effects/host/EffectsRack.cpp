/*
 * Lays out four slot panels in equal columns and keeps them bound to the slots of whichever host
 * the referencer points at. The constructor binds them once; after that each change message from
 * the referencer runs bindPanels again, which adds missing slots first.
 */
#include "effects/host/EffectsRack.h"

EffectsRack::EffectsRack (EffectsHost* host)
    : referencer (new EffectsReferencer())
{
    referencer->setEffectsHost (host);

    setName ("Effects Rack");
    setComponentID ("Control" + juce::String (5));
    setInterceptsMouseClicks (false, true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (false);

    for (int i = 0; i < numPanels; ++i)
        addAndMakeVisible (panels.add (std::make_unique<EffectPanel> (host != nullptr ? host->getSlot (i) : nullptr)));

    referencer->addChangeListener (this);
    // Done by hand, because the rack started listening only after the referencer had been given
    // its host.
    bindPanels();
    setSize (400, 200);
}

EffectsRack::~EffectsRack()
{
    referencer->removeChangeListener (this);
    panels.clear();
}

void EffectsRack::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == referencer.get())
        bindPanels();
}

void EffectsRack::bindPanels()
{
    auto* host = referencer->getEffectsHost();

    if (host == nullptr)
        return;

    for (int i = panels.size(); --i >= 0;)
    {
        while (host->getNumSlots() <= i && host->getNumSlots() < EffectsHost::maxSlots)
        {
            const int before = host->getNumSlots();
            host->addSlot();

            if (host->getNumSlots() == before)
                break; // no message loop, or the host is full
        }

        // If no slot could be added, the panel keeps the one it has.
        if (auto* slot = host->getExistingSlot (i))
            panels[i]->setSlot (slot);
    }
}

void EffectsRack::resized()
{
    const int n = panels.size();

    if (n == 0)
        return;

    const float columnWidth = (float) getWidth() / (float) n;

    // Positions are rounded down from the exact width: at 402 pixels the columns start at 0, 100,
    // 201 and 301.
    for (int i = 0; i < n; ++i)
        panels[i]->setBounds ((int) ((float) i * columnWidth), 0, (int) columnWidth, getHeight());
}
