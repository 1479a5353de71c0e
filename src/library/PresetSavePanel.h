// The form in which the user names and describes a processor's current preset
// and saves it; every save also sends the preset to the store. It edits the
// processor's "meta" tree only when the save runs. Message thread only.
#pragma once

#include "account/UserInfoBox.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_ComboBox.h"

#include <memory>

class InternalPlugin;
class MySharedData;

class PresetSavePanel : public ColorShiftingComponent,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener
{
public:
    // Fills the form from the current preset's record. A record the store has not
    // described yet ("userId" missing) is asked for first, and the opening waits
    // for the reply (the web client's 5000 ms at most).
    explicit PresetSavePanel (InternalPlugin* processor);
    ~PresetSavePanel() override;

    InternalPlugin* getProcessor() const noexcept { return processor; }

    // Writes the form into the record, saves the preset file, uploads and imports
    // that file and hides the panel (which closes the window around it).
    void save();

    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int panelWidth = 300;
    static constexpr int panelHeight = 420;

    juce::TextEditor nameField { "name" };
    TH_ComboBox packChooser { "pack" };
    juce::TextEditor tagsField { "tags" };
    juce::TextEditor commentsField { "comments" };
    juce::TextButton saveButton { "save" };
    // Under the save button while it is disabled: why it is.
    juce::Label loginHint { "loginHint", "Log in to save presets" };
    std::unique_ptr<UserInfoBox> authorBox;

    static constexpr float disabledAlpha = 0.4f;

private:
    void fillPackChooser();

    InternalPlugin* processor = nullptr;
    juce::ValueTree record;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
