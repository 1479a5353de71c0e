/*
 * Builds the header row of buttons, meter and preset box, and sets the processor's view beneath
 * it. The size comes from the inside out: resized() places the header, puts the view under it and
 * then sizes this component around the view, and a later change in the view's or quick launch's
 * bounds comes back through childBoundsChanged(). Clicks in the header step the processor's
 * presets or open a menu or window, and a veil painted over the children shows when the processor
 * is not enabled. A processor of another type leaves the pointer null, which the code here checks
 * before calling through it.
 */
#include "ui/editor/AP_Layout.h"

#include "browser/PresetBrowserLayout.h"
#include "core/InternalPlugin.h"
#include "library/PresetSavePanel.h"
#include "plugin/MySharedData.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"
#include "ui/look/StyleSheet.h"

namespace
{
constexpr float apLayoutStarInnerRadius = 5.0f, apLayoutStarOuterRadius = 10.0f;
constexpr int apLayoutCpuMeterWidth = 50, apLayoutMetronomeWidth = 130, apLayoutPresetBoxWidth = 100;
constexpr int apLayoutDebugWidth = 35;

StyleSheet* apLayoutStyleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

// pick is a plain function pointer, so the lambdas given for it must not capture. Under another
// look and feel the button is given no image.
void apLayoutSetIcon (juce::DrawableButton& button, juce::DrawablePath& (*pick) (StyleSheet&))
{
    if (auto* sheet = apLayoutStyleSheet())
        button.setImages (&pick (*sheet));
}
} // namespace

AP_Layout::AP_Layout (juce::Component* viewToOwn, juce::AudioPluginInstance* processorToShow)
    : sharedData (MySharedData::getInstance())
{
    processor = dynamic_cast<InternalPlugin*> (processorToShow);

    notification = std::make_unique<NotificationScreen> (processor);
    addChildComponent (*notification);

    enabledButton = std::make_unique<TH_Button> (processor != nullptr ? &processor->enabledParam : nullptr);
    liveButton = std::make_unique<TH_Button> (processor != nullptr ? &processor->liveParam : nullptr);
    cpuMeter = std::make_unique<CPU_Monitor> (processor);
    addAndMakeVisible (*enabledButton);
    addAndMakeVisible (*liveButton);
    addAndMakeVisible (*cpuMeter);

    // 18 pixels hold no name: a power symbol and a bolt.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        enabledButton->useIconsWhenNone (sheet->powerIcon, &sheet->powerOnIcon);
        liveButton->useIconsWhenNone (sheet->boltIcon);
    }

    addChildComponent (metronome);

    tooltipWindow = std::make_unique<juce::TooltipWindow>();
    tooltipWindow->setWantsKeyboardFocus (false);
    tooltipWindow->setOpaque (false);

    juce::Path star;
    star.addStar ({ 10.0f, 10.0f }, 5, apLayoutStarInnerRadius, apLayoutStarOuterRadius, 0.0f);
    starImage.setPath (star);
    starImage.setFill (juce::Colour (0xffffff00));
    starImage.setStrokeFill (juce::Colour (0x00000000));
    starImage.setStrokeThickness (2.0f);
    addAndMakeVisible (favouritesButton);
    favouritesButton.setClickingTogglesState (true);
    favouritesButton.setImages (&starImage);
    // The toggle state is read in resized(), which shows or hides the quick launch and moves the
    // view to suit.
    favouritesButton.onClick = [this] { resized(); };

    quickLaunch = std::make_unique<PresetQuickLaunch> (processor);
    addChildComponent (*quickLaunch);

    setRepaintsOnMouseActivity (true);
    // Holds because paint() fills the whole area; a paint() that left gaps would show stale
    // pixels.
    setOpaque (true);

    // Owned from here on; a null view is replaced below, so the rest of the class uses view
    // without checking.
    view.reset (viewToOwn);

    // Some processors have no view yet; the frame still needs something to size around.
    if (view == nullptr)
    {
        view = std::make_unique<juce::Component>();
        view->setSize (fallbackViewWidth, fallbackViewHeight);
    }

    addAndMakeVisible (*view);

    presetsBox = std::make_unique<PresetsComboBox> (processorToShow);
    addAndMakeVisible (*presetsBox);

    const auto transparent = juce::Colour (0x00000000);

    addAndMakeVisible (nextButton);
    nextButton.setButtonText (">");
    nextButton.addListener (this);
    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    nextButton.setTooltip ("Next Preset");
    nextButton.setColour (StyleSheet::controlColorId, transparent);
    // The listener is already attached: a notified change would arrive in buttonClicked() and step
    // to the next preset.
    nextButton.setToggleState (true, juce::dontSendNotification);

    addAndMakeVisible (previousButton);
    previousButton.setButtonText ("<");
    previousButton.addListener (this);
    previousButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    previousButton.setTooltip ("Previous Preset");
    previousButton.setColour (StyleSheet::controlColorId, transparent);
    previousButton.setToggleState (true, juce::dontSendNotification);

    for (auto* b : { &saveButton, &menuButton, &browseButton })
        b->setEdgeIndent (3);

    addAndMakeVisible (saveButton);
    saveButton.addListener (this);
    apLayoutSetIcon (saveButton, [] (StyleSheet& s) -> juce::DrawablePath& { return s.savePresetIcon; });
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.setTooltip ("Save preset");
    saveButton.setColour (StyleSheet::controlColorId, transparent);
    saveButton.setToggleState (true, juce::dontSendNotification);

    addAndMakeVisible (menuButton);
    menuButton.addListener (this);
    apLayoutSetIcon (menuButton, [] (StyleSheet& s) -> juce::DrawablePath& { return s.menuIcon; });
    menuButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    menuButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00ffd700));
    menuButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00ffd700));
    menuButton.setToggleState (true, juce::dontSendNotification);

    addAndMakeVisible (browseButton);
    browseButton.addListener (this);
    apLayoutSetIcon (browseButton, [] (StyleSheet& s) -> juce::DrawablePath& { return s.libraryIcon; });
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    browseButton.setVisible (false);
    browseButton.setTooltip ("Browse presets");
    browseButton.setColour (StyleSheet::controlColorId, transparent);
    browseButton.setToggleState (true, juce::dontSendNotification);

    debugButton.addListener (this);
    debugButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffffa500));
    debugButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffffa500));

    // Needs presetsBox to exist, and overrides the setVisible (false) given to browseButton above.
    showPresetBar();

    if (processor != nullptr)
        processor->addListener (this);

    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);

    setSize (view->getWidth(), view->getHeight());
    // Called by hand too, as setSize() sends no callback for a view of size 0 by 0. This pass also
    // adds the header and margins, which the size above leaves out.
    resized();
}

