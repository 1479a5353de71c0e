/*
 * Shows the logged-in user's profile and keeps it in step with the shared user tree. The
 * constructor fills the editors from that tree and asks the service for the user's record; the
 * reply's fields are copied into the tree, and each property that changes there leads back to
 * updateLoginState. Edits take the other way: into the tree under keys of their own, then saved,
 * then sent to the service. The log-out click empties the tree and tells the page's listeners.
 */
#include "account/UserProfileLayout.h"

#include "account/UserInfoReplies.h"
#include "plugin/MySharedData.h"
#include "plugin/ProductIdentity.h"
#include "ui/look/StyleSheet.h"

namespace
{
// The headline and web-address editors sit under the name editor on this pitch.
constexpr int userProfileEditorPitch = 25;

// What the page's own edit wrote wins over the service's field: the page shows
// the edited text rather than falling back to the old one on the next change.
juce::String userProfileEdited (const juce::ValueTree& user, const juce::Identifier& edited, const juce::String& fallback)
{
    // The test is for presence, not for text: a name the user has cleared stays empty and does not
    // fall back to the service's one.
    return user.hasProperty (edited) ? user[edited].toString() : fallback;
}
} // namespace

UserProfileLayout::UserProfileLayout()
    : sharedData (MySharedData::getInstance())
{
    // A ValueTree is a handle to shared data, so changes made elsewhere through
    // sharedData->userData, such as an edit in a UserInfoBox, reach this listener as well.
    userTree = sharedData->userData;
    userTree.addListener (this);

    const auto email = sharedData->getUserEmail();
    const auto name = userTree["name"].toString();
    const auto headline = userTree["headline"].toString();
    const auto url = userTree["url"].toString();

    loginButton.setButtonText ("Login");
    addAndMakeVisible (loginButton);
    loginButton.addListener (this);
    loginButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    // This label is provisional: updateLoginState at the end of the constructor sets it again from
    // the user id, which has the last word.
    if (email.isNotEmpty() && email != loggedOutUserEmail)
        loginButton.setButtonText ("Logout");

    addAndMakeVisible (imageBox);
    imageBox.loadLocalImage();
    imageBox.setUserId (sharedData->getUserId());

    const auto placeholderColour = findColour (StyleSheet::textColorId).withAlpha ((juce::uint8) 128);
    const std::pair<juce::TextEditor*, const char*> editors[] = { { &nameEditor, "Your Name" },
                                                                  { &headlineEditor, "Your headline!" },
                                                                  { &urlEditor, "Your Website!" } };

    for (const auto& [editor, placeholder] : editors)
    {
        addAndMakeVisible (*editor);
        editor->setTextToShowWhenEmpty (placeholder, placeholderColour);
    }

    nameEditor.setText (name, false);
    headlineEditor.setText (headline, false);
    urlEditor.setText (url, false);

    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
        editor->addListener (this);

    setRepaintsOnMouseActivity (true);
    toFront (false);

    webClient.addChangeListener (this);
    webClient.getUserInfo (sharedData->getUserId());

    updateLoginState();
}

UserProfileLayout::~UserProfileLayout()
{
    userTree.removeListener (this);
    webClient.removeChangeListener (this);
    loginButton.removeListener (this);

    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
        editor->removeListener (this);
}

void UserProfileLayout::updateLoginState()
{
    const auto id = sharedData->getUserId();

    if (id == -1)
    {
        nameEditor.setText ({}, false);
        nameEditor.setEnabled (false);
        loginButton.setButtonText ("Login");
        imageBox.setUserId (-1);
    }
    else
    {
        nameEditor.setEnabled (true);
        nameEditor.setText (userProfileEdited (userTree, "user_name", sharedData->getUserName()), false);
        imageBox.setUserId (id);
        loginButton.setButtonText ("Logout");
    }

    resized();
    repaint();
}

