#include "ui/editor/Screen.h"

namespace
{
// Every overlay alive, message thread only.
juce::Array<Screen*> screenOpenScreens;

juce::Rectangle<int> screenUserArea()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();

    if (const auto* primary = displays.getPrimaryDisplay())
        return primary->userArea;

    if (! displays.displays.isEmpty())
        return displays.displays.getReference (0).userArea;

    return {};
}
} // namespace

Screen::Screen (juce::Component* contentToShow)
    : content (contentToShow)
{
    screenOpenScreens.add (this);

    if (content == nullptr)
        return;

    addAndMakeVisible (content);
    content->addComponentListener (this);

    content->toFront (true);
    content->setAlwaysOnTop (true);
    content->setVisible (true);

    if (content->getWidth() == 0)
        content->setSize (defaultContentWidth, defaultContentHeight);

    centreContent();
    content->setRepaintsOnMouseActivity (true);

    setVisible (true);
    setOpaque (false);
    setAlwaysOnTop (true);
    toFront (false);
    setInterceptsMouseClicks (true, true);

    setBounds (screenUserArea());
    addToDesktop (juce::ComponentPeer::windowIsTemporary);

    centreContent();
    repaint();

    // The panel asked for the focus before it was on the desktop; now it can
    // have it (or the overlay, when nothing in it takes keys), so Escape reaches it.
    setWantsKeyboardFocus (true);
    content->grabKeyboardFocus();
}

Screen::~Screen()
{
    screenOpenScreens.removeFirstMatchingValue (this);

    if (content != nullptr)
    {
        content->removeComponentListener (this);
        // Only a panel still held here: one taken out while hidden (no
        // childrenChanged told us) belongs to its new place.
        std::unique_ptr<juce::Component> toDelete (isParentOf (content) ? content : nullptr);
        content = nullptr; // the removal below must not read as the panel leaving
    }
}

void Screen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (overlayColour));
}

void Screen::resized()
{
    centreContent();
    repaint();
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    // The panel and its children take their own presses.
    pressedOnDimmedArea = e.eventComponent == this;
}

void Screen::mouseUp (const juce::MouseEvent& e)
{
    // Closed on the release, not the press: a window gone while the button is
    // held never hears of its release, and the framework would then take the
    // next press in another window for the drag going on, losing that click.
    if (pressedOnDimmedArea && e.eventComponent == this)
        delete this;
}

bool Screen::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;

    delete this;
    return true;
}

void Screen::childrenChanged()
{
    if (content != nullptr && ! isParentOf (content))
        forgetContentAndDelete(); // the panel lives on with its new owner
}

void Screen::componentVisibilityChanged (juce::Component& component)
{
    if (&component == content)
        delete this;
}

void Screen::componentBeingDeleted (juce::Component& component)
{
    if (&component == content)
        forgetContentAndDelete();
}

void Screen::forgetContentAndDelete()
{
    content->removeComponentListener (this);
    content = nullptr;
    delete this;
}

void Screen::centreContent()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds().withSizeKeepingCentre (content->getWidth(), content->getHeight()));
}

juce::Array<Screen*> Screen::getOpenScreens()
{
    return screenOpenScreens;
}

void Screen::deleteAllScreens()
{
    // Deleting one overlay never deletes another, but check anyway: the list is
    // what holds the truth.
    for (auto* screen : juce::Array<Screen*> (screenOpenScreens))
        if (screenOpenScreens.contains (screen))
            delete screen;
}