// Leaves the processor first, so that its listener calls do not arrive while members are going.
// The tooltip window goes before the components it may be showing a tip for, and the view goes
// last.
AP_Layout::~AP_Layout()
{
    if (processor != nullptr)
        processor->removeListener (this);

    tooltipWindow.reset();

    for (auto* b : std::initializer_list<juce::Button*> { &nextButton, &previousButton, &menuButton,
                                                          &saveButton, &browseButton, &debugButton })
        b->removeListener (this);

    presetsBox.reset();
    sharedData.reset();
    quickLaunch.reset();
    liveButton.reset();
    enabledButton.reset();
    cpuMeter.reset();
    notification.reset();
    view.reset();
}

void AP_Layout::showPresetBar()
{
    for (auto* c : std::initializer_list<juce::Component*> { presetsBox.get(), &nextButton, &previousButton,
                                                             &browseButton, &saveButton, &favouritesButton })
        c->setVisible (true);
}

void AP_Layout::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColorId));
}

// Without a parameter there is no veil. A parameter at 0 dims what lies below veilTop; this only
// paints, so the controls under it still take the mouse.
void AP_Layout::paintOverChildren (juce::Graphics& g)
{
    auto* enabled = enabledButton->getMidiParam();

    if (enabled == nullptr || enabled->getValue() != 0.0f)
        return;

    const bool live = liveButton->getMidiParam() != nullptr && liveButton->getMidiParam()->getPlainValue() != 0.0f;
    // 0x59 of 255 is about 35 percent and 0x80 about 50, so a live processor is dimmed less. The
    // cast picks the overload taking 0 to 255 rather than a fraction.
    g.setColour (findColour (StyleSheet::backgroundColorId).withAlpha ((juce::uint8) (live ? 0x59 : 0x80)));
    g.fillRect (getLocalBounds().withTrimmedTop (veilTop));
}

