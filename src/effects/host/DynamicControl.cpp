/*
 * Provides the common behaviour of a row in an effect host's list: panel drawing, a resize corner,
 * an optional enable button, and removal by key. Both constructors pass through setUp, which
 * registers the row as a listener to its own mouse events and, on request, its own keys. Presses
 * go to the host found through referencer, while Delete leads to removeSelf, which hands over to
 * onRemove or deletes the row. PluginRow builds on this for one slot and remembers the host of the
 * effect it found there.
 */
#include "effects/host/DynamicControl.h"

#include "core/MidiParam.h"
#include "effects/host/EffectPanel.h"
#include "effects/host/EffectsHost.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Button.h"

namespace
{
constexpr float dynamicControlQuarterTurn = -1.57f;
} // namespace

DynamicControl::DynamicControl (const juce::String& name)
    : referencer (new EffectsReferencer()), resizer (this, &constrainer)
{
    const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());
    // The limits bind only drags of the resize corner. setSize goes past them, which is how
    // PluginRow can start 20 px wide.
    constrainer.setSizeLimits (200, 100, 500, 300);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setColorShift (-0.3f, 1.05f);
    setUp (name, true);
    setSize (400, 100);
}

DynamicControl::DynamicControl (const juce::String& name, EffectsHost* host)
    : referencer (new EffectsReferencer (host)), resizer (this, &constrainer)
{
    const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());
    constrainer.setSizeLimits (200, 120, 600, 400);
    setColorShift (-0.05f, 1.01f);
    // No key listener is added here; a subclass that wants Delete registers itself, as
    // ControlsContainer does.
    setUp (name, false);
    setSize (400, 100);
}

void DynamicControl::setUp (const juce::String& name, bool listensToKeys)
{
    setName (name);
    setComponentID (name);
    // true includes nested children, so a press on a child reaches the row as well. It also makes
    // the row's own presses arrive twice, which mouseDown filters.
    addMouseListener (this, true);
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    resizer.setWantsKeyboardFocus (false);
    addAndMakeVisible (resizer);

    if (listensToKeys)
        addKeyListener (this);
}

DynamicControl::~DynamicControl()
{
    // Has no effect when no key listener was added, and also covers one added by a subclass.
    removeKeyListener (this);
    removeMouseListener (this);
    enableButton.reset();
    // Weak references to the row read null from here on, before its members are destroyed.
    masterReference.clear();
}

// May be called again: the old button leaves the row before it is replaced. The final resized is
// needed because a new button has no bounds yet.
void DynamicControl::setEnableParameter (MidiParam* param)
{
    if (enableButton != nullptr)
        removeChildComponent (enableButton.get());

    enableButton = std::make_unique<TH_Button> (param);
    enableButton->setMidiParam (param);
    enableButton->setColour (juce::TextButton::buttonColourId, juce::Colours::goldenrod.withAlpha ((juce::uint8) 0));
    enableButton->setColour (juce::TextButton::buttonOnColourId, juce::Colours::goldenrod.withAlpha ((juce::uint8) 191));
    enableButton->setAlwaysOnTop (true);
    enableButton->setVisible (true);
    enableButton->setName ("enable");
    addChildComponent (enableButton.get());
    resized();
}

EffectsHost* DynamicControl::getEffectsHost()
{
    return referencer->getEffectsHost();
}

void DynamicControl::mouseDown (const juce::MouseEvent& e)
{
    // The row listens to itself as well as to its children, so a press on the
    // row arrives twice: the host hears of each press once.
    if (e.originalComponent == lastPressSource && e.eventTime == lastPressTime)
        return;

    lastPressSource = e.originalComponent;
    lastPressTime = e.eventTime;

    if (auto* host = referencer->getEffectsHost())
        host->focusOwner();
}

// Key code 8 counts as delete too. With Shift, Ctrl or Alt held the answer is false, so such
// combinations never remove a row.
bool DynamicControl::isPlainDeleteKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool deleteKey = key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == 8;
    return deleteKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
}

void DynamicControl::removeSelf()
{
    if (onRemove)
    {
        // The handler may delete this row and onRemove with it; the local copy keeps the running
        // function alive.
        auto handler = onRemove;
        handler (*this);
        return;
    }

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    // Without a handler the row owns itself, so it must have been created with new, and callers
    // must not touch it afterwards.
    delete this;
}

bool DynamicControl::keyPressed (const juce::KeyPress& key, juce::Component* originator)
{
    if (originator == this && isPlainDeleteKey (key))
        removeSelf();

    return false;
}

void DynamicControl::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // A folded row, such as PluginRow at 20 px, has no room for the corner and hides it.
    resizer.setVisible (w >= 50 && h >= 50);
    resizer.setBounds (w - 12, h - 12, 12, 12);

    if (enableButton != nullptr)
        enableButton->setBounds (2, 2, 16, 16);

    repaint();
}

void DynamicControl::paint (juce::Graphics& g)
{
    shiftColors();
    drawGradientPanel (g, *this);
    g.setColour (findColour (StyleSheet::labelColorId));

    const int w = getWidth();
    const int h = getHeight();
    auto* host = referencer->getEffectsHost();

    // Turns a strip along the bottom edge about (10, h - 10) so that it runs up the left edge. At
    // h = 150 the strip x 2 to 132, y 130 to 150 becomes x 0 to 20, y 18 to 148. The saved state
    // undoes the transform for later drawing.
    auto drawTurned = [&] (const juce::String& text)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::rotation (dynamicControlQuarterTurn, 10.0f, (float) h - 10.0f));
        g.drawText (text, juce::Rectangle<int> (2, h - 20, h - 20, 20), juce::Justification::centred, false);
    };

    if (w > 20)
    {
        g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::italic));
        g.drawText (getName(), juce::Rectangle<int> (20, 4, 100, 15), juce::Justification::centredLeft, false);

        if (host != nullptr)
        {
            g.setFont (juce::Font (12.0f));
            drawTurned (referencer->getHostName());
        }

        return;
    }

    const auto text = getName().isNotEmpty() ? getName() : referencer->name.toString();
    g.setFont (juce::Font (12.0f));

    // At 20 px or less the turned strip, h - 20 long, would have no length, so the text is drawn
    // level.
    if (h > 20)
        drawTurned (text);
    else
        g.drawText (text, juce::Rectangle<int> (0, 0, w, 20), juce::Justification::centred, false);
}

//==============================================================================
PluginRow::PluginRow (const juce::String& name, PluginReferencer* slotToShow)
    : DynamicControl (name), slot (slotToShow),
      slotHost (slotToShow != nullptr && slotToShow->effect != nullptr ? slotToShow->effect->owner : nullptr)
{
    setColorShift (-0.02f, 1.0f);
    // Replaces the base's 400 by 100, so the row starts folded and paint takes its narrow branch.
    setSize (20, 150);

    if (slot != nullptr)
        slot->addChangeListener (this);
}

PluginRow::~PluginRow()
{
    // Pairs with the constructor; otherwise the slot would go on notifying a destroyed row.
    if (slot != nullptr)
        slot->removeChangeListener (this);

    slot = nullptr;
}

EffectsHost* PluginRow::getEffectsHost()
{
    // Null when the row was built without a slot or with a slot that held no effect.
    return slotHost.get();
}
