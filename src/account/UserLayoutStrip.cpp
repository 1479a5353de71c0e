#include "account/UserLayoutStrip.h"

#include "account/UserImageBox.h"
#include "plugin/MySharedData.h"
#include "ui/editor/AP_Layout.h"
#include "ui/look/StyleSheet.h"
#include "web/DesktopHook.h"
#include "web/ServiceAddress.h"

namespace
{
const juce::Colour userStripGold (0xffffd700);
} // namespace

UserLayoutStrip::UserLayoutStrip()
    : sharedData (MySharedData::getInstance()),
      userTree (sharedData->userData)
{
    auto box = std::make_unique<UserImageBox>();
    addChildComponent (*box);
    imageBox = std::move (box);

    accountButton.addListener (this);
    addAndMakeVisible (accountButton);

    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        webButton.setImages (&sheet->cloudIcon);

    webButton.setTooltip ("Your account on the web");
    webButton.addListener (this);
    addChildComponent (webButton);

    userTree.addListener (this);
    resized();
}

UserLayoutStrip::~UserLayoutStrip()
{
    userTree.removeListener (this);
    accountButton.removeListener (this);
    webButton.removeListener (this);
}

UserImageBox* UserLayoutStrip::getImageBox() const noexcept
{
    return static_cast<UserImageBox*> (imageBox.get());
}

bool UserLayoutStrip::isLoggedIn() const
{
    return sharedData->getUserId() != -1;
}

juce::URL UserLayoutStrip::getWebAccountPage()
{
    return juce::URL (getServiceRoot() + "/customer/view");
}

juce::String UserLayoutStrip::getBalanceText (float balance)
{
    return "$" + juce::String ((int) balance);
}

void UserLayoutStrip::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    if (isLoggedIn())
        getImageBox()->setUserId (sharedData->getUserId());

    resized();
    repaint();
}

void UserLayoutStrip::resized()
{
    const auto w = getWidth(), h = getHeight();

    if (! isLoggedIn())
    {
        // The nobody-logged-in placeholder is an address too: only an emptied one asks to sign up.
        accountButton.setButtonText (sharedData->getUserEmail().isNotEmpty() ? "Login" : "Sign Up");
        // Back to the corner: kept where the "X" was, it would hang mostly outside the strip.
        accountButton.setBounds (0, 0, 100, 20);
        imageBox->setVisible (false);
        webButton.setVisible (false);
        return;
    }

    const auto side = (h - 8) / 2;
    imageBox->setBounds (4, 4, h - 8, h - 8);
    imageBox->setVisible (true);
    accountButton.setButtonText ("X");
    accountButton.setBounds (w - 4 - side, 4, side, side);
    webButton.setBounds (w - 4 - side, h / 2 + 1, accountButton.getWidth(), side);
    webButton.setVisible (true);
    imageBox->repaint();
}

void UserLayoutStrip::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    if (w < 100 || h < 30 || ! isLoggedIn())
        return;

    const auto name = sharedData->getUserName();
    const auto balance = getBalanceText (sharedData->getBalance());

    const auto c = (float) (h - 8) * 0.5f;
    const auto x0 = (float) (imageBox->getRight() + 2);
    const auto control = findColour (StyleSheet::controlColorId);
    const auto shade = control.withBrightness (juce::jmin (1.0f, control.getBrightness() * 0.55f));
    const auto text = findColour (StyleSheet::textColorId);
    const auto labelColour = text.withBrightness (text.getBrightness() * 0.7f);

    const auto gap = (float) (w - 8 - imageBox->getWidth() - accountButton.getWidth());

    if (gap < 5.0f)
        return;

    const auto left = 0.33f * gap;
    g.setColour (shade);
    g.fillRect (x0, 4.0f, left, c - 1.0f);
    g.fillRect (x0, c + 5.0f, left, c - 1.0f);

    g.setColour (labelColour);
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("user ", juce::Rectangle<float> (x0 + 4.0f, 8.0f, gap - 8.0f, c - 8.0f), juce::Justification::centredLeft, true);
    g.drawText ("balance", juce::Rectangle<float> (x0 + 4.0f, c + 9.0f, gap - 8.0f, c - 8.0f), juce::Justification::centredLeft, true);

    const auto right = 0.66f * gap;

    if (right < 15.0f)
        return;

    const auto x1 = x0 + left + 2.0f;
    g.setColour (shade);
    g.fillRect (x1, 4.0f, right - 4.0f, c - 1.0f);
    g.fillRect (x1, c + 5.0f, right - 4.0f, c - 1.0f);

    g.setFont (juce::Font (14.0f));
    g.setColour (text.interpolatedWith (userStripGold, 0.2f));
    g.drawText (name, juce::Rectangle<float> (x1 + 4.0f, 8.0f, right - 12.0f, c - 8.0f), juce::Justification::centredRight, true);

    // On a light theme the gold would not read: the text colour, dark, instead.
    const auto lightTheme = getLookAndFeel().findColour (StyleSheet::seedColorId).getBrightness() >= 0.5f;
    g.setColour (lightTheme ? text.withBrightness (0.2f) : text.interpolatedWith (userStripGold, 0.4f));
    g.drawText (balance, juce::Rectangle<float> (x1 + 4.0f, c + 9.0f, right - 12.0f, c - 8.0f), juce::Justification::centredRight, true);
}

void UserLayoutStrip::buttonClicked (juce::Button* button)
{
    if (button == &webButton)
    {
        openWebPage (getWebAccountPage());
        return;
    }

    if (button != &accountButton)
        return;

    if (accountButton.getButtonText() == "X")
    {
        userTree.removeAllProperties (nullptr);
        userTree.removeAllChildren (nullptr);
        resized();
        repaint();
        return;
    }

    if (auto* layout = findParentComponentOfClass<AP_Layout>())
        layout->showAccountWindow();
}
