/*
 * Shows one effect slot and lets the user load, enable, view and play it. The slot's change
 * message leads to refresh(), which updates the knob links and button states and then lays the
 * panel out again by its size. The list layout makes knobs as room allows, and the other layouts
 * reuse them. Choices from the menu or from a drop go to the slot, not to the panel. The panel and
 * its selector listen to the slot, so both must leave its listener list before they are destroyed.
 */
#include "effects/host/EffectPanel.h"

#include "browser/PresetBrowserLayout.h"
#include "core/MidiParam.h"
#include "effects/host/EffectMenu.h"
#include "effects/host/PluginWindow.h"
#include "plugin/MySharedData.h"
#include "ui/editor/Screen.h"
#include "ui/look/Painters.h"
#include "ui/look/SettingsWindow.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Button.h"
#include "ui/look/TH_Slider.h"
#include "ui/look/ViewPainters.h"

namespace
{
constexpr float effectPanelHuePerPixel = 1.0f / 15000.0f;

// Brightness is capped at 1, the top of JUCE's range: 0.8 times 1.3 would be 1.04 and becomes 1.
juce::Colour effectPanelBrighter (juce::Colour c, float factor)
{
    return c.withBrightness (juce::jmin (1.0f, c.getBrightness() * factor));
}

// Null when the default look-and-feel is of another class; callers must then do without the icons.
StyleSheet* effectPanelStyleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}
} // namespace

void drawGradientPanel (juce::Graphics& g, juce::Component& c)
{
    const float w = (float) c.getWidth();
    const float h = (float) c.getHeight();
    // The hue turns further on larger components: 300 by 200 gives 500 / 15000, about 0.033 of the
    // colour circle.
    const float k = (w + h) * effectPanelHuePerPixel;

    auto a = c.findColour (StyleSheet::panelColorId);
    auto b = c.findColour (StyleSheet::outlineColorId);
    // Taken before the brightening below, so hovering lights the top-left corner and fades towards
    // the unlit colour at the bottom right.
    auto a2 = a.withRotatedHue (k);
    auto b2 = b.withRotatedHue (k);

    // The argument true counts the children too, so the panel stays lit while the pointer is over
    // one of its knobs.
    if (c.isMouseOverOrDragging (true))
    {
        a = effectPanelBrighter (a, 1.3f);
        b = effectPanelBrighter (b, 1.3f);
    }

    if (c.isOnDesktop())
    {
        a = effectPanelBrighter (a, 1.5f);
        b = effectPanelBrighter (b, 1.5f);
        b2 = effectPanelBrighter (b2, 1.5f);
    }

    g.setGradientFill (juce::ColourGradient (a, 0.0f, 0.0f, a2, w, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setGradientFill (juce::ColourGradient (b, 0.0f, 0.0f, b2, w, h, false));
    // Inset by one pixel so that the stroke, which is centred on its path, is not clipped at the
    // edges.
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.0f);
}

//==============================================================================
EffectSelector::EffectSelector (PluginReferencer::Ptr slotToShow, std::shared_ptr<MySharedData> sharedDataToUse)
    : slot (std::move (slotToShow)), sharedData (std::move (sharedDataToUse))
{
    // The broadcaster keeps a plain pointer to its listener, so the destructor has to undo this.
    if (slot != nullptr)
        slot->addChangeListener (this);
}

EffectSelector::~EffectSelector()
{
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

void EffectSelector::mouseDown (const juce::MouseEvent&)
{
    // A null slot is acceptable here: the menu still opens and can change the sort method, and
    // handleResult() drops an effect choice.
    if (sharedData != nullptr)
        EffectMenu::show (*this, slot, *sharedData);
}

juce::String EffectSelector::getDisplayedText() const
{
    if (slot == nullptr)
        return " - ";

    if (slot->effect == nullptr)
        return "<load>";

    if (auto* processor = slot->effect->getProcessor(); processor != nullptr && slot->effect->hostsProcessor())
        return processor->getName();

    return "Effect";
}

void EffectSelector::paint (juce::Graphics& g)
{
    shiftColors();
    const int w = getWidth();
    const int h = getHeight();

    g.setColour (findColour (StyleSheet::backgroundColorId));
    g.fillRect (1, 1, juce::jmax (0, w - 2), juce::jmax (0, h - 2));

    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (juce::Font ((float) h - 3.0f));
    // The square of side h at the right is left for the chooser arrows: 100 by 17 gives a text
    // width of 83.
    const juce::Rectangle<int> area (3, 2, w - h, h - 4);
    const auto text = getDisplayedText();
    const bool named = slot != nullptr && slot->effect != nullptr;

    if (named)
        g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::italic));

    // A processor's name may be squeezed to half its width to fit; the fixed texts are drawn at
    // their normal width.
    if (named && text != "Effect")
        g.drawFittedText (text, area, juce::Justification::centredLeft, 1, 0.5f);
    else
        g.drawText (text, area, juce::Justification::centredLeft, false);

    drawChooserArrows (g, juce::Rectangle<float> ((float) (w - h), 0.0f, (float) h, (float) h),
                       findColour (StyleSheet::textColorId));
}