void UserProfileLayout::resized()
{
    if (getHeight() < minimumHeight)
    {
        // The new size calls this again.
        setBounds (getX(), getY(), getWidth(), minimumHeight);
        return;
    }

    if (sharedData->getUserId() == -1)
        return;

    imageBox.setVisible (true);
    nameEditor.setVisible (true);

    const auto w = getWidth();
    // At width 400 the picture is 100 square, the right column starts at 266 and is 123 wide, and
    // its rows lie at 20, 45 and 70. The button's top equals side, here 100, while the address row
    // ends at 90, so the two stay apart from a width of 360 up.
    const auto side = (int) (w * 0.25);
    imageBox.setBounds (10, 20, side, side);

    const juce::Rectangle<int> name (2 * w / 3, imageBox.getY(), w / 3 - 10, 20);
    nameEditor.setBounds (name);
    headlineEditor.setBounds (name.translated (0, userProfileEditorPitch));
    urlEditor.setBounds (name.translated (0, 2 * userProfileEditorPitch));
    loginButton.setBounds (2 * w / 3, imageBox.getBottom() - 20, w / 3 - 10, 20);
}

void UserProfileLayout::paint (juce::Graphics& g)
{
    shiftColors();
    g.fillAll (findColour (StyleSheet::panelColorId));
}

void UserProfileLayout::textEditorFocusLost (juce::TextEditor& editor)
{
    if (sharedData->getUserId() == -1)
        return;

    // The text is taken before the tree is touched: setProperty calls valueTreePropertyChanged at
    // once when the value changes, and updateLoginState then rewrites the name editor.
    const auto text = editor.getText();
    juce::ValueTree record ("userInfo");

    const auto keep = [&] (const juce::Identifier& userKey, const juce::Identifier& recordKey)
    {
        userTree.setProperty (userKey, text, nullptr);
        sharedData->saveUserData();
        record.setProperty (recordKey, text, nullptr);
    };

    if (&editor == &nameEditor)
        keep ("user_name", "name");
    else if (&editor == &headlineEditor)
        keep ("userHeadline", "headline");
    else if (&editor == &urlEditor)
        keep ("userURL", "url");
    else
        return;

    webClient.setUserInfo (record);
}

void UserProfileLayout::buttonClicked (juce::Button* button)
{
    if (button != &loginButton || sharedData->getUserId() == -1)
        return;

    // The tree is emptied in place, since a new tree assigned to userTree would leave the shared
    // data still holding the old user. Each property removed runs updateLoginState with the others
    // still there; the last run sees none.
    userTree.removeAllChildren (nullptr);
    userTree.removeAllProperties (nullptr);
    // Change messages are delivered later from the message loop, so listeners find the tree
    // already empty.
    sendChangeMessage();
}

void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &webClient)
    {
        const auto replies = account_replies::takeReplies (webClient);

        for (auto i = (int) replies.size(); --i >= 0;)
        {
            const auto& reply = replies[(size_t) i];

            // Only the logged-in user's own record: one arriving after a log-out
            // must not fill the emptied user data again.
            if (! account_replies::isUserInfo (reply) || account_replies::requestedUserId (reply) != sharedData->getUserId())
                continue;

            // The service's fields overwrite those of the same name only; the page's edits have
            // separate keys, and the texts set after the loop prefer them.
            for (int p = 0; p < reply.tree.getNumProperties(); ++p)
            {
                const auto name = reply.tree.getPropertyName (p);
                userTree.setProperty (name, reply.tree[name], nullptr);
            }

            nameEditor.setText (userProfileEdited (userTree, "user_name", sharedData->getUserName()), false);
            headlineEditor.setText (userProfileEdited (userTree, "userHeadline", userTree["headline"].toString()), false);
            break; // an older record must not undo a newer one
        }
    }

    resized();
    repaint();
}

void UserProfileLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // Whichever property changed, the whole state is read again. updateLoginState must only read
    // the tree, since a changed value written there would call this again.
    updateLoginState();
}
