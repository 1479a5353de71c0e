/*
 * Frames one owned content component with a title bar and two buttons, and keeps their sizes in
 * step both ways: the content's size sets the panel's, and resized hands the same size back. A
 * press on the title bar or the Desktop button moves the panel from its overlay into a desktop
 * window; from then on the title bar drags it. The panel deletes itself when X is clicked or the
 * content hides, so a bare pointer to it must not be used past those events. Panels on the desktop
 * are tracked in the shared list desktopSettingsWindows.
 */
#include "ui/look/SettingsWindow.h"

#include "plugin/Globals.h"
#include "ui/editor/Screen.h"
#include "ui/look/StyleSheet.h"

namespace
{
constexpr float settingsWindowCorner = 4.0f;
constexpr float settingsWindowRimWidth = 1.5f;
// 0x99 of 255 is 0.6, so the panel fill still shows through the bar.
constexpr juce::uint8 settingsWindowTitleBarAlpha = 0x99;
constexpr float settingsWindowTitleFontHeight = 20.0f;
// Each panel's rim turns in hue with its place.
constexpr float settingsWindowHuePerPixel = 1.0f / 15000.0f;
} // namespace

SettingsWindow::SettingsWindow (const juce::String& titleToShow, juce::Component* contentToOwn)
    : title (titleToShow), content (contentToOwn)
{
    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    // With any other default look the cast gives null and the button keeps no image.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        desktopButton.setImages (&sheet->windowIcon);

    if (content != nullptr)
    {
        addAndMakeVisible (content.get());
        content->addComponentListener (this);
    }

    addAndMakeVisible (closeButton);
    addAndMakeVisible (desktopButton);
    closeButton.addListener (this);
    desktopButton.addListener (this);

    fitToContent();
    setOpaque (false);
}

SettingsWindow::~SettingsWindow()
{
    // Does nothing for a panel that never left its overlay. A stale entry would make
    // removeAllFromDesktop delete the panel twice.
    desktopSettingsWindows.removeFirstMatchingValue (this);

    if (content != nullptr)
        content->removeComponentListener (this);

    // Destroyed only after the listener is off, so a late visibility change cannot reach
    // componentVisibilityChanged and delete this panel again.
    content.reset();
}

void SettingsWindow::fitToContent()
{
    // A 300 x 200 content gives a 320 x 240 panel; resized then puts the content at (10, 30),
    // again 300 x 200, so the round trip through childBoundsChanged settles at once.
    if (content != nullptr)
        setSize (content->getWidth() + 2 * margin, content->getHeight() + titleBarHeight + margin);
    else
        setSize (2 * margin, titleBarHeight + margin);
}

void SettingsWindow::putOnDesktop()
{
    auto* parent = getParentComponent();

    if (isOnDesktop() || parent == nullptr)
        return;

    // Removing the panel already makes an overlay delete itself.
    juce::Component::SafePointer<juce::Component> formerParent (parent);
    // Read while still attached, since the parent's position is part of the result.
    const auto onScreen = getScreenBounds();

    parent->removeChildComponent (this);
    setBounds (onScreen); // stays where the user saw it
    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    setVisible (true);
    desktopButton.setVisible (false);
    desktopSettingsWindows.addIfNotAlreadyThere (this);

    // Only our own overlay, and only while it still exists.
    if (auto* overlay = dynamic_cast<Screen*> (formerParent.getComponent()); overlay != nullptr && overlay->getContent() == this)
        delete overlay;
}

void SettingsWindow::removeAllFromDesktop()
{
    // Walks a copy because each deletion shortens the real list; the contains test skips a panel
    // that went away with an earlier one.
    for (auto* panel : juce::Array<SettingsWindow*> (desktopSettingsWindows))
        if (desktopSettingsWindows.contains (panel))
            delete panel; // unlists itself

    Screen::deleteAllScreens();
}

void SettingsWindow::drawPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto x = area.getX(), y = area.getY();
    const auto w = area.getWidth(), h = area.getHeight();

    g.setColour (colour);
    g.fillRoundedRectangle (x + 1.0f, y + 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f),
                            settingsWindowCorner);

    // From x = 0 and a width of 300, the light end keeps its hue and the dark end turns by 0.02.
    const auto light = colour.withMultipliedBrightness (1.35f).withRotatedHue (x * settingsWindowHuePerPixel);
    const auto dark = colour.withMultipliedBrightness (0.75f).withRotatedHue ((x + w) * settingsWindowHuePerPixel);

    g.setGradientFill (juce::ColourGradient (light, 0.2f * w, 0.2f * h, dark, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (x + 1.5f, y + 1.5f, w - 3.0f, h - 3.0f, settingsWindowCorner, settingsWindowRimWidth);

    g.setGradientFill (juce::ColourGradient (dark, 0.2f * w, 0.2f * h, light, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (x + 0.75f, y + 0.75f, w - 1.5f, h - 1.5f, settingsWindowCorner, settingsWindowRimWidth);
}

void SettingsWindow::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    drawPanel (g, getLocalBounds().toFloat(), findColour (StyleSheet::panelColorId));

    g.setColour (findColour (StyleSheet::controlColorId).withAlpha (settingsWindowTitleBarAlpha));
    g.fillRoundedRectangle (0.0f, 0.0f, w, (float) titleBarHeight, settingsWindowCorner);

    g.setColour (findColour (StyleSheet::accentColorId));
    g.setFont (juce::Font (settingsWindowTitleFontHeight, juce::Font::plain));
    g.drawText (title, 0, 0, getWidth(), titleBarHeight, juce::Justification::centred, true);
}

void SettingsWindow::resized()
{
    const auto w = getWidth(), h = getHeight();

    if (content != nullptr)
        content->setBounds (margin, titleBarHeight, w - 2 * margin, h - titleBarHeight - margin);

    // At a width of 320, X spans 295 to 315 and Desktop 273 to 293, two pixels apart.
    closeButton.setBounds (w - 25, 5, buttonSize, buttonSize);
    desktopButton.setBounds (closeButton.getX() - 22, 5, buttonSize, buttonSize);
}

void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || e.y >= titleBarHeight)
        return;

    // Detaches before the dragger notes its start, so the drag is measured on the desktop window.
    putOnDesktop();
    dragger.startDraggingComponent (this, e);
}

void SettingsWindow::mouseDrag (const juce::MouseEvent& e)
{
    // Inside an overlay the panel stays centred.
    if (isOnDesktop())
        dragger.dragComponent (this, e, nullptr);
}

void SettingsWindow::childBoundsChanged (juce::Component* child)
{
    if (child != nullptr && child == content.get())
        fitToContent();
}

void SettingsWindow::componentVisibilityChanged (juce::Component& component)
{
    // Nothing may touch a member after this.
    if (&component == content.get() && ! component.isVisible())
        delete this; // the content closes its panel by hiding itself
}

void SettingsWindow::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
        delete this;
    else if (button == &desktopButton)
        putOnDesktop();
}