void AP_Layout::resized()
{
    const auto w = (float) getWidth();

    // The right-hand group is placed from right to left: the steps of 54 and 134 are the widths 50
    // and 130 plus a gap of 4. With x0 at 600 the meter sits at 546, a visible metronome at 412
    // and the debug button at 377.
    const int x0 = (int) ((float) (int) (w - (float) margin) - (float) rowHeight);
    menuButton.setBounds (x0, rowTop, rowHeight, rowHeight);
    menuButton.setVisible (true);
    menuButton.toFront (false);

    int x1 = (int) ((float) x0 - 54.0f);
    cpuMeter->setBounds (x1, rowTop, apLayoutCpuMeterWidth, rowHeight);

    if (metronome.isVisible())
    {
        x1 = (int) ((float) x1 - 134.0f);
        metronome.setBounds (x1, rowTop, apLayoutMetronomeWidth, rowHeight);
    }

    float c = (float) margin;

    juce::PluginDescription description;

    if (processor != nullptr)
        processor->fillInPluginDescription (description);

    // An instrument gets no bounds for these two buttons, so its preset row starts at the margin.
    // Otherwise the row starts 4 past liveButton: with a rowHeight of 18, at 22 + 18 + 4 = 44.
    if (processor != nullptr && ! description.isInstrument)
    {
        enabledButton->setBounds (4, rowTop, rowHeight, rowHeight);
        liveButton->setBounds (22, rowTop, rowHeight, rowHeight);
        c = (float) liveButton->getRight() + 4.0f;
    }

    if (presetsBox->isVisible())
    {
        // From here each item starts from the right edge of the one before, so the bounds must be
        // set in the order the items stand on screen.
        previousButton.setBounds ((int) c, rowTop, rowHeight, rowHeight);
        presetsBox->setBounds (previousButton.getRight(), rowTop, apLayoutPresetBoxWidth, rowHeight);
        nextButton.setBounds (presetsBox->getRight(), rowTop, rowHeight, rowHeight);
        saveButton.setVisible (true);
        saveButton.setBounds ((int) ((float) nextButton.getRight() + 4.0f), rowTop, rowHeight, rowHeight);
        browseButton.setBounds (saveButton.getRight(), rowTop, rowHeight, rowHeight);
        favouritesButton.setBounds (browseButton.getRight(), rowTop, rowHeight, rowHeight);
    }

    if (sharedData->debugMode)
    {
        addAndMakeVisible (debugButton);
        debugButton.setBounds (x1 - apLayoutDebugWidth, rowTop, apLayoutDebugWidth, rowHeight);
        view->resized();
    }

    const bool showQuickLaunch = favouritesButton.getToggleState();
    quickLaunch->setVisible (showQuickLaunch);

    if (showQuickLaunch)
        quickLaunch->setBounds (4, 25, (int) (w - 8.0f), quickLaunchHeight);

    // The quick launch must have its bounds by now, as its bottom edge sets the view's top: at 25
    // with a height of 60, the view starts at 89.
    const int top = showQuickLaunch ? (int) ((float) quickLaunch->getBottom() + 4.0f) : viewTop;
    view->setTopLeftPosition (margin, top);

    // setSize() runs resized() again, which moves the right-hand buttons to the new width; that
    // pass finds the size matching and stops.
    if (getHeight() != view->getBottom() + bottomMargin || getWidth() != view->getWidth() + 2 * margin)
        setSize (view->getWidth() + 2 * margin, view->getBottom() + bottomMargin);
}

// Header items are left out: resized() moves them itself, and they do not change how much room is
// needed.
void AP_Layout::childBoundsChanged (juce::Component* child)
{
    if (child == view.get() || child == quickLaunch.get())
        resized();
}

void AP_Layout::buttonClicked (juce::Button* button)
{
    if (button == &menuButton)
    {
        // The call returns at once and the answer comes later, when this component may be gone;
        // the SafePointer then gives null instead of a dangling pointer.
        createMainMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                                        [header = juce::Component::SafePointer<AP_Layout> (this)] (int result)
                                        {
                                            handleMenuResult (result, header.getComponent());
                                        });
    }
    else if (button == &saveButton)
    {
        new Screen (new SettingsWindow ("Save Preset", new PresetSavePanel (processor)));
        resized();
    }
    else if (button == &browseButton)
    {
        const auto name = processor != nullptr ? processor->getName() : juce::String();
        new Screen (new SettingsWindow (name + " Presets", new PresetBrowserLayout (processor)));
    }
    else if (button == &nextButton)
    {
        if (processor != nullptr)
            processor->nextPreset();
    }
    else if (button == &previousButton)
    {
        if (processor != nullptr)
            processor->previousPreset();
    }
}
