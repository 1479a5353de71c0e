/*
 * Fills a form from the processor's current preset record and, when the save button is clicked,
 * writes the fields back, saves the preset file and passes that file on for upload and import. The
 * fields hold the user's edits until save reads them. Account data from MySharedData decides
 * whether saving is enabled and whether the pack can be chosen. A successful save ends by hiding
 * the panel; a refused or failed one leaves it open for another try.
 */
#include "library/PresetSavePanel.h"
#include "plugin/ProductIdentity.h"

#include "core/DisplayMessage.h"
#include "core/InternalPlugin.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

namespace
{
// What every saved preset claims as its version (8.3 with two decimals).
constexpr const char* userPack = "User";
constexpr const char* unnamedMessage = "You must name the preset";
constexpr const char* notSavedMessage = "The preset could not be saved";

constexpr int fieldHeight = 20;
constexpr int commentsHeight = 60;
constexpr int saveButtonHeight = 30;
constexpr int authorBoxHeight = 100;
constexpr int authorBoxInset = 4;
constexpr int captionHeight = 15;
constexpr float captionFontHeight = 15.0f;
} // namespace

PresetSavePanel::PresetSavePanel (InternalPlugin* p)
    : processor (p), sharedData (MySharedData::getInstance())
{
    // Without a processor the record stays an invalid tree, whose properties read as their
    // defaults: the fields show their placeholders, and save returns before it writes anything.
    if (processor != nullptr)
    {
        record = processor->getStateTree();

        // The store's record of a preset carries "userId"; without it the form would
        // offer stale tags and comments. Bounded by the web client's waiting post.
        if (! record.hasProperty ("userId"))
            processor->requestPresetInfo (true);
    }

    const auto presetName = record["preset_name"].toString();
    // With neither "preset_name" nor "name" in the record, the field shows the literal "name",
    // which save refuses.
    nameField.setText (presetName.isNotEmpty() ? presetName : record.getProperty ("name", "name").toString(),
                       juce::dontSendNotification);
    nameField.addListener (this);
    addAndMakeVisible (nameField);

    fillPackChooser();
    addAndMakeVisible (packChooser);

    tagsField.setText (record.getProperty ("tags", "tags").toString(), juce::dontSendNotification);
    addAndMakeVisible (tagsField);

    commentsField.setMultiLine (true);
    commentsField.setReturnKeyStartsNewLine (true);
    commentsField.setText (record.getProperty ("comments", "comments").toString(), juce::dontSendNotification);
    addAndMakeVisible (commentsField);

    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.addListener (this);
    addAndMakeVisible (saveButton);

    loginHint.setFont (juce::Font (captionFontHeight, juce::Font::italic));
    loginHint.setJustificationType (juce::Justification::centred);
    loginHint.setColour (StyleSheet::textColorId, findColour (StyleSheet::textColorId));
    // Added hidden, since resized decides from the login whether it shows.
    addChildComponent (loginHint);

    authorBox = std::make_unique<UserInfoBox>();
    authorBox->setUserInfo (sharedData->userData);
    addAndMakeVisible (*authorBox);

    // Setting the size calls resized at once, and that dereferences authorBox, so the box has to
    // exist by now.
    setSize (panelWidth, panelHeight);

    // Shown at once; the settings window its opener wraps around it then takes it in.
    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    setVisible (true);
    toFront (false);
}

PresetSavePanel::~PresetSavePanel()
{
    // Released while sharedData and record still exist: they are declared after the box and would
    // otherwise be destroyed before it.
    authorBox.reset();
}