//==============================================================================
XY_EffectPad::XY_EffectPad (MidiParam* x, MidiParam* y) : xParam (x), yParam (y) {}

// Turns a position inside the pad into two values. The size is taken as at least 1, so a pad
// without bounds does not divide by zero, and a drag that leaves the pad holds the nearest edge
// value. Y is turned over because screen coordinates grow downwards: at height 100, y = 25 gives
// 0.75.
void XY_EffectPad::setFromPosition (juce::Point<float> position)
{
    const float w = (float) juce::jmax (1, getWidth());
    const float h = (float) juce::jmax (1, getHeight());

    if (xParam != nullptr)
        xParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, position.x / w), true, 0.0);

    if (yParam != nullptr)
        yParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, 1.0f - position.y / h), true, 0.0);
}

// Both gestures open before the first value is written and close in mouseUp(), so every value set
// by a drag lies between the two calls. Either parameter may be null, and the other axis still
// works.
void XY_EffectPad::mouseDown (const juce::MouseEvent& e)
{
    if (xParam != nullptr)
        xParam->beginGesture();

    if (yParam != nullptr)
        yParam->beginGesture();

    setFromPosition (e.position);
    repaint();
}

void XY_EffectPad::mouseDrag (const juce::MouseEvent& e)
{
    setFromPosition (e.position);
    repaint();
}

void XY_EffectPad::mouseUp (const juce::MouseEvent&)
{
    if (xParam != nullptr)
        xParam->endGesture();

    if (yParam != nullptr)
        yParam->endGesture();
}

void XY_EffectPad::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::deepBackgroundColorId));

    const float x = xParam != nullptr ? xParam->getValue() : 0.0f;
    const float y = yParam != nullptr ? yParam->getValue() : 0.0f;
    // The hue shift runs from 0.3 with both values at 0 to 0.6 with both at 1.
    const auto c = findColour (StyleSheet::accentColorId).withRotatedHue (0.3f + 0.2f * x + 0.1f * y);
    // The reverse of setFromPosition(): at height 100, a value of 0.75 puts the spot at y = 25.
    const juce::Point<float> p (x * (float) getWidth(), (1.0f - y) * (float) getHeight());

    // The gradient is radial, so its second point sets the radius: the fade reaches its faintest
    // at the distance from the spot to the top-left corner.
    g.setGradientFill (juce::ColourGradient (c, p, c.withAlpha ((juce::uint8) 26), {}, true));
    g.fillAll();

    const juce::Rectangle<float> spot (p.x - 2.0f, p.y - 2.0f, 4.0f, 4.0f);
    g.setColour (c.withAlpha ((juce::uint8) 128));
    g.fillRect (spot);
    g.setColour (c);
    g.drawRect (spot, 1.0f);

    drawLitEdges (g, *this);
    drawLightedPanel (g, *this);
}

