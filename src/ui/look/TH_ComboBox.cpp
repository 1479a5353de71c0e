/*
 * Implements two choosers that hold a selection without knowing any parameter. The icon chooser
 * passes a click to an asynchronous popup menu, whose result comes back through a static callback
 * into setSelectedIndex; that stores the index, repaints and tells listeners. Menu ids and list
 * indices differ by one throughout.
 */
#include "ui/look/TH_ComboBox.h"

#include "ui/look/CustomMenuItem.h"
#include "ui/look/StyleSheet.h"

TH_ComboBox::TH_ComboBox (const juce::String& name)
    : juce::ComboBox (name)
{
    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setFont (juce::Font (11.0f, juce::Font::italic));
    nameLabel.setColour (juce::Label::textColourId, findColour (StyleSheet::textColorId));
    // The box has no size yet, so the label's width is 0 here and whoever shows the label must
    // size it.
    nameLabel.setSize (getWidth(), 10);
    nameLabel.setVisible (false);
    nameLabel.setWantsKeyboardFocus (false);
    nameLabel.setName ("namelabel");
    setName ("LT combobox");
}

void TH_ComboBox::colourChanged()
{
    // Copies only colours set on the box itself, not those it inherits from a parent or the look
    // and feel.
    for (auto* child : getChildren())
        copyAllExplicitColoursTo (*child);
}

//==============================================================================
TH_IconComboBox::TH_IconComboBox (const juce::String& name)
{
    setName (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TH_IconComboBox::addIcon (const juce::DrawablePath& icon)
{
    auto* copy = icons.add (new juce::DrawablePath (icon));
    copy->setStrokeThickness (2.0f);
    copy->setStrokeFill (findColour (StyleSheet::paleColorId));
    copy->setFill (juce::Colours::transparentBlack);
}

void TH_IconComboBox::setSelectedIndex (int index)
{
    if (index == selectedIndex)
        return;

    selectedIndex = index;
    repaint();
    sendChangeMessage();
}

juce::PopupMenu TH_IconComboBox::createItemMenu() const
{
    juce::PopupMenu menu;

    // Ids start at 1 because the menu reports 0 when it is dismissed.
    for (int k = 0; k < icons.size(); ++k)
        menu.addCustomItem (k + 1, std::make_unique<CustomMenuItem> (*icons[k], juce::String(), false), nullptr, "title");

    return menu;
}

void TH_IconComboBox::itemMenuFinished (int result, TH_IconComboBox* box)
{
    // 0: dismissed; a box deleted meanwhile arrives as null.
    if (box != nullptr && result != 0)
        box->setSelectedIndex (result - 1);
}

void TH_IconComboBox::mouseDown (const juce::MouseEvent&)
{
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withMinimumWidth (getWidth())
                             .withMaximumNumColumns (1)
                             .withStandardItemHeight (juce::jlimit (12, 24, getHeight()));

    // forComponent tracks the box weakly, so deleting it while the menu is open is allowed.
    createItemMenu().showMenuAsync (options, juce::ModalCallbackFunction::forComponent (itemMenuFinished, this));
}

void TH_IconComboBox::colourChanged()
{
    for (auto* icon : icons)
        icon->setStrokeFill (findColour (StyleSheet::paleColorId));
}

void TH_IconComboBox::resized()
{
    // No taller than half the width.
    if (getHeight() > getWidth() * 0.5)
        setSize (getWidth(), (int) (getWidth() * 0.5));
}

void TH_IconComboBox::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (w < 10 || h < 10)
        return;

    g.setColour (findColour (StyleSheet::deepBackgroundColorId));
    g.fillRect (2, 2, w - 4, h - 4);

    // The index is checked here because setSelectedIndex stores what it is given; -1 or one past
    // the last icon leaves the plain background.
    if (icons.isEmpty() || w <= 14 || h <= 9 || ! juce::isPositiveAndBelow (selectedIndex, icons.size()))
        return;

    icons[selectedIndex]->drawWithin (g, juce::Rectangle<int> (10, 6, juce::jmax (w - 20, 0), juce::jmax (h - 12, 0)).toFloat(),
                                      juce::RectanglePlacement::stretchToFit, 1.0f);
}