void PresetSavePanel::fillPackChooser()
{
    const auto folders = processor != nullptr ? processor->getPackFolders() : juce::StringArray();

    // Ids by position; an empty name takes no item but keeps its id.
    for (int i = 0; i < folders.size(); ++i)
        if (folders[i].isNotEmpty())
            packChooser.addItem (folders[i], i + 1);

    // One past the last folder's id, so it is free even when names were skipped: folders "A", "",
    // "B" take ids 1 and 3, and "User" gets 4.
    const auto userItemId = folders.size() + 1;
    packChooser.addItem (userPack, userItemId);

    if (! sharedData->isAdminUser())
    {
        // Ordinary accounts always save into "User".
        packChooser.setEditableText (false);
        packChooser.setEnabled (false);
        // Needed although the chooser is disabled, because save takes the pack from its text.
        packChooser.setSelectedId (userItemId, juce::dontSendNotification);
        return;
    }

    // Admins may type a pack that is not in the list; save reads the text, not an item id.
    packChooser.setEditableText (true);
    const auto pack = record.getProperty ("pack", userPack).toString();

    for (int i = 0; i < packChooser.getNumItems(); ++i)
    {
        if (packChooser.getItemText (i) == pack)
        {
            packChooser.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    }
}

void PresetSavePanel::save()
{
    const auto typedName = nameField.getText();

    if (typedName.isEmpty() || typedName == "name")
    {
        showDisplayMessage (unnamedMessage);
        return;
    }

    // Returns without a message; nothing has been written to the record yet.
    if (processor == nullptr || processor->isBusyOrRestoring())
        return;

    // A name made only of characters a file name cannot hold would be saved as nothing.
    const auto fileName = InternalPlugin::presetFileNameFor (typedName);

    if (fileName.isEmpty())
    {
        showDisplayMessage (unnamedMessage);
        return;
    }

    // Fetched again, so the fields go onto the processor's tree as it is now, not as it was when
    // the form opened.
    record = processor->getStateTree();
    record.setProperty ("name", fileName, nullptr);
    record.setProperty ("preset_name", fileName, nullptr);
    record.setProperty ("tags", tagsField.getText(), nullptr);
    record.setProperty ("group", juce::String(), nullptr);
    record.setProperty ("comments", commentsField.getText(), nullptr);
    record.setProperty ("pack", packChooser.getText(), nullptr);
    record.setProperty ("product_name", processor->getName(), nullptr);
    record.setProperty ("product_version", productVersionText(), nullptr);

    // saveCurrentPreset takes no arguments, so the form's values have to reach the processor
    // before it runs.
    processor->mergePresetInfo (record);

    // The file just written, not some older one of that name in another pack.
    const auto presetFile = processor->saveCurrentPreset();

    // The processor already has the form's values here; a failed write skips the upload, the
    // import and the hiding.
    if (! presetFile.existsAsFile())
    {
        showDisplayMessage (notSavedMessage);
        return;
    }

    processor->reloadContent (sharedData->isAdminUser());
    processor->apiClient.uploadPreset (record, presetFile.getFullPathName());
    processor->importPresetFile (presetFile);
    processor->rescanPresets (false);

    // Last: the settings window around the panel deletes itself, and the panel, on this.
    setVisible (false);
}

void PresetSavePanel::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
        save();
}

void PresetSavePanel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == &nameField)
        repaint();
}

void PresetSavePanel::mouseDown (const juce::MouseEvent&)
{
    // Unlike the constructor's call, this one also asks for the keyboard focus.
    toFront (true);
}

void PresetSavePanel::resized()
{
    // At 300 by 420 the comments end at 225, the button spans 229 to 259 and the hint 263 to 283.
    // The author box is placed from the bottom edge, 316 to 416, so a lower panel would bring it
    // closer to the hint.
    const auto w = getWidth(), h = getHeight();

    nameField.setBounds (0, 30, w, fieldHeight);
    packChooser.setBounds (0, 75, w, fieldHeight);
    tagsField.setBounds (0, 120, w, fieldHeight);
    commentsField.setBounds (0, 165, w, commentsHeight);
    saveButton.setBounds (0, commentsField.getBottom() + 4, w, saveButtonHeight);
    // The login is read only during layout, so the button and the hint change when resized runs.
    const auto loggedIn = sharedData->getUserId() != -1; // uploads need an account
    saveButton.setEnabled (loggedIn);
    // The look's disabled text alone is hard to tell from an enabled button.
    saveButton.setAlpha (loggedIn ? 1.0f : disabledAlpha);
    loginHint.setBounds (0, saveButton.getBottom() + 4, w, fieldHeight);
    loginHint.setVisible (! loggedIn);

    authorBox->setBounds (authorBoxInset, h - authorBoxHeight - authorBoxInset, w - 2 * authorBoxInset, authorBoxHeight);
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    shiftColors();

    const auto w = getWidth();
    const auto captionWidth = nameField.getWidth();

    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (juce::Font (captionFontHeight, juce::Font::italic));

    const auto caption = [&g] (const juce::String& text, int x, int y, int width)
    {
        g.drawText (text, x, y, width, captionHeight, juce::Justification::centredLeft, true);
    };

    caption ("Title ", 0, nameField.getY() - 17, captionWidth);
    caption ("Pack", 0, packChooser.getY() - captionHeight, captionWidth);
    caption ("Tags", 0, tagsField.getY() - captionHeight, captionWidth);
    caption ("Comments ", 0, commentsField.getY() - captionHeight, captionWidth);
    // With the box at 316 this caption fills 300 to 315, and the line drawn at 315 sits between
    // the two.
    caption ("Preset by ", authorBoxInset, authorBox->getY() - 16, w - 2 * authorBoxInset);

    g.setColour (findColour (StyleSheet::controlColorId));
    g.drawHorizontalLine (authorBox->getY() - 1, 0.0f, (float) w);
}