//==============================================================================
EffectPanel::EffectPanel (PluginReferencer::Ptr slotToShow)
    : slot (std::move (slotToShow)),
      selector (slot, slot != nullptr ? slot->sharedData : nullptr),
      enableButton (std::make_unique<TH_Button> (slot != nullptr ? &slot->effect->enabledParam : nullptr)),
      sharedData (slot != nullptr ? slot->sharedData : nullptr),
      pad (slot != nullptr ? slot->getParameterById (0) : nullptr,
           slot != nullptr ? slot->getParameterById (1) : nullptr)
{
    auto* sheet = effectPanelStyleSheet();

    viewButton.setButtonText ("viewPlugin");
    viewButton.setTooltip ("View plugin controls and UI");
    viewButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    viewButton.setAlwaysOnTop (true);
    viewButton.setWantsKeyboardFocus (false);
    viewButton.setColour (StyleSheet::controlColorId, juce::Colours::transparentBlack);

    presetsButton.setTooltip ("browse presets");
    presetsButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    presetsButton.setColour (StyleSheet::controlColorId, juce::Colours::transparentBlack);

    if (sheet != nullptr)
    {
        viewButton.setImages (&sheet->windowIcon);
        presetsButton.setImages (&sheet->searchIcon);
        // 17 pixels hold no name: the effect's power symbol.
        enableButton->useIconsWhenNone (sheet->powerIcon, &sheet->powerOnIcon);
    }

    setName ("Effects");
    setWantsKeyboardFocus (true);
    // Also delivers the children's mouse events, so entering or leaving a child repaints the
    // background, whose brightness depends on hovering over children.
    addMouseListener (this, true);

    addAndMakeVisible (selector);
    addAndMakeVisible (*enableButton);
    addAndMakeVisible (pad);
    addAndMakeVisible (viewButton);
    addAndMakeVisible (presetsButton);

    viewButton.addListener (this);
    presetsButton.addListener (this);

    if (slot != nullptr)
        slot->addChangeListener (this);

    // Runs resized(), so the children must exist by now. With a slot, 50 by 200 has a ratio of
    // 0.25 and takes the list layout, which makes the first knobs.
    setSize (50, 200);
    // Without a slot resized() returns at once, so this call is what disables the buttons.
    refreshControls();
}

EffectPanel::~EffectPanel()
{
    removeMouseListener (this);

    if (slot != nullptr)
        slot->removeChangeListener (this);
}

// Null is ignored and the panel keeps its present slot. The listener is removed before the
// assignment, because that may release the panel's reference to the old slot.
void EffectPanel::setSlot (PluginReferencer* newSlot)
{
    if (newSlot == nullptr)
        return;

    if (slot != nullptr)
        slot->removeChangeListener (this);

    slot = newSlot;
    slot->addChangeListener (this);
    refresh();
}

// Brings knobs and buttons in line with the slot. It also runs from layOutList() for each knob
// made there, so it must not lay anything out itself, or the two would call each other.
void EffectPanel::refreshControls()
{
    const bool hasEffect = slot != nullptr && slot->effect->hostsProcessor();

    for (auto* knob : knobs)
    {
        knob->linkedObject = slot != nullptr ? slot->effect.get() : nullptr;

        if (! hasEffect)
        {
            knob->setSliderName ("-");
            knob->showNameLabel();
        }
    }

    enableButton->setEnabled (hasEffect);
    presetsButton.setEnabled (hasEffect);
    viewButton.setEnabled (hasEffect);
}

void EffectPanel::refresh()
{
    refreshControls();
    resized();
    repaint();
}

void EffectPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (slot != nullptr && source == slot.get())
        refresh();
}

void EffectPanel::buttonClicked (juce::Button* button)
{
    if (slot == nullptr || ! slot->effect->hostsProcessor())
        return;

    auto* processor = slot->effect->getProcessor();

    if (processor == nullptr)
        return;

    if (button == &viewButton)
    {
        PluginWindow::getWindowFor (processor);
    }
    else if (button == &presetsButton)
    {
        // Only an internal plugin has a preset browser; for other processors the click does
        // nothing.
        if (auto* internal = slot->effect->getInternalPlugin())
            new Screen (new SettingsWindow (processor->getName() + " Presets", new PresetBrowserLayout (internal)));
    }
}

bool EffectPanel::isListShape() const
{
    // Keeps a panel without height out of the division.
    if (getHeight() <= 0)
        return false;

    const double ratio = (double) getWidth() / (double) getHeight();
    return ratio < 0.5 || ratio > 1.5;
}

void EffectPanel::resized()
{
    if (slot == nullptr)
        return;

    // Tested before the ratio, so a height of 0 never reaches the division below.
    if (getHeight() < 100)
    {
        layOutCompact();
        return;
    }

    const double ratio = (double) getWidth() / (double) getHeight();

    if (ratio < 0.5 || ratio > 1.5)
        layOutList();
    else if (ratio > 0.5 && ratio < 1.5)
        layOutPad();
}

void EffectPanel::layOutCompact()
{
    const int w = getWidth();
    selector.setBounds (2, 0, w - 4, 15);
    enableButton->setVisible (false);
    presetsButton.setVisible (false);
    viewButton.setVisible (false);

    // This layout makes no knobs of its own; it shows the first one if the list layout has already
    // made it.
    if (! knobs.isEmpty())
        knobs[0]->setBounds (0, 15, w, w);
}

