/*
 * Shows one user's record as a card that can be edited when it belongs to whoever is logged in.
 * requestUserInfo asks the service through the card's own client, whose change message makes
 * changeListenerCallback pass the newest user record to setUserInfo; an owner may also hand over a
 * record there directly. When an editor loses focus, its text goes into the shared user data,
 * which is saved, and then to the service as a record of that one field.
 */
#include "account/UserInfoBox.h"

#include "account/UserInfoReplies.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

namespace
{
// From this height the card shows name and headline beside a square picture.
constexpr int userInfoBoxTallHeight = 90;

juce::String userInfoBoxText (const juce::ValueTree& record, const juce::Identifier& key)
{
    // A missing field gives "-", which counts as text, so updateEditability keeps that editor
    // visible; a field present but blank hides the headline or address on another user's card.
    return record.hasProperty (key) ? record[key].toString() : juce::String ("-");
}
} // namespace

UserInfoBox::UserInfoBox()
    : sharedData (MySharedData::getInstance())
{
    imageBox.setUserId (-1);
    addAndMakeVisible (imageBox);

    const auto placeholderColour = findColour (StyleSheet::textColorId).withAlpha ((juce::uint8) 128);

    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
    {
        addAndMakeVisible (*editor);
        editor->setTextToShowWhenEmpty ({}, placeholderColour);
        editor->addListener (this);
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    }

    setAlwaysOnTop (true);
    toFront (false);
    setRepaintsOnMouseActivity (true);

    webClient.addChangeListener (this);
    // A negative id sends nothing: the card stays without a record until requestUserInfo or
    // setUserInfo is called.
    requestUserInfo (-1);
    setVisible (true);
    updateEditability();
}

UserInfoBox::~UserInfoBox()
{
    webClient.removeChangeListener (this);

    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
        editor->removeListener (this);
}

void UserInfoBox::requestUserInfo (int userId)
{
    if (userId >= 0)
        webClient.getUserInfo (userId);
}

void UserInfoBox::setUserInfo (juce::ValueTree record)
{
    // The record and the texts must be in place before updateEditability runs below: it takes the
    // user id from info and the visibility from the editors' texts.
    info = record;

    nameEditor.setText (userInfoBoxText (record, record.hasProperty ("label_name") ? "label_name" : "name"), true);
    headlineEditor.setText (userInfoBoxText (record, "headline"), true);
    urlEditor.setText (userInfoBoxText (record, "url"), true);

    // A user-info reply names its user "userId"; the logged-in user's tree has "id".
    imageBox.setUserId (record.hasProperty ("id") ? (int) record["id"]
                        : record.hasProperty ("userId") ? (int) record["userId"]
                                                         : -1);
    updateEditability();
}

bool UserInfoBox::isEditable() const
{
    const auto shownId = info.hasProperty ("userId") ? (int) info["userId"] : -1;
    // -1 means both a card without a user id and nobody logged in; without the first test the two
    // would match and enable the editors.
    return shownId != -1 && shownId == sharedData->getUserId();
}

void UserInfoBox::updateEditability()
{
    const auto editable = isEditable();

    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
        editor->setEnabled (editable);

    headlineEditor.setVisible (editable || headlineEditor.getText().isNotEmpty());
    urlEditor.setVisible (editable || urlEditor.getText().isNotEmpty());

    // The tall card has no row for the address, whenever the record comes.
    if (getHeight() >= userInfoBoxTallHeight)
        urlEditor.setVisible (false);
}

void UserInfoBox::textEditorFocusLost (juce::TextEditor& editor)
{
    // A record of someone else never writes into the logged-in user's data.
    if (! isEditable())
        return;

    const auto text = editor.getText();
    juce::ValueTree record ("userInfo");
    auto& user = sharedData->userData;

    // The user data and the service use different names for the same field, such as "user_name"
    // and "name", so each branch writes both. The text is not compared with the old one: leaving
    // an unchanged editor saves and sends too.
    if (&editor == &nameEditor)
    {
        user.setProperty ("user_name", text, nullptr);
        sharedData->saveUserData();
        record.setProperty ("name", text, nullptr);
    }
    else if (&editor == &headlineEditor)
    {
        user.setProperty ("userHeadline", text, nullptr);
        sharedData->saveUserData();
        record.setProperty ("headline", text, nullptr);
    }
    else if (&editor == &urlEditor)
    {
        user.setProperty ("userURL", text, nullptr);
        sharedData->saveUserData();
        record.setProperty ("url", text, nullptr);
    }
    else
    {
        return;
    }

    webClient.setUserInfo (record);
}

void UserInfoBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &webClient)
    {
        const auto replies = account_replies::takeReplies (webClient);

        // Replies come oldest first, so the search runs from the end: of three replies it tries 2,
        // 1, 0 and stops at the newest user record.
        for (auto i = (int) replies.size(); --i >= 0;)
        {
            if (account_replies::isUserInfo (replies[(size_t) i]))
            {
                setUserInfo (replies[(size_t) i].tree);
                return;
            }
        }
    }

    repaint();
}

void UserInfoBox::resized()
{
    const auto h = getHeight();

    if (h >= userInfoBoxTallHeight)
    {
        // At 300 × 100 the picture is 92 square and ends at 96; the texts start at 100 and are 195
        // wide, which leaves 5 at the right edge.
        imageBox.setBounds (4, 4, h - 8, h - 8);
        const auto x = imageBox.getRight() + 4;
        const auto w = getWidth() - imageBox.getRight() - 9;
        nameEditor.setBounds (x, imageBox.getY(), w, 20);
        headlineEditor.setBounds (x, imageBox.getY() + 25, w, 20);
        urlEditor.setBounds (x, imageBox.getY() + 50, w, 20);
        urlEditor.setVisible (false);
    }
    else
    {
        imageBox.setBounds (0, 0, h, h);
        const auto x = imageBox.getRight() + 4;
        nameEditor.setBounds (x, 4, getWidth() - x - 4, h - 8);
    }
}

void UserInfoBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::panelColorId));
}
