// The header bar of every editor frame: a row of small controls along the top
// (enable, live, presets, favourites, CPU meter, menu) above the processor's own
// view, which the header owns. It sizes itself around the view, veils the view
// while the processor is switched off and opens the main menu's panels.
// Message thread only; the processor-listener callbacks do nothing.
#pragma once

#include "ui/editor/CPU_Monitor.h"
#include "ui/editor/MetronomeWidget.h"
#include "ui/editor/NotificationScreen.h"
#include "ui/editor/PresetQuickLaunch.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/PresetsComboBox.h"
#include "ui/look/TH_Button.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class InternalPlugin;
class MySharedData;
class Screen;

class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ComboBox::Listener,
                  public juce::AudioProcessorListener
{
public:
    // Takes ownership of view; a missing view becomes an empty one of the
    // fallback size, so the header always has something to frame.
    AP_Layout (juce::Component* view, juce::AudioPluginInstance* processor);
    ~AP_Layout() override;

    // Shows the preset controls (the constructor already does).
    void showPresetBar();

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // The main menu as the menu button shows it, built anew each time.
    juce::PopupMenu createMainMenu();
    // The menu's completion; a null header or result 0 does nothing.
    static void handleMenuResult (int result, AP_Layout* header);

    // The account page on a new overlay, which owns it.
    Screen* showAccountWindow();
    void showUpdateWindow();

    juce::Component* getView() const noexcept { return view.get(); }
    InternalPlugin* getProcessor() const noexcept { return processor; }

    static constexpr int rowHeight = 18;
    static constexpr int rowTop = 4;
    static constexpr int margin = 4;
    static constexpr int viewTop = 26;
    static constexpr int bottomMargin = 8;
    static constexpr int veilTop = 24;
    static constexpr int quickLaunchHeight = 35;
    static constexpr int fallbackViewWidth = 400, fallbackViewHeight = 300;

    // The menu entries' ids.
    enum MenuIds
    {
        accountId = 1,
        colorsId = 3,
        automationId = 4,
        updatesId = 5,
        showDebugId = 6,
        firstMaintenanceId = 7,
        lastMaintenanceId = 11
    };

private:
    std::unique_ptr<juce::Component> view;

public:
    std::unique_ptr<NotificationScreen> notification;
    MetronomeWidget metronome;
    std::unique_ptr<CPU_Monitor> cpuMeter;
    std::unique_ptr<TH_Button> enabledButton;
    std::unique_ptr<TH_Button> liveButton;
    std::unique_ptr<PresetQuickLaunch> quickLaunch;
    juce::DrawableButton favouritesButton { "favorites", juce::DrawableButton::ImageFitted };

private:
    InternalPlugin* processor = nullptr;
    std::shared_ptr<MySharedData> sharedData;

public:
    std::unique_ptr<PresetsComboBox> presetsBox;
    juce::TextButton nextButton, previousButton;
    juce::DrawableButton menuButton { "menu", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saveButton { "save program", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    juce::TextButton debugButton { "DEBUG" };

private:
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    juce::DrawablePath starImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