void EffectPanel::layOutList()
{
    const int w = getWidth();
    const int h = getHeight();

    selector.setBounds (2, 4, w - 4, 15);
    const int y = selector.getBottom() + 2;
    const int bw = (w - 8) / 3;
    const int bh = selector.getWidth() / 4;
    enableButton->setBounds (4, y, bw, bh);
    presetsButton.setBounds ((w - 8) / 3 + 4, y, bw, bh);
    viewButton.setBounds (2 * (w - 8) / 3 + 4, y, bw, bh);

    const int top = enableButton->getBottom() + 4;
    const int room = h - top;
    const float size = juce::jlimit (20.0f, 45.0f, 0.75f * (float) w);
    // Counts the knobs that fit, up to maxKnobs. At 50 by 200, top is 36 and room 164; size is
    // 37.5, so 160 / 41.5 gives 3 knobs.
    const int n = juce::jlimit (0, maxKnobs, (int) ((float) (room - 4) / (size + 4.0f)));

    if (n > 0)
    {
        // This is the height of a knob, with 4 pixels left between neighbours. With room 164 and 3
        // knobs it is about 50.7, which puts them at 36, 90 and 145.
        const float gap = (float) (room - 4 * n) / (float) n;

        for (int k = 0; k < n; ++k)
        {
            // k rises by one each time, so a new knob lands at index k and keeps parameter k for
            // good. The slot is not null here, as resized() has checked it.
            if (k >= knobs.size())
            {
                auto* knob = knobs.add (std::make_unique<TH_Slider> (slot->getParameterById (k)));
                addAndMakeVisible (knob);
                refreshControls();
            }

            knobs[k]->setVisible (true);
            knobs[k]->setBounds (8, (int) ((float) k * (gap + 4.0f) + (float) top), w - 16, (int) gap);
        }
    }

    // Surplus knobs are hidden, not deleted, and come back when the panel grows.
    for (int k = n; k < knobs.size(); ++k)
        knobs[k]->setVisible (false);
}

void EffectPanel::layOutPad()
{
    const int w = getWidth();
    const int h = getHeight();

    enableButton->setVisible (true);
    enableButton->setBounds (0, 0, 17, 17);
    selector.setBounds (21, 0, w / 2, 17);
    viewButton.setVisible (true);
    viewButton.setBounds (w - 17, 0, 17, 17);
    presetsButton.setVisible (true);
    presetsButton.setBounds (w - 34, 0, 17, 17);

    for (auto* knob : knobs)
        knob->setVisible (false);

    // At 200 by 200 the pad covers x 19 to 196 and y 22 to 181. That leaves a strip below for knob
    // 0 and one at the left for knob 1, which are made for the same parameter ids as the pad's X
    // and Y.
    pad.setBounds (19, 22, w - 23, h - 41);

    if (knobs.size() > 0)
    {
        knobs[0]->setVisible (true);
        knobs[0]->setBounds (19, h - 15, w - 23, 15);
    }

    if (knobs.size() > 1)
    {
        knobs[1]->setVisible (true);
        knobs[1]->setBounds (0, 22, 15, h - 41);
    }
}

void EffectPanel::paint (juce::Graphics& g)
{
    shiftColors();

    if (getHeight() > 100 && isListShape())
        drawGradientPanel (g, *this);

    // A property that was never set reads as false, so no frame is drawn before the first drag.
    if ((bool) getProperties()["dragActive"])
    {
        g.setColour (findColour (StyleSheet::accentColorId));
        g.drawRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 6.0f, 2.0f);
    }
}

void EffectPanel::setDragActive (bool active)
{
    getProperties().set ("dragActive", active);
    repaint();
}

bool EffectPanel::isInterestedInDragSource (const SourceDetails& details)
{
    // The drag's description is read as a plugin identifier; anything the list does not know is
    // refused.
    return sharedData != nullptr
        && sharedData->knownPluginList.getTypeForIdentifierString (details.description.toString()) != nullptr;
}

void EffectPanel::itemDragEnter (const SourceDetails&)
{
    setDragActive (true);
}

void EffectPanel::itemDragExit (const SourceDetails&)
{
    setDragActive (false);
}

void EffectPanel::itemDropped (const SourceDetails& details)
{
    // The list copies the entry under its own lock.
    std::unique_ptr<juce::PluginDescription> chosen;

    if (sharedData != nullptr)
        chosen = sharedData->knownPluginList.getTypeForIdentifierString (details.description.toString());

    if (chosen != nullptr && slot != nullptr)
        slot->selectPlugin (*chosen, false);

    // The drop ends the drag, so the frame goes here whether or not an effect was chosen.
    setDragActive (false);
}
